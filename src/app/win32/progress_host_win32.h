#pragma once
// The floater application as the progress display sees it: its windows, its cursor, its message
// queue, its style, the toolkit query and the tools form's one-shot timer.
#include <functional>
#include <string>
#include <vector>

#include "dbtools/progress_display.h"
#include "dbtools/query_toolkit.h"
#include "dbtools/win32/wide.h"

namespace win32 {

struct ProgressHostParts {
  std::vector<std::string> parameters;
  // The windows may not exist yet when the host is made.
  std::function<HWND()> applicationWindow;
  std::function<HWND()> mainFormWindow;
  std::function<std::string()> activeStyleName;
  std::function<std::string()> suiteDataFolder;
  std::function<std::string()> programFolder;
  const dbtools::DatabaseToolkit* toolkit = nullptr;
};

class Win32ProgressHost : public dbtools::ProgressHost {
 public:
  explicit Win32ProgressHost(ProgressHostParts parts);
  ~Win32ProgressHost() override;
  Win32ProgressHost(const Win32ProgressHost&) = delete;
  Win32ProgressHost& operator=(const Win32ProgressHost&) = delete;

  std::vector<std::string> Parameters() override { return parts_.parameters; }
  dbtools::WindowId ApplicationWindow() override;
  dbtools::WindowId MainFormWindow() override;
  // The task-bar button is the application window's.
  bool MainFormOnTaskBar() override { return false; }
  void SetHourglass(bool on) override;
  void ProcessMessages() override;
  std::string ActiveStyleName() override;
  dbtools::ToolkitQueryState QueryState() override;
  std::string SuiteDataFolder() override;
  std::string ProgramFolder() override;
  void StartProgressAppTimer() override;
  bool ProgressAppTimerRunning() override { return timerId_ != 0; }

 private:
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD);
  void StopTimer();

  ProgressHostParts parts_;
  UINT_PTR timerId_ = 0;
};

}  // namespace win32
