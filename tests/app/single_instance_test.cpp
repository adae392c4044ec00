/*
 * Checks how a second start hands its text to a floater that is already running, and reports
 * whether one was found. The fixture builds a fake desktop holding unrelated windows and registers
 * the four patient messages on it. Each test then adds the application and main windows it needs.
 * A running floater counts only when a window with the application class and title exists and a
 * top-level window of the main class is found. The text travels in an atom that lives only while
 * the message is being sent.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/floater_names.h"
#include "fakes/fake_desktop.h"

namespace app {
namespace {

using fakes::FakeDesktop;

// A desktop with some unrelated windows; tests add a running floater as they need.
struct SingleInstanceTest : ::testing::Test {
  FakeDesktop desktop;
  // Registered while the fixture is built, before SetUp adds any windows, so each test in the
  // fixture starts from the same message identifiers.
  PatientMessages ids = RegisterPatientMessages(desktop);
  std::intptr_t reply = 0;

  void SetUp() override {
    desktop.AddWindow({.className = "Shell_TrayWnd", .title = ""});
    desktop.AddWindow({.className = "TPagesDlg", .title = "Tovald32"});
  }
  dbtools::WindowId AddApplicationWindow() {
    return desktop.AddWindow({.className = kApplicationClass, .title = kApplicationTitle});
  }
  dbtools::WindowId AddFloater(const std::string& className = kMainWindowClass) {
    return desktop.AddWindow({.className = className,
                              .title = kMainWindowCaption,
                              .onMessage = [this](std::uint32_t, std::uintptr_t, std::intptr_t) {
                                // Runs when the fake delivers a sent message. Its return becomes
                                // the result of the send, and setting reply shows the message was
                                // delivered.
                                return reply = 1;
                              }});
  }
};

TEST_F(SingleInstanceTest, RegistersTheFourMessagesInTheirOrder) {
  FakeDesktop fresh;
  const PatientMessages registered = RegisterPatientMessages(fresh);
  // The fake hands out identifiers in the order names are first registered.
  EXPECT_LT(registered.getActivePatient, registered.setActiveFlik);
  EXPECT_LT(registered.setActiveFlik, registered.setActivePatient);
  EXPECT_LT(registered.setActivePatient, registered.setActivePersonnr);
  // Registering a name a second time gives back the identifier it already has, not a new one.
  EXPECT_EQ(fresh.RegisterMessage("SET_ACTIVE_PERSONNR"), registered.setActivePersonnr);
}

TEST_F(SingleInstanceTest, HandsAPersonnrOverInAnAtomThatLivesOnlyDuringTheSend) {
  AddApplicationWindow();
  const auto floater = AddFloater();
  EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, "19121212-1212"));
  ASSERT_EQ(desktop.sent.size(), 1u);
  const auto& sent = desktop.sent[0];
  EXPECT_EQ(sent.window, floater);
  EXPECT_EQ(sent.message, ids.setActivePersonnr);
  EXPECT_EQ(sent.wParam, 0u);
  EXPECT_NE(sent.lParam, 0);
  EXPECT_EQ(sent.atomText, "19121212-1212");
  // The message is sent, not posted, so the atom can be deleted as soon as the call returns. No
  // atom remains live afterwards.
  EXPECT_FALSE(sent.posted);
  EXPECT_EQ(reply, 1);
  EXPECT_EQ(desktop.LiveAtoms(), 0u);
}

TEST_F(SingleInstanceTest, TextThatIsNotPresentIsSentWithoutAnAtom) {
  AddApplicationWindow();
  AddFloater();
  // Empty text, one space, a leading tab and a leading control character each go out with lParam
  // 0. The next test forwards "  " and " x" unchanged.
  for (const std::string& text : std::vector<std::string>{"", " ", "\t19121212-1212", "\x01x"}) {
    SCOPED_TRACE("[" + text + "]");
    desktop.sent.clear();
    EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, text));
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_EQ(desktop.sent[0].lParam, 0);
    EXPECT_EQ(desktop.sent[0].wParam, 0u);
  }
}

TEST_F(SingleInstanceTest, AnyPresentTextIsForwardedUnchanged) {
  AddApplicationWindow();
  AddFloater();
  for (const std::string text : {"UPDATE_ALL", "C:\\Data\\Tandvård.udl", "  ", " x", "ÅÄÖ"}) {
    SCOPED_TRACE("[" + text + "]");
    desktop.sent.clear();
    EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, text));
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_EQ(desktop.sent[0].atomText, text);
  }
}

TEST_F(SingleInstanceTest, ATextWithoutAnAtomSendsNothingButStillEndsTheSecondStart) {
  AddApplicationWindow();
  AddFloater();
  // 255 characters still fit in an atom. 256 do not, so nothing is sent, yet the call still
  // returns true and the second start ends.
  const std::string fits(255, '1');
  EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, fits));
  ASSERT_EQ(desktop.sent.size(), 1u);
  EXPECT_EQ(desktop.sent[0].atomText, fits);

  desktop.sent.clear();
  EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, std::string(256, '1')));
  EXPECT_TRUE(desktop.sent.empty());
  EXPECT_EQ(desktop.LiveAtoms(), 0u);
}

TEST_F(SingleInstanceTest, FindsNoFloaterWithoutItsApplicationWindowOrMainWindow) {
  AddFloater();  // a main window alone is not enough
  EXPECT_FALSE(ForwardToRunningInstance(desktop, ids, "x"));
  // Without the application window, no top-level enumeration happens at all.
  EXPECT_EQ(desktop.topLevelEnumerations, 0);

  // Right class but the wrong title, so this is not the floater's application window.
  desktop.AddWindow({.className = kApplicationClass, .title = "Tovald32"});  // another program
  EXPECT_FALSE(ForwardToRunningInstance(desktop, ids, "x"));

  FakeDesktop starting;  // the first floater has its application window but no main window yet
  starting.AddWindow({.className = kApplicationClass, .title = kApplicationTitle});
  EXPECT_FALSE(ForwardToRunningInstance(starting, RegisterPatientMessages(starting), "x"));
  EXPECT_TRUE(desktop.sent.empty());
  EXPECT_TRUE(starting.sent.empty());
}

TEST_F(SingleInstanceTest, ClassNamesCompareIgnoringCaseWithinFortyNineCharacters) {
  struct Case {
    std::string className;
    bool found;
  } const cases[] = {
      {"TOrvenaFloaterFrm", true},
      {"torvenafloaterfrm", true},
      {"TORVENAFLOATERFRM", true},
      {"TOrvenaFloaterFrm2", false},
      {"TOrvenaFloater", false},
      // Only 49 characters are read: a longer class that starts with them still differs.
      {std::string(kMainWindowClass) + std::string(40, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    FakeDesktop d;
    d.AddWindow({.className = kApplicationClass, .title = kApplicationTitle});
    d.AddWindow({.className = c.className});
    // Each case gets its own desktop so that a window from an earlier case cannot satisfy the
    // search.
    EXPECT_EQ(ForwardToRunningInstance(d, RegisterPatientMessages(d), "x"), c.found);
  }
}

TEST_F(SingleInstanceTest, SkipsTheApplicationWindowAndTakesTheFirstMatch) {
  // An application window of the main window's class must not be taken for the main window.
  const auto app = desktop.AddWindow({.className = kMainWindowClass, .title = kApplicationTitle});
  desktop.At(app).className = kApplicationClass;
  const auto first = AddFloater("torvenafloaterfrm");
  AddFloater();
  EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, "x"));
  ASSERT_EQ(desktop.sent.size(), 1u);
  // The lower-case match was added first and is the only window messaged. The second floater
  // receives nothing.
  EXPECT_EQ(desktop.sent[0].window, first);
}

TEST_F(SingleInstanceTest, AHungFloaterDoesNotHangTheSecondStart) {
  AddApplicationWindow();
  const auto floater = AddFloater();
  // The window never answers, yet the call returns true, one send is recorded, and the atom is
  // freed.
  desktop.At(floater).hung = true;
  EXPECT_TRUE(ForwardToRunningInstance(desktop, ids, "19121212-1212"));
  EXPECT_EQ(desktop.sent.size(), 1u);
  EXPECT_EQ(desktop.LiveAtoms(), 0u);
}

}  // namespace
}  // namespace app
