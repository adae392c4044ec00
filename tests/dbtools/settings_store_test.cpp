/*
 * Tests a store that keeps named settings under a registry key derived from the program folder. It
 * writes each value to both the current-user and local-machine roots and reads the user value
 * first. The fake registry records every key creation with its root and access mode, and it can be
 * told to fail machine writes with or without open access or to fail the security set-up. Each
 * test builds an Env whose folder callback counts its calls, so the store can be shown to ask for
 * the folder lazily and once. Length limits are counted in UTF-16 units, so cases mix two-byte
 * letters and four-byte characters to tell units from bytes.
 */
#include "dbtools/settings_store.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fakes/fake_registry.h"

namespace dbtools {
namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;
constexpr auto kMachine = RegistryRoot::LocalMachine;
// Path the store builds for section DataProvider: the flattened program folder key under a fixed
// prefix, then the section name.
const std::string kSection = "SOFTWARE\\Norlent\\C_Program_Files_Clinic\\DataProvider";

// Builds long strings for the length cases. The count is of pieces, so Repeat("å", 1024) is 1024
// characters but 2048 bytes.
std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A store on an empty registry, installed in C:\Program Files\Clinic.
struct Env {
  fakes::FakeRegistry registry;
  int folderCalls = 0;
  // The callback counts its calls so tests can check when and how often the store asks for the
  // folder.
  SettingsStore store{registry, [this] {
                        ++folderCalls;
                        return std::string("C:\\Program Files\\Clinic\\");
                      }};
};
// Env is also a base, so TEST_F bodies reach registry, store and folderCalls directly; loops that
// need a fresh registry per case build their own Env.
class SettingsStoreTest : public ::testing::Test, public Env {};

TEST(MakeSettingsKey, FlattensTheFolderIntoOneKeyName) {
  struct Case {
    std::string folder;
    std::string key;
  } const cases[] = {
      {"D:\\Apps\\", "D_Apps\\"},
      {"C:\\Program Files\\Clinic\\", "C_Program_Files_Clinic\\"},
      {"C:\\Program Files\\Clinic", "C_Program_Files_Clinic\\"},  // no trailing backslash to drop
      {"C:\\", "C\\"},
      {"\\\\server\\delad mapp\\", "__server_delad_mapp\\"},
      {"E:\\Tandvård\\\\", "E_Tandvård_\\"},  // only one trailing backslash goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(MakeSettingsKey(c.folder), c.key);
  }
}

TEST_F(SettingsStoreTest, AsksForTheProgramFolderOnceAndOnlyWhenFirstNeeded) {
  EXPECT_EQ(folderCalls, 0);
  // A setting that exists nowhere reads as ERROR. That read, the write and the defaulted read all
  // need the key name, yet the folder is asked for only once.
  EXPECT_EQ(store.ReadSetting("DataProvider", "File"), "ERROR");
  store.WriteSetting("DataProvider", "File", "a.udl");
  store.ReadSettingDef("Floater", "Left", "0");
  EXPECT_EQ(store.SettingsKey(), "C_Program_Files_Clinic\\");
  EXPECT_EQ(folderCalls, 1);
}

TEST_F(SettingsStoreTest, WritesForUserAndMachineAndOpensTheMachineKeyToEveryone) {
  store.WriteSetting("DataProvider", "File", "Tandvård.udl");

  EXPECT_EQ(registry.Value(kUser, kSection, "File"), "Tandvård.udl");
  EXPECT_EQ(registry.Value(kMachine, kSection, "File"), "Tandvård.udl");
  // Only the machine key is created with open access; the user key is created plainly.
  EXPECT_EQ(registry.CreatedWithOpenAccess(kMachine, kSection), true);
  EXPECT_EQ(registry.CreatedWithOpenAccess(kUser, kSection), false);
  // kMachineErrorKey is written only when a machine write fails, so a successful write leaves it
  // absent.
  EXPECT_FALSE(registry.KeyExists(kUser, kMachineErrorKey));
  EXPECT_EQ(store.ReadSetting("DataProvider", "File"), "Tandvård.udl");
}

TEST_F(SettingsStoreTest, ReadFallsThroughBlankAndMissingValuesToTheMachineThenTheDefault) {
  struct Case {
    const char* what;
    std::optional<std::string> user, machine;
    std::string read, readDef;
  } const cases[] = {
      {"only machine-wide", std::nullopt, "x.udl", "x.udl", "x.udl"},
      {"user value blank", " \t ", "x.udl", "x.udl", "x.udl"},
      {"user value empty", "", "x.udl", "x.udl", "x.udl"},
      {"user wins", "u.udl", "x.udl", "u.udl", "u.udl"},
      {"returned untrimmed", " u.udl\t", "x.udl", " u.udl\t", " u.udl\t"},
      {"missing in both", std::nullopt, std::nullopt, "ERROR", "standard"},
      {"blank in both", " ", "\t", "ERROR", "standard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Env per case, since each case sets a different mix of values.
    Env env;
    if (c.user) env.registry.Set(kUser, kSection, "File", *c.user);
    if (c.machine) env.registry.Set(kMachine, kSection, "File", *c.machine);
    EXPECT_EQ(env.store.ReadSetting("DataProvider", "File"), c.read);
    EXPECT_EQ(env.store.ReadSettingDef("DataProvider", "File", "standard"), c.readDef);
  }
}

TEST_F(SettingsStoreTest, MachineWriteRetriesWithoutOpenAccessAndMarksAFinalFailure) {
  struct Case {
    const char* what;
    bool retryFails;
  } const cases[] = {{"retry succeeds", false}, {"retry fails too", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env env;
    // Open-access creation on the machine root fails; when retryFails is set, the plain retry
    // fails as well.
    env.registry.machineOpenAccessError = "Åtkomst nekad.";
    if (c.retryFails) env.registry.machinePlainError = "Något annat gick fel.";

    env.store.WriteSetting("DataProvider", "File", "a.udl");

    // Create call 0 is the user key, 1 the machine key with open access and 2 the plain retry.
    // When the retry fails too, a fourth call goes with writing the marker under the user root.
    ASSERT_EQ(env.registry.createCalls.size(), c.retryFails ? 4u : 3u);
    EXPECT_EQ(env.registry.createCalls[1].root, kMachine);
    EXPECT_TRUE(env.registry.createCalls[1].openAccess);
    EXPECT_EQ(env.registry.createCalls[2].root, kMachine);
    EXPECT_FALSE(env.registry.createCalls[2].openAccess);
    // The first failure's reason is the one kept.
    EXPECT_EQ(env.store.LastRegistryError(), "Åtkomst nekad.");
    EXPECT_EQ(env.registry.Value(kUser, kSection, "File"), "a.udl");
    if (c.retryFails) {
      EXPECT_EQ(env.registry.Value(kMachine, kSection, "File"), std::nullopt);
      // The marker holds the first failure's message under ErrorMsg, and the user value was
      // written regardless.
      EXPECT_EQ(env.registry.Value(kUser, kMachineErrorKey, "ErrorMsg"), "Åtkomst nekad.");
    } else {
      EXPECT_EQ(env.registry.Value(kMachine, kSection, "File"), "a.udl");
      EXPECT_EQ(env.registry.CreatedWithOpenAccess(kMachine, kSection), false);
      EXPECT_FALSE(env.registry.KeyExists(kUser, kMachineErrorKey));
    }
  }
}

TEST_F(SettingsStoreTest, KeepsAtMost1024CharactersOfTheSystemMessage) {
  // After 1023 units of ö, the surrogate pair would take units 1024 and 1025, so a 1024-unit cut
  // would split it. The store drops the whole pair and keeps 1023 units.
  const std::string message = Repeat("ö", 1023) + "\xF0\x9F\xA6\xB7" + "tail";  // pair at 1024
  registry.machineOpenAccessError = message;
  registry.machinePlainError = message;

  store.WriteSetting("DataProvider", "File", "a.udl");

  EXPECT_EQ(store.LastRegistryError(), Repeat("ö", 1023));  // the pair is not split
  EXPECT_EQ(registry.Value(kUser, kMachineErrorKey, "ErrorMsg"), Repeat("ö", 1023));
}

TEST_F(SettingsStoreTest, SecuritySetUpErrorReachesTheCallerWithoutAMarker) {
  // The security error is thrown out of the machine write rather than retried or recorded.
  registry.securityError = "Unable to set security descriptor dacl. Windows error=5";

  try {
    store.WriteSetting("DataProvider", "File", "a.udl");
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to set security descriptor dacl. Windows error=5");
  }
  // The user value is written before the machine write, so it survives the exception, and no
  // marker is set.
  EXPECT_EQ(registry.Value(kUser, kSection, "File"), "a.udl");
  EXPECT_FALSE(registry.KeyExists(kUser, kMachineErrorKey));
}

TEST_F(SettingsStoreTest, RefusesOverLongWritesInsteadOfCuttingThem) {
  const std::string limit = Repeat("å", 1024);  // 1024 UTF-16 units, 2048 bytes
  const std::string over = limit + "x";
  const std::string pairs = Repeat("\xF0\x9F\xA6\xB7", 512);  // 1024 units in surrogate pairs
  struct Case {
    const char* what;
    std::string subKey, name, value;
    bool written;
  } const cases[] = {
      {"all at the limit", limit, limit, limit, true},
      {"surrogate pairs at the limit", "k", "n", pairs, true},
      {"key path over", over, "n", "v", false},
      {"name over", "k", over, "v", false},
      {"value over", "k", "n", over, false},
      {"value over by one pair", "k", "n", pairs + "\xF0\x9F\xA6\xB7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env env;
    // WriteRegistryString returns false when the key path, name or value is over 1024 UTF-16
    // units. In that case it creates no key, rather than writing a cut value.
    EXPECT_EQ(env.store.WriteRegistryString(kUser, c.subKey, c.name, c.value), c.written);
    EXPECT_EQ(env.registry.Value(kUser, c.subKey, c.name),
              c.written ? std::optional(c.value) : std::nullopt);
    if (!c.written) {
      EXPECT_TRUE(env.registry.createCalls.empty());
    }
  }

  // A refused setting leaves both hives alone and is no machine failure.
  store.WriteSetting("DataProvider", "File", over);
  EXPECT_TRUE(registry.createCalls.empty());
  EXPECT_FALSE(registry.KeyExists(kUser, kMachineErrorKey));
}

TEST_F(SettingsStoreTest, StoredValueOverTheReadLimitReadsAsAbsent) {
  // Reads are capped at 512 UTF-16 units, half the write limit: 512 ä read back, while 513
  // characters read as "".
  const std::string limit = Repeat("ä", 512);
  registry.Set(kUser, "k", "atLimit", limit);
  registry.Set(kUser, "k", "over", limit + "a");
  EXPECT_EQ(store.ReadRegistryString(kUser, "k", "atLimit"), limit);
  EXPECT_EQ(store.ReadRegistryString(kUser, "k", "over"), "");

  // An over-long user value gives way to the machine's.
  registry.Set(kUser, kSection, "File", limit + "a");
  registry.Set(kMachine, kSection, "File", "x.udl");
  // The 513-character user value counts as absent, so ReadSetting falls through to the machine
  // value.
  EXPECT_EQ(store.ReadSetting("DataProvider", "File"), "x.udl");
}

TEST_F(SettingsStoreTest, KeyPathsAndNamesIgnoreLetterCase) {
  // Key paths and value names match regardless of letter case on read, both through
  // ReadRegistryString and through the section and name given to ReadSetting.
  store.WriteSetting("DataProvider", "File", "a.udl");
  EXPECT_EQ(store.ReadRegistryString(
                kUser, "software\\NORLENT\\c_program_files_clinic\\dataprovider", "FILE"),
            "a.udl");
  EXPECT_EQ(store.ReadSetting("dataprovider", "file"), "a.udl");
}

}  // namespace
}  // namespace dbtools
