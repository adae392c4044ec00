#include "dbtools/odbc.h"

#ifdef _WIN32
// The SDK's ODBC headers expect the basic Windows types (HWND, WCHAR) to be declared first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "dbtools/strconv.h"
#include "dbtools/waiting.h"
#include "dbtools/text.h"

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <sanitizer/lsan_interface.h>
#endif
#ifndef _WIN32
#include <locale.h>
#endif

namespace dbtools {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide text must be UTF-16");

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// Connecting through a data source name, unixODBC (2.3.11) loses what it read of the data
// source's settings: not ours, and not to be reported as ours by the leak checker, which looks
// at the thread that connects.
using DriverManagerLeaks = __lsan::ScopedDisabler;
#else
struct DriverManagerLeaks {};
#endif

// SQL Server's sql_variant: read, like every other column, as text through SQL_C_WCHAR.
constexpr int kSqlServerVariant = -150;
// Texts longer than this go as long text, which every driver takes in any length.
constexpr size_t kLongTextChars = 4000;
// How often an idle driver thread looks whether its caller gave it work or stopped it.
constexpr std::chrono::minutes kDriverThreadIdleWake{1};

SQLWCHAR* Sql(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// Length of a wide text that a driver wrote into a buffer of `capacity` characters. The length
// the driver reports is not used: through Wine it counts UTF-8 bytes.
size_t WideLength(const SQLWCHAR* buffer, size_t capacity) {
  size_t length = 0;
  while (length < capacity && buffer[length] != 0) ++length;
  return length;
}

template <SQLSMALLINT kType>
class OdbcHandle {
 public:
  OdbcHandle() = default;
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  OdbcHandle(OdbcHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OdbcHandle& operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OdbcHandle() { reset(); }

  SQLHANDLE get() const { return handle_; }
  SQLHANDLE* out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_) SQLFreeHandle(kType, handle_);
    handle_ = nullptr;
  }

 private:
  SQLHANDLE handle_ = nullptr;
};

using EnvHandle = OdbcHandle<SQL_HANDLE_ENV>;
using DbcHandle = OdbcHandle<SQL_HANDLE_DBC>;
using StmtHandle = OdbcHandle<SQL_HANDLE_STMT>;

bool DbcIsDead(SQLHDBC dbc) {
  if (!dbc) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// A driver's own time-out (HYT00, HYT01), a statement the server cancelled at its time-out
// (57014), or SQLite's lock wait run out ("database is locked").
bool IsTimeOut(const std::string& state, const std::string& message) {
  return state == "HYT00" || state == "HYT01" || state == "57014" ||
         message.find("database is locked") != std::string::npos ||
         message.find("database table is locked") != std::string::npos;
}

// The diagnostics of a failed call as an error. `dbc` tells whether the connection died with it.
DatabaseError Diagnose(SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc, const char* call) {
  std::string message;
  std::string firstState;
  int firstNative = 0;
  bool lost = false;
  bool timedOut = false;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[8] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(4096, 0);
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, text.data(),
                                        static_cast<SQLSMALLINT>(text.size()), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    const std::string stateText = Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(state), WideLength(state, 5)));
    const std::string line = TrimEnd(Utf16ToUtf8(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.data()), WideLength(text.data(), text.size()))));
    if (record == 1) {
      firstState = stateText;
      firstNative = static_cast<int>(native);
    }
    if (stateText.rfind("08", 0) == 0) lost = true;  // the connection-exception class
    if (record == 1 && IsTimeOut(stateText, line)) timedOut = true;
    if (!message.empty()) message += "\r";
    message += line + " (SQLSTATE " + stateText + ", native error " + std::to_string(native) + ")";
  }
  if (message.empty()) message = std::string(call) + " misslyckades utan felbeskrivning";
  if (DbcIsDead(dbc)) lost = true;
  return DatabaseError(message, firstState, firstNative, lost, timedOut);
}

bool IsIntegerSqlType(int sqlType) {
  switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return true;
    default: return false;
  }
}

// A parameter's buffers, alive until the statement has run.
struct BoundValue {
  std::u16string text;
  std::int64_t integer = 0;
  double number = 0;
  SQLLEN indicator = 0;
};

int DefaultSqlType(FieldType type, size_t textChars) {
  switch (type) {
    case FieldType::Integer: return SQL_BIGINT;
    case FieldType::Float: return SQL_DOUBLE;
    case FieldType::DateTime: return SQL_TYPE_TIMESTAMP;
    default: return textChars > kLongTextChars ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  }
}

