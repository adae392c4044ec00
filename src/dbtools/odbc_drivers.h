#pragma once
// The ODBC drivers installed on this machine, as the driver manager lists them.
#include <string>
#include <vector>

namespace dbtools {

// The driver names in the driver manager's order; empty when there is no driver manager.
std::vector<std::string> InstalledOdbcDrivers();

}  // namespace dbtools
