// A signature file comes from the update server, whoever controls it: reading it must hold for
// any bytes, and what it accepts must read back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/release_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto signature = update::ParseReleaseSignature(text)) {
    const auto again = update::ParseReleaseSignature(update::FormatReleaseSignature(*signature));
    if (!again || again->fileName != signature->fileName || again->version != signature->version ||
        again->signature != signature->signature || signature->signature.size() != update::kSignatureSize)
      __builtin_trap();
  }
  update::ParsePublicKey(text);
  update::ParsePrivateKeyFile(text);
  return 0;
}