// The ODBC canonical form of a date-time for the column type at hand.
std::string DateTimeParameterText(const DateTime& value, int sqlType) {
  std::string text = FormatDateTime(value);
  if (sqlType == SQL_TYPE_DATE || sqlType == SQL_DATE) return text.substr(0, 10);
  if (text.size() == 10) text += " 00:00:00";
  return text;
}

void BindParameter(SQLHSTMT stmt, SQLUSMALLINT number, const StatementParameter& parameter,
                   BoundValue& bound) {
  FieldType type = parameter.type != FieldType::Unknown ? parameter.type : TypeOf(parameter.value);
  if (type == FieldType::Unknown) type = FieldType::String;
  const bool isNull = IsNull(parameter.value);
  SQLSMALLINT cType = SQL_C_WCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT digits = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN bufferLength = 0;
  int sqlType = parameter.sqlType;

  if (type == FieldType::Integer && !isNull) {
    bound.integer = ValueAsLargeInt(parameter.value);
    cType = SQL_C_SBIGINT;
    buffer = &bound.integer;
    columnSize = 19;
    if (sqlType == 0) sqlType = SQL_BIGINT;
  } else if (type == FieldType::Float && !isNull) {
    bound.number = ValueAsFloat(parameter.value);
    cType = SQL_C_DOUBLE;
    buffer = &bound.number;
    columnSize = 15;
    if (sqlType == 0) sqlType = SQL_DOUBLE;
  } else {
    if (sqlType == 0) sqlType = DefaultSqlType(type, 0);
    std::string text;
    if (!isNull) {
      // A date column's value as the driver gave it goes back unchanged: SQLite compares dates
      // as the text it stored.
      if (type == FieldType::DateTime && !std::holds_alternative<std::string>(parameter.value))
        text = DateTimeParameterText(ValueAsDateTime(parameter.value), sqlType);
      else
        text = ValueAsString(parameter.value);
    }
    bound.text = Utf8ToUtf16(text);
    if (type == FieldType::String && parameter.sqlType == 0)
      sqlType = DefaultSqlType(type, bound.text.size());
    if (type == FieldType::DateTime) {
      const size_t dot = text.find('.');
      digits = dot == std::string::npos ? 0 : static_cast<SQLSMALLINT>(text.size() - dot - 1);
      columnSize = sqlType == SQL_TYPE_DATE || sqlType == SQL_DATE ? 10 : 20 + 6;
    } else {
      columnSize = std::max<size_t>(bound.text.size(), 1);
    }
    buffer = Sql(bound.text);
    bufferLength = static_cast<SQLLEN>((bound.text.size() + 1) * sizeof(SQLWCHAR));
    bound.indicator = static_cast<SQLLEN>(bound.text.size() * sizeof(SQLWCHAR));
  }
  if (isNull) bound.indicator = SQL_NULL_DATA;
  const SQLRETURN rc =
      SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, static_cast<SQLSMALLINT>(sqlType),
                       columnSize, digits, buffer, bufferLength, &bound.indicator);
  if (!SQL_SUCCEEDED(rc)) throw Diagnose(SQL_HANDLE_STMT, stmt, nullptr, "SQLBindParameter");
}

// Whether the last call's warning is the truncation of data (more of the value follows).
bool DataTruncated(SQLHSTMT stmt) {
  SQLWCHAR state[8] = {};
  SQLINTEGER native = 0;
  SQLWCHAR text[8] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, text, 8, &length);
  if (!SQL_SUCCEEDED(rc)) return false;
  return std::u16string_view(reinterpret_cast<const char16_t*>(state), WideLength(state, 5)) ==
         u"01004";
}

// One column of the current row as text; nothing for Null. Read in chunks until the driver says
// the value has ended: a chunk may be short of the buffer (a character outside the basic plane
// that did not fit is held back for the next one) and may hold U+0000.
// Reads text columns through one buffer. The driver's length is not used for the text: through
// Wine it counts UTF-8 bytes. The buffer is zeroed before a read, and a chunk ends after its last
// character that is not zero. That length, in bytes of either kind, is still never below the
// characters written, so only that far is scanned and cleared again, not the whole buffer for
// every cell.
class TextReader {
 public:
  std::optional<std::u16string> Read(SQLHSTMT stmt, SQLUSMALLINT column, SQLHDBC dbc) {
    std::u16string text;
    for (;;) {
      std::fill(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(dirty_), 0);
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(stmt, column, SQL_C_WCHAR, buffer_.data(),
                     static_cast<SQLLEN>(buffer_.size() * sizeof(SQLWCHAR)), &indicator);
      dirty_ = buffer_.size();
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) throw Diagnose(SQL_HANDLE_STMT, stmt, dbc, "SQLGetData");
      if (indicator == SQL_NULL_DATA) {
        dirty_ = 0;
        return std::nullopt;
      }
      size_t length = buffer_.size() - 1;
      if (indicator >= 0 && static_cast<size_t>(indicator) < length) {
        length = static_cast<size_t>(indicator);
        dirty_ = length + 1;  // the characters and their terminating zero
      }
      while (length > 0 && buffer_[length - 1] == 0) --length;
      text.append(reinterpret_cast<const char16_t*>(buffer_.data()), length);
      if (rc == SQL_SUCCESS || !DataTruncated(stmt)) break;
    }
    return text;
  }

 private:
  std::vector<SQLWCHAR> buffer_ = std::vector<SQLWCHAR>(4096, 0);
  size_t dirty_ = 0;  // from here on the buffer is all zero
};

