/*
 * Shows toolkit message boxes and balloon hints natively. ShowMessageFor builds an in-memory
 * dialog template with an icon, a text and one button per offered button, and passes its
 * DialogState through the init parameter. MessageDialogProc keeps that pointer in DWLP_USER, lays
 * the dialog out for its monitor's DPI, sets the default button and, if there is a limit, starts a
 * timer. Its end code maps back to a DialogButton. A single Balloon is created on first use and
 * reused for each later hint.
 */
#include "dbtools/win32/dialogs_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbtools/win32/dpi.h"

namespace win32 {
namespace {

using dbtools::DialogButton;
using dbtools::DialogKind;

// Control IDs of the icon and the text; they stay clear of the IDOK to IDNO range that the buttons
// use.
constexpr WORD kIconId = 100;
constexpr WORD kTextId = 101;
// Predefined class atoms for button and static controls, written after the 0xFFFF marker in each
// item.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

// Pixel layout of a message dialog at 96 dpi; scaled to the dialog's monitor.
constexpr int kMargin = 11;
// Space between icon and text, and above the button row.
constexpr int kGap = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonSpacing = 6;
// Upper bound on the text's width before it wraps, also limited by the monitor's width.
constexpr int kMaxTextWidth = 480;

// Any value outside the four cases falls back to IDCANCEL.
int ButtonId(DialogButton button) {
  switch (button) {
    case DialogButton::Yes: return IDYES;
    case DialogButton::No: return IDNO;
    case DialogButton::Ok: return IDOK;
    case DialogButton::Cancel: return IDCANCEL;
  }
  return IDCANCEL;
}

// Anything unmatched shows the information icon.
const wchar_t* KindIcon(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return IDI_WARNING;
    case DialogKind::Error: return IDI_ERROR;
    case DialogKind::Information: return IDI_INFORMATION;
    case DialogKind::Confirmation: return IDI_QUESTION;
  }
  return IDI_INFORMATION;
}

// An in-memory dialog template: the header, then items, each on a DWORD boundary.
class DialogTemplate {
 public:
  // Word 4 is the item count: style takes words 0-1 and extended style words 2-3. The font fields
  // are only read because DS_SETFONT is in the style, so callers must keep that flag.
  DialogTemplate(DWORD style, const std::wstring& title) {
    AddDword(style);
    AddDword(0);       // extended style
    words_.push_back(0);  // item count, filled in by AddItem
    for (int i = 0; i < 4; ++i) words_.push_back(0);  // x, y, cx, cy: laid out later
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    AddString(title);
    words_.push_back(8);  // DS_SETFONT: point size and face
    AddString(L"MS Shell Dlg");
  }

  // Items start on a DWORD boundary, hence the padding word when the count of words so far is odd.
  // The 0xFFFF marker says a class atom follows, not a class name.
  void AddItem(DWORD style, WORD id, WORD classAtom, const std::wstring& title) {
    if (words_.size() % 2 != 0) words_.push_back(0);
    AddDword(style | WS_CHILD | WS_VISIBLE);
    AddDword(0);
    for (int i = 0; i < 4; ++i) words_.push_back(0);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(classAtom);
    AddString(title);
    words_.push_back(0);  // no creation data
    // Bumps the header's item count at word 4.
    ++words_[4];
  }

  // Valid only while this object lives and no item is added, since push_back may reallocate
  // words_.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  // The low word comes first, matching the template's little-endian DWORDs.
  void AddDword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  // A U+0000 inside would end the string early and the rest would be read as the item's
  // creation data and the next items: it is left out.
  void AddString(const std::wstring& text) {
    for (wchar_t c : text)
      if (c != L'\0') words_.push_back(c);
    words_.push_back(0);
  }

