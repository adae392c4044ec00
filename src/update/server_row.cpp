/*
 * Reads and writes the update server's row. Reading runs a read-only query on the toolkit's own
 * connection inside a transaction that is always rolled back, whether the query succeeds or fails.
 * Writing goes through the toolkit's counter setter.
 */
#include "update/server_row.h"

#include <stdexcept>

namespace update {

std::optional<ServerEndpoint> ReadServerRow(dbtools::DatabaseToolkit& toolkit) {
  if (!toolkit.ToolkitQuery || !toolkit.ToolkitQuery->GetConnection())
    throw std::runtime_error("The toolkit has no database connection");
  dbtools::Connection& connection = *toolkit.ToolkitQuery->GetConnection();
  dbtools::TNxAdoQuery query(dbtools::QueryOwner::None);
  query.SetConnection(&connection);
  query.SetLockType(dbtools::LockType::ReadOnly);
  // Any transaction already open on the shared connection is rolled back before this one begins,
  // so its pending work is discarded.
  if (connection.InTransaction()) connection.RollbackTrans();
  connection.BeginTrans();
  // Several rows (one per host ever entered) are read in a fixed order: every workstation takes
  // the same one.
  query.SQL.SetText(
      "SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = :tablename ORDER BY FIELDNAME, COUNTER");
  query.Params().ParamByName("tablename").SetText(kServerRowTable);
  std::optional<ServerEndpoint> row;
  try {
    query.Open();
    // Only the first row in the FIELDNAME, COUNTER order is taken. An empty result leaves row
    // empty, and the caller then asks the user.
    if (!query.Eof())
      row = ServerEndpoint{query.FieldByName("FIELDNAME").AsString(),
                           query.FieldByName("COUNTER").AsInteger()};
    query.Close();
  } catch (...) {
    // Rolled back before the rethrow, so a failed read never leaves the connection inside this
    // transaction.
    connection.RollbackTrans();
    throw;
  }
  connection.RollbackTrans();
  return row;
}

void WriteServerRow(dbtools::DatabaseToolkit& toolkit, const ServerEndpoint& endpoint) {
  // The host becomes the field name and the port the counter value of the UPDATESERVER table
  // entry.
  toolkit.SetCounterValue(kServerRowTable, endpoint.host, endpoint.port);
}

}  // namespace update
