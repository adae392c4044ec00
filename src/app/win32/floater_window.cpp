// The floater window itself: its windows made and torn down, shown, placed and minimised, the
// message loop, and the routing of every message to the form or to the drawing and menus.
#include "app/win32/floater_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <utility>

#include "app/floater_names.h"
#include "app/win32/control_ids.h"
#include "dbtools/waiting.h"
#include "dbtools/win32/busy_cursor.h"

namespace win32 {
namespace {

constexpr UINT_PTR kTrayRetryTimer = 1;  // below Win32Timers::kFirstTimerId
constexpr UINT kTrayRetryMs = 1000;

// The tray images: patient missing or several, patient found, no patient shown.
constexpr COLORREF kImageColors[] = {RGB(200, 70, 40), RGB(40, 150, 60), RGB(140, 140, 140)};
constexpr int kNoPatientImage = 2;

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  // A second window in the same process (tests) finds the class registered already.
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw Win32Error(::GetLastError());
}

}  // namespace

FloaterWindow::FloaterWindow(HINSTANCE instance, const app::PatientMessages& messages)
    : instance_(instance), messages_(messages) {
  try {
    Create();
  } catch (...) {
    // The windows go while the control maps that their last messages read still exist.
    DestroyWindows();
    throw;
  }
}

void FloaterWindow::Create() {
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  RegisterClasses();
  // The window is made on the primary monitor; the task bar and its icons are drawn at its
  // scaling.
  dpi_ = SystemDpi();
  bigIcon_ = MakeBadgeIcon(SystemMetricForDpi(SM_CXICON, dpi_), kImageColors[1]);
  smallIcon_ = MakeBadgeIcon(SystemMetricForDpi(SM_CXSMICON, dpi_), kImageColors[1]);

  // The application window gives the program its task-bar button and title; it is never seen
  // itself, being zero pixels large.
  application_.reset(::CreateWindowExW(
      0, Wide(app::kApplicationClass).c_str(), Wide(app::kApplicationTitle).c_str(),
      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
      ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
      nullptr, instance_, this));
  if (!application_.valid()) throw Win32Error(::GetLastError());
  ::SendMessageW(application_.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  ::SendMessageW(application_.get(), WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(smallIcon_.get()));

  // Owned by the application window, so that it has no task-bar button of its own.
  main_.reset(::CreateWindowExW(WS_EX_TOPMOST, Wide(app::kMainWindowClass).c_str(),
                                Wide(app::kMainWindowCaption).c_str(), WS_POPUP | WS_CLIPCHILDREN,
                                0, 0, Scaled(app::kFormWidth, dpi_), Scaled(height96_, dpi_),
                                application_.get(), nullptr, instance_, this));
  if (!main_.valid()) throw Win32Error(::GetLastError());
  if (const UINT dpi = WindowDpi(main_.get()); dpi != dpi_) {
    dpi_ = dpi;
    ::SetWindowPos(main_.get(), nullptr, 0, 0, Scaled(app::kFormWidth, dpi_),
                   Scaled(height96_, dpi_), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, main_.get(), nullptr,
                               instance_, nullptr);
  CreateComponents();
  CreateMenus();
  timers_ = std::make_unique<Win32Timers>(main_.get());

  std::vector<UniqueIcon> images;
  const int traySize = SystemMetricForDpi(SM_CXSMICON, SystemDpi());
  for (const COLORREF color : kImageColors) images.push_back(MakeBadgeIcon(traySize, color));
  tray_ = std::make_unique<TrayIcon>(main_.get(), kTrayMessage, std::move(images));
  tray_->SetImage(kNoPatientImage);
  tray_->SetHint(app::kApplicationTitle);
  // Right after logon the task bar may not be there yet.
  if (!tray_->Add()) ::SetTimer(main_.get(), kTrayRetryTimer, kTrayRetryMs, nullptr);
}

FloaterWindow::~FloaterWindow() { DestroyWindows(); }

void FloaterWindow::DestroyWindows() noexcept {
  form_ = nullptr;
  closing_ = true;  // no quit message for a window that is torn down without being closed
  tray_.reset();    // the icon goes before its window
  timers_.reset();
  main_.reset();
  application_.reset();
}

void FloaterWindow::RegisterClasses() {
  RegisterWindowClass(instance_, Wide(app::kApplicationClass).c_str(), WindowProc);
  RegisterWindowClass(instance_, Wide(app::kMainWindowClass).c_str(), WindowProc);
  RegisterWindowClass(instance_, kPanelClass, WindowProc);
}

// ---- Showing and the message loop.

void FloaterWindow::Show() {
  if (form_) form_->FormShow();
  if (!IsOpen()) return;  // closed at its first showing
  ::ShowWindow(application_.get(), SW_SHOWNOACTIVATE);
  ::ShowWindow(main_.get(), SW_SHOW);
  ::SetForegroundWindow(main_.get());
  ::UpdateWindow(main_.get());
}

void FloaterWindow::PaintNow() {
  ::RedrawWindow(main_.get(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

int FloaterWindow::RunMessageLoop() {
  MSG message{};
  int result = 0;
  while ((result = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
    try {
      PreTranslate(message);
    } catch (const std::exception& error) {
      ReportError(error);
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return result == 0 ? static_cast<int>(message.wParam) : 0;
}

void FloaterWindow::PreTranslate(const MSG& message) {
  // The window sees every key press first, whichever of its controls has the focus.
  if (message.message == WM_KEYDOWN && form_ &&
      (message.hwnd == main_.get() || ::IsChild(main_.get(), message.hwnd))) {
    form_->FormKeyDown(static_cast<int>(message.wParam));
  }
}

// ---- The window procedure.

LRESULT CALLBACK FloaterWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<FloaterWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  try {
    return self->OnMessage(hwnd, message, wParam, lParam);
  } catch (const std::exception& error) {
    self->ReportError(error);
    return 0;
  }
}

void FloaterWindow::ReportError(const std::exception& error) noexcept {
  try {
    if (errors_) errors_->ShowError(error.what());
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

LRESULT CALLBACK FloaterWindow::DragProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR subclassId, DWORD_PTR refData) {
  auto* self = reinterpret_cast<FloaterWindow*>(refData);
  switch (message) {
    case WM_NCHITTEST:
      // A group box lets the mouse through to what lies below it; this one takes it.
      return HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      try {
        self->OnDragMouse(hwnd, message, wParam, lParam);
      } catch (const std::exception& error) {
        self->ReportError(error);
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(hwnd, DragProc, subclassId);
      break;
  }
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT FloaterWindow::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == main_.get()) return OnMainMessage(message, wParam, lParam);
  if (hwnd == application_.get()) return OnApplicationMessage(message, wParam, lParam);
  LRESULT result = 0;
  if (FindByHandle(hwnd) && OnCommonMessage(hwnd, message, wParam, lParam, result)) return result;
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void FloaterWindow::OnDragMouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!form_) return;
  const app::Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_LBUTTONDOWN:
      // Keeps the moves coming while the mouse outruns the window.
      ::SetCapture(hwnd);
      form_->FormMouseDown(point);
      break;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      form_->FormMouseDown(point);
      break;
    case WM_MOUSEMOVE:
      form_->FormMouseMove(point, (wParam & MK_LBUTTON) != 0);
      break;
    case WM_LBUTTONUP:
      if (::GetCapture() == hwnd) ::ReleaseCapture();
      break;
  }
}

bool FloaterWindow::OnCommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT& result) {
  const ComponentWindow* self = FindByHandle(hwnd);  // null for the main window
  switch (message) {
    case WM_SETCURSOR:
      if (!ShowBusyCursor(lParam)) return false;
      result = TRUE;
      return true;
    case WM_ERASEBKGND:
      EraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
      result = 1;
      return true;
    case WM_PAINT:
      PaintPanel(hwnd);
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: {
      const ComponentWindow* control = FindByHandle(reinterpret_cast<HWND>(lParam));
      if (!control) return false;
      result = reinterpret_cast<LRESULT>(ControlColors(*control, reinterpret_cast<HDC>(wParam)));
      return true;
    }
    case WM_COMMAND: {
      const std::string_view name = FloaterNameOf(LOWORD(wParam));
      if (!form_ || name.empty()) return false;
      const ComponentWindow* source = FindByHandle(reinterpret_cast<HWND>(lParam));
      const bool fromMenu = lParam == 0 && HIWORD(wParam) == 0;
      const bool buttonClick = source && HIWORD(wParam) == BN_CLICKED &&
                               (source->layout->kind == app::ComponentKind::Button ||
                                source->layout->kind == app::ComponentKind::BitButton);
      if (fromMenu || buttonClick) form_->Click(name);
      // The count panels are static controls that tell their parent of double-clicks.
      if (source && HIWORD(wParam) == STN_DBLCLK) form_->DblClick(name);
      return true;
    }
    case WM_DRAWITEM:
      DrawBitButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      return true;
    case WM_CONTEXTMENU: {
      POINT where{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (lParam == -1) {  // from the keyboard: at the window's corner
        RECT bounds;
        ::GetWindowRect(main_.get(), &bounds);
        where = {bounds.left, bounds.top};
      }
      ShowContextMenu(popupMenu2_.get(), where);
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      // The window's background drags, and so do the panels that say so.
      if (!self || self->layout->drags) OnDragMouse(hwnd, message, wParam, lParam);
      return false;
  }
  return false;
}

LRESULT FloaterWindow::OnMainMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = main_.get();
  // A command sent while a wait lets messages run takes its turn after the work waited for.
  if (dbtools::InsideWait() &&
      (message == WM_CLOSE || message == WM_COMMAND || message == kTrayMessage)) {
    ::PostMessageW(hwnd, message, wParam, lParam);
    return 0;
  }
  if (message != 0 && tray_ && message == tray_->TaskbarCreatedMessage()) {
    tray_->OnTaskbarCreated();
    return 0;
  }
  switch (message) {
    case kTrayMessage:
      OnTrayEvent(wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kTrayRetryTimer) {
        if (tray_->Add()) ::KillTimer(hwnd, kTrayRetryTimer);
      } else if (timers_) {
        timers_->Dispatch(wParam);
      }
      return 0;
    case WM_CLOSE:
      if (!closing_) {
        closing_ = true;
        if (form_) form_->FormClose();
      }
      tray_->Remove();
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ENDSESSION:
      // Windows is ending: the position is stored as at any close.
      if (wParam && !closing_) {
        closing_ = true;
        if (form_) form_->FormClose();
      }
      return 0;
    case WM_DESTROY:
      // Closing the main window ends the program; a window torn down by its owner does not.
      if (form_ && closing_) ::PostQuitMessage(0);
      return 0;
  }
  if (form_ && message >= 0xC000) {
    std::intptr_t reply = 0;
    if (form_->DefaultHandler(message, wParam, lParam, reply)) return reply;
  }
  LRESULT result = 0;
  if (OnCommonMessage(hwnd, message, wParam, lParam, result)) return result;
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT FloaterWindow::OnApplicationMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The task-bar button minimises and restores the whole application.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          MinimizeApplication();
          return 0;
        case SC_RESTORE:
          RestoreApplication();
          return 0;
        case SC_CLOSE:
          Close();
          return 0;
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SETFOCUS:
      if (::IsWindowVisible(main_.get())) ::SetFocus(main_.get());
      return 0;
  }
  return ::DefWindowProcW(application_.get(), message, wParam, lParam);
}

void FloaterWindow::OnTrayEvent(WPARAM wParam, LPARAM lParam) {
  switch (TrayIcon::Event(lParam)) {
    case TrayEvent::Click:
      if (form_) form_->CoolTrayIcon1Click();
      break;
    case TrayEvent::DoubleClick:
      if (form_) form_->CoolTrayIcon1DblClick();
      break;
    case TrayEvent::ContextMenu:
      ShowContextMenu(popupMenu1_.get(), TrayIcon::EventPoint(wParam));
      break;
    case TrayEvent::None:
      break;
  }
}

// ---- The window's place and state.

void FloaterWindow::SetTrayImage(int index) { tray_->SetImage(index); }

void FloaterWindow::SetTrayHint(std::string_view hint) { tray_->SetHint(std::string(hint)); }

app::Bounds FloaterWindow::WindowBounds() {
  RECT r{};
  ::GetWindowRect(main_.get(), &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

app::Bounds FloaterWindow::NormalBounds() {
  if (!::IsIconic(main_.get())) return WindowBounds();
  // A minimised window keeps where it will be restored to in its placement, in work-area
  // coordinates.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  ::GetWindowPlacement(main_.get(), &placement);
  RECT r = placement.rcNormalPosition;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (::GetMonitorInfoW(::MonitorFromWindow(main_.get(), MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    ::OffsetRect(&r, monitor.rcWork.left - monitor.rcMonitor.left,
                 monitor.rcWork.top - monitor.rcMonitor.top);
  }
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void FloaterWindow::MoveWindow(int left, int top) {
  ::SetWindowPos(main_.get(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FloaterWindow::SetWindowHeight(int height) {
  if (!::SetWindowPos(main_.get(), nullptr, 0, 0, Scaled(app::kFormWidth, dpi_),
                      Scaled(height, dpi_), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    throw Win32Error(::GetLastError());
  height96_ = height;
}

void FloaterWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  // Where the system suggests; the size from the layout, so that moving back and forth between
  // scalings does not let rounding grow or shrink the window.
  ::SetWindowPos(main_.get(), nullptr, suggested.left, suggested.top,
                 Scaled(app::kFormWidth, dpi_), Scaled(height96_, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  LayOutComponents();
  for (const auto& [button, file] : glyphFiles_) LoadGlyph(button, file);
  ::RedrawWindow(main_.get(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void FloaterWindow::SetTopmost(bool topmost) {
  if (!::SetWindowPos(main_.get(), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
    throw Win32Error(::GetLastError());
}

std::vector<app::Monitor> FloaterWindow::Monitors() {
  std::vector<app::Monitor> monitors;
  auto add = [](HMONITOR handle, HDC, LPRECT, LPARAM list) -> BOOL {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(handle, &info)) {
      const RECT& a = info.rcMonitor;
      const RECT& w = info.rcWork;
      reinterpret_cast<std::vector<app::Monitor>*>(list)->push_back(
          {{a.left, a.top, a.right, a.bottom},
           {w.left, w.top, w.right, w.bottom},
           (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    }
    return TRUE;
  };
  ::EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&monitors));
  // Never none: the screen as the system metrics give it.
  if (monitors.empty()) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    monitors.push_back({{0, 0, width, height}, {0, 0, width, height}, true});
  }
  return monitors;
}

void FloaterWindow::MinimizeApplication() {
  if (minimized_) return;
  minimized_ = true;
  ::ShowWindow(main_.get(), SW_HIDE);
  // In the tray only the icon remains; otherwise the task-bar button does.
  ::ShowWindow(application_.get(), minimizeToTray_ ? SW_HIDE : SW_MINIMIZE);
}

void FloaterWindow::RestoreApplication() {
  if (!minimized_) return;
  minimized_ = false;
  ::ShowWindow(application_.get(),
               ::IsIconic(application_.get()) ? SW_RESTORE : SW_SHOWNOACTIVATE);
  ::ShowWindow(main_.get(), SW_SHOW);
  ::SetForegroundWindow(main_.get());
}

void FloaterWindow::BringToTop() { ::BringWindowToTop(main_.get()); }

void FloaterWindow::ShowAndActivate() {
  if (minimized_) {
    RestoreApplication();
  } else {
    ::ShowWindow(main_.get(), SW_SHOW);
  }
  ::SetForegroundWindow(main_.get());
  ::BringWindowToTop(main_.get());
}

void FloaterWindow::Close() {
  if (IsOpen()) ::SendMessageW(main_.get(), WM_CLOSE, 0, 0);
}

void FloaterWindow::EndProcess(int exitCode) {
  if (endingProcess) exitCode = endingProcess(exitCode);
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace win32
