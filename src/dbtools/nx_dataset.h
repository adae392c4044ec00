#pragma once
// The row set under the query component and the in-memory table: columns, rows held in memory,
// a cursor (first, last, next, end of data), locate, field access by name, and the edit, insert,
// post and cancel cycle. Where a row goes on post is for the derived class to say.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbtools/db_values.h"

namespace dbtools {

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  std::size_t size = 0;
  int sqlType = 0;  // the ODBC SQL type the driver described; 0 for columns of our own
};

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // the row's value need only begin with the searched one
};

// A list of text lines whose changes are announced, like the statement text of a query.
class SqlLines {
 public:
  explicit SqlLines(std::function<void()> onChange = {}) : onChange_(std::move(onChange)) {}
  SqlLines(const SqlLines&) = delete;
  SqlLines& operator=(const SqlLines&) = delete;

  void Clear();
  void Add(std::string_view line);
  // Replaces the lines by the text's lines (split at CR LF, CR or LF).
  void SetText(std::string_view text);
  // The lines, each ended by CR LF.
  std::string Text() const;
  const std::vector<std::string>& Lines() const { return lines_; }
  int Count() const { return static_cast<int>(lines_.size()); }
  // Between these, changes are announced once, at the end.
  void BeginUpdate();
  void EndUpdate();

 private:
  void Changed();

  std::vector<std::string> lines_;
  std::function<void()> onChange_;
  int updating_ = 0;
  bool changedWhileUpdating_ = false;
};

class TNxDataSet;

// One column of the current row. Reading converts (Null reads as "", 0 and day zero); writing
// needs edit or insert state and converts to the column's type.
class Field {
 public:
  const std::string& FieldName() const;
  FieldType DataType() const;
  std::size_t Size() const;
  int Index() const { return index_; }

  const Value& AsValue() const;
  bool IsNull() const;
  std::string AsString() const;
  // Raises "'text' is not a valid integer value" for values outside 32 bits.
  int AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  DateTime AsDateTime() const;

  void SetValue(Value value);
  void SetString(std::string value);
  void SetInteger(std::int64_t value);
  void SetFloat(double value);
  void SetDateTime(const DateTime& value);
  void SetNull();

 private:
  friend class TNxDataSet;
  Field(TNxDataSet& dataSet, int index) : dataSet_(&dataSet), index_(index) {}

  TNxDataSet* dataSet_;
  int index_;
};

class TNxDataSet {
 public:
  TNxDataSet() = default;
  virtual ~TNxDataSet() = default;
  TNxDataSet(const TNxDataSet&) = delete;
  TNxDataSet& operator=(const TNxDataSet&) = delete;

  // The component's name, which prefixes its field errors.
  std::string Name;
  int Tag = 0;

  // Nothing when already open. On failure the data set stays closed.
  void Open();
  // Cancels an edit or insert in progress and drops the rows.
  void Close();
  bool Active() const { return state_ != DataSetState::Inactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  DataSetState State() const { return state_; }

  // Moving posts a modified edit or insert first, and cancels an unmodified one.
  void First();
  // Moves to the last row; end of data is then true, as the platform's data sets report it.
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // 0 while closed.
  int RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  // The current row from 1; 0 when there is none.
  int RecNo() const;

  // Finds the first row whose key columns (names joined with ";") hold the values, and makes it
  // current; false, and the cursor unmoved, when there is none. Null matches only Null; numbers
  // compare as numbers, date-times as date-times, everything else as text.
  bool Locate(const std::string& keyFields, const std::vector<Value>& keyValues,
              LocateOptions options = {});

  // By name without regard to letter case (PostgreSQL folds unquoted names to lower case).
  // Raises "<Name>: Field 'x' not found". Fields belong to the open data set: closing it ends
  // them.
  Field& FieldByName(std::string_view name);
  Field* FindField(std::string_view name);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  Field& Fields(int index);
  const std::vector<FieldDef>& FieldDefs() const { return defs_; }

  // Edit on an empty data set inserts instead.
  void Edit();
  void Insert();
  void Append() { Insert(); }
  // Writes the row through the derived class. On failure the data set stays in its state, so
  // that the caller can cancel.
  void Post();
  void Cancel();
  bool Modified() const { return modified_; }

 protected:
  // Fills the columns and rows (SetData); an error leaves the data set closed.
  virtual void DoOpen() = 0;
  virtual void CheckCanModify() const {}
  // An edited row with the columns whose values changed.
  virtual void ApplyUpdate(const std::vector<Value>& original, const std::vector<Value>& changed,
                           const std::vector<int>& changedColumns) {}
  // A new row with the columns that were assigned.
  virtual void ApplyInsert(const std::vector<Value>& row, const std::vector<int>& assignedColumns) {
  }

  void SetData(std::vector<FieldDef> defs, std::vector<std::vector<Value>> rows);
  std::vector<FieldDef>& MutableFieldDefs() { return defs_; }
  void CheckActive() const;
  void CheckInactive() const;

 private:
  friend class Field;

  const Value& CurrentValue(int column) const;
  void Assign(int column, Value value);
  void CheckBrowseMode();
  void ResetCursor();
  std::string Prefix() const;

  std::vector<FieldDef> defs_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<std::vector<Value>> rows_;
  int current_ = -1;
  bool eof_ = true;
  bool bof_ = true;
  DataSetState state_ = DataSetState::Inactive;
  std::vector<Value> buffer_;  // the row being edited or inserted
  std::vector<bool> assigned_;
  bool modified_ = false;
  int beforeInsert_ = -1;
};

// An in-memory table whose columns follow the select list of its statement text: whenever the
// text changes the table is closed, columns missing from the list are deleted and the list's
// new names (up to 50) are added as text columns of 255 characters ("SOPInstanceUID": 64).
class TNxVirtualTable : public TNxDataSet {
 public:
  TNxVirtualTable();

  SqlLines FSQL;

  // Only while closed.
  void AddFieldDef(std::string name, FieldType type, std::size_t size);

 protected:
  // The columns defined so far; rows are posted into memory only.
  void DoOpen() override;

 private:
  void SqlChanged();
};

}  // namespace dbtools
