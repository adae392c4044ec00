// The progress display against a real progress application process: registered messages and
// global atoms across processes, the window found by its class, and the start command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbtools/progress_display.h"
#include "dbtools/win32/desktop_win32.h"
#include "dbtools/win32/shell_win32.h"
#include "dbtools/win32/version_win32.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "fakes/fake_progress_host.h"
#include "fakes/fake_status_window.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct LogLine {
  std::string name, wParam, lParam, text;
};

std::vector<LogLine> ReadLog(const std::string& file) {
  std::ifstream in(win32::Wide(file).c_str());
  std::vector<LogLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    LogLine entry;
    std::istringstream fields(line);
    std::getline(fields, entry.name, '\t');
    std::getline(fields, entry.wParam, '\t');
    if (entry.name == "START") {
      entry.text = entry.wParam;  // the whole command line
      entry.wParam.clear();
    } else {
      std::getline(fields, entry.lParam, '\t');
      std::getline(fields, entry.text);
    }
    lines.push_back(entry);
  }
  return lines;
}

std::vector<std::string> Names(const std::vector<LogLine>& lines) {
  std::vector<std::string> names;
  for (const LogLine& line : lines) names.push_back(line.name);
  return names;
}

HWND WaitForWindow(const wchar_t* className, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  HWND hwnd = nullptr;
  while (!(hwnd = ::FindWindowW(className, nullptr)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  return hwnd;
}

// Ends a progress application that the progress display started, by its own process handle:
// asked to close first, terminated when it does not.
struct ProcessEnder {
  ProcessEnder(HWND window, HANDLE handle) : window(window), process(handle) {}
  ~ProcessEnder() {
    if (!process.valid()) return;
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), 5000);
    }
  }
  HWND window;
  win32::UniqueHandle process;
};

class ProgressAppE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    logFile = win32::NarrowZ(temp) + "progress_app_e2e_" + ProcessTag() +
              ".log";
    ::DeleteFileW(win32::Wide(logFile).c_str());
    display.ProgressAppFile = appFile;
    display.updateCheckDone = true;
    host.applicationWindow = 4660;
    host.styleName = "Windows";
  }
  void TearDown() override { ::DeleteFileW(win32::Wide(logFile).c_str()); }

  const std::string appFile = WinePath(FAKE_PROGRESS_APP);
  std::string logFile;
  win32::Win32Desktop desktop;
  win32::Win32Shell shell;
  win32::Win32VersionResource versions;
  fakes::FakeStatusWindow statusWindow;
  fakes::FakeProgressHost host;
  dbtools::ProgressDisplay display{desktop, shell, versions, statusWindow, host};
};

// A progress application that never becomes idle costs the start a bounded wait.
TEST_F(ProgressAppE2e, StartingAProgramThatNeverBecomesIdleWaitsABoundedTime) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(shell.StartProcessAndWait(
      "\"" + appFile + "\" --busy=5000 --log=" + logFile, dbtools::ShowState::NoActivate));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // It ends by itself; the test waits for that, so that nothing it started outlives it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ReadLog(logFile).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ReadLog(logFile).size(), 2u);
}

