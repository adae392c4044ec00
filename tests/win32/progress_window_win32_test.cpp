/*
 * Tests TfrmProgress (its layout, its refusal to close, its animation) and Win32StatusWindow (its
 * timed caption and its forwarding of worker errors). Everything runs on the test thread. The
 * helpers Pump and PumpUntil dispatch that thread's messages, so timers and posted messages only
 * take effect inside them. TextOf, ClientSize and PixelsOf read back what a window holds and
 * shows, so each check compares visible state.
 */
#include "dbtools/win32/progress_window_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dbtools/win32/wide.h"
#include "fakes/fake_messages.h"

namespace win32 {
namespace {

using namespace std::chrono_literals;

// The loop sleeps in MsgWaitForMultipleObjects until input arrives or the time left runs out, so
// it does not spin; it then dispatches everything queued.
void Pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    // The time left is recomputed on each pass so the wait never overshoots the deadline; for
    // example, a 50 ms pump that is 30 ms in waits at most 20 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

std::string TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  // The buffer of 512 includes the terminator, so at most 511 characters come back; the returned
  // count excludes the zero and bounds the view.
  const LRESULT length = ::SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return Narrow(std::wstring_view(text, length));
}

// Pumps messages until the condition holds; false after the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The condition is tested before the deadline, so a condition that already holds returns true
    // even when the limit is zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Pumping in 20 ms slices means the condition is checked again roughly every 20 ms.
    Pump(20ms);
  }
  return true;
}

// What a window shows on screen, pixel by pixel (32-bit rows, top down).
std::vector<std::uint32_t> PixelsOf(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  HDC screen = ::GetDC(hwnd);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, r.right, r.bottom);
  // The window's current screen content is copied into a memory bitmap the size of the client
  // area.
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = r.right;
  // A negative height asks for top-down rows, so pixel (x, y) is at index y * width + x.
  info.bmiHeader.biHeight = -r.bottom;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits each pixel fills one uint32 exactly, so rows need no padding.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(r.right) * r.bottom);
  ::GetDIBits(memory, bitmap, 0, r.bottom, pixels.data(), &info, DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(hwnd, screen);
  return pixels;
}

