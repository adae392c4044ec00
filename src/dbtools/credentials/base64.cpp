/*
 * Converts bytes to and from standard Base64 text. Encoding packs each three bytes into 24 bits
 * and emits four six-bit characters, padding a short last group with '='. Decoding looks
 * characters up in a table built at compile time from the same alphabet and shifts in six bits at
 * a time, emitting a byte whenever eight are gathered.
 */
#include "dbtools/credentials/base64.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace dbtools {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  // Every byte outside the alphabet, '=' included, decodes as -1.
  for (auto& v : table) v = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

[[noreturn]] void InvalidCharacter() { throw std::runtime_error("Invalid Base64 Character"); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", while two give three characters and "=". For
  // example, "M" (0x4D) gives indices 19 and 16, so the result is "TQ==".
  if (rest > 0) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  // Padding counts only where it completes the last group to four characters.
  size_t dataLength = text.size();
  while (dataLength > 0 && text[dataLength - 1] == '=' && text.size() - dataLength < 2) --dataLength;
  const size_t padding = text.size() - dataLength;
  // Padding needs a total length that is a multiple of four and two or three data characters in
  // the last group, so "TQ=" fails here.
  if (padding > 0 && (text.size() % 4 != 0 || dataLength % 4 < 2)) InvalidCharacter();

  std::string out;
  out.reserve(dataLength / 4 * 3 + 2);
  uint32_t bits = 0;
  int bitCount = 0;
  for (size_t i = 0; i < dataLength; ++i) {
    const int8_t value = kDecode[static_cast<uint8_t>(text[i])];
    if (value == kNotInAlphabet) InvalidCharacter();
    // Only the low 24 bits are kept. A byte is taken from the top of the unconsumed bits, which
    // leaves 0 to 6 bits pending.
    bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out += static_cast<char>(bits >> bitCount & 0xFF);
    }
  }
  // A lone character in the last group holds only six bits: no whole byte.
  if (dataLength % 4 == 1) throw std::runtime_error("Invalid file format");
  return out;
}

}  // namespace dbtools
