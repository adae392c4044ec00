/*
 * Keeps string settings in the registry under a key derived once from the program folder, writing
 * each setting to both the user and the machine hive. Reads take the user's value first, then the
 * machine's, then a default, treating blank text as absent. Registry writes refuse over-long texts
 * rather than cut them. A failed machine-wide key creation is retried without open access, and its
 * reason is kept in lastRegistryError_. When only the machine write fails, that reason is copied
 * into the user's hive.
 */
#include "dbtools/settings_store.h"

#include <exception>
#include <utility>

#include "dbtools/strconv.h"
#include "dbtools/text.h"

namespace dbtools {
namespace {

// The default returned by ReadSetting when neither hive holds a non-blank value.
constexpr char kMissing[] = "ERROR";

// Blank as the toolkit trims: nothing but blanks and control characters.
bool IsBlank(const std::string& text) { return Trim(text).empty(); }

// At most maxUnits UTF-16 units of text, never splitting a surrogate pair.
std::string TruncateUtf16(const std::string& text, size_t maxUnits) {
  std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() <= maxUnits) return text;
  size_t cut = maxUnits;
  // A high surrogate left at the cut would lose its partner. Example: with maxUnits 3 and units
  // [a, b, high, low], unit 2 is high, so the cut moves back to 2 and "ab" is returned.
  if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
  wide.resize(cut);
  return Utf16ToUtf8(wide);
}

}  // namespace

// Only one trailing backslash is dropped and colons are removed, so "D:\Apps\X" gives "D_Apps_X\".
// An empty folder gives just "\".
std::string MakeSettingsKey(const std::string& folder) {
  std::string key = folder;
  if (!key.empty() && key.back() == '\\') key.pop_back();
  std::string result;
  result.reserve(key.size() + 1);
  for (const char c : key) {
    if (c == ' ' || c == '\\') {
      result += '_';
    } else if (c != ':') {
      result += c;
    }
  }
  result += '\\';
  return result;
}

SettingsStore::SettingsStore(Registry& registry, std::function<std::string()> programFolder)
    : registry_(registry), programFolder_(std::move(programFolder)) {}

const std::string& SettingsStore::SettingsKey() {
  // If programFolder_ raises, nothing is cached and the next call asks again.
  if (!settingsKey_) settingsKey_ = MakeSettingsKey(programFolder_());
  return *settingsKey_;
}

std::string SettingsStore::SectionKey(const std::string& section) {
  // Example: section "Db" gives "SOFTWARE\Norlent\D_Apps_X\Db".
  return kSettingsRootKey + SettingsKey() + section;
}

SettingWritten SettingsStore::WriteSetting(const std::string& section, const std::string& name,
                                           const std::string& value) {
  const std::string key = SectionKey(section);
  // Both writes are always attempted; a failed user write does not stop the machine write.
  const bool user = WriteRegistryString(RegistryRoot::CurrentUser, key, name, value);
  const bool machine = WriteRegistryString(RegistryRoot::LocalMachine, key, name, value);
  if (!machine && user) {
    WriteRegistryString(RegistryRoot::CurrentUser, kMachineErrorKey, kMachineErrorValue,
                        lastRegistryError_);
  }
  return {user, machine};
}

std::string SettingsStore::ReadSetting(const std::string& section, const std::string& name) {
  return ReadSettingDef(section, name, kMissing);
}

std::string SettingsStore::ReadSettingDef(const std::string& section, const std::string& name,
                                          const std::string& defaultValue) {
  const std::string key = SectionKey(section);
  std::string value = ReadRegistryString(RegistryRoot::CurrentUser, key, name);
  // A value that is blank, unreadable or over the read limit in the user hive falls through to the
  // machine hive.
  if (IsBlank(value)) value = ReadRegistryString(RegistryRoot::LocalMachine, key, name);
  if (IsBlank(value)) return defaultValue;
  return value;
}

bool SettingsStore::WriteRegistryString(RegistryRoot root, const std::string& subKey,
                                        const std::string& name, const std::string& value) {
  // Cutting a text to fit would store something else than was asked for.
  for (const std::string* text : {&subKey, &name, &value}) {
    if (Utf16Length(*text) > kMaxRegistryWriteLength) return false;
  }
  // Keys this store creates machine-wide must stay writable for every user of the workstation.
  const bool openAccess = root == RegistryRoot::LocalMachine;
  Registry::WriteOutcome outcome =
      registry_.CreateKeyAndWrite(root, subKey, name, value, openAccess);
  // Before retrying, the key-creation failure is saved, cut to the error limit, for WriteSetting
  // and LastRegistryError.
  if (!outcome.keyObtained) {
    lastRegistryError_ = TruncateUtf16(outcome.keyError, kMaxRegistryErrorLength);
    outcome = registry_.CreateKeyAndWrite(root, subKey, name, value, false);
  }
  return outcome.keyObtained && outcome.written;
}

std::string SettingsStore::ReadRegistryString(RegistryRoot root, const std::string& subKey,
                                              const std::string& name, uint32_t extraAccess) {
  std::optional<std::string> value;
  try {
    value = registry_.Read(root, subKey, name, extraAccess);
  } catch (const std::exception&) {
    // A setting that cannot be read counts as absent; callers fall back to their default.
    return {};
  }
  // A value longer than 512 UTF-16 units is treated the same as a missing one.
  if (!value || Utf16Length(*value) > kMaxRegistryReadLength) return {};
  return *value;
}

}  // namespace dbtools
