/*
 * Tests ProgressDisplay, which shows progress either by sending registered messages to the window
 * of a separate progress application or, when no usable application is found, by opening an
 * internal status window. The fixture builds one display over fakes for the desktop, shell,
 * version resource, status window and host. The desktop records every message, and Sent turns the
 * entries added since its previous call into registered names, so each check sees only the latest
 * traffic. Most tests drive ShowProgress, ShowStatus and HideProgress and then inspect the nesting
 * count, the hourglass, the leftover atoms and which window got which message. Others cover
 * choosing the application file, the one-time update check, starting the program, picking the
 * window class by version, and the free helpers that build the command line and the elapsed
 * caption.
 */
#include "dbtools/progress_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_desktop.h"
#include "fakes/fake_progress_host.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_status_window.h"
#include "fakes/fake_version_resource.h"

namespace dbtools {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Two candidate locations of the application; a test makes one exist by inserting its path into
// shell.files, and the cases below use that to decide which copy is chosen.
constexpr const char* kSuiteApp = "C:\\users\\u\\AppData\\Roaming\\Norlent\\Norlent Suite\\NX_ProgressApp.exe";
constexpr const char* kProgramApp = "C:\\Floater\\NX_ProgressApp.exe";
// The fixture maps this number to "WM_QUIT" by hand, because it is not registered with the fake
// desktop like the NX_ messages are.
constexpr std::uint32_t kWmQuit = 0x0012;

// Also keeps the time-out of every send.
class TimedDesktop : public fakes::FakeDesktop {
 public:
  // Stores the time-out before delegating. When every recorded entry was sent rather than posted,
  // timeouts[i] therefore belongs to desktop.sent[i].
  std::optional<std::intptr_t> Send(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam,
                                    std::chrono::milliseconds timeout) override {
    timeouts.push_back(timeout);
    return FakeDesktop::Send(window, message, wParam, lParam, timeout);
  }
  std::vector<std::chrono::milliseconds> timeouts;
};

// A started progress application opens its window while the start is waited for.
class StartingShell : public fakes::FakeShell {
 public:
  // Records how the program was asked to show. After a successful fake start it adds a window of
  // windowClass, so that a search the display makes right after the start finds it.
  bool StartProcessAndWait(const std::string& commandLine, ShowState show) override {
    shows.push_back(show);
    const bool started = FakeShell::StartProcessAndWait(commandLine, show);
    if (started && desktop && !windowClass.empty())
      desktop->AddWindow({.className = windowClass});
    return started;
  }
  // Set by the fixture's constructor; left null, no window is ever added.
  fakes::FakeDesktop* desktop = nullptr;
  std::string windowClass;  // empty: the started program opens no window
  std::vector<ShowState> shows;
};

class ProgressDisplayTest : public ::testing::Test {
 protected:
  // Links the shell to the fixture's desktop and registers each NX_ message, keeping the returned
  // number so that Sent can report names instead of numbers.
  ProgressDisplayTest() {
    shell.desktop = &desktop;
    for (const char* name : {"NX_SET_ACTIVE_CAPTION", "NX_SET_ACTIVE_TEMA", "NX_SET_ACTIVE_STATUS",
                             "NX_SET_ACTIVE_HWND", "NX_INACTIVATE_PROGRESSAPP",
                             "NX_HIDENOW_PROGRESSAPP", "NX_ACTIVATE_PROGRESSAPP"})
      names[desktop.RegisterMessage(name)] = name;
    names[kWmQuit] = "WM_QUIT";
  }

  // A progress application that has been found and whose window runs.
  WindowId AppReady(int version = 4106) {
    // Fills in the display's public fields as if the lookup and update check had already run: the
    // file exists, the version is known, and updateCheckDone is true so no fetch happens. It then
    // adds a window of the class for that version. The default 4106 maps to
    // TProgressAppMessageWindow.
    display.ProgressAppFile = kSuiteApp;
    shell.files.insert(kSuiteApp);
    display.ProgressAppVersion = version;
    display.updateCheckDone = true;
    return desktop.AddWindow({.className = ProgressAppClassName(version)});
  }

