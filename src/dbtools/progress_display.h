#pragma once
// The busy indicator of long operations. It prefers the suite's progress application,
// NX_ProgressApp.exe, driven through registered window messages with global atoms, and falls back
// to the internal status window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbtools/desktop.h"
#include "dbtools/shell.h"
#include "dbtools/status_window.h"
#include "dbtools/version_info.h"

namespace dbtools {

// The toolkit query as the progress display sees it.
enum class ToolkitQueryState { Absent, Connected, NotConnected };

// What the progress display needs of the application around it.
class ProgressHost {
 public:
  virtual ~ProgressHost() = default;
  // The command-line parameters after the program name.
  virtual std::vector<std::string> Parameters() = 0;
  // The application's own (hidden) window, and the main form's window.
  virtual WindowId ApplicationWindow() = 0;
  virtual WindowId MainFormWindow() = 0;
  // Whether the task-bar button belongs to the main form rather than the application window.
  virtual bool MainFormOnTaskBar() = 0;
  // The hourglass (true) or the default cursor (false).
  virtual void SetHourglass(bool on) = 0;
  // Lets the user interface handle its pending messages.
  virtual void ProcessMessages() = 0;
  // The name of the active visual style.
  virtual std::string ActiveStyleName() = 0;
  virtual ToolkitQueryState QueryState() = 0;
  // The toolkit's folders, each with a trailing backslash (the suite's may be empty).
  virtual std::string SuiteDataFolder() = 0;
  virtual std::string ProgramFolder() = 0;
  // The tools form's StartProgressAppTimer: 2000 ms, switches itself off on its first tick.
  virtual void StartProgressAppTimer() = 0;
  virtual bool ProgressAppTimerRunning() = 0;
};

// Messages to the progress application wait at most this long each, so a hung one costs little.
inline constexpr std::chrono::milliseconds kProgressAppTimeout{100};
inline constexpr const char* kProgressAppExe = "NX_ProgressApp.exe";

// The progress application's window class for its version number.
std::string ProgressAppClassName(int progressAppVersion);
// A file version with the dots removed, as a number ("4.1.0.6" gives 4106); 0 when that is not
// a number.
int ProgressAppVersionNumber(const std::string& fileVersion);
// The command line that starts the progress application.
std::string ProgressAppCommandLine(const std::string& progressAppFile, const std::string& caption,
                                   const std::string& styleName, const std::string& status,
                                   WindowId clientWindow);
// The window handle of an "APPLICATIONHANDLE=" parameter (the last one wins); 0 when there is
// none or its digits do not form a number.
WindowId ApplicationHandleParameter(const std::vector<std::string>& parameters);
// The status window's caption while it runs: "Status - 1.2s" with the locale's decimal separator.
std::string ElapsedCaption(const std::string& caption, int elapsedMs,
                           const std::string& decimalSeparator);
// What the user sees when the status window's worker fails.
std::string ProgressThreadErrorText(const std::string& error);

class ProgressDisplay {
 public:
  // Registers the progress application's messages.
  ProgressDisplay(Desktop& desktop, Shell& shell, VersionResource& versions,
                  StatusWindow& statusWindow, ProgressHost& host);

  // Shows or updates the busy indicator. A non-zero onlyIfReady does nothing until the progress
  // application has been looked for.
  void ShowProgress(const std::string& caption, const std::string& status, int onlyIfReady);
  // Changes the status text of the indicator that shows, without a request of its own (so no
  // HideProgress belongs to it): how far a long step has come. Nothing when none shows.
  void ShowStatus(const std::string& caption, const std::string& status);
  // Ends one ShowProgress request; force hides the indicator whatever the count.
  void HideProgress(bool force);
  // The internal status window; a second call only changes its texts.
  void ShowProgressWindow(const std::string& caption, const std::string& status);
  void CloseProgressWindow();

  bool Busy() const { return busy_; }

  // Path of the progress application; empty until it has been found.
  std::string ProgressAppFile;
  // Its file version without the dots; 0 until read.
  int ProgressAppVersion = 0;
  // ShowProgress requests handed to the progress application and not yet hidden; never below 0.
  int ProgressNesting = 0;
  // The window the progress display belongs to; 0 until determined.
  WindowId ProgressClientWindow = 0;
  // The progress application has been looked for (and refreshed) once.
  bool updateCheckDone = false;
  // Fetches the newest version of the progress application into the given file (the update
  // client); nothing until it is set.
  std::function<void(const std::string& file)> fetchNewestProgressApp;
  // Whether the progress application's file may be started (a copy in the suite folder must be
  // signed when the clinic requires it); every file may while it is unset.
  std::function<bool(const std::string& file)> trustedToStart;

 private:
  struct MessageIds {
    std::uint32_t caption, tema, status, hwnd, inactivate, hidenow, activate;
  };

  void DetermineClientWindow();
  std::string CandidateFile();
  void LookForProgressApp();
  // The file is there and may be started; asked once per file, since a check reads it whole.
  bool Startable(const std::string& file);
  // Sends a message whose lParam is a global atom of text; a text without atom is not sent.
  void SendText(WindowId window, std::uint32_t message, const std::string& text);

  Desktop& desktop_;
  Shell& shell_;
  VersionResource& versions_;
  StatusWindow& statusWindow_;
  ProgressHost& host_;
  MessageIds ids_;
  bool busy_ = false;
  std::string trustCheckedFor_;
  bool trusted_ = false;
};

}  // namespace dbtools
