/*
 * Tests the credential cipher and its Base64 layer. The layers are a keyed transform of one 8-byte
 * block, byte encryption that pads its input to whole blocks, and credential strings that, unlike
 * raw bytes, pass through a code page and then Base64. Known vectors fix the exact outputs. Round
 * trips, the growth in length, a transform that undoes itself and blocks kept apart check the
 * structure. Malformed input must raise runtime_error with one of two messages: one for a bad
 * Base64 character, one for decoded data that does not form a valid block layout.
 */
#include "dbtools/credentials/credential_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "dbtools/credentials/base64.h"

namespace dbtools {
namespace {

// Every test below uses this fixed key, so all the expected ciphertexts depend on it, and changing
// any byte invalidates every known vector.
const CredentialCipher::Key kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// Writes each byte as two lowercase hex digits, high nibble first. The cast to uint8_t keeps bytes
// at or above 0x80 from sign-extending into a negative table index, so a byte 0xA7 gives "a7".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// Each case is checked both ways: three bytes become four characters, and '=' fills a short last
// group. The last case gives bytes whose six-bit groups fall on the two alphabet characters '+'
// and '/'.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  } const cases[] = {
      {"", ""},           {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
  EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");  // missing padding is tolerated
}

// Worked out by hand from the key schedule and the transform, independently of this code.
TEST(CredentialCipher, KnownVectors) {
  const CredentialCipher cipher(kKey);
  uint8_t block[8] = {};
  // TransformBlock works in place on one 8-byte block, which checks the transform alone, before
  // any padding or Base64.
  cipher.TransformBlock(block);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(block), 8)), "7e7cb469236fe28a");

  struct Case {
    std::string plain;
    std::string enciphered;
  } const cases[] = {
      {"", "fny0aSNv4oo="},
      {"1234567", "T06HXRZZ1Y0="},
      {"12345678", "T06HXRZZ1bJ+fLRpI2/iig=="},
      {"lösenord", "EorHDE0AkO5+fLRpI2/iig=="},
      {"Åsa Öberg", "uw/VSfUNh/gZfLRpI2/iiw=="},
      {"Lösenord€2024!", "MorHDE0AkO7+ToRbF07ijA=="},
  };
  // Each case checks the exact ciphertext and its inverse. Inputs of 7 and 8 characters lie on
  // either side of a block edge, so the 8-character case yields a second block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(cipher.EncryptCredential(c.plain), c.enciphered);
    EXPECT_EQ(cipher.DecryptCredential(c.enciphered), c.plain);
  }

  // Raw bytes go through no code page.
  const std::string raw("\x00\xFF\x01\x02\x03\x04\x05\x06\x07\x08\x09", 11);
  // EncryptBytes returns raw ciphertext, not Base64, hence the hex. The 11 bytes pad to two
  // blocks, which is 16 bytes and 32 hex digits.
  EXPECT_EQ(Hex(cipher.EncryptBytes(raw)), "7e83b56b206be78c7974bd69236fe289");
  EXPECT_EQ(cipher.DecryptBytes(cipher.EncryptBytes(raw)), raw);

  // The key counts; an unkeyed cipher works with the all-zero key.
  EXPECT_EQ(CredentialCipher(CredentialCipher::Key{}).EncryptCredential(""), "fX61aSRp544=");
  EXPECT_EQ(CredentialCipher().EncryptCredential(""), "fX61aSRp544=");
  // SetKey on a default cipher must give the same output as constructing with kKey, so the key can
  // be replaced after construction.
  CredentialCipher rekeyed;
  rekeyed.SetKey(kKey);
  EXPECT_EQ(rekeyed.EncryptCredential(""), "fny0aSNv4oo=");
}

TEST(CredentialCipher, LengthsGrowByOneBlockAfterEveryEighthByte) {
  const CredentialCipher cipher(kKey);
  // Ciphertext is always whole blocks and grows by one at each multiple of eight: n=7 gives 8, n=8
  // gives 16, n=16 gives 24. An exact multiple therefore still gets an extra block, in line with
  // the count byte (0 to 7) that the malformed-input cases check.
  for (size_t n = 0; n <= 17; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cipher.EncryptBytes(std::string(n, 'x')).size(), 8 * (n / 8 + 1));
  }
  // 8 ciphertext bytes are two full groups plus two bytes, so 12 characters with one '='. 16 bytes
  // are five groups plus one byte, so 24 characters ending "==".
  const std::string empty = cipher.EncryptCredential("");
  EXPECT_EQ(empty.size(), 12u);
  EXPECT_EQ(empty[11], '=');
  EXPECT_NE(empty[10], '=');
  EXPECT_EQ(cipher.EncryptCredential("1234567").size(), 12u);
  const std::string eight = cipher.EncryptCredential("12345678");
  EXPECT_EQ(eight.size(), 24u);
  EXPECT_EQ(eight.substr(22), "==");
}

