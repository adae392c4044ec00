// The journal database's login table read through the data layer, against real databases; and,
// natively, BuildConnectionString reading it through an ODBC data source name, as a data-link
// file for the OLE DB provider for ODBC names it.
#include "dbtools/login_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include "dbtools/data_link.h"
#include "dbtools/environment.h"
#include "dbtools/nx_ado_query.h"
#include "fakes/fake_disk.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using fakes::DbEngine;
using fakes::TestDatabase;

const CredentialCipher::Key kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

std::vector<std::string> NoDrivers() { return {}; }

// The OLE DB provider for ODBC over a DSN-less ODBC connection string.
std::string OverOdbc(const std::string& odbc) {
  std::string quoted;
  for (char c : odbc) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return "Provider=MSDASQL.1;Extended Properties=\"" + quoted + "\"";
}

class LoginTableTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(db_, GetParam());
  }
  void CreateLoginTable() {
    db_->Exec("CREATE TABLE NORLENTUSER (NXUSERNAME VARCHAR(255), NXPASSWORD VARCHAR(255))");
  }
  void AddLogin(const std::string& user, const std::string& password) {
    db_->Exec("INSERT INTO NORLENTUSER (NXUSERNAME, NXPASSWORD) VALUES ('" +
              cipher_.EncryptCredential(user) + "', '" + cipher_.EncryptCredential(password) +
              "')");
  }

  std::unique_ptr<TestDatabase> db_;
  CredentialCipher cipher_{kKey};
};

TEST_P(LoginTableTest, ReadsTheFirstRowAsStored) {
  CreateLoginTable();
  AddLogin("journal", "lösen");
  AddLogin("other", "row");
  JournalLoginTable table(NoDrivers);
  table.Connect(OverOdbc(db_->ConnectionString()));
  const LoginTable::StoredLogin login = table.ReadFirstRow();
  EXPECT_EQ(login.username, cipher_.EncryptCredential("journal"));
  EXPECT_EQ(cipher_.DecryptCredential(login.password), "lösen");
}

TEST_P(LoginTableTest, AMissingTableOrRowRaises) {
  JournalLoginTable table(NoDrivers);
  table.Connect(OverOdbc(db_->ConnectionString()));
  EXPECT_ANY_THROW(table.ReadFirstRow());
  CreateLoginTable();
  JournalLoginTable empty(NoDrivers);
  empty.Connect(OverOdbc(db_->ConnectionString()));
  try {
    empty.ReadFirstRow();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "NORLENTUSER has no row");
  }
}

TEST_P(LoginTableTest, ConnectFailsForWhatCannotBeReached) {
  JournalLoginTable table(NoDrivers);
  // No SQL Server driver is installed for the translation; then a data source that is not there.
  EXPECT_ANY_THROW(table.Connect("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=x"));
  EXPECT_ANY_THROW(table.Connect("Provider=MSDASQL.1;Data Source=FloaterNoSuchDataSource"));
  // A failed attempt leaves the table ready for the next one.
  table.Connect(OverOdbc(db_->ConnectionString()));
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginTableTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const ::testing::TestParamInfo<DbEngine>& info) {
                           return std::string(fakes::EngineName(info.param));
                         });

#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__)
// Connecting through a data source name, unixODBC (2.3.11) loses what it read of the data
// source's settings; the leak checker would blame the test for it. DSN-less connections, which
// the other cases use, lose nothing.
using DriverManagerLeaks = __lsan::ScopedDisabler;
#else
struct DriverManagerLeaks {};
#endif

// Under Wine the host's driver manager reads the data source names of the environment the
// program was started with, so this case runs natively only.
class BuildConnectionStringOverDsnTest : public LoginTableTest {
 protected:
  void SetUp() override {
    LoginTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* previous = std::getenv("ODBCINI");
    if (previous) previousOdbcIni_ = previous;
    dsn_ = "FloaterLoginTest" + std::to_string(::getpid());
    odbcIni_ = "/tmp/" + dsn_ + ".ini";
    std::ofstream ini(odbcIni_);
    ini << "[" << dsn_ << "]\nDriver=SQLite3\nDatabase="
        << GetConnectionValue(db_->ConnectionString(), "Database=", ";") << "\n";
    ini.close();
    ::setenv("ODBCINI", odbcIni_.c_str(), 1);

    disk_.specialFolders[kCsidlProgramFilesCommon] = "C:\\Common";
    environment_.DataLinksFolder = "C:\\Common\\System\\Ole DB\\Data Links\\";
    environment_.DataProviderFile = environment_.DataLinksFolder + "Journal.udl";
    disk_.AddUtf16File(environment_.DataProviderFile,
                       "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                       "Provider=MSDASQL.1;Persist Security Info=False;Data Source=" +
                           dsn_ + "\r\n");
  }
  void TearDown() override {
    if (odbcIni_.empty()) return;
    if (previousOdbcIni_.empty()) {
      ::unsetenv("ODBCINI");
    } else {
      ::setenv("ODBCINI", previousOdbcIni_.c_str(), 1);
    }
    std::remove(odbcIni_.c_str());
  }

  std::string dsn_, odbcIni_, previousOdbcIni_;
  fakes::FakeDisk disk_;
  fakes::FakeRegistry registry_;
  SettingsStore settings_{registry_, [] { return std::string("C:\\Apps\\"); }};
  fakes::FakeMessages messages_;
  ToolkitEnvironment environment_;
  DataProviderPorts ports_{disk_, disk_, settings_, messages_, nullptr, &cipher_,
                           JournalLoginTableOpener(), nullptr};
};

TEST_P(BuildConnectionStringOverDsnTest, CompletesTheLoginFromTheDatabase) {
  const DriverManagerLeaks driverManagerLeaks;
  CreateLoginTable();
  AddLogin("journal", "lösen");
  ASSERT_TRUE(BuildConnectionString(environment_, ports_, "", ""));
  EXPECT_EQ(environment_.DBConnection.Username, "journal");
  EXPECT_EQ(environment_.DBConnection.Password, "lösen");
  EXPECT_EQ(environment_.ConnectionString,
            "Provider=MSDASQL.1;Persist Security Info=True;Data Source=" + dsn_ +
                ";User ID=journal;Password=lösen");

  // The completed string reaches the database.
  Connection journal;
  journal.ConnectionString = OdbcConnectionString(environment_.ConnectionString, NoDrivers);
  EXPECT_EQ(journal.ConnectionString, "DSN=" + dsn_ + ";UID=journal;PWD=lösen");
  journal.Connect();
  EXPECT_EQ(ValueAsString(journal.Execute("SELECT COUNT(*) FROM NORLENTUSER").rows[0][0]), "1");
  EXPECT_TRUE(messages_.errors.empty());
}

TEST_P(BuildConnectionStringOverDsnTest, AnEmptyLoginTableGivesTheBuiltInLogin) {
  const DriverManagerLeaks driverManagerLeaks;
  CreateLoginTable();
  ASSERT_TRUE(BuildConnectionString(environment_, ports_, "", ""));
  EXPECT_EQ(environment_.DBConnection.Username, kFallbackLoginUser);
  EXPECT_EQ(environment_.DBConnection.Password, kFallbackLoginPassword);
  EXPECT_TRUE(messages_.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, BuildConnectionStringOverDsnTest,
                         ::testing::Values(DbEngine::Sqlite),
                         [](const ::testing::TestParamInfo<DbEngine>& info) {
                           return std::string(fakes::EngineName(info.param));
                         });
#endif

}  // namespace
}  // namespace dbtools