SIZE ClientSize(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

TEST(TfrmProgress, LooksAsDesignedAndRefusesToBeClosedByTheUser) {
  struct Case {
    const char* style;
    int clientWidth;
  };
  // The empty style and "Carbon" both give a client width of 296 and "Windows" gives 306; every
  // style gives a height of 117.
  for (const Case c : {Case{"", 296}, Case{"Carbon", 296}, Case{"Windows", 306}}) {
    SCOPED_TRACE(c.style);
    TfrmProgress form(c.style);
    HWND hwnd = form.Handle();
    EXPECT_EQ(TextOf(hwnd), "Status");
    EXPECT_EQ(TextOf(form.Label1()), "Systemet arbetar. Detta kan ta flera minuter...");
    EXPECT_EQ(TextOf(form.Label2()), "");
    const SIZE client = ClientSize(hwnd);
    EXPECT_EQ(client.cx, c.clientWidth);
    EXPECT_EQ(client.cy, 117);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_EQ(ClientSize(form.Animate1()).cy, 60);
    EXPECT_EQ(ClientSize(form.Label1()).cy, 28);

    // Centred on the screen.
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    // The tolerance of 1 absorbs the rounding of integer halving for odd widths and heights.
    EXPECT_NEAR((r.left + r.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    // The form is shown first so the close attempts reach a visible window; both WM_CLOSE and
    // SC_CLOSE must leave it open and visible.
    form.Show();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Pumping lets any posted follow-up of the close messages run before the checks.
    Pump(50ms);
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_TRUE(::IsWindowVisible(hwnd));
  }
}

TEST(TfrmProgress, AnimationRunsUntilStopped) {
  // The system's copy-files animation where the system has it, else the drawn stand-in: either
  // way what shows must move, and stand still once stopped.
  TfrmProgress form("");
  form.Show();
  const HWND animation = form.Animate1();
  // The first paint is allowed to finish so that `still` is a settled frame and not a half-drawn
  // one.
  Pump(100ms);
  const std::vector<std::uint32_t> still = PixelsOf(animation);
  form.StartAnimation();
  // The pixels are captured again on every check, for up to 10 s; any change at all counts as
  // movement.
  EXPECT_TRUE(PumpUntil([&] { return PixelsOf(animation) != still; }, 10s))
      << (form.PlaysSystemAnimation() ? "the system's" : "the drawn") << " animation stands still";

  form.StopAnimation();
  // The 200 ms wait lets a last frame in flight land before the reference capture.
  Pump(200ms);
  const std::vector<std::uint32_t> stopped = PixelsOf(animation);
  Pump(500ms);
  // Two captures 500 ms apart must match, so nothing moves after StopAnimation.
  EXPECT_EQ(PixelsOf(animation), stopped);
}

TEST(Win32StatusWindow, ShowsTheElapsedTimeInItsCaptionUntilClosed) {
  fakes::FakeMessages messages;
  Win32StatusWindow window(messages, [] { return std::string(); });
  EXPECT_FALSE(window.IsOpen());
  window.Open("Sparar", "Vänta...", 0);
  ASSERT_TRUE(window.IsOpen());
  HWND hwnd = window.Form()->Handle();
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_EQ(TextOf(hwnd), "Sparar");
  EXPECT_EQ(TextOf(window.Form()->Label1()), "Vänta...");

  Pump(700ms);
  // At 700 ms less than a second has passed, so the caption is still the bare title.
  EXPECT_EQ(TextOf(hwnd), "Sparar");  // nothing during the first second
  Pump(800ms);
  const std::string caption = TextOf(hwnd);
  // rfind(prefix, 0) returns 0 only when the caption starts with the prefix; at about 1.5 s the
  // elapsed part begins with "1" and ends in "s".
  EXPECT_EQ(caption.rfind("Sparar - 1", 0), 0u) << caption;
  EXPECT_EQ(caption.back(), 's') << caption;

  // New texts; the elapsed time goes on after the new caption.
  window.Open("Läser", "Patienter", 0);
  // A second Open while a window is open reuses the same window and only changes its texts.
  EXPECT_EQ(window.Form()->Handle(), hwnd);
  EXPECT_EQ(TextOf(window.Form()->Label1()), "Patienter");
  // More than a second has already elapsed, so the suffix appears within 400 ms of the new
  // caption.
  Pump(400ms);
  EXPECT_EQ(TextOf(hwnd).rfind("Läser - ", 0), 0u) << TextOf(hwnd);

  window.Close();
  EXPECT_FALSE(window.IsOpen());
  // Close destroys the window itself, not just hides it.
  EXPECT_FALSE(::IsWindow(hwnd));
  window.Close();  // nothing open: nothing to do
  // None of the calls above reported an error through the messages.
  EXPECT_TRUE(messages.errors.empty());
}

TEST(Win32StatusWindow, WorkerErrorsAreShownOnTheUserInterfaceThread) {
  fakes::FakeMessages messages;
  Win32StatusWindow window(messages, [] { return std::string(); });
  // The thread is joined before the check, so the call has already returned on the worker without
  // showing anything there.
  std::thread([&] { window.ReportThreadError("Åtkomst nekad."); }).join();
  EXPECT_TRUE(messages.errors.empty());  // not from the worker itself
  // Pumping dispatches the report queued for this thread, which is what shows the error.
  Pump(100ms);
  ASSERT_EQ(messages.errors.size(), 1u);
  // The shown text joins a fixed lead text and the worker's own text with "\r\r".
  EXPECT_EQ(messages.errors[0], "Det gick inte att visa Progressfönstret!\r\rÅtkomst nekad.");
}

}  // namespace
}  // namespace win32