std::optional<std::int64_t> ParseWhole(const std::string& text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr != end || begin == end) return std::nullopt;
  return value;
}

}  // namespace

FieldType FieldTypeOfSqlType(int sqlType, int decimalDigits) {
  if (IsIntegerSqlType(sqlType)) return FieldType::Integer;
  switch (sqlType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL: return decimalDigits == 0 ? FieldType::Integer : FieldType::Float;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return FieldType::Float;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIME:
    case SQL_TIMESTAMP: return FieldType::DateTime;
    case kSqlServerVariant:
    default: return FieldType::String;
  }
}

Value ValueFromColumnText(const ColumnInfo& column, std::string text) {
  switch (column.type) {
    case FieldType::Integer:
      if (const auto whole = ParseWhole(text)) return *whole;
      break;
    case FieldType::Float: try { return ValueAsFloat(Value(text));
      } catch (const std::exception&) {
      }
      break;
    default:
      // Date-times stay the driver's text, so that they go back unchanged in the conditions of
      // an update; field access converts them.
      break;
  }
  return text;
}

namespace {

#ifdef _WIN32
// See Gate below for why not std::mutex.
class SlimLock {
 public:
  void lock() { ::AcquireSRWLockExclusive(&lock_); }
  void unlock() { ::ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using SlimLock = std::mutex;
#endif

// Lets another thread cancel the call that the driver thread runs on a statement. SQLCancel
// reaches a statement only while a call runs on it: on an idle statement it closes the cursor,
// under the driver thread's next call. A cancel asked for between calls stops the next one.
class Cancellation {
 public:
  // The caller, before it hands over the call numbered `call`.
  void Begin(std::uint64_t call) {
    const std::lock_guard hold(lock_);
    call_ = call;
    requested_ = false;
  }
  // Any thread; nothing when that call is over. Blocks as long as the driver's cancel does
  // (psqlODBC opens a connection to the server for it), so never on the caller's thread.
  void Cancel(std::uint64_t call) {
    const std::lock_guard hold(lock_);  // the statement is not freed meanwhile
    if (call != call_) return;
    requested_ = true;
    if (running_) SQLCancel(running_);
  }
  // The driver thread, around each call on a statement that may take long.
  template <class Call>
  SQLRETURN Run(SQLHSTMT stmt, Call call) {
    {
      const std::lock_guard hold(lock_);
      if (requested_) throw DatabaseError("Frågan avbröts", "HY008");
      running_ = stmt;
    }
    const SQLRETURN rc = call();
    const std::lock_guard hold(lock_);
    running_ = nullptr;
    return rc;
  }

 private:
  SlimLock lock_;  // guards what follows
  std::uint64_t call_ = 0;
  bool requested_ = false;
  SQLHSTMT running_ = nullptr;
};

// What a statement's calls need of their connection.
struct StatementSite {
  SQLHDBC dbc;
  std::chrono::seconds timeout;
  Cancellation& cancellation;
  // Counts the rows as they arrive, for the caller that waits on the call.
  std::atomic<std::uint64_t>& rowsFetched;
};

StmtHandle NewStatement(const StatementSite& site) {
  StmtHandle stmt;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, site.dbc, stmt.out())))
    throw Diagnose(SQL_HANDLE_DBC, site.dbc, site.dbc, "SQLAllocHandle");
  // Drivers that keep it end the statement themselves, and the connection stays usable.
  SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(site.timeout.count())),
                  SQL_IS_UINTEGER);
  return stmt;
}

