#pragma once
// ODBC under every SQL statement of the system. ODBC's own types stay in odbc.cpp. Text crosses
// this interface as UTF-8 and travels through ODBC as UTF-16 (SQL_C_WCHAR) in both directions,
// whatever narrow character set a driver would use: under Wine narrow text arrives as UTF-8
// bytes, on Windows in the ANSI code page.
#include <cstdint>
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
                         bool connectionLost = false)
      : std::runtime_error(message),
        sqlState_(std::move(sqlState)),
        nativeError_(nativeError),
        connectionLost_(connectionLost) {}
  // Of the first diagnostic record.
  const std::string& SqlState() const { return sqlState_; }
  int NativeError() const { return nativeError_; }
  // The link to the server is gone (the server ended the session, the network dropped).
  bool ConnectionLost() const { return connectionLost_; }

 private:
  std::string sqlState_;
  int nativeError_;
  bool connectionLost_;
};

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

// One ODBC connection (its environment and connection handles). Not thread-safe; all database
// work runs on the user-interface thread.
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
  std::unique_ptr<Handles> handles_;
};

}  // namespace dbtools
