#include "floaterctl/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/switch_log.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_registry.h"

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

}  // namespace
}  // namespace floaterctl
