#include <gtest/gtest.h>

#include "e2e/child_process.h"

namespace e2e {
namespace {

constexpr char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";
constexpr auto kTimeout = std::chrono::seconds(20);

std::string Line(const std::string& out) {
  std::string line = out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

ChildResult FloaterCtl(const std::vector<std::string>& args) {
  return RunChild(BuildPath("tools/floaterctl.exe"), args, WinePath(FLOATER_BIN_DIR), kTimeout);
}

TEST(FloaterCtlE2e, EncryptsTheEmptyTextToOneBlock) {
  const ChildResult r = FloaterCtl({"credential", "encrypt", "--key", kKeyHex, ""});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  const std::string line = Line(r.out);
  ASSERT_EQ(line.size(), 12u) << r.out;
  EXPECT_EQ(line.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            11u);
  EXPECT_EQ(line[11], '=');
}

TEST(FloaterCtlE2e, DecryptGivesBackWhatEncryptMade) {
  for (const std::string text : {"Åsa Öberg", "lösenord", "two words \"quoted\" \\ end\\"}) {
    SCOPED_TRACE(text);
    const ChildResult encrypted = FloaterCtl({"credential", "encrypt", text});
    ASSERT_EQ(encrypted.exitCode, 0u) << encrypted.err;
    const ChildResult decrypted = FloaterCtl({"credential", "decrypt", Line(encrypted.out)});
    ASSERT_EQ(decrypted.exitCode, 0u) << decrypted.err;
    EXPECT_EQ(Line(decrypted.out), text);
  }
}

TEST(FloaterCtlE2e, MalformedInputFailsWithAnErrorLine) {
  const ChildResult r = FloaterCtl({"credential", "decrypt", "not base64!"});
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Line(r.err), "floaterctl: Invalid Base64 Character");
}

}  // namespace
}  // namespace e2e
