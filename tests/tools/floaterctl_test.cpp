/*
 * Drives the floaterctl command line in process through RunFloaterCtl, capturing the exit code,
 * standard output and standard error. Each command family is checked for its success output and
 * for its one-line errors. Anything with side effects comes in beside the output stream: a
 * settings store over a fake registry, an archive-count callback that only records numbers, and a
 * checksum signer paired with a matching trust. The fixtures build their files in a temporary
 * folder of their own and remove it again afterwards.
 */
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

// The hex key for the --key cases. The expected texts below were produced with it.
constexpr char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Passes only the output stream as context, so no settings store, signer or archive is supplied to
// the command.
Result RunCtl(const Args& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunFloaterCtl(args, out, err);
  return {code, out.str(), err.str()};
}

// Without --key the program's built-in key is used. decrypt reverses encrypt, and --key is
// accepted in upper- or lower-case hex anywhere after "credential".
TEST(FloaterCtl, CredentialCommands) {
  struct Case {
    Args args;
    std::string out;
  } const cases[] = {
      // The program's own key, which the stored logins of the installed suite were made with.
      {{"credential", "encrypt", "lösenord"}, "Ekqfs6W+rQv+xgYYnLEnUj==\n"},
      {{"credential", "decrypt", "Ekqfs6W+rQv+xgYYnLEnUj=="}, "lösenord\n"},
      // --key wherever it stands after "credential".
      {{"credential", "encrypt", "--key", kKeyHex, ""}, "fny0aSNv4oo=\n"},
      {{"credential", "--key", kKeyHex, "encrypt", "Åsa Öberg"}, "uw/EPeYTv/iYiOVwV6/gun==\n"},
      {{"credential", "decrypt", "uw/EPeYTv/iYiOVwV6/gun==", "--key", "00CF3BA3E3CC6CC2887CA4115725F521"},
       "Åsa Öberg\n"},
  };
  // Each case must exit 0 with exactly its text and a newline, and print nothing on standard
  // error.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = RunCtl(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // "--" lets a text begin like an option.
  const Result dashed = RunCtl({"credential", "encrypt", "--", "--key"});
  // ASSERT rather than EXPECT, because the next line uses dashed.out.
  ASSERT_EQ(dashed.code, 0);
  // Strips encrypt's trailing newline before feeding the text back to decrypt. Getting "--key"
  // back shows it was taken as text, not as an option.
  EXPECT_EQ(RunCtl({"credential", "decrypt", dashed.out.substr(0, dashed.out.size() - 1)}).out,
            "--key\n");
}

