/*
 * Checks the release signature format: the byte framing of the signed message head, the text
 * signature file with its writer and strict parser, the public and private key texts, and reading
 * the public key from the registry. A signature file names a file and a version, and
 * SignatureNames matches it against the release being installed: the name in any letter case, the
 * version only as spelt. The parser accepts one exact layout and refuses every other text, and the
 * cases show this one fault at a time. The public key is taken only from the machine-wide part of
 * the registry.
 */
#include "update/release_signature.h"

#include <gtest/gtest.h>

#include <string>

#include "dbtools/credentials/base64.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_registry.h"
#include "update/release_trust.h"

namespace update {
namespace {

// Every test signature is kSignatureSize copies of one byte, so it has the exact length the parser
// needs; kSignatureText is its Base64 form, as it appears in a file.
const std::string kSignature(kSignatureSize, '\x5A');
const std::string kSignatureText = dbtools::Base64Encode(kSignature);

TEST(ReleaseSignatureTest, MessageHeadFramesNameVersionAndLength) {
  using namespace std::string_literals;
  // The head is a text line, then the name folded to lower case with a 4-byte big-endian length
  // (11 for "floater.exe"), then the version with its length (8), then the file length as 8
  // big-endian bytes: 258 is 0x0102.
  EXPECT_EQ(SignedMessageHead("Floater.EXE", "4.10.3.0", 258),
            "floater release signature 1\n"
            "\0\0\0\x0b" "floater.exe"
            "\0\0\0\x08" "4.10.3.0"
            "\0\0\0\0\0\0\x01\x02"s);
  // Moving a character between the fields gives another message.
  EXPECT_NE(SignedMessageHead("a.exe", "14", 0), SignedMessageHead("a.exe1", "4", 0));
  // Only ASCII letters are folded: the length stays that of the name's bytes.
  EXPECT_EQ(SignedMessageHead("Å.exe", "1", 0), SignedMessageHead("Å.EXE", "1", 0));
}

// The writer keeps the name's letter case and ends each line with CRLF; the parser gives the three
// fields back unchanged.
TEST(ReleaseSignatureTest, SignatureFileRoundTripsAndNamesItsRelease) {
  const ReleaseSignature written{"Floater.exe", "4.10.3.0", kSignature};
  const std::string text = FormatReleaseSignature(written);
  EXPECT_EQ(text, "floater release signature 1\r\nfile: Floater.exe\r\nversion: 4.10.3.0\r\n"
                  "signature: " + kSignatureText + "\r\n");
  const auto read = ParseReleaseSignature(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->fileName, "Floater.exe");
  EXPECT_EQ(read->version, "4.10.3.0");
  EXPECT_EQ(read->signature, kSignature);
  EXPECT_TRUE(SignatureNames(*read, "FLOATER.EXE", "4.10.3.0"));
  EXPECT_FALSE(SignatureNames(*read, "floater2.exe", "4.10.3.0"));
  EXPECT_FALSE(SignatureNames(*read, "floater.exe", "4.10.3"));
  // Line ends as an editor may leave them.
  EXPECT_TRUE(ParseReleaseSignature("floater release signature 1\nfile: a.exe\nversion: 1\n"
                                    "signature: " + kSignatureText));
}

TEST(ReleaseSignatureTest, AnythingButAnExactSignatureFileIsRefused) {
  // good lacks only the signature text, so each case below differs from an accepted file in a
  // single way.
  const std::string good = "floater release signature 1\nfile: a.exe\nversion: 1.2\nsignature: ";
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"empty", ""},
      {"other format", "floater release signature 2\nfile: a.exe\nversion: 1.2\nsignature: " +
                           kSignatureText},
      {"missing line", "floater release signature 1\nfile: a.exe\nsignature: " + kSignatureText},
      {"extra line", good + kSignatureText + "\nmore: x\n"},
      {"blank line after", good + kSignatureText + "\n\n"},
      {"labels swapped", "floater release signature 1\nversion: 1.2\nfile: a.exe\nsignature: " +
                             kSignatureText},
      {"no blank after colon", "floater release signature 1\nfile:a.exe\nversion: 1.2\nsignature: " +
                                   kSignatureText},
      {"a path for a name", "floater release signature 1\nfile: ..\\a.exe\nversion: 1.2\nsignature: " +
                                kSignatureText},
      {"empty version", "floater release signature 1\nfile: a.exe\nversion: \nsignature: " +
                            kSignatureText},
      {"outer blank", "floater release signature 1\nfile: a.exe \nversion: 1.2\nsignature: " +
                          kSignatureText},
      {"control character", "floater release signature 1\nfile: a\x01.exe\nversion: 1.2\nsignature: " +
                                kSignatureText},
      {"zero byte", std::string("floater release signature 1\nfile: a\0.exe\nversion: 1.2\nsignature: ",
                                66) + kSignatureText},
      {"short signature", good + dbtools::Base64Encode(std::string(63, 'x'))},
      {"long signature", good + dbtools::Base64Encode(std::string(65, 'x'))},
      {"not Base64", good + std::string(86, '*') + "=="},
      {"padding missing", good + kSignatureText.substr(0, 86)},
      // The last character carries bits the bytes do not use: not the one spelling.
      {"other spelling", good + kSignatureText.substr(0, 85) + "h=="},
      {"too long a name", "floater release signature 1\nfile: " + std::string(256, 'a') +
                              "\nversion: 1.2\nsignature: " + kSignatureText},
      {"huge", good + kSignatureText + std::string(100000, '\n')},
  };
  // The baseline must parse, so that each refusal below comes from its own fault and not from the
  // shared prefix.
  ASSERT_TRUE(ParseReleaseSignature(good + kSignatureText));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseReleaseSignature(c.text));
  }
}

