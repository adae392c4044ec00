// Sends to another program's window under Wine: one that has stopped answering costs no wait.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dbtools/win32/desktop_win32.h"

namespace win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Win32DesktopTest, ASendToAWindowThatHasStoppedAnsweringReturnsAtOnce) {
  // The window's thread stops handling messages after creating it, until told to go on.
  const HANDLE goOn = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(goOn, nullptr);
  std::atomic<HWND> window{nullptr};
  std::thread owner([&] {
    HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"hung", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    window = hwnd;
    ::WaitForSingleObject(goOn, INFINITE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    ::DestroyWindow(hwnd);
  });
  while (!window) std::this_thread::sleep_for(5ms);
  // The system deems a window hung once its thread has not asked for messages for 5 s.
  const auto waitedFrom = Clock::now();
  while (!::IsHungAppWindow(window) && Clock::now() - waitedFrom < 30s)
    std::this_thread::sleep_for(100ms);
  const bool hung = ::IsHungAppWindow(window);
  if (hung) {
    Win32Desktop desktop;
    const auto start = Clock::now();
    // Without SMTO_ABORTIFHUNG this would wait the whole minute.
    EXPECT_FALSE(desktop.Send(reinterpret_cast<dbtools::WindowId>(window.load()), WM_USER, 0, 0,
                              std::chrono::milliseconds(60000)));
    EXPECT_LT(Clock::now() - start, 30s);
  }
  ::SetEvent(goOn);
  owner.join();
  ::CloseHandle(goOn);
  if (!hung) GTEST_SKIP() << "this system never deemed the window hung";
}

}  // namespace
}  // namespace win32
