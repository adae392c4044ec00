// The watcher's reading of real windows: class names as the system reports them, texts asked for
// with WM_GETTEXT, the 128-character buffers, dialogs of the system's dialog class.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/watcher.h"
#include "dbtools/win32/desktop_win32.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

constexpr wchar_t kMainClass[] = L"WindowsForms10.Window.8.app.0.watchertest";
constexpr wchar_t kStaticClass[] = L"WindowsForms10.STATIC.app.0.watchertest";

dbtools::WindowId Id(HWND hwnd) { return reinterpret_cast<dbtools::WindowId>(hwnd); }

// Windows made for one test, destroyed with it (children go with their parents).
struct TestWindows {
  TestWindows() {
    for (const wchar_t* name : {kMainClass, kStaticClass}) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = name;
      ::RegisterClassW(&wc);
    }
  }
  ~TestWindows() {
    for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it) ::DestroyWindow(*it);
  }
  HWND TopLevel(const wchar_t* cls, const std::string& title, bool visible = true) {
    HWND hwnd = ::CreateWindowExW(0, cls, Wide(title).c_str(),
                                  WS_POPUP | (visible ? WS_VISIBLE : 0), 10, 10, 200, 100,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    topLevel.push_back(hwnd);
    return hwnd;
  }
  HWND Child(HWND parent, const wchar_t* cls, const std::string& text) {
    HWND hwnd = ::CreateWindowExW(0, cls, Wide(text).c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 100,
                                  20, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }
  std::vector<HWND> topLevel;
};

TEST(WatcherWin32Test, FindsAndReadsTheMainWindowAndTheDialog) {
  TestWindows w;
  Win32Desktop desktop;
  HWND main = w.TopLevel(kMainClass, "Quentora Dental - Klinik Öst");
  w.Child(main, kStaticClass, "Aktuell patient");
  w.Child(main, kStaticClass, "19121212-1212 Tolvan Tolvansson");
  HWND dialog = w.TopLevel(L"#32770", "Uppdatering av tidsbeställning");
  w.Child(dialog, L"Edit", " 20000101-0001 ");
  HWND hidden = w.TopLevel(kStaticClass, "Quentora Dental dold", false);

  const auto snapshot = app::DesktopSnapshot::Take(desktop);
  EXPECT_EQ(snapshot.FindWindowByTitleAndClass("Quentora Dental", "WindowsForms10.Window.8"),
            Id(main));
  EXPECT_EQ(snapshot.FindWindowByTitleAndClass("UPPDATERING AV TIDSBESTÄLLNING", "#32770"),
            Id(dialog));
  EXPECT_EQ(snapshot.FindWindowWithTitle("quentora dental - klinik öst"), Id(main));
  EXPECT_EQ(snapshot.FindWindowWithTitle("Quentora Dental dold"), Id(hidden));
  EXPECT_EQ(snapshot.FindWindowByTitle("Quentora Dental dold"), 0u);
  app::ControlReader reader(desktop);
  EXPECT_EQ(app::ReadPersonnrFromMainWindow(desktop, reader, Id(main)).personnr, "19121212-1212");
  EXPECT_EQ(app::ReadPersonnrFromDialog(desktop, reader, Id(dialog)).personnr, "20000101-0001");
}

TEST(WatcherWin32Test, TitlesAndTextsAreReadAsAt127Characters) {
  TestWindows w;
  Win32Desktop desktop;
  HWND main = w.TopLevel(kMainClass, "Quentora Dental " + std::string(200, 'x'));
  // The number would end at the 128th character, one past what the buffer holds.
  w.Child(main, kStaticClass, std::string(115, ' ') + "19121212-1212");

  const auto snapshot = app::DesktopSnapshot::Take(desktop);
  bool seen = false;
  for (const auto& e : snapshot.Entries()) {
    if (e.window != Id(main)) continue;
    seen = true;
    EXPECT_EQ(e.title.size(), 127u);
  }
  EXPECT_TRUE(seen);
  app::ControlReader reader(desktop);
  EXPECT_EQ(app::ReadPersonnrFromMainWindow(desktop, reader, Id(main)).personnr, "");
}

std::atomic<bool> reading{false}, ranWhileReading{false}, handled{false};

// A control whose program gives its text only once our own window has handled WM_APP (10 s at
// most), on a thread of its own.
LRESULT CALLBACK SlowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETTEXT) {
    // Answers without a text: within one process the reader's buffer is passed as it is, and
    // is gone by the time this answers.
    for (int i = 0; i < 1000 && !handled; ++i) ::Sleep(10);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    if (reading) ranWhileReading = true;
    handled = true;
    return 1;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND PlainWindow(const wchar_t* cls, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = cls;
  ::RegisterClassW(&wc);
  return ::CreateWindowExW(0, cls, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

TEST(WatcherWin32Test, AControlReadIsBoundedAndAnswersWhatIsSentToUsMeanwhile) {
  std::atomic<HWND> slow{nullptr};
  std::atomic<DWORD> slowThread{0};
  std::thread owner([&] {
    slowThread = ::GetCurrentThreadId();
    slow = PlainWindow(L"WatcherTestSlowControl", SlowProc);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::DestroyWindow(slow);
  });
  while (!slow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  HWND own = PlainWindow(L"WatcherTestOwnWindow", OwnProc);
  ASSERT_NE(own, nullptr);
  Win32Desktop desktop;
  // A control that does not answer costs the read's bound.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop.ControlText(Id(slow), 128, app::kControlReadTimeout).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));

  // While a read waits, another thread sends to our own window, as a second floater forwards a
  // number: it is answered during the read (the control answers only after that), not after it.
  reading = true;
  std::thread sender([own] {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(own, WM_APP, 0, 0, SMTO_NORMAL, 30000, &result);
  });
  desktop.ControlText(Id(slow), 128, std::chrono::milliseconds(30000));
  reading = false;
  sender.join();
  EXPECT_TRUE(ranWhileReading);
  EXPECT_TRUE(handled);
  ::PostThreadMessageW(slowThread, WM_QUIT, 0, 0);
  owner.join();
  ::DestroyWindow(own);
}

}  // namespace
}  // namespace win32
