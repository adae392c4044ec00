#pragma once
// The floater window, TOrvenaFloaterFrm: its settings, menus, timers, dragging, help and closing.
// It works on the window through the components port, so the same code drives the real window
// and the in-memory one of the tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"
#include "app/switch_log.h"
#include "app/patient_messages.h"
#include "dbtools/timers.h"
#include "dbtools/desktop.h"
#include "dbtools/messages.h"
#include "dbtools/settings_store.h"
#include "dbtools/shell.h"

namespace app {

inline constexpr char kFloaterSection[] = "Orvena-Floater";
inline constexpr char kHelpFileName[] =
    "Användarmanual för sammankoppling av Tovald32 och Orvena.doc";
// The tag of a window that has had its first showing.
inline constexpr int kShownTag = 666;
inline constexpr int kKeyF1 = 0x70;
// JournalPersonnr while the journal program has announced no patient.
inline constexpr char kNoJournalPatient[] = "INGEN";

struct Point {
  int x = 0;
  int y = 0;
};

// What the window works with.
struct FloaterPorts {
  Components& components;
  dbtools::Timers& timers;
  dbtools::SettingsStore& settings;
  dbtools::Desktop& desktop;
  dbtools::Shell& shell;
  dbtools::Messages& messages;
  // ProgramFolder, with its trailing backslash.
  std::function<std::string()> programFolder;
};

// The work that the database connections, the watcher, the lookup, the journal link and the
// synchronisation do for the window. Each may stay empty: the window then runs as it does when
// start-up ends without database connections.
struct FloaterSeams {
  // The rest of the start-up sequence after the window's own steps (connections, value rows,
  // version check, tool button).
  std::function<void()> startup;
  // The start tick's batch update of all patients; it closes the window when done.
  std::function<void()> batchUpdate;
  // The start tick's lookup of a command-line argument, switching allowed.
  std::function<void(const std::string& personnr)> lookupPatient;
  // Timer3: the watcher tick.
  std::function<void()> watcherTick;
  // A number announced with SET_ACTIVE_PERSONNR, in msgpersonnr, a tenth of a second later.
  std::function<void()> receivedPersonnr;
  // "Gå till Tovald32".
  std::function<void()> goToJournal;
  // The tool button (BitBtn2), once set up.
  std::function<void()> toolButtonClick;
  // "Återställ Quentora databaskoppling".
  std::function<void()> resetDentalConnection;
  // Closing: roll back and close the connections, free the toolkit's query. Errors are ignored.
  std::function<void()> closeConnections;
  // A double-click on a count panel: open the looked-up patient's tab in the journal program.
  std::function<void(int tabCode)> countPanelDblClick;
};

class TOrvenaFloaterFrm {
 public:
  // `arguments` are the command-line arguments after the program name.
  TOrvenaFloaterFrm(FloaterPorts ports, PatientMessages messages,
                    std::vector<std::string> arguments, FloaterSeams seams = {});
  TOrvenaFloaterFrm(const TOrvenaFloaterFrm&) = delete;
  TOrvenaFloaterFrm& operator=(const TOrvenaFloaterFrm&) = delete;

  // Fields of the window.
  std::string msgpersonnr;
  int DicomBilderCount = -1;
  bool ConvertOEMToAnsi = false;
  bool ConvertAnsiToOEM = false;
  bool showerrorlist = false;
  bool closeNow = false;
  Point mbDown;
  int Tag = 0;

  // The floater's patient state, shared by the watcher, the lookup and the journal link.
  std::string CurrentPersonnr;
  std::string LookupPersonnr;
  std::string JournalPersonnr = kNoJournalPatient;
  std::string DentalPersonnr;
  std::int32_t LastSwitchedPatientnr = 0;
  // Above 0 while a lookup or an update of a patient's row works on the journal connection.
  // Their boxes let timers run; a tick or an announced number that comes meanwhile waits until
  // the work is done, since its lookup would end the transaction that the work holds open.
  int journalWork = 0;
  // True while a lookup reads the patient it was asked for (not while it writes). When the
  // dental records system shows another patient meanwhile, `lookupSuperseded` is set: the reads
  // are given up at their next wait, and the newest number is looked up instead.
  bool lookupReading = false;
  bool lookupSuperseded = false;
  // Where the lookup, the journal link and the synchronisation record what they did.
  SwitchLog* switchLog = &NoSwitchLog();

