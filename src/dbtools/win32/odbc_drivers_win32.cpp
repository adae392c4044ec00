/*
 * Lists the driver names the ODBC driver manager reports. An environment handle is allocated, set
 * to ODBC 3, and SQLDriversW is called with SQL_FETCH_FIRST and then SQL_FETCH_NEXT until it stops
 * succeeding. When the environment cannot be allocated the list is empty.
 */
#include "dbtools/odbc_drivers.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include "dbtools/win32/wide.h"

namespace dbtools {

std::vector<std::string> InstalledOdbcDrivers() {
  std::vector<std::string> drivers;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
  ::SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLWCHAR name[512];
  SQLWCHAR attributes[2048];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // Buffer lengths are in characters; the loop ends on SQL_NO_DATA after the last driver or on the
  // first error.
  while (SQL_SUCCEEDED(::SQLDriversW(env, direction, name, 512, &nameLength, attributes, 2048,
                                     &attributesLength))) {
    drivers.push_back(win32::NarrowZ(reinterpret_cast<const wchar_t*>(name)));
    direction = SQL_FETCH_NEXT;
  }
  ::SQLFreeHandle(SQL_HANDLE_ENV, env);
  return drivers;
}

}  // namespace dbtools
