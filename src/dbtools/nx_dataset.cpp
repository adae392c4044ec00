/*
 * Implements the in-memory row set and the in-memory table. SqlLines holds statement text and runs
 * its change callback. Field objects read and write through their data set: while an edit or
 * insert is in progress they see the row buffer, otherwise the row under the cursor. The data set
 * must be opened first, through DoOpen, which ends by calling SetData. Edit or Insert then fill
 * the buffer, field setters change it, and Post hands the changed or assigned columns to the
 * derived class before storing the row in memory.
 */
#include "dbtools/nx_dataset.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "dbtools/text.h"

namespace dbtools {
namespace {

// Only this many comma-separated entries of a select list are scanned; names past the fiftieth are
// never added as columns.
constexpr int kVirtualTableMaxColumns = 50;

bool IsNumber(const Value& value) {
  return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value);
}

// Null matches only Null. Two numbers compare as doubles, so an int64 5 matches a double 5.0. A
// DateTime column or a DateTime search value compares as date-times. Any other pair compares as
// text, folded when caseInsensitive is set.
bool Matches(const Value& cell, const Value& wanted, FieldType columnType, LocateOptions options) {
  if (IsNull(cell) || IsNull(wanted)) return IsNull(cell) && IsNull(wanted);
  try {
    if (IsNumber(cell) && IsNumber(wanted)) return ValueAsFloat(cell) == ValueAsFloat(wanted);
    if (columnType == FieldType::DateTime || std::holds_alternative<DateTime>(wanted))
      return ValueAsDateTime(cell) == ValueAsDateTime(wanted);
  } catch (const std::exception&) {
    return false;  // not comparable as such: no match
  }
  std::string a = ValueAsString(cell);
  std::string b = ValueAsString(wanted);
  if (options.caseInsensitive) {
    a = FoldCase(a);
    b = FoldCase(b);
  }
  // With partialKey, the cell "Abcd" matches "Ab", but the cell "Ab" does not match "Abc".
  return options.partialKey ? a.compare(0, b.size(), b) == 0 : a == b;
}

}  // namespace

// ---- SqlLines

void SqlLines::Changed() {
  // Inside BeginUpdate/EndUpdate the change is only recorded, so a batch of edits runs the
  // callback once.
  if (updating_ > 0) {
    changedWhileUpdating_ = true;
    return;
  }
  if (onChange_) onChange_();
}

void SqlLines::Clear() {
  lines_.clear();
  Changed();
}

void SqlLines::Add(std::string_view line) {
  lines_.emplace_back(line);
  Changed();
}

// Splitting "a\r\nb\rc" gives "a", "b" and "c". A final line break adds no empty line, so "a\n"
// gives just "a", while "a\n\n" gives "a" and "".
void SqlLines::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Without this step CR LF would count as two breaks and leave an empty line between the two
    // lines.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  Changed();
}

std::string SqlLines::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

void SqlLines::BeginUpdate() { ++updating_; }

void SqlLines::EndUpdate() {
  // Nested pairs announce only when the outermost EndUpdate runs. An EndUpdate without a matching
  // BeginUpdate does nothing.
  if (updating_ > 0 && --updating_ == 0 && changedWhileUpdating_) {
    changedWhileUpdating_ = false;
    Changed();
  }
}

// ---- Field

const std::string& Field::FieldName() const { return dataSet_->defs_[index_].name; }
FieldType Field::DataType() const { return dataSet_->defs_[index_].type; }
std::size_t Field::Size() const { return dataSet_->defs_[index_].size; }
const Value& Field::AsValue() const { return dataSet_->CurrentValue(index_); }
bool Field::IsNull() const { return dbtools::IsNull(AsValue()); }
std::string Field::AsString() const { return ValueAsString(AsValue()); }
std::int64_t Field::AsLargeInt() const { return ValueAsLargeInt(AsValue()); }
double Field::AsFloat() const { return ValueAsFloat(AsValue()); }
DateTime Field::AsDateTime() const { return ValueAsDateTime(AsValue()); }

// The 64-bit value is range-checked, so a value of 3000000000 throws instead of being truncated.
int Field::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw std::runtime_error("'" + std::to_string(value) + "' is not a valid integer value");
  return static_cast<int>(value);
}

// Every setter goes through Assign, which throws unless the data set is editing or inserting and
// converts the value to the column's type.
void Field::SetValue(Value value) { dataSet_->Assign(index_, std::move(value)); }
void Field::SetString(std::string value) { SetValue(std::move(value)); }
void Field::SetInteger(std::int64_t value) { SetValue(value); }
void Field::SetFloat(double value) { SetValue(value); }
void Field::SetDateTime(const DateTime& value) { SetValue(value); }
void Field::SetNull() { SetValue(Value{}); }

