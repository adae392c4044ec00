#include "dbtools/win32/desktop_win32.h"

#include <algorithm>
#include <vector>

#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

HWND Hwnd(dbtools::WindowId id) { return reinterpret_cast<HWND>(id); }
dbtools::WindowId Id(HWND hwnd) { return reinterpret_cast<dbtools::WindowId>(hwnd); }

// How every send to another program's window waits. SMTO_ABORTIFHUNG: a program that has
// already stopped answering costs no wait at all, not the whole time-out at every send.
// No SMTO_BLOCK: messages sent to the floater meanwhile are answered (a number forwarded by a
// second floater or announced by the journal program, which its sender gives up on after its own
// time-out). What they run is small and safe inside a tick: such a number is only copied and left
// to a timer, a resume only starts a timer, timers themselves wait for the message loop, and a
// tick that finds its connections changed under it reads again.
constexpr UINT kToOtherProgram = SMTO_NORMAL | SMTO_ABORTIFHUNG;

bool OfThisProcess(HWND hwnd) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  return process == ::GetCurrentProcessId();
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<dbtools::WindowId>*>(list)->push_back(Id(hwnd));
  return TRUE;
}

}  // namespace

dbtools::WindowId Win32Desktop::FindTopLevel(const std::optional<std::string>& className,
                                             const std::optional<std::string>& title) {
  const std::wstring cls = className ? Wide(*className) : std::wstring();
  const std::wstring text = title ? Wide(*title) : std::wstring();
  return Id(::FindWindowW(className ? cls.c_str() : nullptr, title ? text.c_str() : nullptr));
}

std::vector<dbtools::WindowId> Win32Desktop::TopLevelWindows() {
  std::vector<dbtools::WindowId> list;
  ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::vector<dbtools::WindowId> Win32Desktop::ChildWindows(dbtools::WindowId parent) {
  std::vector<dbtools::WindowId> list;
  ::EnumChildWindows(Hwnd(parent), Collect, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::optional<std::string> Win32Desktop::ClassName(dbtools::WindowId window, int bufferChars) {
  std::vector<wchar_t> buffer(bufferChars > 0 ? bufferChars : 1);
  const int length = ::GetClassNameW(Hwnd(window), buffer.data(), static_cast<int>(buffer.size()));
  if (length <= 0) return std::nullopt;
  return Narrow(std::wstring_view(buffer.data(), length));
}

std::string Win32Desktop::WindowText(dbtools::WindowId window, int bufferChars) {
  std::vector<wchar_t> buffer(bufferChars > 0 ? bufferChars : 1);
  // For a top-level window of another process GetWindowTextW reads the caption the system keeps
  // and sends nothing to that program, so a hung program costs no wait.
  const int length = ::GetWindowTextW(Hwnd(window), buffer.data(), static_cast<int>(buffer.size()));
  return Narrow(std::wstring_view(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0));
}

std::optional<std::string> Win32Desktop::ControlText(dbtools::WindowId window, int bufferChars,
                                                     std::chrono::milliseconds timeout) {
  std::vector<wchar_t> buffer(bufferChars > 0 ? bufferChars : 1);
  DWORD_PTR copied = 0;
  // A control's text lives in its program, so it has to be asked for.
  if (!::SendMessageTimeoutW(Hwnd(window), WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), kToOtherProgram,
                             static_cast<UINT>(timeout.count()), &copied))
    return std::nullopt;
  const size_t length = std::min<size_t>(copied, buffer.size() - 1);
  return Narrow(std::wstring_view(buffer.data(), length));
}

bool Win32Desktop::Exists(dbtools::WindowId window) { return ::IsWindow(Hwnd(window)); }

bool Win32Desktop::IsVisible(dbtools::WindowId window) { return ::IsWindowVisible(Hwnd(window)); }
bool Win32Desktop::IsMinimized(dbtools::WindowId window) { return ::IsIconic(Hwnd(window)); }

std::uint32_t Win32Desktop::RegisterMessage(const std::string& name) {
  return ::RegisterWindowMessageW(Wide(name).c_str());
}

dbtools::AtomId Win32Desktop::AddGlobalAtom(const std::string& text) {
  return ::GlobalAddAtomW(Wide(text).c_str());
}

void Win32Desktop::DeleteGlobalAtom(dbtools::AtomId atom) { ::GlobalDeleteAtom(atom); }

std::string Win32Desktop::GlobalAtomName(dbtools::AtomId atom) {
  // A short buffer would be filled without a terminating zero: take the full 256 characters and
  // cut at the returned length.
  wchar_t buffer[256];
  const UINT length = ::GlobalGetAtomNameW(atom, buffer, 256);
  return Narrow(std::wstring_view(buffer, length));
}

std::optional<std::intptr_t> Win32Desktop::Send(dbtools::WindowId window, std::uint32_t message,
                                                std::uintptr_t wParam, std::intptr_t lParam,
                                                std::chrono::milliseconds timeout) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(Hwnd(window), message, wParam, lParam, kToOtherProgram,
                             static_cast<UINT>(timeout.count()), &result))
    return std::nullopt;
  return static_cast<std::intptr_t>(result);
}

bool Win32Desktop::Post(dbtools::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                        std::intptr_t lParam) {
  return ::PostMessageW(Hwnd(window), message, wParam, lParam);
}

void Win32Desktop::Restore(dbtools::WindowId window) {
  // The synchronous forms wait, without a bound, for another program to handle the request.
  if (OfThisProcess(Hwnd(window)))
    ::ShowWindow(Hwnd(window), SW_RESTORE);
  else
    ::ShowWindowAsync(Hwnd(window), SW_RESTORE);
}

void Win32Desktop::BringToTop(dbtools::WindowId window) {
  if (OfThisProcess(Hwnd(window)))
    ::BringWindowToTop(Hwnd(window));
  else
    ::SetWindowPos(Hwnd(window), HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

void Win32Desktop::SetTopmost(dbtools::WindowId window, bool topmost) {
  ::SetWindowPos(Hwnd(window), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

dbtools::ScreenPoint Win32Desktop::CursorPos() {
  POINT p{};
  ::GetCursorPos(&p);
  return {p.x, p.y};
}

void Win32Desktop::SetCursorPos(dbtools::ScreenPoint point) { ::SetCursorPos(point.x, point.y); }

void Win32Desktop::LeftClick() {
  INPUT inputs[2]{};
  inputs[0].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace win32
