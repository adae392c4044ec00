#include "dbtools/odbc_drivers.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>

namespace dbtools {
namespace {

using AllocHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using SetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using DriversFn = SQLRETURN (*)(SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);

struct LibraryCloser {
  void operator()(void* library) const { ::dlclose(library); }
};

template <typename Fn>
Fn Entry(void* library, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(library, name));
}

}  // namespace

// unixODBC is loaded when asked, so that only the programs that list drivers need it.
std::vector<std::string> InstalledOdbcDrivers() {
  std::vector<std::string> drivers;
  std::unique_ptr<void, LibraryCloser> odbc(::dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL));
  if (!odbc) return drivers;
  const auto allocHandle = Entry<AllocHandleFn>(odbc.get(), "SQLAllocHandle");
  const auto freeHandle = Entry<FreeHandleFn>(odbc.get(), "SQLFreeHandle");
  const auto setEnvAttr = Entry<SetEnvAttrFn>(odbc.get(), "SQLSetEnvAttr");
  const auto listDrivers = Entry<DriversFn>(odbc.get(), "SQLDrivers");
  if (!allocHandle || !freeHandle || !setEnvAttr || !listDrivers) return drivers;

  SQLHANDLE env = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
  setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[512];
  SQLCHAR attributes[2048];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(listDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                   sizeof attributes, &attributesLength))) {
    drivers.emplace_back(reinterpret_cast<const char*>(name));
    direction = SQL_FETCH_NEXT;
  }
  freeHandle(SQL_HANDLE_ENV, env);
  return drivers;
}

}  // namespace dbtools
