#pragma once
// Data-link files hold OLE DB initialisation strings; the data layer speaks ODBC. This is the one
// place where the first becomes the second.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dbtools {

struct ConnectionProperty {
  std::string key;    // as written, trimmed
  std::string value;  // trimmed, enclosing quotes removed and doubled quotes undone
};

// The key-value pairs of an OLE DB initialisation string, in order. Values may be quoted with
// " or ' (a doubled quote stands for one), so that they can hold ";". Raises on an unterminated
// quote or a part without "=".
std::vector<ConnectionProperty> ParseOleDbString(std::string_view text);

// The value of the first property of that key (letter case ignored); empty when absent.
std::string PropertyValue(const std::vector<ConnectionProperty>& properties, std::string_view key);

// The newest SQL Server ODBC driver among the installed ones: "ODBC Driver N for SQL Server" by
// its number, then "SQL Server Native Client N", then the old "SQL Server". Empty when none.
std::string NewestSqlServerDriver(const std::vector<std::string>& installedDrivers);

// The names of the installed ODBC drivers; asked only when a SQL Server provider needs a driver.
using DriverList = std::function<std::vector<std::string>()>;

// The ODBC connection string for an OLE DB initialisation string:
// - SQL Server providers (SQLOLEDB, SQLNCLI*, MSOLEDBSQL*) become the newest installed SQL Server
//   driver with server, database, and UID/PWD or a trusted connection for Integrated Security=SSPI;
// - MSDASQL (OLE DB over ODBC) passes its "Extended Properties" on, else "DSN=" its data source,
//   with "User ID" and "Password" added as UID and PWD (a value in the passed-on part wins);
// - a text that starts with DRIVER=, DSN= or FILEDSN= is taken as ODBC already.
// Raises with a message naming the provider when it is unknown or missing, and when no SQL Server
// driver is installed.
std::string OdbcConnectionString(const std::string& oledb, const DriverList& installedDrivers);

// A value as an OLE DB initialisation string must carry it: in double quotes (a quote inside
// doubled) when it holds ";", a quote, or blanks at its ends, so that a password with ";"
// neither breaks the string nor adds properties to it.
std::string OleDbValue(const std::string& value);

// The value of a key written with SetConnectionValue's rules (exact letter case, up to the next
// ";"), except that a quoted value is read whole and unquoted.
std::string GetLoginValue(const std::string& text, const std::string& key);
// Sets a key's value as an OLE DB value (OleDbValue): replaces the old one, quoted or not, or
// appends the key when it is missing and the value is not empty.
void SetLoginValue(std::string& text, const std::string& key, const std::string& value);

// A value as an ODBC connection string writes it: in braces when it holds ";", braces or blanks
// at its ends.
std::string OdbcValue(const std::string& value);

}  // namespace dbtools
