// Stored logins come from the database and the settings, where anyone with access can change
// them: deciphering must reject malformed text cleanly.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "dbtools/credentials/credential_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const dbtools::CredentialCipher cipher(dbtools::CredentialCipher::Key{
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f});
  try {
    const std::string plain = cipher.DecryptCredential(std::string(reinterpret_cast<const char*>(data), size));
    // Whatever deciphers must encipher back to the same bytes once re-encoded canonically.
    if (cipher.DecryptCredential(cipher.EncryptCredential(plain)) != plain) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
