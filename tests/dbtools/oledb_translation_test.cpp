/*
 * Tests the translation of OLE DB connection strings into ODBC ones. ParseOleDbString splits a
 * string into key and value properties, honouring quotes. NewestSqlServerDriver picks a SQL Server
 * driver name from an installed list. OdbcConnectionString maps SQL Server providers onto that
 * driver, and MSDASQL onto its data source name or extended properties; OdbcValue braces values
 * that would break an ODBC string. The installed drivers come in through a DriverList callable, so
 * each test fixes the list, and one test fails if the list is consulted at all.
 */
#include "dbtools/oledb_translation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dbtools {
namespace {

// The list is captured by value, so the callable outlives the argument.
DriverList Drivers(std::vector<std::string> names) {
  return [names] { return names; };
}

// Returns the error text, or "(no error)", so a test can compare messages as plain strings.
std::string ErrorOf(const std::string& oledb, const DriverList& drivers) {
  try {
    OdbcConnectionString(oledb, drivers);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(ParseOleDbString, SplitsKeysAndValues) {
  // Spaces around keys and values are trimmed, and both double and single quotes are accepted. A
  // doubled quote inside a quoted value gives one quote. The empty part between ";;" is skipped,
  // which leaves 4 properties.
  const std::vector<ConnectionProperty> properties = ParseOleDbString(
      " Provider = MSDASQL.1 ;Extended Properties=\"Driver=SQLite3;Database=C:\\a b\\j.db\";"
      "Password='it''s';;User ID=\"x\"\"y\" ");
  ASSERT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties[0].key, "Provider");
  EXPECT_EQ(properties[0].value, "MSDASQL.1");
  EXPECT_EQ(properties[1].value, "Driver=SQLite3;Database=C:\\a b\\j.db");
  EXPECT_EQ(properties[2].value, "it's");
  EXPECT_EQ(properties[3].value, "x\"y");
  // PropertyValue matches keys in any letter case and gives "" for a key that is absent.
  EXPECT_EQ(PropertyValue(properties, "user id"), "x\"y");
  EXPECT_EQ(PropertyValue(properties, "Data Source"), "");

  // The inputs are an unterminated quote, a part without '=', and text after a closing quote.
  for (const char* bad : {"Provider=X;Password=\"open", "Provider=X;lonely", "A=\"q\"x;B=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseOleDbString(bad), std::runtime_error);
  }
}

TEST(NewestSqlServerDriver, PrefersTheHighestVersion) {
  struct Case {
    std::vector<std::string> installed;
    std::string expected;
  };
  // "ODBC Driver N for SQL Server" is compared by the number N, so 11 beats 9, and it is preferred
  // over Native Client. Native Client 11.0 beats 10.0, then comes "SQL Native Client", then plain
  // "SQL Server". A non-numeric N, or no SQL Server driver at all, gives "".
  const Case cases[] = {
      {{"SQL Server", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server",
        "SQLite3"},
       "ODBC Driver 18 for SQL Server"},
      {{"ODBC Driver 9 for SQL Server", "ODBC Driver 11 for SQL Server"},
       "ODBC Driver 11 for SQL Server"},
      {{"SQL Server", "SQL Server Native Client 11.0", "SQL Server Native Client 10.0"},
       "SQL Server Native Client 11.0"},
      {{"SQL Native Client", "SQL Server"}, "SQL Native Client"},
      {{"SQL Server"}, "SQL Server"},
      {{"PostgreSQL Unicode", "SQLite3", "ODBC Driver x for SQL Server"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(NewestSqlServerDriver(c.installed), c.expected);
  }
}

TEST(OdbcConnectionString, TranslatesSqlServerProviders) {
  const DriverList drivers =
      Drivers({"SQL Server", "ODBC Driver 17 for SQL Server", "PostgreSQL Unicode"});
  struct Case {
    const char* oledb;
    const char* odbc;
  };
  // Integrated Security=SSPI, in any case, becomes Trusted_Connection=Yes and drops User ID.
  // Persist Security Info is dropped. Output order is DRIVER, SERVER, DATABASE, then the login.
  // "p;w{d}" is braced with its '}' doubled, giving "{p;w{d}}}".
  const Case cases[] = {
      {"Provider=SQLOLEDB.1;Password=hemligt;Persist Security Info=True;User ID=tovald;"
       "Initial Catalog=Tovald;Data Source=KLINIK\\SQLEXPRESS",
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=KLINIK\\SQLEXPRESS;DATABASE=Tovald;"
       "UID=tovald;PWD=hemligt"},
      {"Provider=SQLNCLI11.1;Integrated Security=SSPI;Persist Security Info=False;"
       "User ID=ignored;Initial Catalog=Tovald;Data Source=srv",
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=srv;DATABASE=Tovald;"
       "Trusted_Connection=Yes"},
      {"Provider=MSOLEDBSQL;Integrated Security=sspi;Data Source=srv,1433",
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=srv,1433;Trusted_Connection=Yes"},
      {"Provider=sqloledb;User ID=a;Password=p;w{d};Data Source=s",
       nullptr},  // "w{d}" is a part without "=": the text does not parse
      {"Provider=SQLOLEDB;User ID=a;Password=\"p;w{d}\";Data Source=s",
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=s;UID=a;PWD={p;w{d}}}"},
      {"Provider=SQLOLEDB;Data Source=s;Use Encryption for Data=True;"
       "Trust Server Certificate=True;Application Name=Floater;Workstation ID=WS1",
       "DRIVER={ODBC Driver 17 for SQL Server};SERVER=s;Encrypt=Yes;TrustServerCertificate=Yes;"
       "APP=Floater;WSID=WS1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oledb);
    if (c.odbc) {
      EXPECT_EQ(OdbcConnectionString(c.oledb, drivers), c.odbc);
    } else {
      EXPECT_THROW(OdbcConnectionString(c.oledb, drivers), std::runtime_error);
    }
  }
}

TEST(OdbcConnectionString, KeepsOldDataLinksUnencryptedOnNewDrivers) {
  // With a version 18 driver, older providers get Encrypt=No written in. MSOLEDBSQL19 keeps the
  // driver's default unless Use Encryption for Data=False.
  const DriverList drivers = Drivers({"ODBC Driver 18 for SQL Server"});
  EXPECT_EQ(OdbcConnectionString("Provider=SQLOLEDB.1;Data Source=s", drivers),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=s;Encrypt=No");
  // A provider that itself encrypts by default keeps the driver's default.
  EXPECT_EQ(OdbcConnectionString("Provider=MSOLEDBSQL19;Data Source=s", drivers),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=s");
  EXPECT_EQ(OdbcConnectionString("Provider=MSOLEDBSQL19;Data Source=s;"
                                 "Use Encryption for Data=False",
                                 drivers),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=s;Encrypt=No");
}

TEST(OdbcConnectionString, PassesOdbcDataSourcesOn) {
  // Fails the test if called: the MSDASQL and pass-through paths must never ask for installed
  // drivers.
  const DriverList noDriverWanted = [] () -> std::vector<std::string> {
    ADD_FAILURE() << "the driver list is asked only for SQL Server providers";
    return {};
  };
  struct Case {
    const char* oledb;
    const char* odbc;
  };
  // Extended Properties take the place of Data Source. Any login key already in the passed-on
  // part, UID or PWD, stops both User ID and Password from being added. A key hidden inside
  // braces, as in "{x;uid=y}", does not count. Strings already in ODBC form, keyed by DSN or
  // Driver, come back unchanged, even though "a;b.db" would not parse as OLE DB.
  const Case cases[] = {
      {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=Journal", "DSN=Journal"},
      {"Provider=MSDASQL.1;Password=p;User ID=u;Data Source=Journal", "DSN=Journal;UID=u;PWD=p"},
      {"Provider=MSDASQL.1;Extended Properties=\"Driver=SQLite3;Database=/srv/j.db\";"
       "Data Source=ignored;User ID=u",
       "Driver=SQLite3;Database=/srv/j.db;UID=u"},
      // A login written in the passed-on part is the only one passed on.
      {"Provider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL Unicode};UID=floater;\";"
       "User ID=tovald;Password=tand",
       "DRIVER={PostgreSQL Unicode};UID=floater;"},
      {"Provider=MSDASQL;Extended Properties=\"DRIVER={x;uid=y};pwd = s\";User ID=tovald",
       "DRIVER={x;uid=y};pwd = s"},
      {"Provider=MSDASQL;Extended Properties=\"DRIVER={x;uid=y}\";User ID=tovald",
       "DRIVER={x;uid=y};UID=tovald"},
      {"DSN=Journal;UID=x", "DSN=Journal;UID=x"},
      {"Driver={SQLite3};Database=/tmp/a;b.db", "Driver={SQLite3};Database=/tmp/a;b.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oledb);
    EXPECT_EQ(OdbcConnectionString(c.oledb, noDriverWanted), c.odbc);
  }
}

TEST(OdbcConnectionString, NamesWhatItCannotTranslate) {
  const DriverList sqlite = Drivers({"SQLite3"});
  // An empty Provider counts as none. The SQL Server message echoes the provider as written, while
  // the MSDASQL message names it without its version suffix.
  EXPECT_EQ(ErrorOf("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb", sqlite),
            "The OLE DB provider \"Microsoft.Jet.OLEDB.4.0\" is not supported; use a SQL Server "
            "provider or MSDASQL");
  EXPECT_EQ(ErrorOf("Provider=", sqlite), "The connection string names no OLE DB provider");
  EXPECT_EQ(ErrorOf("Data Source=x", sqlite), "The connection string names no OLE DB provider");
  EXPECT_EQ(ErrorOf("Provider=SQLOLEDB.1;Data Source=s", sqlite),
            "No SQL Server ODBC driver is installed for the OLE DB provider \"SQLOLEDB.1\"");
  EXPECT_EQ(ErrorOf("Provider=MSDASQL.1;User ID=u", sqlite),
            "The OLE DB provider \"MSDASQL\" needs a data source or extended properties");
}

// A value is braced when it contains ';' or '}', or starts with a space, and each '}' is doubled.
// An empty value stays empty.
TEST(OdbcValue, BracesWhatWouldBreakTheString) {
  EXPECT_EQ(OdbcValue("plain"), "plain");
  EXPECT_EQ(OdbcValue(""), "");
  EXPECT_EQ(OdbcValue("a;b"), "{a;b}");
  EXPECT_EQ(OdbcValue("a}b"), "{a}}b}");
  EXPECT_EQ(OdbcValue(" lead"), "{ lead}");
}

}  // namespace
}  // namespace dbtools