StatementResult ExecuteOn(const StatementSite& site, const std::string& sql,
                          const std::vector<StatementParameter>& params) {
  const SQLHDBC dbc = site.dbc;
  StmtHandle stmt = NewStatement(site);

  std::vector<BoundValue> bound(params.size());
  for (size_t i = 0; i < params.size(); ++i)
    BindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), params[i], bound[i]);

  std::u16string text = Utf8ToUtf16(sql);
  SQLRETURN rc = site.cancellation.Run(
      stmt.get(), [&] { return SQLExecDirectW(stmt.get(), Sql(text), SQL_NTS); });
  // SQL_NO_DATA: a searched update or delete that met no row.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw Diagnose(SQL_HANDLE_STMT, stmt.get(), dbc, "SQLExecDirect");

  StatementResult result;
  SQLLEN rows = -1;
  if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt.get(), &rows)))
    result.rowsAffected = rows;
  else if (rc == SQL_NO_DATA)
    result.rowsAffected = 0;

  SQLSMALLINT columnCount = 0;
  if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columnCount)) ||
      columnCount <= 0)
    return result;

  for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    rc = SQLDescribeColW(stmt.get(), c, name, 512, &nameLength, &dataType, &size, &digits,
                         &nullable);
    if (!SQL_SUCCEEDED(rc)) throw Diagnose(SQL_HANDLE_STMT, stmt.get(), dbc, "SQLDescribeCol");
    ColumnInfo column;
    column.name = Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(name), WideLength(name, 511)));
    column.sqlType = dataType;
    column.size = static_cast<std::size_t>(size);
    column.decimalDigits = digits;
    column.type = FieldTypeOfSqlType(dataType, digits);
    result.columns.push_back(std::move(column));
  }

  TextReader reader;
  for (;;) {
    rc = site.cancellation.Run(stmt.get(), [&] { return SQLFetch(stmt.get()); });
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) throw Diagnose(SQL_HANDLE_STMT, stmt.get(), dbc, "SQLFetch");
    std::vector<Value> row;
    row.reserve(result.columns.size());
    for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
      std::optional<std::u16string> cell =
          reader.Read(stmt.get(), static_cast<SQLUSMALLINT>(c), dbc);
      if (!cell)
        row.emplace_back();
      else
        row.push_back(ValueFromColumnText(result.columns[c - 1], Utf16ToUtf8(*cell)));
    }
    result.rows.push_back(std::move(row));
    site.rowsFetched.fetch_add(1, std::memory_order_relaxed);
  }
  return result;
}

std::vector<std::string> PrimaryKeyColumnsOn(const StatementSite& site, const std::string& schema,
                                             const std::string& table) {
  const SQLHDBC dbc = site.dbc;
  StmtHandle stmt = NewStatement(site);
  std::u16string schemaText = Utf8ToUtf16(schema);
  std::u16string tableText = Utf8ToUtf16(table);
  SQLRETURN rc = site.cancellation.Run(stmt.get(), [&] {
    return SQLPrimaryKeysW(stmt.get(), nullptr, 0, schema.empty() ? nullptr : Sql(schemaText),
                           schema.empty() ? 0 : SQL_NTS, Sql(tableText), SQL_NTS);
  });
  if (!SQL_SUCCEEDED(rc)) {
    DatabaseError error = Diagnose(SQL_HANDLE_STMT, stmt.get(), dbc, "SQLPrimaryKeys");
    if (error.ConnectionLost()) throw error;
    return {};  // the driver cannot tell: the caller keys on every column
  }
  std::vector<std::pair<int, std::string>> keys;
  TextReader reader;
  while (SQL_SUCCEEDED(
      rc = site.cancellation.Run(stmt.get(), [&] { return SQLFetch(stmt.get()); }))) {
    const auto name = reader.Read(stmt.get(), 4, dbc);
    const auto sequence = reader.Read(stmt.get(), 5, dbc);
    if (!name) continue;
    const auto order = sequence ? ParseWhole(Utf16ToUtf8(*sequence)) : std::nullopt;
    keys.emplace_back(order ? static_cast<int>(*order) : static_cast<int>(keys.size() + 1),
                      Utf16ToUtf8(*name));
  }
  if (rc != SQL_NO_DATA) throw Diagnose(SQL_HANDLE_STMT, stmt.get(), dbc, "SQLFetch");
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> columns;
  for (auto& key : keys) columns.push_back(std::move(key.second));
  return columns;
}


