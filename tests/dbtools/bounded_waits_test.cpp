// A database keeps the program waiting a bounded time, and a slow answer costs no more than the
// statement: the driver's own time-out, a cancel at the caller's limit or on the waiter's
// request, and only a call that does not return from its cancel costs the connection (a
// PostgreSQL server process that has stopped).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "dbtools/database.h"
#include "dbtools/odbc.h"
#include "dbtools/waiting.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using Clock = std::chrono::steady_clock;
using fakes::DbEngine;
using namespace std::chrono_literals;

TEST(WithBoundedWaits, BoundsSqlitesLockWaitFetchesRowByRowAndLeavesOtherDriversAlone) {
  struct Case {
    const char* given;
    const char* expected;
  } const cases[] = {
      {"Driver=SQLite3;Database=/x/j.db;",
       "Driver=SQLite3;Database=/x/j.db;Timeout=750;StepAPI=1"},
      // The driver's default is 100 s; a longer wait of the string's own is bounded too.
      {"DRIVER={SQLite3 ODBC Driver};Database=/x/j.db;timeout=100000;JournalMode=WAL;",
       "DRIVER={SQLite3 ODBC Driver};Database=/x/j.db;Timeout=750;JournalMode=WAL;StepAPI=1"},
      {"Driver=SQLite3;Database=/x/j.db;Timeout=500;stepapi=0",
       "Driver=SQLite3;Database=/x/j.db;Timeout=500;StepAPI=1"},
      {"Driver=SQLite3;Database={/x;y/j.db}",
       "Driver=SQLite3;Database={/x;y/j.db};Timeout=750;StepAPI=1"},
      {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Database={sqlite};",
       "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database={sqlite};"},
      {"DSN=journal", "DSN=journal"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithBoundedWaits(c.given, 750ms), c.expected) << c.given;
}

std::unique_ptr<fakes::TestDatabase> Database(DbEngine engine) {
  std::string unavailable;
  auto db = fakes::TestDatabase::Create(engine, unavailable);
  if (!db && fakes::RunningInCi()) ADD_FAILURE() << unavailable;
  return db;
}

// Small limits, so that a case reaches them soon.
DatabaseLimits ShortLimits() {
  DatabaseLimits limits;
  limits.statement = 1s;
  limits.callMargin = 1s;
  return limits;
}

// A statement that runs far longer than any case waits, and can only be ended by a cancel.
std::string SlowStatement(DbEngine engine) {
  return engine == DbEngine::Postgres
             ? "SELECT pg_sleep(20)"
             : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
               "WHERE i < 2000000000) SELECT COUNT(*) FROM n";
}

// The server's session of the connection (PostgreSQL), or 0: the same before and after shows
// that the connection stayed.
std::int64_t Session(Connection& connection, DbEngine engine) {
  if (engine != DbEngine::Postgres) return 0;
  return ValueAsLargeInt(connection.Execute("SELECT pg_backend_pid()").rows.at(0).at(0));
}

class ScriptedWaiting : public Waiting {
 public:
  explicit ScriptedWaiting(std::function<bool(int call)> answer) : answer_(std::move(answer)) {}
  bool WhileWaiting() override { return answer_(++calls); }
  int calls = 0;

 private:
  std::function<bool(int)> answer_;
};

class CancelTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    db_ = Database(GetParam());
    if (!db_) GTEST_SKIP() << "no " << fakes::EngineName(GetParam());
  }
  void Connect(const DatabaseLimits& limits) {
    connection_.ConnectionString = db_->ConnectionString();
    connection_.Limits = limits;
    connection_.Connect();
    session_ = Session(connection_, GetParam());
  }
  // The connection is the one it was, and answers.
  void ExpectTheSameConnectionAnswers() {
    EXPECT_TRUE(connection_.Connected());
    EXPECT_EQ(Session(connection_, GetParam()), session_);
    EXPECT_EQ(ValueAsLargeInt(connection_.Execute("SELECT 7").rows.at(0).at(0)), 7);
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  Connection connection_;
  std::int64_t session_ = 0;
};

