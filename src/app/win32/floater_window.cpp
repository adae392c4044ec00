#include "app/win32/floater_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <utility>

#include "app/floater_names.h"
#include "app/win32/control_ids.h"
#include "app/win32/ui_waiting.h"
#include "dbtools/win32/busy_cursor.h"

namespace win32 {
namespace {

constexpr wchar_t kPanelClass[] = L"TPanel";
constexpr UINT_PTR kTrayRetryTimer = 1;  // below Win32Timers::kFirstTimerId
constexpr UINT kTrayRetryMs = 1000;
constexpr UINT_PTR kDragSubclassId = 1;

// The tray images: patient missing or several, patient found, no patient shown.
constexpr COLORREF kImageColors[] = {RGB(200, 70, 40), RGB(40, 150, 60), RGB(140, 140, 140)};
constexpr int kNoPatientImage = 2;

std::string WindowTextOf(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return Narrow(text);
}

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

int CALLBACK NoteFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontFamilyExists(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, NoteFontFamily, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  return found;
}

// The form's typeface. Where Tahoma is missing (Wine without Windows' fonts) a narrow sans
// keeps the captions inside the controls that were sized for Tahoma.
const wchar_t* FormFontFace() {
  static const wchar_t* const face = [] {
    for (const wchar_t* candidate : {L"Tahoma", L"DejaVu Sans Condensed", L"Liberation Sans Narrow"}) {
      if (FontFamilyExists(candidate)) return candidate;
    }
    return L"MS Shell Dlg";
  }();
  return face;
}

bool HoldsGroupBox(std::string_view panel) {
  for (const app::ComponentSpec& layout : app::FloaterComponents()) {
    if (layout.parent == panel && layout.kind == app::ComponentKind::GroupBox) return true;
  }
  return false;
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
  bigIcon_ = MakeBadgeIcon(32, kImageColors[1]);
  smallIcon_ = MakeBadgeIcon(16, kImageColors[1]);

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
                                0, 0, app::kFormWidth, app::kFormHeightWithPatientInfo,
                                application_.get(), nullptr, instance_, this));
  if (!main_.valid()) throw Win32Error(::GetLastError());

  toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, main_.get(), nullptr,
                               instance_, nullptr);
  CreateComponents();
  CreateMenus();
  timers_ = std::make_unique<Win32Timers>(main_.get());

  std::vector<UniqueIcon> images;
  for (const COLORREF color : kImageColors) images.push_back(MakeBadgeIcon(16, color));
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

