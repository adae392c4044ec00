/*
 * Implements a query dataset over a Connection. SQL text with :name parameters is rewritten to ?
 * markers, and the parameter list is rebuilt whenever the text changes. Opening runs the rewritten
 * text with values bound in marker order and loads the rows; ExecSQL runs it for a row count. To
 * write rows back, a tokenizer finds the single table after FROM, key columns come from the
 * catalogue or else from the columns without fractions, and updates and inserts are built as
 * parameterized statements with quoted column names. The table and key columns are cached until
 * the SQL changes or the query reopens.
 */
#include "dbtools/nx_ado_query.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "dbtools/text.h"

namespace dbtools {
namespace {

bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Any byte from 0x80 up counts as a letter, so UTF-8 names pass whole.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || u >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The end of a quoted part that starts at `at` with `open` and ends with `close`.
size_t SkipQuoted(std::string_view sql, size_t at, char close) {
  // Doubled quotes are not an escape: 'it''s' ends after "it" and a second quoted part begins. An
  // unclosed quote runs to the end.
  const size_t end = sql.find(close, at + 1);
  return end == std::string_view::npos ? sql.size() : end + 1;
}

// The end of a comment starting at `at`, or `at` when none starts there.
size_t SkipComment(std::string_view sql, size_t at) {
  if (sql.compare(at, 2, "--") == 0) {
    const size_t end = sql.find('\n', at);
    // The newline itself is left for the caller, which treats it as whitespace or copies it.
    return end == std::string_view::npos ? sql.size() : end;
  }
  if (sql.compare(at, 2, "/*") == 0) {
    const size_t end = sql.find("*/", at + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return at;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// begin and end are offsets into the original SQL, with end exclusive. A Literal keeps its quotes;
// a Quoted token holds only the inner name.
struct Token {
  enum Kind { Word, Quoted, Literal, Punct } kind;
  std::string text;  // a word or the unquoted name; the character of a punctuation
  size_t begin, end;
};

std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    // Spaces and all control bytes separate tokens and are never stored.
    if (static_cast<unsigned char>(c) <= ' ') {
      ++at;
      continue;
    }
    if (const size_t after = SkipComment(sql, at); after != at) {
      at = after;
      continue;
    }
    if (c == '\'') {
      const size_t end = SkipQuoted(sql, at, '\'');
      tokens.push_back({Token::Literal, std::string(sql.substr(at, end - at)), at, end});
      at = end;
    } else if (c == '"' || c == '[' || c == '`') {
      const size_t end = SkipQuoted(sql, at, c == '[' ? ']' : c);
      // A lone opening quote at the very end spans one byte, and this guard keeps the inner length
      // at 0 instead of wrapping.
      const size_t inner = end - at >= 2 ? end - at - 2 : 0;
      tokens.push_back({Token::Quoted, std::string(sql.substr(at + 1, inner)), at, end});
      at = end;
    } else if (IsNameChar(c) || c == '$' || c == '#' || c == '@') {
      size_t end = at;
      while (end < sql.size() &&
             (IsNameChar(sql[end]) || sql[end] == '$' || sql[end] == '#' || sql[end] == '@'))
        ++end;
      tokens.push_back({Token::Word, std::string(sql.substr(at, end - at)), at, end});
      at = end;
    } else {
      tokens.push_back({Token::Punct, std::string(1, c), at, at + 1});
      ++at;
    }
  }
  return tokens;
}

bool IsWord(const Token& token, std::initializer_list<const char*> words) {
  if (token.kind != Token::Word) return false;
  // The word list is upper case, so any letter case of the token matches.
  const std::string upper = AsciiUpper(token.text);
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return upper == w; });
}

bool EndsTableList(const std::vector<Token>& tokens, size_t i) {
  // A table list ends at the last token, at ";", or at a clause keyword.
  return i >= tokens.size() || (tokens[i].kind == Token::Punct && tokens[i].text == ";") ||
         IsWord(tokens[i], {"WHERE", "ORDER", "GROUP", "HAVING", "LIMIT", "OFFSET", "FOR", "UNION",
                            "EXCEPT", "INTERSECT", "WINDOW", "FETCH"});
}

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // Inner double quotes are doubled: my"col becomes "my""col".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Quoted parts and comments are copied unchanged, so a colon inside them is never a parameter.
// Example: "WHERE a = :id AND b::text = ':x'" gives "WHERE a = ? AND b::text = ':x'" with names
// {id}. A name repeated in the text appears once per use.
ParsedSql ParseSqlParameters(std::string_view sql) {
  ParsedSql parsed;
  size_t at = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    size_t end = at;
    if (c == '\'' || c == '"')
      end = SkipQuoted(sql, at, c);
    else if (c == '[')
      end = SkipQuoted(sql, at, ']');
    else
      end = SkipComment(sql, at);
    if (end != at) {
      parsed.text.append(sql.substr(at, end - at));
      at = end;
      continue;
    }
    // A "::" cast is copied as it stands, so its second colon is never read as a parameter start.
    if (c == ':' && at + 1 < sql.size() && sql[at + 1] == ':') {
      parsed.text += "::";
      at += 2;
      continue;
    }
    // A colon followed by a digit, as in "10:30", is copied as plain text.
    if (c == ':' && at + 1 < sql.size() && IsNameStart(sql[at + 1])) {
      size_t nameEnd = at + 1;
      while (nameEnd < sql.size() && IsNameChar(sql[nameEnd])) ++nameEnd;
      parsed.names.emplace_back(sql.substr(at + 1, nameEnd - at - 1));
      parsed.text += '?';
      at = nameEnd;
      continue;
    }
    parsed.text += c;
    ++at;
  }
  return parsed;
}

