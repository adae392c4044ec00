// The suspend and resume handling of the tools form, on real (SQLite) connections.
#include "dbtools/norlent_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_messages.h"
#include "fakes/fake_timers.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs TfrmNorlentTools over real SQLite connections held in a ConnectionRegistry. Messages and
// timers are fakes. EndApplication and the restore callback are replaced so that the exit code and
// the number of callbacks can be read back.
class NorlentToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string unavailable;
    db_ = fakes::TestDatabase::Create(fakes::DbEngine::Sqlite, unavailable);
    // SQLite is required here, so an unavailable engine fails the test with its reason instead of
    // skipping it.
    ASSERT_NE(db_, nullptr) << unavailable;
    tools_.EndApplication = [this](int code) { exitCode_ = code; };
    // The callback must receive the very form that ran the reconnect.
    tools_.frestoredatabaseconnectioncallbackfunktion = [this](TfrmNorlentTools& tools) {
      EXPECT_EQ(&tools, &tools_);
      ++callbacks_;
    };
  }

  // Registers a connection under the owner "TOrvenaFloaterFrm". With connect set, it is opened and
  // a transaction is begun, so a test can check that the reconnect restores both. Each connection
  // lives behind a unique_ptr, so returned references stay valid as the vector grows.
  Connection& Add(const std::string& name, bool connect) {
    connections_.push_back(std::make_unique<Connection>(name, "TOrvenaFloaterFrm"));
    Connection& connection = *connections_.back();
    connection.ConnectionString = db_->ConnectionString();
    registry_.Add(connection);
    if (connect) {
      connection.Connect();
      connection.BeginTrans();
    }
    return connection;
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  fakes::FakeMessages messages_;
  ConnectionRegistry registry_;
  std::vector<std::unique_ptr<Connection>> connections_;
  // A resume and the reconnect its timer runs.
  void Resume() {
    tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
    ASSERT_TRUE(timers_.Fire("ResumeTimer"));
  }

  fakes::FakeTimers timers_;
  // Declared after messages_, registry_ and timers_. Members are built in declaration order, so
  // the form's references point at objects that already exist.
  TfrmNorlentTools tools_{messages_, registry_, timers_};
  std::optional<int> exitCode_;
  int callbacks_ = 0;
};

