#pragma once
// SendPatientMessage: the one way the floater tells the journal program, or a floater that is
// already running, which patient to show; it starts the journal program when asked to and the
// program is not running.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dbtools/desktop.h"
#include "dbtools/shell.h"

namespace app {

// How the journal program is recognised and started.
inline constexpr char kJournalApplicationClass[] = "TApplication";
inline constexpr char kJournalApplicationTitle[] = "Tovald32";
inline constexpr char kJournalMainWindowClass[] = "TPagesDlg";
inline constexpr char kJournalProgramFile[] = "tovald32.exe";
inline constexpr char kJournalNumberArgument[] = "PNR=";

// The journal program's tab that SET_ACTIVE_FLIK opens, by count panel.
inline constexpr int kRegistrationsTab = 0;       // Panel4
inline constexpr int kDayNotesTab = 2;            // Panel2
inline constexpr int kConsultantDayNotesTab = 5;  // Panel3
inline constexpr int kLettersTab = 6;             // Panel12
inline constexpr int kImagesTab = 7;              // Panel1

enum class PatientMessageTarget { JournalProgram, RunningFloater };

class JournalLink {
 public:
  // `programFolder` ends with a backslash; `lookupPersonnr` gives the number of the last lookup,
  // which goes on the command line when the journal program has to be started.
  JournalLink(dbtools::Desktop& desktop, dbtools::Shell& shell,
              std::function<std::string()> programFolder,
              std::function<std::string()> lookupPersonnr);

  // Known only in a second floater, which hands its argument to the running one.
  dbtools::WindowId runningFloater = 0;

  // Nothing is reported: a journal program that is missing (and may not or cannot be started),
  // one without its main window, or a text that gets no atom all end the call silently. When
  // the program is started, the message itself is not passed on.
  void SendPatientMessage(PatientMessageTarget target, std::uint32_t message, std::int32_t wParam,
                          std::int32_t lParam, std::string_view text, bool startIfMissing);

 private:
  void Deliver(dbtools::WindowId window, std::uint32_t message, std::int32_t wParam,
               std::int32_t lParam, std::string_view text);

  dbtools::Desktop& desktop_;
  dbtools::Shell& shell_;
  std::function<std::string()> programFolder_;
  std::function<std::string()> lookupPersonnr_;
};

}  // namespace app