// Returns the one table after the top-level FROM, or nothing when there is a join, a comma list or
// anything unexpected. Example: "SELECT a FROM dbo.[My T] x WHERE b = ?" gives text "dbo.[My T]",
// name "My T", quoted, schema "dbo".
std::optional<TableReference> SingleTableOf(std::string_view sql) {
  const std::vector<Token> tokens = Tokenize(sql);
  if (tokens.empty() || !IsWord(tokens[0], {"SELECT"})) return std::nullopt;
  size_t i = 1;
  int depth = 0;
  for (; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::Punct && tokens[i].text == "(") ++depth;
    if (tokens[i].kind == Token::Punct && tokens[i].text == ")") --depth;
    // Depth tracking skips a FROM inside a parenthesized subquery in the select list.
    if (depth == 0 && IsWord(tokens[i], {"FROM"})) break;
  }
  // Without a FROM, i already equals size; a FROM as the last token also gives nothing.
  if (++i >= tokens.size()) return std::nullopt;

  TableReference table;
  std::vector<const Token*> parts;
  for (;;) {
    const Token& part = tokens[i];
    if (part.kind != Token::Word && part.kind != Token::Quoted) return std::nullopt;
    parts.push_back(&part);
    ++i;
    // A dot is followed only when a token comes after it; a trailing dot is then not a table-list
    // end, so nothing is returned.
    if (i + 1 < tokens.size() && tokens[i].kind == Token::Punct && tokens[i].text == ".") {
      ++i;
      continue;
    }
    break;
  }
  table.text =
      std::string(sql.substr(parts.front()->begin, parts.back()->end - parts.front()->begin));
  table.name = parts.back()->text;
  table.quoted = parts.back()->kind == Token::Quoted;
  // With three parts, the middle one is the schema and the first is not kept.
  if (parts.size() >= 2) table.schema = parts[parts.size() - 2]->text;

  // An alias may follow, with or without AS.
  if (i < tokens.size() && IsWord(tokens[i], {"AS"})) ++i;
  // One alias is skipped: a quoted name, or a word that is neither a join keyword nor a clause
  // keyword.
  if (i < tokens.size() && !EndsTableList(tokens, i) &&
      (tokens[i].kind == Token::Quoted ||
       (tokens[i].kind == Token::Word &&
        !IsWord(tokens[i], {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "OUTER",
                            "ON", "USING", "APPLY", "WITH"}))))
    ++i;
  if (!EndsTableList(tokens, i)) return std::nullopt;
  return table;
}

// ---- Parameter

void Parameter::SetValue(Value value) {
  // A null value keeps the previous data type, so a null set after SetInteger still binds as
  // Integer.
  if (!IsNull(value)) dataType_ = TypeOf(value);
  value_ = std::move(value);
}

void Parameter::SetText(std::string value) {
  dataType_ = FieldType::String;
  value_ = std::move(value);
}

void Parameter::SetInteger(std::int64_t value) {
  dataType_ = FieldType::Integer;
  value_ = value;
}

void Parameter::SetNumber(double value) {
  dataType_ = FieldType::Float;
  value_ = value;
}

void Parameter::SetDateTime(const DateTime& value) {
  dataType_ = FieldType::DateTime;
  value_ = value;
}

const Parameter* Parameters::FindParam(std::string_view name) const {
  const std::string wanted = FoldCase(name);
  for (const Parameter& parameter : items_)
    if (FoldCase(parameter.Name()) == wanted) return &parameter;
  return nullptr;
}

Parameter* Parameters::FindParam(std::string_view name) {
  // The non-const overload reuses the const search; the cast is sound because *this is non-const
  // here.
  return const_cast<Parameter*>(std::as_const(*this).FindParam(name));
}

