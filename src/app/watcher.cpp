#include "app/watcher.h"

#include <algorithm>
#include <utility>

#include "app/floater_names.h"
#include "app/lookup.h"
#include "app/setting_values.h"
#include "dbtools/strconv.h"
#include "dbtools/text.h"
#include "dbtools/waiting.h"

namespace app {
namespace {

constexpr size_t kPersonnrLength = 13;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string UpperText(std::string_view text) {
  // Worked on the UTF-8 bytes: the upper-case forms are made for every window on every tick.
  std::string upper;
  upper.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      upper += static_cast<char>(c - 0x20);
    } else if (c == 0xC3 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Latin-1 lower-case letters U+00E0..U+00FE (not the division sign U+00F7) lie 0x20 above
      // their capitals; U+00FF's capital is U+0178.
      const auto next = static_cast<unsigned char>(text[++i]);
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
        upper += static_cast<char>(0xC3);
        upper += static_cast<char>(next - 0x20);
      } else if (next == 0xBF) {
        upper += "\xC5\xB8";
      } else {
        upper += static_cast<char>(0xC3);
        upper += static_cast<char>(next);
      }
    } else {
      upper += static_cast<char>(c);
    }
  }
  return upper;
}

DesktopSnapshot::DesktopSnapshot(std::vector<Entry> entries) : entries_(std::move(entries)) {
  for (Entry& e : entries_) {
    e.upperClass = UpperText(e.className);
    e.upperTitle = UpperText(e.title);
  }
}

DesktopSnapshot DesktopSnapshot::Take(dbtools::Desktop& desktop) {
  std::vector<Entry> entries;
  for (dbtools::WindowId window : desktop.TopLevelWindows()) {
    Entry e;
    e.window = window;
    // A class that cannot be read contains nothing, so such a window only matches an empty
    // class text.
    e.className = desktop.ClassName(window, kWatcherTextBuffer).value_or(std::string());
    e.title = desktop.WindowText(window, kWatcherTextBuffer);
    e.visible = desktop.IsVisible(window);
    entries.push_back(std::move(e));
  }
  return DesktopSnapshot(std::move(entries));
}

dbtools::WindowId DesktopSnapshot::FindWindowByTitleAndClass(std::string_view title,
                                                             std::string_view className) const {
  const std::string upperTitle = UpperText(title);
  const std::string upperClass = UpperText(className);
  dbtools::WindowId found = 0;
  // The last candidate wins: the search runs to the end of the list.
  for (const Entry& e : entries_) {
    if (e.visible && Contains(e.upperTitle, upperTitle) && Contains(e.upperClass, upperClass))
      found = e.window;
  }
  return found;
}

dbtools::WindowId DesktopSnapshot::FindWindowByTitle(std::string_view title) const {
  const std::string upperTitle = UpperText(title);
  dbtools::WindowId found = 0;
  for (const Entry& e : entries_) {
    if (e.className == kApplicationClass && e.title == kApplicationTitle) continue;
    if (e.visible && Contains(e.upperTitle, upperTitle)) found = e.window;
  }
  return found;
}

dbtools::WindowId DesktopSnapshot::FindWindowWithTitle(std::string_view title) const {
  const std::string upperTitle = UpperText(title);
  for (const Entry& e : entries_) {
    if (e.upperTitle == upperTitle) return e.window;
  }
  return 0;
}

bool IsPersonnrText(std::string_view text) {
  const std::u16string wide = dbtools::Utf8ToUtf16(text);
  bool digitsAndDashes = true;
  for (size_t i = 0; i + 1 < wide.size(); ++i) {
    if (!IsDigit(wide[i]) && wide[i] != u'-') {
      digitsAndDashes = false;
      break;
    }
  }
  if (digitsAndDashes) return true;
  if (wide.size() != kPersonnrLength) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!IsDigit(wide[i])) return false;
  }
  return IsDigit(wide[12]) || IsAsciiLetter(wide[12]);
}

