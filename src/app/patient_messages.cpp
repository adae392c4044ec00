#include "app/patient_messages.h"

#include <string>

#include "app/floater_names.h"

namespace app {

PatientMessages RegisterPatientMessages(dbtools::Desktop& desktop) {
  PatientMessages ids;
  ids.getActivePatient = desktop.RegisterMessage(kGetActivePatient);
  ids.setActiveFlik = desktop.RegisterMessage(kSetActiveFlik);
  ids.setActivePatient = desktop.RegisterMessage(kSetActivePatient);
  ids.setActivePersonnr = desktop.RegisterMessage(kSetActivePersonnr);
  return ids;
}

bool IsPresentText(std::string_view text) {
  // An ordinal comparison: std::char_traits<char> compares bytes as unsigned.
  return text > std::string_view(" ");
}

bool DeliverPatientMessage(dbtools::Desktop& desktop, dbtools::WindowId window,
                           std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::string_view text) {
  if (!IsPresentText(text)) {
    desktop.Send(window, message, wParam, lParam, dbtools::kSendTimeout);
    return true;
  }
  const dbtools::AtomId atom = desktop.AddGlobalAtom(std::string(text));
  if (atom == 0) return false;
  // The receiver copies the text while it handles the send, so the atom can go right after.
  desktop.Send(window, message, wParam, atom, dbtools::kSendTimeout);
  desktop.DeleteGlobalAtom(atom);
  return true;
}

std::string ReceivedAtomText(dbtools::Desktop& desktop, std::intptr_t lParam) {
  // Atoms are 16-bit; a larger lParam is not cut down to some other atom.
  if (lParam <= 0 || lParam > 0xFFFF) return {};
  return desktop.GlobalAtomName(static_cast<dbtools::AtomId>(lParam));
}

}  // namespace app
