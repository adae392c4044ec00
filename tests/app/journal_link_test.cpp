/*
 * Checks how JournalLink delivers patient messages to the journal program or to a running floater
 * window, using a fake desktop and shell. The fixture gives the link a program-folder callback and
 * a number callback that returns lookupPersonnr. RunJournal places the journal's application
 * window, and optionally its TPagesDlg main window, on the desktop. A running journal is raised or
 * restored and its main window gets the message. Text travels in a global atom that is deleted
 * afterwards. A missing journal is started only when asked and when kJournalExe exists.
 */
#include "app/journal_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/patient_messages.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_shell.h"

namespace app {
namespace {

constexpr char kProgramFolder[] = "C:\\Tovald\\";
constexpr char kJournalExe[] = "C:\\Tovald\\tovald32.exe";

struct JournalLinkTest : ::testing::Test {
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  PatientMessages ids = RegisterPatientMessages(desktop);
  // The number callback's value. A journal program started by the link receives it as PNR=.
  std::string lookupPersonnr = "19800101-1234";
  JournalLink link{desktop, shell, [] { return std::string(kProgramFolder); },
                   [this] { return lookupPersonnr; }};

  // The journal program's hidden application window and its main window.
  dbtools::WindowId application = 0, main = 0;
  // Called with minimized set, the application window starts minimised, so a restore is expected
  // instead of a raise.
  void RunJournal(bool withMainWindow = true, bool minimized = false) {
    application = desktop.AddWindow(
        {.className = "TApplication", .title = "Tovald32", .minimized = minimized});
    if (withMainWindow) main = desktop.AddWindow({.className = "TPagesDlg", .title = "Journal"});
  }
};

TEST_F(JournalLinkTest, RunningJournalIsRaisedAndItsMainWindowGetsTheMessage) {
  // Another program's application window must not be taken for the journal program.
  desktop.AddWindow({.className = "TApplication", .title = "Something else"});
  RunJournal();
  link.SendPatientMessage(PatientMessageTarget::JournalProgram, ids.setActivePatient, 42, 0, "",
                          true);
  ASSERT_EQ(desktop.sent.size(), 1u);
  EXPECT_EQ(desktop.sent[0].window, main);
  EXPECT_EQ(desktop.sent[0].message, ids.setActivePatient);
  EXPECT_EQ(desktop.sent[0].wParam, 42u);
  EXPECT_EQ(desktop.sent[0].lParam, 0);
  // The raise goes to the application window, while the message goes to the main window.
  EXPECT_THAT(desktop.raised, ::testing::ElementsAre(application));
  EXPECT_TRUE(desktop.restored.empty());
  EXPECT_TRUE(shell.executed.empty());
}

// The window is restored rather than raised. Without a main window, nothing is sent, and the
// journal is not started either, because it is running.
TEST_F(JournalLinkTest, MinimisedJournalIsRestoredAndWithoutMainWindowNothingIsSent) {
  RunJournal(/*withMainWindow=*/false, /*minimized=*/true);
  link.SendPatientMessage(PatientMessageTarget::JournalProgram, ids.setActiveFlik, 7, 2, "", true);
  EXPECT_THAT(desktop.restored, ::testing::ElementsAre(application));
  EXPECT_TRUE(desktop.raised.empty());
  EXPECT_TRUE(desktop.sent.empty());
  // Running, so not started again.
  EXPECT_TRUE(shell.executed.empty());
}

// wParam is unsigned in the fake, so -1 arrives as all bits set and reads back as -1 once cast to
// intptr_t.
TEST_F(JournalLinkTest, NegativePatientNumberReachesTheReceiverAsNegative) {
  RunJournal();
  link.SendPatientMessage(PatientMessageTarget::JournalProgram, ids.setActivePatient, -1, 0, "",
                          false);
  ASSERT_EQ(desktop.sent.size(), 1u);
  EXPECT_EQ(static_cast<std::intptr_t>(desktop.sent[0].wParam), -1);
}

// Non-empty text replaces the caller's lParam with an atom holding it. No atom is still alive
// after the send returns.
TEST_F(JournalLinkTest, TextTravelsInAnAtomThatIsGoneAfterwards) {
  RunJournal();
  link.SendPatientMessage(PatientMessageTarget::JournalProgram, ids.setActivePersonnr, 0, 99,
                          "19800101-1234", false);
  ASSERT_EQ(desktop.sent.size(), 1u);
  EXPECT_EQ(desktop.sent[0].atomText, "19800101-1234");
  EXPECT_NE(desktop.sent[0].lParam, 99);
  EXPECT_EQ(desktop.LiveAtoms(), 0u);

  // A text beginning with a control character is no text: the caller's lParam goes as it is.
  link.SendPatientMessage(PatientMessageTarget::JournalProgram, ids.setActivePersonnr, 0, 99,
                          "\t123", false);
  ASSERT_EQ(desktop.sent.size(), 2u);
  EXPECT_EQ(desktop.sent[1].lParam, 99);
  EXPECT_EQ(desktop.sent[1].atomText, "");
}

// Started only when startIfMissing is set and the program file exists. The message itself is never
// sent while the journal is not running.
TEST_F(JournalLinkTest, JournalNotRunningIsStartedWithTheLookedUpNumberOnlyWhenAskedAndPresent) {
  struct Case {
    const char* name;
    bool startIfMissing;
    bool fileExists;
    bool started;
  };
  const Case cases[] = {
      {"start, program there", true, true, true},
      {"start, program missing", true, false, false},
      {"no start", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.executed.clear();
    shell.files.clear();
    if (c.fileExists) shell.files.insert(kJournalExe);
    link.SendPatientMessage(PatientMessageTarget::JournalProgram, ids.setActiveFlik, 5, 7, "",
                            c.startIfMissing);
    EXPECT_TRUE(desktop.sent.empty());
    if (!c.started) {
      EXPECT_TRUE(shell.executed.empty());
      continue;
    }
    ASSERT_EQ(shell.executed.size(), 1u);
    const fakes::FakeShell::Started& s = shell.executed[0];
    EXPECT_EQ(s.verb, "open");
    EXPECT_EQ(s.file, kJournalExe);
    // The message and its tab code are not passed on: only the number.
    EXPECT_EQ(s.parameters, "PNR=19800101-1234");
    EXPECT_EQ(s.folder, kProgramFolder);
    EXPECT_EQ(s.show, dbtools::ShowState::Normal);
  }
}

// With runningFloater still 0, this target sends nothing and starts nothing. Once it is set, the
// message goes to that window, even though a journal program is also running.
TEST_F(JournalLinkTest, RunningFloaterGetsTheTextOnlyWhenKnown) {
  link.SendPatientMessage(PatientMessageTarget::RunningFloater, ids.setActivePersonnr, 0, 0,
                          "19800101-1234", true);
  EXPECT_TRUE(desktop.sent.empty());
  EXPECT_TRUE(shell.executed.empty());

  link.runningFloater = desktop.AddWindow({.className = "TOrvenaFloaterFrm"});
  RunJournal();  // not the target
  link.SendPatientMessage(PatientMessageTarget::RunningFloater, ids.setActivePersonnr, 0, 0,
                          "19800101-1234", true);
  ASSERT_EQ(desktop.sent.size(), 1u);
  EXPECT_EQ(desktop.sent[0].window, link.runningFloater);
  EXPECT_EQ(desktop.sent[0].atomText, "19800101-1234");
  EXPECT_TRUE(desktop.raised.empty());
}

}  // namespace
}  // namespace app