std::string ControlReader::Text(dbtools::WindowId control) {
  if (!allAnswered_) return {};
  if (auto text = desktop_.ControlText(control, kWatcherTextBuffer, timeout_)) return *text;
  // A control that went away is not a hung program.
  if (desktop_.Exists(control)) allAnswered_ = false;
  return {};
}

PersonnrRead ReadPersonnrFromDialog(dbtools::Desktop& desktop, ControlReader& reader,
                                    dbtools::WindowId dialog) {
  PersonnrRead read;
  for (dbtools::WindowId control : desktop.ChildWindows(dialog)) {
    const auto className = desktop.ClassName(control, kWatcherTextBuffer);
    if (!className || dbtools::Trim(*className) != kDialogEditClass) continue;
    const std::string raw = reader.Text(control);
    const std::string text = dbtools::Trim(raw);
    if (dbtools::Utf16Length(text) == kPersonnrLength && IsPersonnrText(text))
      read = {text, control, raw};
  }
  return read;
}

PersonnrRead ReadPersonnrFromMainWindow(dbtools::Desktop& desktop, ControlReader& reader,
                                        dbtools::WindowId mainWindow) {
  PersonnrRead read;
  for (dbtools::WindowId control : desktop.ChildWindows(mainWindow)) {
    const auto className = desktop.ClassName(control, kWatcherTextBuffer);
    if (!className || !Contains(UpperText(*className), kDentalStaticClass)) continue;
    const std::string raw = reader.Text(control);
    if (raw.empty()) continue;
    const std::u16string text = dbtools::Utf8ToUtf16(dbtools::Trim(raw));
    if (text.size() < kPersonnrLength) continue;
    const std::string head = dbtools::Trim(dbtools::Utf16ToUtf8(text.substr(0, kPersonnrLength)));
    if (IsPersonnrText(head)) read = {head, control, raw};
  }
  return read;
}

DentalWatcher::DentalWatcher(TOrvenaFloaterFrm& form, Components& components,
                             dbtools::Desktop& desktop, dbtools::SettingsStore& settings,
                             ConnectionsOpen connectionsOpen, LookupPatient lookupPatient,
                             dbtools::Timers* timers)
    : form_(form),
      components_(components),
      desktop_(desktop),
      settings_(settings),
      connectionsOpen_(std::move(connectionsOpen)),
      lookupPatient_(std::move(lookupPatient)) {
  if (!timers) return;
  fastTimer_ = timers->CreateTimer("FastPathTimer", kFastPathInterval, [this] { FastPathTimer(); });
  // It follows the dental records system while a lookup waits.
  fastTimer_->RunDuringWaits();
}

dbtools::WindowId DentalWatcher::FindMainWindow(const DesktopSnapshot& snapshot, Basis& basis) {
  // Every title searched for is kept, so that the fast path knows which new windows matter.
  auto searched = [&basis](const std::string& title) {
    basis.searchTitles.push_back(UpperText(title));
  };
  searched(kDentalTitle);
  if (auto w = snapshot.FindWindowByTitleAndClass(kDentalTitle, kDentalMainClass)) return w;
  if (auto w = snapshot.FindWindowByTitle(kDentalTitle)) return w;
  const std::string title =
      settings_.ReadSettingDef(kFloaterSection, "OrvenaWindowTitle", kDentalTitle);
  searched(title);
  if (auto w = snapshot.FindWindowWithTitle(title)) return w;
  for (int n = 1;; ++n) {
    // A blank value reads as missing too; searching for it would match every window.
    const std::string more =
        settings_.ReadSettingDef(kFloaterSection, "OrvenaWindowTitles" + std::to_string(n), "");
    if (more.empty()) return 0;
    searched(more);
    if (auto w = snapshot.FindWindowByTitle(more)) return w;
  }
}

void DentalWatcher::ShowStatus(const char* text) {
  // Also the patient bar: the lock state of the patient shown before is no one's now.
  ShowNumberOnly(components_, kNoPatientFound, text);
  components_.SetTrayImage(kNoPatientTrayImage);
  // The next number read is looked up again, also when it is the patient shown before.
  form_.CurrentPersonnr.clear();
}

