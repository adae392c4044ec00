#pragma once
// TNxAdoQuery, the query component of every SQL statement: statement text as lines with ":name"
// parameters, open with the whole result fetched (so an open query holds no lock), locate and
// field access, and edit, insert and post written back as INSERT and UPDATE statements. An
// UPDATE is optimistic: its condition holds the key columns and the values the changed columns
// had when read, and when it meets no row the post fails with kRowNotFound.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbtools/database.h"
#include "dbtools/nx_dataset.h"

namespace dbtools {

inline constexpr const char* kRowNotFound =
    "Row cannot be located for updating. Some values may have been changed since it was last read";

// A statement text with its ":name" parameters replaced by ODBC's "?" markers.
struct ParsedSql {
  std::string text;
  std::vector<std::string> names;  // one per marker, in order of appearance
};
// A ":" inside quotes or comments, "::" (a cast) and ":" before anything but a letter or "_" are
// left as they are.
ParsedSql ParseSqlParameters(std::string_view sql);

// The one table that a SELECT reads, as written in the text and with its parts unquoted.
struct TableReference {
  std::string text;    // "dbo.KUNDER", "\"Kunder\""
  std::string schema;  // empty when not written
  std::string name;
  bool quoted = false;
};
// Nothing when the statement is not a SELECT from a single table (joins, lists, sub-queries).
std::optional<TableReference> SingleTableOf(std::string_view sql);

class Parameter {
 public:
  explicit Parameter(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  // Unknown until set: the value's own type is then bound.
  FieldType DataType() const { return dataType_; }
  void SetDataType(FieldType type) { dataType_ = type; }
  const Value& AsValue() const { return value_; }
  // Typed by the value: a value other than Null sets the data type too.
  void SetValue(Value value);
  void SetText(std::string value);
  void SetInteger(std::int64_t value);
  void SetNumber(double value);
  void SetDateTime(const DateTime& value);
  // Null, keeping the data type.
  void SetNull() { value_ = Value{}; }

 private:
  std::string name_;
  FieldType dataType_ = FieldType::Unknown;
  Value value_;
};

class Parameters {
 public:
  // By name without regard to letter case; raises "Parameter 'x' not found".
  Parameter& ParamByName(std::string_view name);
  const Parameter& ParamByName(std::string_view name) const;
  Parameter* FindParam(std::string_view name);
  const Parameter* FindParam(std::string_view name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  Parameter& operator[](int index) { return items_.at(index); }

 private:
  friend class TNxAdoQuery;
  std::vector<Parameter> items_;
};

enum class LockType { ReadOnly, Optimistic };
// Queries of the application's forms and data modules take part in RestartTransaction; one made
// for a caller (OpenQuery) does not.
enum class QueryOwner { Application, None };

class TNxAdoQuery : public TNxDataSet {
 public:
  explicit TNxAdoQuery(QueryOwner owner = QueryOwner::Application);
  ~TNxAdoQuery() override;

  QueryOwner Owner() const { return owner_; }
  Connection* GetConnection() const { return connection_; }
  // Closes the query.
  void SetConnection(Connection* connection);

  // Changing the text closes the query and renews its parameters (values of names that remain
  // are kept).
  SqlLines SQL;
  Parameters& Params() { return params_; }

  LockType GetLockType() const { return lockType_; }
  // Only while closed.
  void SetLockType(LockType lockType);

  // Runs the statement; returns the number of rows it changed (FRowsAffected).
  int ExecSQL();
  int RowsAffected() const { return FRowsAffected; }

 protected:
  void DoOpen() override;
  void CheckCanModify() const override;
  void ApplyUpdate(const std::vector<Value>& original, const std::vector<Value>& changed,
                   const std::vector<int>& changedColumns) override;
  void ApplyInsert(const std::vector<Value>& row, const std::vector<int>& assignedColumns) override;

 private:
  friend class Connection;

  void SqlChanged();
  Connection& RequireConnection() const;
  std::vector<StatementParameter> BoundParameters() const;
  const TableReference& UpdateTable();
  const std::vector<int>& KeyColumns();
  StatementParameter ColumnParameter(int column, const Value& value) const;

  QueryOwner owner_;
  Connection* connection_ = nullptr;
  Parameters params_;
  ParsedSql parsed_;
  LockType lockType_ = LockType::Optimistic;
  int FRowsAffected = 0;
  std::optional<TableReference> table_;
  std::optional<std::vector<int>> keyColumns_;
};

}  // namespace dbtools
