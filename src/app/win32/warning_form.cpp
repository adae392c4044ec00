#include "app/win32/warning_form.h"

#include <algorithm>
#include <utility>

#include "app/win32/control_ids.h"
#include "dbtools/dialogs.h"

namespace win32 {
namespace {

constexpr wchar_t kCaption[] = L"VARNING för olika personnummer!";
constexpr int kClientWidth = 525;
constexpr int kClientHeight = 366;
// The strip below the red area that holds the OK button.
constexpr int kStripHeight = 41;
constexpr int kRedHeight = kClientHeight - kStripHeight;
constexpr int kTextMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

}  // namespace

struct TfrmVarning::Open {
  TfrmVarning* form = nullptr;
  HWND hwnd = nullptr;
  // The text as the program gave it; the label shows it with CR LF line breaks, which a static
  // control needs to break a line.
  std::string text;
};

TfrmVarning::TfrmVarning(std::function<HWND()> owner)
    : owner_(std::move(owner)),
      font_(::CreateFontW(-27, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_ROMAN, L"Times New Roman")),
      red_(::CreateSolidBrush(kRed)),
      strip_(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))) {}

TfrmVarning::~TfrmVarning() = default;

void TfrmVarning::ShowModal(const std::string& text) {
  Open open{this, nullptr, text};
  // An empty in-memory template: the controls are made when the dialog starts, in pixels.
  std::vector<WORD> words(16, 0);
  words[0] = LOWORD(kStyle);
  words[1] = HIWORD(kStyle);
  words[2] = LOWORD(WS_EX_TOPMOST);
  words[3] = HIWORD(WS_EX_TOPMOST);
  const HWND owner = owner_ ? owner_() : nullptr;
  open_.push_back(&open);
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
      &TfrmVarning::Proc, reinterpret_cast<LPARAM>(&open));
  open_.erase(std::find(open_.begin(), open_.end(), &open));
  if (result == -1) throw Win32Error(::GetLastError());
}

void TfrmVarning::SetText(const std::string& text) {
  if (open_.empty()) return;
  open_.back()->text = text;
  ShowText(*open_.back());
}

void TfrmVarning::Close() {
  if (!open_.empty() && open_.back()->hwnd) ::EndDialog(open_.back()->hwnd, IDOK);
}

void TfrmVarning::Start(Open& open) {
  const HWND hwnd = open.hwnd;
  ::SetWindowTextW(hwnd, kCaption);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const HWND label = ::CreateWindowExW(
      0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, kTextMargin, 0,
      kClientWidth - 2 * kTextMargin, kRedHeight, hwnd,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdlblVarningtext)), instance, nullptr);
  ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  const HWND button = ::CreateWindowExW(
      0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
      (kClientWidth - kButtonWidth) / 2, kRedHeight + (kStripHeight - kButtonHeight) / 2,
      kButtonWidth, kButtonHeight, hwnd,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdVarningBitBtn1)), instance, nullptr);
  ::SendMessageW(button, WM_SETFONT,
                 reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  ::SendMessageW(hwnd, DM_SETDEFID, kIdVarningBitBtn1, 0);
  ShowText(open);

  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_TOPMOST | WS_EX_DLGMODALFRAME);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred on the screen, above every other window.
  ::SetWindowPos(hwnd, HWND_TOPMOST, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, 0);
  ::SetFocus(button);
}

void TfrmVarning::ShowText(Open& open) {
  const HWND label = ::GetDlgItem(open.hwnd, kIdlblVarningtext);
  if (!label) return;
  const std::wstring text = Wide(dbtools::CrLfLineBreaks(open.text));
  // The lines stand in the middle of the red area, also vertically.
  RECT bounds{0, 0, kClientWidth - 2 * kTextMargin, 0};
  if (HDC dc = ::GetDC(label)) {
    const HGDIOBJ old = ::SelectObject(dc, font_.get());
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
                DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
  }
  const int height = std::min<int>(bounds.bottom - bounds.top, kRedHeight);
  ::SetWindowPos(label, nullptr, kTextMargin, (kRedHeight - height) / 2,
                 kClientWidth - 2 * kTextMargin, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowTextW(label, text.c_str());
  ::InvalidateRect(open.hwnd, nullptr, TRUE);
}

INT_PTR CALLBACK TfrmVarning::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* open = reinterpret_cast<Open*>(lParam);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    open->hwnd = hwnd;
    open->form->Start(*open);
    return FALSE;  // the focus is set
  }
  auto* open = reinterpret_cast<Open*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!open) return FALSE;
  TfrmVarning& form = *open->form;
  switch (message) {
    case WM_ERASEBKGND: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      RECT red{0, 0, kClientWidth, kRedHeight};
      RECT strip{0, kRedHeight, kClientWidth, kClientHeight};
      ::FillRect(dc, &red, static_cast<HBRUSH>(form.red_.get()));
      ::FillRect(dc, &strip, static_cast<HBRUSH>(form.strip_.get()));
      ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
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
