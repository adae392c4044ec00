// The update server's replies come from the network: reading them must hold for any bytes and
// any split. Replies must not depend on where the stream was cut; an error line may be taken
// early (once it holds a code), so its text may end sooner, but it is never another text and it
// keeps its code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/reply_reader.h"

namespace {

bool HoldsCode(std::string_view text) {
  for (std::string_view code : update::kErrorCodes)
    if (text.find(code) != std::string_view::npos) return true;
  return false;
}

bool SameReply(const update::Reply& whole, const update::Reply& piecewise) {
  if (whole.kind != piecewise.kind) return false;
  if (whole.kind != update::ReplyKind::Error) return whole.text == piecewise.text;
  return whole.text.starts_with(piecewise.text) &&
         (!HoldsCode(whole.text) || HoldsCode(piecewise.text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = data[0] % 32 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  update::ReplyReader whole;
  std::vector<update::Reply> expected = whole.Feed(stream);
  for (update::Reply& reply : whole.Finish()) expected.push_back(reply);

  update::ReplyReader pieces;
  std::vector<update::Reply> got;
  for (size_t at = 0; at < stream.size(); at += step)
    for (update::Reply& reply : pieces.Feed(stream.substr(at, step))) got.push_back(reply);
  for (update::Reply& reply : pieces.Finish()) got.push_back(reply);

  if (got.size() != expected.size()) __builtin_trap();
  for (size_t i = 0; i < got.size(); ++i)
    if (!SameReply(expected[i], got[i])) __builtin_trap();
  return 0;
}
