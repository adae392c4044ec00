#include "dbtools/win32/registry_win32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbtools/settings_store.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

using dbtools::RegistryRoot;

// Every test works below a key of its own, removed from both hives afterwards.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    unique = "test-" + std::to_string(random()) + std::to_string(random());
    base = "SOFTWARE\\Norlent\\" + unique;
    classesName = "Norlent." + unique;
  }
  void TearDown() override {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      ::RegDeleteTreeW(root, Wide(base).c_str());
    }
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide("SOFTWARE\\Classes\\" + classesName).c_str());
  }

  // Stores raw data of any type, as another program might.
  void SetRaw(HKEY root, const std::string& subKey, const wchar_t* name, DWORD type,
              const void* data, DWORD bytes) {
    HKEY raw = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, Wide(subKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &raw, nullptr),
              ERROR_SUCCESS);
    const UniqueHKey key(raw);
    ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
  }

  Win32Registry registry;
  std::string unique;
  std::string base;         // below SOFTWARE\Norlent of either hive
  std::string classesName;  // below HKEY_CLASSES_ROOT
};

TEST_F(Win32RegistryTest, RoundTripsSwedishTextBelowUserAndMachine) {
  for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    SCOPED_TRACE(root == RegistryRoot::CurrentUser ? "user" : "machine");
    const std::string key = base + "\\Tandvård";
    const auto outcome = registry.CreateKeyAndWrite(root, key, "Förnamn", "Åsa Öberg-Ängström",
                                                    root == RegistryRoot::LocalMachine);
    EXPECT_TRUE(outcome.keyObtained);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.keyError, "");
    EXPECT_EQ(registry.Read(root, key, "Förnamn", 0), "Åsa Öberg-Ängström");
    // Names compare without regard to case; extra access rights are only added.
    EXPECT_EQ(registry.Read(root, key, "FÖRNAMN", KEY_WOW64_64KEY), "Åsa Öberg-Ängström");
    // Writing again replaces the value in the existing key.
    EXPECT_TRUE(registry.CreateKeyAndWrite(root, key, "Förnamn", "", false).written);
    EXPECT_EQ(registry.Read(root, key, "Förnamn", 0), "");
  }
}

TEST_F(Win32RegistryTest, EmptyNameIsTheDefaultValue) {
  EXPECT_TRUE(
      registry.CreateKeyAndWrite(RegistryRoot::CurrentUser, base, "", "standard", false).written);
  wchar_t text[32] = {};
  DWORD bytes = sizeof text;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, Wide(base).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                           text, &bytes),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"standard");
  EXPECT_EQ(registry.Read(RegistryRoot::CurrentUser, base, "", 0), "standard");
}

TEST_F(Win32RegistryTest, ReadsDataOfAnyTypeAsTextUpToItsFirstZero) {
  const wchar_t expand[] = L"%SystemRoot%\\tand";
  const DWORD number = 0x00420041;  // "AB" when read as UTF-16
  const wchar_t multi[] = L"första\0andra\0";
  const unsigned char odd[] = {'x', 0, 'y'};  // a half character at the end
  // Stored without its zero: the registry counts in the zero only when it follows the data.
  const std::wstring unterminated = std::wstring(Win32Registry::kMaxReadChars + 1, L'u') + L"!";
  struct Case {
    const wchar_t* name;
    DWORD type;
    const void* data;
    DWORD bytes;
    std::optional<std::string> read;
  } const cases[] = {
      {L"expand", REG_EXPAND_SZ, expand, sizeof expand, "%SystemRoot%\\tand"},
      {L"dword", REG_DWORD, &number, sizeof number, "AB"},
      {L"multi", REG_MULTI_SZ, multi, sizeof multi, "första"},
      {L"odd", REG_BINARY, odd, sizeof odd, "xy"},
      {L"empty", REG_SZ, L"", 0, ""},
      // Fills the buffer exactly; the store then refuses it as longer than it returns.
      {L"unterminated", REG_SZ, unterminated.data(),
       static_cast<DWORD>((unterminated.size() - 1) * sizeof(wchar_t)),
       std::string(Win32Registry::kMaxReadChars + 1, 'u')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    SetRaw(HKEY_CURRENT_USER, base, c.name, c.type, c.data, c.bytes);
    EXPECT_EQ(registry.Read(RegistryRoot::CurrentUser, base, Narrow(c.name), 0), c.read);
  }
}

TEST_F(Win32RegistryTest, ReadsValuesUpToTheLimitAndNothingLonger) {
  for (const unsigned length : {Win32Registry::kMaxReadChars - 1, Win32Registry::kMaxReadChars,
                                Win32Registry::kMaxReadChars + 1, 4000u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    ASSERT_TRUE(
        registry.CreateKeyAndWrite(RegistryRoot::CurrentUser, base, "v", value, false).written);
    const auto read = registry.Read(RegistryRoot::CurrentUser, base, "v", 0);
    if (length <= Win32Registry::kMaxReadChars) {
      EXPECT_EQ(read, value);
    } else {
      EXPECT_EQ(read, std::nullopt);
    }
  }
}

TEST_F(Win32RegistryTest, MissingKeyOrValueReadsAsNothing) {
  EXPECT_EQ(registry.Read(RegistryRoot::CurrentUser, base + "\\saknas", "x", 0), std::nullopt);
  ASSERT_TRUE(
      registry.CreateKeyAndWrite(RegistryRoot::CurrentUser, base, "finns", "1", false).written);
  EXPECT_EQ(registry.Read(RegistryRoot::CurrentUser, base, "saknas", 0), std::nullopt);
  EXPECT_EQ(registry.Read(RegistryRoot::CurrentUser, base, "", 0), std::nullopt);
}

TEST_F(Win32RegistryTest, ClassesRootReachesTheMachinesClasses) {
  SetRaw(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\" + classesName + "\\CLSID", nullptr, REG_SZ,
         L"{1234}", sizeof L"{1234}");
  EXPECT_EQ(registry.Read(RegistryRoot::ClassesRoot, classesName + "\\CLSID", "", 0), "{1234}");
}

// Whether the key's security descriptor has a DACL that is null (no access control at all).
bool HasNullDacl(HKEY root, const std::string& subKey) {
  HKEY raw = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(root, Wide(subKey).c_str(), 0, READ_CONTROL, &raw), ERROR_SUCCESS);
  const UniqueHKey key(raw);
  DWORD bytes = 0;
  ::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &bytes);
  std::vector<BYTE> descriptor(bytes ? bytes : 1);
  EXPECT_EQ(::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data(), &bytes),
            ERROR_SUCCESS);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = reinterpret_cast<PACL>(1);
  EXPECT_TRUE(::GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted));
  return present && dacl == nullptr;
}

