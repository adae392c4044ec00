/*
 * Gives tests real, disposable databases and a way to run shell scripts on the host. Create gives
 * each database a unique name: either a SQLite file in the Unix temp folder, or a fresh PostgreSQL
 * schema with a case-insensitive collation, whose connection string sets search_path to that
 * schema on every connect. Exec opens one connection at the first statement and reconnects if a
 * test ended the session. The destructor drops that connection before it deletes the file or
 * schema. RunHostShell writes the script together with its output and exit-code file names, then
 * polls for the code, so it works the same under Wine, where a host process cannot be waited on.
 */
#include "fakes/test_databases.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "dbtools/database.h"

namespace fakes {
namespace {

// Joins a random number drawn once per process with a counter that rises on every call, e.g.
// 3141_0, then 3141_1. Names therefore differ between calls, and very likely between test
// processes running at the same time.
std::string UniqueSuffix() {
  static std::atomic<int> counter{0};
  static const unsigned run = std::random_device{}();
  return std::to_string(run) + "_" + std::to_string(counter++);
}

// The folder for SQLite files as the (host) driver sees it: a Unix path, also under Wine.
std::string UnixTempFolder() {
  // TMPDIR is used only when it holds an absolute Unix path. An unset, empty or relative value
  // falls back to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

// A Unix path as this process reaches it: under Wine the Unix root is drive Z:.
std::filesystem::path LocalPath(const std::string& unixPath) {
#ifdef _WIN32
  // For example, /tmp/x.db becomes Z:\tmp\x.db.
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return std::filesystem::path(path);
#else
  return std::filesystem::path(unixPath);
#endif
}

// Opens a connection of its own for a single statement, for work outside the test's schema such as
// creating it.
void ExecOn(const std::string& connectionString, const std::string& sql) {
  dbtools::Connection connection;
  connection.ConnectionString = connectionString;
  connection.Limits = FixtureLimits();
  connection.Connect();
  connection.Execute(sql);
}

// Statements end with ";" at the end of a line; comment lines are dropped.
std::vector<std::string> SchemaStatements(const std::string& text) {
  std::vector<std::string> statements;
  std::istringstream lines(text);
  std::string line, current;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    current += line + "\n";
    // A statement's last line must end in ';'. With anything after the ';', even a space or a
    // trailing comment, the statement keeps growing into the following lines.
    if (line.back() == ';') {
      // For example, the lines "CREATE TABLE A (" and "  X INT);" give "CREATE TABLE A (\n  X
      // INT)". Text left without a final ';' is never returned.
      current.erase(current.find_last_of(';'));
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

}  // namespace

dbtools::DatabaseLimits FixtureLimits() {
  dbtools::DatabaseLimits limits;
  // Two minutes each for logging in and for every statement.
  limits.login = std::chrono::seconds(120);
  limits.statement = std::chrono::seconds(120);
  return limits;
}

HostShellResult RunHostShell(const std::string& script, std::chrono::milliseconds limit) {
  const std::string base = UnixTempFolder() + "/floater-host-" + UniqueSuffix();
  {
    std::ofstream file(LocalPath(base + ".sh"), std::ios::binary);
    // The script runs in a subshell with both of its streams sent to .out. Its exit status goes to
    // .tmp and is only then renamed to .done, so the poll below never reads a half-written code.
    file << "( " << script << "\n) >'" << base << ".out' 2>&1\necho $? >'" << base
         << ".tmp' && mv '" << base << ".tmp' '" << base << ".done'\n";
  }
  const std::string command = "/bin/bash " + base + ".sh";
#ifdef _WIN32
  // Wine starts a host program given by its Unix path, but cannot wait for it.
  std::wstring line(command.begin(), command.end());
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION process{};
  // The new process runs on its own, and both handles are closed at once because nothing waits on
  // them.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    throw std::runtime_error("cannot run " + command);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
#else
  // std::system waits for bash here, so .done already exists when polling starts.
  std::system(command.c_str());
#endif
  HostShellResult result;
  const auto until = std::chrono::steady_clock::now() + limit;
  std::error_code ignored;
  // Checks every 20 ms until .done appears or the limit passes. On a timeout, exitCode keeps its
  // -1.
  while (!std::filesystem::exists(LocalPath(base + ".done"), ignored) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto Read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  if (std::filesystem::exists(LocalPath(base + ".done"), ignored))
    result.exitCode = std::atoi(Read(LocalPath(base + ".done")).c_str());
  result.output = Read(LocalPath(base + ".out"));
  for (const char* suffix : {".sh", ".out", ".done"})
    std::filesystem::remove(LocalPath(base + suffix), ignored);
  return result;
}

void SignalHostProcess(long long pid, const std::string& signal) {
  const HostShellResult result =
      RunHostShell("kill -" + signal + " " + std::to_string(pid), std::chrono::seconds(10));
  // Both a nonzero status and a timeout (-1) throw, with the script's output as the reason.
  if (result.exitCode != 0)
    throw std::runtime_error("kill -" + signal + " failed: " + result.output);
}

const char* EngineName(DbEngine engine) {
  return engine == DbEngine::Sqlite ? "SQLite" : "PostgreSQL";
}

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

TestDatabase::TestDatabase(DbEngine engine, std::string connectionString, std::string cleanup)
    : engine_(engine),
      connectionString_(std::move(connectionString)),
      cleanup_(std::move(cleanup)) {}

std::unique_ptr<TestDatabase> TestDatabase::Create(DbEngine engine, std::string& unavailable) {
  if (engine == DbEngine::Sqlite) {
    // For SQLite the cleanup value is this file's path.
    const std::string file = UnixTempFolder() + "/floater-test-" + UniqueSuffix() + ".db";
    // WAL, so that a reader never blocks the counters connection.
    return std::unique_ptr<TestDatabase>(
        new TestDatabase(engine, "Driver=SQLite3;Database=" + file + ";JournalMode=WAL;", file));
  }
  const char* server = std::getenv("FLOATER_PG_CONNECTION");
  if (!server || !*server) {
    unavailable =
        "FLOATER_PG_CONNECTION is not set: no PostgreSQL server for this test (make test starts "
        "one with scripts/postgres.sh)";
    return nullptr;
  }
  const std::string schema = "t_" + UniqueSuffix();
  std::string base = server;
  // Adds a separator so that the appended ConnSettings stays a key of its own.
  if (!base.empty() && base.back() != ';') base += ';';
  // The schema and collation are made over the server string without any search_path. That same
  // string is kept as adminConnectionString_ so the destructor can drop the schema.
  ExecOn(base, "CREATE SCHEMA " + schema);
  // The journal database compares names without regard to letter case.
  ExecOn(base, "CREATE COLLATION " + schema +
                   ".ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
  // Every session of the test, reconnects included, works in the schema.
  auto database = std::unique_ptr<TestDatabase>(
      new TestDatabase(engine, base + "ConnSettings=SET search_path TO " + schema + ";", schema));
  // Only PostgreSQL sets this; the SQLite branch never reads it.
  database->adminConnectionString_ = base;
  return database;
}

TestDatabase::~TestDatabase() {
  connection_.reset();  // before its file or schema goes
  // Errors stop here, because a throw out of a destructor during stack unwinding would end the
  // program.
  try {
    if (engine_ == DbEngine::Postgres) {
      ExecOn(adminConnectionString_, "DROP SCHEMA " + cleanup_ + " CASCADE");
    } else {
      std::error_code ignored;
      // The extra names cover the WAL mode's -wal and -shm files beside the database, and a
      // rollback -journal file.
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(LocalPath(cleanup_ + suffix), ignored);
    }
  } catch (const std::exception&) {
    // Left behind: a later run does not depend on it.
  }
}

void TestDatabase::Exec(const std::string& sql) {
  // The connection is built only once, and the same object serves every later statement.
  if (!connection_) {
    connection_ = std::make_unique<dbtools::Connection>();
    connection_->ConnectionString = connectionString_;
    connection_->Limits = FixtureLimits();
  }
  // A test may have ended the session (a server restarted, a session killed).
  if (!connection_->Connected()) connection_->Connect();
  connection_->Execute(sql);
}

std::string TestDatabase::CaseInsensitiveText(int length) const {
  const std::string type = "VARCHAR(" + std::to_string(length) + ")";
  // For example, 40 gives "VARCHAR(40) COLLATE NOCASE" on SQLite and "VARCHAR(40) COLLATE ci" on
  // PostgreSQL. There, ci is found in the test's schema through search_path.
  return engine_ == DbEngine::Sqlite ? type + " COLLATE NOCASE" : type + " COLLATE ci";
}

void TestDatabase::LoadSchema(const std::string& database) {
  const std::string root =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().generic_string();
  const std::string path = root + "/tools/schema/" + database +
                           (engine_ == DbEngine::Sqlite ? "_sqlite.sql" : "_postgresql.sql");
  // __FILE__ may be relative to the build folder, where the tests run.
  std::ifstream in(path.front() == '/' ? LocalPath(path) : std::filesystem::path(path),
                   std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Every statement goes through Exec on this object's connection, one after another. A failing
  // statement throws and leaves the schema half loaded.
  for (const std::string& statement : SchemaStatements(text.str())) Exec(statement);
}

void TestDatabase::CreateCounters() {
  // Both key columns use the case-insensitive type, so two keys that differ only in letter case
  // collide.
  Exec("CREATE TABLE FIELDCOUNTERS (TABLENAME " + CaseInsensitiveText(40) +
       " NOT NULL, FIELDNAME " + CaseInsensitiveText(40) +
       " NOT NULL, COUNTER INTEGER, PRIMARY KEY (TABLENAME, FIELDNAME))");
}

}  // namespace fakes