// Every malformed line exits 2 with nothing on standard output and exactly the listed error. For
// example, a --key at the very end with no value gets the same message as a short key.
TEST(FloaterCtl, BadCommandLinesGiveOneLineErrors) {
  struct Case {
    Args args;
    std::string err;
  } const cases[] = {
      {{"credential", "decrypt", "fny0aSNv 4oo="}, "floaterctl: Invalid Base64 Character\n"},
      {{"credential", "decrypt", "AAAA"}, "floaterctl: Invalid file format\n"},
      {{"credential", "encrypt", "--key", "0001", "x"}, "floaterctl: --key needs 32 hexadecimal digits\n"},
      {{"credential", "encrypt", "--key", "009455823664924803047b5m5k1g3x1j", "x"},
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

// With no arguments the usage goes to standard error with code 2. --help prints the very same text
// to standard output with code 0.
TEST(FloaterCtl, UsageWithoutArgumentsOrOnRequest) {
  const Result bare = RunCtl({});
  EXPECT_EQ(bare.code, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("floaterctl credential encrypt|decrypt"), std::string::npos);

  const Result help = RunCtl({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, bare.err);
  // Checks three of the listed exit codes by their wording: 0, 1 and 3.
  EXPECT_NE(help.out.find("exit codes:\n  0 done\n  1 not found"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  3 the system refused: a write, a connection\n"), std::string::npos);
}

TEST(FloaterCtl, SettingCommandsUseTheInstallationsSettings) {
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings(registry, [] { return std::string("C:\\Program Files\\Clinic\\"); });
  std::ostringstream out, err;

  // The braced {out, &settings} fills the context's output stream and settings store.
  EXPECT_EQ(RunFloaterCtl({"setting", "write", "Orvena-Floater", "StayOnTop", "0"}, {out, &settings}, err), 0);
  EXPECT_EQ(registry.Value(dbtools::RegistryRoot::LocalMachine,
                           "SOFTWARE\\Norlent\\C_Program_Files_Clinic\\Orvena-Floater", "StayOnTop"),
            "0");
  EXPECT_EQ(RunFloaterCtl({"setting", "read", "Orvena-Floater", "StayOnTop"}, {out, &settings}, err), 0);
  // The write before this printed nothing, since out holds only the read's value.
  EXPECT_EQ(out.str(), "0\n");

  // A write without VALUE is a usage error. err gathers this line and the next one's in order,
  // which is what the final check compares.
  EXPECT_EQ(RunFloaterCtl({"setting", "write", "Orvena-Floater", "StayOnTop"}, {out, &settings}, err), 2);
  EXPECT_EQ(RunFloaterCtl({"setting", "read", "x", "y"}, out, err), 2);  // no registry here
  EXPECT_EQ(err.str(),
            "floaterctl: setting: usage: setting read SECTION NAME | setting write SECTION NAME VALUE\n"
            "floaterctl: setting: there is no settings store on this system\n");
}

// A Windows program as its headers describe it: one section of 0x100 bytes at 0x200, filled
// with 'x'; the headers' gaps are zeros.
std::string SmallProgram() {
  // 0x300 bytes in all: the headers start at 0 and the section runs from 0x200 to 0x300.
  std::string program(0x300, '\0');
  auto put32 = [&program](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) program[at + i] = static_cast<char>(value >> (8 * i));
  };
  program.replace(0, 2, "MZ");
  // At 0x3C the DOS header gives the offset of the PE signature, here 0x40.
  put32(0x3C, 0x40);
  program.replace(0x40, 4, std::string("PE\0\0", 4));
  // 0x46 is 0x40 plus the 4-byte signature plus 2, which is where the file header keeps its
  // section count.
  program[0x46] = 1;                   // one section, no optional header
  // The section table starts at 0x58, right after the signature and the 20-byte file header,
  // because no optional header comes between them.
  put32(0x58 + 16, 0x100);             // its size in the file
  put32(0x58 + 20, 0x200);             // and where it starts
  program.replace(0x200, 0x100, std::string(0x100, 'x'));
  return program;
}

// What an administrator may get wrong, and what the system may refuse: one line on standard
// error with the exit code that tells which, nothing on standard output, nothing written, and
// the archive never asked.
class FloaterCtlRefusals : public ::testing::Test {
 protected:
  // Each test starts from an emptied folder holding a small program and a text file.
  FloaterCtlRefusals() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Write("floater.exe", SmallProgram());
    Write("notes.txt", "not a program");
  }
  ~FloaterCtlRefusals() override { std::filesystem::remove_all(dir_); }

  // A settings store of its own per run, as each run of the program has.
  Result Run(const Args& args) {
    std::ostringstream out, err;
    // Every call builds a new SettingsStore over the shared registry_, so values written in one
    // run are seen by the next.
    dbtools::SettingsStore settings(registry_, [] { return std::string("C:\\Clinic\\"); });
    const int code = RunFloaterCtl(args,
                                   {.out = out,
                                    .settings = &settings,
                                    .dicomCount =
                                        [this](const std::string& personnr, std::ostream&) {
                                          // The count only records the number and reports 0, so a
                                          // test sees exactly which numbers got past validation.
                                          counted_.push_back(personnr);
                                          return 0;
                                        }},
                                   err);
    return {code, out.str(), err.str()};
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The process id keeps test processes that run at the same time in separate folders.
  const std::string dir_ = std::filesystem::temp_directory_path().string() +
                           "/floaterctl_refusals_" + std::to_string(::getpid());
  fakes::FakeRegistry registry_;
  std::vector<std::string> counted_;
};

TEST_F(FloaterCtlRefusals, EachGivesOneLineAndItsExitCode) {
  ASSERT_EQ(Run({"update", "pack", Path("floater.exe"), Path("floater.pkg")}).code, 0);
  // The text file packs too. Unpacking it later is refused because it holds no Windows program.
  ASSERT_EQ(Run({"update", "pack", Path("notes.txt"), Path("notes.pkg")}).code, 0);
  const std::string package = Read("floater.pkg");
  // 0x300 bytes go in and 0x308 come out: 8 more than the program.
  ASSERT_EQ(package.size(), 0x308u);  // whole blocks and a last one that holds no bytes
  // 0x280 falls inside the program's section, which spans 0x200 to 0x300.
  Write("ends-in-section.pkg", package.substr(0, 0x280));  // last byte 'x': an impossible count
  // 0x200 is exactly where the program's section would begin.
  Write("ends-in-zeros.pkg", package.substr(0, 0x200));    // last byte 0: looks whole
  // Both machine-wide registry calls now fail with this message, so a setting write falls back to
  // the user's hive.
  registry_.machineOpenAccessError = registry_.machinePlainError = "Åtkomst nekad.";
  // One character over the write limit, so the store refuses it.
  const std::string tooLong(dbtools::kMaxRegistryWriteLength + 1, 'x');
  auto wildcard = [](const std::string& number) {
    return "dicom count: \"" + number + "\" holds *, ? or \\, which would count other patients' images";
  };
  auto notANumber = [](const std::string& number) {
    return "dicom count: \"" + number +
           "\" is not a personal identity number (10 or 12 digits, a hyphen before the last four if any)";
  };

  // Each case gives its arguments, the error text after the "floaterctl: " prefix, and the
  // expected exit code.
  struct Case {
    Args args;
    std::string err;
    int code;
  } const cases[] = {
      {{"dicom", "count", ""}, "dicom count: the personal identity number is empty", kExitBadInput},
      {{"dicom", "count", " \t"}, "dicom count: the personal identity number is empty", kExitBadInput},
      {{"dicom", "count", "*"}, wildcard("*"), kExitBadInput},
      {{"dicom", "count", "19121212-121?"}, wildcard("19121212-121?"), kExitBadInput},
      {{"dicom", "count", "19121212-1212\\19200202-2024"}, wildcard("19121212-1212\\19200202-2024"),
       kExitBadInput},
      {{"dicom", "count", "1912121-1212"}, notANumber("1912121-1212"), kExitBadInput},
      {{"dicom", "count", "191212-12-12"}, notANumber("191212-12-12"), kExitBadInput},
      {{"dicom", "count", "121212+1212"}, notANumber("121212+1212"), kExitBadInput},
      {{"setting", "read", "Orvena-Floater", "Missing"}, "setting read: Orvena-Floater Missing is not set",
       kExitNotFound},
      {{"setting", "write", "Orvena-Floater", "StayOnTop", "0"},
       "setting write: written for this user, not machine-wide: Åtkomst nekad.", kExitRefused},
      {{"setting", "write", "Orvena-Floater", "Note", tooLong},
       "setting write: not written: the registry did not store the value", kExitRefused},
      {{"update", "pack", Path("floater.exe"), Path("floater.exe")},
       "update pack: OUT \"" + Path("floater.exe") + "\" is FILE itself", kExitBadInput},
      {{"update", "pack", Path("floater.exe"), dir_ + "/./FLOATER.EXE"},
       "update pack: OUT \"" + dir_ + "/./FLOATER.EXE\" is FILE itself", kExitBadInput},
      {{"update", "unpack", Path("ends-in-section.pkg"), Path("out.exe")},
       "update unpack: \"" + Path("ends-in-section.pkg") +
           "\" is cut short or made with another key: its last block's count is impossible",
       kExitBadInput},
      {{"update", "unpack", Path("ends-in-zeros.pkg"), Path("out.exe")},
       "update unpack: \"" + Path("ends-in-zeros.pkg") +
           "\" is cut short: the program inside is shorter than its headers say",
       kExitBadInput},
      {{"update", "unpack", Path("notes.pkg"), Path("out.exe")},
       "update unpack: \"" + Path("notes.pkg") +
           "\" is cut short or made with another key: it holds no Windows program",
       kExitBadInput},
      {{"update", "unpack", Path("floater.pkg"), Path("missing/out.exe")},
       "cannot write \"" + Path("missing/out.exe") + "\"", kExitRefused},
  };
  // Every refusal must leave standard output empty and put exactly one prefixed line on standard
  // error.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "floaterctl: " + c.err + "\n");
  }
  // None of the refused numbers reached the archive callback.
  EXPECT_TRUE(counted_.empty()) << testing::PrintToString(counted_);
  // The refused pack onto itself left the program unchanged, even through the "./" and upper-case
  // spelling of its path.
  EXPECT_EQ(Read("floater.exe"), SmallProgram());
  // Neither refused unpack left an output file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("out.exe")));
  // The refused machine-wide write left the user's value, and why, in the user's hive.
  EXPECT_EQ(registry_.Value(dbtools::RegistryRoot::CurrentUser,
                            "SOFTWARE\\Norlent\\C_Clinic\\Orvena-Floater", "StayOnTop"),
            "0");
  // The reason for the fallback is kept under kMachineErrorKey in the user's hive.
  EXPECT_EQ(registry_.Value(dbtools::RegistryRoot::CurrentUser, dbtools::kMachineErrorKey,
                            dbtools::kMachineErrorValue),
            "Åtkomst nekad.");
}

TEST_F(FloaterCtlRefusals, WholeNumbersAndPackagesGoThrough) {
  // Ten- and twelve-digit numbers pass, with or without the hyphen. Surrounding whitespace is
  // trimmed before the number is handed on, as the recorded list shows.
  for (const std::string number : {"191212121212", " 19121212-1212 ", "1212121212", "121212-1212"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Run({"dicom", "count", number}).code, 0);
  }
  EXPECT_EQ(counted_, (std::vector<std::string>{"191212121212", "19121212-1212", "1212121212",
                                                 "121212-1212"}));
  ASSERT_EQ(Run({"update", "pack", Path("floater.exe"), Path("floater.pkg")}).code, 0);
  // A round trip: unpacking the fresh package gives back the program's exact bytes.
  const Result unpacked = Run({"update", "unpack", Path("floater.pkg"), Path("back.exe")});
  EXPECT_EQ(unpacked.code, 0) << unpacked.err;
  EXPECT_EQ(Read("back.exe"), SmallProgram());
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
  // December's file is written first, so the expected order has to come from the month, not from
  // the order of writing.
  write(app::SwitchLogFileName(2026, 12),
        app::SwitchLogHeader() + app::SwitchLogLine(december, "RUM3", "anna", lasta));
  write(app::SwitchLogFileName(2026, 11),
        app::SwitchLogHeader() + app::SwitchLogLine(november, "RUM3", "anna", tolvan) +
            app::SwitchLogLine(november, "RUM3", "anna", lasta));
  // A file that is not a dated month log. Its line appears in no expected output.
  write("notes.log", app::SwitchLogLine(november, "X", "x", tolvan));
  auto line = [](const app::LogTime& t, const app::SwitchEvent& e) {
    std::string text = app::SwitchLogLine(t, "RUM3", "anna", e);
    // Drops the file line's last two characters and ends it with "\n", the form log show prints.
    return text.substr(0, text.size() - 2) + "\n";
  };
  const std::string dir = folder.string();
  // --from keeps entries on or after the given day, so 2026-12-01 keeps the December 1 entry only.
  // --personnr without a hyphen still matches the hyphenated logged number.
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
  // A date in any other form is refused with one line.
  EXPECT_EQ(RunCtl({"log", "show", "--folder", dir, "--from", "1.12.2026"}).err,
            "floaterctl: log: --from needs a date as YYYY-MM-DD\n");
  // Without --folder there is no suite folder to look in here.
  EXPECT_EQ(RunCtl({"log", "show"}).err, "floaterctl: log: no suite folder here; give --folder DIR\n");
  // An unknown log subcommand is a usage error with code 2.
  EXPECT_EQ(RunCtl({"log", "list"}).code, 2);
  std::filesystem::remove_all(folder);
}

// The platform's cryptography stands in here as a checksum; under Wine the real one is tested.
class FakeSigner : public update::ReleaseSigner {
 public:
  // Always the same key, so the test can work out the public key that keygen printed by calling
  // GenerateKey itself.
  update::ReleaseKey GenerateKey() const override {
    return {"\x04" + std::string(64, '\x01'), std::string(32, '\x02')};
  }
  std::string Sign(const update::ReleaseKey& key, std::string_view fileName,
                   std::string_view version, std::string_view fileBytes) const override {
    // The checksum covers the public point, the message head built from name, version and size,
    // and the file bytes. resize then pads it with '#', or cuts it, to kSignatureSize.
    std::string sum = std::to_string(std::hash<std::string>{}(
        key.publicPoint + update::SignedMessageHead(fileName, version, fileBytes.size()) +
        std::string(fileBytes)));
    sum.resize(update::kSignatureSize, '#');
    return sum;
  }
};

class FakeTrust : public update::ReleaseTrust {
 public:
  // Keeps the parsed public point, which Verifies signs with.
  explicit FakeTrust(std::string publicKey) : point_(*update::ParsePublicKey(publicKey)) {}
  bool KeySet() const override { return true; }
  bool Verifies(std::string_view fileName, std::string_view version, std::string_view fileBytes,
                std::string_view signatureFile) const override {
    const auto signature = update::ParseReleaseSignature(signatureFile);
    // Holds only when the file parses, names this file and version, and carries exactly the
    // FakeSigner checksum. The empty private part does not matter, because Sign uses only the
    // public point.
    return signature && update::SignatureNames(*signature, fileName, version) &&
           signature->signature ==
               FakeSigner().Sign({point_, ""}, fileName, version, fileBytes);
  }

 private:
  std::string point_;
};

class FloaterCtlSigning : public ::testing::Test {
 protected:
  // Each test starts from an emptied folder that holds a small file to sign.
  FloaterCtlSigning() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/floater.exe", std::ios::binary) << "MZ release";
  }
  ~FloaterCtlSigning() override { std::filesystem::remove_all(dir_); }

  Result Run(const Args& args) {
    std::ostringstream out, err;
    // Supplies the signer and a factory that turns a public-key string into a FakeTrust.
    const int code = RunFloaterCtl(args,
                                   {.out = out,
                                    .signer = &signer_,
                                    .trustFor =
                                        [](const std::string& key) {
                                          return std::make_unique<FakeTrust>(key);
                                        }},
                                   err);
    return {code, out.str(), err.str()};
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Named after gtest's random seed, so runs with different seeds use different folders.
  const std::string dir_ =
      std::filesystem::temp_directory_path().string() + "/floaterctl_signing_" +
      std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  FakeSigner signer_;
};

TEST_F(FloaterCtlSigning, KeygenSignAndVerify) {
  // keygen prints the public key and writes two files into the folder: the private key file and a
  // .reg file that sets the public key machine-wide.
  const Result made = Run({"update", "keygen", dir_, "--program-folder", "C:\\Program Files\\Clinic"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string publicKey = update::FormatPublicKey(signer_.GenerateKey().publicPoint);
  EXPECT_EQ(made.out, publicKey + "\n");
  EXPECT_TRUE(update::ParsePrivateKeyFile(Read("update_private_key.txt")));
  // UTF-16 with its byte-order mark, as regedit reads it.
  const std::string reg = Read("update_public_key.reg");
  std::string ascii;
  // Starting after the 2-byte mark, it takes every second byte, which for ASCII text in UTF-16LE
  // is the whole character.
  for (size_t i = 2; i < reg.size(); i += 2) ascii += reg[i];
  EXPECT_EQ(reg.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ascii, "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norlent\\C_Program_Files_Clinic\\Update]\r\n"
                   "\"UpdatePublicKey\"=\"" + publicKey + "\"\r\n");

  const std::string exe = dir_ + "/floater.exe";
  const std::string key = dir_ + "/update_private_key.txt";
  // sign writes floater.exe.sig beside the file, recording the file name and the given version.
  ASSERT_EQ(Run({"update", "sign", exe, "--key", key, "--version", "4.10.3.0"}).code, 0);
  const auto signature = update::ParseReleaseSignature(Read("floater.exe.sig"));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->fileName, "floater.exe");
  EXPECT_EQ(signature->version, "4.10.3.0");
  EXPECT_EQ(Run({"update", "verify", exe, "--public-key", publicKey, "--version", "4.10.3.0"}).out,
            "verified\n");
  // The same file fails under another version, because the signature is bound to 4.10.3.0.
  EXPECT_EQ(Run({"update", "verify", exe, "--public-key", publicKey, "--version", "4.10.4.0"}).err,
            "floaterctl: update verify: \"" + exe + ".sig\" does not verify\n");
}

TEST_F(FloaterCtlSigning, BadInputGivesOneLineErrors) {
  // This first keygen makes the key file that the later cases sign with and that the repeated
  // keygen collides with.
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
      {{"update", "keygen", dir_, "--program-folder"}, "update keygen: --program-folder needs a folder"},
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
  // Every one of these misuses exits 2 with a single prefixed error line.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "floaterctl: " + c.err + "\n");
  }
  // None of the failed signs wrote a signature, including the one whose key path was the .sig
  // itself.
  EXPECT_FALSE(std::filesystem::exists(exe + ".sig"));
}

}  // namespace
}  // namespace floaterctl
