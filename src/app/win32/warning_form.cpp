/*
 * Shows a modal warning dialog built from an in-memory template that holds no controls. ShowModal
 * pushes an Open record for the call and passes it to DialogBoxIndirectParamW. On WM_INITDIALOG,
 * Proc stores that record in the window's DWLP_USER slot so that later messages can find it. Start
 * creates the label and the OK button. LayOut then places them in 96-dpi measures scaled to the
 * window's dpi, and ShowText measures the text to centre it in the red area. SetText and Close act
 * on the innermost record, the last in open_, while the brushes and per-dpi fonts belong to the
 * form and serve every dialog it opens.
 */
#include "app/win32/warning_form.h"

#include <algorithm>
#include <utility>

#include "app/win32/control_ids.h"
#include "dbtools/dialogs.h"

namespace win32 {
namespace {

constexpr wchar_t kCaption[] = L"VARNING för olika personnummer!";
// Pixels at 96 dpi; the dialog scales them to its monitor.
constexpr int kClientWidth = 525;
constexpr int kClientHeight = 366;
// The strip below the red area that holds the OK button.
constexpr int kStripHeight = 41;
// 366 - 41 = 325 pixels at 96 dpi. The background paints this height red, and the label is centred
// within it.
constexpr int kRedHeight = kClientHeight - kStripHeight;
constexpr int kTextMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kFontHeight = 27;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

}  // namespace

// One record per ShowModal call, living on that call's stack. Its hwnd stays null until
// WM_INITDIALOG, which is what Close checks for.
struct TfrmVarning::Open {
  TfrmVarning* form = nullptr;
  HWND hwnd = nullptr;
  UINT dpi = kDefaultDpi;
  // The text as the program gave it; the label shows it with CR LF line breaks, which a static
  // control needs to break a line.
  std::string text;
};

TfrmVarning::TfrmVarning(std::function<HWND()> owner)
    : owner_(std::move(owner)),
      red_(::CreateSolidBrush(kRed)),
      strip_(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))) {}

TfrmVarning::~TfrmVarning() = default;

HFONT TfrmVarning::Font(UINT dpi) {
  // operator[] inserts an empty entry on a dpi's first use, so each dpi's font is created once and
  // then reused.
  UniqueGdiObject& font = fonts_[dpi];
  if (!font.valid()) {
    // A negative height asks for the character height rather than the cell height.
    font.reset(::CreateFontW(-Scaled(kFontHeight, dpi), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_ROMAN, L"Times New Roman"));
  }
  return static_cast<HFONT>(font.get());
}

void TfrmVarning::ShowModal(const std::string& text) {
  Open open{this, nullptr, kDefaultDpi, text};
  // An empty in-memory template: the controls are made when the dialog starts, in pixels.
  std::vector<WORD> words(16, 0);
  // A DLGTEMPLATE starts with the style DWORD and then the extended style DWORD, written here as
  // low and high words. The zeros after them give no controls, zero position and size, and empty
  // menu, class and title entries.
  words[0] = LOWORD(kStyle);
  words[1] = HIWORD(kStyle);
  words[2] = LOWORD(WS_EX_TOPMOST);
  words[3] = HIWORD(WS_EX_TOPMOST);
  // With no owner function set, the dialog has no owner.
  const HWND owner = owner_ ? owner_() : nullptr;
  // The record is pushed before the loop runs so that SetText and Close, called from inside it,
  // reach this record. It is erased by address rather than popped because a nested warning may
  // still be listed after it.
  open_.push_back(&open);
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
      &TfrmVarning::Proc, reinterpret_cast<LPARAM>(&open));
  open_.erase(std::find(open_.begin(), open_.end(), &open));
  // -1 means the dialog could not be created. The record has already been removed when this
  // throws.
  if (result == -1) throw Win32Error(::GetLastError());
}

void TfrmVarning::SetText(const std::string& text) {
  // With no warning open, the new text is dropped, not kept for a later ShowModal.
  if (open_.empty()) return;
  // The text is stored before it is shown so that a later relayout on a dpi change uses it.
  open_.back()->text = text;
  ShowText(*open_.back());
}

void TfrmVarning::Close() {
  // Only the innermost warning ends. Before WM_INITDIALOG has set hwnd, Close does nothing.
  if (!open_.empty() && open_.back()->hwnd) ::EndDialog(open_.back()->hwnd, IDOK);
}

