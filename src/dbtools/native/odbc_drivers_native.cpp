/*
 * Lists the installed ODBC driver names: it allocates an ODBC 3 environment handle, walks
 * SQLDrivers from the first entry onward until it stops succeeding, then frees the handle.
 */
#include "dbtools/odbc_drivers.h"

#include <sql.h>
#include <sqlext.h>

namespace dbtools {

// unixODBC gives the names in UTF-8.
std::vector<std::string> InstalledOdbcDrivers() {
  std::vector<std::string> drivers;
  SQLHENV env = SQL_NULL_HENV;
  // If no environment can be allocated, the result is an empty list.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[512];
  SQLCHAR attributes[2048];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                  sizeof attributes, &attributesLength))) {
    // SQL_SUCCEEDED also accepts a truncated name, which fits the buffer as a terminated string.
    drivers.emplace_back(reinterpret_cast<const char*>(name));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return drivers;
}

}  // namespace dbtools