SQLRETURN DriverConnect(SQLHDBC dbc, const std::string& connectionString) {
  SQLSMALLINT completedLength = 0;
  std::u16string text = Utf8ToUtf16(connectionString);
#ifndef _WIN32
  // unixODBC sizes its narrow copy of a wide connection string for a driver without wide entry
  // points in characters: UTF-8 one byte longer comes out without its terminating zero, longer
  // still as Latin-1. Given narrow, the text reaches such a driver as it is, and the others
  // converted from this thread's UTF-8 to UCS-2, which cannot carry characters outside the BMP:
  // text that has them still goes wide.
  const auto surrogate = [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; };
  if (std::none_of(text.begin(), text.end(), surrogate)) {
    std::string narrow = connectionString;
    SQLCHAR completed[1024] = {};
    return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(narrow.data()), SQL_NTS,
                            completed, sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
  }
#endif
  SQLWCHAR completed[1024] = {};
  return SQLDriverConnectW(dbc, nullptr, Sql(text), SQL_NTS, completed, 1024, &completedLength,
                           SQL_DRIVER_NOPROMPT);
}

// SQLite's driver option for its lock wait, in milliseconds (upper case).
constexpr char kSqliteTimeoutKey[] = "TIMEOUT";
// Otherwise SQLite's driver makes the whole result before the statement returns, so a large
// result would look like a database that stopped answering; row by row, each fetched row shows
// that it still answers.
constexpr char kSqliteStepKey[] = "STEPAPI";
constexpr char kSqliteRowByRow[] = "StepAPI=1";

// The "key=value" parts of an ODBC connection string; a braced value may hold ";".
std::vector<std::string> OdbcParts(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  bool braced = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (braced) {
      part += c;
      if (c == '}') {
        if (i + 1 < text.size() && text[i + 1] == '}') {
          part += text[++i];
        } else {
          braced = false;
        }
      }
    } else if (c == ';') {
      parts.push_back(part);
      part.clear();
    } else {
      if (c == '{' && part.find('=') != std::string::npos &&
          part.find_first_not_of(' ', part.find('=') + 1) == std::string::npos)
        braced = true;
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string PartKey(const std::string& part) {
  const size_t equals = part.find('=');
  std::string key = part.substr(0, equals == std::string::npos ? part.size() : equals);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  while (!key.empty() && key.front() == ' ') key.erase(0, 1);
  return AsciiUpper(key);
}

}  // namespace

std::string WithBoundedWaits(const std::string& connectionString,
                             std::chrono::milliseconds lockWait) {
  const std::vector<std::string> parts = OdbcParts(connectionString);
  bool sqlite = false;
  for (const std::string& part : parts)
    if (PartKey(part) == "DRIVER" && AsciiUpper(part).find("SQLITE") != std::string::npos)
      sqlite = true;
  if (!sqlite) return connectionString;
  const std::string bound = "Timeout=" + std::to_string(lockWait.count());
  std::string result;
  bool timeoutFound = false;
  bool stepFound = false;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!result.empty()) result += ';';
    if (PartKey(part) == kSqliteTimeoutKey) {
      // A shorter wait of the data source's own stands.
      const std::optional<std::int64_t> ms = ParseWhole(part.substr(part.find('=') + 1));
      const bool shorter = ms && *ms > 0 && *ms <= lockWait.count();
      result += shorter ? part : bound;
      timeoutFound = true;
    } else if (PartKey(part) == kSqliteStepKey) {
      result += kSqliteRowByRow;
      stepFound = true;
    } else {
      result += part;
    }
  }
  if (!timeoutFound) result += (result.empty() ? "" : ";") + bound;
  if (!stepFound) result += std::string(";") + kSqliteRowByRow;
  return result;
}

struct OdbcConnection::Handles {
  EnvHandle env;
  DbcHandle dbc;
  bool open = false;
  std::chrono::seconds statementTimeout{0};
  // Rows fetched so far on this connection: a long result that keeps arriving is not a server
  // that stopped answering.
  std::atomic<std::uint64_t> rowsFetched{0};
  Cancellation cancellation;
  std::uint64_t calls = 0;  // numbers the calls for their cancels; the caller's thread only

  StatementSite Site() { return {dbc.get(), statementTimeout, cancellation, rowsFetched}; }

  // Rolls back what is uncommitted and disconnects; errors are ignored.
  void Close() noexcept {
    if (open) {
      // A connection cannot be closed while a transaction is open.
      SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK);
      SQLDisconnect(dbc.get());
      open = false;
    }
    dbc.reset();
    env.reset();
  }
  // The last owner of a connection that was given up is its driver thread or a cancel's thread.
  ~Handles() { Close(); }
};

