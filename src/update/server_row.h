#pragma once
// The update server's row of the counters table: TABLENAME "UPDATESERVER", the host in FIELDNAME
// and the port in COUNTER.
#include <optional>

#include "dbtools/query_toolkit.h"
#include "update/update_program.h"

namespace update {

// The row on the toolkit connection; nothing when there is none. Raises on a database error.
std::optional<ServerEndpoint> ReadServerRow(dbtools::DatabaseToolkit& toolkit);
// Creates or updates the row of that host; a failure is shown by the toolkit.
void WriteServerRow(dbtools::DatabaseToolkit& toolkit, const ServerEndpoint& endpoint);

}  // namespace update
