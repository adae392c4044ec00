#pragma once
// Whose program files the update client installs and starts: with the clinic's public key set,
// only those whose signature file verifies over their bytes, name and version.
#include <string>
#include <string_view>

namespace dbtools {
class SettingsStore;
}

namespace update {

class ReleaseTrust {
 public:
  virtual ~ReleaseTrust() = default;
  // A public key is set: unsigned program files are neither installed nor started.
  virtual bool KeySet() const = 0;
  // The signature file names this file and version and its signature verifies over them and the
  // file's exact bytes. False for anything else, a damaged signature file included.
  virtual bool Verifies(std::string_view fileName, std::string_view version,
                        std::string_view fileBytes, std::string_view signatureFile) const = 0;
};

// The settings section of the update client, below the installation's settings key.
inline constexpr char kUpdateSection[] = "Update";
// The section's key below the registry's roots for an installation's settings key.
std::string UpdateRegistryKey(const std::string& settingsKey);
// A value of the update section, machine-wide only (the administrator's); empty when not set.
std::string ReadMachineUpdateSetting(dbtools::SettingsStore& settings, const std::string& name);
// Where the public key is set: machine-wide only, in the update section (a user cannot set it for
// herself), as Base64 of the uncompressed point.
inline constexpr char kPublicKeyValue[] = "UpdatePublicKey";
// The machine-wide value as set; empty when none is.
std::string ReadMachinePublicKey(dbtools::SettingsStore& settings);

}  // namespace update
