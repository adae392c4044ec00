/*
 * Exercises FloaterWindow, the real Win32 window built from the floater's component and menu
 * specs, through the ShownFloaterTest fixture and its window, form, settings, messages and ids.
 * Most checks send or post the same messages the system would, such as WM_COMMAND,
 * WM_CTLCOLORSTATIC, tray callbacks, WM_SETCURSOR and WM_CLOSE. They then read back window state,
 * menu check marks and stored settings. Timer-driven behaviour is awaited with Pump and PumpUntil,
 * and dragging uses real mouse input, so those tests depend on the message queue being serviced.
 * One test stands alone: it builds the window while a CBT hook refuses a window creation, and
 * checks that nothing is left behind.
 */
#include "app/win32/floater_window.h"
#include "app/win32/progress_host_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/floater_layout.h"
#include "app/floater_names.h"
#include "app/win32/control_ids.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/desktop_win32.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "shown_floater.h"

namespace win32 {
namespace {

using namespace std::chrono_literals;

using test_support::Pump;
using test_support::PumpUntil;

// Fixed 64-character buffer; longer class names come back cut short.
std::string ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return Narrow(name);
}

std::string TextOf(HWND hwnd) {
  wchar_t text[256] = {};
  ::GetWindowTextW(hwnd, text, 256);
  return Narrow(text);
}

// EnumChildWindows visits every descendant, not only direct children, so controls inside panels
// and group boxes are found too. The callback returns FALSE to stop at the first control with the
// id, and the result stays nullptr when none matches.
HWND DescendantWithId(HWND parent, int id) {
  struct Search {
    int id;
    HWND found = nullptr;
  } search{id};
  ::EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(hwnd) != s->id) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class FloaterWindowTest : public test_support::ShownFloaterTest {
 protected:
  std::string Setting(const std::string& name) {
    return settings.ReadSetting(app::kFloaterSection, name);
  }
  // Screen coordinates of the main window, so a height is bottom minus top.
  RECT Rect() {
    RECT r{};
    ::GetWindowRect(Main(), &r);
    return r;
  }
  // Notification code 0 in the high word is what a menu item sends; SendMessageW runs the handler
  // before returning.
  void Command(int id) { ::SendMessageW(Main(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
};

TEST_F(FloaterWindowTest, EveryComponentIsARealChildWindowFoundByItsIdWithItsCaption) {
  EXPECT_EQ(ClassOf(Main()), "TOrvenaFloaterFrm");
  EXPECT_EQ(TextOf(Main()), "QuentoraDenatlFloaterFrm");
  EXPECT_EQ(ClassOf(window->ApplicationWindow()), "TApplication");
  EXPECT_EQ(TextOf(window->ApplicationWindow()), "Quentora Dental Floater");
  // The main form is owned by the separate application window, which is the one the later tray
  // tests hide or make iconic.
  EXPECT_EQ(::GetWindow(Main(), GW_OWNER), window->ApplicationWindow());

  std::set<int> seen;
  for (const app::ComponentSpec& layout : app::FloaterComponents()) {
    SCOPED_TRACE(std::string(layout.name));
    const int id = FloaterIdOf(layout.name);
    ASSERT_NE(id, 0);
    // insert(...).second is false for a repeat, so this proves every component has its own id.
    EXPECT_TRUE(seen.insert(id).second);
    const HWND hwnd = DescendantWithId(Main(), id);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(hwnd, window->Control(layout.name));
    EXPECT_EQ(TextOf(hwnd), layout.caption);
    using K = app::ComponentKind;
    // BitButton and GroupBox map to the system "Button" class and every remaining kind to
    // "Static". The comparison ignores case because the system may report class names in a
    // different case.
    const char* expectedClass = layout.kind == K::Panel         ? "TPanel"
                                : layout.kind == K::ProgressBar ? "msctls_progress32"
                                : layout.kind == K::ListBox     ? "ListBox"
                                : (layout.kind == K::Button || layout.kind == K::BitButton ||
                                   layout.kind == K::GroupBox)
                                    ? "Button"
                                    : "Static";
    EXPECT_STRCASEEQ(ClassOf(hwnd).c_str(), expectedClass);
  }
  for (const app::MenuItemSpec& item : app::FloaterMenuItems()) {
    // Separator items, captioned "-", get no command id.
    if (item.caption != "-") {
      EXPECT_NE(FloaterIdOf(item.name), 0) << item.name;
    }
  }
  EXPECT_EQ(window->MenuCaption("Version1"), "Version:4.10.2");
  EXPECT_EQ(window->MenuCaption("terstllQuentoradatabaskoppling1"),
            "Återställ Quentora databaskoppling");
}

TEST_F(FloaterWindowTest, ControlsAreColouredAsTheComponentsSay) {
  struct Case {
    const char* name;
    COLORREF text;
    COLORREF back;
  } const cases[] = {
      {"Label2", RGB(0, 128, 0), ::GetSysColor(COLOR_BTNFACE)},
      {"Panel6", RGB(128, 0, 0), ::GetSysColor(COLOR_BTNFACE)},
      {"Panel2", ::GetSysColor(COLOR_WINDOWTEXT), RGB(192, 192, 192)},
  };
  HDC dc = ::CreateCompatibleDC(nullptr);
  // WM_CTLCOLORSTATIC goes to the control's parent, which sets the text and back colours on the
  // memory DC it is handed; reading them back shows the colours that painting would use.
  auto Colours = [&](const char* name) {
    const HWND control = window->Control(name);
    ::SendMessageW(::GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(control));
    return std::make_pair(::GetTextColor(dc), ::GetBkColor(dc));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Colours(c.name), std::make_pair(c.text, c.back));
  }
  // Colour changes made at run time take effect on the next WM_CTLCOLORSTATIC, with no repaint
  // needed for the check.
  window->SetFontColor("Label2", app::Rgb(255, 0, 0));
  window->SetBackColor("Panel2", app::Rgb(0, 0, 255));
  EXPECT_EQ(Colours("Label2").first, RGB(255, 0, 0));
  EXPECT_EQ(Colours("Panel2").second, RGB(0, 0, 255));
  ::DeleteDC(dc);
}

TEST_F(FloaterWindowTest, OfTheStackedLowerPanelsTheOneBroughtToFrontIsTheOneSeen) {
  // At the lower area's centre, the child of the main window that a click would reach.
  auto Seen = [&] {
    const POINT centre{app::kFormWidth / 2, 66 + 20};
    // ChildWindowFromPointEx returns the topmost visible child at the point, so the result follows
    // the panels' z-order. Bringing Panel9 to the front and then sending it to the back leaves
    // Panel5, which was brought forward before it, on top.
    return ::ChildWindowFromPointEx(Main(), centre, CWP_SKIPINVISIBLE);
  };
  EXPECT_EQ(Seen(), window->Control("Panel6"));
  window->BringToFront("Panel5");
  EXPECT_EQ(Seen(), window->Control("Panel5"));
  window->BringToFront("Panel9");
  EXPECT_EQ(Seen(), window->Control("Panel9"));
  window->SendToBack("Panel9");
  EXPECT_EQ(Seen(), window->Control("Panel5"));
}

TEST_F(FloaterWindowTest, MenuCommandsFlipTheirItemsAndSettings) {
  HMENU menu = window->Menu("PopupMenu2");
  // StayOnTop starts on: the item is checked and the window has WS_EX_TOPMOST. One command clears
  // all three together.
  ASSERT_TRUE(::GetMenuState(menu, kIdAlltidverst1, MF_BYCOMMAND) & MF_CHECKED);
  ASSERT_TRUE(::GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  Command(kIdAlltidverst1);
  EXPECT_FALSE(::GetMenuState(menu, kIdAlltidverst1, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(Setting("StayOnTop"), "0");
  EXPECT_FALSE(::GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST);

  Command(kIdVisapatientinformation1);
  EXPECT_EQ(Setting("ShowPatInfo"), "0");
  // Turning the patient information off shrinks the window to 33 pixels high and shows Panel11 in
  // its place.
  EXPECT_EQ(Rect().bottom - Rect().top, 33);
  EXPECT_TRUE(::IsWindowVisible(window->Control("Panel11")));

  Command(kIdBytlggtillpatientiTovalddirekt1);
  // Settings store a checked option as "-1" and an unchecked one as "0".
  EXPECT_EQ(Setting("ChangePatInTovaldRealtime"), "-1");
  EXPECT_TRUE(::GetMenuState(menu, kIdBytlggtillpatientiTovalddirekt1, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(FloaterWindowTest, MinimisingLeavesOnlyTheTrayIconAndAClickOnItRestores) {
  ASSERT_TRUE(window->MinimizeToTray());
  ASSERT_TRUE(window->Tray().Added());
  // Image 2 is the icon shown while no patient is set.
  EXPECT_EQ(window->Tray().Image(), 2);  // no patient shown yet
  // Explorer restarted: the icon is added again.
  ::SendMessageW(Main(), window->Tray().TaskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(window->Tray().Added());

  ::SendMessageW(window->Control("Button2"), BM_CLICK, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(Main()));
  EXPECT_FALSE(::IsWindowVisible(window->ApplicationWindow()));
  EXPECT_TRUE(window->IsMinimized());

  ::SendMessageW(Main(), kTrayMessage, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  EXPECT_TRUE(::IsWindowVisible(Main()));
  EXPECT_FALSE(window->IsMinimized());

  // Without minimise-to-tray the task-bar button stays.
  Command(kIdStartaminimerad1);
  // The kIdStartaminimerad1 command turns off the flag that MinimizeToTray reports.
  ASSERT_FALSE(window->MinimizeToTray());
  window->MinimizeApplication();
  EXPECT_FALSE(::IsWindowVisible(Main()));
  // Without the tray, minimising makes the application window iconic so its task-bar button stays,
  // and a double click on the tray message restores it.
  EXPECT_TRUE(::IsIconic(window->ApplicationWindow()));
  ::SendMessageW(Main(), kTrayMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
  EXPECT_TRUE(::IsWindowVisible(Main()));
  EXPECT_FALSE(::IsIconic(window->ApplicationWindow()));
}

TEST_F(FloaterWindowTest, TheStartTickComesASecondAfterTheFirstShowing) {
  ASSERT_TRUE(form->Timer2().Enabled());
  // Timer2 switches itself off after it fires once; Timer3 has started by then.
  EXPECT_TRUE(PumpUntil([&] { return !form->Timer2().Enabled(); }, 3000ms));
  EXPECT_TRUE(form->Timer3().Enabled());
  EXPECT_FALSE(::IsWindowVisible(Main()));  // "Starta minimerad" is on by default
}

TEST_F(FloaterWindowTest, ReceivesSetActivePersonnrWithItsTextInAnAtom) {
  const ATOM atom = ::GlobalAddAtomW(L"19121212-1212");
  ASSERT_NE(atom, 0);
  // The atom is deleted as soon as SendMessageW returns, so the handler must read its text during
  // the call; a return value of 1 acknowledges the message.
  EXPECT_EQ(::SendMessageW(Main(), ids.setActivePersonnr, 0, atom), 1);
  ::GlobalDeleteAtom(atom);
  EXPECT_EQ(form->msgpersonnr, "19121212-1212");
  EXPECT_TRUE(form->bytpersontimer().Enabled());
  EXPECT_TRUE(PumpUntil([&] { return !form->bytpersontimer().Enabled(); }));
  // After firing, the bytpersontimer has switched itself off, and Timer1 was not started.
  EXPECT_FALSE(form->Timer1().Enabled());  // a number with a hyphen does not raise the window

  // The longest atom name there is arrives whole.
  const std::wstring longest(255, L'7');
  const ATOM big = ::GlobalAddAtomW(longest.c_str());
  ASSERT_NE(big, 0);
  EXPECT_EQ(::SendMessageW(Main(), ids.setActivePersonnr, 0, big), 1);
  ::GlobalDeleteAtom(big);
  EXPECT_EQ(form->msgpersonnr, std::string(255, '7'));
}

TEST_F(FloaterWindowTest, DoubleClicksOnTheCountPanelsReachTheirHandlers) {
  std::vector<int> tabs;
  form->seams.countPanelDblClick = [&](int tab) { tabs.push_back(tab); };
  // Each panel gets a double click followed by its button release, as a real click sequence would
  // send. The order of the expected list follows this loop: Panel2→2, Panel3→5, Panel4→0,
  // Panel12→6, Panel1→7.
  for (const char* panel : {"Panel2", "Panel3", "Panel4", "Panel12", "Panel1"}) {
    const HWND hwnd = window->Control(panel);
    ASSERT_NE(hwnd, nullptr) << panel;
    ::SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  }
  // A double-click elsewhere opens no tab.
  ::SendMessageW(window->Control("Label2"), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3));
  ::SendMessageW(window->Control("Label2"), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  // Lets any work queued by the handlers run before the tabs are compared.
  Pump(20ms);
  EXPECT_EQ(tabs, (std::vector<int>{2, 5, 0, 6, 7}));
}

TEST_F(FloaterWindowTest, AnErrorInAnEventHandlerIsShownAndTheWindowGoesOn) {
  window->ReportErrorsTo(&messages);
  int ticks = 0;
  form->seams.watcherTick = [&] {
    // Only the first tick throws. Reaching a second tick proves the timer kept running after the
    // error was reported once through messages.
    if (++ticks == 1) throw std::runtime_error("Anslutningen bröts");
  };
  form->Timer3().SetInterval(20ms);
  form->Timer3().Start();
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "Anslutningen bröts");
  EXPECT_TRUE(window->IsOpen());
}

// The progress display's hourglass stays while the pointer moves over the window, until it is
// switched off again.
TEST_F(FloaterWindowTest, TheHourglassStaysOverTheWindowUntilItIsSwitchedOff) {
  // Default parts are enough here, since only SetHourglass is used.
  Win32ProgressHost host{ProgressHostParts{}};
  const HCURSOR hourglass = ::LoadCursorW(nullptr, IDC_WAIT);
  const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  // WM_SETCURSOR with HTCLIENT and WM_MOUSEMOVE is what the system sends as the pointer moves over
  // a client area. The window's answer decides the cursor, which GetCursor then reports.
  auto MoveOver = [](HWND hwnd) {
    ::SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  };
  host.SetHourglass(true);
  for (HWND hwnd : {Main(), window->Control("Label2"), window->Control("Panel2")}) {
    MoveOver(hwnd);
    EXPECT_EQ(::GetCursor(), hourglass);
  }
  host.SetHourglass(false);
  MoveOver(window->Control("Label2"));
  EXPECT_EQ(::GetCursor(), arrow);
}

// Window handles run out while the components are made: the constructor fails cleanly, its
// windows torn down before the maps their last messages read, and the next window works.
TEST(FloaterWindowCreation, AFailureAmongTheComponentsLeavesNoWindowAndNoDamage) {
  // These are static because the hook is a capture-less lambda turned into a function pointer, so
  // it can reach only static state.
  static int created = 0;
  static int failAt = 0;
  created = 0;
  failAt = 12;  // after the application and main windows, among the components
  HHOOK hook = ::SetWindowsHookExW(
      WH_CBT,
      [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Returning nonzero from HCBT_CREATEWND makes the system refuse the creation, so the 12th
        // CreateWindow call on this thread fails. The application and main windows come first, so
        // the failure falls among the components.
        if (code == HCBT_CREATEWND && ++created == failAt) return 1;  // refused
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
      },
      nullptr, ::GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  Win32Desktop desktop;
  const app::PatientMessages ids = app::RegisterPatientMessages(desktop);
  EXPECT_THROW(FloaterWindow(::GetModuleHandleW(nullptr), ids), Win32Error);
  ::UnhookWindowsHookEx(hook);
  // Checks that creation did reach the refused call, so the throw came from that failure.
  EXPECT_GT(created, failAt - 1);
  int left = 0;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM count) -> BOOL {
        // Counts top-level windows of the main and application classes still on this thread; after
        // a failed construction there must be none.
        if (ClassOf(hwnd) == app::kMainWindowClass || ClassOf(hwnd) == app::kApplicationClass)
          ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&left));
  EXPECT_EQ(left, 0);
  // A successful construction afterwards shows that the failure did not damage the shared
  // window-class or message setup.
  FloaterWindow next(::GetModuleHandleW(nullptr), ids);
  EXPECT_NE(next.Control("Label2"), nullptr);
}

TEST_F(FloaterWindowTest, F1FromAnyControlReachesTheWindow) {
  MSG key{window->Control("Label2"), WM_KEYDOWN, VK_F1, 0};
  // F1 aimed at any control of the window leads to one info message about the help file. The same
  // key aimed at the desktop window is ignored, so the count stays at one.
  window->PreTranslate(key);
  ASSERT_EQ(messages.infos.size(), 1u);
  EXPECT_NE(messages.infos[0].find("Hittade inte hjälpfilen!"), std::string::npos);
  MSG elsewhere{::GetDesktopWindow(), WM_KEYDOWN, VK_F1, 0};
  window->PreTranslate(elsewhere);
  EXPECT_EQ(messages.infos.size(), 1u);
}

TEST_F(FloaterWindowTest, DraggingWithTheMouseFromThePatientNameButNotFromTheButtons) {
  window->MoveWindow(100, 100);
  Command(kIdAlltidverst1);  // a normal window: the test's mouse input must reach it either way
  Command(kIdAlltidverst1);
  // Drives real input: the cursor is placed and the left button is pressed and released through
  // SendInput. The INPUT's dx and dy stay 0, so SetCursorPos alone gives the position. Pumping
  // between steps lets the window handle each event before the next arrives.
  auto Drag = [&](HWND from, int dx, int dy) {
    RECT r;
    ::GetWindowRect(from, &r);
    const POINT start{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    INPUT input{};
    input.type = INPUT_MOUSE;
    ::SetCursorPos(start.x, start.y);
    Pump(50ms);
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    ::SendInput(1, &input, sizeof(input));
    Pump(50ms);
    ::SetCursorPos(start.x + dx, start.y + dy);
    Pump(50ms);
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(1, &input, sizeof(input));
    Pump(50ms);
  };
  Drag(window->Control("Label2"), 30, 20);
  // Dragging by (30, 20) from (100, 100) moves the window to (130, 120); the next drag by (−10, 5)
  // gives (120, 125).
  EXPECT_EQ(Rect().left, 130);
  EXPECT_EQ(Rect().top, 120);
  Drag(window->Control("Panel2"), -10, 5);  // a count panel, inside its group
  EXPECT_EQ(Rect().left, 120);
  EXPECT_EQ(Rect().top, 125);
  // A drag that starts on a button leaves the window where it was.
  Drag(window->Control("BitBtn1"), 40, 40);
  EXPECT_EQ(Rect().left, 120);
  EXPECT_EQ(Rect().top, 125);
}

TEST_F(FloaterWindowTest, ClosingStoresTheNormalPositionAndEndsTheLoop) {
  window->MoveWindow(200, 150);
  ::SendMessageW(Main(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(window->IsOpen());
  EXPECT_EQ(Setting("Formleft"), "200");
  EXPECT_EQ(Setting("Formtop"), "150");
  MSG message;
  EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FloaterWindowTest, ClosingFromTheTrayStoresWhereTheWindowWillReopen) {
  window->MoveWindow(300, 250);
  // The position stored while minimised is still the normal one given to MoveWindow, so the window
  // reopens at (300, 250).
  window->MinimizeApplication();
  ::SendMessageW(window->Control("Button1"), BM_CLICK, 0, 0);  // only for the test: it is hidden
  EXPECT_FALSE(window->IsOpen());
  EXPECT_EQ(Setting("Formleft"), "300");
  EXPECT_EQ(Setting("Formtop"), "250");
}

}  // namespace
}  // namespace win32
