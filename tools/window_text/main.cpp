// Prints what the desktops show: each visible top-level window of every desktop of this window
// station as "window<TAB>DESKTOP<TAB>PROGRAM<TAB>CLASS<TAB>CAPTION", followed by its visible
// controls as "control<TAB>ID<TAB>CLASS<TAB>TEXT", UTF-8, one a line. With CLASS arguments only
// windows of those classes (any letter case) are printed. A window that does not answer within
// 500 ms reads "<no answer>", so a hung program cannot hold it up.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/win32/desktop_win32.h"
#include "dbtools/win32/wide.h"

namespace {

constexpr int kClassChars = 256;
constexpr int kTextChars = 32768;
constexpr std::chrono::milliseconds kAnswerWait{500};

win32::Win32Desktop desktop;
std::vector<std::wstring> wanted;
std::string desktopName;

// One field of a line: line breaks and tabs inside a text are shown as blanks.
std::string Field(std::optional<std::string> text) {
  if (!text) return "<no answer>";
  for (char& c : *text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return *text;
}

std::string ClassOf(dbtools::WindowId window) {
  return Field(desktop.ClassName(window, kClassChars).value_or(""));
}

std::string TextOf(dbtools::WindowId window) {
  return Field(desktop.ControlText(window, kTextChars, kAnswerWait));
}

// The file name of the program that owns a window; "?" when it cannot be asked.
std::string ProgramOf(dbtools::WindowId window) {
  DWORD processId = 0;
  ::GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &processId);
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return "?";
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const bool known = ::QueryFullProcessImageNameW(process, 0, path, &size);
  ::CloseHandle(process);
  if (!known) return "?";
  const std::wstring_view full(path, size);
  return Field(win32::Narrow(full.substr(full.find_last_of(L"\\/") + 1)));
}

bool Wanted(const std::string& cls) {
  if (wanted.empty()) return true;
  const std::wstring wide = win32::Wide(cls);
  for (const auto& name : wanted)
    if (::lstrcmpiW(name.c_str(), wide.c_str()) == 0) return true;
  return false;
}

void PrintWindows() {
  for (const dbtools::WindowId window : desktop.TopLevelWindows()) {
    if (!desktop.IsVisible(window)) continue;
    const std::string cls = ClassOf(window);
    if (!Wanted(cls)) continue;
    std::printf("window\t%s\t%s\t%s\t%s\n", desktopName.c_str(), ProgramOf(window).c_str(),
                cls.c_str(), TextOf(window).c_str());
    for (const dbtools::WindowId control : desktop.ChildWindows(window)) {
      if (desktop.IsVisible(control))
        std::printf("control\t%d\t%s\t%s\n", ::GetDlgCtrlID(reinterpret_cast<HWND>(control)),
                    ClassOf(control).c_str(), TextOf(control).c_str());
    }
  }
}

BOOL CALLBACK PrintDesktop(LPWSTR name, LPARAM) {
  const HDESK handle = ::OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
  if (!handle) return TRUE;
  desktopName = Field(win32::Narrow(name));
  // A thread with no windows may move to another desktop, whose windows it then enumerates.
  if (::SetThreadDesktop(handle)) PrintWindows();
  ::CloseDesktop(handle);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) wanted.emplace_back(argv[i]);
  ::EnumDesktopsW(::GetProcessWindowStation(), PrintDesktop, 0);
  return 0;
}