  // The names of the messages sent (and posted) since the last call.
  std::vector<std::string> Sent() {
    // Starts at seen, which the previous call left at the recorded count, and moves it forward, so
    // a second call with nothing new returns an empty list. An unregistered number comes back as
    // an empty name through map operator[].
    std::vector<std::string> list;
    for (size_t i = seen; i < desktop.sent.size(); ++i) list.push_back(names[desktop.sent[i].message]);
    seen = desktop.sent.size();
    return list;
  }

  TimedDesktop desktop;
  StartingShell shell;
  fakes::FakeVersionResource versions;
  fakes::FakeStatusWindow statusWindow;
  fakes::FakeProgressHost host;
  // Declared after the fakes it takes by reference, so those members are already built when it is
  // constructed.
  ProgressDisplay display{desktop, shell, versions, statusWindow, host};
  std::map<std::uint32_t, std::string> names;
  size_t seen = 0;
};

TEST_F(ProgressDisplayTest, RequestsNestAndTheLastHideHidesTheApplication) {
  const WindowId app = AppReady();
  host.styleName = "Carbon";
  // With a ready application, one show sends five messages in a fixed order: the style, caption
  // and status texts as atoms, then the client window, then activation.
  display.ShowProgress("Sparar", "Vänta...", 0);
  EXPECT_THAT(Sent(), ElementsAre("NX_SET_ACTIVE_TEMA", "NX_SET_ACTIVE_CAPTION",
                                  "NX_SET_ACTIVE_STATUS", "NX_SET_ACTIVE_HWND",
                                  "NX_ACTIVATE_PROGRESSAPP"));
  ASSERT_EQ(desktop.sent.size(), 5u);
  EXPECT_EQ(desktop.sent[0].atomText, "Carbon");
  EXPECT_EQ(desktop.sent[1].atomText, "Sparar");
  EXPECT_EQ(desktop.sent[2].atomText, "Vänta...");
  EXPECT_EQ(desktop.sent[3].wParam, host.applicationWindow);  // the client window
  EXPECT_EQ(desktop.sent[3].lParam, 0);
  EXPECT_EQ(desktop.sent[4].wParam, host.applicationWindow);
  for (const auto& s : desktop.sent) EXPECT_EQ(s.window, app);
  // All five first-show messages use kProgressAppTimeout.
  EXPECT_THAT(desktop.timeouts, ElementsAreArray(std::vector(5, kProgressAppTimeout)));
  // Every atom made for a text has been deleted again after its send.
  EXPECT_EQ(desktop.LiveAtoms(), 0u);
  EXPECT_TRUE(host.hourglass);

  // A nested show raises ProgressNesting to 2; Sent only discards its messages here.
  display.ShowProgress("Sparar", "Steg 2", 0);
  Sent();
  EXPECT_EQ(display.ProgressNesting, 2);

  // At nesting 2 a hide only sends the inactivate message. The hide that reaches 0 also sends the
  // hide-now message.
  display.HideProgress(false);
  EXPECT_THAT(Sent(), ElementsAre("NX_INACTIVATE_PROGRESSAPP"));
  EXPECT_EQ(display.ProgressNesting, 1);
  display.HideProgress(false);
  EXPECT_THAT(Sent(), ElementsAre("NX_INACTIVATE_PROGRESSAPP", "NX_HIDENOW_PROGRESSAPP"));
  EXPECT_EQ(display.ProgressNesting, 0);
  // One hide too many stays at 0 and hides again.
  display.HideProgress(false);
  EXPECT_THAT(Sent(), ElementsAre("NX_INACTIVATE_PROGRESSAPP", "NX_HIDENOW_PROGRESSAPP"));
  EXPECT_EQ(display.ProgressNesting, 0);
  EXPECT_FALSE(host.hourglass);
  // Index 10 is the first message of the hides: five from each of the two shows come before it.
  for (size_t i = 10; i < desktop.sent.size(); ++i) {
    EXPECT_EQ(desktop.sent[i].wParam, host.applicationWindow);
    EXPECT_EQ(desktop.timeouts[i], kSendTimeout);  // bounded, although not in a hurry
  }
}

// How far a long step has come changes the text that shows and nothing else: no request to end,
// and nothing shown when nothing showed.
TEST_F(ProgressDisplayTest, StatusChangesTheTextThatShowsWithoutARequest) {
  // Nothing has been shown yet, so a status update opens no window.
  display.ShowStatus("Hämtar", "Läser 10 av 300 filer");
  EXPECT_FALSE(statusWindow.open);
  display.ShowProgress("Hämtar", "Vänta...", 0);
  // The number of opens after this show is the baseline; a status update must change the text
  // without opening the window again.
  const int opens = statusWindow.opens;
  display.ShowStatus("Hämtar", "Läser 10 av 300 filer");
  EXPECT_EQ(statusWindow.status, "Läser 10 av 300 filer");
  EXPECT_EQ(statusWindow.opens, opens);

  // From here the application is ready and the internal window is closed, so the status goes to
  // the application.
  AppReady();
  statusWindow.Close();
  display.ShowProgress("Hämtar", "Vänta...", 0);
  Sent();
  display.ShowStatus("Hämtar", "Läser 20 av 300 filer");
  // A status update sends only the status text. It does not change the nesting count.
  EXPECT_THAT(Sent(), ElementsAre("NX_SET_ACTIVE_STATUS"));
  EXPECT_EQ(desktop.sent.back().atomText, "Läser 20 av 300 filer");
  EXPECT_EQ(display.ProgressNesting, 1);
  EXPECT_EQ(desktop.LiveAtoms(), 0u);
}

TEST_F(ProgressDisplayTest, ForcedHideHidesWhateverTheCount) {
  AppReady();
  display.ShowProgress("a", "b", 0);
  display.ShowProgress("a", "b", 0);
  Sent();
  // A forced hide sends both hide messages even at nesting 2, but the count only drops by one,
  // from 2 to 1.
  display.HideProgress(true);
  EXPECT_THAT(Sent(), ElementsAre("NX_INACTIVATE_PROGRESSAPP", "NX_HIDENOW_PROGRESSAPP"));
  EXPECT_EQ(display.ProgressNesting, 1);
}

TEST_F(ProgressDisplayTest, HungApplicationCostsOneTimeOutPerMessage) {
  const WindowId app = AppReady();
  // The fake window no longer answers, so each send waits for its time-out.
  desktop.At(app).hung = true;
  display.ShowProgress("a", "b", 0);
  // All five messages are still tried, the request still counts, and Busy is false afterwards.
  EXPECT_EQ(Sent().size(), 5u);
  EXPECT_EQ(display.ProgressNesting, 1);
  EXPECT_EQ(desktop.LiveAtoms(), 0u);
  EXPECT_FALSE(display.Busy());
  // Hiding waits on it once: after an unanswered first message the second is not sent.
  display.HideProgress(true);
  EXPECT_THAT(Sent(), ElementsAre("NX_INACTIVATE_PROGRESSAPP"));
  // The forced hide takes nesting from 1 to 0 and clears the hourglass.
  EXPECT_EQ(display.ProgressNesting, 0);
  EXPECT_FALSE(host.hourglass);
}

// Builds a text of times copies; the cases use it to reach exact lengths.
std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST_F(ProgressDisplayTest, TextsWithoutAnAtomAreNotSent) {
  struct Case {
    const char* label;
    std::string caption;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> withCaption = {"NX_SET_ACTIVE_TEMA", "NX_SET_ACTIVE_CAPTION",
                                                "NX_SET_ACTIVE_STATUS"};
  const std::vector<std::string> withoutCaption = {"NX_SET_ACTIVE_TEMA", "NX_SET_ACTIVE_STATUS"};
  // An empty caption and a 256-character caption get no atom, so their caption message is skipped
  // while the style and status messages still go out. 255 copies of ö are 510 UTF-8 bytes and are
  // still sent, so the limit counts characters, not bytes.
  const Case cases[] = {
      {"empty caption", "", withoutCaption},
      {"255 characters", Repeat("x", 255), withCaption},
      {"256 characters", Repeat("x", 256), withoutCaption},
      {"255 letters of two bytes each", Repeat("ö", 255), withCaption},
  };
  AppReady();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    display.ShowProgress(c.caption, "status", 0);
    std::vector<std::string> texts;
    // Leaves out the two messages that carry no text, so only the text messages are compared.
    for (const std::string& name : Sent())
      if (name != "NX_SET_ACTIVE_HWND" && name != "NX_ACTIVATE_PROGRESSAPP") texts.push_back(name);
    EXPECT_EQ(texts, c.expected);
    EXPECT_EQ(desktop.LiveAtoms(), 0u);
  }
}

TEST_F(ProgressDisplayTest, OnlyIfReadyShowsNothingBeforeTheApplicationWasLookedFor) {
  shell.files.insert(kSuiteApp);
  // An old-style window exists, but the application has not been looked for yet.
  desktop.AddWindow({.className = "TProgressAppMainForm"});
  // A non-zero last argument asks for a show only when the application has already been looked
  // for. Before that, the call sends nothing, opens nothing and starts nothing.
  display.ShowProgress("a", "b", 1000000);
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(statusWindow.opens, 0);
  EXPECT_THAT(shell.processes, IsEmpty());
  EXPECT_FALSE(display.updateCheckDone);
  EXPECT_TRUE(host.hourglass);  // until the next HideProgress
  EXPECT_FALSE(display.Busy());

  // Once an ordinary call has looked for the application, the same call reaches it.
  display.ShowProgress("a", "b", 0);
  EXPECT_TRUE(display.updateCheckDone);
  EXPECT_EQ(display.ProgressAppFile, kSuiteApp);
  // The count reaches 2 after three calls, so the first, non-zero call did not count.
  display.ShowProgress("a", "b", 1);
  EXPECT_EQ(display.ProgressNesting, 2);
}

TEST_F(ProgressDisplayTest, WithoutApplicationTheInternalWindowShowsAndOnlyChangesItsTexts) {
  // Absent leads to the internal window here, because no candidate file exists.
  host.queryState = ToolkitQueryState::Absent;
  display.ShowProgress("Sparar", "Vänta...", 0);
  EXPECT_TRUE(statusWindow.open);
  EXPECT_EQ(statusWindow.caption, "Sparar");
  EXPECT_EQ(statusWindow.status, "Vänta...");
  EXPECT_EQ(statusWindow.masterWindow, host.applicationWindow);
  // The host's message pump runs at least once while the window is shown.
  EXPECT_GE(host.processMessagesCalls, 1);
  EXPECT_THAT(shell.processes, IsEmpty());

  // A second show reuses the open window and only replaces both texts; opens stays 1.
  display.ShowProgress("Läser", "Patienter", 0);
  EXPECT_EQ(statusWindow.opens, 1);
  EXPECT_EQ(statusWindow.caption, "Läser");
  EXPECT_EQ(statusWindow.status, "Patienter");

  display.HideProgress(false);
  EXPECT_FALSE(statusWindow.open);
  EXPECT_FALSE(host.hourglass);
  EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(ProgressDisplayTest, AShowProgressFromInsideTheMessagePumpIsIgnored) {
  host.queryState = ToolkitQueryState::Absent;
  // The pump calls ShowProgress again while the outer call is still running. The caption left
  // behind is the outer one, and Busy being false shows the guard was released.
  host.onProcessMessages = [&] { display.ShowProgress("inre", "inre", 0); };
  display.ShowProgress("yttre", "yttre", 0);
  EXPECT_EQ(statusWindow.caption, "yttre");
  EXPECT_FALSE(display.Busy());
}

TEST_F(ProgressDisplayTest, AFailingStatusWindowDoesNotSilenceLaterRequests) {
  // A status window whose first Open throws and whose later calls succeed.
  struct FailingOnce : fakes::FakeStatusWindow {
    void Open(const std::string& caption, const std::string& status, WindowId master) override {
      if (fail) {
        fail = false;
        throw std::runtime_error("Skapa fönster misslyckades.");
      }
      FakeStatusWindow::Open(caption, status, master);
    }
    bool fail = true;
  } failing;
  host.queryState = ToolkitQueryState::Absent;
  // A display of its own over the failing window; it hides the fixture's display inside this test.
  ProgressDisplay display(desktop, shell, versions, failing, host);
  EXPECT_THROW(display.ShowProgress("a", "b", 0), std::runtime_error);
  // The exception leaves the display not busy, so the next request opens the window.
  EXPECT_FALSE(display.Busy());
  display.ShowProgress("a", "b", 0);
  EXPECT_TRUE(failing.open);
}

TEST_F(ProgressDisplayTest, CandidateFileAndUpdateCheckByQueryState) {
  using Q = ToolkitQueryState;
  struct Case {
    const char* label;
    Q query;
    std::vector<std::string> files;  // existing before the check
    bool fetchCreates;               // the update client brings the candidate
    std::string expectedFile;
    bool expectedCheckDone;
    bool expectedFetch;
  };
  // With no query, no fetch happens: the suite copy is preferred, then the program copy, and with
  // neither the suite path is kept anyway. Connected fetches into the suite path and leaves the
  // file empty when nothing arrives. NotConnected marks no check as done and uses only an existing
  // program copy.
  const Case cases[] = {
      {"no query: suite copy", Q::Absent, {kSuiteApp, kProgramApp}, false, kSuiteApp, true, false},
      {"no query: program copy", Q::Absent, {kProgramApp}, false, kProgramApp, true, false},
      {"no query, none: suite path anyway", Q::Absent, {}, false, kSuiteApp, true, false},
      {"connected: refreshed suite copy", Q::Connected, {kSuiteApp}, false, kSuiteApp, true, true},
      {"connected, none: fetched into suite", Q::Connected, {}, true, kSuiteApp, true, true},
      {"connected, none fetched", Q::Connected, {}, false, "", true, true},
      {"not connected: program copy", Q::NotConnected, {kProgramApp}, false, kProgramApp, false,
       false},
      {"not connected, none", Q::NotConnected, {}, false, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh fakes for each case, so files and windows do not carry over; only versions is shared
    // with the fixture.
    TimedDesktop desktop;
    StartingShell shell;
    fakes::FakeStatusWindow statusWindow;
    fakes::FakeProgressHost host;
    host.queryState = c.query;
    shell.files.insert(c.files.begin(), c.files.end());
    ProgressDisplay display(desktop, shell, versions, statusWindow, host);
    std::vector<std::string> fetched;
    std::string statusDuringFetch;
    // Records each fetch target and the status window's texts at that moment, so the case can
    // check what was shown during the download.
    display.fetchNewestProgressApp = [&](const std::string& file) {
      fetched.push_back(file);
      statusDuringFetch = statusWindow.open ? statusWindow.caption + "|" + statusWindow.status : "";
      if (c.fetchCreates) shell.files.insert(file);
    };
    display.ShowProgress("a", "b", 0);
    EXPECT_EQ(display.ProgressAppFile, c.expectedFile);
    EXPECT_EQ(display.updateCheckDone, c.expectedCheckDone);
    if (c.expectedFetch) {
      // With no file in the end, the fetch was still aimed at the suite path.
      EXPECT_THAT(fetched, ElementsAre(c.expectedFile.empty() ? kSuiteApp : c.expectedFile));
      EXPECT_EQ(statusDuringFetch,
                "Uppdaterar|Laddar ner ny version av NX_ProgressApp.exe, vänta...");
    } else {
      EXPECT_THAT(fetched, IsEmpty());
    }
    // Without a usable file the internal window stands in.
    EXPECT_EQ(statusWindow.open, c.expectedFile.empty() || !shell.FileExists(c.expectedFile));
  }
}

TEST_F(ProgressDisplayTest, UpdateCheckQuitsARunningOldCopyFirstAndRunsOnce) {
  shell.files.insert(kSuiteApp);
  // An older running copy of the application, found by its main-form class.
  const WindowId old = desktop.AddWindow({.className = "TProgressAppMainForm"});
  int fetches = 0;
  // The fetch removes the old window, as the quit copy would close it.
  display.fetchNewestProgressApp = [&](const std::string&) {
    ++fetches;
    desktop.RemoveWindow(old);
  };
  display.ShowProgress("a", "b", 0);
  ASSERT_FALSE(desktop.sent.empty());
  // The first recorded message is the quit, posted to the old window before anything else.
  EXPECT_EQ(names[desktop.sent[0].message], "WM_QUIT");
  EXPECT_EQ(desktop.sent[0].window, old);
  EXPECT_TRUE(desktop.sent[0].posted);
  display.HideProgress(false);
  display.ShowProgress("a", "b", 0);
  // The later show after a hide does not fetch again.
  EXPECT_EQ(fetches, 1);
}

// A copy that may not be started (unsigned where the clinic requires signatures) is never
// started: the internal window stands in. It is asked about once.
TEST_F(ProgressDisplayTest, AnUntrustedCopyIsNotStarted) {
  shell.files.insert(kSuiteApp);
  host.parameters = {"startedFromSuite=1"};
  int asked = 0;
  // Returning false means the copy may not be started. The fake also checks that the suite path is
  // the one asked about.
  display.trustedToStart = [&](const std::string& file) {
    EXPECT_EQ(file, kSuiteApp);
    ++asked;
    return false;
  };
  display.ShowProgress("a", "b", 0);
  display.HideProgress(false);
  display.ShowProgress("a", "b", 0);
  EXPECT_EQ(asked, 1);
  EXPECT_THAT(shell.processes, IsEmpty());
  EXPECT_TRUE(statusWindow.open);
  // One open per show: the internal window closes on hide and opens again on the next show.
  EXPECT_EQ(statusWindow.opens, 2);
}

TEST_F(ProgressDisplayTest, StartedFromTheSuiteTheApplicationIsNotRefreshed) {
  shell.files.insert(kSuiteApp);
  // The parameter is recognised among others in the list.
  host.parameters = {"x.udl", "startedFromSuite=1"};
  bool fetched = false;
  display.fetchNewestProgressApp = [&](const std::string&) { fetched = true; };
  display.ShowProgress("a", "b", 0);
  EXPECT_FALSE(fetched);
  EXPECT_TRUE(display.updateCheckDone);
  EXPECT_EQ(display.ProgressAppFile, kSuiteApp);
  EXPECT_EQ(statusWindow.opens, 0);
}

TEST_F(ProgressDisplayTest, WindowClassFollowsTheFileVersion) {
  struct Case {
    std::string fileVersion;
    int expectedVersion;
    const char* expectedClass;
  };
  const Case cases[] = {
      {"4.1.0.6", 4106, "TProgressAppMessageWindow"},
      {"4.1.0.5", 4105, "TProgressAppMainForm"},
      {"4.10.2.0", 41020, "TProgressAppMessageWindow"},
      {"4,1,0,6", 0, "TProgressAppMainForm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileVersion);
    EXPECT_EQ(ProgressAppVersionNumber(c.fileVersion), c.expectedVersion);
    EXPECT_EQ(ProgressAppClassName(c.expectedVersion), c.expectedClass);
  }
  EXPECT_EQ(ProgressAppVersionNumber("<info not available>"), 0);
  EXPECT_EQ(ProgressAppVersionNumber(""), 0);

  // The FileVersion string is listed under the key built from the file's only translation,
  // 041d04b0.
  versions.files[kSuiteApp] = {{{0x041D, 0x04B0}},
                               {{"\\StringFileInfo\\041d04b0\\FileVersion", "4.1.0.6"}}};
  // Version 0 with a main-form window. The version read from the file is 4106, so the messages go
  // to the message window added next.
  AppReady(0);  // an old-style window that must not be taken for the new one
  const WindowId messageWindow = desktop.AddWindow({.className = "TProgressAppMessageWindow"});
  display.ShowProgress("a", "b", 0);
  EXPECT_EQ(display.ProgressAppVersion, 4106);
  ASSERT_FALSE(desktop.sent.empty());
  EXPECT_EQ(desktop.sent.back().window, messageWindow);
  display.ShowProgress("a", "b", 0);
  // The second show uses the version already read and does not read the file again.
  EXPECT_EQ(versions.reads.size(), 1u);  // read once
}

TEST_F(ProgressDisplayTest, StartsTheApplicationWhenItsWindowIsMissing) {
  AppReady();
  // Removes the window AppReady added, so the display has to start the program itself.
  desktop.RemoveWindow(desktop.FindTopLevel(std::string("TProgressAppMessageWindow"), {}));
  host.parameters = {"APPLICATIONHANDLE=4242"};
  host.styleName = "Windows";
  shell.windowClass = "TProgressAppMessageWindow";
  display.ShowProgress("Sparar", "Vänta...", 0);
  // The path is quoted, each value goes in quotes after its keyword, and CLIENTHWND is the number
  // from the APPLICATIONHANDLE parameter.
  EXPECT_THAT(shell.processes,
              ElementsAre(std::string("\"") + kSuiteApp +
                          "\" CAPTION=\"Sparar\" STYLE=\"Windows\" STATUS=\"Vänta...\" "
                          "CLIENTHWND=4242"));
  EXPECT_THAT(shell.shows, ElementsAre(ShowState::NoActivate));
  EXPECT_EQ(host.timerStarts, 1);
  // StartingShell opens the window during the wait, so all five messages follow the start at once.
  // Their client window is 4242.
  EXPECT_EQ(Sent().size(), 5u);  // the new window is found and told at once
  EXPECT_EQ(desktop.sent[3].wParam, 4242u);
  EXPECT_EQ(display.ProgressNesting, 1);

  // While the start timer runs nothing is sent, window or not.
  display.ShowProgress("a", "b", 0);
  EXPECT_THAT(Sent(), IsEmpty());
  // No second start while the first one's timer runs.
  EXPECT_EQ(shell.processes.size(), 1u);
  EXPECT_FALSE(display.Busy());
}

TEST_F(ProgressDisplayTest, ApplicationThatCannotStartShowsNothing) {
  AppReady();
  desktop.RemoveWindow(desktop.FindTopLevel(std::string("TProgressAppMessageWindow"), {}));
  // The start fails: one attempt, no messages, no internal window, nesting left at 0 and the
  // hourglass left on.
  shell.startSucceeds = false;
  display.ShowProgress("a", "b", 0);
  EXPECT_EQ(shell.processes.size(), 1u);
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(statusWindow.opens, 0);
  EXPECT_TRUE(host.hourglass);
  EXPECT_FALSE(display.Busy());
  EXPECT_EQ(display.ProgressNesting, 0);
}

TEST_F(ProgressDisplayTest, ClientWindowIsDeterminedOnce) {
  struct Case {
    const char* label;
    std::vector<std::string> parameters;
    bool mainFormOnTaskBar;
    WindowId expected;
  };
  // Only a parameter that starts with APPLICATIONHANDLE= in exactly this letter case and is
  // followed only by digits counts, and the last such parameter wins. Without one, the window
  // comes from the host and depends on mainFormOnTaskBar.
  const Case cases[] = {
      {"parameter", {"APPLICATIONHANDLE=1234"}, true, 1234},
      {"last parameter wins", {"APPLICATIONHANDLE=1", "APPLICATIONHANDLE=2"}, false, 2},
      {"not a number: application window", {"APPLICATIONHANDLE=12ab"}, false, 0x500},
      {"not at the start: not a number", {"/APPLICATIONHANDLE=77"}, false, 0x500},
      {"other letter case is no handle", {"applicationhandle=77"}, false, 0x500},
      {"main form on the task bar", {}, true, 0x600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fakes::FakeProgressHost host;
    host.queryState = ToolkitQueryState::Absent;
    host.parameters = c.parameters;
    host.mainFormOnTaskBar = c.mainFormOnTaskBar;
    fakes::FakeStatusWindow statusWindow;
    // A new display for each case, so each one determines the client window afresh.
    ProgressDisplay display(desktop, shell, versions, statusWindow, host);
    display.ShowProgressWindow("a", "b");
    EXPECT_EQ(display.ProgressClientWindow, c.expected);
    EXPECT_EQ(statusWindow.masterWindow, c.expected);
    // The host now reports another application window, yet a reopened window keeps the first
    // value: it is found once for each display.
    host.applicationWindow = 0x999;
    display.CloseProgressWindow();
    display.ShowProgressWindow("a", "b");
    EXPECT_EQ(display.ProgressClientWindow, c.expected);
  }
}

TEST(ProgressAppCommandLine, QuotesEachPart) {
  // The status value is quoted even when it is empty.
  EXPECT_EQ(ProgressAppCommandLine("C:\\Program Files\\Suite\\NX_ProgressApp.exe", "Läser in",
                                   "Windows", "", 66158),
            "\"C:\\Program Files\\Suite\\NX_ProgressApp.exe\" CAPTION=\"Läser in\" "
            "STYLE=\"Windows\" STATUS=\"\" CLIENTHWND=66158");
}

TEST(ElapsedCaption, SecondsWithAtMostOneDecimal) {
  struct Case {
    int ms;
    const char* separator;
    const char* expected;
  };
  // Milliseconds become seconds with one decimal, using the given separator. A zero decimal is
  // dropped (2000 gives 2s), and 61800 gives 61,8s without turning into minutes.
  const Case cases[] = {
      {1200, ".", "Status - 1.2s"}, {2000, ".", "Status - 2s"},
      {1400, ",", "Status - 1,4s"}, {61800, ",", "Status - 61,8s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ElapsedCaption("Status", c.ms, c.separator), c.expected);
  }
}

}  // namespace
}  // namespace dbtools