void DentalWatcher::EnterNotRunningState() { ShowStatus(kDentalNotRunning); }

void DentalWatcher::EnterNoPatientState() { ShowStatus(kNoDentalPatient); }

void DentalWatcher::Timer3Timer() {
  // A second tick inside the first would go on with what the first had read.
  if (ticking_) {
    tickDue_ = true;
    return;
  }
  if (!connectionsOpen_ || !connectionsOpen_()) return;
  // A box of a lookup or a row update is open: its work holds the journal transaction.
  if (form_.journalWork > 0) {
    tickDue_ = true;
    return;
  }
  ticking_ = true;
  try {
    RunTick();
    ticking_ = false;
    escapedFaults_.Clear();
  } catch (const std::exception& error) {
    // The watcher runs on whatever went wrong: its next tick reads the screen afresh and looks
    // the number up again. The error is told once while it lasts.
    ticking_ = false;
    basis_.valid = false;
    form_.CurrentPersonnr.clear();
    form_.Timer3().Start();
    if (fastTimer_) fastTimer_->Start();
    if (escapedFaults_.IsNew("watcher", error)) throw;
  } catch (...) {
    ticking_ = false;
    basis_.valid = false;
    form_.Timer3().Start();
    throw;
  }
}

void DentalWatcher::ReadDentalWindows(Basis& basis, std::string& personnr) {
  basis.fastPath = ParseBoolSetting(settings_.ReadSettingDef(kFloaterSection, kFastPathSetting,
                                                             kOnText))
                       .value_or(true);
  const DesktopSnapshot snapshot = DesktopSnapshot::Take(desktop_);
  for (const auto& e : snapshot.Entries()) basis.topLevel.push_back(e.window);
  std::sort(basis.topLevel.begin(), basis.topLevel.end());
  basis.mainWindow = FindMainWindow(snapshot, basis);
  if (basis.mainWindow == 0) return;
  const std::string saldoTitle =
      settings_.ReadSettingDef(kFloaterSection, "PatientSaldoWindowTitle", kPatientSaldoDefault);
  const std::string bookingTitle = settings_.ReadSettingDef(
      kFloaterSection, "TidsbeställningWindowTitle", kTidsbestallningDefault);
  basis.searchTitles.push_back(UpperText(saldoTitle));
  basis.searchTitles.push_back(UpperText(bookingTitle));
  dbtools::WindowId dialog = snapshot.FindWindowByTitleAndClass(saldoTitle, kDialogClass);
  if (dialog == 0) dialog = snapshot.FindWindowByTitleAndClass(bookingTitle, kDialogClass);
  ControlReader reader(desktop_);
  const PersonnrRead read = dialog != 0
                                ? ReadPersonnrFromDialog(desktop_, reader, dialog)
                                : ReadPersonnrFromMainWindow(desktop_, reader, basis.mainWindow);
  basis.mainVisible = desktop_.IsVisible(basis.mainWindow);
  basis.dialog = dialog;
  basis.control = read.control;
  basis.controlText = read.text;
  basis.controlsAnswered = reader.AllAnswered();
  personnr = read.personnr;
}

void DentalWatcher::RunTick() {
  // Off while the tick runs, so that a box shown by the lookup cannot start a second tick.
  form_.Timer3().Stop();
  const std::uint64_t changesBefore = connectionChanges ? connectionChanges() : 0;
  basis_ = Basis{};
  std::string personnr;
  ReadDentalWindows(basis_, personnr);
  basis_.valid = true;

  if (basis_.mainWindow == 0) {
    EnterNotRunningState();
  } else if (!basis_.controlsAnswered) {
    // A control that did not answer in time read as empty, and so did the ones after it: what
    // was read is not what the dental records system shows. The next tick reads again.
    basis_.valid = false;
  } else {
    form_.DentalPersonnr = personnr;
    if (form_.DentalPersonnr.empty()) {
      EnterNoPatientState();
    } else if (form_.DentalPersonnr != form_.CurrentPersonnr && lookupPatient_) {
      lookupPatient_(form_.DentalPersonnr);
    }
  }
  if (connectionChanges && connectionChanges() != changesBefore) {
    // The connections were closed or reopened while the lookup waited (a suspend and resume):
    // what was read before may no longer be on screen. Read again, and look up again.
    form_.CurrentPersonnr.clear();
    basis_.valid = false;
    tickDue_ = true;
  }
  form_.Timer3().Start();
  if (fastTimer_) fastTimer_->Start();
}