const Parameter& Parameters::ParamByName(std::string_view name) const {
  if (const Parameter* parameter = FindParam(name)) return *parameter;
  throw std::runtime_error("Parameter '" + std::string(name) + "' not found");
}

Parameter& Parameters::ParamByName(std::string_view name) {
  return const_cast<Parameter&>(std::as_const(*this).ParamByName(name));
}

// ---- TNxAdoQuery

TNxAdoQuery::TNxAdoQuery(QueryOwner owner) : SQL([this] { SqlChanged(); }), owner_(owner) {}

TNxAdoQuery::~TNxAdoQuery() {
  if (connection_) connection_->Detach(this);
}

void TNxAdoQuery::SetConnection(Connection* connection) {
  // The query is closed before it leaves its old connection.
  Close();
  if (connection_) connection_->Detach(this);
  connection_ = connection;
  if (connection_) connection_->Attach(this);
}

void TNxAdoQuery::SetLockType(LockType lockType) {
  CheckInactive();
  lockType_ = lockType;
}

// Runs on every change to SQL. It closes the query, drops the cached table and keys, reparses, and
// keeps one parameter per distinct name in any letter case, in order of first use. Earlier values
// carry over: with old {b=5, c}, the text ":A :a :b" gives {A, b=5}.
void TNxAdoQuery::SqlChanged() {
  Close();
  table_.reset();
  keyColumns_.reset();
  parsed_ = ParseSqlParameters(SQL.Text());
  std::vector<Parameter> renewed;
  for (const std::string& name : parsed_.names) {
    const std::string folded = FoldCase(name);
    const bool seen = std::any_of(renewed.begin(), renewed.end(),
                                  [&](const Parameter& p) { return FoldCase(p.Name()) == folded; });
    if (seen) continue;
    if (const Parameter* old = params_.FindParam(name))
      renewed.push_back(*old);
    else
      renewed.emplace_back(name);
  }
  params_.items_ = std::move(renewed);
}

Connection& TNxAdoQuery::RequireConnection() const {
  if (!connection_) throw DatabaseError("Missing Connection or ConnectionString");
  return *connection_;
}

std::vector<StatementParameter> TNxAdoQuery::BoundParameters() const {
  std::vector<StatementParameter> bound;
  for (const std::string& name : parsed_.names) {
    const Parameter& parameter = params_.ParamByName(name);
    // Each marker binds its own value, so a name used twice is bound twice.
    bound.push_back({parameter.AsValue(), parameter.DataType(), 0});
  }
  return bound;
}

void TNxAdoQuery::DoOpen() {
  Connection& connection = RequireConnection();
  StatementResult result = connection.Execute(parsed_.text, BoundParameters());
  // A statement with no columns cannot be opened; use ExecSQL for it.
  if (result.columns.empty()) throw DatabaseError("CommandText does not return a result set");
  std::vector<FieldDef> defs;
  for (const ColumnInfo& column : result.columns)
    defs.push_back({column.name, column.type, column.size, column.sqlType});
  // A new result may have other columns, so cached keys are dropped.
  table_.reset();
  keyColumns_.reset();
  SetData(std::move(defs), std::move(result.rows));
}

int TNxAdoQuery::ExecSQL() {
  const StatementResult result = RequireConnection().Execute(parsed_.text, BoundParameters());
  // A negative count from the driver becomes 0.
  FRowsAffected = static_cast<int>(std::max<std::int64_t>(result.rowsAffected, 0));
  return FRowsAffected;
}

void TNxAdoQuery::CheckCanModify() const {
  if (lockType_ == LockType::ReadOnly)
    throw std::runtime_error((Name.empty() ? "" : Name + ": ") +
                             "Cannot modify a read-only dataset");
}

const TableReference& TNxAdoQuery::UpdateTable() {
  if (!table_) {
    // The rewritten text is parsed, so its ? markers count as punctuation.
    table_ = SingleTableOf(parsed_.text);
    if (!table_)
      throw DatabaseError("Insufficient base table information for updating or refreshing");
  }
  return *table_;
}

