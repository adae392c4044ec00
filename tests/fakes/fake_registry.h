#pragma once
// An in-memory registry. Key paths and value names compare without regard to letter case, as in
// the real registry; a key remembers whether it was created with open access.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/registry.h"

namespace fakes {

class FakeRegistry : public dbtools::Registry {
 public:
  struct CreateCall {
    dbtools::RegistryRoot root;
    std::string subKey;
    std::string name;
    std::string value;
    bool openAccess;
  };

  WriteOutcome CreateKeyAndWrite(dbtools::RegistryRoot root, const std::string& subKey,
                                 const std::string& name, const std::string& value,
                                 bool openAccess) override;
  std::optional<std::string> Read(dbtools::RegistryRoot root, const std::string& subKey,
                                  const std::string& name, uint32_t extraAccess) override;

  // Stores a value directly, as another program or an administrator would.
  void Set(dbtools::RegistryRoot root, const std::string& subKey, const std::string& name,
           const std::string& value);
  std::optional<std::string> Value(dbtools::RegistryRoot root, const std::string& subKey,
                                   const std::string& name) const;
  bool KeyExists(dbtools::RegistryRoot root, const std::string& subKey) const;
  // Whether the key was created with open access; nothing when it does not exist.
  std::optional<bool> CreatedWithOpenAccess(dbtools::RegistryRoot root,
                                            const std::string& subKey) const;

  // When set, creating a HKEY_LOCAL_MACHINE key fails with this system message: the first for a
  // creation with open access, the second for one without (the retry).
  std::optional<std::string> machineOpenAccessError;
  std::optional<std::string> machinePlainError;
  // When set, setting up open access raises with this message.
  std::optional<std::string> securityError;

  // Every CreateKeyAndWrite, in order.
  std::vector<CreateCall> createCalls;

 private:
  struct Key {
    bool openAccess = false;
    std::map<std::string, std::string> values;  // by folded name
  };
  using KeyId = std::pair<dbtools::RegistryRoot, std::string>;  // root and folded path

  static KeyId Id(dbtools::RegistryRoot root, const std::string& subKey);
  const Key* Find(dbtools::RegistryRoot root, const std::string& subKey) const;

  std::map<KeyId, Key> keys_;
};

}  // namespace fakes
