/*
 * Sorts exceptions into fault kinds, and FaultMemory keeps the last place and kind told, so a
 * fault that repeats at one place is reported only at its first occurrence.
 */
#include "dbtools/fault.h"

#include "dbtools/odbc.h"

namespace dbtools {

std::string FaultClass(const std::exception& error) {
  // Time-out is checked before lost connection and before the SQLSTATE class, so "42S02" gives
  // "sqlstate 42".
  if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
    if (database->TimedOut()) return "timed out";
    if (database->ConnectionLost()) return "connection lost";
    if (database->SqlState().size() >= 2) return "sqlstate " + database->SqlState().substr(0, 2);
    return std::string("database: ") + error.what();
  }
  return error.what();
}

bool FaultMemory::IsNew(const std::string& where, const std::exception& error) {
  // The newline keeps place and class apart in the remembered key.
  std::string fault = where + "\n" + FaultClass(error);
  if (fault == last_) return false;
  last_ = std::move(fault);
  return true;
}

}  // namespace dbtools
