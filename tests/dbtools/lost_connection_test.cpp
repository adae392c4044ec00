// A session that the server ends (as after a server restart or an administrator's kill): the
// next command reconnects through the will-execute event, and nothing written earlier in a
// transaction is silently lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "dbtools/nx_ado_query.h"
#include "dbtools/query_toolkit.h"
#include "fakes/fake_messages.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using ::testing::IsEmpty;

class LostConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(db_, fakes::DbEngine::Postgres);
    db_->CreateCounters();
    connection_.ConnectionString = db_->ConnectionString();
    toolkit_.AttachWillExecute(connection_);
    connection_.Connect();
    connection_.BeginTrans();
  }

  std::int64_t BackendPid() {
    return ValueAsLargeInt(connection_.Execute("SELECT pg_backend_pid()").rows.at(0).at(0));
  }

  // Ends the session from another one, and waits until the server has let it go.
  void TerminateSession(std::int64_t pid) {
    Connection admin;
    admin.ConnectionString = db_->ConnectionString();
    admin.Connect();
    admin.Execute("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    for (int i = 0; i < 200; ++i) {
      const StatementResult alive =
          admin.Execute("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid));
      if (ValueAsLargeInt(alive.rows.at(0).at(0)) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the session did not end";
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  fakes::FakeMessages messages_;
  DatabaseToolkit toolkit_{messages_};
  Connection connection_{"Database1", "TOrvenaFloaterFrm"};
};

TEST_F(LostConnectionTest, NextCommandReconnectsThroughTheWillExecuteEventAndRuns) {
  const std::int64_t before = BackendPid();
  connection_.RollbackTrans();
  connection_.BeginTrans();
  TerminateSession(before);

  // A unit of work as every caller writes it: roll back if open, begin, read.
  if (connection_.InTransaction()) connection_.RollbackTrans();
  connection_.BeginTrans();
  TNxAdoQuery query;
  query.SetConnection(&connection_);
  query.SQL.SetText("SELECT pg_backend_pid() AS PID");
  query.Open();
  EXPECT_NE(query.FieldByName("pid").AsLargeInt(), before);
  EXPECT_TRUE(connection_.Connected());
  EXPECT_TRUE(connection_.InTransaction());
  EXPECT_THAT(messages_.questions, IsEmpty());
}

TEST_F(LostConnectionTest, LossAfterWorkInTheTransactionIsReportedNotRetried) {
  connection_.Execute("INSERT INTO FIELDCOUNTERS VALUES ('A', 'first', 1)");
  TerminateSession(BackendPid());

  // The first insert went with the session: running the second alone would commit half a
  // unit of work.
  try {
    connection_.Execute("INSERT INTO FIELDCOUNTERS VALUES ('A', 'second', 2)");
    FAIL() << "the lost session was not reported";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.ConnectionLost()) << error.what();
  }
  EXPECT_FALSE(connection_.Connected());
  EXPECT_FALSE(connection_.InTransaction());
  // Still the program's open connection: what waits for it to be opened (the watcher) goes on
  // to the next command, which reconnects.
  EXPECT_TRUE(connection_.Opened());

  // The caller's next unit of work reconnects.
  connection_.BeginTrans();
  connection_.Execute("INSERT INTO FIELDCOUNTERS VALUES ('A', 'third', 3)");
  connection_.CommitTrans();
  const StatementResult rows =
      connection_.Execute("SELECT FIELDNAME FROM FIELDCOUNTERS ORDER BY FIELDNAME");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(ValueAsString(rows.rows[0][0]), "third");
  connection_.Disconnect();
  EXPECT_FALSE(connection_.Opened());
}

}  // namespace
}  // namespace dbtools