  FloaterSeams seams;

  // Event handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormKeyDown(int key);
  // Points are in the coordinates of the component under the mouse.
  void FormMouseDown(Point point);
  void FormMouseMove(Point point, bool leftButtonDown);
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void bytpersontimerTimer();
  void Button1Click();
  void Button2Click();
  void BitBtn1Click();
  void ToolButtonClick();
  void CoolTrayIcon1Click();
  void CoolTrayIcon1DblClick();
  void GtillTovald321Click();
  void Visaformulr1Click();
  void terstllQuentoradatabaskoppling1Click();
  void Avsluta1Click();
  void Alltidverst1Click();
  void Startaminimerad1Click();
  void Visapatientinformation1Click();
  void Frgainnanpatientlggstill1Click();
  void BytlggtillpatientiTovalddirekt1Click();
  void Varnaomolikapatienteraktiva1Click();
  void Redigerabefintligpatient1Click();
  void Panel2DblClick();
  void Panel3DblClick();
  void Panel4DblClick();
  void Panel12DblClick();
  void Panel1DblClick();

  // A click on a button or menu item, by its designer name; false when it has no handler.
  bool Click(std::string_view name);
  // A double-click on a component, by its designer name; false when it has no handler.
  bool DblClick(std::string_view name);

  // Registered messages that reach the main window; true when handled, with its reply.
  bool DefaultHandler(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                      std::intptr_t& reply);

  // Places the window from its stored position, or centred.
  void PlaceWindow();

  const PatientMessages& MessageIds() const { return messages_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }
  dbtools::Timer& Timer1() { return *timer1_; }
  dbtools::Timer& Timer2() { return *timer2_; }
  dbtools::Timer& Timer3() { return *timer3_; }
  dbtools::Timer& bytpersontimer() { return *bytpersontimer_; }

 private:
  // A Boolean setting of the window's section; text that is neither a number nor "True" or
  // "False" reads as the setting's default.
  bool ReadBool(const char* name, bool defaultOn);
  // As ReadBool, but text that is neither a number nor True/False raises an error naming it.
  bool ReadStartupBool(const char* name, bool defaultOn);
  // Flips a check item and stores its new state; returns it.
  bool ToggleCheckItem(const char* item);
  void ApplyPatientInfo(bool show);
  void SetTopmostIgnoringErrors(bool topmost);

  FloaterPorts ports_;
  PatientMessages messages_;
  std::vector<std::string> arguments_;
  std::unique_ptr<dbtools::Timer> timer1_, timer2_, timer3_, bytpersontimer_;
};

// Counts one piece of journal work (see `journalWork`) for as long as it lives.
class JournalWork {
 public:
  explicit JournalWork(TOrvenaFloaterFrm& form) : form_(form) { ++form_.journalWork; }
  ~JournalWork() { --form_.journalWork; }
  JournalWork(const JournalWork&) = delete;
  JournalWork& operator=(const JournalWork&) = delete;

 private:
  TOrvenaFloaterFrm& form_;
};

// The text over the counts while a patient's details are read.
inline constexpr char kReadingPatient[] = "Hämtar patientens uppgifter ur Tovald32...";
// The five count panels: day notes, consultant day notes, registrations, letters, images.
inline constexpr const char* kCountPanels[] = {"Panel2", "Panel3", "Panel4", "Panel12", "Panel1"};

// A patient's lock state, as the patient bar shows it.
enum class LockState { Plain, Locked, Unlocked };
// The patient bar for the lock state: its colour, the caption over the name and both fonts.
void ShowPatientBar(Components& components, LockState lock);

// What the lookup and the watcher show where no single patient can be (a number being read or
// not read, none, several): `number` in the name's place, the patient bar as for a patient
// without a lock state, `text` over emptied counts, in the small information box and in the
// tray hint. Nothing of the patient shown before stays anywhere in the window.
void ShowNumberOnly(Components& components, const std::string& number, const std::string& text);

}  // namespace app
