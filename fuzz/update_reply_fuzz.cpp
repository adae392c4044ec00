// The update server's replies come from the network: reading them must hold for any bytes and
// any split. Apart from error lines (whose end is whatever has arrived), the replies must not
// depend on where the stream was cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = data[0] % 32 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  update::ReplyReader whole;
  const std::vector<update::Reply> expected = whole.Feed(stream);

  update::ReplyReader pieces;
  std::vector<update::Reply> got;
  for (size_t at = 0; at < stream.size(); at += step)
    for (update::Reply& reply : pieces.Feed(stream.substr(at, step))) got.push_back(reply);

  if (stream.find(update::kErrorPrefix) == std::string_view::npos && got != expected)
    __builtin_trap();
  return 0;
}
