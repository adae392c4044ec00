// A stand-in for the suite's progress application: one window of the class the progress display
// looks for, which writes every registered NX_ message it receives to a log file, one line each:
// name TAB wParam TAB lParam TAB atom text. The first line is "START" TAB the command line.
//
//   fake_progress_app.exe [--class=NAME] [--log=FILE] [--busy=MS] [anything else is only logged]
// --busy: never idle; ends after that many milliseconds without a window.
//
// Without --log the file named by FAKE_PROGRESS_APP_LOG is used (a program started with the
// progress application's own command line has no room for options). Ends on WM_CLOSE or WM_QUIT.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kMessageNames[] = {
    L"NX_SET_ACTIVE_CAPTION",     L"NX_SET_ACTIVE_TEMA",     L"NX_SET_ACTIVE_STATUS",
    L"NX_SET_ACTIVE_HWND",        L"NX_INACTIVATE_PROGRESSAPP", L"NX_HIDENOW_PROGRESSAPP",
    L"NX_ACTIVATE_PROGRESSAPP"};
// The messages whose lParam is a global atom.
constexpr int kFirstAtomMessage = 0, kLastAtomMessage = 2;

UINT g_messages[7];
std::wstring g_logFile;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
  return result;
}

void Log(const std::wstring& line) {
  if (g_logFile.empty()) return;
  HANDLE file = ::CreateFileW(g_logFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = Utf8(line) + "\n";
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  for (int i = 0; i < 7; ++i) {
    if (g_messages[i] == 0 || message != g_messages[i]) continue;
    std::wstring text;
    if (i >= kFirstAtomMessage && i <= kLastAtomMessage) {
      wchar_t buffer[256];
      const UINT length = ::GlobalGetAtomNameW(static_cast<ATOM>(lParam), buffer, 256);
      text.assign(buffer, length);
    }
    Log(std::wstring(kMessageNames[i]) + L"\t" + std::to_wstring(wParam) + L"\t" +
        std::to_wstring(lParam) + L"\t" + text);
    return 0;
  }
  switch (message) {
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  std::wstring className = L"TProgressAppMainForm";
  DWORD busyMs = 0;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.rfind(L"--class=", 0) == 0) className = arg.substr(8);
    if (arg.rfind(L"--log=", 0) == 0) g_logFile = arg.substr(6);
    if (arg.rfind(L"--busy=", 0) == 0) busyMs = static_cast<DWORD>(std::wcstoul(arg.c_str() + 7, nullptr, 10));
  }
  if (argv) ::LocalFree(argv);
  if (g_logFile.empty()) {
    wchar_t buffer[MAX_PATH * 2] = {};
    if (::GetEnvironmentVariableW(L"FAKE_PROGRESS_APP_LOG", buffer, MAX_PATH * 2)) g_logFile = buffer;
  }
  Log(L"START\t" + std::wstring(::GetCommandLineW()));
  if (busyMs) {
    // Busy from the start: never waits for input, so it never counts as idle, then ends.
    ::Sleep(busyMs);
    Log(L"END");
    return 0;
  }

  for (int i = 0; i < 7; ++i) g_messages[i] = ::RegisterWindowMessageW(kMessageNames[i]);

  WNDCLASSEXW wc{sizeof(wc)};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.lpszClassName = className.c_str();
  if (!::RegisterClassExW(&wc)) return 2;
  HWND hwnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), L"NX_ProgressApp", WS_POPUP,
                                0, 0, 200, 80, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 3;

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  Log(L"END");
  return 0;
}