void FloaterWindow::CreateComponents() {
  const auto specs = app::FloaterComponents();
  controls_.reserve(specs.size());
  for (const app::ComponentSpec& layout : specs) {
    using K = app::ComponentKind;
    HWND parent = main_.get();
    int left = layout.left;
    int top = layout.top;
    if (!layout.parent.empty()) {
      const ComponentWindow& holder = Find(layout.parent);
      if (holder.layout->kind == K::GroupBox) {
        // A group box holds no windows: what it frames lies in front of it as its sibling.
        parent = ::GetParent(holder.hwnd);
        left += holder.layout->left;
        top += holder.layout->top;
      } else {
        parent = holder.hwnd;
      }
    }
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    if (layout.visible) style |= WS_VISIBLE;
    if (!layout.enabled) style |= WS_DISABLED;
    DWORD exStyle = 0;
    const wchar_t* windowClass = L"STATIC";
    switch (layout.kind) {
      case K::Panel:
        windowClass = kPanelClass;
        // Group boxes leave their inside unpainted: a panel that holds them paints it instead.
        if (!HoldsGroupBox(layout.name)) style |= WS_CLIPCHILDREN;
        break;
      case K::TextPanel:
        // A text wider than its panel keeps its start and shows that it goes on.
        style |= SS_NOTIFY | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS |
                 (layout.align == app::TextAlign::Center ? SS_CENTER : SS_LEFT);
        if (layout.bevel == app::Bevel::Lowered) exStyle |= WS_EX_STATICEDGE;
        break;
      case K::Label:
        style |= SS_NOTIFY | SS_NOPREFIX;
        if (layout.align == app::TextAlign::Center) {
          style |= SS_CENTER;
        } else {
          style |= layout.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
        }
        break;
      case K::Button:
        windowClass = L"BUTTON";
        style |= BS_PUSHBUTTON;
        break;
      case K::BitButton:
        windowClass = L"BUTTON";
        style |= BS_OWNERDRAW;
        break;
      case K::GroupBox:
        windowClass = L"BUTTON";
        style |= BS_GROUPBOX;
        break;
      case K::ProgressBar:
        windowClass = PROGRESS_CLASSW;
        style |= PBS_SMOOTH;
        break;
      case K::ListBox:
        windowClass = L"LISTBOX";
        style |= WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    }
    const int id = FloaterIdOf(layout.name);
    HWND hwnd = ::CreateWindowExW(exStyle, windowClass, Wide(layout.caption).c_str(), style, left,
                                  top, layout.width, layout.height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                  this);
    if (!hwnd) throw Win32Error(::GetLastError());
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font(layout.fontHeight, layout.bold)),
                   FALSE);
    controls_.push_back(ComponentWindow{&layout, hwnd, id, layout.backColor, layout.fontColor, layout.visible,
                                std::string(layout.hint)});
    byHandle_[hwnd] = controls_.size() - 1;
    // Our panels drag in the window procedure; the system's controls need to be told.
    if (layout.drags && layout.kind != K::Panel)
      ::SetWindowSubclass(hwnd, DragProc, kDragSubclassId, reinterpret_cast<DWORD_PTR>(this));
    if (!controls_.back().hint.empty()) AddToolTip(controls_.back());
  }
  // Of overlapping siblings the later one lies in front, whatever order the system chose.
  for (const ComponentWindow& control : controls_) {
    ::SetWindowPos(control.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void FloaterWindow::CreateMenus() {
  popupMenu1_.reset(::CreatePopupMenu());
  popupMenu2_.reset(::CreatePopupMenu());
  std::map<std::string_view, HMENU> submenus;
  for (const app::MenuItemSpec& layout : app::FloaterMenuItems()) {
    HMENU target = layout.parent.empty()
                       ? (layout.menu == "PopupMenu1" ? popupMenu1_.get() : popupMenu2_.get())
                       : submenus.at(layout.parent);
    const std::wstring caption = Wide(layout.caption);
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    if (layout.caption == "-") {
      item.fMask = MIIM_FTYPE;
      item.fType = MFT_SEPARATOR;
    } else {
      item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_STATE;
      item.fType = MFT_STRING;
      item.fState = MFS_UNCHECKED | MFS_ENABLED;
      item.wID = static_cast<UINT>(FloaterIdOf(layout.name));
      item.dwTypeData = const_cast<wchar_t*>(caption.c_str());
      // An item that other items name as their parent opens a submenu.
      for (const app::MenuItemSpec& other : app::FloaterMenuItems()) {
        if (other.parent == layout.name && !submenus.count(layout.name)) {
          submenus[layout.name] = ::CreatePopupMenu();
          item.fMask |= MIIM_SUBMENU;
          item.hSubMenu = submenus[layout.name];
        }
      }
    }
    if (!::InsertMenuItemW(target, ::GetMenuItemCount(target), TRUE, &item))
      throw Win32Error(::GetLastError());
  }
}

void FloaterWindow::AddToolTip(ComponentWindow& control) {
  if (!toolTip_) return;
  const std::wstring text = Wide(control.hint);
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = main_.get();
  info.uId = reinterpret_cast<UINT_PTR>(control.hwnd);
  info.lpszText = const_cast<wchar_t*>(text.c_str());
  if (control.toolAdded) {
    ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    control.toolAdded =
        ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
  }
}

FloaterWindow::ComponentWindow& FloaterWindow::Find(std::string_view name) {
  for (ComponentWindow& control : controls_) {
    if (control.layout->name == name) return control;
  }
  throw std::out_of_range("no component " + std::string(name));
}

const FloaterWindow::ComponentWindow* FloaterWindow::FindByHandle(HWND hwnd) const {
  auto it = byHandle_.find(hwnd);
  return it == byHandle_.end() ? nullptr : &controls_[it->second];
}

HWND FloaterWindow::Control(std::string_view name) const {
  return const_cast<FloaterWindow*>(this)->Find(name).hwnd;
}

HMENU FloaterWindow::Menu(std::string_view menuName) const {
  if (menuName == "PopupMenu1") return popupMenu1_.get();
  if (menuName == "PopupMenu2") return popupMenu2_.get();
  throw std::out_of_range("no menu " + std::string(menuName));
}

std::pair<HMENU, UINT> FloaterWindow::MenuItem(std::string_view item) const {
  const app::MenuItemSpec* layout = app::FindMenuItem(item);
  const int id = FloaterIdOf(item);
  if (!layout || id == 0) throw std::out_of_range("no menu item " + std::string(item));
  // Searched by command, which finds items of submenus too.
  return {Menu(layout->menu), static_cast<UINT>(id)};
}

HFONT FloaterWindow::Font(int height, bool bold) {
  auto& font = fonts_[{height, bold}];
  if (!font.valid()) {
    font.reset(::CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, FormFontFace()));
  }
  return static_cast<HFONT>(font.get());
}

COLORREF FloaterWindow::ToColorRef(app::Color color) {
  if (color & app::kSystemColorFlag) return ::GetSysColor(static_cast<int>(color & 0xFF));
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

HBRUSH FloaterWindow::Brush(app::Color color) {
  const COLORREF rgb = ToColorRef(color);
  auto& brush = brushes_[rgb];
  if (!brush.valid()) brush.reset(::CreateSolidBrush(rgb));
  return static_cast<HBRUSH>(brush.get());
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
  if (UiWaiting::LettingMessagesRun() &&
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

void FloaterWindow::ShowContextMenu(HMENU menu, POINT where) {
  // Without being the foreground window first, the menu would not close when clicked beside.
  ::SetForegroundWindow(main_.get());
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, where.x, where.y, 0, main_.get(), nullptr);
  ::PostMessageW(main_.get(), WM_NULL, 0, 0);
}

// ---- Drawing.

void FloaterWindow::EraseBackground(HWND hwnd, HDC dc) {
  const ComponentWindow* control = FindByHandle(hwnd);  // null for the main window
  RECT area;
  ::GetClientRect(hwnd, &area);
  ::FillRect(dc, &area, Brush(control ? control->backColor : app::kClBtnFace));
}

HBRUSH FloaterWindow::ControlColors(const ComponentWindow& control, HDC dc) {
  // Labels are transparent: they show the colour of the panel they lie on, which the lookup
  // turns red or green for a locked or unlocked patient.
  const app::Color back =
      control.layout->kind == app::ComponentKind::Label && !control.layout->parent.empty()
          ? Find(control.layout->parent).backColor
          : control.backColor;
  ::SetTextColor(dc, ToColorRef(control.fontColor));
  ::SetBkColor(dc, ToColorRef(back));
  return Brush(back);
}

void FloaterWindow::PaintPanel(HWND hwnd) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd, &paint);
  const ComponentWindow* control = FindByHandle(hwnd);
  if (control && control->layout->bevel != app::Bevel::None) {
    RECT area;
    ::GetClientRect(hwnd, &area);
    ::DrawEdge(dc, &area,
               control->layout->bevel == app::Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
               BF_RECT);
  }
  ::EndPaint(hwnd, &paint);
}

void FloaterWindow::DrawBitButton(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  ::DrawFrameControl(dc, &area, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | (disabled ? DFCS_INACTIVE : 0));
  const int shift = pushed ? 1 : 0;
  const std::wstring caption = Wide(WindowTextOf(item.hwndItem));

  const ComponentWindow* control = FindByHandle(item.hwndItem);
  HGDIOBJ oldFont = ::SelectObject(
      dc, Font(control ? control->layout->fontHeight : app::kFontHeight,
               control && control->layout->bold));

  // Picture and caption side by side, centred together as a unit.
  constexpr int kGlyph = 16;
  constexpr int kSpacing = 3;
  SIZE textSize{};
  if (!caption.empty())
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &textSize);
  const int width = area.right - area.left;
  const int content = kGlyph + (caption.empty() ? 0 : kSpacing + textSize.cx);
  const int x = area.left + std::max(3, (width - content) / 2) + shift;
  const int y = (area.top + area.bottom - kGlyph) / 2 + shift;

  if (const auto glyph = glyphs_.find(item.hwndItem); glyph != glyphs_.end()) {
    ::DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(glyph->second.get()), 0, x, y,
                 kGlyph, kGlyph, DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
  } else if (control && control->layout->name == "BitBtn1") {
    // The picture: an arrow pointing on to the journal program.
    const POINT arrow[] = {{x + 1, y + 5},  {x + 8, y + 5},  {x + 8, y + 1}, {x + 15, y + 8},
                           {x + 8, y + 15}, {x + 8, y + 11}, {x + 1, y + 11}};
    UniqueGdiObject fill(::CreateSolidBrush(disabled ? ::GetSysColor(COLOR_GRAYTEXT)
                                                     : RGB(40, 150, 60)));
    UniqueGdiObject outline(::CreatePen(PS_SOLID, 1, disabled ? ::GetSysColor(COLOR_GRAYTEXT)
                                                              : RGB(20, 90, 30)));
    HGDIOBJ oldBrush = ::SelectObject(dc, fill.get());
    HGDIOBJ oldPen = ::SelectObject(dc, outline.get());
    ::Polygon(dc, arrow, static_cast<int>(std::size(arrow)));
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
  }

  if (!caption.empty()) {
    RECT text{x + kGlyph + kSpacing, area.top + shift, area.right - 2 + shift,
              area.bottom + shift};
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    ::DrawTextW(dc, caption.c_str(), -1, &text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  ::SelectObject(dc, oldFont);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = area;
    ::InflateRect(&focus, -3, -3);
    ::DrawFocusRect(dc, &focus);
  }
}

// ---- Components.

std::string FloaterWindow::Caption(std::string_view name) { return WindowTextOf(Find(name).hwnd); }

void FloaterWindow::SetCaption(std::string_view name, std::string_view text) {
  ::SetWindowTextW(Find(name).hwnd, Wide(text).c_str());
}

app::Color FloaterWindow::BackColor(std::string_view name) { return Find(name).backColor; }

void FloaterWindow::SetBackColor(std::string_view name, app::Color color) {
  ComponentWindow& control = Find(name);
  control.backColor = color;
  // The labels on it take its colour too.
  ::RedrawWindow(control.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

app::Color FloaterWindow::FontColor(std::string_view name) { return Find(name).fontColor; }

void FloaterWindow::SetFontColor(std::string_view name, app::Color color) {
  ComponentWindow& control = Find(name);
  control.fontColor = color;
  ::InvalidateRect(control.hwnd, nullptr, TRUE);
}

bool FloaterWindow::Visible(std::string_view name) { return Find(name).visible; }

void FloaterWindow::SetVisible(std::string_view name, bool visible) {
  ComponentWindow& control = Find(name);
  control.visible = visible;
  ::ShowWindow(control.hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool FloaterWindow::Enabled(std::string_view name) { return ::IsWindowEnabled(Find(name).hwnd); }

void FloaterWindow::SetEnabled(std::string_view name, bool enabled) {
  ::EnableWindow(Find(name).hwnd, enabled);
}

std::string FloaterWindow::Hint(std::string_view name) { return Find(name).hint; }

void FloaterWindow::SetHint(std::string_view name, std::string_view hint) {
  ComponentWindow& control = Find(name);
  control.hint = hint;
  AddToolTip(control);
}

void FloaterWindow::BringToFront(std::string_view name) {
  HWND hwnd = Find(name).hwnd;
  ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void FloaterWindow::SendToBack(std::string_view name) {
  HWND hwnd = Find(name).hwnd;
  ::SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::RedrawWindow(::GetParent(hwnd), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void FloaterWindow::SetDoubleBuffered(std::string_view name, bool on) {
  HWND hwnd = Find(name).hwnd;
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, on ? (style | WS_EX_COMPOSITED) : (style & ~WS_EX_COMPOSITED));
}

void FloaterWindow::SetWidth(std::string_view name, int width) {
  const ComponentWindow& control = Find(name);
  RECT bounds;
  if (!::GetWindowRect(control.hwnd, &bounds) ||
      !::SetWindowPos(control.hwnd, nullptr, 0, 0, width, bounds.bottom - bounds.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    throw Win32Error(::GetLastError());
  ::InvalidateRect(control.hwnd, nullptr, TRUE);
}

void FloaterWindow::SetGlyphFromProgram(std::string_view button, const std::string& programFile) {
  const ComponentWindow& control = Find(button);
  const std::wstring file = Wide(programFile);
  // The small icon fits the glyph as it is; a file with only large ones gets its first scaled.
  HICON glyph = nullptr;
  if (::ExtractIconExW(file.c_str(), 0, nullptr, &glyph, 1) == 0 || !glyph) {
    HICON large = ::ExtractIconW(instance_, file.c_str(), 0);
    // ExtractIconW gives 1 for a file that is no program or icon file at all.
    if (reinterpret_cast<UINT_PTR>(large) > 1) {
      glyph = static_cast<HICON>(::CopyImage(large, IMAGE_ICON, 16, 16, 0));
      ::DestroyIcon(large);
    }
  }
  // Without an icon the button stays without a picture; it still works.
  if (!glyph) return;
  glyphs_[control.hwnd] = UniqueIcon(glyph);
  ::InvalidateRect(control.hwnd, nullptr, TRUE);
}

void FloaterWindow::ClearItems(std::string_view name) {
  ::SendMessageW(Find(name).hwnd, LB_RESETCONTENT, 0, 0);
}

void FloaterWindow::AddItem(std::string_view name, std::string_view text) {
  const std::wstring line = Wide(text);
  if (::SendMessageW(Find(name).hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())) < 0)
    throw std::runtime_error("the list " + std::string(name) + " takes no more lines");
}

std::vector<std::string> FloaterWindow::Items(std::string_view name) {
  HWND list = Find(name).hwnd;
  const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  std::vector<std::string> items;
  for (LRESULT i = 0; i < count; ++i) {
    // Room for the terminating zero that LB_GETTEXT writes.
    const LRESULT room = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring line(static_cast<size_t>(std::max<LRESULT>(room, 0)) + 1, L'\0');
    const LRESULT length = ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i),
                                          reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    items.push_back(Narrow(line));
  }
  return items;
}

void FloaterWindow::SetProgressMax(std::string_view name, int max) {
  ::SendMessageW(Find(name).hwnd, PBM_SETRANGE32, 0, max);
}

void FloaterWindow::SetProgressPosition(std::string_view name, int position) {
  ::SendMessageW(Find(name).hwnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool FloaterWindow::Checked(std::string_view item) {
  const auto [menu, id] = MenuItem(item);
  return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

void FloaterWindow::SetChecked(std::string_view item, bool checked) {
  const auto [menu, id] = MenuItem(item);
  ::CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool FloaterWindow::MenuEnabled(std::string_view item) {
  const auto [menu, id] = MenuItem(item);
  return (::GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

void FloaterWindow::SetMenuEnabled(std::string_view item, bool enabled) {
  const auto [menu, id] = MenuItem(item);
  ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

std::string FloaterWindow::MenuCaption(std::string_view item) {
  const auto [menu, id] = MenuItem(item);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  if (!::GetMenuItemInfoW(menu, id, FALSE, &info)) throw Win32Error(::GetLastError());
  std::wstring text(info.cch + 1, L'\0');
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!::GetMenuItemInfoW(menu, id, FALSE, &info)) throw Win32Error(::GetLastError());
  return NarrowZ(text.c_str());
}

void FloaterWindow::SetMenuCaption(std::string_view item, std::string_view caption) {
  const auto [menu, id] = MenuItem(item);
  std::wstring text = Wide(caption);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = text.data();
  if (!::SetMenuItemInfoW(menu, id, FALSE, &info)) throw Win32Error(::GetLastError());
}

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
  const app::Bounds bounds = WindowBounds();
  if (!::SetWindowPos(main_.get(), nullptr, 0, 0, bounds.width, height,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    throw Win32Error(::GetLastError());
}

void FloaterWindow::SetTopmost(bool topmost) {
  if (!::SetWindowPos(main_.get(), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
    throw Win32Error(::GetLastError());
}

app::ScreenSize FloaterWindow::Screen() {
  return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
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

void FloaterWindow::EndProcess(int exitCode) { ::ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace win32
