#pragma once
// The registry port: string values below the three roots the toolkit uses.
#include <cstdint>
#include <optional>
#include <string>

namespace dbtools {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

class Registry {
 public:
  struct WriteOutcome {
    bool keyObtained = false;  // the key could be created or opened
    std::string keyError;      // the system's message when it could not
    bool written = false;      // the value was stored
  };

  virtual ~Registry() = default;

  // Creates or opens SubKey (read, set value, create sub-key; non-volatile) and writes Value as
  // REG_SZ. With openAccess the key is created with a security descriptor whose access-control
  // list is null, so every user may read and write it; a failure to build that descriptor raises.
  virtual WriteOutcome CreateKeyAndWrite(RegistryRoot root, const std::string& subKey,
                                         const std::string& name, const std::string& value,
                                         bool openAccess) = 0;

  // Opens SubKey for reading (plus extraAccess) and reads the value Name (the key's default value
  // when Name is empty), of whatever type, as text up to its first zero character. Nothing when
  // the key or value is missing or cannot be read.
  virtual std::optional<std::string> Read(RegistryRoot root, const std::string& subKey,
                                          const std::string& name, uint32_t extraAccess) = 0;
};

}  // namespace dbtools
