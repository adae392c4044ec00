#pragma once
// The names of the workstation: the local computer, or the client computer when the program runs
// in a remote session (Citrix or Terminal Services).
#include <string>

#include "dbtools/messages.h"

namespace dbtools {

// The workstation port: what the system tells about the session and the computer's names.
class Workstation {
 public:
  virtual ~Workstation() = default;

  // The process runs in a remote desktop session.
  virtual bool IsRemoteSession() = 0;
  // This computer's NetBIOS name (at most 15 characters); empty when the system gives none.
  virtual std::string GetLocalComputerName() = 0;
  // The client computer's name of the current Terminal Services session; empty when the system
  // gives none. Raises with the system's message when it reports an error.
  virtual std::string GetTerminalServerClientName() = 0;
  // The client computer's name of the current session as the Citrix library gives it. Raises
  // "An error occurred while trying to load WFAPI.dll!" when the library cannot be loaded; empty
  // when the library lacks the entry points or gives no name.
  virtual std::string CitrixClientName() = 0;
};

// In a remote session the client computer's name (Citrix first, then Terminal Services), else the
// local computer's name. When no remote name can be had, the user is told and the result is empty.
std::string GetWorkstationName(Workstation& workstation, Messages& messages);

}  // namespace dbtools
