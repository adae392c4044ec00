#include "dbtools/credentials/credential_cipher.h"

#include <stdexcept>

#include "dbtools/codepage.h"
#include "dbtools/credentials/base64.h"

namespace dbtools {
namespace {

constexpr size_t kBlockSize = 8;

// The schedule's starting values: the fractional hexadecimal digits of pi.
constexpr uint32_t kInitialP[18] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0,
    0x082EFA98, 0xEC4E6C89, 0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
    0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B,
};

uint32_t LoadLittleEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLittleEndian(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

[[noreturn]] void InvalidFormat() { throw std::runtime_error("Invalid file format"); }

}  // namespace

CredentialCipher::CredentialCipher() { SetKey(Key{}); }

CredentialCipher::CredentialCipher(const Key& credentialKey) { SetKey(credentialKey); }

void CredentialCipher::Transform(const Schedule& p, uint32_t& left, uint32_t& right) {
  for (size_t i = 0; i < p.size(); i += 2) {
    left ^= p[i];
    right ^= p[i + 1];
  }
}

void CredentialCipher::SetKey(const Key& credentialKey) {
  // Only the array P is computed. The schedule would go on to refill four S-boxes, but the
  // transform never reaches them: in every Feistel step the round function is fed the block as it
  // was before the first step, so each of its values is applied an even number of times and
  // cancels, leaving the block xored with P's words alone.
  Schedule p;
  for (size_t i = 0; i < p.size(); ++i) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) word = word << 8 | credentialKey[(4 * i + b) % credentialKey.size()];
    p[i] = kInitialP[i] ^ word;
  }
  // Nine transforms chained from the zero block, each with P as the steps before it left it.
  uint32_t left = 0;
  uint32_t right = 0;
  for (size_t j = 0; j < p.size() / 2; ++j) {
    Transform(p, left, right);
    p[2 * j] = left;
    p[2 * j + 1] = right;
  }
  p_ = p;
}

void CredentialCipher::TransformBlock(uint8_t* block8) const {
  uint32_t left = LoadLittleEndian(block8);
  uint32_t right = LoadLittleEndian(block8 + 4);
  Transform(p_, left, right);
  StoreLittleEndian(left, block8);
  StoreLittleEndian(right, block8 + 4);
}

std::string CredentialCipher::EncryptBytes(std::string_view plain) const {
  // The plain bytes, zero-filled to whole blocks plus one; the last byte counts the bytes in the
  // final block (0 to 7).
  const size_t rest = plain.size() % kBlockSize;
  std::string out(plain);
  out.append(kBlockSize - rest, '\0');
  out.back() = static_cast<char>(rest);
  for (size_t i = 0; i < out.size(); i += kBlockSize) {
    TransformBlock(reinterpret_cast<uint8_t*>(out.data() + i));
  }
  return out;
}

std::string CredentialCipher::DecryptBytes(std::string_view enciphered) const {
  if (enciphered.size() < kBlockSize || enciphered.size() % kBlockSize != 0) InvalidFormat();
  std::string out(enciphered);
  for (size_t i = 0; i < out.size(); i += kBlockSize) {
    TransformBlock(reinterpret_cast<uint8_t*>(out.data() + i));
  }
  const auto count = static_cast<uint8_t>(out.back());
  if (count >= kBlockSize) InvalidFormat();
  out.resize(out.size() - kBlockSize + count);
  return out;
}

std::string CredentialCipher::EncryptCredential(const std::string& utf8Plain) const {
  return Base64Encode(EncryptBytes(Utf8ToAnsi(utf8Plain)));
}

std::string CredentialCipher::DecryptCredential(const std::string& enciphered) const {
  return AnsiToUtf8(DecryptBytes(Base64Decode(enciphered)));
}

}  // namespace dbtools
