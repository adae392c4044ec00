#pragma once
// The journal database's login table read through the data layer, for BuildConnectionString.
#include <string>

#include "dbtools/data_providers.h"
#include "dbtools/database.h"
#include "dbtools/oledb_translation.h"

namespace dbtools {

class JournalLoginTable : public LoginTable {
 public:
  explicit JournalLoginTable(DriverList installedDrivers);
  ~JournalLoginTable() override;

  // The OLE DB connection string is translated for ODBC first; an untranslatable one fails to
  // connect like any other.
  void Connect(const std::string& connectionString) override;
  StoredLogin ReadFirstRow() override;
  void SetLimits(const DatabaseLimits& limits) override { connection_.Limits = limits; }

 private:
  DriverList installedDrivers_;
  Connection connection_;
};

// Opens a JournalLoginTable over the installed ODBC drivers.
LoginTableOpener JournalLoginTableOpener();

}  // namespace dbtools