// The driver ends the statement at its time-out, or (SQLite's driver keeps none) the caller
// cancels it at its limit: a failed statement, not a lost connection.
TEST_P(CancelTest, AStatementPastItsTimeOutFailsTimedOutAndTheConnectionStays) {
  Connect(ShortLimits());
  try {
    connection_.Execute(SlowStatement(GetParam()));
    ADD_FAILURE() << "the slow statement ended by itself";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.TimedOut()) << error.what();
    EXPECT_FALSE(error.ConnectionLost()) << error.what();
  }
  ExpectTheSameConnectionAnswers();
}

TEST_P(CancelTest, AWaitingThatAsksToGiveUpOrFailsCancelsTheStatementAndTheConnectionStays) {
  Connect(DatabaseLimits{});
  ScriptedWaiting asks([](int call) { return call >= 10; });
  {
    const ScopedWaiting installed(asks);
    EXPECT_THROW(connection_.Execute(SlowStatement(GetParam())), WorkAbandoned);
  }
  ExpectTheSameConnectionAnswers();

  // What the Waiting raises ends the call the same way, and reaches the caller.
  ScriptedWaiting fails([](int call) -> bool {
    if (call >= 10) throw std::logic_error("the window could not be painted");
    return false;
  });
  {
    const ScopedWaiting installed(fails);
    EXPECT_THROW(connection_.Execute(SlowStatement(GetParam())), std::logic_error);
  }
  ExpectTheSameConnectionAnswers();
}

INSTANTIATE_TEST_SUITE_P(Engines, CancelTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const auto& info) { return std::string(fakes::EngineName(info.param)); });

TEST(BoundedWaits, AStatementSlowerThanAFewSecondsSucceedsOnAHealthyConnection) {
  auto db = Database(DbEngine::Postgres);
  if (!db) GTEST_SKIP() << "no PostgreSQL server";
  Connection connection;
  connection.ConnectionString = db->ConnectionString();
  connection.Connect();
  const std::int64_t session = Session(connection, DbEngine::Postgres);
  EXPECT_EQ(connection.Execute("SELECT pg_sleep(3), 5").rows.at(0).at(1), Value(std::int64_t{5}));
  EXPECT_EQ(Session(connection, DbEngine::Postgres), session);
}

TEST(BoundedWaits, TheWaitingIsCalledEverySliceAndCannotStartASecondCallOnTheConnection) {
  auto db = Database(DbEngine::Postgres);
  if (!db) GTEST_SKIP() << "no PostgreSQL server";
  Connection connection;
  connection.ConnectionString = db->ConnectionString();
  connection.Connect();
  std::string nested;
  ScriptedWaiting waiting([&](int call) {
    if (call == 1) {
      try {
        connection.Execute("SELECT 1");
        nested = "ran";
      } catch (const DatabaseError& error) {
        nested = error.what();
      }
    }
    return false;
  });
  {
    const ScopedWaiting installed(waiting);
    EXPECT_EQ(connection.Execute("SELECT pg_sleep(1), 5").rows.at(0).at(1), Value(std::int64_t{5}));
  }
  // Every 25 ms over a second is 40 calls; a busy machine's slices may run long.
  EXPECT_GE(waiting.calls, 1s / kWaitSlice / 4);
  EXPECT_EQ(nested, "Databasanslutningen är upptagen av en annan fråga");
  EXPECT_TRUE(connection.Connected());
}

