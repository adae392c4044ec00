/*
 * Exercises Win32Workstation on the machine running the tests, which is expected to be a console
 * session with no Citrix client library: the computer name is non-empty, at most 15 characters,
 * and equals what GetWorkstationName reports without errors.
 */
#include "dbtools/win32/workstation_win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_messages.h"

namespace win32 {
namespace {

using ::testing::IsEmpty;

TEST(Win32Workstation, ConsoleSessionGivesTheComputerName) {
  Win32Workstation workstation;
  const std::string name = workstation.GetLocalComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_FALSE(workstation.IsRemoteSession());

  fakes::FakeMessages messages;
  EXPECT_EQ(dbtools::GetWorkstationName(workstation, messages), name);
  EXPECT_THAT(messages.errors, IsEmpty());
}

TEST(Win32Workstation, TerminalServicesWithoutClientGiveNoName) {
  Win32Workstation workstation;
  EXPECT_EQ(workstation.GetTerminalServerClientName(), "");
}

TEST(Win32Workstation, MissingCitrixLibraryRaisesEveryTime) {
  Win32Workstation workstation;
  // Two attempts check that a failed library load raises again, not only the first time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      workstation.CitrixClientName();
      ADD_FAILURE() << "no error raised";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "An error occurred while trying to load WFAPI.dll!");
    }
  }
}

}  // namespace
}  // namespace win32