// A lock with the one condition the driver thread and its caller wait on.
#ifdef _WIN32
// The toolchain's std::mutex and std::condition_variable wait on kernel events; under Wine each
// wait and wake is a round trip to the wineserver, and a driver call took several (about 0.3 ms
// a call, a fifth of a lookup). The system's slim lock and condition variable wait on an address.
class Gate {
 public:
  void lock() { ::AcquireSRWLockExclusive(&lock_); }
  void unlock() { ::ReleaseSRWLockExclusive(&lock_); }
  void NotifyAll() { ::WakeAllConditionVariable(&changed_); }
  // Held: waits until `ready` or the limit has passed; what `ready` says then.
  template <class Ready>
  bool WaitFor(std::chrono::milliseconds limit, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      ::SleepConditionVariableSRW(&changed_, &lock_, static_cast<DWORD>(left.count()), 0);
    }
    return true;
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
};
#else
class Gate {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  void NotifyAll() { changed_.notify_all(); }
  template <class Ready>
  bool WaitFor(std::chrono::milliseconds limit, Ready ready) {
    return changed_.wait_for(mutex_, limit, ready);
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
};
#endif

// How a call on the driver thread ended for its caller.
struct CallEnd {
  bool returned = false;   // the work came back; else the call was given up
  bool cancelled = false;  // at the limit, or because WhileWaiting asked
  bool abandoned = false;  // WhileWaiting asked
  std::exception_ptr error;  // the work's, when it returned
  std::exception_ptr waitingError;  // what WhileWaiting raised: it stands for the call's end
};

// The thread on which a connection's driver calls run, one at a time, each while its caller
// waits. Given up, it finishes the call at hand and ends; until then it keeps what that call
// holds (the handles), so nothing is freed under the driver.
class OdbcConnection::DriverThread {
 public:
  DriverThread() : state_(std::make_shared<State>()), thread_(Loop, state_) {}
  // Waits for the thread to end, unless it was given up: then it ends alone after its call.
  ~DriverThread() {
    {
      const std::lock_guard lock(state_->gate);
      state_->stop = true;
      state_->gate.NotifyAll();
    }
    if (givenUp_) {
      thread_.detach();
    } else {
      thread_.join();  // what the driver keeps per thread is freed before the program ends
    }
  }
  DriverThread(const DriverThread&) = delete;
  DriverThread& operator=(const DriverThread&) = delete;

  // Runs the work there and waits for it: at most `limit`, counted anew each time `progress`
  // moved, then `cancel` (none: the call cannot be cancelled) and at most `grace` more. With a
  // Waiting on this thread, the wait goes in slices with WhileWaiting between them; when it asks,
  // the call is cancelled too. A call that is not returned is given up: the thread finishes it
  // alone, and this object must not be used again.
  CallEnd Run(std::function<void()> work, std::chrono::milliseconds limit,
              const std::atomic<std::uint64_t>& progress, const std::function<void()>& cancel,
              std::chrono::milliseconds grace) {
    std::unique_lock lock(state_->gate);
    state_->work = std::move(work);
    state_->done = false;
    state_->error = nullptr;
    state_->gate.NotifyAll();

    CallEnd end;
    const bool sliced = CurrentWaiting() != nullptr;
    auto deadline = Clock::now() + limit;
    std::uint64_t seen = progress.load(std::memory_order_relaxed);
    bool asked = false;
    while (!WaitUntil(lock, deadline, sliced, asked)) {
      if (asked && cancel) break;
      if (Clock::now() < deadline) continue;
      const std::uint64_t now = progress.load(std::memory_order_relaxed);
      if (now == seen) break;
      seen = now;
      deadline = Clock::now() + limit;
    }
    // Work that came back before its cancel keeps its outcome.
    end.abandoned = asked && cancel && !state_->done;
    if (!state_->done && cancel) {
      end.cancelled = true;
      lock.unlock();
      cancel();
      lock.lock();
      const auto graceEnds = Clock::now() + grace;
      while (!WaitUntil(lock, graceEnds, sliced, asked) && Clock::now() < graceEnds) {
      }
    }
    end.waitingError = std::exchange(waitingError_, nullptr);
    if (!state_->done) {
      givenUp_ = true;
      return end;
    }
    end.returned = true;
    end.error = std::exchange(state_->error, nullptr);
    return end;
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct State {
    Gate gate;  // guards what follows
    std::function<void()> work;
    bool done = false;
    bool stop = false;
    std::exception_ptr error;
  };

  // Held: waits for the work until `deadline`, or with `sliced` one slice and then calls
  // WhileWaiting (without the lock), setting `asked` when it asks to give the work up. True
  // once the work is done.
  bool WaitUntil(std::unique_lock<Gate>& lock, Clock::time_point deadline, bool sliced,
                 bool& asked) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return state_->done;
    const auto wait = sliced ? std::min<std::chrono::milliseconds>(left, kWaitSlice) : left;
    if (state_->gate.WaitFor(wait, [this] { return state_->done; })) return true;
    if (!sliced) return false;
    lock.unlock();
    bool giveUp = false;
    try {
      giveUp = WhileWaiting();
    } catch (...) {
      // The call must still end here: the driver thread takes one call at a time.
      if (!waitingError_) waitingError_ = std::current_exception();
      giveUp = true;
    }
    lock.lock();
    if (giveUp) asked = true;
    return state_->done;
  }

