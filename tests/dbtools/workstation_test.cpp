/*
 * Checks GetWorkstationName, which asks a FakeWorkstation for the name of the computer the session
 * belongs to and reports failures through FakeMessages. Outside a remote session it takes the
 * local name and asks no remote source. In a remote session it asks Citrix first and turns to
 * Terminal Services when the Citrix answer is blank or fails. Only when Terminal Services fails
 * too does it post one error, made of a heading, "\r\r" and a line per failed source, and return
 * an empty name.
 */
#include "dbtools/workstation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_messages.h"
#include "fakes/fake_workstation.h"

namespace dbtools {
namespace {

using ::testing::ElementsAreArray;

constexpr const char* kLoadError = "An error occurred while trying to load WFAPI.dll!";

TEST(GetWorkstationName, PicksTheNameOfTheSessionsComputer) {
  struct Case {
    const char* label;
    bool remote;
    std::string citrixName;
    std::optional<std::string> citrixError;
    std::string tsName;
    std::optional<std::string> tsError;
    std::string expected;
    std::vector<std::string> calls;
    std::vector<std::string> errors;
  };
  // The " \t " case shows that an answer of only whitespace counts as blank. The quiet fallback
  // case shows that a Citrix error alone never reaches the messages. In the combined error the
  // Citrix line ends with "\r" before the Terminal Services line, and it is left out when Citrix
  // merely answered blank.
  const Case cases[] = {
      {"console: local name, no remote source touched", false, "CTX", std::nullopt, "TS",
       std::nullopt, "KLINIK-PC", {"IsRemoteSession", "GetLocalComputerName"}, {}},
      {"Citrix gives a name", true, "RECEPTION-1", std::nullopt, "TS", std::nullopt,
       "RECEPTION-1", {"IsRemoteSession", "CitrixClientName"}, {}},
      {"Citrix blank: Terminal Services", true, " \t ", std::nullopt, "RUM-3", std::nullopt, "RUM-3",
       {"IsRemoteSession", "CitrixClientName", "GetTerminalServerClientName"}, {}},
      {"Citrix fails, Terminal Services answers quietly", true, "", kLoadError, "RUM-4",
       std::nullopt, "RUM-4",
       {"IsRemoteSession", "CitrixClientName", "GetTerminalServerClientName"}, {}},
      {"both fail: both errors, empty name", true, "", kLoadError, "", "Access is denied.", "",
       {"IsRemoteSession", "CitrixClientName", "GetTerminalServerClientName"},
       {"Det gick inte att hämta datornamnet i fjärrsessionen!\r\r"
        "Citrix: An error occurred while trying to load WFAPI.dll!\r"
        "TerminalServer: Access is denied."}},
      // Terminal Services failing after a blank Citrix answer is its own error, asked once.
      {"Citrix blank, Terminal Services fails", true, "", std::nullopt, "", "RPC failed.", "",
       {"IsRemoteSession", "CitrixClientName", "GetTerminalServerClientName"},
       {"Det gick inte att hämta datornamnet i fjärrsessionen!\r\rTerminalServer: RPC failed."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fakes::FakeWorkstation workstation;
    workstation.remoteSession = c.remote;
    workstation.citrixName = c.citrixName;
    workstation.citrixError = c.citrixError;
    workstation.terminalServerName = c.tsName;
    workstation.terminalServerError = c.tsError;
    // Each case gets a fresh FakeMessages, so its errors are compared alone.
    fakes::FakeMessages messages;

    EXPECT_EQ(GetWorkstationName(workstation, messages), c.expected);
    // ElementsAreArray checks both order and count, so asking any source the case does not list
    // fails it.
    EXPECT_THAT(workstation.calls, ElementsAreArray(c.calls));
    EXPECT_THAT(messages.errors, ElementsAreArray(c.errors));
  }
}

}  // namespace
}  // namespace dbtools
