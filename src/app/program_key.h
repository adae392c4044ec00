#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace app {

// The program's fixed credential key (`Key`), handed to the cipher as `CredentialKey`.
std::array<uint8_t, 16> Key();

}  // namespace app
