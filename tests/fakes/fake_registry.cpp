/*
 * Holds keys in a map by root and folded path, with each key's values in a map by folded name, so
 * lookups ignore letter case and trailing backslashes. CreateKeyAndWrite logs every call, then may
 * fail through the configured errors before the store changes. Set writes directly, with no
 * logging and no failure checks. Read and Value share the same lookup, and Read ignores the extra
 * access flags.
 */
#include "fakes/fake_registry.h"

#include <stdexcept>

#include "dbtools/strconv.h"

namespace fakes {
namespace {

// Upper case for ASCII and Latin-1 letters: enough for the Swedish names the tests use.
std::string Fold(const std::string& text) {
  std::u16string wide = dbtools::Utf8ToUtf16(text);
  for (char16_t& c : wide) {
    // Subtracts 0x20 from a–z and from the Latin-1 lower-case range, skipping 0xF7, which is the
    // division sign. Every other character is unchanged.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
  }
  return dbtools::Utf16ToUtf8(wide);
}

}  // namespace

FakeRegistry::KeyId FakeRegistry::Id(dbtools::RegistryRoot root, const std::string& subKey) {
  std::string path = subKey;
  // The registry ignores a trailing separator ("Section\" is the key "Section").
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return {root, Fold(path)};
}

const FakeRegistry::Key* FakeRegistry::Find(dbtools::RegistryRoot root,
                                            const std::string& subKey) const {
  const auto it = keys_.find(Id(root, subKey));
  return it == keys_.end() ? nullptr : &it->second;
}

dbtools::Registry::WriteOutcome FakeRegistry::CreateKeyAndWrite(dbtools::RegistryRoot root,
                                                                const std::string& subKey,
                                                                const std::string& name,
                                                                const std::string& value,
                                                                bool openAccess) {
  createCalls.push_back({root, subKey, name, value, openAccess});
  // Raised only for open-access calls, after the call is logged and before anything is stored.
  if (openAccess && securityError) throw std::runtime_error(*securityError);
  WriteOutcome outcome;
  // Configured errors apply only to the local-machine root; every other root always succeeds here.
  if (root == dbtools::RegistryRoot::LocalMachine) {
    // The error is chosen by openAccess, and the call returns before the key is created.
    const auto& error = openAccess ? machineOpenAccessError : machinePlainError;
    if (error) {
      outcome.keyError = *error;
      return outcome;
    }
  }
  // Like the real registry, an existing key keeps the security it was created with.
  const auto [it, created] = keys_.try_emplace(Id(root, subKey));
  // Keys first made by Set keep the default openAccess of false.
  if (created) it->second.openAccess = openAccess;
  // A value name that differs only in case overwrites the existing value.
  it->second.values[Fold(name)] = value;
  outcome.keyObtained = true;
  outcome.written = true;
  return outcome;
}

std::optional<std::string> FakeRegistry::Read(dbtools::RegistryRoot root, const std::string& subKey,
                                              const std::string& name, uint32_t extraAccess) {
  return Value(root, subKey, name);
}

void FakeRegistry::Set(dbtools::RegistryRoot root, const std::string& subKey,
                       const std::string& name, const std::string& value) {
  // Creates the key if it is missing, with openAccess left false.
  keys_[Id(root, subKey)].values[Fold(name)] = value;
}

std::optional<std::string> FakeRegistry::Value(dbtools::RegistryRoot root,
                                               const std::string& subKey,
                                               const std::string& name) const {
  const Key* key = Find(root, subKey);
  if (!key) return std::nullopt;
  const auto it = key->values.find(Fold(name));
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

bool FakeRegistry::KeyExists(dbtools::RegistryRoot root, const std::string& subKey) const {
  return Find(root, subKey) != nullptr;
}

std::optional<bool> FakeRegistry::CreatedWithOpenAccess(dbtools::RegistryRoot root,
                                                        const std::string& subKey) const {
  const Key* key = Find(root, subKey);
  if (!key) return std::nullopt;
  return key->openAccess;
}

}  // namespace fakes
