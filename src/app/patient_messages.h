#pragma once
// The registered messages by which the floater, a second floater and the journal program tell
// each other which patient to show, and the one way a text travels with them: in a global atom.
#include <cstdint>
#include <string>
#include <string_view>

#include "dbtools/desktop.h"

namespace app {

// The desktop-wide identifiers of the four registered messages; kept for the whole run.
struct PatientMessages {
  std::uint32_t getActivePatient = 0;  // registered, never sent nor handled
  std::uint32_t setActiveFlik = 0;
  std::uint32_t setActivePatient = 0;
  std::uint32_t setActivePersonnr = 0;
};

// Registers the four names in their fixed order.
PatientMessages RegisterPatientMessages(dbtools::Desktop& desktop);

// Whether a text is worth an atom: it sorts after a single blank, so it is not empty, not one
// blank and does not begin with a control character.
bool IsPresentText(std::string_view text);

// Sends `message` to `window` and waits (at most dbtools::kSendTimeout) until it is handled. A
// present text travels as a global atom in lParam that lives only during the send; when no atom
// can be had (a text over 255 characters, a full atom table) nothing is sent. Without a present
// text the caller's lParam is sent as it is. True when something was sent.
bool DeliverPatientMessage(dbtools::Desktop& desktop, dbtools::WindowId window,
                           std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::string_view text);

// The text of a received atom; empty when lParam names no atom or its name cannot be read.
std::string ReceivedAtomText(dbtools::Desktop& desktop, std::intptr_t lParam);

}  // namespace app