TEST_F(Win32RegistryTest, OpenAccessIsANullDaclOnAnInheritableHandle) {
  OpenAccess access;
  const SECURITY_ATTRIBUTES* attributes = access.get();
  EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_TRUE(attributes->bInheritHandle);
  ASSERT_TRUE(::IsValidSecurityDescriptor(attributes->lpSecurityDescriptor));
  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = reinterpret_cast<PACL>(1);
  ASSERT_TRUE(
      ::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);  // an absent DACL would leave the key with the default one
  EXPECT_EQ(dacl, nullptr);
  EXPECT_FALSE(defaulted);
}

TEST_F(Win32RegistryTest, KeyCreatedWithOpenAccessHasANullDacl) {
  // Wine (8) keeps a key's default DACL whatever RegCreateKeyExW is given, so the key itself can
  // only be checked where the system applies the descriptor at creation.
  const std::string probe = base + "\\probe";
  OpenAccess access;
  HKEY raw = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(probe).c_str(), 0, nullptr, 0, KEY_READ,
                              access.get(), &raw, nullptr),
            ERROR_SUCCESS);
  UniqueHKey(raw).reset();
  if (!HasNullDacl(HKEY_LOCAL_MACHINE, probe)) {
    GTEST_SKIP() << "this registry ignores the security attributes of RegCreateKeyExW";
  }
  const std::string key = base + "\\open";
  ASSERT_TRUE(registry.CreateKeyAndWrite(RegistryRoot::LocalMachine, key, "x", "1", true).written);
  EXPECT_TRUE(HasNullDacl(HKEY_LOCAL_MACHINE, key));
}

TEST_F(Win32RegistryTest, KeyThatCannotBeCreatedGivesTheSystemsMessage) {
  // A key name part may be at most 255 characters.
  const std::string tooLong = base + "\\" + std::string(300, 'k');
  for (const bool openAccess : {true, false}) {
    const auto outcome =
        registry.CreateKeyAndWrite(RegistryRoot::LocalMachine, tooLong, "x", "1", openAccess);
    EXPECT_FALSE(outcome.keyObtained);
    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.keyError, "");
    EXPECT_EQ(outcome.keyError.find("Windows error "), std::string::npos) << outcome.keyError;
  }
}

TEST_F(Win32RegistryTest, SettingsStoreKeepsBothCopiesBelowTheInstallationsKey) {
  // The folder "<unique>\" flattens to the settings key "<unique>\", so everything lies below base.
  dbtools::SettingsStore store(registry, [this] { return unique + "\\"; });
  const dbtools::SettingWritten written = store.WriteSetting("Floater", "Tandläkare", "Åsa Öberg");

  EXPECT_TRUE(written.forUser);
  EXPECT_TRUE(written.machineWide);
  EXPECT_EQ(store.LastRegistryError(), "");
  for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    EXPECT_EQ(registry.Read(root, base + "\\Floater", "Tandläkare", 0), "Åsa Öberg");
  }
  EXPECT_EQ(store.ReadSetting("Floater", "Tandläkare"), "Åsa Öberg");
  EXPECT_EQ(store.ReadSetting("Floater", "Saknas"), "ERROR");
  // The user's record of a failed machine-wide write is shared by every program of the prefix
  // (a floaterctl test makes one on purpose): this write's own outcome is the store's.
}

}  // namespace
}  // namespace win32