TEST(ReleaseSignatureTest, KeyTexts) {
  // The point is a leading byte and 64 bytes; the parser accepts it with blanks around its text
  // and refuses a changed leading byte, a point one byte short, and empty text.
  const std::string point = std::string(1, '\x04') + std::string(64, '\x11');
  EXPECT_EQ(ParsePublicKey(std::string(" ").append(FormatPublicKey(point)).append(" ")), point);
  EXPECT_FALSE(ParsePublicKey(FormatPublicKey(std::string(1, '\x02') + point.substr(1))));  // compressed
  EXPECT_FALSE(ParsePublicKey(FormatPublicKey(point.substr(0, 64))));
  EXPECT_FALSE(ParsePublicKey(""));

  // A key pair round-trips through its file; a signature file is not taken for a key file, and
  // neither is a scalar of another length.
  const ReleaseKey key{point, std::string(kPrivateScalarSize, '\x22')};
  const auto read = ParsePrivateKeyFile(FormatPrivateKeyFile(key));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->publicPoint, key.publicPoint);
  EXPECT_EQ(read->privateScalar, key.privateScalar);
  EXPECT_FALSE(ParsePrivateKeyFile(FormatReleaseSignature({"a.exe", "1", kSignature})));
  EXPECT_FALSE(ParsePrivateKeyFile(FormatPrivateKeyFile({point, std::string(31, '\x22')})));
}

// The settings key is made from the program folder path, and UpdateRegistryKey adds an Update
// subkey to it.
TEST(ReleaseSignatureTest, PublicKeyIsReadFromTheMachinePartOnly) {
  fakes::FakeRegistry registry;
  // The fake registry lets the test write to both the current-user root and the local-machine
  // root.
  dbtools::SettingsStore settings(registry, [] { return std::string("C:\\Floater\\"); });
  EXPECT_EQ(UpdateRegistryKey(settings.SettingsKey()), "SOFTWARE\\Norlent\\C_Floater\\Update");
  // A user cannot set the key for herself.
  settings.WriteRegistryString(dbtools::RegistryRoot::CurrentUser, UpdateRegistryKey("C_Floater\\"),
                               kPublicKeyValue, "user's key");
  // With a value only under the current-user root, the reader gives an empty string: it never
  // looks there.
  EXPECT_EQ(ReadMachinePublicKey(settings), "");
  settings.WriteRegistryString(dbtools::RegistryRoot::LocalMachine,
                               UpdateRegistryKey("C_Floater\\"), kPublicKeyValue, "machine's key");
  // Once the same value name is written under the local-machine root, that text is returned as it
  // stands.
  EXPECT_EQ(ReadMachinePublicKey(settings), "machine's key");
}

}  // namespace
}  // namespace update