void DentalWatcher::RequestTick() {
  if (fastTimer_) {
    tickDue_ = true;
    fastTimer_->Start();
    return;
  }
  Timer3Timer();
}

void DentalWatcher::FastPathTimer() {
  if (ticking_ || form_.journalWork > 0) {
    // A lookup waits (this runs from its wait): the window follows the dental records system
    // meanwhile, and a lookup whose patient has left the screen is given up.
    if (form_.lookupReading && !form_.lookupSuperseded) FollowDuringLookup();
    return;
  }
  if (dbtools::InsideWait()) return;  // other work waits; the tick comes after it
  if (tickDue_) {
    tickDue_ = false;
    Timer3Timer();
    return;
  }
  // A watcher that rests (not started, or stopped by an error) stays at rest.
  if (!form_.Timer3().Enabled() || !basis_.valid || !basis_.fastPath) return;
  if (!connectionsOpen_ || !connectionsOpen_()) return;
  if (BasisChanged()) Timer3Timer();
}

void DentalWatcher::FollowDuringLookup() {
  if (!basis_.valid || !basis_.fastPath || !BasisChanged()) return;
  Basis now;
  std::string personnr;
  ReadDentalWindows(now, personnr);
  if (now.mainWindow != 0 && !now.controlsAnswered) return;  // as the tick: read again later
  // The basis of the running lookup is gone; the tick after it reads afresh.
  basis_.valid = false;
  tickDue_ = true;
  if (now.mainWindow != 0 && !personnr.empty() &&
      NormalizeLookupPersonnr(personnr) == form_.CurrentPersonnr)
    return;
  form_.lookupSuperseded = true;
  if (now.mainWindow == 0) {
    EnterNotRunningState();
  } else if (personnr.empty()) {
    EnterNoPatientState();
  } else {
    ShowNumberOnly(components_, personnr, kReadingPatient);
  }
}

bool DentalWatcher::BasisChanged() {
  Basis& b = basis_;
  if (b.mainWindow != 0 &&
      (!desktop_.Exists(b.mainWindow) || desktop_.IsVisible(b.mainWindow) != b.mainVisible))
    return true;
  if (b.dialog != 0 && (!desktop_.Exists(b.dialog) || !desktop_.IsVisible(b.dialog))) return true;
  // A new top-level window matters only when its title holds one of the searched titles: the
  // dental system starting, or one of its dialogs opening. The others are remembered as seen;
  // a hidden one is looked at again until it shows.
  std::vector<dbtools::WindowId> now = desktop_.TopLevelWindows();
  std::sort(now.begin(), now.end());
  std::vector<dbtools::WindowId> seen;
  seen.reserve(now.size());
  for (dbtools::WindowId window : now) {
    if (!std::binary_search(b.topLevel.begin(), b.topLevel.end(), window)) {
      if (!desktop_.IsVisible(window)) continue;
      const std::string title = UpperText(desktop_.WindowText(window, kWatcherTextBuffer));
      for (const std::string& searched : b.searchTitles) {
        if (Contains(title, searched)) return true;
      }
    }
    seen.push_back(window);
  }
  b.topLevel = std::move(seen);
  if (b.control != 0 && b.controlsAnswered) {
    if (!desktop_.Exists(b.control)) return true;
    const auto text = desktop_.ControlText(b.control, kWatcherTextBuffer, kControlReadTimeout);
    // A control that does not answer is left to the next tick; asking it again every tenth of
    // a second would keep the floater waiting on a hung program.
    if (!text) {
      b.controlsAnswered = false;
      return false;
    }
    if (*text != b.controlText) return true;
  }
  return false;
}

}  // namespace app
