// The suspend and resume handling of the tools form, on real (SQLite) connections.
#include "dbtools/norlent_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_messages.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class NorlentToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string unavailable;
    db_ = fakes::TestDatabase::Create(fakes::DbEngine::Sqlite, unavailable);
    ASSERT_NE(db_, nullptr) << unavailable;
    tools_.Wait = [this](std::chrono::milliseconds wait) { waits_.push_back(wait); };
    tools_.ExitProcess = [this](int code) { exitCode_ = code; };
    tools_.frestoredatabaseconnectioncallbackfunktion = [this](TfrmNorlentTools& tools) {
      EXPECT_EQ(&tools, &tools_);
      ++callbacks_;
    };
  }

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
  TfrmNorlentTools tools_{messages_, registry_};
  std::vector<std::chrono::milliseconds> waits_;
  std::optional<int> exitCode_;
  int callbacks_ = 0;
};

TEST_F(NorlentToolsTest, SuspendDisconnectsAndMarksResumeReconnectsTheMarkedOnes) {
  Connection& database1 = Add("Database1", true);
  Connection& lopnr = Add("lopnrDatabase", true);
  Connection& closed = Add("Q9Database", false);

  tools_.WMPowerBroadcast(kPbtApmSuspend);
  for (Connection* c : {&database1, &lopnr}) {
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(c->Tag, kTagDisconnectedBySuspend);
  }
  EXPECT_EQ(closed.Tag, 0);
  EXPECT_EQ(callbacks_, 0);

  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  EXPECT_THAT(waits_, ElementsAre(std::chrono::milliseconds(10000)));
  for (Connection* c : {&database1, &lopnr}) {
    EXPECT_TRUE(c->Connected());
    EXPECT_TRUE(c->InTransaction());
    EXPECT_EQ(c->Tag, kTagDisconnectedBySuspend);  // kept for the next resume
  }
  EXPECT_FALSE(closed.Connected());
  EXPECT_THAT(messages_.notices,
              ElementsAre("Programmet har återanslutit 2 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));
  EXPECT_EQ(callbacks_, 1);
  EXPECT_EQ(exitCode_, std::nullopt);

  // The mark stays: a resume reconnects them again even without a suspend in between.
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  EXPECT_EQ(messages_.notices.back(),
            "Programmet har återanslutit 2 anslutningar till databasen. "
            "Kontrollera att ingen data förlorats.");
  EXPECT_EQ(callbacks_, 2);
}

TEST_F(NorlentToolsTest, ResumeWithoutSuspendReportsNoneAndCallsBack) {
  Add("Database1", true);
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  EXPECT_THAT(messages_.notices,
              ElementsAre("Programmet har återanslutit 0 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));
  EXPECT_EQ(callbacks_, 1);
  tools_.WMPowerBroadcast(10);  // other power events are ignored
  EXPECT_EQ(messages_.notices.size(), 1u);
}

TEST_F(NorlentToolsTest, FailedReconnectAsksThenEndsTheProcessWithPasswordsMasked) {
  Connection& good = Add("Database1", true);
  Connection& bad = Add("Q9Database", true);
  tools_.WMPowerBroadcast(kPbtApmSuspend);
  bad.ConnectionString = "Driver={No Such Floater Driver};UID=sa;PWD={se;cret};Server=x";
  messages_.answers = {Answer::Yes};

  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  ASSERT_EQ(messages_.questions.size(), 1u);
  EXPECT_THAT(messages_.questions[0], ::testing::HasSubstr("Försöka ansluta igen?"));
  EXPECT_TRUE(good.Connected());
  ASSERT_EQ(messages_.notices.size(), 1u);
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
  tools_.WMPowerBroadcast(kPbtApmResumeSuspend);
  EXPECT_FALSE(bad.Connected());
  EXPECT_EQ(exitCode_, std::nullopt);
  EXPECT_THAT(messages_.notices,
              ElementsAre("Programmet har återanslutit 0 anslutningar till databasen. "
                          "Kontrollera att ingen data förlorats."));
}

TEST(MaskPasswords, HidesPasswordValuesOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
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
