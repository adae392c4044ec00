#pragma once
// The watcher of the dental records system's windows: once a second it finds that system's main
// window, reads the personal identity number of the patient on screen and hands a new one to the
// lookup. The system offers no interface of its own, so its windows are all there is to read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"
#include "app/floater_form.h"
#include "dbtools/timers.h"
#include "dbtools/desktop.h"
#include "dbtools/fault.h"
#include "dbtools/settings_store.h"

namespace app {

// Titles, class names and control texts are read into buffers of this many characters.
inline constexpr int kWatcherTextBuffer = 128;
// The longest wait for a control of another program to give its text; one that does not answer
// in time reads as empty for that tick.
inline constexpr std::chrono::milliseconds kControlReadTimeout{500};
// How often the fast path looks whether what the last tick read still holds.
inline constexpr std::chrono::milliseconds kFastPathInterval{100};
// The setting that turns the fast path off ("0"); on when missing.
inline constexpr char kFastPathSetting[] = "FastPatientChange";

inline constexpr char kDentalTitle[] = "Quentora Dental";
inline constexpr char kDentalMainClass[] = "WindowsForms10.Window.8";
inline constexpr char kDialogClass[] = "#32770";
inline constexpr char kDentalStaticClass[] = "WINDOWSFORMS10.STATIC";
inline constexpr char kDialogEditClass[] = "Edit";
inline constexpr char kPatientSaldoDefault[] = "Patientsaldo";
inline constexpr char kTidsbestallningDefault[] = "Uppdatering av tidsbeställning";

inline constexpr char kNoPatientFound[] = "(ingen hittad)";
inline constexpr char kDentalNotRunning[] = "Quentora Dental är inte igång!";
inline constexpr char kNoDentalPatient[] = "Ingen patient framme i Quentora Dental!";
inline constexpr int kNoPatientTrayImage = 2;

// Upper-case form used by the title and class searches (ASCII and the Latin-1 letters, so that
// "tidsbeställning" and "TIDSBESTÄLLNING" meet).
std::string UpperText(std::string_view text);

// The top-level windows as they were at one moment, in the system's order. Enumerating the
// desktop and reading every window's class and title is the costly part of a tick (each title of
// another program is a message round trip), so a tick reads it once and searches the copy.
class DesktopSnapshot {
 public:
  struct Entry {
    dbtools::WindowId window = 0;
    std::string className;  // as read, at most 127 characters
    std::string title;
    bool visible = false;
    std::string upperClass;
    std::string upperTitle;
  };

  // One enumeration of the top-level windows.
  static DesktopSnapshot Take(dbtools::Desktop& desktop);
  explicit DesktopSnapshot(std::vector<Entry> entries);

  // The last visible window whose title contains `title` and whose class contains `className`,
  // both compared in upper case; 0 when none.
  dbtools::WindowId FindWindowByTitleAndClass(std::string_view title,
                                              std::string_view className) const;
  // The same with the title alone; the floater's own hidden application window never counts.
  dbtools::WindowId FindWindowByTitle(std::string_view title) const;
  // The system's search by title: the first window of any class and visibility whose whole title
  // equals `title`, letter case ignored; 0 when none.
  dbtools::WindowId FindWindowWithTitle(std::string_view title) const;

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// True when every character but the last is a digit or '-' (so also for "" and any single
// character), or when the text has 13 characters, eight leading digits and a digit or ASCII
// letter at the end.
bool IsPersonnrText(std::string_view text);

// Reads the texts of one window's controls for one tick. Each is asked for with a bounded send;
// once one has not answered, the rest read as empty without being asked, so that a hung program
// costs the tick one time-out at most.
class ControlReader {
 public:
  explicit ControlReader(dbtools::Desktop& desktop,
                         std::chrono::milliseconds timeout = kControlReadTimeout)
      : desktop_(desktop), timeout_(timeout) {}
  std::string Text(dbtools::WindowId control);
  bool AllAnswered() const { return allAnswered_; }