  std::vector<WORD> words_;
};

// Lives on ShowMessageFor's stack for the whole modal loop; the dialog only holds a pointer to it.
struct DialogState {
  DialogKind kind;
  std::vector<DialogButton> buttons;
  DialogButton defaultButton;
  // 0: waits for a button.
  UINT limitMs = 0;
};

// The dialog's own timer, and its result when the limit passed: no button has this id.
constexpr UINT_PTR kLimitTimer = 1;
constexpr INT_PTR kLimitPassed = 0x7FFF;

// Two passes. The first, unwrapped, finds the widest line, clamped to 1..maxWidth. The second
// wraps at that width to get the height. The wider of the two is returned because a single long
// word can overflow the wrap width. The control's own font is selected so the measurement matches
// what is drawn.
SIZE MeasureText(HWND control, const std::wstring& text, int maxWidth) {
  HDC dc = ::GetDC(control);
  HGDIOBJ oldFont =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  constexpr UINT kFlags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
  RECT unwrapped{0, 0, maxWidth, 0};
  ::DrawTextW(dc, text.c_str(), -1, &unwrapped, kFlags);
  const int width = std::clamp<int>(unwrapped.right, 1, maxWidth);
  RECT wrapped{0, 0, width, 0};
  ::DrawTextW(dc, text.c_str(), -1, &wrapped, kFlags | DT_WORDBREAK);
  ::SelectObject(dc, oldFont);
  ::ReleaseDC(control, dc);
  return {std::max<LONG>(width, wrapped.right), wrapped.bottom};
}

// Sizes the dialog to its text, places icon, text and a centred row of buttons, and centres the
// dialog on its monitor.
void LayOut(HWND dialog, const DialogState& state) {
  // The text is read back from the control, which already holds it from the template; the extra
  // character leaves room for the terminator.
  HWND text = ::GetDlgItem(dialog, kTextId);
  const int length = ::GetWindowTextLengthW(text);
  std::wstring content(length + 1, L'\0');
  ::GetWindowTextW(text, content.data(), length + 1);
  content.resize(length);

  // The work area of the nearest monitor bounds the text width and is used to centre the dialog.
  HMONITOR monitor = ::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{sizeof(info)};
  ::GetMonitorInfoW(monitor, &info);
  const RECT work = info.rcWork;
  const UINT dpi = WindowDpi(dialog);
  const auto scaled = [dpi](int value96) { return Scaled(value96, dpi); };
  const int margin = scaled(kMargin), gap = scaled(kGap), spacing = scaled(kButtonSpacing);
  // At 96 dpi with a 1920-pixel work area: min(480, 1280) = 480, then max(200, 480) = 480. With a
  // 600-pixel work area, 400 is used.
  const int maxWidth = std::max<int>(
      scaled(200), std::min<int>(scaled(kMaxTextWidth), (work.right - work.left) * 2 / 3));
  const SIZE textSize = MeasureText(text, content, maxWidth);

  const int iconSize = SystemMetricForDpi(SM_CXICON, dpi);
  const int textLeft = margin + iconSize + gap;
  const int bodyHeight = std::max<int>(iconSize, textSize.cy);
  int buttonWidth = scaled(kButtonWidth);
  for (DialogButton button : state.buttons) {
    HWND control = ::GetDlgItem(dialog, ButtonId(button));
    // Every button shares one width: at least 75 scaled, widened to fit the longest caption plus
    // 20 pixels.
    buttonWidth = std::max<int>(
        buttonWidth,
        MeasureText(control, Wide(dbtools::DialogButtonText(button)), maxWidth).cx + scaled(20));
  }
  const int count = static_cast<int>(state.buttons.size());
  // Two buttons at 96 dpi: 2*75 + 6 = 156.
  const int rowWidth = count * buttonWidth + std::max(0, count - 1) * spacing;
  // Whichever is wider wins: icon plus text, or the button row with its margins.
  const int clientWidth = std::max<int>(textLeft + textSize.cx + margin, rowWidth + 2 * margin);
  const int buttonTop = margin + bodyHeight + gap + scaled(2);
  const int buttonHeight = scaled(kButtonHeight);
  const int clientHeight = buttonTop + buttonHeight + margin;

  ::MoveWindow(::GetDlgItem(dialog, kIconId), margin, margin, iconSize, iconSize, FALSE);
  ::MoveWindow(text, textLeft, margin + (bodyHeight - textSize.cy) / 2, textSize.cx,
               textSize.cy, FALSE);
  int x = (clientWidth - rowWidth) / 2;
  for (DialogButton button : state.buttons) {
    ::MoveWindow(::GetDlgItem(dialog, ButtonId(button)), x, buttonTop, buttonWidth, buttonHeight,
                 FALSE);
    x += buttonWidth + spacing;
  }

  // Converts the client size to a frame size for this style and DPI, then centres the frame in the
  // work area.
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectForDpi(frame, static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE)),
                         static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE)), dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  ::SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // lParam carries the DialogState pointer from DialogBoxIndirectParamW.
    case WM_INITDIALOG: {
      const auto* state = reinterpret_cast<const DialogState*>(lParam);
      ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      ::SendDlgItemMessageW(dialog, kIconId, STM_SETICON,
                            reinterpret_cast<WPARAM>(::LoadIconW(nullptr, KindIcon(state->kind))),
                            0);
      LayOut(dialog, *state);
      const int defaultId = ButtonId(state->defaultButton);
      ::SendMessageW(dialog, DM_SETDEFID, defaultId, 0);
      ::SetFocus(::GetDlgItem(dialog, defaultId));
      if (state->limitMs > 0) ::SetTimer(dialog, kLimitTimer, state->limitMs, nullptr);
      // FALSE keeps the dialog manager from moving focus away from the default button.
      return FALSE;  // the focus is set
    }
    case WM_TIMER:
      // Other timers are not handled here.
      if (wParam != kLimitTimer) return FALSE;
      ::KillTimer(dialog, kLimitTimer);
      ::EndDialog(dialog, kLimitPassed);
      return TRUE;
    case WM_COMMAND: {
      const auto* state = reinterpret_cast<const DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
      // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero.
      if (!state) return FALSE;
      const int id = LOWORD(wParam);
      // Only an offered button ends the dialog with its own ID.
      for (DialogButton button : state->buttons) {
        if (ButtonId(button) == id) {
          ::EndDialog(dialog, id);
          return TRUE;
        }
      }
      // Esc and the close box arrive as IDCANCEL, also when there is no Cancel button.
      if (id == IDCANCEL) {
        ::EndDialog(dialog, ButtonId(dbtools::DialogEscapeButton(state->buttons)));
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// The owner is the thread's active window, else the foreground window if it belongs to this
// process. Otherwise it is null, so the box is not owned by another program's window.
HWND ActiveWindowOfProcess() {
  if (HWND active = ::GetActiveWindow()) return active;
  HWND foreground = ::GetForegroundWindow();
  DWORD process = 0;
  if (foreground) ::GetWindowThreadProcessId(foreground, &process);
  return process == ::GetCurrentProcessId() ? foreground : nullptr;
}

// The balloon's owner window class.
constexpr wchar_t kBalloonOwnerClass[] = L"FloaterBalloonOwner";
// Timer ID on the hidden owner window.
constexpr UINT_PTR kHideTimer = 1;

}  // namespace

// The one balloon hint: a tracking tooltip with the balloon look, and a hidden owner window whose
// timer hides it.
class Win32Dialogs::Balloon {
 public:
  // Throws Win32Error if either window cannot be created. The error code is saved before
  // DestroyWindow, which can overwrite it. A maximum tip width lets long text wrap over several
  // lines.
  Balloon() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = instance;
    wc.lpszClassName = kBalloonOwnerClass;
    ::RegisterClassExW(&wc);  // fails harmlessly when already registered
    owner_ = ::CreateWindowExW(0, kBalloonOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr);
    if (!owner_) throw Win32Error(::GetLastError());
    ::SetWindowLongPtrW(owner_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr,
                             instance, nullptr);
    if (!tip_) {
      const DWORD error = ::GetLastError();
      ::DestroyWindow(owner_);
      throw Win32Error(error);
    }
    TOOLINFOW tool = Tool();
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, Scaled(320, SystemDpi()));
  }
  ~Balloon() {
    ::DestroyWindow(tip_);
    ::DestroyWindow(owner_);
  }
  Balloon(const Balloon&) = delete;
  Balloon& operator=(const Balloon&) = delete;

  // Hide runs first, so an earlier hint's timer cannot hide this one. If hideAfterMs is zero or
  // less, the balloon stays until the next Show or Hide.
  void Show(const std::string& title, const std::string& text, dbtools::ScreenPoint point,
            int hideAfterMs, dbtools::BalloonIcon icon) {
    Hide();
    title_ = Wide(title);
    text_ = Wide(dbtools::CrLfLineBreaks(text));
    ::SendMessageW(tip_, TTM_SETTITLEW, IconOf(icon), reinterpret_cast<LPARAM>(title_.c_str()));
    TOOLINFOW tool = Tool();
    ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(point.x, point.y));
    ::SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    if (hideAfterMs > 0) ::SetTimer(owner_, kHideTimer, static_cast<UINT>(hideAfterMs), nullptr);
  }

  void Hide() {
    ::KillTimer(owner_, kHideTimer);
    TOOLINFOW tool = Tool();
    ::SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  }

  HWND window() const { return tip_; }

 private:
  // Information and any unlisted value use TTI_INFO.
  static WPARAM IconOf(dbtools::BalloonIcon icon) {
    switch (icon) {
      case dbtools::BalloonIcon::Warning: return TTI_WARNING;
      case dbtools::BalloonIcon::Error: return TTI_ERROR;
      case dbtools::BalloonIcon::Information: break;
    }
    return TTI_INFO;
  }

  // Every tooltip message names the same tool by owner_ and uId 1. TTF_TRACK with TTF_ABSOLUTE
  // places the balloon exactly at the screen point given by TTM_TRACKPOSITION.
  TOOLINFOW Tool() {
    TOOLINFOW tool{};
    // The size every common-controls version accepts, with or without a manifest.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = owner_;
    tool.uId = 1;
    tool.lpszText = text_.data();
    return tool;
  }

  // GWLP_USERDATA is zero until the constructor stores this, so an early timer does nothing.
  static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kHideTimer) {
      if (auto* self = reinterpret_cast<Balloon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        self->Hide();
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }

  HWND owner_ = nullptr;
  HWND tip_ = nullptr;
  std::wstring title_;
  // Starts as a string holding only a terminator, so the tool added in the constructor points at
  // empty text.
  std::wstring text_ = std::wstring(1, L'\0');
};

