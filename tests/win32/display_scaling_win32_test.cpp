// The program's windows at the display's scaling: the floater, the different-patient warning, the
// status window and a message dialog measure their 96-dpi layouts scaled to the dots per inch
// they are drawn at, and they lay themselves out again on a monitor of another scaling.
// tests/win32/display_scaling.sh runs these again with the Wine prefix at 144 and 192 dpi, where
// FLOATER_EXPECT_DPI says which scaling must be in force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/floater_layout.h"
#include "app/win32/control_ids.h"
#include "app/win32/floater_window.h"
#include "app/win32/warning_form.h"
#include "dbtools/win32/dialogs_win32.h"
#include "dbtools/win32/dpi.h"
#include "dbtools/win32/progress_window_win32.h"
#include "shown_floater.h"

namespace win32 {
namespace {

SIZE WindowSize(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

SIZE ClientSize(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return {r.right, r.bottom};
}

// The pixel height of the font a control draws with.
int FontHeight(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)),
               sizeof(font), &font);
  return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

// What each window measures at the scalings the tests run at, written out rather than computed,
// so that a wrong rounding or a size left unscaled shows.
struct Expected {
  UINT dpi;
  SIZE floater;        // with the patient information
  int topBarOnly;      // its height without it
  int closeButton;     // the "X" button's side
  int patientName;     // Label2's font height
  SIZE warning;        // client area
  int warningFont;
  SIZE status;         // the status window's client area
  int dialogButton;    // a message dialog's button height
  int dialogIcon;      // and its icon's side
};
constexpr Expected kExpected[] = {
    {96, {240, 110}, 33, 15, 13, {525, 366}, 27, {296, 117}, 23, 32},
    {144, {360, 165}, 50, 23, 20, {788, 549}, 41, {444, 176}, 35, 48},
    {192, {480, 220}, 66, 30, 26, {1050, 732}, 54, {592, 234}, 46, 64},
};

const Expected* ExpectedAt(UINT dpi) {
  for (const Expected& e : kExpected) {
    if (e.dpi == dpi) return &e;
  }
  return nullptr;
}

// The scaling in force; when the script asked for one, it must be that one.
const Expected& CurrentScaling() {
  const UINT dpi = SystemDpi();
  if (const char* wanted = std::getenv("FLOATER_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(wanted))) << "the prefix's LogPixels did not apply";
  }
  const Expected* e = ExpectedAt(dpi);
  if (!e) {
    ADD_FAILURE() << "no expected sizes at " << dpi << " dpi";
    return kExpected[0];
  }
  return *e;
}

class FloaterScaling : public test_support::ShownFloaterTest {
 protected:
  void Expect(const Expected& e, const char* where) {
    SCOPED_TRACE(std::string(where) + " at " + std::to_string(e.dpi) + " dpi");
    const SIZE floater = WindowSize(Main());
    EXPECT_EQ(floater.cx, e.floater.cx);
    EXPECT_EQ(floater.cy, e.floater.cy);
    const SIZE close = WindowSize(window->Control("Button1"));
    EXPECT_EQ(close.cx, e.closeButton);
    EXPECT_EQ(close.cy, e.closeButton);
    EXPECT_EQ(FontHeight(window->Control("Label2")), e.patientName);
    // The "X" stays in the top right corner.
    RECT main{}, button{};
    ::GetWindowRect(Main(), &main);
    ::GetWindowRect(window->Control("Button1"), &button);
    EXPECT_NEAR(main.right - button.right, e.dpi * 3 / 96, 1);
  }
};

TEST_F(FloaterScaling, WindowComponentsAndFontsFollowTheDisplayScaling) {
  const Expected& e = CurrentScaling();
  Expect(e, "created");
  // "Visa patientinformation" off leaves the top bar, scaled as well; on again, the whole window.
  window->SetWindowHeight(app::kFormHeightTopBarOnly);
  EXPECT_EQ(WindowSize(Main()).cy, e.topBarOnly);
  window->SetWindowHeight(app::kFormHeightWithPatientInfo);
  EXPECT_EQ(WindowSize(Main()).cy, e.floater.cy);
}

TEST_F(FloaterScaling, MovingToAMonitorOfAnotherScalingLaysTheWindowOutAgain) {
  const Expected& start = CurrentScaling();
  window->SetWindowHeight(app::kFormHeightTopBarOnly);
  // A narrower journal button (the tool button's) keeps its 96-dpi width through the change.
  window->SetWidth("BitBtn1", 55);
  for (const Expected& e : kExpected) {
    RECT suggested{100, 50, 100 + e.floater.cx, 50 + e.topBarOnly};
    ::SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(e.dpi, e.dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    SCOPED_TRACE(std::to_string(e.dpi) + " dpi");
    RECT r{};
    ::GetWindowRect(Main(), &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, e.floater.cx);
    EXPECT_EQ(r.bottom - r.top, e.topBarOnly);
    EXPECT_EQ(WindowSize(window->Control("BitBtn1")).cx, Scaled(55, e.dpi));
    EXPECT_EQ(WindowSize(window->Control("Button1")).cx, e.closeButton);
    EXPECT_EQ(FontHeight(window->Control("Label2")), e.patientName);
    // Showing the patient information again gives the whole window at the new scaling.
    window->SetWindowHeight(app::kFormHeightWithPatientInfo);
    EXPECT_EQ(WindowSize(Main()).cy, e.floater.cy);
    window->SetWindowHeight(app::kFormHeightTopBarOnly);
  }
  // Back where it started, nothing has grown or shrunk by rounding.
  RECT suggested{0, 0, start.floater.cx, start.topBarOnly};
  ::SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(start.dpi, start.dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  window->SetWidth("BitBtn1", 111);
  window->SetWindowHeight(app::kFormHeightWithPatientInfo);
  Expect(start, "back");
}

TEST(WarningScaling, TheWarningAndItsFontFollowTheDisplayScaling) {
  const Expected& e = CurrentScaling();
  TfrmVarning warning([] { return HWND{}; });
  struct Seen {
    TfrmVarning* warning;
    SIZE client{};
    int font = 0;
    bool found = false;
  };
  static Seen seen;
  seen = Seen{&warning};
  // Measured from inside the warning's modal loop, then closed.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = ::FindWindowW(L"#32770", L"VARNING för olika personnummer!");
    if (!dialog || seen.found) return;
    seen.found = true;
    seen.client = ClientSize(dialog);
    seen.font = FontHeight(::GetDlgItem(dialog, kIdlblVarningtext));
    seen.warning->Close();
  });
  warning.ShowModal("VARNING!\r\rOlika patienter aktiva i Tovald och Quentora Dental!\r"
                    "Tovald: 19121212-1212\rQuentora Dental: 19010101-0101");
  ::KillTimer(nullptr, timer);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.client.cx, e.warning.cx);
  EXPECT_EQ(seen.client.cy, e.warning.cy);
  EXPECT_EQ(seen.font, e.warningFont);
}

TEST(StatusWindowScaling, TheStatusWindowFollowsTheDisplayScaling) {
  const Expected& e = CurrentScaling();
  TfrmProgress form("");
  const SIZE client = ClientSize(form.Handle());
  EXPECT_EQ(client.cx, e.status.cx);
  EXPECT_EQ(client.cy, e.status.cy);
  EXPECT_EQ(ClientSize(form.Animate1()).cy, Scaled(60, e.dpi));

  // On a monitor of another scaling its contents are laid out for that one. (The frame around
  // them stays the one this monitor draws, the message being a pretended move.)
  const Expected& other = kExpected[e.dpi == 192 ? 0 : 2];
  RECT suggested{10, 10, 10 + other.status.cx, 10 + other.status.cy};
  ::SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(other.dpi, other.dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  RECT moved{};
  ::GetWindowRect(form.Handle(), &moved);
  EXPECT_EQ(moved.left, 10);
  EXPECT_EQ(moved.top, 10);
  EXPECT_EQ(ClientSize(form.Animate1()).cy, Scaled(60, other.dpi));
  EXPECT_EQ(ClientSize(form.Label1()).cy, Scaled(28, other.dpi));
  EXPECT_EQ(FontHeight(form.Label1()), std::abs(MessageFontForDpi(other.dpi).lfHeight));
}

TEST(DialogScaling, AMessageDialogsButtonsAndIconFollowTheDisplayScaling) {
  const Expected& e = CurrentScaling();
  struct Seen {
    SIZE button{};
    SIZE icon{};
    bool found = false;
  };
  static Seen seen;
  seen = Seen{};
  // Measured from inside the dialog's modal loop, then answered.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = ::FindWindowW(L"#32770", L"Information");
    if (!dialog || seen.found) return;
    seen.found = true;
    seen.button = WindowSize(::GetDlgItem(dialog, IDOK));
    seen.icon = WindowSize(::GetDlgItem(dialog, 100));  // the icon's control
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  Win32Dialogs dialogs;
  dialogs.ShowMessage(dbtools::DialogKind::Information, "Patienten har sparats.",
                      {dbtools::DialogButton::Ok}, dbtools::DialogButton::Ok);
  ::KillTimer(nullptr, timer);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.button.cy, e.dialogButton);
  EXPECT_EQ(seen.icon.cx, e.dialogIcon);
}

}  // namespace
}  // namespace win32
