// The named counters and value rows of FIELDCOUNTERS, on the toolkit query.
#include <exception>

#include "dbtools/query_toolkit.h"
#include "dbtools/text.h"

namespace dbtools {
namespace {

// The query is closed first so that the SQL and parameters of the shared ToolkitQuery can be
// changed.
void PrepareCounterQuery(TNxAdoQuery& query, const std::string& tableName,
                         const std::string& fieldName) {
  query.Close();
  query.SQL.SetText(kCounterSql);
  query.Params().ParamByName("tablename").SetText(tableName);
  query.Params().ParamByName("fieldname").SetText(fieldName);
}

bool LocateCounterRow(TNxAdoQuery& query, const std::string& tableName,
                      const std::string& fieldName) {
  // The row is located by both names, ignoring letter case, rather than taken as the first row
  // returned.
  return query.Locate("TABLENAME;FIELDNAME", {tableName, fieldName}, {.caseInsensitive = true});
}

}  // namespace

int DatabaseToolkit::GetCounterValue(const std::string& tableName, const std::string& fieldName) {
  // Blank names give -1 without touching the database, the same value as a missing row or a
  // failure.
  if (Trim(tableName).empty() || Trim(fieldName).empty()) return -1;
  int result = -1;
  Connection* connection = nullptr;
  // Every step is guarded (not only the read): the callers take -1 for any failure.
  try {
    connection = &ToolkitConnection();
    // A transaction left open on the shared connection is rolled back so that this read starts its
    // own.
    if (connection->InTransaction()) connection->RollbackTrans();
    connection->BeginTrans();
    TNxAdoQuery& query = *ToolkitQuery;
    PrepareCounterQuery(query, tableName, fieldName);
    query.Open();
    if (LocateCounterRow(query, tableName, fieldName))
      result = query.FieldByName("COUNTER").AsInteger();
    query.Close();
  } catch (const std::exception& error) {
    messages_.ShowNotice(std::string("Det gick inte att hämta värdet!\r\r") + error.what());
    result = -1;
  }
  // Whenever a transaction is open it is rolled back, after a successful read too, since nothing
  // was changed.
  try {
    if (connection && connection->InTransaction()) connection->RollbackTrans();
  } catch (const std::exception&) {
    // Ignored: the reading is done.
  }
  return result;
}

void DatabaseToolkit::SetCounterValue(const std::string& tableName, const std::string& fieldName,
                                      int value) {
  Connection* connection = nullptr;
  try {
    connection = &ToolkitConnection();
    if (connection->InTransaction()) connection->RollbackTrans();
    connection->BeginTrans();
    TNxAdoQuery& query = *ToolkitQuery;
    PrepareCounterQuery(query, tableName, fieldName);
    query.Open();
    // An existing row is edited in place. Otherwise a new row is inserted with both names, so the
    // first call for a pair creates the counter.
    if (LocateCounterRow(query, tableName, fieldName)) {
      query.Edit();
    } else {
      query.Insert();
      query.FieldByName("TABLENAME").SetString(tableName);
      query.FieldByName("FIELDNAME").SetString(fieldName);
    }
    query.FieldByName("COUNTER").SetInteger(value);
    query.Post();
    // The commit comes only after Post has written the row. Any exception before it leads to the
    // cancel and roll back below.
    connection->CommitTrans();
    query.Close();
  } catch (const std::exception& error) {
    // A row left in edit or insert state is cancelled so that the shared query can be reused.
    if (ToolkitQuery && (ToolkitQuery->State() == DataSetState::Edit ||
                         ToolkitQuery->State() == DataSetState::Insert))
      ToolkitQuery->Cancel();
    messages_.ShowError(std::string("Det gick inte att spara värdet!\r\r") + error.what());
    try {
      if (connection && connection->InTransaction()) connection->RollbackTrans();
    } catch (const std::exception&) {
      // The error is already shown; a failed roll back leaves nothing stored either.
    }
  }
}

}  // namespace dbtools
