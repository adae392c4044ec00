/*
 * Sends a patient message to a floater that is already running, or to the journal program's main
 * window after its top-level window is restored or raised. When the journal program is not running
 * and starting is allowed, it is launched from the program folder with the last looked-up number
 * on its command line.
 */
#include "app/journal_link.h"

#include <utility>

#include "app/patient_messages.h"

namespace app {

JournalLink::JournalLink(dbtools::Desktop& desktop, dbtools::Shell& shell,
                         std::function<std::string()> programFolder,
                         std::function<std::string()> lookupPersonnr)
    : desktop_(desktop),
      shell_(shell),
      programFolder_(std::move(programFolder)),
      lookupPersonnr_(std::move(lookupPersonnr)) {}

void JournalLink::Deliver(dbtools::WindowId window, std::uint32_t message, std::int32_t wParam,
                          std::int32_t lParam, std::string_view text) {
  // Signed 32-bit values, widened as the receiver reads them back (a patient number of -1
  // stays -1).
  DeliverPatientMessage(desktop_, window, message,
                        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(wParam)),
                        static_cast<std::intptr_t>(lParam), text);
}

void JournalLink::SendPatientMessage(PatientMessageTarget target, std::uint32_t message,
                                     std::int32_t wParam, std::int32_t lParam,
                                     std::string_view text, bool startIfMissing) {
  // A running-floater target never falls back to the journal program: with no known floater, the
  // message is dropped.
  if (target == PatientMessageTarget::RunningFloater) {
    if (runningFloater != 0) Deliver(runningFloater, message, wParam, lParam, text);
    return;
  }
  const dbtools::WindowId application = desktop_.FindTopLevel(
      std::string(kJournalApplicationClass), std::string(kJournalApplicationTitle));
  if (application != 0) {
    if (desktop_.IsMinimized(application)) {
      desktop_.Restore(application);
    } else {
      desktop_.BringToTop(application);
    }
    // The main window is found by its class alone, whatever its caption.
    const dbtools::WindowId main =
        desktop_.FindTopLevel(std::string(kJournalMainWindowClass), std::nullopt);
    if (main != 0) Deliver(main, message, wParam, lParam, text);
    return;
  }
  if (!startIfMissing) return;
  const std::string folder = programFolder_ ? programFolder_() : std::string();
  const std::string program = folder + kJournalProgramFile;
  if (!shell_.FileExists(program)) return;
  const std::string personnr = lookupPersonnr_ ? lookupPersonnr_() : std::string();
  shell_.Execute("open", program, kJournalNumberArgument + personnr, folder,
                 dbtools::ShowState::Normal);
}

}  // namespace app
