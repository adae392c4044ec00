// Prints what the desktops show: each visible top-level window of every desktop of this window
// station as "window<TAB>DESKTOP<TAB>PROGRAM<TAB>CLASS<TAB>CAPTION", followed by its visible
// controls as "control<TAB>ID<TAB>CLASS<TAB>TEXT", UTF-8, one a line. With CLASS arguments only
// windows of those classes (any letter case) are printed. A window that does not answer within
// 500 ms reads "<no answer>", so a hung program cannot hold it up.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> wanted;
std::wstring desktopName;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  // One line a window: line breaks inside a text are shown as blanks.
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return out;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  return name;
}

std::wstring TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 500, &length))
    return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 500, &copied))
    return L"<no answer>";
  text.resize(copied);
  return text;
}

BOOL CALLBACK PrintControl(HWND hwnd, LPARAM) {
  if (::IsWindowVisible(hwnd))
    std::printf("control\t%d\t%s\t%s\n", ::GetDlgCtrlID(hwnd), Utf8(ClassOf(hwnd)).c_str(),
                Utf8(TextOf(hwnd)).c_str());
  return TRUE;
}

// The file name of the program that owns a window; "?" when it cannot be asked.
std::wstring ProgramOf(HWND hwnd) {
  DWORD processId = 0;
  ::GetWindowThreadProcessId(hwnd, &processId);
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return L"?";
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const bool known = ::QueryFullProcessImageNameW(process, 0, path, &size);
  ::CloseHandle(process);
  if (!known) return L"?";
  const std::wstring full(path, size);
  return full.substr(full.find_last_of(L"\\/") + 1);
}

BOOL CALLBACK PrintWindow(HWND hwnd, LPARAM) {
  if (!::IsWindowVisible(hwnd)) return TRUE;
  const std::wstring cls = ClassOf(hwnd);
  bool print = wanted.empty();
  for (const auto& name : wanted) print = print || ::lstrcmpiW(name.c_str(), cls.c_str()) == 0;
  if (!print) return TRUE;
  std::printf("window\t%s\t%s\t%s\t%s\n", Utf8(desktopName).c_str(), Utf8(ProgramOf(hwnd)).c_str(),
              Utf8(cls).c_str(), Utf8(TextOf(hwnd)).c_str());
  ::EnumChildWindows(hwnd, PrintControl, 0);
  return TRUE;
}

BOOL CALLBACK PrintDesktop(LPWSTR name, LPARAM) {
  const HDESK desktop = ::OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
  if (!desktop) return TRUE;
  desktopName = name;
  // A thread with no windows may move to another desktop, whose windows it then enumerates.
  if (::SetThreadDesktop(desktop)) ::EnumWindows(PrintWindow, 0);
  ::CloseDesktop(desktop);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) wanted.emplace_back(argv[i]);
  ::EnumDesktopsW(::GetProcessWindowStation(), PrintDesktop, 0);
  return 0;
}
