// A program with many top-level windows, as a busy workstation has: the desktop the watcher
// benchmark reads. Assorted classes and titles of ordinary length, every third window hidden.
// Ends on WM_QUIT to its thread or when one of its windows is closed.
//   window_crowd.exe [COUNT]   (default 200)
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int kClasses = 37;

LRESULT CALLBACK CrowdProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  int count = 200;
  if (commandLine && *commandLine) count = std::max(1, _wtoi(commandLine));
  for (int c = 0; c < kClasses; ++c) {
    const std::wstring name = L"CrowdWindowClass_" + std::to_wstring(c);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CrowdProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name.c_str();
    ::RegisterClassExW(&wc);
  }
  for (int i = 0; i < count; ++i) {
    const std::wstring className = L"CrowdWindowClass_" + std::to_wstring(i % kClasses);
    const std::wstring title =
        L"Ett fönster med en rimligt lång titel nummer " + std::to_wstring(i);
    // Small and off to the side: they are there to be enumerated, not looked at.
    HWND hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), title.c_str(),
                                  WS_OVERLAPPEDWINDOW, 1000 + i % 20, 700 + i % 20, 120, 60,
                                  nullptr, nullptr, instance, nullptr);
    if (hwnd && i % 3 != 0) ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  }
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
