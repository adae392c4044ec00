#pragma once
// The credential encoding: every stored login (and, as raw bytes, every program file the update
// server sends) is enciphered in this format, which the other programs of the suite write too.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dbtools {

class CredentialCipher {
 public:
  using Key = std::array<uint8_t, 16>;

  // Until SetKey is called the cipher works with the all-zero key.
  CredentialCipher();
  explicit CredentialCipher(const Key& credentialKey);

  // Computes the key schedule at once.
  void SetKey(const Key& credentialKey);

  // The block transform; it is its own inverse, so it both enciphers and deciphers.
  void TransformBlock(uint8_t* block8) const;

  // Raw block layout: every full 8-byte block transformed, then one final block with the 0 to 7
  // remaining bytes, zero-filled, its last byte holding their count.
  std::string EncryptBytes(std::string_view plain) const;
  // Raises std::runtime_error "Invalid file format" when the data is not whole blocks (at least
  // one) or the final count byte is above 7.
  std::string DecryptBytes(std::string_view enciphered) const;

  // UTF-8 text -> ANSI bytes -> blocks -> Base64, and back. DecryptCredential raises
  // std::runtime_error ("Invalid Base64 Character", "Invalid file format") for malformed input.
  std::string EncryptCredential(const std::string& utf8Plain) const;
  std::string DecryptCredential(const std::string& enciphered) const;

 private:
  using Schedule = std::array<uint32_t, 18>;

  static void Transform(const Schedule& p, uint32_t& left, uint32_t& right);

  Schedule p_{};  // the key schedule
};

}  // namespace dbtools
