#pragma once
// Real databases for tests (database access is not faked): a fresh SQLite file through the
// "SQLite3" ODBC driver, or a schema of its own in the PostgreSQL server that the test script
// starts (FLOATER_PG_CONNECTION) through "PostgreSQL Unicode". Each is removed again when the
// object goes.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "dbtools/odbc.h"

namespace dbtools {
class Connection;
}

namespace fakes {

// The limits of a test's own set-up statements: generous, since a busy machine (and the first
// connect of a Wine process) can be slow, and a set-up is not the product.
dbtools::DatabaseLimits FixtureLimits();

enum class DbEngine { Sqlite, Postgres };

const char* EngineName(DbEngine engine);
// How test output names an engine.
inline void PrintTo(DbEngine engine, std::ostream* out) { *out << EngineName(engine); }

// CI=true: a test that needs a database that is not there fails instead of being skipped.
bool RunningInCi();

struct HostShellResult {
  int exitCode = -1;  // -1: it did not end within the limit
  std::string output;  // standard output and error
};
// Runs a bash script on the host, natively and from under Wine alike (where the exit code of a
// host program cannot be waited for, the script reports it through a file).
HostShellResult RunHostShell(const std::string& script,
                             std::chrono::milliseconds limit = std::chrono::seconds(60));

// Sends a signal ("STOP", "CONT") to a process of the host, such as a database server's.
void SignalHostProcess(long long pid, const std::string& signal);

class TestDatabase {
 public:
  // Nothing, with the reason in `unavailable`, when the engine cannot be had here.
  static std::unique_ptr<TestDatabase> Create(DbEngine engine, std::string& unavailable);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  DbEngine Engine() const { return engine_; }
  // For connections to this database only.
  const std::string& ConnectionString() const { return connectionString_; }
  // Runs one statement, committed, on the object's own connection (with FixtureLimits).
  void Exec(const std::string& sql);
  // A text column type whose comparisons ignore letter case, as in the journal database.
  std::string CaseInsensitiveText(int length) const;
  // FIELDCOUNTERS with its key (TABLENAME, FIELDNAME); the names compare without letter case.
  void CreateCounters();
  // Runs the schema fixture tools/schema/<database>_<engine>.sql ("journal" or "dental").
  void LoadSchema(const std::string& database);

 private:
  TestDatabase(DbEngine engine, std::string connectionString, std::string cleanup);

  DbEngine engine_;
  std::string connectionString_;
  std::string cleanup_;  // the SQLite file, or the PostgreSQL schema
  std::string adminConnectionString_;
  std::unique_ptr<dbtools::Connection> connection_;  // made at the first statement
};

}  // namespace fakes

// Creates a database of the engine into `database`, or ends the test: skipped where the engine's
// server is not there, failed on CI, where it must be. For a test's or fixture's SetUp.
#define CREATE_TEST_DATABASE_OR_SKIP(database, engine)                    \
  do {                                                                    \
    std::string unavailable_;                                             \
    (database) = ::fakes::TestDatabase::Create((engine), unavailable_);   \
    if (!(database)) {                                                    \
      if (::fakes::RunningInCi()) FAIL() << unavailable_;                 \
      GTEST_SKIP() << unavailable_;                                       \
    }                                                                     \
  } while (0)
