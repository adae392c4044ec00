// The per-monitor functions came with Windows 10 (1607): they are looked up at run time, and
// older systems get the system-wide answers, which is what they scale by anyway.
#include "dbtools/win32/dpi.h"

namespace win32 {
namespace {

// Returns null when user32 is not loaded or the export is absent; the cast goes through void* to
// turn GetProcAddress's generic function pointer into the wanted type.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
                : nullptr;
}

// Falls back to 96 when no screen device context is given or it reports a non-positive dpi.
UINT ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  using Function = UINT(WINAPI*)(HWND);
  // Static, so the export is looked up only on the first call.
  static const auto getDpiForWindow = User32Function<Function>("GetDpiForWindow");
  if (getDpiForWindow && hwnd) {
    // A zero answer falls through to the system dpi.
    if (const UINT dpi = getDpiForWindow(hwnd)) return dpi;
  }
  return SystemDpi();
}

UINT SystemDpi() {
  using Function = UINT(WINAPI*)();
  static const auto getDpiForSystem = User32Function<Function>("GetDpiForSystem");
  if (getDpiForSystem) {
    if (const UINT dpi = getDpiForSystem()) return dpi;
  }
  return ScreenDpi();
}

// Without the per-dpi export the primary-monitor metric is scaled: a 32-pixel icon at system 96
// dpi asked at 144 becomes MulDiv(32, 144, 96) = 48.
int SystemMetricForDpi(int index, UINT dpi) {
  using Function = int(WINAPI*)(int, UINT);
  static const auto getForDpi = User32Function<Function>("GetSystemMetricsForDpi");
  if (getForDpi) return getForDpi(index, dpi);
  return ::MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi),
                  static_cast<int>(SystemDpi()));
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
  using Function = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32Function<Function>("AdjustWindowRectExForDpi");
  // When the export is missing or fails, the frame is computed without the dpi argument.
  if (adjustForDpi && adjustForDpi(&rect, style, FALSE, exStyle, dpi)) return;
  ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

// Three tiers: the per-dpi query, then the system font rescaled, then a fixed font.
LOGFONTW MessageFontForDpi(UINT dpi) {
  using Function = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  static const auto parametersForDpi = User32Function<Function>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (parametersForDpi &&
      parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
    return metrics.lfMessageFont;
  // A font height of -12 at system 96 dpi asked at 144 becomes MulDiv(-12, 144, 96) = -18.
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    // The system's answer is for the primary monitor.
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight,
                                              static_cast<int>(dpi),
                                              static_cast<int>(SystemDpi()));
    return metrics.lfMessageFont;
  }
  LOGFONTW font{};
  // A negative height is the character height: 11 at 144 dpi is MulDiv(11, 144, 96) = 16.5,
  // rounded to 17, so -17.
  font.lfHeight = -Scaled(11, dpi);
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(font.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
  return font;
}

}  // namespace win32