// Defined here, where Balloon is complete, so unique_ptr can destroy it.
Win32Dialogs::Win32Dialogs() = default;
Win32Dialogs::~Win32Dialogs() = default;

dbtools::DialogButton Win32Dialogs::ShowMessage(DialogKind kind, const std::string& text,
                                                const std::vector<DialogButton>& buttons,
                                                DialogButton defaultButton) {
  // Without a limit the dialog ends only by a button, Esc or the close box.
  return *ShowMessageFor(kind, text, buttons, defaultButton, std::chrono::milliseconds(0));
}

std::optional<dbtools::DialogButton> Win32Dialogs::ShowMessageFor(
    DialogKind kind, const std::string& text, const std::vector<DialogButton>& buttons,
    DialogButton defaultButton, std::chrono::milliseconds limit) {
  // From here on only the list and default that Offered returns are used.
  dbtools::OfferedButtons offered = dbtools::Offered(buttons, defaultButton);
  // The limit is clamped to 0..0x7FFFFFFF for SetTimer; a negative limit becomes 0, so the box
  // waits for a button.
  DialogState state{kind, std::move(offered.buttons), offered.defaultButton,
                    static_cast<UINT>(std::clamp<std::int64_t>(limit.count(), 0, 0x7FFFFFFF))};

  DialogTemplate dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                        Wide(dbtools::DialogCaption(kind)));
  dialog.AddItem(SS_ICON, kIconId, kStaticClass, L"");
  dialog.AddItem(SS_LEFT | SS_NOPREFIX, kTextId, kStaticClass,
                 Wide(dbtools::CrLfLineBreaks(text)));
  // Template order sets the tab order, and LayOut places the buttons left to right in the same
  // order.
  for (DialogButton button : state.buttons)
    dialog.AddItem(WS_TABSTOP | (button == state.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                   static_cast<WORD>(ButtonId(button)), kButtonClass,
                   Wide(dbtools::DialogButtonText(button)));

  // If creation fails, the result is 0 or -1, which matches no button ID.
  const INT_PTR result =
      ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), dialog.get(), ActiveWindowOfProcess(),
                                MessageDialogProc, reinterpret_cast<LPARAM>(&state));
  if (result == kLimitPassed) return std::nullopt;
  for (DialogButton button : state.buttons)
    if (ButtonId(button) == result) return button;
  // The dialog could not be shown: the cautious answer, as if Esc had been pressed.
  return dbtools::DialogEscapeButton(state.buttons);
}

