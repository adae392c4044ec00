#pragma once
// How the user-interface thread waits: while a database, a DICOM server or another program is
// waited for, the floater's windows are painted, messages sent to it are answered and the timers
// marked to run during waits run (the fast path follows the dental records system). Input, other
// timers and other posted messages wait until the wait is over, and a command sent meanwhile is
// posted again, so that no user command runs inside another piece of work.
#include <windows.h>

#include <functional>

#include "dbtools/waiting.h"

namespace win32 {

class UiWaiting : public dbtools::Waiting {
 public:
  // `timersWindow`: the window whose timers run during waits. `giveUp`: whether the work waited
  // for is no longer wanted.
  UiWaiting(HWND timersWindow, std::function<bool()> giveUp)
      : timersWindow_(timersWindow), giveUp_(std::move(giveUp)) {}

  bool WhileWaiting() override;

 private:
  HWND timersWindow_;
  std::function<bool()> giveUp_;
};

}  // namespace win32
