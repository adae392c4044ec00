#include "dbtools/workstation.h"

#include <exception>

#include "dbtools/text.h"

namespace dbtools {

std::string GetWorkstationName(Workstation& workstation, Messages& messages) {
  if (!workstation.IsRemoteSession()) return workstation.GetLocalComputerName();

  std::string collected;
  try {
    std::string citrixName = workstation.CitrixClientName();
    if (!Trim(citrixName).empty()) return citrixName;
  } catch (const std::exception& e) {
    collected = std::string("Citrix: ") + e.what() + "\r";
  }

  // No Citrix name: Terminal Services is the other source. A failure there is reported under its
  // own label, whether Citrix failed or merely gave a blank name.
  try {
    return workstation.GetTerminalServerClientName();
  } catch (const std::exception& e) {
    collected += std::string("TerminalServer: ") + e.what();
    messages.ShowError("Det gick inte att hämta datornamnet i fjärrsessionen!\r\r" + collected);
    return std::string();
  }
}

}  // namespace dbtools
