#pragma once
// ODBC under every SQL statement of the system. ODBC's own types stay in odbc.cpp. Text crosses
// this interface as UTF-8 and travels through ODBC as UTF-16 (SQL_C_WCHAR) in both directions,
// whatever narrow character set a driver would use: under Wine narrow text arrives as UTF-8
// bytes, on Windows in the ANSI code page.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbtools/db_values.h"

namespace dbtools {

// An error of the database layer; what() is the driver's diagnostics, each record as
// "message (SQLSTATE xxxxx, native error n)", records separated by CR.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& message, std::string sqlState = {}, int nativeError = 0,
                         bool connectionLost = false, bool timedOut = false)
      : std::runtime_error(message),
        sqlState_(std::move(sqlState)),
        nativeError_(nativeError),
        connectionLost_(connectionLost),
        timedOut_(timedOut) {}
  // Of the first diagnostic record.
  const std::string& SqlState() const { return sqlState_; }
  int NativeError() const { return nativeError_; }
  // The link to the server is gone (the server ended the session, the network dropped).
  bool ConnectionLost() const { return connectionLost_; }
  // The database did not answer in time (a lock held elsewhere, a server that stopped
  // answering): the same work may well succeed a moment later.
  bool TimedOut() const { return timedOut_; }

 private:
  std::string sqlState_;
  int nativeError_;
  bool connectionLost_;
  bool timedOut_;
};

// How long a database may keep the program waiting: at the login, for each statement, and for
// a lock held by another program. A user-interface thread that waits longer looks frozen.
// A failed login and the reconnect that follows stay below the 5 s after which a window counts
// as not answering.
inline constexpr std::chrono::seconds kLoginTimeout{2};
inline constexpr std::chrono::seconds kStatementTimeout{2};
// SQLite's wait for another program's lock: well below the call limit (a statement may wait
// more than once), so that it ends as the driver's own "database is locked" and the connection
// stays.
inline constexpr std::chrono::milliseconds kLockWait{750};
// What the caller waits for a driver call at most, counted anew while the rows of a long result
// keep arriving; past it the connection is given up (a server that stopped answering, with a
// driver that does not keep its own time-out).
inline constexpr std::chrono::milliseconds kDriverCallLimit{2000};

// A column of a result as the driver describes it.
struct ColumnInfo {
  std::string name;
  int sqlType = 0;  // the ODBC SQL type (SQL_INTEGER, SQL_WVARCHAR, ...)
  FieldType type = FieldType::String;
  std::size_t size = 0;
  int decimalDigits = 0;
};

// A parameter of a statement, bound to the "?" markers in order.
struct StatementParameter {
  Value value;
  // The type to bind as; Unknown binds the value as what it is (a Null then as text).
  FieldType type = FieldType::Unknown;
  // The ODBC SQL type, when a column's own type is known (0: follows `type`).
  int sqlType = 0;
};

struct StatementResult {
  std::vector<ColumnInfo> columns;  // empty when the statement returns no rows
  std::vector<std::vector<Value>> rows;
  std::int64_t rowsAffected = -1;  // -1 when the driver does not tell
};

// The field type in which a column's values are held.
FieldType FieldTypeOfSqlType(int sqlType, int decimalDigits);
// A column's value from the text the driver gave for it: typed after the column where the text
// parses as that type, else kept as text.
Value ValueFromColumnText(const ColumnInfo& column, std::string text);

// The connection string with SQLite's busy time-out bounded by kLockWait (its driver waits
// 100 s for a lock by default) and its rows made as they are fetched. Other strings are returned
// as they are.
std::string WithBoundedWaits(const std::string& connectionString);

// One ODBC connection (its environment and connection handles). Not thread-safe: one caller
// thread. The driver's calls run on a thread of the connection's own, and the caller waits for
// each at most kDriverCallLimit (without a fetched row in between); a call that takes longer gives the connection up (it closes,
// the call raises an error that is TimedOut and ConnectionLost) and leaves that thread to finish
// it alone.
class OdbcConnection {
 public:
  OdbcConnection();
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Connects without a login prompt; every statement then commits on its own until automatic
  // commit is turned off.
  void Open(const std::string& connectionString);
  // Rolls back what is uncommitted and frees the handles; errors are ignored.
  void Close() noexcept;
  bool IsOpen() const;
  // The driver knows that the link to the server is gone.
  bool IsDead() const;
  // The database product ("SQLite", "PostgreSQL", "Microsoft SQL Server").
  std::string DbmsName() const;

  // Off: statements run in a transaction that ends only with EndTransaction.
  void SetAutoCommit(bool on);
  void EndTransaction(bool commit);
  StatementResult Execute(const std::string& sql, const std::vector<StatementParameter>& params);
  // The primary-key columns of a table in key order; empty when the table has none or the
  // driver cannot tell.
  std::vector<std::string> PrimaryKeyColumns(const std::string& schema, const std::string& table);

 private:
  struct Handles;
  class DriverThread;
  // Runs `work` on the driver thread with the handles; gives the connection up after the limit.
  // Whatever the work uses it must own: a call given up outlives its caller's frame.
  void RunBounded(std::function<void(Handles&)> work);

  std::shared_ptr<Handles> handles_;
  std::unique_ptr<DriverThread> thread_;
};

}  // namespace dbtools
