/*
 * Checks that Win32ProgressHost, built from a ProgressHostParts bundle of parameters, callbacks
 * and a toolkit pointer, reports those parts back. It also checks the host's fallbacks and that
 * its query state follows whatever query the toolkit holds at the moment. A second test checks
 * that the progress app timer stops by itself after about two seconds, as long as messages are
 * pumped.
 */
#include "app/win32/progress_host_win32.h"

#include <gtest/gtest.h>

#include <chrono>

#include "dbtools/database.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/query_toolkit.h"
#include "fakes/fake_messages.h"

namespace win32 {
namespace {

using namespace std::chrono_literals;

TEST(Win32ProgressHost, ReportsTheToolkitQueryAndTheApplicationsParts) {
  fakes::FakeMessages messages;
  dbtools::DatabaseToolkit toolkit(messages);
  Win32ProgressHost host(ProgressHostParts{.parameters = {"a", "APPLICATIONHANDLE=12"},
                                           .activeStyleName = [] { return std::string(); },
                                           .programFolder = [] { return std::string("C:\\F\\"); },
                                           .toolkit = &toolkit});
  EXPECT_EQ(host.Parameters(), (std::vector<std::string>{"a", "APPLICATIONHANDLE=12"}));
  // The activeStyleName callback returns an empty string, yet the host reports "Windows", so an
  // empty style name is replaced by that name.
  EXPECT_EQ(host.ActiveStyleName(), "Windows");
  EXPECT_EQ(host.ProgramFolder(), "C:\\F\\");
  EXPECT_EQ(host.SuiteDataFolder(), "");
  // The parameters hold APPLICATIONHANDLE=12, yet the window is still expected to be 0 here.
  EXPECT_EQ(host.ApplicationWindow(), 0u);
  // No ToolkitQuery has been set on the toolkit yet, so the state is Absent.
  EXPECT_EQ(host.QueryState(), dbtools::ToolkitQueryState::Absent);
  dbtools::Connection connection;
  dbtools::TNxAdoQuery query;
  query.SetConnection(&connection);
  toolkit.ToolkitQuery = &query;
  // A query given a default-constructed Connection reads as NotConnected rather than Absent.
  EXPECT_EQ(host.QueryState(), dbtools::ToolkitQueryState::NotConnected);
  // The query was declared after the toolkit, so it is destroyed first; clearing the pointer keeps
  // the toolkit from holding a dangling query.
  toolkit.ToolkitQuery = nullptr;
}

TEST(Win32ProgressHost, ProgressAppTimerSwitchesItselfOffAfterTwoSeconds) {
  Win32ProgressHost host(ProgressHostParts{});
  EXPECT_FALSE(host.ProgressAppTimerRunning());
  const auto start = std::chrono::steady_clock::now();
  host.StartProgressAppTimer();
  EXPECT_TRUE(host.ProgressAppTimerRunning());
  // The 5 s bound makes a timer that never stops fail the test instead of hanging it.
  while (host.ProgressAppTimerRunning() && std::chrono::steady_clock::now() - start < 5s) {
    // The timer only advances when its messages are dispatched on this thread.
    host.ProcessMessages();
    ::Sleep(20);
  }
  EXPECT_FALSE(host.ProgressAppTimerRunning());
  // The 1900 ms lower bound leaves 100 ms of slack below the two seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
}

}  // namespace
}  // namespace win32
