#pragma once
// The real floater window on in-memory settings, shell and messages, created and shown as at
// start, for the tests that drive or measure it; and the message pump they run it with.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/floater_form.h"
#include "app/patient_messages.h"
#include "app/win32/floater_window.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/desktop_win32.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"

namespace win32::test_support {

// Runs this thread's messages until the condition holds or the time is up; the condition's last
// value.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

inline void Pump(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

class ShownFloaterTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override {
    form.reset();
    window.reset();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // A new window and form, as a new start makes them.
  void Open() {
    form.reset();
    window.reset();
    ids = app::RegisterPatientMessages(desktop);
    window = std::make_unique<FloaterWindow>(::GetModuleHandleW(nullptr), ids);
    form = std::make_unique<app::TOrvenaFloaterFrm>(
        app::FloaterPorts{*window, window->Timers(), settings, desktop, shell, messages,
                          [] { return std::string("C:\\Floater\\"); }},
        ids, std::vector<std::string>{});
    window->Attach(form.get());
    form->FormCreate();
    window->Show();
    Pump(std::chrono::milliseconds(50));
  }
  HWND Main() { return window->MainWindow(); }

  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string("C:\\Floater\\"); }};
  Win32Desktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  app::PatientMessages ids;
  std::unique_ptr<FloaterWindow> window;
  std::unique_ptr<app::TOrvenaFloaterFrm> form;
};

}  // namespace win32::test_support
