#pragma once
// One floater per desktop: a second start hands its first argument to the running one.
#include <string>

#include "app/patient_messages.h"
#include "dbtools/desktop.h"

namespace app {

// Class names are read into a buffer of this many characters, so at most 49 are compared.
inline constexpr int kClassNameBufferChars = 50;

// The main window of a floater that is already running: the first top-level window whose class
// is kMainWindowClass (in any letter case) and that is not `applicationWindow`; 0 when none.
dbtools::WindowId FindRunningFloater(dbtools::Desktop& desktop,
                                     dbtools::WindowId applicationWindow);

// When another floater runs on this desktop, hands `firstArgument` to it as SET_ACTIVE_PERSONNR
// and returns true: the caller then ends with exit code 0. False when none was found; a failed
// search counts as none.
bool ForwardToRunningInstance(dbtools::Desktop& desktop, const PatientMessages& messages,
                              const std::string& firstArgument);

}  // namespace app