// ---- TNxDataSet

std::string TNxDataSet::Prefix() const { return Name.empty() ? std::string() : Name + ": "; }

void TNxDataSet::CheckActive() const {
  if (!Active())
    throw std::runtime_error(Prefix() + "Cannot perform this operation on a closed dataset");
}

void TNxDataSet::CheckInactive() const {
  if (Active())
    throw std::runtime_error(Prefix() + "Cannot perform this operation on an open dataset");
}

void TNxDataSet::Open() {
  if (Active()) return;
  try {
    DoOpen();
  } catch (...) {
    fields_.clear();
    rows_.clear();
    state_ = DataSetState::Inactive;
    throw;
  }
}

// SetData makes one Field per column and resizes every row to the column count, so any column
// index of a field is valid for any row. The cursor starts on the first row.
void TNxDataSet::SetData(std::vector<FieldDef> defs, std::vector<std::vector<Value>> rows) {
  defs_ = std::move(defs);
  rows_ = std::move(rows);
  fields_.clear();
  for (int i = 0; i < static_cast<int>(defs_.size()); ++i)
    fields_.push_back(std::unique_ptr<Field>(new Field(*this, i)));
  for (auto& row : rows_) row.resize(defs_.size());
  state_ = DataSetState::Browse;
  modified_ = false;
  ResetCursor();
}

void TNxDataSet::Close() {
  // An edit or insert is cancelled before the fields are cleared. Field references held by callers
  // end here.
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Cancel();
  state_ = DataSetState::Inactive;
  fields_.clear();
  rows_.clear();
  current_ = -1;
  eof_ = bof_ = true;
}

// Bof is set even when rows exist; Eof is set only when there are none.
void TNxDataSet::ResetCursor() {
  current_ = rows_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = rows_.empty();
}

void TNxDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
    // A failing Post throws out of the move and leaves the edit or insert in place.
    if (modified_)
      Post();
    else
      Cancel();
  }
}

void TNxDataSet::First() {
  CheckBrowseMode();
  ResetCursor();
}

void TNxDataSet::Last() {
  CheckBrowseMode();
  current_ = static_cast<int>(rows_.size()) - 1;
  eof_ = true;
  bof_ = rows_.empty();
}

// On the last row, Next sets Eof without moving: with 3 rows and the cursor at index 2, the cursor
// stays at 2.
void TNxDataSet::Next() {
  CheckBrowseMode();
  if (eof_) return;
  if (current_ + 1 < static_cast<int>(rows_.size())) {
    ++current_;
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void TNxDataSet::Prior() {
  CheckBrowseMode();
  if (bof_) return;
  if (current_ > 0) {
    --current_;
    eof_ = false;
  } else {
    bof_ = true;
  }
}

int TNxDataSet::RecordCount() const {
  if (!Active()) return 0;
  return static_cast<int>(rows_.size());
}

// With no rows the cursor index is -1, so RecNo returns 0.
int TNxDataSet::RecNo() const {
  if (state_ == DataSetState::Insert) return 0;
  return current_ + 1;
}

bool TNxDataSet::Locate(const std::string& keyFields, const std::vector<Value>& keyValues,
                        LocateOptions options) {
  CheckBrowseMode();
  std::vector<int> columns;
  // An unknown field name throws before the count of values is checked.
  for (const std::string& name : SplitText(keyFields, ";"))
    columns.push_back(FieldByName(Trim(name)).Index());
  if (columns.size() != keyValues.size())
    throw std::runtime_error(Prefix() + "The number of key values does not match the key fields");
  // Rows are scanned in stored order, so the first matching row wins. On no match the cursor keeps
  // its position.
  for (size_t row = 0; row < rows_.size(); ++row) {
    bool all = true;
    for (size_t k = 0; k < columns.size() && all; ++k)
      all = Matches(rows_[row][columns[k]], keyValues[k], defs_[columns[k]].type, options);
    if (all) {
      current_ = static_cast<int>(row);
      eof_ = bof_ = false;
      return true;
    }
  }
  return false;
}

Field* TNxDataSet::FindField(std::string_view name) {
  const std::string wanted = FoldCase(name);
  for (auto& field : fields_)
    if (FoldCase(defs_[field->index_].name) == wanted) return field.get();
  return nullptr;
}

Field& TNxDataSet::FieldByName(std::string_view name) {
  if (Field* field = FindField(name)) return *field;
  throw std::runtime_error(Prefix() + "Field '" + std::string(name) + "' not found");
}

Field& TNxDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw std::out_of_range(Prefix() + "List index out of bounds (" + std::to_string(index) + ")");
  return *fields_[index];
}

// A cursor outside the rows, such as -1 on an empty set, reads as the shared Null.
const Value& TNxDataSet::CurrentValue(int column) const {
  static const Value kNull;
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buffer_[column];
  if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) return kNull;
  return rows_[current_][column];
}

