#include "dbtools/win32/norlent_tools_win32.h"

#include <exception>

namespace win32 {
namespace {

constexpr wchar_t kClassName[] = L"TfrmNorlentTools";

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

void RegisterOnce(WNDPROC proc) {
  WNDCLASSEXW wc{sizeof(wc)};
  if (::GetClassInfoExW(Instance(), kClassName, &wc)) return;
  wc = WNDCLASSEXW{sizeof(wc)};
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance();
  wc.lpszClassName = kClassName;
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw Win32Error(::GetLastError());
}

}  // namespace

NorlentToolsWindow::NorlentToolsWindow(dbtools::TfrmNorlentTools& tools) : tools_(tools) {
  RegisterOnce(WindowProc);
  window_.reset(::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"frmNorlentTools", WS_POPUP, 0, 0,
                                  0, 0, nullptr, nullptr, Instance(), this));
  if (!window_.valid()) throw Win32Error(::GetLastError());
  // The program's message loop ends with the exit code and its normal shutdown runs; ending the
  // process from inside a message's handling would skip it.
  tools_.EndApplication = [](int exitCode) { ::PostQuitMessage(exitCode); };
}

LRESULT CALLBACK NorlentToolsWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<NorlentToolsWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (self && message == WM_POWERBROADCAST) {
    // An exception must not unwind through the system's dispatch that called us.
    try {
      self->tools_.WMPowerBroadcast(static_cast<unsigned>(wParam));
    } catch (const std::exception& error) {
      self->tools_.ReportError(error.what());
    }
    return TRUE;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace win32