  static void Loop(std::shared_ptr<State> state) {
    [[maybe_unused]] const Utf8Text utf8Text;
    std::unique_lock lock(state->gate);
    for (;;) {
      // Only this connection's caller gives work or stops the thread; between calls it idles.
      while (!state->gate.WaitFor(kDriverThreadIdleWake,
                                  [&] { return state->stop || state->work; })) {
      }
      if (!state->work) return;
      std::function<void()> work = std::exchange(state->work, nullptr);
      lock.unlock();
      std::exception_ptr error;
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      work = nullptr;  // what it held goes here, on this thread
      lock.lock();
      state->error = error;
      state->done = true;
      state->gate.NotifyAll();
    }
  }

#ifndef _WIN32
  // unixODBC hands the wide text of calls (statements, table names) to a driver without
  // wide entry points, SQLite's, in the character set of the connecting thread's locale: ASCII
  // in a program that never chose one, where it keeps the low byte of each character instead.
  // Literals then reached the database as Latin-1 while parameters, which the driver converts
  // itself, arrived as UTF-8, and a row written one way was not found the other. UTF-8 here, as
  // under Wine, on this thread alone.
  class Utf8Text {
   public:
    Utf8Text() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
      if (locale_) uselocale(locale_);
    }
    ~Utf8Text() {
      if (!locale_) return;
      uselocale(LC_GLOBAL_LOCALE);
      freelocale(locale_);
    }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;

   private:
    locale_t locale_;
  };
#else
  struct Utf8Text {};  // the Windows driver manager converts by code page, not by locale
#endif

  std::shared_ptr<State> state_;
  std::thread thread_;
  bool givenUp_ = false;
  std::exception_ptr waitingError_;
};

namespace {

std::string Seconds(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

OdbcConnection::OdbcConnection() : handles_(std::make_shared<Handles>()) {}

OdbcConnection::~OdbcConnection() { Close(); }

void OdbcConnection::RunBounded(std::function<void(Handles&)> work,
                                std::chrono::milliseconds limit, CallKind kind) {
  // A call from inside WhileWaiting while this connection's call waits would hand the driver
  // thread a second call.
  if (busy_) throw DatabaseError("Databasanslutningen är upptagen av en annan fråga");
  busy_ = true;
  struct Free {
    bool& busy;
    ~Free() { busy = false; }
  } free{busy_};
  if (!thread_) thread_ = std::make_unique<DriverThread>();
  std::function<void()> cancel;
  if (kind == CallKind::Statement) {
    const std::uint64_t call = ++handles_->calls;
    handles_->cancellation.Begin(call);
    // On a thread of its own: a driver's cancel may wait on the server that does not answer.
    cancel = [handles = handles_, call] {
      std::thread([handles, call] { handles->cancellation.Cancel(call); }).detach();
    };
  }
  // Only the work and a cancel hold a second reference, so that handles given up are closed on
  // one of their threads and never here.
  const CallEnd end =
      thread_->Run([handles = handles_, work = std::move(work)] { work(*handles); }, limit,
                   handles_->rowsFetched, cancel, limits_.cancelGrace);
  if (!end.returned) {
    thread_.reset();  // it ends once the call at hand returns
    handles_ = std::make_shared<Handles>();
  }
  if (end.waitingError) std::rethrow_exception(end.waitingError);
  if (!end.returned) {
    if (end.abandoned) throw WorkAbandoned();
    throw DatabaseError("Databasen svarade inte inom " + Seconds(limit) + "; anslutningen stängdes.",
                        "HYT00", 0, /*connectionLost=*/true, /*timedOut=*/true);
  }
  // Work that came back whole stands, cancelled or not: it may have written.
  if (!end.error) return;
  if (!end.cancelled) std::rethrow_exception(end.error);
  if (end.abandoned) throw WorkAbandoned();
  // Cancelled at the limit: what the driver said of its cancel follows our text.
  std::string said;
  bool lost = false;
  try {
    std::rethrow_exception(end.error);
  } catch (const DatabaseError& error) {
    said = error.what();
    lost = error.ConnectionLost();
  } catch (const std::exception& error) {
    said = error.what();
  }
  throw DatabaseError("Databasen svarade inte inom " + Seconds(limit) + "; frågan avbröts." +
                          (said.empty() ? "" : "\r" + said),
                      "HYT00", 0, lost, /*timedOut=*/true);
}

void OdbcConnection::RequireOpen() const {
  if (!handles_->open) throw DatabaseError(kConnectionClosedText);
}

void OdbcConnection::Open(const std::string& connectionString, const DatabaseLimits& limits) {
  Close();
  limits_ = limits;
  RunBounded(
      [text = WithBoundedWaits(connectionString, limits.lockWait), limits](Handles& handles) {
        EnvHandle env;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env.out())))
          throw DatabaseError("ODBC-miljön kunde inte skapas");
        SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        DbcHandle dbc;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), dbc.out())))
          throw Diagnose(SQL_HANDLE_ENV, env.get(), nullptr, "SQLAllocHandle");
        // Ignored by drivers that do not keep it; the caller's limit holds for them.
        SQLSetConnectAttrW(
            dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(limits.login.count())),
            SQL_IS_UINTEGER);
        [[maybe_unused]] const DriverManagerLeaks driverManagerLeaks;
        const SQLRETURN rc = DriverConnect(dbc.get(), text);
        if (!SQL_SUCCEEDED(rc))
          throw Diagnose(SQL_HANDLE_DBC, dbc.get(), nullptr, "SQLDriverConnect");
        handles.env = std::move(env);
        handles.dbc = std::move(dbc);
        handles.statementTimeout = limits.statement;
        handles.open = true;
      },
      limits.login + limits.callMargin, CallKind::Connection);
}