void TNxDataSet::Assign(int column, Value value) {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
    throw std::runtime_error(Prefix() + "Dataset not in edit or insert mode");
  buffer_[column] = ConvertValue(value, defs_[column].type);
  // A column counts as assigned for the insert even when Null was assigned to it.
  assigned_[column] = true;
  modified_ = true;
}

void TNxDataSet::Edit() {
  CheckActive();
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  // Edit on an empty data set becomes Insert, so the caller can still fill and post a row.
  if (rows_.empty()) {
    Insert();
    return;
  }
  CheckCanModify();
  // The buffer starts as a copy of the current row; the stored row is untouched until Post.
  buffer_ = rows_[current_];
  assigned_.assign(defs_.size(), false);
  modified_ = false;
  state_ = DataSetState::Edit;
}

void TNxDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  // The cursor is saved so that Cancel can return to it; nothing is added to the rows until Post.
  beforeInsert_ = current_;
  buffer_.assign(defs_.size(), Value{});
  assigned_.assign(defs_.size(), false);
  modified_ = false;
  state_ = DataSetState::Insert;
}

void TNxDataSet::Post() {
  CheckActive();
  if (state_ == DataSetState::Edit) {
    std::vector<int> changed;
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i)
      if (!SameValue(buffer_[i], rows_[current_][i])) changed.push_back(i);
    // Only the columns that differ from the stored row reach ApplyUpdate. When none differ,
    // nothing is written, but the edit still ends.
    if (!changed.empty()) ApplyUpdate(rows_[current_], buffer_, changed);
    rows_[current_] = buffer_;
  } else if (state_ == DataSetState::Insert) {
    std::vector<int> assigned;
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i)
      if (assigned_[i]) assigned.push_back(i);
    // If ApplyInsert throws, the state and buffer stay as they were, because the row is stored
    // only after it returns.
    ApplyInsert(buffer_, assigned);
    // A posted insert is added at the end of the rows, wherever the cursor was.
    rows_.push_back(buffer_);
    current_ = static_cast<int>(rows_.size()) - 1;
    eof_ = bof_ = false;
  } else {
    return;
  }
  state_ = DataSetState::Browse;
  modified_ = false;
  buffer_.clear();
}

void TNxDataSet::Cancel() {
  if (state_ == DataSetState::Insert) current_ = beforeInsert_;
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) state_ = DataSetState::Browse;
  modified_ = false;
  buffer_.clear();
}

// ---- TNxVirtualTable

TNxVirtualTable::TNxVirtualTable() : FSQL([this] { SqlChanged(); }) {}

// Columns added here carry SQL type 0.
void TNxVirtualTable::AddFieldDef(std::string name, FieldType type, std::size_t size) {
  CheckInactive();
  MutableFieldDefs().push_back({std::move(name), type, size, 0});
}

// The table opens with its defined columns and no rows.
void TNxVirtualTable::DoOpen() { SetData(FieldDefs(), {}); }

void TNxVirtualTable::SqlChanged() {
  Close();
  const std::string text = FSQL.Text();
  const std::string upper = AsciiUpper(text);
  // The markers are searched for in an upper-case copy, and the select list is then cut from the
  // original text.
  const size_t select = upper.find("SELECT");
  if (select == std::string::npos) return;
  // The six letters and the one character after them.
  const size_t start = select + 7;
  const size_t from = start <= upper.size() ? upper.find("FROM", start) : std::string::npos;
  if (from == std::string::npos) return;
  const std::string columns = text.substr(start, from - start);

  std::vector<FieldDef>& defs = MutableFieldDefs();
  // Removal tests for a substring and is case-sensitive: a column "ID" stays when the list holds
  // "PatientID".
  std::erase_if(defs,
                [&](const FieldDef& def) { return columns.find(def.name) == std::string::npos; });
  for (int i = 0; i < kVirtualTableMaxColumns; ++i) {
    // Empty tokens are skipped, and a token counts as known only if it equals a column name
    // exactly.
    const std::string name = GetToken(columns, i, ",");
    if (name.empty()) continue;
    const bool known = std::any_of(defs.begin(), defs.end(),
                                   [&](const FieldDef& def) { return def.name == name; });
    // Columns added from the list are text columns with SQL type 0, 255 characters long, or 64 for
    // "SOPInstanceUID".
    if (!known) defs.push_back({name, FieldType::String, name == "SOPInstanceUID" ? 64u : 255u, 0});
  }
}

}  // namespace dbtools
