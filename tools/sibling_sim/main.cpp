// zephansim.exe: a stand-in for the clinic's sibling application, which the floater offers as its
// tool button. Copied as "ZEPHAN.EXE" (any letter case) and named in the journal database's
// TOOLS table, it is what the button starts or brings forward. It has an icon of its own (the
// button's glyph) and one main window of class "TZephanMainForm".
//
//   zephansim.exe [--log=FILE] [--control=FILE] [COMMAND ...] [anything else]
//
//   --log      the log file; default: the ZEPHANSIM_LOG environment variable (a copy started by
//              the floater gets only the TOOLS row's parameters). Lines are appended, UTF-8,
//              fields separated by tabs:
//                START  <the whole command line>
//                DIR    <the current folder at start>
//                END
//   --control  the control file; default: the ZEPHANSIM_CONTROL environment variable. Emptied
//              at start, then polled every 100 ms for appended lines.
//   COMMAND    minimize, restore or quit, as one argument; run once the window exists.
//   Any other argument is one of the parameters the program was started with; it is shown.
//
// Commands, one a line (the verb in any letter case):
//   minimize, restore   the main window's state
//   quit                ends the simulator (exit code 0)
// The window shows the parameters, never the log's or the current folder's path.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "dbtools/win32/wide.h"
#include "resource.h"
#include "sim_common.h"

namespace {

constexpr wchar_t kMainClass[] = L"TZephanMainForm";
constexpr wchar_t kMainTitle[] = L"Zephan";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 100;
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 150;

struct Simulator {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  std::wstring logFile;
  sim::ControlFile control;
  std::wstring parameters;
  HFONT normalFont = nullptr;
  HFONT boldFont = nullptr;
  bool quitting = false;
};
Simulator g;

void Log(const std::string& line) { sim::AppendLine(g.logFile, line); }

void RunCommand(const std::string& line) {
  const sim::Command command = sim::ParseCommand(line);
  if (command.verb.empty()) return;
  if (command.verb == "minimize") {
    ::ShowWindow(g.main, SW_MINIMIZE);
  } else if (command.verb == "restore") {
    ::ShowWindow(g.main, SW_RESTORE);
  } else if (command.verb == "quit") {
    g.quitting = true;
    ::PostMessageW(g.main, WM_CLOSE, 0, 0);
  } else {
    sim::ReportError("zephansim: unknown command: " + line);
  }
}

void RunCommands(const std::vector<std::string>& lines) {
  sim::RunCommands(lines, "zephansim", RunCommand, g.quitting);
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kPollTimer) RunCommands(g.control.TakeNewLines());
      return 0;
    case WM_CTLCOLORSTATIC:
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Text(const std::wstring& text, int x, int y, int width, int height, HFONT font) {
  HWND control = ::CreateWindowExW(0, L"Static", text.c_str(),
                                   WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, x, y, width,
                                   height, g.main, nullptr, g.instance, nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  g.instance = instance;
  std::string logPath = sim::Environment(L"ZEPHANSIM_LOG");
  std::string controlPath = sim::Environment(L"ZEPHANSIM_CONTROL");
  std::vector<std::string> commands;
  std::string parameters;
  for (const std::string& arg : sim::Arguments()) {
    if (sim::OptionValue(arg, "log", logPath) || sim::OptionValue(arg, "control", controlPath))
      continue;
    const std::string verb = sim::ParseCommand(arg).verb;
    if (verb == "minimize" || verb == "restore" || verb == "quit") {
      commands.push_back(arg);
      continue;
    }
    parameters += (parameters.empty() ? "" : " ") + arg;
  }
  g.logFile = win32::Wide(logPath);
  g.parameters = parameters.empty() ? L"(inga)" : win32::Wide(parameters);
  Log("START\t" + win32::NarrowZ(::GetCommandLineW()));
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
  Log("DIR\t" + win32::Narrow(std::wstring_view(folder, length < MAX_PATH ? length : 0)));
  if (!controlPath.empty()) g.control = sim::ControlFile(win32::Wide(controlPath));

  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(ZEPHANSIM_ICON));
  wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(ZEPHANSIM_ICON),
                                               IMAGE_ICON, 16, 16, 0));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kMainClass;
  if (!::RegisterClassExW(&wc)) {
    sim::ReportError("zephansim: cannot register the window class: " +
                     win32::SystemMessage(::GetLastError()));
    return 2;
  }
  g.normalFont = sim::Font(13, FW_NORMAL);
  g.boldFont = sim::Font(16, FW_BOLD);

  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  g.main = ::CreateWindowExW(0, kMainClass, kMainTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 420,
                             260, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                             nullptr, instance, nullptr);
  if (!g.main) {
    sim::ReportError("zephansim: cannot create the main window: " +
                     win32::SystemMessage(::GetLastError()));
    return 3;
  }
  Text(L"Zephan \u2013 klinikens verktyg (simulator)", 16, 14, 408, 24, g.boldFont);
  Text(L"Startad med:", 16, 52, 100, 20, g.normalFont);
  Text(g.parameters, 120, 52, 304, 40, g.normalFont);
  Text(L"Kommandon: minimize   restore   quit", 16, 110, 408, 20, g.normalFont);
  ::ShowWindow(g.main, show);
  RunCommands(commands);
  ::SetTimer(g.main, kPollTimer, kPollMs, nullptr);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  Log("END");
  for (HFONT font : {g.normalFont, g.boldFont}) ::DeleteObject(font);
  return 0;
}
