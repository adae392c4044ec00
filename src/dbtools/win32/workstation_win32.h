#pragma once
// The workstation port on Windows: system metrics, the computer name, Terminal Services and the
// Citrix library loaded at run time.
#include <string>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "dbtools/workstation.h"

namespace win32 {

class Win32Workstation : public dbtools::Workstation {
 public:
  bool IsRemoteSession() override;
  std::string GetLocalComputerName() override;
  std::string GetTerminalServerClientName() override;
  std::string CitrixClientName() override;

 private:
  // The Citrix library stays loaded from its first use on.
  UniqueModule wfapi_;
};

}  // namespace win32
