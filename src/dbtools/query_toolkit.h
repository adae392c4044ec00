#pragma once
// The toolkit's routines around the query component: ad-hoc queries on the toolkit connection,
// restarting a connection's transaction, the reconnect before a command on a dropped
// connection, and the named counters and value rows of FIELDCOUNTERS.
#include <map>
#include <memory>
#include <string>

#include "dbtools/fault.h"
#include "dbtools/messages.h"
#include "dbtools/nx_ado_query.h"

namespace dbtools {

// The statement of every operation on the counters table.
inline constexpr const char* kCounterSql =
    "SELECT * FROM FIELDCOUNTERS WHERE TABLENAME =:tablename AND FIELDNAME =:fieldname";

// The question asked when a dropped connection could not be connected again by itself.
std::string ReconnectQuestion(const std::string& errorText);

class DatabaseToolkit {
 public:
  explicit DatabaseToolkit(Messages& messages) : messages_(messages) {}

  // Set by the application (on its journal connection) and freed by it; its connection is the
  // toolkit connection. Empty until then.
  TNxAdoQuery* ToolkitQuery = nullptr;

  // A new open query (no owner) on the toolkit connection, editable (optimistic) or read-only,
  // begun in a transaction when none is open; nothing after showing the error.
  std::unique_ptr<TNxAdoQuery> OpenQuery(const std::string& sql, bool editable);

  // Closes the application's queries on the connection, rolls back and begins a new
  // transaction, and reopens the queries marked with Tag 1; returns how many were open.
  int RestartTransaction(Connection& connection);

  // The will-execute event of the application's connections: connects and begins a transaction
  // when the connection is not connected, asking whether to try once more when that fails. While
  // the same fault lasts, a failed connect raises its error without asking again.
  void OnDatabaseWillExecute(Connection& connection);
  // Makes OnDatabaseWillExecute the connection's will-execute event.
  void AttachWillExecute(Connection& connection);

  // The COUNTER of the row (TableName, FieldName), found without regard to letter case; -1 when
  // the row is missing, a name is empty after trimming (the database is then not touched), or
  // after an error, which is shown. Ends with a roll back.
  int GetCounterValue(const std::string& tableName, const std::string& fieldName);
  // Stores the value in the row, creating it when it is missing, and commits; an error is shown
  // and nothing is stored.
  void SetCounterValue(const std::string& tableName, const std::string& fieldName, int value);

 private:
  Connection& ToolkitConnection() const;

  Messages& messages_;
  // Per connection, the fault of the last reconnect question: one question per outage.
  std::map<const Connection*, FaultMemory> reconnectFaults_;
};

}  // namespace dbtools
