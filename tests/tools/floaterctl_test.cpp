#include "floaterctl/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "app/switch_log.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_registry.h"
#include "update/release_signature.h"
#include "update/release_trust.h"

namespace floaterctl {
namespace {

constexpr char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";

struct Result {
  int code;
  std::string out;
  std::string err;
};

Result RunCtl(const Args& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunFloaterCtl(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(FloaterCtl, CredentialCommands) {
  struct Case {
    Args args;
    std::string out;
  } const cases[] = {
      // The program's own key, which the stored logins of the installed suite were made with.
      {{"credential", "encrypt", "lösenord"}, "Ekzlb8L+wDp+upYKrJGyXg==\n"},
      {{"credential", "decrypt", "Ekzlb8L+wDp+upYKrJGyXg=="}, "lösenord\n"},
      // --key wherever it stands after "credential".
      {{"credential", "encrypt", "--key", kKeyHex, ""}, "fny0aSNv4oo=\n"},
      {{"credential", "--key", kKeyHex, "encrypt", "Åsa Öberg"}, "uw/VSfUNh/gZfLRpI2/iiw==\n"},
      {{"credential", "decrypt", "uw/VSfUNh/gZfLRpI2/iiw==", "--key", "000102030405060708090A0B0C0D0E0F"},
       "Åsa Öberg\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = RunCtl(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // "--" lets a text begin like an option.
  const Result dashed = RunCtl({"credential", "encrypt", "--", "--key"});
  ASSERT_EQ(dashed.code, 0);
  EXPECT_EQ(RunCtl({"credential", "decrypt", dashed.out.substr(0, dashed.out.size() - 1)}).out,
            "--key\n");
}

TEST(FloaterCtl, BadCommandLinesGiveOneLineErrors) {
  struct Case {
    Args args;
    std::string err;
  } const cases[] = {
      {{"credential", "decrypt", "fny0aSNv 4oo="}, "floaterctl: Invalid Base64 Character\n"},
      {{"credential", "decrypt", "AAAA"}, "floaterctl: Invalid file format\n"},
      {{"credential", "encrypt", "--key", "0001", "x"}, "floaterctl: --key needs 32 hexadecimal digits\n"},
      {{"credential", "encrypt", "--key", "000102030405060708090a0b0c0d0e0g", "x"},
       "floaterctl: --key needs 32 hexadecimal digits\n"},
      {{"credential", "encrypt", "x", "--key"}, "floaterctl: --key needs 32 hexadecimal digits\n"},
      {{"credential", "encrypt", "--key", kKeyHex, "--key", kKeyHex, "x"},
       "floaterctl: credential: --key given twice\n"},
      {{"credential", "encrypt", "--verbose", "x"}, "floaterctl: credential: unknown option \"--verbose\"\n"},
      {{"credential", "encrypt"}, "floaterctl: credential encrypt: missing TEXT\n"},
      {{"credential", "encrypt", "a", "b"}, "floaterctl: credential encrypt: too many arguments\n"},
      {{"credential"}, "floaterctl: credential: missing encrypt or decrypt\n"},
      {{"credential", "scramble", "x"}, "floaterctl: credential: unknown command \"scramble\"\n"},
      {{"frobnicate"}, "floaterctl: unknown command \"frobnicate\" (try floaterctl --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = RunCtl(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(FloaterCtl, UsageWithoutArgumentsOrOnRequest) {
  const Result bare = RunCtl({});
  EXPECT_EQ(bare.code, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("floaterctl credential encrypt|decrypt"), std::string::npos);

  const Result help = RunCtl({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, bare.err);
}

TEST(FloaterCtl, SettingCommandsUseTheInstallationsSettings) {
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings(registry, [] { return std::string("C:\\Program Files\\Clinic\\"); });
  std::ostringstream out, err;

  EXPECT_EQ(RunFloaterCtl({"setting", "write", "Orvena-Floater", "StayOnTop", "0"}, out, err, &settings), 0);
  EXPECT_EQ(registry.Value(dbtools::RegistryRoot::LocalMachine,
                           "SOFTWARE\\Norlent\\C_Program_Files_Clinic\\Orvena-Floater", "StayOnTop"),
            "0");
  EXPECT_EQ(RunFloaterCtl({"setting", "read", "Orvena-Floater", "StayOnTop"}, out, err, &settings), 0);
  EXPECT_EQ(RunFloaterCtl({"setting", "read", "Orvena-Floater", "Missing"}, out, err, &settings), 0);
  EXPECT_EQ(out.str(), "0\nERROR\n");

  EXPECT_EQ(RunFloaterCtl({"setting", "write", "Orvena-Floater", "StayOnTop"}, out, err, &settings), 2);
  EXPECT_EQ(RunFloaterCtl({"setting", "read", "x", "y"}, out, err), 2);  // no registry here
  EXPECT_EQ(err.str(),
            "floaterctl: setting: usage: setting read SECTION NAME | setting write SECTION NAME VALUE\n"
            "floaterctl: setting: there is no settings store on this system\n");
}

// The switch log of two months and a stranger file: oldest month first, filtered as asked.
TEST(FloaterCtl, LogShowPrintsTheSwitchLogFiltered) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("floaterctl-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto write = [&folder](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  };
  const app::LogTime november{2026, 11, 30, 16, 0, 0}, december{2026, 12, 1, 8, 0, 0};
  const app::SwitchEvent tolvan{app::SwitchEventKind::LookedUp, "19121212-1212", 7,
                                app::kCauseDentalSystem};
  const app::SwitchEvent lasta{app::SwitchEventKind::SwitchedJournal, "19200202-2024", 9,
                               app::kCauseGoToJournal};
  write(app::SwitchLogFileName(2026, 12),
        app::SwitchLogHeader() + app::SwitchLogLine(december, "RUM3", "anna", lasta));
  write(app::SwitchLogFileName(2026, 11),
        app::SwitchLogHeader() + app::SwitchLogLine(november, "RUM3", "anna", tolvan) +
            app::SwitchLogLine(november, "RUM3", "anna", lasta));
  write("notes.log", app::SwitchLogLine(november, "X", "x", tolvan));
  auto line = [](const app::LogTime& t, const app::SwitchEvent& e) {
    std::string text = app::SwitchLogLine(t, "RUM3", "anna", e);
    return text.substr(0, text.size() - 2) + "\n";
  };
  const std::string dir = folder.string();
  struct Case {
    Args args;
    std::string out;
  } const cases[] = {
      {{"log", "show", "--folder", dir},
       line(november, tolvan) + line(november, lasta) + line(december, lasta)},
      {{"log", "show", "--folder", dir, "--from", "2026-12-01"}, line(december, lasta)},
      {{"log", "show", "--personnr", "192002022024", "--folder", dir},
       line(november, lasta) + line(december, lasta)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = RunCtl(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(RunCtl({"log", "show", "--folder", dir, "--from", "1.12.2026"}).err,
            "floaterctl: log: --from needs a date as YYYY-MM-DD\n");
  EXPECT_EQ(RunCtl({"log", "show"}).err, "floaterctl: log: no suite folder here; give --folder DIR\n");
  EXPECT_EQ(RunCtl({"log", "list"}).code, 2);
  std::filesystem::remove_all(folder);
}

// The platform's cryptography stands in here as a checksum; under Wine the real one is tested.
class FakeSigner : public update::ReleaseSigner {
 public:
  update::ReleaseKey GenerateKey() const override {
    return {"\x04" + std::string(64, '\x01'), std::string(32, '\x02')};
  }
  std::string Sign(const update::ReleaseKey& key, std::string_view fileName,
                   std::string_view version, std::string_view fileBytes) const override {
    std::string sum = std::to_string(std::hash<std::string>{}(
        key.publicPoint + update::SignedMessageHead(fileName, version, fileBytes.size()) +
        std::string(fileBytes)));
    sum.resize(update::kSignatureSize, '#');
    return sum;
  }
};

class FakeTrust : public update::ReleaseTrust {
 public:
  explicit FakeTrust(std::string publicKey) : point_(*update::ParsePublicKey(publicKey)) {}
  bool KeySet() const override { return true; }
  bool Verifies(std::string_view fileName, std::string_view version, std::string_view fileBytes,
                std::string_view signatureFile) const override {
    const auto signature = update::ParseReleaseSignature(signatureFile);
    return signature && update::SignatureNames(*signature, fileName, version) &&
           signature->signature ==
               FakeSigner().Sign({point_, ""}, fileName, version, fileBytes);
  }

 private:
  std::string point_;
};

class FloaterCtlSigning : public ::testing::Test {
 protected:
  FloaterCtlSigning() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/floater.exe", std::ios::binary) << "MZ release";
  }
  ~FloaterCtlSigning() override { std::filesystem::remove_all(dir_); }

  Result Run(const Args& args) {
    std::ostringstream out, err;
    const int code = RunFloaterCtl(args, out, err, nullptr, {}, &signer_, nullptr,
                                   [](const std::string& key) {
                                     return std::make_unique<FakeTrust>(key);
                                   });
    return {code, out.str(), err.str()};
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  const std::string dir_ =
      std::filesystem::temp_directory_path().string() + "/floaterctl_signing_" +
      std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  FakeSigner signer_;
};

TEST_F(FloaterCtlSigning, KeygenSignAndVerify) {
  const Result made = Run({"update", "keygen", dir_, "--program-folder", "C:\\Program Files\\Clinic"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string publicKey = update::FormatPublicKey(signer_.GenerateKey().publicPoint);
  EXPECT_EQ(made.out, publicKey + "\n");
  EXPECT_TRUE(update::ParsePrivateKeyFile(Read("update_private_key.txt")));
  // UTF-16 with its byte-order mark, as regedit reads it.
  const std::string reg = Read("update_public_key.reg");
  std::string ascii;
  for (size_t i = 2; i < reg.size(); i += 2) ascii += reg[i];
  EXPECT_EQ(reg.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ascii, "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norlent\\C_Program_Files_Clinic\\Update]\r\n"
                   "\"UpdatePublicKey\"=\"" + publicKey + "\"\r\n");

  const std::string exe = dir_ + "/floater.exe";
  const std::string key = dir_ + "/update_private_key.txt";
  ASSERT_EQ(Run({"update", "sign", exe, "--key", key, "--version", "4.10.3.0"}).code, 0);
  const auto signature = update::ParseReleaseSignature(Read("floater.exe.sig"));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->fileName, "floater.exe");
  EXPECT_EQ(signature->version, "4.10.3.0");
  EXPECT_EQ(Run({"update", "verify", exe, "--public-key", publicKey, "--version", "4.10.3.0"}).out,
            "verified\n");
  EXPECT_EQ(Run({"update", "verify", exe, "--public-key", publicKey, "--version", "4.10.4.0"}).err,
            "floaterctl: update verify: \"" + exe + ".sig\" does not verify\n");
}

TEST_F(FloaterCtlSigning, BadInputGivesOneLineErrors) {
  ASSERT_EQ(Run({"update", "keygen", dir_, "--program-folder", "C:\\Floater"}).code, 0);
  std::ofstream(dir_ + "/bad_key.txt") << "not a key\n";
  const std::string exe = dir_ + "/floater.exe", key = dir_ + "/update_private_key.txt";
  struct Case {
    Args args;
    std::string err;
  } const cases[] = {
      {{"update", "keygen", dir_, "--program-folder", "C:\\Floater"},
       "update keygen: \"" + (std::filesystem::path(dir_) / "update_private_key.txt").string() +
           "\" already exists"},
      {{"update", "keygen", dir_}, "update keygen: give the installation's folder with --program-folder"},
      {{"update", "sign", dir_ + "/missing.exe", "--key", key, "--version", "1"},
       "cannot read \"" + dir_ + "/missing.exe\""},
      {{"update", "sign", exe, "--key", dir_ + "/bad_key.txt", "--version", "1"},
       "update sign: \"" + dir_ + "/bad_key.txt\" is not a private key file"},
      {{"update", "sign", exe, "--key", exe + ".sig", "--version", "1"},
       "update sign: the signature would overwrite \"" + exe + ".sig\""},
      {{"update", "sign", exe, "--key", key}, "update sign: \"" + exe + "\" has no product version; give --version"},
      {{"update", "sign", exe, "--key"}, "update sign: usage: update sign FILE [--key PRIVATEKEYFILE] [--version V]"},
      {{"update", "verify", exe, "--version", "1"},
       "update verify: no public key (give --public-key or set it machine-wide)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "floaterctl: " + c.err + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(exe + ".sig"));
}

}  // namespace
}  // namespace floaterctl
