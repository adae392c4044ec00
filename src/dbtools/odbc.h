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

// How long a database may keep a connection's caller waiting, set per connection before it
// connects. The driver keeps the login and statement time-outs itself and ends a slow call as a
// failed statement that is TimedOut, the connection staying. The caller waits a margin longer,
// for drivers that keep no time-out of their own (a server that stopped answering); then it
// cancels the call, and gives the connection up only when the driver does not return from the
// cancel either.
struct DatabaseLimits {
  std::chrono::seconds login{15};
  // A clinic's server may take a while over a large journal; 30 s is what its tools allow.
  std::chrono::seconds statement{30};
  // SQLite's wait for another program's lock (its driver waits 100 s unless told): short, so
  // that a lock held elsewhere is reported soon instead of waited out.
  std::chrono::milliseconds lockWait{750};
  // How much longer than the driver's own time-out the caller waits before it cancels the call.
  std::chrono::seconds callMargin{5};
  // How long a cancelled call may take to return before the connection is given up.
  std::chrono::seconds cancelGrace{2};
};

// Our own texts of the database layer, shown to the user in front of the driver's diagnostics.
inline constexpr char kConnectionClosedText[] = "Databasanslutningen är stängd";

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

// The connection string with SQLite's busy time-out bounded by `lockWait` (a shorter one of the
// string's own stands) and its rows made as they are fetched. Other strings are returned as they
// are.
std::string WithBoundedWaits(const std::string& connectionString,
                             std::chrono::milliseconds lockWait);

// One ODBC connection (its environment and connection handles). Not thread-safe: one caller
// thread. The driver's calls run on a thread of the connection's own while the caller waits,
// calling WhileWaiting every kWaitSlice when its thread has a Waiting. A statement is cancelled
// when the caller's limit (the driver's time-out and the margin, counted anew while rows keep
// arriving) passes, raising a TimedOut error, or when WhileWaiting asks, raising WorkAbandoned
// (what WhileWaiting raises, likewise); either way the connection stays, and a statement that
// came back whole all the same keeps its result. Only a call that does not return within the
// grace after its
// cancel (or a call that cannot be cancelled, past its limit) gives the connection up: it closes,
// the call raises an error that is TimedOut and ConnectionLost, and the driver thread finishes
// the call alone.
class OdbcConnection {
 public:
  OdbcConnection();
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Connects without a login prompt, with these limits for the connection's life; every
  // statement then commits on its own until automatic commit is turned off.
  void Open(const std::string& connectionString, const DatabaseLimits& limits = {});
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
  // A statement's call can be cancelled; the others (connecting, ending a transaction) are
  // waited for until their limit.
  enum class CallKind { Statement, Connection };
  // Runs `work` on the driver thread with the handles, waiting at most `limit` (see above).
  // Whatever the work uses it must own: a call given up outlives its caller's frame.
  void RunBounded(std::function<void(Handles&)> work, std::chrono::milliseconds limit,
                  CallKind kind);
  void RequireOpen() const;

  std::shared_ptr<Handles> handles_;
  std::unique_ptr<DriverThread> thread_;
  DatabaseLimits limits_;
  bool busy_ = false;  // a call is running: a call from inside WhileWaiting must not start one
};

}  // namespace dbtools
