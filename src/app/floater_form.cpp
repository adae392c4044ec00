/*
 * Implements the floater window's event handlers over the ports it is given: components, settings,
 * timers, desktop and shell. The constructor creates four timers. FormCreate reads the settings
 * into the menu's check items and the window state. FormShow places the window, applies
 * stay-on-top and starts Timer2. Timer2's single tick minimises the window if asked, runs the
 * batch or a patient lookup from the first argument, and then starts Timer3, whose handler does
 * not stop it. Work outside the window goes to optional seams, each tested for being set before
 * use, and clicks arrive by designer name through Click and DblClick, which dispatch through
 * tables of member pointers.
 */
#include "app/floater_form.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/batch_run.h"
#include "app/floater_layout.h"
#include "app/floater_names.h"
#include "app/journal_link.h"
#include "app/placement.h"
#include "app/setting_values.h"

namespace app {
namespace {

using std::chrono::milliseconds;

// Ties a context-menu check item to the setting that stores it and to the value used when that
// setting is absent.
struct CheckSetting {
  const char* item;
  const char* setting;
  bool defaultOn;
};

// The context menu's check items and the settings that keep them.
constexpr CheckSetting kStayOnTop{"Alltidverst1", "StayOnTop", true};
constexpr CheckSetting kStartMinimized{"Startaminimerad1", "StartMinimized", true};
constexpr CheckSetting kShowPatInfo{"Visapatientinformation1", "ShowPatInfo", true};
// SettingOf searches this table, so every item given to ToggleCheckItem must appear here.
// FormCreate reads every entry except StayOnTop.
constexpr CheckSetting kCheckSettings[] = {
    kStayOnTop,
    kStartMinimized,
    kShowPatInfo,
    {"Frgainnanpatientlggstill1", "AskIfNotPatFound", true},
    {"BytlggtillpatientiTovalddirekt1", "ChangePatInTovaldRealtime", false},
    {"Varnaomolikapatienteraktiva1", "WarnIfDifferentPersonnrActive", true},
    {"Redigerabefintligpatient1", "Redigerabefintligpatient", true},
};

// Linear search by item name. An unknown name throws logic_error rather than returning a fallback.
const CheckSetting& SettingOf(const char* item) {
  for (const CheckSetting& s : kCheckSettings) {
    if (std::string_view(s.item) == item) return s;
  }
  throw std::logic_error(std::string("no setting for menu item ") + item);
}

std::string ReadConversionFlag(dbtools::SettingsStore& settings, const char* name, bool& field) {
  // Only the exact text "1" turns the flag on. Any other text, and a missing setting, gives false,
  // and the function returns "0".
  field = settings.ReadSettingDef(kFloaterSection, name, "0") == "1";
  return field ? "1" : "0";
}

}  // namespace

TOrvenaFloaterFrm::TOrvenaFloaterFrm(FloaterPorts ports, PatientMessages messages,
                                     std::vector<std::string> arguments, FloaterSeams floaterSeams)
    : seams(std::move(floaterSeams)),
      ports_(std::move(ports)),
      messages_(messages),
      arguments_(std::move(arguments)) {
  // Each callback captures this. Each timer is started by another handler of this class: Timer2 by
  // FormShow, Timer3 by Timer2, bytpersontimer by DefaultHandler and Timer1 by bytpersontimer.
  timer1_ = ports_.timers.CreateTimer("Timer1", milliseconds(100), [this] { Timer1Timer(); });
  timer2_ = ports_.timers.CreateTimer("Timer2", milliseconds(1000), [this] { Timer2Timer(); });
  timer3_ = ports_.timers.CreateTimer("Timer3", milliseconds(1000), [this] { Timer3Timer(); });
  bytpersontimer_ = ports_.timers.CreateTimer("bytpersontimer", milliseconds(100),
                                              [this] { bytpersontimerTimer(); });
}

// A value that cannot be parsed falls back to defaultOn without complaint, where ReadStartupBool
// throws instead.
bool TOrvenaFloaterFrm::ReadBool(const char* name, bool defaultOn) {
  const std::string text =
      ports_.settings.ReadSettingDef(kFloaterSection, name, BoolSettingText(defaultOn));
  return ParseBoolSetting(text).value_or(defaultOn);
}

bool TOrvenaFloaterFrm::ReadStartupBool(const char* name, bool defaultOn) {
  const std::string text =
      ports_.settings.ReadSettingDef(kFloaterSection, name, BoolSettingText(defaultOn));
  const std::optional<bool> value = ParseBoolSetting(text);
  // A missing setting reads as the default's own text, so only a stored value that cannot be
  // parsed throws here.
  if (!value) {
    throw std::runtime_error("\"" + text + "\" is not a valid value of the setting " + name +
                             ": use a number, True or False");
  }
  return *value;
}

void TOrvenaFloaterFrm::SetTopmostIgnoringErrors(bool topmost) {
  try {
    ports_.components.SetTopmost(topmost);
  } catch (const std::exception&) {
    // A style that cannot be changed leaves the window as it was.
  }
}

void TOrvenaFloaterFrm::ApplyPatientInfo(bool show) {
  try {
    // The height is one of two fixed layout heights; the window scales them to its monitor.
    ports_.components.SetWindowHeight(show ? kFormHeightWithPatientInfo : kFormHeightTopBarOnly);
  } catch (const std::exception&) {
    // The window keeps its height.
  }
}

void TOrvenaFloaterFrm::FormCreate() {
  Components& c = ports_.components;
  DicomBilderCount = -1;
  // The version text is appended to whatever caption the menu item already has.
  c.SetMenuCaption("Version1", c.MenuCaption("Version1") + kVersionText);
  c.SetDoubleBuffered("Panel8", true);
  c.SendToBack("Panel9");
  JournalPersonnr = kNoJournalPatient;
  // Both are written back, so that an odd stored text becomes a plain "0".
  ports_.settings.WriteSetting(kFloaterSection, "ConvertOEMToAnsi",
                               ReadConversionFlag(ports_.settings, "ConvertOEMToAnsi",
                                                  ConvertOEMToAnsi));
  ports_.settings.WriteSetting(kFloaterSection, "ConvertAnsiToOEM",
                               ReadConversionFlag(ports_.settings, "ConvertAnsiToOEM",
                                                  ConvertAnsiToOEM));
  CurrentPersonnr.clear();
  closeNow = false;
  for (const CheckSetting& s : kCheckSettings) {
    // "StayOnTop" is read at the first showing.
    if (std::string_view(s.item) == kStayOnTop.item) continue;
    // An invalid stored value throws out of FormCreate, so the remaining items and the startup
    // seam are skipped.
    c.SetChecked(s.item, ReadStartupBool(s.setting, s.defaultOn));
  }
  // The state just stored in the check items drives the tray and start behaviour, so the menu and
  // the window agree.
  const bool startMinimized = c.Checked(kStartMinimized.item);
  c.SetMinimizeToTray(startMinimized);
  c.SetStartMinimized(startMinimized);
  const bool showPatInfo = c.Checked(kShowPatInfo.item);
  // Panel11 is visible exactly when the patient information is hidden.
  c.SetVisible("Panel11", !showPatInfo);
  ApplyPatientInfo(showPatInfo);
  // The startup seam runs last, once every setting has been applied.
  if (seams.startup) seams.startup();
}

void TOrvenaFloaterFrm::PlaceWindow() {
  Components& c = ports_.components;
  const Bounds bounds = c.WindowBounds();
  // The stored Formleft and Formtop go to PlaceOnMonitors together with the current monitors and
  // window size, and the window moves to the position it returns.
  const WindowPosition placed =
      PlaceOnMonitors(ports_.settings.ReadSetting(kFloaterSection, "Formleft"),
                  ports_.settings.ReadSetting(kFloaterSection, "Formtop"), c.Monitors(),
                  bounds.width, bounds.height);
  c.MoveWindow(placed.left, placed.top);
}

void TOrvenaFloaterFrm::FormShow() {
  // Tag is zero only before the first showing, so later showings neither place the window nor
  // start Timer2 again.
  if (Tag != 0) return;
  Tag = kShownTag;
  PlaceWindow();
  // When closeNow is set, the window closes right after it is placed, before stay-on-top or
  // Timer2.
  if (closeNow) {
    ports_.components.Close();
    return;
  }
  // The lenient ReadBool is used here, so a bad StayOnTop value gives its default instead of
  // throwing.
  const bool stayOnTop = ReadBool(kStayOnTop.setting, kStayOnTop.defaultOn);
  ports_.components.SetChecked(kStayOnTop.item, stayOnTop);
  SetTopmostIgnoringErrors(stayOnTop);
  timer2_->Start();
}

void TOrvenaFloaterFrm::FormClose() {
  try {
    if (seams.closeConnections) seams.closeConnections();
  } catch (const std::exception&) {
    // The program ends anyway; the position is still stored.
  }
  // The normal position: a window minimised to the tray would otherwise store edges far off the
  // screen, and open out of sight from then on.
  const Bounds normal = ports_.components.NormalBounds();
  ports_.settings.WriteSetting(kFloaterSection, "Formleft", std::to_string(normal.left));
  ports_.settings.WriteSetting(kFloaterSection, "Formtop", std::to_string(normal.top));
}

void TOrvenaFloaterFrm::FormKeyDown(int key) {
  // Only F1 is handled; all other keys are ignored.
  if (key != kKeyF1) return;
  const std::string folder = ports_.programFolder();
  const std::string path = folder + kHelpFileName;
  if (ports_.shell.FileExists(path)) {
    // The help file is opened through its short path, with the program folder as the working
    // folder.
    ports_.shell.Execute("open", ports_.shell.ShortPath(path), "", folder,
                         dbtools::ShowState::Normal);
  } else {
    ports_.messages.ShowInfo(std::string("Hittade inte hjälpfilen!\r\rSe till att filen '") +
                             kHelpFileName + "' finns i katalogen " + folder);
  }
}

// The press point is kept so that each move can shift the window by the cursor's offset from it.
void TOrvenaFloaterFrm::FormMouseDown(Point point) { mbDown = point; }

void TOrvenaFloaterFrm::FormMouseMove(Point point, bool leftButtonDown) {
  if (!leftButtonDown) return;
  const Bounds bounds = ports_.components.WindowBounds();
  // The window moves by the cursor's offset from the press point. For example, pressed at (10,5)
  // and now at (14,3), the window goes 4 right and 2 up.
  ports_.components.MoveWindow(bounds.left + (point.x - mbDown.x),
                               bounds.top + (point.y - mbDown.y));
}

void TOrvenaFloaterFrm::Timer1Timer() {
  Components& c = ports_.components;
  const dbtools::ScreenPoint cursor = ports_.desktop.CursorPos();
  // Timer1 stops itself first, so each start gives exactly one tick.
  timer1_->Stop();
  if (c.IsMinimized()) {
    c.RestoreApplication();
  } else {
    c.BringToTop();
  }
  // Topmost is forced on for the click, and it is cleared again afterwards unless Stay on top is
  // checked.
  SetTopmostIgnoringErrors(true);
  // A click on the window's own top bar makes it the active window, which the system does not
  // grant a program that merely asks.
  const Bounds bounds = c.WindowBounds();
  // The click lands 10 pixels below the window's top edge, at its horizontal middle. For example,
  // left 100 and width 300 give x 250.
  ports_.desktop.SetCursorPos({bounds.left + bounds.width / 2, bounds.top + 10});
  ports_.desktop.LeftClick();
  // The cursor goes back to where it was read at the start of the tick.
  ports_.desktop.SetCursorPos(cursor);
  if (!c.Checked(kStayOnTop.item)) SetTopmostIgnoringErrors(false);
}

void TOrvenaFloaterFrm::Timer2Timer() {
  // Timer2 stops itself, so its work runs once for each start.
  timer2_->Stop();
  // The watcher starts whatever the start tick's own work throws.
  struct StartWatcher {
    dbtools::Timer& timer3;
    ~StartWatcher() { timer3.Start(); }
  } startWatcher{*timer3_};
  // Minimising happens before the argument is acted on.
  if (ports_.components.Checked(kStartMinimized.item)) ports_.components.MinimizeApplication();
  // With no arguments nothing more happens. A first argument that is not a batch request goes to
  // the lookup seam unchanged.
  if (!arguments_.empty()) {
    const std::string& argument = arguments_.front();
    if (IsBatchRun(arguments_)) {
      if (seams.batchUpdate) seams.batchUpdate();
    } else if (seams.lookupPatient) {
      seams.lookupPatient(argument);
    }
  }
}

void TOrvenaFloaterFrm::Timer3Timer() {
  // Without database connections the watcher has nothing to do and keeps ticking.
  if (seams.watcherTick) seams.watcherTick();
}

bool TOrvenaFloaterFrm::DefaultHandler(std::uint32_t message, std::uintptr_t, std::intptr_t lParam,
                                       std::intptr_t& reply) {
  // When setActivePersonnr is 0, no message counts as the patient message, including message 0.
  if (message == 0 || message != messages_.setActivePersonnr) return false;
  // Only copy the text here: the sender waits until this returns, and its atom goes right after.
  msgpersonnr = ReceivedAtomText(ports_.desktop, lParam);
  // The reply is 1, and the handling is left to bytpersontimer so that this returns quickly.
  reply = 1;
  bytpersontimer_->Start();
  return true;
}

void TOrvenaFloaterFrm::bytpersontimerTimer() {
  if (journalWork > 0) return;  // the timer runs on: handled once the work is done
  bytpersontimer_->Stop();
  // The handling can show a warning, during which a further number may replace msgpersonnr.
  const std::string received = msgpersonnr;
  // The copy taken before the seam decides about Timer1. For example, "19121212-1212" holds a dash
  // and leaves the window where it is, while "191212121212" brings it forward.
  if (seams.receivedPersonnr) seams.receivedPersonnr();
  // A bare number (or none at all) asks for the floater itself to come forward.
  if (received.find('-') == std::string::npos) timer1_->Start();
}

void TOrvenaFloaterFrm::Button1Click() { ports_.components.Close(); }

void TOrvenaFloaterFrm::Button2Click() { ports_.components.MinimizeApplication(); }

void TOrvenaFloaterFrm::BitBtn1Click() {
  if (seams.goToJournal) seams.goToJournal();
}

void TOrvenaFloaterFrm::CoolTrayIcon1Click() { ports_.components.RestoreApplication(); }

void TOrvenaFloaterFrm::CoolTrayIcon1DblClick() { ports_.components.RestoreApplication(); }

void TOrvenaFloaterFrm::GtillTovald321Click() { BitBtn1Click(); }

void TOrvenaFloaterFrm::ToolButtonClick() {
  if (seams.toolButtonClick) seams.toolButtonClick();
}

void TOrvenaFloaterFrm::Visaformulr1Click() { ports_.components.ShowAndActivate(); }

void TOrvenaFloaterFrm::terstllQuentoradatabaskoppling1Click() {
  if (seams.resetDentalConnection) seams.resetDentalConnection();
}

void TOrvenaFloaterFrm::Avsluta1Click() {
  // Close runs the close handler, which stores the window position, before the process ends with
  // code 0.
  ports_.components.Close();
  ports_.components.EndProcess(0);
}

// Flips the item, stores the new state as setting text and returns it. An item missing from
// kCheckSettings throws before anything changes.
bool TOrvenaFloaterFrm::ToggleCheckItem(const char* item) {
  const CheckSetting& s = SettingOf(item);
  const bool checked = !ports_.components.Checked(item);
  ports_.components.SetChecked(item, checked);
  ports_.settings.WriteSetting(kFloaterSection, s.setting, BoolSettingText(checked));
  return checked;
}

void TOrvenaFloaterFrm::Alltidverst1Click() {
  // The new checked state becomes the window's topmost style, and failures are ignored.
  SetTopmostIgnoringErrors(ToggleCheckItem(kStayOnTop.item));
}

void TOrvenaFloaterFrm::Startaminimerad1Click() {
  const bool checked = ToggleCheckItem(kStartMinimized.item);
  ports_.components.SetMinimizeToTray(checked);
  ports_.components.SetStartMinimized(checked);
}

void TOrvenaFloaterFrm::Visapatientinformation1Click() {
  Components& c = ports_.components;
  // Toggles and stores the setting the way ToggleCheckItem does, then applies the Panel11
  // visibility and the window height the way FormCreate does.
  const bool checked = !c.Checked(kShowPatInfo.item);
  c.SetChecked(kShowPatInfo.item, checked);
  c.SetVisible("Panel11", !checked);
  ports_.settings.WriteSetting(kFloaterSection, kShowPatInfo.setting, BoolSettingText(checked));
  ApplyPatientInfo(checked);
}

void TOrvenaFloaterFrm::Frgainnanpatientlggstill1Click() {
  ToggleCheckItem("Frgainnanpatientlggstill1");
}

void TOrvenaFloaterFrm::BytlggtillpatientiTovalddirekt1Click() {
  ToggleCheckItem("BytlggtillpatientiTovalddirekt1");
}

void TOrvenaFloaterFrm::Varnaomolikapatienteraktiva1Click() {
  ToggleCheckItem("Varnaomolikapatienteraktiva1");
}

void TOrvenaFloaterFrm::Redigerabefintligpatient1Click() {
  ToggleCheckItem("Redigerabefintligpatient1");
}

void TOrvenaFloaterFrm::Panel2DblClick() {
  // Each count panel passes its own tab to the same seam.
  if (seams.countPanelDblClick) seams.countPanelDblClick(kDayNotesTab);
}

void TOrvenaFloaterFrm::Panel3DblClick() {
  if (seams.countPanelDblClick) seams.countPanelDblClick(kConsultantDayNotesTab);
}

void TOrvenaFloaterFrm::Panel4DblClick() {
  if (seams.countPanelDblClick) seams.countPanelDblClick(kRegistrationsTab);
}

void TOrvenaFloaterFrm::Panel12DblClick() {
  if (seams.countPanelDblClick) seams.countPanelDblClick(kLettersTab);
}

void TOrvenaFloaterFrm::Panel1DblClick() {
  if (seams.countPanelDblClick) seams.countPanelDblClick(kImagesTab);
}

bool TOrvenaFloaterFrm::DblClick(std::string_view name) {
  using Handler = void (TOrvenaFloaterFrm::*)();
  static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
      {"Panel2", &TOrvenaFloaterFrm::Panel2DblClick},
      {"Panel3", &TOrvenaFloaterFrm::Panel3DblClick},
      {"Panel4", &TOrvenaFloaterFrm::Panel4DblClick},
      {"Panel12", &TOrvenaFloaterFrm::Panel12DblClick},
      {"Panel1", &TOrvenaFloaterFrm::Panel1DblClick},
  };
  // Names must match exactly. An unknown name returns false rather than raising.
  for (const auto& [handlerName, handler] : kHandlers) {
    if (handlerName == name) {
      (this->*handler)();
      return true;
    }
  }
  return false;
}