const std::vector<int>& TNxAdoQuery::KeyColumns() {
  // Keys come from the catalogue under the name as written. An unquoted name that finds none is
  // retried in lower case, then in upper case.
  if (keyColumns_) return *keyColumns_;
  const TableReference& table = UpdateTable();
  Connection& connection = RequireConnection();
  std::vector<std::string> names = connection.PrimaryKeyColumns(table.schema, table.name);
  // The catalogue keeps unquoted names folded: lower case in PostgreSQL, upper case elsewhere.
  if (names.empty() && !table.quoted) {
    names = connection.PrimaryKeyColumns(table.schema, AsciiLower(table.name));
    if (names.empty()) names = connection.PrimaryKeyColumns(table.schema, AsciiUpper(table.name));
  }
  std::vector<int> columns;
  for (const std::string& name : names) {
    // If any key column is missing from the result, the whole key is dropped for the fallback.
    const Field* field = FindField(name);
    if (!field) {
      columns.clear();
      break;
    }
    columns.push_back(field->Index());
  }
  // Example: id Integer, price Float and name String with no key give {0, 2}. Only all-Float
  // results use every column.
  if (columns.empty()) {
    // No usable primary key: every column keys the row, except numbers with a fraction, whose
    // text may not give back the stored value exactly.
    for (int i = 0; i < static_cast<int>(FieldDefs().size()); ++i)
      if (FieldDefs()[i].type != FieldType::Float) columns.push_back(i);
    if (columns.empty())
      for (int i = 0; i < static_cast<int>(FieldDefs().size()); ++i) columns.push_back(i);
  }
  keyColumns_ = std::move(columns);
  return *keyColumns_;
}

// A numeric value that arrived as text is bound untyped. Integer and DateTime values carry the
// column's SQL type; Float values bind with none.
StatementParameter TNxAdoQuery::ColumnParameter(int column, const Value& value) const {
  const FieldDef& def = FieldDefs()[column];
  StatementParameter parameter{value, def.type, 0};
  switch (def.type) {
    case FieldType::Integer:
    case FieldType::Float:
      // A value that the driver gave as text (SQLite stores what it is given) goes back as text.
      if (std::holds_alternative<std::string>(value))
        parameter.type = FieldType::Unknown;
      else if (def.type == FieldType::Integer)
        parameter.sqlType = def.sqlType;
      break;
    case FieldType::DateTime: parameter.sqlType = def.sqlType; break;
    default: break;
  }
  return parameter;
}

// The SET part binds the changed values. The WHERE part tests keys plus changed columns against
// the values as read, so another user's change to them matches no row. Example: keys {0}, changed
// {2} give `SET "name" = ? WHERE "id" = ? AND "name" = ?` with new name, old id and old name.
void TNxAdoQuery::ApplyUpdate(const std::vector<Value>& original, const std::vector<Value>& changed,
                              const std::vector<int>& changedColumns) {
  const TableReference& table = UpdateTable();
  const std::vector<int>& keys = KeyColumns();
  std::vector<StatementParameter> params;
  std::string set;
  for (int column : changedColumns) {
    if (!set.empty()) set += ", ";
    set += QuoteName(FieldDefs()[column].name) + " = ?";
    params.push_back(ColumnParameter(column, changed[column]));
  }
  std::vector<int> conditions = keys;
  for (int column : changedColumns)
    if (std::find(conditions.begin(), conditions.end(), column) == conditions.end())
      conditions.push_back(column);
  std::string where;
  for (int column : conditions) {
    if (!where.empty()) where += " AND ";
    where += QuoteName(FieldDefs()[column].name);
    // A null original becomes IS NULL with no parameter, which keeps parameters in step with
    // markers.
    if (IsNull(original[column])) {
      where += " IS NULL";
    } else {
      where += " = ?";
      params.push_back(ColumnParameter(column, original[column]));
    }
  }
  const StatementResult result = RequireConnection().Execute(
      "UPDATE " + table.text + " SET " + set + " WHERE " + where, params);
  // No matching row means the row was changed or removed since it was read.
  if (result.rowsAffected == 0) throw DatabaseError(kRowNotFound);
  if (result.rowsAffected > 1)
    throw DatabaseError(
        "Key column information is insufficient or incorrect. Too many rows were affected by "
        "update.");
}

void TNxAdoQuery::ApplyInsert(const std::vector<Value>& row,
                              const std::vector<int>& assignedColumns) {
  const TableReference& table = UpdateTable();
  std::string sql = "INSERT INTO " + table.text;
  std::vector<StatementParameter> params;
  if (assignedColumns.empty()) {
    // An insert with no assigned columns leaves every column to its default.
    sql += " DEFAULT VALUES";
  } else {
    std::string names, markers;
    for (int column : assignedColumns) {
      if (!names.empty()) {
        names += ", ";
        markers += ", ";
      }
      names += QuoteName(FieldDefs()[column].name);
      markers += "?";
      params.push_back(ColumnParameter(column, row[column]));
    }
    sql += " (" + names + ") VALUES (" + markers + ")";
  }
  // The result, including its row count, is not checked.
  RequireConnection().Execute(sql, params);
}

}  // namespace dbtools
