/*
 * Builds the update section's registry path and reads its values only from the machine-wide root,
 * so no per-user entry is ever read, the public key included.
 */
#include "update/release_trust.h"

#include "dbtools/settings_store.h"

namespace update {

std::string UpdateRegistryKey(const std::string& settingsKey) {
  return dbtools::kSettingsRootKey + settingsKey + kUpdateSection;
}

std::string ReadMachineUpdateSetting(dbtools::SettingsStore& settings, const std::string& name) {
  return settings.ReadRegistryString(dbtools::RegistryRoot::LocalMachine,
                                     UpdateRegistryKey(settings.SettingsKey()), name);
}

std::string ReadMachinePublicKey(dbtools::SettingsStore& settings) {
  return ReadMachineUpdateSetting(settings, kPublicKeyValue);
}

}  // namespace update