void TfrmVarning::Start(Open& open) {
  const HWND hwnd = open.hwnd;
  ::SetWindowTextW(hwnd, kCaption);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, 0, 0,
                    0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdlblVarningtext)),
                    instance, nullptr);
  const HWND button = ::CreateWindowExW(
      0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, hwnd,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdVarningBitBtn1)), instance, nullptr);
  ::SendMessageW(button, WM_SETFONT,
                 reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  ::SendMessageW(hwnd, DM_SETDEFID, kIdVarningBitBtn1, 0);

  // Centred on the screen, above every other window.
  open.dpi = WindowDpi(hwnd);
  // open.dpi is set first because LayOut scales every measure and picks the font by it.
  const SIZE size = LayOut(open);
  ::SetWindowPos(hwnd, HWND_TOPMOST, (::GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2, size.cx, size.cy, 0);
  ::SetFocus(button);
}

SIZE TfrmVarning::LayOut(Open& open) {
  const auto scaled = [&open](int value96) { return Scaled(value96, open.dpi); };
  // The button is centred in the strip: at 96 dpi, x = (525 - 75) / 2 = 225 and y = 325 + (41 -
  // 25) / 2 = 333, each then scaled.
  const HWND hwnd = open.hwnd;
  ::SendDlgItemMessageW(hwnd, kIdlblVarningtext, WM_SETFONT,
                        reinterpret_cast<WPARAM>(Font(open.dpi)), FALSE);
  ::SetWindowPos(::GetDlgItem(hwnd, kIdVarningBitBtn1), nullptr,
                 scaled((kClientWidth - kButtonWidth) / 2),
                 scaled(kRedHeight + (kStripHeight - kButtonHeight) / 2), scaled(kButtonWidth),
                 scaled(kButtonHeight), SWP_NOZORDER | SWP_NOACTIVATE);
  // The label's wrapping and height depend on the dpi's font, so the label is measured again on
  // every layout.
  ShowText(open);
  RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
  // The client rectangle is grown by the frame that this style and extended style take at this
  // dpi, which gives the window size.
  AdjustWindowRectForDpi(frame, kStyle, WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, open.dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void TfrmVarning::ShowText(Open& open) {
  const HWND label = ::GetDlgItem(open.hwnd, kIdlblVarningtext);
  // With no label yet, for example when SetText runs before WM_INITDIALOG, the text stays in the
  // record and Start's layout shows it.
  if (!label) return;
  const auto scaled = [&open](int value96) { return Scaled(value96, open.dpi); };
  // 525 - 2 * 8 = 509 pixels at 96 dpi.
  const int width = scaled(kClientWidth - 2 * kTextMargin);
  const int redHeight = scaled(kRedHeight);
  const std::wstring text = Wide(dbtools::CrLfLineBreaks(open.text));
  // The lines stand in the middle of the red area, also vertically.
  RECT bounds{0, 0, width, 0};
  // DT_CALCRECT only measures: with the width fixed, it sets bounds.bottom to the height the
  // wrapped lines need in the label's own font.
  if (HDC dc = ::GetDC(label)) {
    const HGDIOBJ old = ::SelectObject(dc, Font(open.dpi));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
                DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
  }
  // Taller text is cut to the red area, and when no DC could be got the height stays 0. For
  // example, 60 pixels of text at 96 dpi sits at y = (325 - 60) / 2 = 132.
  const int height = std::min<int>(bounds.bottom - bounds.top, redHeight);
  ::SetWindowPos(label, nullptr, scaled(kTextMargin), (redHeight - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowTextW(label, text.c_str());
  ::InvalidateRect(open.hwnd, nullptr, TRUE);
}

INT_PTR CALLBACK TfrmVarning::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // lParam is the record that ShowModal passed in. Storing it in DWLP_USER lets every later
    // message find it.
    auto* open = reinterpret_cast<Open*>(lParam);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    open->hwnd = hwnd;
    open->form->Start(*open);
    return FALSE;  // the focus is set
  }
  // Messages that arrive before WM_INITDIALOG find 0 here and are left to the default handling.
  auto* open = reinterpret_cast<Open*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!open) return FALSE;
  TfrmVarning& form = *open->form;
  switch (message) {
    case WM_DPICHANGED: {
      // Moved to a monitor of another scaling: laid out for it where the system suggests.
      open->dpi = HIWORD(wParam);
      const SIZE size = form.LayOut(*open);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    // Returning TRUE with DWLP_MSGRESULT set to TRUE tells the system the background is erased, so
    // no default fill paints over the red and the strip.
    case WM_ERASEBKGND: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client{};
      ::GetClientRect(hwnd, &client);
      const int redHeight = Scaled(kRedHeight, open->dpi);
      RECT red{0, 0, client.right, redHeight};
      RECT strip{0, redHeight, client.right, client.bottom};
      ::FillRect(dc, &red, static_cast<HBRUSH>(form.red_.get()));
      ::FillRect(dc, &strip, static_cast<HBRUSH>(form.strip_.get()));
      ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    // The returned brush fills the label outside the glyphs, and SetBkColor fills behind them, so
    // the label blends into the red area.
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(hwnd, kIdlblVarningtext)) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, kYellow);
        ::SetBkColor(dc, kRed);
        return reinterpret_cast<INT_PTR>(form.red_.get());
      }
      return FALSE;
    case WM_COMMAND:
      // BitBtn1, Enter, Esc and the close box all close it.
      if (LOWORD(wParam) == kIdVarningBitBtn1 || LOWORD(wParam) == IDOK ||
          LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(hwnd, IDOK);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace win32
