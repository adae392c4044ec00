// A database that does not answer keeps the program waiting a bounded time: a lock that another
// program holds on a SQLite file, a PostgreSQL server process that has stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "dbtools/database.h"
#include "dbtools/odbc.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using Clock = std::chrono::steady_clock;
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
  for (const Case& c : cases) EXPECT_EQ(WithBoundedWaits(c.given), c.expected) << c.given;
}

std::unique_ptr<fakes::TestDatabase> Database(fakes::DbEngine engine) {
  std::string unavailable;
  auto db = fakes::TestDatabase::Create(engine, unavailable);
  if (!db && fakes::RunningInCi()) ADD_FAILURE() << unavailable;
  return db;
}

TEST(BoundedWaits, AReadUnderAnotherProgramsLockFailsInTimeAndWorksOnceTheLockEnds) {
  auto db = Database(fakes::DbEngine::Sqlite);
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
  reader.Connect();
  const auto start = Clock::now();
  try {
    reader.Execute("SELECT COUNT(*) FROM T");
    ADD_FAILURE() << "read through another program's exclusive lock";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.TimedOut()) << error.what();
    EXPECT_FALSE(error.ConnectionLost()) << error.what();
  }
  EXPECT_LT(Clock::now() - start, 4s);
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

TEST(BoundedWaits, AServerProcessThatStopsAnsweringCostsABoundedWaitAndTheConnection) {
  auto db = Database(fakes::DbEngine::Postgres);
  if (!db) GTEST_SKIP() << "no PostgreSQL server";
  Connection connection;
  connection.ConnectionString = db->ConnectionString();
  connection.Connect();
  connection.BeginTrans();
  const long long backend =
      ValueAsLargeInt(connection.Execute("SELECT pg_backend_pid()").rows.at(0).at(0));
  {
    Paused paused(backend);
    const auto start = Clock::now();
    try {
      connection.Execute("SELECT 1");
      ADD_FAILURE() << "a stopped server process answered";
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.TimedOut()) << error.what();
      EXPECT_TRUE(error.ConnectionLost()) << error.what();
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 4s);
    EXPECT_FALSE(connection.Connected());
    // Closing what was given up does not wait on the server either.
    const auto closing = Clock::now();
    connection.Disconnect();
    EXPECT_LT(Clock::now() - closing, 1s);
  }
  connection.Connect();
  EXPECT_EQ(ValueAsLargeInt(connection.Execute("SELECT 7").rows.at(0).at(0)), 7);
}

// The bound is on a server that stops answering, not on a long answer: a result whose rows keep
// arriving for longer than the bound (a batch reading every patient of a large clinic) is read
// whole.
TEST(BoundedWaits, AResultWhoseRowsKeepArrivingPastTheBoundIsReadWhole) {
  auto db = Database(fakes::DbEngine::Sqlite);
  if (!db) GTEST_SKIP() << "no SQLite";
  Connection connection;
  connection.ConnectionString = db->ConnectionString();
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
  if (took < kDriverCallLimit) GTEST_SKIP() << "the rows came faster than the bound";
}

}  // namespace
}  // namespace dbtools
