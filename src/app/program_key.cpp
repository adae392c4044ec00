#include "app/program_key.h"

namespace app {

// Built byte by byte at run time so that the key never stands as one literal in the program file.
std::array<uint8_t, 16> Key() {
  std::array<uint8_t, 16> key{};
  uint8_t b = 0x5D;
  for (std::size_t i = 0; i < key.size(); ++i) {
    b = static_cast<uint8_t>(b * 29 + 0x3B + i);
    key[i] = static_cast<uint8_t>(b ^ (0xA7 >> (i % 5)));
  }
  return key;
}

}  // namespace app
