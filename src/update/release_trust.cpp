#include "update/release_trust.h"

#include "dbtools/settings_store.h"

namespace update {

std::string PublicKeyRegistryKey(const std::string& settingsKey) {
  return dbtools::kSettingsRootKey + settingsKey + kPublicKeySection;
}

std::string ReadMachinePublicKey(dbtools::SettingsStore& settings) {
  return settings.ReadRegistryString(dbtools::RegistryRoot::LocalMachine,
                                     PublicKeyRegistryKey(settings.SettingsKey()), kPublicKeyValue);
}

}  // namespace update
