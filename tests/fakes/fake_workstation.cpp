/*
 * Each query appends its own name to calls before it answers, so a test can check which sources
 * were asked and in what order. It then returns the preset value for that source.
 */
#include "fakes/fake_workstation.h"

#include <stdexcept>

namespace fakes {

bool FakeWorkstation::IsRemoteSession() {
  calls.push_back("IsRemoteSession");
  return remoteSession;
}

std::string FakeWorkstation::GetLocalComputerName() {
  calls.push_back("GetLocalComputerName");
  return localName;
}

std::string FakeWorkstation::GetTerminalServerClientName() {
  calls.push_back("GetTerminalServerClientName");
  // The throw comes before the return, so a set error wins over any preset name.
  if (terminalServerError) throw std::runtime_error(*terminalServerError);
  return terminalServerName;
}

std::string FakeWorkstation::CitrixClientName() {
  calls.push_back("CitrixClientName");
  if (citrixError) throw std::runtime_error(*citrixError);
  return citrixName;
}

}  // namespace fakes