TEST_F(NorlentToolsTest, SuspendDisconnectsAndMarksResumeReconnectsTheMarkedOnes) {
  Connection& database1 = Add("Database1", true);
  Connection& lopnr = Add("lopnrDatabase", true);
  Connection& closed = Add("Q9Database", false);

  // A suspend disconnects only the connections that are open and tags them. A closed one keeps Tag
  // 0. The restore callback does not run.
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  for (Connection* c : {&database1, &lopnr}) {
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(c->Tag, kTagDisconnectedBySuspend);
  }
  EXPECT_EQ(closed.Tag, 0);
  EXPECT_EQ(callbacks_, 0);

  // The resume only starts the timer; the reconnect waits for it.
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  EXPECT_TRUE(timers_.Enabled("ResumeTimer"));
  // The reconnect is delayed by a 10000 ms interval.
  EXPECT_EQ(timers_.Get("ResumeTimer").Interval(), std::chrono::milliseconds(10000));
  EXPECT_FALSE(database1.Connected());
  EXPECT_THAT(messages_.notices, IsEmpty());
  ASSERT_TRUE(timers_.Fire("ResumeTimer"));
  EXPECT_FALSE(timers_.Enabled("ResumeTimer"));  // one shot
  for (Connection* c : {&database1, &lopnr}) {
    EXPECT_TRUE(c->Connected());
    EXPECT_TRUE(c->InTransaction());
    // The tag is not cleared by reconnecting, which is why the later Resume reconnects both again.
    EXPECT_EQ(c->Tag, kTagDisconnectedBySuspend);  // kept for the next resume
  }
  EXPECT_FALSE(closed.Connected());
  // The notice counts the reconnected connections; the closed, untagged one is not counted.
  EXPECT_THAT(messages_.notices,
              ElementsAre("Programmet har återanslutit 2 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));
  EXPECT_EQ(callbacks_, 1);
  EXPECT_EQ(exitCode_, std::nullopt);

  // The mark stays: a resume reconnects them again even without a suspend in between.
  Resume();
  EXPECT_EQ(messages_.notices.back(),
            "Programmet har återanslutit 2 anslutningar till databasen. "
            "Kontrollera att ingen data förlorats.");
  EXPECT_EQ(callbacks_, 2);
}

TEST_F(NorlentToolsTest, ASecondResumeRestartsTheWaitAndASuspendCancelsIt) {
  Connection& database1 = Add("Database1", true);
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  // starts counts timer starts. The second resume restarted the wait, but only one reconnect
  // follows, as the next Fire shows.
  EXPECT_EQ(timers_.Get("ResumeTimer").starts, 2);  // the full wait from the second resume on
  ASSERT_TRUE(timers_.Fire("ResumeTimer"));
  EXPECT_FALSE(timers_.Fire("ResumeTimer"));  // one reconnect for both
  EXPECT_EQ(callbacks_, 1);
  EXPECT_TRUE(database1.Connected());

  // Suspended again before the timer ran: nothing is reconnected into the suspend.
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  // A suspend while the timer is pending cancels it. No reconnect happens, and no callback or
  // notice is added.
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  EXPECT_FALSE(tools_.ReconnectPending());
  EXPECT_FALSE(timers_.Fire("ResumeTimer"));
  EXPECT_FALSE(database1.Connected());
  EXPECT_EQ(callbacks_, 1);
  EXPECT_EQ(messages_.notices.size(), 1u);
}

TEST_F(NorlentToolsTest, ResumeWithoutSuspendReportsNoneAndCallsBack) {
  Add("Database1", true);
  Resume();
  EXPECT_THAT(messages_.notices,
              ElementsAre("Programmet har återanslutit 0 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));
  EXPECT_EQ(callbacks_, 1);
  // A power event that is neither suspend nor resume starts nothing.
  tools_.WMPowerBroadcast(10);  // other power events are ignored
  EXPECT_FALSE(tools_.ReconnectPending());
  EXPECT_EQ(messages_.notices.size(), 1u);
}

TEST_F(NorlentToolsTest, FailedReconnectAsksThenEndsTheApplicationWithPasswordsMasked) {
  Connection& good = Add("Database1", true);
  Connection& bad = Add("Q9Database", true);
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  // Changed after the suspend so that only this connection's reconnect fails. The braced password
  // contains ';', which the masking in the notice must hide whole.
  bad.ConnectionString = "Driver={No Such Floater Driver};UID=sa;PWD={se;cret};Server=x";
  // A single queued Yes answers the single retry question. The failure then ends the application
  // with code 1, and the callback never runs, although the good connection was reconnected.
  messages_.answers = {Answer::Yes};

  Resume();
  ASSERT_EQ(messages_.questions.size(), 1u);
  EXPECT_THAT(messages_.questions[0], ::testing::HasSubstr("Försöka ansluta igen?"));
  EXPECT_TRUE(good.Connected());
  ASSERT_EQ(messages_.notices.size(), 1u);
  // The notice names the connection as owner.name and shows its connection string with the
  // password masked.
  EXPECT_EQ(messages_.notices[0],
            "Det gick inte att ansluta till databasen igen. Programmet avslutas.\r\r"
            "Det gick inte att återansluta TOrvenaFloaterFrm.Q9Database!\r"
            "ConnectionString = Driver={No Such Floater Driver};UID=sa;PWD=*****;Server=x\r\r");
  EXPECT_EQ(exitCode_, 1);
  EXPECT_EQ(callbacks_, 0);
}

TEST_F(NorlentToolsTest, NoToTheQuestionLeavesTheConnectionClosedWithoutEnding) {
  Connection& bad = Add("Q9Database", true);
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  bad.ConnectionString = "Driver={No Such Floater Driver};";
  messages_.answers = {Answer::No};
  Resume();
  // Answering No leaves the failed connection closed and the application running. The notice then
  // reports 0 reconnections.
  EXPECT_FALSE(bad.Connected());
  EXPECT_EQ(exitCode_, std::nullopt);
  EXPECT_THAT(messages_.notices,
              ElementsAre("Programmet har återanslutit 0 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));
}

TEST_F(NorlentToolsTest, AnErrorOfTheReconnectIsShownAndDoesNotLeaveTheTimer) {
  // A throwing callback checks that the reconnect's error is caught and shown as an error message,
  // and that Fire itself does not throw.
  tools_.frestoredatabaseconnectioncallbackfunktion = [](TfrmNorlentTools&) {
    throw std::runtime_error("tick failed");
  };
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  EXPECT_NO_THROW(timers_.Fire("ResumeTimer"));
  EXPECT_THAT(messages_.errors, ElementsAre("tick failed"));
  EXPECT_EQ(tools_.ConnectionChanges(), 1u);
}

TEST(MaskPasswords, HidesPasswordValuesOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Password keys are matched in any letter case, including pwd, and may have spaces around '='.
  // Brace-quoted or double-quoted values are replaced whole by five asterisks, as is an empty
  // value. Keys inside a quoted Extended Properties value are masked too. Other keys are
  // untouched.
  const Case cases[] = {
      {"Provider=SQLOLEDB.1;Password=hemligt;User ID=sa;Data Source=srv",
       "Provider=SQLOLEDB.1;Password=*****;User ID=sa;Data Source=srv"},
      {"Driver={ODBC Driver 18 for SQL Server};Server=srv;UID=sa;pwd={a;b}}c};Database=j",
       "Driver={ODBC Driver 18 for SQL Server};Server=srv;UID=sa;pwd=*****;Database=j"},
      {"PASSWORD = \"x;y\" ; Persist Security Info=True",
       "PASSWORD = ***** ; Persist Security Info=True"},
      {"Driver=SQLite3;Database=/tmp/a.db;", "Driver=SQLite3;Database=/tmp/a.db;"},
      {"Password=", "Password=*****"},
      {"Extended Properties=\"DSN=x;PWD=y\"", "Extended Properties=\"DSN=x;PWD=*****\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskPasswords(c.in), c.out);
  }
}

}  // namespace
}  // namespace dbtools