bool TOrvenaFloaterFrm::Click(std::string_view name) {
  using Handler = void (TOrvenaFloaterFrm::*)();
  static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
      {"Button1", &TOrvenaFloaterFrm::Button1Click},
      {"Button2", &TOrvenaFloaterFrm::Button2Click},
      {"BitBtn1", &TOrvenaFloaterFrm::BitBtn1Click},
      {"BitBtn2", &TOrvenaFloaterFrm::ToolButtonClick},
      {"GtillTovald321", &TOrvenaFloaterFrm::GtillTovald321Click},
      {"Visaformulr1", &TOrvenaFloaterFrm::Visaformulr1Click},
      {"terstllQuentoradatabaskoppling1",
       &TOrvenaFloaterFrm::terstllQuentoradatabaskoppling1Click},
      {"Avsluta1", &TOrvenaFloaterFrm::Avsluta1Click},
      {"Alltidverst1", &TOrvenaFloaterFrm::Alltidverst1Click},
      {"Startaminimerad1", &TOrvenaFloaterFrm::Startaminimerad1Click},
      {"Visapatientinformation1", &TOrvenaFloaterFrm::Visapatientinformation1Click},
      {"Frgainnanpatientlggstill1", &TOrvenaFloaterFrm::Frgainnanpatientlggstill1Click},
      {"BytlggtillpatientiTovalddirekt1",
       &TOrvenaFloaterFrm::BytlggtillpatientiTovalddirekt1Click},
      {"Varnaomolikapatienteraktiva1", &TOrvenaFloaterFrm::Varnaomolikapatienteraktiva1Click},
      {"Redigerabefintligpatient1", &TOrvenaFloaterFrm::Redigerabefintligpatient1Click},
  };
  // Exact match on the designer name. A name that is not in the table returns false and runs
  // nothing.
  for (const auto& [handlerName, handler] : kHandlers) {
    if (handlerName == name) {
      (this->*handler)();
      return true;
    }
  }
  return false;
}

