/*
 * Runs the built floaterctl.exe as a child process and checks its exit codes, standard output and
 * standard error for credential encryption, program packaging and settings. Each test calls the
 * tool through FloaterCtl or RunChild and compares trimmed output lines. The registry test makes
 * its own machine-wide key volatile before running the tool, and removes that key and the user's
 * error record before checking anything.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "dbtools/settings_store.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/update_server_process.h"

namespace e2e {
namespace {

constexpr char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";
constexpr auto kTimeout = std::chrono::seconds(20);

// Drops only trailing CR and LF characters, so "abc\r\n" becomes "abc" while inner line breaks
// stay.
std::string Line(const std::string& out) {
  std::string line = out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Every call runs in the built program folder and is given kTimeout, 20 seconds.
ChildResult FloaterCtl(const std::vector<std::string>& args) {
  return RunChild(BuildPath("tools/floaterctl.exe"), args, WinePath(FLOATER_BIN_DIR), kTimeout);
}

TEST(FloaterCtlE2e, EncryptsTheEmptyTextToOneBlock) {
  const ChildResult r = FloaterCtl({"credential", "encrypt", "--key", kKeyHex, ""});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  const std::string line = Line(r.out);
  // Twelve Base64 characters with one '=' decode to 12 / 4 * 3 - 1 = 8 bytes, so even empty text
  // gives one whole 8-byte block.
  ASSERT_EQ(line.size(), 12u) << r.out;
  // The first character outside the Base64 alphabet must sit at index 11, which makes the first 11
  // characters Base64 digits.
  EXPECT_EQ(line.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            11u);
  EXPECT_EQ(line[11], '=');
}

TEST(FloaterCtlE2e, DecryptGivesBackWhatEncryptMade) {
  // The texts carry non-ASCII letters, quotes and a trailing backslash, so they also test how
  // arguments reach the child process unchanged.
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
  // Malformed input ends with exit code 2 and prints nothing on standard output.
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Line(r.err), "floaterctl: Invalid Base64 Character");
}

// The real program file through pack and unpack, and what must not come of them: a package
// cut at a block boundary (which deciphers without error) or an input overwritten.
TEST(FloaterCtlE2e, PackAndUnpackTheProgramAndRefuseCutPackages) {
  const TempFolder folder("floaterctl_pack_");
  const std::string program = ReadBytes(BuildPath("src/floater.exe"));
  // More than 4096 bytes makes the package many blocks long, so the three cuts below land at
  // different places.
  ASSERT_GT(program.size(), 4096u);
  const std::string exe = folder.Path() + "floater.exe", pkg = folder.Path() + "floater.pkg";
  WriteBytes(exe, program);
  ASSERT_EQ(FloaterCtl({"update", "pack", exe, pkg}).exitCode, 0u);
  const ChildResult back = FloaterCtl({"update", "unpack", pkg, folder.Path() + "back.exe"});
  EXPECT_EQ(back.exitCode, 0u) << back.err;
  EXPECT_TRUE(ReadBytes(folder.Path() + "back.exe") == program);

  // OUT differs from FILE only in letter case, so on Windows it names the same file, and the tool
  // must refuse to write it.
  const ChildResult self = FloaterCtl({"update", "pack", exe, folder.Path() + "FLOATER.EXE"});
  EXPECT_EQ(self.exitCode, 2u);
  EXPECT_EQ(Line(self.err), "floaterctl: update pack: OUT \"" + folder.Path() + "FLOATER.EXE\" is FILE itself");
  EXPECT_TRUE(ReadBytes(exe) == program);

  const std::string package = ReadBytes(pkg);
  // Each cut is a multiple of 8. For a 10000-byte package the middle cut is 10000 / 16 * 8 = 5000,
  // and the last cut drops the final 8-byte block.
  for (const size_t cut : {size_t{8}, package.size() / 16 * 8, package.size() - 8}) {
    SCOPED_TRACE(cut);
    const std::string cutPkg = folder.Path() + "cut.pkg", out = folder.Path() + "cut.exe";
    WriteBytes(cutPkg, package.substr(0, cut));
    const ChildResult r = FloaterCtl({"update", "unpack", cutPkg, out});
    EXPECT_EQ(r.exitCode, 2u);
    EXPECT_EQ(r.out, "");
    // rfind(..., 0) == 0 checks that the message starts with the expected text.
    EXPECT_EQ(Line(r.err).rfind("floaterctl: update unpack: \"" + cutPkg + "\" is cut short", 0), 0u) << r.err;
    EXPECT_EQ(ReadBytes(out), "");
  }
}

TEST(FloaterCtlE2e, ASettingThatIsNotSetExitsOneWithALineOnStandardError) {
  // ProcessTag makes the name unique to this run, so no earlier run can have set it.
  const std::string name = "NotSet" + ProcessTag();
  const ChildResult r = FloaterCtl({"setting", "read", "Orvena-Floater", name});
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Line(r.err), "floaterctl: setting read: Orvena-Floater " + name + " is not set");
}

// The installation's machine-wide key made volatile: the system then refuses to create the
// section's key below it, as a locked-down machine part refuses an ordinary user.
TEST(FloaterCtlE2e, ARefusedMachineWideWriteExitsThreeAndKeepsTheUsersValue) {
  const TempFolder folder("floaterctl_setting_");
  const std::string key = "SOFTWARE\\Norlent\\" + dbtools::MakeSettingsKey(folder.Path());
  const std::wstring installation = win32::Wide(key.substr(0, key.size() - 1));
  // Its parents stay ordinary keys (created with the options of the key below them otherwise),
  // so that nothing outside this test is refused.
  HKEY volatileKey = nullptr;
  // The parent is created non-volatile first; otherwise RegCreateKeyExW would create it with the
  // volatile option.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norlent", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(volatileKey);
  // Windows refuses to create a non-volatile key below a volatile one, so the tool's machine-wide
  // write of the section key fails.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, installation.c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(volatileKey);
  // The tool runs in the temporary folder, which gives it the same settings key that
  // MakeSettingsKey computed above.
  const ChildResult r = RunChild(BuildPath("tools/floaterctl.exe"),
                                 {"setting", "write", "Orvena-Floater", "StayOnTop", "0"},
                                 folder.Path(), kTimeout);
  const ChildResult read = RunChild(BuildPath("tools/floaterctl.exe"),
                                    {"setting", "read", "Orvena-Floater", "StayOnTop"}, folder.Path(),
                                    kTimeout);
  // Why the machine-wide write failed is recorded for the user; other tests expect no record.
  const std::wstring record = win32::Wide(dbtools::kMachineErrorKey);
  wchar_t reason[256] = L"";
  // RegGetValueW takes the buffer size in bytes, here 256 wide characters.
  DWORD size = sizeof reason;
  const LSTATUS recorded = ::RegGetValueW(HKEY_CURRENT_USER, record.c_str(), L"ErrorMsg",
                                          RRF_RT_REG_SZ, nullptr, reason, &size);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, record.c_str());
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, installation.c_str());
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, installation.c_str());
  ::RegDeleteTreeW(HKEY_CURRENT_USER, installation.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, installation.c_str());
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Line(r.err).rfind("floaterctl: setting write: written for this user, not machine-wide: ", 0), 0u)
      << r.err;
  // The first newline must be the last character, so the error is exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  EXPECT_EQ(recorded, ERROR_SUCCESS);
  EXPECT_NE(Line(r.err).find(win32::Narrow(reason)), std::string::npos) << win32::Narrow(reason);
  EXPECT_EQ(read.exitCode, 0u) << read.err;
  EXPECT_EQ(Line(read.out), "0");
}

}  // namespace
}  // namespace e2e
