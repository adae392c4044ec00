/*
 * Reads the stored username and password from the journal database's NORLENTUSER table over a
 * private connection named LoginConnection. Connect must come before ReadFirstRow; ReadFirstRow
 * disconnects afterwards, so each read needs a fresh Connect.
 */
#include "dbtools/login_table.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "dbtools/nx_ado_query.h"
#include "dbtools/odbc_drivers.h"

namespace dbtools {

JournalLoginTable::JournalLoginTable(DriverList installedDrivers)
    : installedDrivers_(std::move(installedDrivers)), connection_("LoginConnection") {}

JournalLoginTable::~JournalLoginTable() {
  // The destructor must not throw, so any failure to disconnect is swallowed.
  try {
    connection_.Disconnect();
  } catch (...) {
    // The temporary connection goes anyway.
  }
}

void JournalLoginTable::Connect(const std::string& connectionString) {
  // Any earlier connection is dropped before the new connection string is set.
  connection_.Disconnect();
  connection_.ConnectionString = OdbcConnectionString(connectionString, installedDrivers_);
  connection_.Connect();
}

LoginTable::StoredLogin JournalLoginTable::ReadFirstRow() {
  // The read runs inside a transaction that is rolled back, so nothing is committed.
  connection_.BeginTrans();
  StoredLogin login;
  {
    TNxAdoQuery query(QueryOwner::None);
    query.Name = "QNORLENTUSER";
    query.SetConnection(&connection_);
    query.SetLockType(LockType::ReadOnly);
    query.SQL.Add("SELECT * FROM NORLENTUSER");
    query.Open();
    if (query.IsEmpty()) throw std::runtime_error("NORLENTUSER has no row");
    // Only the first row is read; any further rows are ignored.
    query.First();
    login.username = query.FieldByName("NXUSERNAME").AsString();
    login.password = query.FieldByName("NXPASSWORD").AsString();
    query.Close();
  }
  if (connection_.InTransaction()) connection_.RollbackTrans();
  connection_.Disconnect();
  return login;
}

LoginTableOpener JournalLoginTableOpener() {
  // InstalledOdbcDrivers is passed as the function itself, without calling it.
  return [] { return std::make_unique<JournalLoginTable>(InstalledOdbcDrivers); };
}

}  // namespace dbtools