// Checks whether the process's window station has WSF_VISIBLE set.
bool SessionDesktopVisible() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = ::GetProcessWindowStation();
  // Unknown counts as visible: a box then still ends by its time limit.
  if (!station ||
      !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
    return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void Win32Dialogs::ShowBalloon(const std::string& title, const std::string& text,
                               dbtools::ScreenPoint point, int hideAfterMs,
                               dbtools::BalloonIcon icon) {
  // Created on first use; the constructor's Win32Error propagates out of ShowBalloon.
  if (!balloon_) balloon_ = std::make_unique<Balloon>();
  balloon_->Show(title, text, point, hideAfterMs, icon);
}

// Null until a balloon has been shown.
HWND Win32Dialogs::BalloonWindow() const { return balloon_ ? balloon_->window() : nullptr; }

void PrepareDialog(HWND form, const std::string& activeStyleName) {
  // The style's extra width is scaled to the form's DPI. A result of zero leaves the form as it
  // is; otherwise only the width grows, and the position and height stay unchanged.
  if (const int extra = Scaled(dbtools::CommonDialogExtraWidth(activeStyleName), WindowDpi(form))) {
    RECT r{};
    ::GetWindowRect(form, &r);
    ::SetWindowPos(form, nullptr, 0, 0, r.right - r.left + extra, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The date-time picker formats and grid options of this preparation have no controls to act on
  // in the toolkit's Win32 forms.
}

}  // namespace win32
