// Release signatures with Wine's CNG: what is signed verifies, and nothing else does.
#include "update/win32/release_trust_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "update/win32/update_window.h"

namespace win32 {
namespace {

// A large byte string: "MZ", then 100000 filler bytes, then "end"; flipping byte 5000 below lands
// well inside the filler.
const std::string kProgram = "MZ" + std::string(100000, '\x90') + "end";

TEST(CngReleaseTrustTest, WhatIsSignedVerifiesAndNothingElse) {
  const CngReleaseSigner signer;
  // Each test generates its own key; both parts are checked against the size constants before they
  // are used.
  const update::ReleaseKey key = signer.GenerateKey();
  ASSERT_EQ(key.publicPoint.size(), update::kPublicPointSize);
  ASSERT_EQ(key.privateScalar.size(), update::kPrivateScalarSize);
  // The trust is built from the key's text form, as FormatPublicKey writes it.
  const CngReleaseTrust trust(update::FormatPublicKey(key.publicPoint));
  ASSERT_TRUE(trust.KeySet());
  auto signatureFile = [&](const std::string& name, const std::string& version,
                           const std::string& bytes) {
    // The name and version go both into the signed data and into the signature file's text.
    return update::FormatReleaseSignature({name, version, signer.Sign(key, name, version, bytes)});
  };
  const std::string good = signatureFile("floater.exe", "4.10.3.0", kProgram);
  EXPECT_TRUE(trust.Verifies("floater.exe", "4.10.3.0", kProgram, good));
  // An upper-case file name still verifies, so names are compared without regard to case.
  EXPECT_TRUE(trust.Verifies("FLOATER.EXE", "4.10.3.0", kProgram, good));
  // ECDSA signs with a fresh random number each time: another signature, just as good.
  EXPECT_TRUE(trust.Verifies("floater.exe", "4.10.3.0", kProgram,
                             signatureFile("floater.exe", "4.10.3.0", kProgram)));

  // A copy that differs from the signed bytes in a single bit at offset 5000.
  std::string flipped = kProgram;
  flipped[5000] ^= 1;
  const CngReleaseSigner otherSigner;
  const update::ReleaseKey otherKey = otherSigner.GenerateKey();
  // The signature's bytes of another key, under the same name and version.
  const std::string foreign = update::FormatReleaseSignature(
      {"floater.exe", "4.10.3.0", otherSigner.Sign(otherKey, "floater.exe", "4.10.3.0", kProgram)});
  struct Case {
    const char* name;
    std::string fileName, version, bytes, signatureFile;
  } const cases[] = {
      {"one bit of the file", "floater.exe", "4.10.3.0", flipped, good},
      {"the file cut short", "floater.exe", "4.10.3.0", kProgram.substr(0, kProgram.size() - 1), good},
      {"another version", "floater.exe", "4.10.4.0", kProgram, good},
      {"another file name", "tovald32.exe", "4.10.3.0", kProgram, good},
      {"another key", "floater.exe", "4.10.3.0", kProgram, foreign},
      // Names and version rewritten in the file: the signature does not cover them then.
      {"relabelled", "floater.exe", "4.10.4.0", kProgram,
       update::FormatReleaseSignature({"floater.exe", "4.10.4.0",
                                       update::ParseReleaseSignature(good)->signature})},
      {"damaged", "floater.exe", "4.10.3.0", kProgram, good.substr(0, 60)},
      {"empty", "floater.exe", "4.10.3.0", kProgram, ""},
  };
  // Each case changes exactly one thing against the good signature (bytes, length, version, name,
  // key, labels, or the file text), and each must fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(trust.Verifies(c.fileName, c.version, c.bytes, c.signatureFile));
  }
}

TEST(CngReleaseTrustTest, AKeyThatIsSetButUnusableTrustsNothing) {
  const CngReleaseSigner signer;
  const update::ReleaseKey key = signer.GenerateKey();
  const std::string good = update::FormatReleaseSignature(
      {"a.exe", "1", signer.Sign(key, "a.exe", "1", kProgram)});
  // Empty or whitespace-only text counts as no key at all.
  EXPECT_FALSE(CngReleaseTrust("").KeySet());
  EXPECT_FALSE(CngReleaseTrust("  ").KeySet());
  for (const std::string& text :
       {std::string("not a key"), update::FormatPublicKey("\x04" + std::string(64, '\0'))}) {
    SCOPED_TRACE(text);
    const CngReleaseTrust trust(text);
    EXPECT_TRUE(trust.KeySet());
    EXPECT_FALSE(trust.Verifies("a.exe", "1", kProgram, good));
  }
}

TEST(CngReleaseTrustTest, AnInvalidPrivateKeyDoesNotSign) {
  const CngReleaseSigner signer;
  update::ReleaseKey key = signer.GenerateKey();
  key.privateScalar = std::string(update::kPrivateScalarSize, '\0');  // zero is no private key
  // Sign reports a refused private key by throwing instead of returning a signature.
  EXPECT_THROW(signer.Sign(key, "a.exe", "1", kProgram), std::runtime_error);
}

TEST(Win32UpdateFilesTest, ReadsWhatWasWritten) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // The process id keeps the temporary file names of concurrent test runs apart.
  const std::string path = Narrow(temp) + "release_trust_read_" + std::to_string(::GetCurrentProcessId());
  Win32UpdateFiles files;
  files.WriteFile(path, kProgram);
  // The full 100005-byte string must come back unchanged.
  EXPECT_EQ(files.ReadFile(path), kProgram);
  files.RemoveFile(path);
  // Once the file is removed, reading gives nullopt, not an empty string.
  EXPECT_EQ(files.ReadFile(path), std::nullopt);
}

}  // namespace
}  // namespace win32