void ShowPatientBar(Components& components, LockState lock) {
  struct Bar {
    Color back, caption, name;
    const char* text;
  };
  // The name in its usual green would vanish on the green bar: white on both coloured bars.
  const Bar bar = lock == LockState::Locked     ? Bar{kClRed, kClWhite, kClWhite, "Låst patient:"}
                  : lock == LockState::Unlocked ? Bar{kClGreen, kClWhite, kClWhite, "Upplåst patient:"}
                                                : Bar{kClBtnFace, kClBlack, kClGreen, "Aktuell patient:"};
  // In the plain state the bar keeps the button-face colour, with a black caption and a green
  // name.
  components.SetBackColor("Panel8", bar.back);
  components.SetFontColor("Label1", bar.caption);
  components.SetFontColor("Label2", bar.name);
  components.SetCaption("Label1", bar.text);
}

void ShowNumberOnly(Components& components, const std::string& number, const std::string& text) {
  // The bar goes back to the plain state before the number is shown, whatever lock state it showed
  // before.
  ShowPatientBar(components, LockState::Plain);
  components.SetCaption("Label2", number);
  // Every count panel is emptied and turned silver.
  for (const char* panel : kCountPanels) {
    components.SetCaption(panel, "");
    components.SetBackColor(panel, kClSilver);
  }
  components.SetCaption("Panel6", text);
  // Panel6 is brought in front so that it is the sibling seen where panels overlap.
  components.BringToFront("Panel6");
  components.SetCaption("Label4", text);
  components.SetBackColor("Panel11", kClSilver);
  components.SetTrayHint(text);
  // Image 0 is the tray icon for a patient who is missing or found several times.
  components.SetTrayImage(0);
}

}  // namespace app
