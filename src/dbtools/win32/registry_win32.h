#pragma once
// The registry port on the Win32 registry.
#include "dbtools/registry.h"
#include "dbtools/win32/wide.h"

namespace win32 {

// Security attributes (inheritable handle) whose descriptor has a null DACL, so that every user
// may read and write what is created with them. Raises when the descriptor cannot be built.
class OpenAccess {
 public:
  OpenAccess();
  OpenAccess(const OpenAccess&) = delete;  // the attributes point into the object itself
  OpenAccess& operator=(const OpenAccess&) = delete;

  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

class Win32Registry : public dbtools::Registry {
 public:
  WriteOutcome CreateKeyAndWrite(dbtools::RegistryRoot root, const std::string& subKey,
                                 const std::string& name, const std::string& value,
                                 bool openAccess) override;
  // Reads at most kMaxReadChars characters; data that does not fit reads as nothing.
  std::optional<std::string> Read(dbtools::RegistryRoot root, const std::string& subKey,
                                  const std::string& name, uint32_t extraAccess) override;

  // Enough for the longest value the settings store returns.
  static constexpr unsigned kMaxReadChars = 512;
};

}  // namespace win32