TEST(BoundedWaits, AReadUnderAnotherProgramsLockFailsAtTheLockWaitAndWorksOnceTheLockEnds) {
  auto db = Database(DbEngine::Sqlite);
  if (!db) GTEST_SKIP() << "no SQLite";
  // The rollback journal: there a writer's exclusive lock keeps readers out.
  std::string rollback = db->ConnectionString();
  rollback.erase(rollback.find("JournalMode=WAL;"), 16);
  Connection holder;
  holder.ConnectionString = rollback;
  holder.Connect();
  holder.Execute("CREATE TABLE T (X INTEGER)");
  holder.Execute("BEGIN EXCLUSIVE");
  holder.Execute("INSERT INTO T VALUES (1)");

  Connection reader;
  reader.ConnectionString = rollback;
  reader.Limits.lockWait = 500ms;
  reader.Connect();
  try {
    reader.Execute("SELECT COUNT(*) FROM T");
    ADD_FAILURE() << "read through another program's exclusive lock";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.TimedOut()) << error.what();
    EXPECT_FALSE(error.ConnectionLost()) << error.what();
    // The driver's own "database is locked", long before the caller's limit.
    EXPECT_NE(std::string(error.what()).find("locked"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(reader.Connected());

  holder.Execute("COMMIT");
  EXPECT_EQ(ValueAsLargeInt(reader.Execute("SELECT COUNT(*) FROM T").rows.at(0).at(0)), 1);
}

// Resumes the server process however the test ends: the suite's server must not stay stopped.
class Paused {
 public:
  explicit Paused(long long pid) : pid_(pid) {
    try {
      fakes::SignalHostProcess(pid_, "STOP");
    } catch (...) {
      Resume();  // it may have stopped all the same
      throw;
    }
  }
  ~Paused() { Resume(); }
  void Resume() {
    if (pid_ == 0) return;
    fakes::SignalHostProcess(pid_, "CONT");
    pid_ = 0;
  }

 private:
  long long pid_;
};

// The server process cannot act on a cancel while it is stopped: the call does not return, and
// the connection is given up after the limit and the grace.
TEST(BoundedWaits, AServerProcessThatStopsAnsweringCostsABoundedWaitAndTheConnection) {
  auto db = Database(DbEngine::Postgres);
  if (!db) GTEST_SKIP() << "no PostgreSQL server";
  Connection connection;
  connection.ConnectionString = db->ConnectionString();
  connection.Limits = ShortLimits();
  connection.Limits.cancelGrace = 1s;
  connection.Connect();
  connection.BeginTrans();
  const long long backend = Session(connection, DbEngine::Postgres);
  {
    Paused paused(backend);
    try {
      connection.Execute("SELECT 1");
      ADD_FAILURE() << "a stopped server process answered";
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.TimedOut()) << error.what();
      EXPECT_TRUE(error.ConnectionLost()) << error.what();
      EXPECT_EQ(std::string(error.what()), "Databasen svarade inte inom 2 s; anslutningen stängdes.");
    }
    EXPECT_FALSE(connection.Connected());
    // Closing what was given up does not wait on the stopped server either.
    connection.Disconnect();
  }
  connection.Connect();
  EXPECT_EQ(ValueAsLargeInt(connection.Execute("SELECT 7").rows.at(0).at(0)), 7);
}

// The bound is on a server that stops answering, not on a long answer: a result whose rows keep
// arriving for longer than the bound (a batch reading every patient of a large clinic) is read
// whole.
TEST(BoundedWaits, AResultWhoseRowsKeepArrivingPastTheBoundIsReadWhole) {
  auto db = Database(DbEngine::Sqlite);
  if (!db) GTEST_SKIP() << "no SQLite";
  Connection connection;
  connection.ConnectionString = db->ConnectionString();
  connection.Limits = ShortLimits();
  connection.Connect();
  // SQLite makes each row when it is fetched; each costs a count over a series of its own.
  const std::string slowRows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
      "SELECT i, (WITH RECURSIVE d(y) AS (SELECT n.i UNION ALL SELECT y + 1 FROM d "
      "WHERE y < n.i + 100000) SELECT COUNT(*) FROM d) FROM n";
  const auto start = Clock::now();
  const StatementResult result = connection.Execute(slowRows);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.rows.size(), 150u);
  EXPECT_TRUE(connection.Connected());
  // Otherwise the case proves nothing on this machine.
  const DatabaseLimits& limits = connection.Limits;
  if (took < limits.statement + limits.callMargin) GTEST_SKIP() << "the rows came faster than the bound";
}

}  // namespace
}  // namespace dbtools
