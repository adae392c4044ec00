#pragma once
// Display scaling. Layouts are written in pixels at 96 dpi (100 %); a window draws them scaled to
// the dots per inch of the monitor it is on. The program declares itself per-monitor aware, so
// the system does not stretch its bitmaps: every size it uses goes through Scaled.
#include <windows.h>

namespace win32 {

inline constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;  // 96

// A length of a 96-dpi layout at `dpi`, rounded to the nearest pixel.
inline int Scaled(int value96, UINT dpi) {
  return ::MulDiv(value96, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

// The dots per inch a window is drawn at: its monitor's for a per-monitor aware program.
UINT WindowDpi(HWND hwnd);
// The primary monitor's dots per inch, which the task bar and windows not yet shown use.
UINT SystemDpi();
// GetSystemMetrics as it would answer at `dpi` (icon sizes).
int SystemMetricForDpi(int index, UINT dpi);
// The window rectangle around a client rectangle, with the frame drawn at `dpi`.
void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);
// The system's message font (dialogs, status window) at `dpi`.
LOGFONTW MessageFontForDpi(UINT dpi);

}  // namespace win32
