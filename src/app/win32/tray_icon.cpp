/*
 * MakeBadgeIcon draws the floater's images, and TrayIcon shows one of them with a hint in the
 * notification area. TrayIcon builds a fresh NOTIFYICONDATAW from its stored image index and hint
 * on every call. SetImage and SetHint always store the value but reach the shell only once the
 * icon is added, and Add then shows whatever is stored. OnTaskbarCreated forgets the earlier add
 * so that the icon is added again.
 */
#include "app/win32/tray_icon.h"

#include <shellapi.h>

#include <algorithm>
#include <utility>

namespace win32 {
namespace {

constexpr UINT kIconId = 1;
// 127 characters plus the terminator fill the 128 wide characters of szTip.
constexpr size_t kMaxHintChars = 127;

}  // namespace

UniqueIcon MakeBadgeIcon(int size, COLORREF color) {
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  UniqueGdiObject colorBitmap(::CreateCompatibleBitmap(screen, size, size));
  UniqueGdiObject maskBitmap(::CreateBitmap(size, size, 1, 1, nullptr));
  ::ReleaseDC(nullptr, screen);

  // For size 32 this gives inset 2, bars 16 long and 5 wide around centre 16: vertical
  // {14,8,19,24}, horizontal {8,14,24,19}. For size 16 it gives inset 1, bars 8 long and 2 wide.
  const int inset = std::max(1, size / 16);
  const int barLength = size / 2;
  const int barWidth = std::max(2, size / 6);
  const int centre = size / 2;
  // Adding barWidth after subtracting barWidth / 2 keeps each bar exactly barWidth wide even when
  // that width is odd.
  const RECT vertical{centre - barWidth / 2, centre - barLength / 2,
                      centre - barWidth / 2 + barWidth, centre + barLength / 2};
  const RECT horizontal{centre - barLength / 2, centre - barWidth / 2, centre + barLength / 2,
                        centre - barWidth / 2 + barWidth};

  // The mask: black where the badge is, white (transparent) around it.
  HGDIOBJ old = ::SelectObject(dc, maskBitmap.get());
  ::PatBlt(dc, 0, 0, size, size, WHITENESS);
  ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
  ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  ::Ellipse(dc, inset, inset, size - inset, size - inset);

  // The picture: black outside (shown through the mask as transparent), the badge inside.
  ::SelectObject(dc, colorBitmap.get());
  ::PatBlt(dc, 0, 0, size, size, BLACKNESS);
  UniqueGdiObject fill(::CreateSolidBrush(color));
  // The outline is the fill colour with each channel halved.
  UniqueGdiObject outline(::CreatePen(PS_SOLID, 1, RGB(GetRValue(color) / 2, GetGValue(color) / 2,
                                                        GetBValue(color) / 2)));
  ::SelectObject(dc, fill.get());
  ::SelectObject(dc, outline.get());
  ::Ellipse(dc, inset, inset, size - inset, size - inset);
  UniqueGdiObject white(::CreateSolidBrush(RGB(255, 255, 255)));
  ::FillRect(dc, &vertical, static_cast<HBRUSH>(white.get()));
  ::FillRect(dc, &horizontal, static_cast<HBRUSH>(white.get()));
  ::SelectObject(dc, old);
  ::DeleteDC(dc);

  // The icon takes its own copies of the bitmaps, so the two bitmaps are freed when this function
  // returns.
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = static_cast<HBITMAP>(maskBitmap.get());
  info.hbmColor = static_cast<HBITMAP>(colorBitmap.get());
  UniqueIcon icon(::CreateIconIndirect(&info));
  if (!icon.valid()) throw Win32Error(::GetLastError());
  return icon;
}

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, std::vector<UniqueIcon> images)
    : owner_(owner),
      callbackMessage_(callbackMessage),
      taskbarCreated_(::RegisterWindowMessageW(L"TaskbarCreated")),
      images_(std::move(images)) {}

TrayIcon::~TrayIcon() { Remove(); }

NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = callbackMessage_;
  // An index out of range leaves hIcon null.
  if (image_ >= 0 && image_ < static_cast<int>(images_.size())) data.hIcon = images_[image_].get();
  const std::wstring tip = Wide(hint_);
  // A long hint copies 128 characters; the next line then turns the 128th into the terminator. For
  // example, a 200-character hint shows its first 127.
  std::copy_n(tip.c_str(), std::min(tip.size(), kMaxHintChars) + 1, data.szTip);
  data.szTip[kMaxHintChars] = L'\0';
  return data;
}

bool TrayIcon::Add() {
  if (added_) return true;
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
    // An icon left over from before a restart of the task bar is still ours: take it over.
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  }
  // Version 4 is the layout that Event and EventPoint decode. A failed NIM_SETVERSION is ignored.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  added_ = true;
  return true;
}

void TrayIcon::Remove() {
  if (!added_) return;
  // Owner and id alone identify the icon to delete.
  NOTIFYICONDATAW data = Data(0);
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

void TrayIcon::OnTaskbarCreated() {
  // Without this reset, Add would return at once and the icon would not come back.
  added_ = false;
  Add();
}

void TrayIcon::Modify(UINT flags) {
  if (!added_) return;  // Add shows the current image and hint
  NOTIFYICONDATAW data = Data(flags);
  ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::SetImage(int index) {
  image_ = index;
  Modify(NIF_ICON);
}

void TrayIcon::SetHint(const std::string& hint) {
  hint_ = hint;
  Modify(NIF_TIP);
}

TrayEvent TrayIcon::Event(LPARAM lParam) {
  // With NOTIFYICON_VERSION_4 the event is in the low word.
  switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
      return TrayEvent::Click;
    case WM_LBUTTONDBLCLK:
      return TrayEvent::DoubleClick;
    case WM_CONTEXTMENU:
      return TrayEvent::ContextMenu;
    default:
      return TrayEvent::None;
  }
}

POINT TrayIcon::EventPoint(WPARAM wParam) {
  // The coordinates go through short, so positions on monitors left of or above the primary one
  // come out negative.
  return POINT{static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))};
}

}  // namespace win32
