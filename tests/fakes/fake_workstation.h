#pragma once
#include <optional>
#include <string>
#include <vector>

#include "dbtools/workstation.h"

namespace fakes {

// A workstation whose answers are set by the test; each source raises its error text when one is
// set, and every call is recorded by name.
class FakeWorkstation : public dbtools::Workstation {
 public:
  bool IsRemoteSession() override;
  std::string GetLocalComputerName() override;
  std::string GetTerminalServerClientName() override;
  std::string CitrixClientName() override;

  bool remoteSession = false;
  std::string localName = "KLINIK-PC";
  std::string terminalServerName;
  std::optional<std::string> terminalServerError;
  std::string citrixName;
  std::optional<std::string> citrixError;

  std::vector<std::string> calls;
};

}  // namespace fakes
