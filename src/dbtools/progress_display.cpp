/*
 * Shows a busy indicator for long operations, preferring an external progress application and
 * falling back to the internal status window when that program is missing or may not be started.
 * ShowProgress first settles where the program file lives, optionally refreshing it once through
 * LookForProgressApp, and works out the owning client window. It then finds or launches the
 * program's top-level window and sends it the style, caption, status, client window and an
 * activate request. HideProgress undoes one request through ProgressNesting. The busy flag, the
 * cached version, the trust cache and updateCheckDone are state shared across these calls.
 */
#include "dbtools/progress_display.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "dbtools/text.h"

namespace dbtools {
namespace {

constexpr std::uint32_t kWmQuit = 0x0012;
constexpr const char* kApplicationHandle = "APPLICATIONHANDLE=";

template <typename Number>
std::optional<Number> ParseDecimal(const std::string& digits) {
  // An empty text gives nothing, and so does a partly numeric one, because the whole string must
  // be consumed: "41a" stops at 'a' and is refused. A value out of range also gives nothing.
  if (digits.empty()) return std::nullopt;
  Number value{};
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::string ProgressAppClassName(int progressAppVersion) {
  return progressAppVersion >= 4106 ? "TProgressAppMessageWindow" : "TProgressAppMainForm";
}

// A version that is empty, holds non-digits or overflows an int gives 0, and ShowProgress then
// reads it again on its next call.
int ProgressAppVersionNumber(const std::string& fileVersion) {
  std::string digits = fileVersion;
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  return ParseDecimal<int>(digits).value_or(0);
}

std::string ProgressAppCommandLine(const std::string& progressAppFile, const std::string& caption,
                                   const std::string& styleName, const std::string& status,
                                   WindowId clientWindow) {
  // The program file is quoted on both sides: with an opening quote alone the system would take
  // everything up to the caption's quote for the program's name and the start would fail.
  return "\"" + progressAppFile + "\"" + " CAPTION=\"" + caption + "\"" + " STYLE=\"" + styleName +
         "\"" + " STATUS=\"" + status + "\"" + " CLIENTHWND=" + std::to_string(clientWindow);
}

// Every matching parameter overwrites the result, so a later unparsable one resets it to 0 even
// when an earlier one held a valid handle.
WindowId ApplicationHandleParameter(const std::vector<std::string>& parameters) {
  WindowId window = 0;
  for (const std::string& parameter : parameters) {
    if (parameter.find(kApplicationHandle) == std::string::npos) continue;
    // The handle is read from the 19th character on, just after a leading "APPLICATIONHANDLE=".
    const std::string digits =
        parameter.size() > 18 ? parameter.substr(18) : std::string();
    window = ParseDecimal<WindowId>(digits).value_or(0);
  }
  return window;
}

// Worked example: 1249 ms becomes (1249+50)/100 = 12 tenths, giving "Status - 1.2s". 1950 ms
// becomes 20 tenths, whose last digit is 0, giving "Status - 2s".
std::string ElapsedCaption(const std::string& caption, int elapsedMs,
                           const std::string& decimalSeparator) {
  // "0.#": whole seconds, and one decimal only when it is not zero (rounded half up).
  const int tenths = (elapsedMs + 50) / 100;
  std::string seconds = std::to_string(tenths / 10);
  if (tenths % 10 != 0) seconds += decimalSeparator + std::to_string(tenths % 10);
  return caption + " - " + seconds + "s";
}

std::string ProgressThreadErrorText(const std::string& error) {
  return std::string("Det gick inte att visa Progressfönstret") + "!" + "\r\r" + error;
}

// The seven names are registered in the field order of MessageIds, and that order is how each id
// reaches its field.
ProgressDisplay::ProgressDisplay(Desktop& desktop, Shell& shell, VersionResource& versions,
                                 StatusWindow& statusWindow, ProgressHost& host)
    : desktop_(desktop),
      shell_(shell),
      versions_(versions),
      statusWindow_(statusWindow),
      host_(host),
      ids_{desktop.RegisterMessage("NX_SET_ACTIVE_CAPTION"),
           desktop.RegisterMessage("NX_SET_ACTIVE_TEMA"),
           desktop.RegisterMessage("NX_SET_ACTIVE_STATUS"),
           desktop.RegisterMessage("NX_SET_ACTIVE_HWND"),
           desktop.RegisterMessage("NX_INACTIVATE_PROGRESSAPP"),
           desktop.RegisterMessage("NX_HIDENOW_PROGRESSAPP"),
           desktop.RegisterMessage("NX_ACTIVATE_PROGRESSAPP")} {}

// Once non-zero the window is kept for good. A zero from every source is looked up again on the
// next call.
void ProgressDisplay::DetermineClientWindow() {
  if (ProgressClientWindow != 0) return;
  ProgressClientWindow = ApplicationHandleParameter(host_.Parameters());
  if (ProgressClientWindow == 0)
    ProgressClientWindow =
        host_.MainFormOnTaskBar() ? host_.MainFormWindow() : host_.ApplicationWindow();
}

// The suite copy wins over the program-folder copy. When neither exists, the suite path is still
// returned so that a fetch has a place to write to.
std::string ProgressDisplay::CandidateFile() {
  const std::string inSuite = host_.SuiteDataFolder() + kProgressAppExe;
  if (shell_.FileExists(inSuite)) return inSuite;
  const std::string inProgram = host_.ProgramFolder() + kProgressAppExe;
  if (shell_.FileExists(inProgram)) return inProgram;
  return inSuite;
}

void ProgressDisplay::LookForProgressApp() {
  const ToolkitQueryState query = host_.QueryState();
  const std::string candidate = CandidateFile();
  // With no query, the candidate is taken whether it exists or not, and the update check below
  // still runs.
  if (query == ToolkitQueryState::Absent) ProgressAppFile = candidate;
  // Without a connection there is nothing to fetch with, so only an existing file is accepted and
  // updateCheckDone stays false.
  if (query == ToolkitQueryState::NotConnected) {
    if (shell_.FileExists(candidate)) ProgressAppFile = candidate;
    return;
  }
  if (updateCheckDone) {
    ProgressAppFile = candidate;
    return;
  }
  // The flag is set before the slow work so that a later call does not start a second refresh.
  updateCheckDone = true;
  // A running copy would keep its program file locked against the refresh.
  if (const WindowId running = desktop_.FindTopLevel(std::string("TProgressAppMainForm"),
                                                     std::nullopt))
    desktop_.Post(running, kWmQuit, 0, 0);
  ShowProgressWindow("Uppdaterar", "Laddar ner ny version av NX_ProgressApp.exe, vänta...");
  if (fetchNewestProgressApp) fetchNewestProgressApp(candidate);
  // Startable caches its verdict by path, and a refreshed file keeps the same path, so the cache
  // must be dropped to force a new check.
  trustCheckedFor_.clear();  // the fetch may have replaced it
  if (shell_.FileExists(candidate)) ProgressAppFile = candidate;
  CloseProgressWindow();
}

void ProgressDisplay::SendText(WindowId window, std::uint32_t message, const std::string& text) {
  // A zero atom means the text could not be stored. The atom is deleted right after the send, so
  // the receiver can only read the text while it handles the message.
  const AtomId atom = desktop_.AddGlobalAtom(text);
  if (atom == 0) return;
  desktop_.Send(window, message, 0, atom, kProgressAppTimeout);
  desktop_.DeleteGlobalAtom(atom);
}

void ProgressDisplay::ShowProgress(const std::string& caption, const std::string& status,
                                   int onlyIfReady) {
  // A call made while another is still running, for example from messages handled during
  // ProcessMessages, is ignored.
  if (busy_) return;
  if (host_.QueryState() == ToolkitQueryState::Absent) updateCheckDone = true;
  busy_ = true;
  // Cleared on every way out, an error of the status window or the update included: a flag left
  // set would silence every later request.
  struct BusyReset {
    bool& busy;
    ~BusyReset() { busy = false; }
  } const busyReset{busy_};
  host_.SetHourglass(true);

  // A start from the suite counts as already refreshed, so no download is attempted.
  if (!updateCheckDone) {
    for (const std::string& parameter : host_.Parameters())
      if (AsciiUpper(parameter).find("STARTEDFROMSUITE=1") != std::string::npos)
        updateCheckDone = true;
  }

  // A missing file or a refresh still pending leads to a search first.
  if (!shell_.FileExists(ProgressAppFile) || !updateCheckDone) {
    if (onlyIfReady != 0) return;  // the hourglass stays until the next HideProgress
    LookForProgressApp();
  }

  DetermineClientWindow();

  if (Startable(ProgressAppFile)) {
    // The version is read from the file once, while the cached value is 0.
    if (ProgressAppVersion == 0) {
      TCEVersionInfo info(versions_);
      info.GetInfo(ProgressAppFile);
      ProgressAppVersion = ProgressAppVersionNumber(info.FFileVersion);
    }
    const std::string className = ProgressAppClassName(ProgressAppVersion);
    WindowId window = desktop_.FindTopLevel(className, std::nullopt);
    if (host_.ProgressAppTimerRunning()) return;  // a start is under way
    // With no window yet, the timer marks the start as under way. The program is then launched and
    // looked for again once it is ready for input.
    if (window == 0) {
      host_.StartProgressAppTimer();
      const std::string commandLine = ProgressAppCommandLine(
          ProgressAppFile, caption, host_.ActiveStyleName(), status, ProgressClientWindow);
      if (!shell_.StartProcessAndWait(commandLine, ShowState::NoActivate)) return;
      window = desktop_.FindTopLevel(className, std::nullopt);
    }
    // The texts go first, then the owning window, and activation comes last. ProgressNesting grows
    // only when a window was reached, which matches HideProgress decrementing only when it finds
    // one.
    if (window != 0) {
      SendText(window, ids_.tema, host_.ActiveStyleName());
      SendText(window, ids_.caption, caption);
      SendText(window, ids_.status, status);
      desktop_.Send(window, ids_.hwnd, ProgressClientWindow, 0, kProgressAppTimeout);
      ++ProgressNesting;
      desktop_.Send(window, ids_.activate, host_.ApplicationWindow(), 0, kProgressAppTimeout);
    }
  } else {
    // A file that is missing or not trusted falls back to the internal status window.
    ShowProgressWindow(caption, status);
  }
}

bool ProgressDisplay::Startable(const std::string& file) {
  if (!shell_.FileExists(file)) return false;
  if (!trustedToStart) return true;
  // The trust check runs once per distinct path; repeated calls for the same path reuse trusted_.
  if (file != trustCheckedFor_) {
    trusted_ = trustedToStart(file);
    trustCheckedFor_ = file;
  }
  return trusted_;
}

// The status window wins when it is open. Otherwise only the status text reaches the progress
// application, and the caption is not sent there.
void ProgressDisplay::ShowStatus(const std::string& caption, const std::string& status) {
  if (busy_) return;
  if (statusWindow_.IsOpen()) {
    statusWindow_.SetTexts(caption, status);
    return;
  }
  if (!shell_.FileExists(ProgressAppFile)) return;
  const WindowId window =
      desktop_.FindTopLevel(ProgressAppClassName(ProgressAppVersion), std::nullopt);
  if (window != 0) SendText(window, ids_.status, status);
}

// Example: two ShowProgress calls raise ProgressNesting to 2. The first HideProgress lowers it to
// 1 and only inactivates. The second lowers it to 0 and also sends hidenow.
void ProgressDisplay::HideProgress(bool force) {
  const WindowId window =
      desktop_.FindTopLevel(ProgressAppClassName(ProgressAppVersion), std::nullopt);
  if (window != 0) {
    ProgressNesting = std::max(0, ProgressNesting - 1);
    // Bounded like every send to another program: a hung progress application must not hang us.
    // One that did not answer the first send is not waited for a second time.
    const bool answered =
        desktop_.Send(window, ids_.inactivate, host_.ApplicationWindow(), 0, kSendTimeout)
            .has_value();
    if (answered && (force || ProgressNesting == 0))
      desktop_.Send(window, ids_.hidenow, host_.ApplicationWindow(), 0, kSendTimeout);
  }
  // This runs whether or not a window was found, so the hourglass is reset and any status window
  // is closed in every case.
  CloseProgressWindow();
}

void ProgressDisplay::ShowProgressWindow(const std::string& caption, const std::string& status) {
  host_.SetHourglass(true);
  // The client window is settled first because it is passed as the owner of a newly opened status
  // window.
  DetermineClientWindow();
  if (statusWindow_.IsOpen())
    statusWindow_.SetTexts(caption, status);
  else
    statusWindow_.Open(caption, status, ProgressClientWindow);
  // Pending messages are handled here so the window can appear before the caller goes on with its
  // work.
  host_.ProcessMessages();
}

void ProgressDisplay::CloseProgressWindow() {
  host_.SetHourglass(false);
  if (statusWindow_.IsOpen()) statusWindow_.Close();
}

}  // namespace dbtools