 private:
  dbtools::Desktop& desktop_;
  std::chrono::milliseconds timeout_;
  bool allAnswered_ = true;
};

// A number read from a window's controls, and the control it came from with its text as read.
struct PersonnrRead {
  std::string personnr;  // empty when no control held one
  dbtools::WindowId control = 0;
  std::string text;
};

// The number in a dialog's "Edit" controls: a trimmed text of exactly 13 characters that passes
// IsPersonnrText; the last such control wins.
PersonnrRead ReadPersonnrFromDialog(dbtools::Desktop& desktop, ControlReader& reader,
                                    dbtools::WindowId dialog);
// The number at the start of the main window's static texts: the first 13 characters of a
// trimmed text of at least 13, trimmed, that pass IsPersonnrText; the last such control wins.
PersonnrRead ReadPersonnrFromMainWindow(dbtools::Desktop& desktop, ControlReader& reader,
                                        dbtools::WindowId mainWindow);

class DentalWatcher {
 public:
  // Whether Database1 and Q9Database are both connected.
  using ConnectionsOpen = std::function<bool()>;
  // LookupPatient with the number read, switching the journal program allowed.
  using LookupPatient = std::function<void(const std::string& personnr)>;

  // An empty connectionsOpen counts as closed connections: the tick then does nothing. With
  // `timers` the fast path runs between ticks; without it only the ticks read the windows.
  DentalWatcher(TOrvenaFloaterFrm& form, Components& components, dbtools::Desktop& desktop,
                dbtools::SettingsStore& settings, ConnectionsOpen connectionsOpen,
                LookupPatient lookupPatient, dbtools::Timers* timers = nullptr);

  // Counts every disconnect and reconnect of the connections (the suspend handling's). A tick
  // during which it moves drops the number it read and has a new tick run after it. Empty: the
  // connections are taken never to change under a tick.
  std::function<std::uint64_t()> connectionChanges;

  // The watcher tick. Timer3 is off while it runs and on again after it, whatever it threw (an
  // error is raised once while it lasts; the next tick tries again). A tick whose control reads
  // were cut short by a control that did not answer acts on nothing. Never runs inside itself:
  // called while a tick runs, it only has another tick run after that one.
  void Timer3Timer();
  // A tick as soon as no tick is running, never inside the one that runs: the toolkit's call
  // after a reconnect, which can arrive while a tick waits on another program.
  void RequestTick();
  // The fast path, every 100 ms: re-reads what the last tick relied on and runs the tick at once
  // when any of it changed. The tick alone decides which patient is looked up; while a lookup
  // waits, the fast path shows a new patient's number at once and has that lookup given up.
  void FastPathTimer();

 private:
  // What the last tick relied on.
  struct Basis {
    bool valid = false;
    bool fastPath = true;
    std::vector<dbtools::WindowId> topLevel;  // sorted
    std::vector<std::string> searchTitles;    // upper case
    dbtools::WindowId mainWindow = 0;
    bool mainVisible = false;
    dbtools::WindowId dialog = 0;
    dbtools::WindowId control = 0;  // the control that held the number
    std::string controlText;
    bool controlsAnswered = true;
  };

  void RunTick();
  // Reads the dental records system's windows: what the read relied on, and the number found.
  void ReadDentalWindows(Basis& basis, std::string& personnr);
  dbtools::WindowId FindMainWindow(const DesktopSnapshot& snapshot, Basis& basis);
  // From inside a lookup's wait: when the dental records system shows another patient than the
  // one looked up, shows that one's number (or the state without a patient) and has the lookup
  // given up.
  void FollowDuringLookup();
  bool BasisChanged();
  void EnterNotRunningState();
  void EnterNoPatientState();
  void ShowStatus(const char* text);

  TOrvenaFloaterFrm& form_;
  Components& components_;
  dbtools::Desktop& desktop_;
  dbtools::SettingsStore& settings_;
  ConnectionsOpen connectionsOpen_;
  LookupPatient lookupPatient_;
  std::unique_ptr<dbtools::Timer> fastTimer_;
  Basis basis_;
  bool ticking_ = false;
  bool tickDue_ = false;
  // An error that left a tick is told once while it lasts.
  dbtools::FaultMemory escapedFaults_;
};

}  // namespace app