TEST(CredentialCipher, RoundTrips) {
  const CredentialCipher cipher(kKey);
  // The embedded-NUL string is built with an explicit length of 10 so it is not cut at the NUL,
  // which shows credentials are handled by length.
  const std::string texts[] = {"", "a", "sa", "Åsa Öberg", "lösenord", "ÅÄÖåäö éü €",
                               "exactly sixteen!", std::string("nul\0inside", 10),
                               "a longer password with spaces; 0123456789"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cipher.DecryptCredential(cipher.EncryptCredential(text)), text);
  }
  std::string allBytes;
  // All 256 byte values, so the raw byte path must alter none of them.
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  EXPECT_EQ(cipher.DecryptBytes(cipher.EncryptBytes(allBytes)), allBytes);
}

TEST(CredentialCipher, TransformTwiceGivesTheBlockBack) {
  // Applying the transform twice restores the block, so one routine serves for both directions.
  // The first check makes sure this block really changes.
  const CredentialCipher cipher(kKey);
  const uint8_t original[8] = {0x00, 0x11, 0x7F, 0x80, 0xFF, 0x42, 0x08, 0x07};
  uint8_t block[8];
  std::copy(std::begin(original), std::end(original), block);
  cipher.TransformBlock(block);
  EXPECT_FALSE(std::equal(std::begin(original), std::end(original), block));
  cipher.TransformBlock(block);
  EXPECT_TRUE(std::equal(std::begin(original), std::end(original), block));
}

TEST(CredentialCipher, BlocksAreTransformedIndependently) {
  const CredentialCipher cipher(kKey);
  // Both 20-byte inputs pad to 24 and differ only in the first eight bytes. Equal tails show that
  // no block depends on an earlier one.
  const std::string a = cipher.EncryptBytes("AAAAAAAAsame-twoSAME");
  const std::string b = cipher.EncryptBytes("BBBBBBBBsame-twoSAME");
  ASSERT_EQ(a.size(), 24u);
  EXPECT_NE(a.substr(0, 8), b.substr(0, 8));
  EXPECT_EQ(a.substr(8), b.substr(8));
}

TEST(CredentialCipher, RejectsMalformedInput) {
  const CredentialCipher cipher(kKey);
  struct Case {
    std::string enciphered;
    std::string error;
  } const cases[] = {
      // Characters: below '+', above 'z', inside that range but outside the alphabet, and '='
      // anywhere but completing the last group.
      {"fny0aSNv 4oo=", "Invalid Base64 Character"},
      {"fny0aSNv4oo=\r\n", "Invalid Base64 Character"},
      {"fny0aSNv4oo{", "Invalid Base64 Character"},
      {"fny0aSNv4o\\o=", "Invalid Base64 Character"},
      {"fny0aSNv4o:o=", "Invalid Base64 Character"},
      {"fny0=SNv4oo=", "Invalid Base64 Character"},
      {"fny0aSNv4oo===", "Invalid Base64 Character"},
      {"fny0aSNv4oo==", "Invalid Base64 Character"},
      {"====", "Invalid Base64 Character"},
      // Decoded data: shorter than a block, not whole blocks, a count byte above 7.
      {"", "Invalid file format"},
      {"AAAA", "Invalid file format"},
      {"fny0aSNv4o==", "Invalid file format"},   // 7 bytes
      {"AAAAAAAAAAAA", "Invalid file format"},   // 9 bytes
      {"fny0aSNv4", "Invalid file format"},      // a lone character left over
      {"fny0aSNv4oI=", "Invalid file format"},   // count 8
      {"fny0aSNv4nU=", "Invalid file format"},   // count 255
      {"Hx7XDUYJheJ+fLRpI2/igg==", "Invalid file format"},  // count 8 after a good block
  };
  // The message text is compared exactly, so rewording either error breaks these cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enciphered);
    try {
      cipher.DecryptCredential(c.enciphered);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // A missing '=' is accepted, as Base64Decode also allows it.
  EXPECT_EQ(cipher.DecryptCredential("fny0aSNv4oo"), "");  // padding left off
  // DecryptBytes also rejects raw lengths that are not whole blocks: 7 bytes, and 12 bytes, which
  // is one block and four.
  EXPECT_THROW(cipher.DecryptBytes(std::string(7, '\0')), std::runtime_error);
  EXPECT_THROW(cipher.DecryptBytes(std::string(12, '\0')), std::runtime_error);
}

}  // namespace
}  // namespace dbtools