void OdbcConnection::Close() noexcept {
  if (!handles_->open) {
    if (!busy_) handles_->Close();
    return;
  }
  try {
    RunBounded([](Handles& handles) { handles.Close(); }, limits_.statement + limits_.callMargin,
               CallKind::Connection);
  } catch (...) {
    // Given up: the driver thread closes it when the server answers.
  }
}

bool OdbcConnection::IsOpen() const { return handles_->open; }

std::string OdbcConnection::DbmsName() const {
  if (!handles_->open || busy_) return {};
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(handles_->dbc.get(), SQL_DBMS_NAME, name, sizeof name, &length)))
    return {};
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(name), WideLength(name, 255)));
}

// Not asked while a call runs (from inside WhileWaiting): the driver is busy with it.
bool OdbcConnection::IsDead() const {
  return handles_->open && !busy_ && DbcIsDead(handles_->dbc.get());
}

void OdbcConnection::SetAutoCommit(bool on) {
  RequireOpen();
  RunBounded(
      [on](Handles& handles) {
        SQLHDBC dbc = handles.dbc.get();
        const SQLRETURN rc = SQLSetConnectAttrW(
            dbc, SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(
                static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
            SQL_IS_UINTEGER);
        if (!SQL_SUCCEEDED(rc)) throw Diagnose(SQL_HANDLE_DBC, dbc, dbc, "SQLSetConnectAttr");
      },
      limits_.statement + limits_.callMargin, CallKind::Connection);
}

void OdbcConnection::EndTransaction(bool commit) {
  RequireOpen();
  RunBounded(
      [commit](Handles& handles) {
        SQLHDBC dbc = handles.dbc.get();
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
        if (!SQL_SUCCEEDED(rc)) throw Diagnose(SQL_HANDLE_DBC, dbc, dbc, "SQLEndTran");
      },
      limits_.statement + limits_.callMargin, CallKind::Connection);
}

StatementResult OdbcConnection::Execute(const std::string& sql,
                                        const std::vector<StatementParameter>& params) {
  RequireOpen();
  // Held by the work too: a call that is given up finishes after this frame has gone.
  auto result = std::make_shared<StatementResult>();
  RunBounded(
      [result, sql, params](Handles& handles) {
        *result = ExecuteOn(handles.Site(), sql, params);
      },
      limits_.statement + limits_.callMargin, CallKind::Statement);
  return std::move(*result);
}

std::vector<std::string> OdbcConnection::PrimaryKeyColumns(const std::string& schema,
                                                           const std::string& table) {
  RequireOpen();
  auto columns = std::make_shared<std::vector<std::string>>();
  RunBounded(
      [columns, schema, table](Handles& handles) {
        *columns = PrimaryKeyColumnsOn(handles.Site(), schema, table);
      },
      limits_.statement + limits_.callMargin, CallKind::Statement);
  return std::move(*columns);
}

}  // namespace dbtools
