#pragma once
// The settings store: string settings in the registry, one set per installation folder, kept for
// the current user and mirrored machine-wide.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dbtools/registry.h"

namespace dbtools {

// Longest key path, value name and value a write accepts, in UTF-16 units.
inline constexpr size_t kMaxRegistryWriteLength = 1024;
// Longest value a read returns, in UTF-16 units; a longer one reads as absent.
inline constexpr size_t kMaxRegistryReadLength = 512;
// Longest text kept in LastRegistryError, in UTF-16 units.
inline constexpr size_t kMaxRegistryErrorLength = 1024;

inline constexpr char kSettingsRootKey[] = "SOFTWARE\\Norlent\\";
// Where the user's hive records why the last machine-wide write failed.
inline constexpr char kMachineErrorKey[] = "SOFTWARE\\Norlent\\ERROR_WRITING_TO_LOCAL_MACHINE";
inline constexpr char kMachineErrorValue[] = "ErrorMsg";

// The per-installation key name for a program folder: C:\Program Files\Clinic\ gives
// C_Program_Files_Clinic\ .
std::string MakeSettingsKey(const std::string& folder);

// Which of the two writes of WriteSetting stored the value.
struct SettingWritten {
  bool forUser = false;
  bool machineWide = false;
};

class SettingsStore {
 public:
  // programFolder is asked once, before the first read or write, for the folder that names this
  // installation's settings; what it raises reaches the caller of that read or write.
  SettingsStore(Registry& registry, std::function<std::string()> programFolder);

  // MakeSettingsKey(program folder), worked out on first use and kept.
  const std::string& SettingsKey();

  // Writes for the current user and for the machine. When only the machine write fails, its
  // reason is left in the user's hive under kMachineErrorKey. Raises only when the open access
  // of a machine-wide key cannot be set up.
  SettingWritten WriteSetting(const std::string& section, const std::string& name, const std::string& value);
  // The user's value, else the machine's, else "ERROR"; blank values count as absent.
  std::string ReadSetting(const std::string& section, const std::string& name);
  std::string ReadSettingDef(const std::string& section, const std::string& name,
                             const std::string& defaultValue);

  // Creates the key if needed and writes one string value; true when the value was written.
  // Texts longer than kMaxRegistryWriteLength are refused, not cut.
  bool WriteRegistryString(RegistryRoot root, const std::string& subKey, const std::string& name,
                           const std::string& value);
  // The value (the key's default value when name is empty); empty on any failure.
  std::string ReadRegistryString(RegistryRoot root, const std::string& subKey,
                                 const std::string& name, uint32_t extraAccess = 0);

  // The system's message for the last registry key that could not be created.
  const std::string& LastRegistryError() const { return lastRegistryError_; }

 private:
  std::string SectionKey(const std::string& section);

  Registry& registry_;
  std::function<std::string()> programFolder_;
  std::optional<std::string> settingsKey_;
  std::string lastRegistryError_;
};

}  // namespace dbtools