TEST_F(ProgressAppE2e, NestedRequestsReachTheApplicationAndTheLastHideHidesIt) {
  ChildProcess app(appFile, {"--log=" + logFile});
  HWND window = WaitForWindow(L"TProgressAppMainForm", 10s);
  ASSERT_NE(window, nullptr) << "the progress application did not open its window";

  display.ShowProgress("Sparar", "Steg ett av två", 0);
  display.ShowProgress("Sparar", "Steg två av två", 0);
  EXPECT_EQ(display.ProgressNesting, 2);
  EXPECT_EQ(display.ProgressAppVersion, 4105);  // below 4.1.0.6: the old window class
  display.HideProgress(false);
  display.HideProgress(false);
  EXPECT_EQ(display.ProgressNesting, 0);
  EXPECT_EQ(statusWindow.opens, 0);

  const std::vector<LogLine> log = ReadLog(logFile);
  ASSERT_FALSE(log.empty());
  const std::vector<LogLine> messages(log.begin() + 1, log.end());  // after START
  EXPECT_THAT(Names(messages),
              ElementsAre("NX_SET_ACTIVE_TEMA", "NX_SET_ACTIVE_CAPTION", "NX_SET_ACTIVE_STATUS",
                          "NX_SET_ACTIVE_HWND", "NX_ACTIVATE_PROGRESSAPP", "NX_SET_ACTIVE_TEMA",
                          "NX_SET_ACTIVE_CAPTION", "NX_SET_ACTIVE_STATUS", "NX_SET_ACTIVE_HWND",
                          "NX_ACTIVATE_PROGRESSAPP", "NX_INACTIVATE_PROGRESSAPP",
                          "NX_INACTIVATE_PROGRESSAPP", "NX_HIDENOW_PROGRESSAPP"));
  ASSERT_EQ(messages.size(), 13u);
  EXPECT_EQ(messages[0].text, "Windows");
  EXPECT_EQ(messages[1].text, "Sparar");
  EXPECT_EQ(messages[2].text, "Steg ett av två");
  EXPECT_EQ(messages[7].text, "Steg två av två");
  EXPECT_EQ(messages[3].wParam, "4660");  // the client window
  EXPECT_EQ(messages[3].lParam, "0");
  for (size_t i : {4, 10, 11, 12}) EXPECT_EQ(messages[i].wParam, "4660");
  // Each atom was deleted once its message had been handled.
  EXPECT_EQ(::GlobalFindAtomW(L"Steg två av två"), 0);

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(app.Wait(10s));
}

TEST_F(ProgressAppE2e, StartsTheApplicationWithItsCommandLineAndReusesIt) {
  ASSERT_EQ(::FindWindowW(L"TProgressAppMainForm", nullptr), nullptr);
  // The started program inherits where to log; its command line is the progress display's own.
  ::SetEnvironmentVariableW(L"FAKE_PROGRESS_APP_LOG", win32::Wide(logFile).c_str());
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryW(MAX_PATH + 1, folder);
  host.parameters = {"APPLICATIONHANDLE=77"};

  display.ShowProgress("Läser in", "Patienter", 0);

  ::SetCurrentDirectoryW(folder);  // starting moved into the program's folder
  ::SetEnvironmentVariableW(L"FAKE_PROGRESS_APP_LOG", nullptr);
  EXPECT_EQ(host.timerStarts, 1);
  // Under Wine the wait for the new program can end before its window exists; the start timer
  // covers that: the first request may reach it or not, later ones do.
  const bool firstReached = display.ProgressNesting == 1;
  HWND window = WaitForWindow(L"TProgressAppMainForm", 10s);
  ASSERT_NE(window, nullptr) << "the progress application was not started";
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  const ProcessEnder ender(window, ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
  ASSERT_TRUE(ender.process.valid());

  // While the start timer runs, nothing more; once it has run out the running copy is reused.
  display.ShowProgress("Läser in", "Väntar", 0);
  host.timerRunning = false;
  display.ShowProgress("Läser in", "Journaler", 0);
  display.HideProgress(true);
  EXPECT_EQ(host.timerStarts, 1);

  const std::vector<LogLine> log = ReadLog(logFile);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].name, "START");
  EXPECT_EQ(log[0].text, "\"" + appFile +
                             "\" CAPTION=\"Läser in\" STYLE=\"Windows\" STATUS=\"Patienter\" "
                             "CLIENTHWND=77");
  const std::vector<std::string> request = {"NX_SET_ACTIVE_TEMA", "NX_SET_ACTIVE_CAPTION",
                                            "NX_SET_ACTIVE_STATUS", "NX_SET_ACTIVE_HWND",
                                            "NX_ACTIVATE_PROGRESSAPP"};
  std::vector<std::string> expected = {"START"};
  if (firstReached) expected.insert(expected.end(), request.begin(), request.end());
  expected.insert(expected.end(), request.begin(), request.end());
  expected.push_back("NX_INACTIVATE_PROGRESSAPP");
  expected.push_back("NX_HIDENOW_PROGRESSAPP");
  EXPECT_EQ(Names(log), expected);
  const size_t last = firstReached ? 6 : 1;  // the "Journaler" request
  if (log.size() > last + 4) {
    EXPECT_EQ(log[last + 2].text, "Journaler");
    EXPECT_EQ(log[last + 3].wParam, "77");
  }
}

}  // namespace
}  // namespace e2e
