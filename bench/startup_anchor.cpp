// What the floater's start-up must do at the least, without the floater's own work: it shows
// and closes the two status windows the start-up shows (the progress application looked for,
// the databases connected), then opens its own empty window.
//   startup_anchor.exe                          the start-up's windows
//   startup_anchor.exe LIBRARIES_FILE THREADS   also loads the libraries listed (a path a line)
//                                               and starts threads that wait until it has THREADS
// The second form is the anchor of the working set: a program with the floater's libraries and
// threads, and nothing of its data.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_programs.h"
#include "dbtools/messages.h"
#include "dbtools/win32/progress_window_win32.h"
#include "dbtools/win32/wide.h"

namespace {

void HandlePendingMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK EmptyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (__argc >= 3) {
    std::ifstream list(__wargv[1]);
    for (std::string path; std::getline(list, path);) {
      if (!path.empty() && path.back() == '\r') path.pop_back();
      if (!path.empty()) ::LoadLibraryW(win32::Wide(path).c_str());
    }
    const long wanted = std::wcstol(__wargv[2], nullptr, 10);
    for (long i = bench::ThreadsOf(::GetCurrentProcessId()); i < wanted; ++i)
      std::thread([never] { ::WaitForSingleObject(never, INFINITE); }).detach();
  }

  dbtools::NoMessages messages;
  win32::Win32StatusWindow status(messages, [] { return std::string(); });
  for (const char* caption : {"Uppdaterar", "Ansluter till databasen"}) {
    status.Open(caption, "Vänta...", 0);
    HandlePendingMessages();
    status.Close();
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = EmptyProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"StartupAnchor";
  ::RegisterClassExW(&wc);
  HWND hwnd = ::CreateWindowExW(WS_EX_TOPMOST, L"StartupAnchor", L"Anchor", WS_OVERLAPPEDWINDOW,
                                100, 100, 240, 110, nullptr, nullptr, instance, nullptr);
  ::ShowWindow(hwnd, showCommand);
  ::UpdateWindow(hwnd);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
