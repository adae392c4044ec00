/*
 * Tests data-provider setup. InitEnvironment fills a ToolkitEnvironment from the current folder,
 * the settings and the program's parameters. BuildConnectionString completes the environment's OLE
 * DB string with a login, taking a missing one from a login table reached first with Windows
 * authentication and then with the caller's login, and falling back to a built-in login.
 * DataProvidersDialog lists, adds, edits and deletes data-link files. Every effect goes through
 * fakes in DataProviderPorts: disk, registry-backed settings, recorded messages, a scripted
 * chooser and a scripted login table. Each test arranges files and settings, makes one call and
 * checks the environment and the recorded calls.
 */
#include "dbtools/data_providers.h"
#include "dbtools/oledb_translation.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbtools/environment.h"
#include "fakes/fake_disk.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"

namespace dbtools {
namespace {

// The data-links folder under the common program files folder set in the fixture. Its trailing
// backslash matters, since expected paths append file names directly.
constexpr char kLinks[] = "C:\\Program Files\\Common Files\\System\\Ole DB\\Data Links\\";
// The suite data folder that InitEnvironment is expected to derive from the application-data
// special folder and create.
constexpr char kSuite[] = "C:\\users\\anna\\AppData\\Roaming\\Norlent\\Norlent Suite\\";
// A data link using integrated security, which BuildConnectionString leaves unchanged.
constexpr char kIntegrated[] =
    "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
    "Initial Catalog=Tovald;Data Source=KLINIK\\SQL\r\n";
// A data link that carries its own user and password, which are kept.
constexpr char kWithLogin[] =
    "[oledb]\r\nProvider=SQLOLEDB.1;Password=hemligt;Persist Security Info=False;User ID=sa;"
    "Initial Catalog=Tovald;Data Source=KLINIK\\SQL\r\n";
constexpr char kWithoutLogin[] =
    "[oledb]\r\nProvider=SQLOLEDB.1;Persist Security Info=False;"
    "Initial Catalog=Tovald;Data Source=KLINIK\\SQL\r\n";

// The fixture's cipher uses this key. Stored logins are encrypted with the same cipher so the code
// under test can decrypt them.
const CredentialCipher::Key kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The login table as a script: which connection strings connect, and what the first row holds.
struct LoginTableScript {
  // Every string passed to Connect, in order, so tests can check which logins were tried.
  std::vector<std::string> connectAttempts;
  std::vector<std::string> connectableStrings;  // every other string fails to connect
  // What ReadFirstRow returns; left empty, it throws as a table with no rows would.
  std::optional<LoginTable::StoredLogin> firstRow;
  // Raised in the constructor and destructor, so equal counts show that every opened table was
  // released, also on failure.
  int opened = 0;
  int closed = 0;
};

// A login table driven by a script the fixture owns. It holds a reference to that script, so it
// must not outlive the fixture.
class FakeLoginTable : public LoginTable {
 public:
  explicit FakeLoginTable(LoginTableScript& script) : script_(script) { ++script_.opened; }
  ~FakeLoginTable() override { ++script_.closed; }
  // Connecting succeeds only for an exact match with a listed string; any other string throws,
  // like a refused login.
  void Connect(const std::string& connectionString) override {
    script_.connectAttempts.push_back(connectionString);
    for (const std::string& good : script_.connectableStrings)
      if (good == connectionString) return;
    throw std::runtime_error("Login failed");
  }
  StoredLogin ReadFirstRow() override {
    if (!script_.firstRow) throw std::runtime_error("No row");
    return *script_.firstRow;
  }
  void SetLimits(const DatabaseLimits&) override {}

 private:
  LoginTableScript& script_;
};

// Records each setting name asked for. It throws the scripted error if one is set, otherwise
// returns the answer, where an empty answer stands for a cancelled dialog.
class FakeChooser : public DataProviderChooser {
 public:
  std::optional<std::string> Choose(ToolkitEnvironment& environment,
                                    const std::string& settingName) override {
    settingNames.push_back(settingName);
    if (error) throw std::runtime_error(*error);
    return answer;
  }
  std::optional<std::string> answer;
  std::optional<std::string> error;
  std::vector<std::string> settingNames;
};

class DataProvidersTest : public testing::Test {
 protected:
  // Sets up the current folder, module path, special folders and an existing data-links folder,
  // and makes the login-table opener build a fresh FakeLoginTable on each call.
  DataProvidersTest() {
    disk.currentDirectory = "C:\\Apps";
    disk.modulePath = "C:\\Apps\\floater.exe";
    disk.AddFile("C:\\Apps\\floater.exe");
    disk.specialFolders[kCsidlProgramFilesCommon] = "C:\\Program Files\\Common Files";
    disk.specialFolders[kCsidlAppData] = "C:\\users\\anna\\AppData\\Roaming";
    // The folder is added without the trailing backslash that kLinks carries.
    disk.AddFolder(std::string(kLinks).substr(0, std::string(kLinks).size() - 1));
    // The lambda captures this, so when a test reassigns script, later tables see the new script.
    ports.openLoginTable = [this] { return std::make_unique<FakeLoginTable>(script); };
  }

  // The default lives under section "DataProvider", key "DefaultDataProvider". Read back while
  // unset it gives "ERROR", as the dialog tests show.
  void SetDefault(const std::string& value) {
    settings.WriteSetting("DataProvider", "DefaultDataProvider", value);
  }
  std::string Default() { return settings.ReadSetting("DataProvider", "DefaultDataProvider"); }

  fakes::FakeDisk disk;
  fakes::FakeRegistry registry;
  // The settings store gets the registry and a function giving the program folder, which
  // InitEnvironment reports as ProgramFolder.
  SettingsStore settings{registry, [] { return std::string("C:\\Apps\\"); }};
  fakes::FakeMessages messages;
  FakeChooser chooser;
  CredentialCipher cipher{kKey};
  LoginTableScript script;
  // The disk is passed twice, once for each interface it serves. The other empty members are left
  // empty; openLoginTable is assigned in the constructor.
  DataProviderPorts ports{disk, disk, settings, messages, &chooser, &cipher, {}, nullptr};
  ToolkitEnvironment environment;
};

// ---- InitEnvironment ----

TEST_F(DataProvidersTest, InitEnvironmentSetsEveryValue) {
  // The default is stored as the full path of an existing UTF-16 file, and a stale connection
  // string must be replaced.
  SetDefault(std::string(kLinks) + "Tovald.udl");
  disk.AddUtf16File(std::string(kLinks) + "Tovald.udl", kIntegrated);
  environment.ConnectionString = "stale";

  EXPECT_TRUE(InitEnvironment(environment, ports, {}));
  EXPECT_EQ(environment.ProgramFolder, "C:\\Apps\\");
  EXPECT_EQ(environment.SettingsKey, MakeSettingsKey("C:\\Apps\\"));
  EXPECT_EQ(environment.DataLinksFolder, kLinks);
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "Tovald.udl");
  EXPECT_EQ(environment.ConnectionString,
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            "Initial Catalog=Tovald;Data Source=KLINIK\\SQL");
  EXPECT_EQ(environment.SuiteDataFolder, kSuite);
  // The suite folder is created exactly once.
  EXPECT_EQ(disk.createdFolders, std::vector<std::string>{kSuite});
}

TEST_F(DataProvidersTest, InitEnvironmentLooksUpABareOrMissingDefaultInTheDataLinksFolder) {
  // With no default set, the setting reads "ERROR" and is joined to the data-links folder. That
  // path does not exist and leaves an empty connection string, which BuildConnectionString later
  // treats as no usable file.
  EXPECT_TRUE(InitEnvironment(environment, ports, {}));
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "ERROR");
  EXPECT_EQ(environment.ConnectionString, "");

  // A bare name not in the current folder but in the data-links folder becomes its full path
  // there.
  SetDefault("Tovald.udl");
  disk.AddUtf16File(std::string(kLinks) + "Tovald.udl", kIntegrated);
  EXPECT_TRUE(InitEnvironment(environment, ports, {}));
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "Tovald.udl");
  EXPECT_NE(environment.ConnectionString, "");

  // A bare name that exists in the current folder is taken as it is.
  disk.AddUtf16File("C:\\Apps\\Tovald.udl", kWithLogin);
  // The current folder is searched before the data-links folder, and a match there keeps the name
  // as given.
  EXPECT_TRUE(InitEnvironment(environment, ports, {}));
  EXPECT_EQ(environment.DataProviderFile, "Tovald.udl");
  EXPECT_NE(environment.ConnectionString.find("User ID=sa"), std::string::npos);
}

// Parameters are taken in order and the last existing data-link file wins. Missing files and other
// parameters are skipped. Lookup in the data-links folder ignores letter case but keeps the
// parameter's spelling in the path.
TEST_F(DataProvidersTest, InitEnvironmentTakesUdlParametersLaterOnesWinning) {
  disk.AddUtf16File("C:\\Elsewhere\\full.udl", kIntegrated);
  disk.AddUtf16File("C:\\Apps\\beside.udl", kIntegrated);
  disk.AddUtf16File(std::string(kLinks) + "linked.UDL", kIntegrated);
  disk.AddUtf16File("C:\\Apps\\notalink.txt", kIntegrated);
  struct Case {
    const char* name;
    std::vector<std::string> parameters;
    std::string expected;
  };
  const Case cases[] = {
      {"full path", {"C:\\Elsewhere\\full.udl"}, "C:\\Elsewhere\\full.udl"},
      // The bare name exists in the current folder, so it is taken as given.
      {"in the program folder", {"beside.udl"}, "beside.udl"},
      {"in the data-links folder, any letter case", {"linked.udl"}, std::string(kLinks) + "linked.udl"},
      {"later wins", {"C:\\Elsewhere\\full.udl", "linked.UDL"}, std::string(kLinks) + "linked.UDL"},
      {"missing ignored", {"C:\\Elsewhere\\full.udl", "nowhere.udl"}, "C:\\Elsewhere\\full.udl"},
      {"other parameters ignored", {"19121212-1212", "notalink.txt", "UPDATE_ALL"},
       std::string(kLinks) + "ERROR"},
  };
  // One environment serves every case, so each call must overwrite DataProviderFile: the last case
  // gets the "ERROR" path back, not the previous case's file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(InitEnvironment(environment, ports, c.parameters));
    EXPECT_EQ(environment.DataProviderFile, c.expected);
  }
}

TEST_F(DataProvidersTest, InitEnvironmentLeavesTheSuiteFolderEmptyWhenItCannotBeHad) {
  // A suite folder that cannot be created, or a missing application-data folder, leaves
  // SuiteDataFolder empty while InitEnvironment still returns true.
  disk.uncreatable.insert(kSuite);
  EXPECT_TRUE(InitEnvironment(environment, ports, {}));
  EXPECT_EQ(environment.SuiteDataFolder, "");

  disk.specialFolders.erase(kCsidlAppData);
  EXPECT_TRUE(InitEnvironment(environment, ports, {}));
  EXPECT_EQ(environment.SuiteDataFolder, "");
}

// Only an unreadable current folder makes InitEnvironment throw, with this exact message.
TEST_F(DataProvidersTest, InitEnvironmentRaisesWhenTheCurrentFolderCannotBeRead) {
  disk.currentDirectory.reset();
  try {
    InitEnvironment(environment, ports, {});
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to get Current path");
  }
}

// ---- BuildConnectionString ----

TEST_F(DataProvidersTest, IntegratedSecurityIsUsedUnchanged) {
  // Integrated security is recognised without letter case. The string stays untouched, catalog and
  // data source are copied into DBConnection, and no login table is opened.
  environment.ConnectionString =
      "Provider=SQLOLEDB.1;integrated security=sspi;Initial Catalog=Tovald;Data Source=KLINIK";
  const std::string before = environment.ConnectionString;
  EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(environment.ConnectionString, before);
  EXPECT_EQ(environment.DBConnection.Databasename, "Tovald");
  EXPECT_EQ(environment.DBConnection.ServerName, "KLINIK");
  EXPECT_EQ(environment.DBConnection.Username, "");
  EXPECT_EQ(script.opened, 0);
}

TEST_F(DataProvidersTest, ALoginInTheFileIsKept) {
  environment.ConnectionString =
      "Provider=SQLOLEDB.1;Password=hemligt;Persist Security Info=False;User ID=sa;"
      "Initial Catalog=Tovald;Data Source=KLINIK";
  // A login in the file is kept, but Persist Security Info is switched to True so the driver keeps
  // the credentials.
  EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(environment.ConnectionString,
            "Provider=SQLOLEDB.1;Password=hemligt;Persist Security Info=True;User ID=sa;"
            "Initial Catalog=Tovald;Data Source=KLINIK");
  EXPECT_EQ(environment.DBConnection.Username, "sa");
  EXPECT_EQ(environment.DBConnection.Password, "hemligt");
  EXPECT_EQ(script.opened, 0);
  EXPECT_TRUE(messages.errors.empty());
}

// A User ID without a password counts as a missing login. The first attempt uses an
// integrated-security string built from provider, catalog and data source. Because it connects,
// the caller's login is never tried. The stored user replaces User ID in place, and Persist
// Security Info and Password are appended.
TEST_F(DataProvidersTest, AMissingLoginIsReadFromTheLoginTable) {
  environment.ConnectionString =
      "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Tovald;Data Source=KLINIK";
  const std::string windowsLogin =
      "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
      "Initial Catalog=Tovald;Data Source=KLINIK";
  script.connectableStrings = {windowsLogin};
  script.firstRow = LoginTable::StoredLogin{cipher.EncryptCredential("journal"),
                                            cipher.EncryptCredential("lösen")};

  EXPECT_TRUE(BuildConnectionString(environment, ports, "fbuser", "fbpass"));
  EXPECT_EQ(script.connectAttempts, std::vector<std::string>{windowsLogin});
  // The login table is closed after its row is read.
  EXPECT_EQ(script.closed, 1);
  EXPECT_EQ(environment.DBConnection.Username, "journal");
  EXPECT_EQ(environment.DBConnection.Password, "lösen");
  EXPECT_EQ(environment.ConnectionString,
            "Provider=SQLOLEDB.1;User ID=journal;Initial Catalog=Tovald;Data Source=KLINIK;"
            "Persist Security Info=True;Password=lösen");
}

// A login with ";", quotes or outer blanks is quoted in the string, so that it reaches the
// driver whole and no part of it turns up in a message about the string.
TEST_F(DataProvidersTest, AStoredLoginWithSeparatorsAndQuotesReachesTheDriverWhole) {
  // Values with outer blanks, quotes and separators, and a password that contains what looks like
  // another Data Source pair.
  const std::string user = " dr \"Åsa\"";
  const std::string password = "se;cr\"et;Data Source=ANNAN ";
  environment.ConnectionString =
      "Provider=MSDASQL.1;Persist Security Info=False;"
      "Extended Properties=\"Driver=SQLite3;Database=/x/j.db\"";
  // With no catalog or data source in the string, the integrated-security attempt carries both as
  // empty.
  script.connectableStrings = {
      "Provider=MSDASQL.1;Integrated Security=SSPI;Persist Security Info=False;"
      "Initial Catalog=;Data Source="};
  script.firstRow = LoginTable::StoredLogin{cipher.EncryptCredential(user),
                                            cipher.EncryptCredential(password)};
  ASSERT_TRUE(BuildConnectionString(environment, ports, "", ""));
  const std::vector<ConnectionProperty> parsed = ParseOleDbString(environment.ConnectionString);
  EXPECT_EQ(PropertyValue(parsed, "User ID"), user);
  EXPECT_EQ(PropertyValue(parsed, "Password"), password);
  // Data Source stays empty: text inside the quoted password did not become a property.
  EXPECT_EQ(PropertyValue(parsed, "Data Source"), "");
  // The ODBC string takes the driver part from Extended Properties and wraps UID and PWD in
  // braces, with quote characters inside left as they are.
  EXPECT_EQ(OdbcConnectionString(environment.ConnectionString, nullptr),
            "Driver=SQLite3;Database=/x/j.db;UID={ dr \"Åsa\"};PWD={se;cr\"et;Data Source=ANNAN }");

  // A login quoted in the data-link file is read whole and kept.
  environment.ConnectionString =
      "Provider=SQLOLEDB.1;Password=\"a;b\"\"c\";User ID=sa;Initial Catalog=T;Data Source=K";
  // A doubled quote inside a quoted value reads as one quote, and re-quoting keeps the value
  // whole.
  ASSERT_TRUE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(environment.DBConnection.Password, "a;b\"c");
  EXPECT_EQ(PropertyValue(ParseOleDbString(environment.ConnectionString), "Password"), "a;b\"c");
}

// An error about a part without '=' names the property before it but does not echo the part
// itself, which could hold part of a password.
TEST(ParseOleDbString, APartWithoutValueIsNotRepeatedInTheError) {
  try {
    ParseOleDbString("Provider=SQLOLEDB;Password=abc;hemlig-rest;User ID=sa");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).find("hemlig"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("Password"), std::string::npos) << error.what();
  }
}

// The Windows-authentication attempt fails, so the second uses the caller's user and password. The
// login read from the table then replaces them, appended after Persist Security Info.
TEST_F(DataProvidersTest, TheCallersLoginIsTriedWhenWindowsAuthenticationFails) {
  environment.ConnectionString = "Provider=SQLNCLI11;Initial Catalog=Tovald;Data Source=KLINIK";
  const std::string sqlLogin =
      "Provider=SQLNCLI11;Password=fbpass;Persist Security Info=True;User ID=fbuser;"
      "Initial Catalog=Tovald;Data Source=KLINIK";
  script.connectableStrings = {sqlLogin};
  script.firstRow = LoginTable::StoredLogin{cipher.EncryptCredential("journal"),
                                            cipher.EncryptCredential("pw")};
  EXPECT_TRUE(BuildConnectionString(environment, ports, "fbuser", "fbpass"));
  ASSERT_EQ(script.connectAttempts.size(), 2u);
  EXPECT_EQ(script.connectAttempts[1], sqlLogin);
  EXPECT_EQ(environment.DBConnection.Username, "journal");
  EXPECT_EQ(environment.ConnectionString,
            "Provider=SQLNCLI11;Initial Catalog=Tovald;Data Source=KLINIK;"
            "Persist Security Info=True;User ID=journal;Password=pw");
}

// Four failures of the login table: refused connection, no row, stored text that does not decrypt,
// and no opener at all. Each falls back to the built-in login with no message, and every opened
// table is closed.
TEST_F(DataProvidersTest, AnyFailureOfTheLoginTableGivesTheBuiltInLoginSilently) {
  struct Case {
    const char* name;
    bool connects;
    std::optional<LoginTable::StoredLogin> row;
    bool withOpener;
  };
  const Case cases[] = {
      {"no connection", false, LoginTable::StoredLogin{"x", "y"}, true},
      {"no row", true, std::nullopt, true},
      {"malformed stored text", true, LoginTable::StoredLogin{"!!!", "???"}, true},
      {"no database access at all", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script is reset for each case; the opener captures the fixture, so it sees the new one.
    script = {};
    if (c.connects) {
      script.connectableStrings = {
          "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
          "Initial Catalog=Tovald;Data Source=KLINIK"};
    }
    script.firstRow = c.row;
    // Removing the opener lasts for the rest of the loop, so this case must stay last.
    if (!c.withOpener) ports.openLoginTable = nullptr;
    environment.ConnectionString =
        "Provider=SQLOLEDB.1;Initial Catalog=Tovald;Data Source=KLINIK";
    EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
    EXPECT_EQ(environment.DBConnection.Username, kFallbackLoginUser);
    EXPECT_EQ(environment.DBConnection.Password, kFallbackLoginPassword);
    EXPECT_EQ(environment.ConnectionString,
              "Provider=SQLOLEDB.1;Initial Catalog=Tovald;Data Source=KLINIK;"
              "Persist Security Info=True;User ID=tovald;Password=tand");
    EXPECT_EQ(script.opened, script.closed);
  }
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_TRUE(messages.notices.empty());
}

// The built-in login is checked only for its shape: six and four lowercase letters.
TEST_F(DataProvidersTest, TheBuiltInLoginHasTheFixedForm) {
  const std::string user = kFallbackLoginUser;
  const std::string password = kFallbackLoginPassword;
  EXPECT_EQ(user.size(), 6u);
  EXPECT_EQ(password.size(), 4u);
  for (char c : user + password) EXPECT_TRUE(c >= 'a' && c <= 'z') << c;
}

// An empty connection string is read from the provider file. A bare name is resolved in the
// data-links folder and stored back as its full path, without asking the chooser.
TEST_F(DataProvidersTest, AnEmptyConnectionStringIsReadFromTheDataProviderFile) {
  disk.AddUtf16File(std::string(kLinks) + "Tovald.udl", kWithLogin);
  environment.DataLinksFolder = kLinks;
  environment.DataProviderFile = "Tovald.udl";  // a bare name found in the data-links folder
  EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "Tovald.udl");
  EXPECT_EQ(environment.ConnectionString,
            "Provider=SQLOLEDB.1;Password=hemligt;Persist Security Info=True;User ID=sa;"
            "Initial Catalog=Tovald;Data Source=KLINIK\\SQL");
  EXPECT_TRUE(chooser.settingNames.empty());
}

// The "ERROR" path does not exist. The only .udl file, found in a subfolder while other files are
// ignored, is used and stored as the default, with no dialog and no notice.
TEST_F(DataProvidersTest, TheOnlyDataLinkFileBecomesTheDefaultWithoutADialog) {
  disk.AddUtf16File(std::string(kLinks) + "Klinik\\Only.udl", kIntegrated);
  disk.AddFile(std::string(kLinks) + "readme.txt");
  environment.DataLinksFolder = kLinks;
  environment.DataProviderFile = std::string(kLinks) + "ERROR";
  EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "Klinik\\Only.udl");
  EXPECT_EQ(Default(), std::string(kLinks) + "Klinik\\Only.udl");
  EXPECT_TRUE(chooser.settingNames.empty());
  EXPECT_TRUE(messages.notices.empty());
  EXPECT_EQ(environment.DBConnection.Databasename, "Tovald");
}

// With two candidates, a notice names the missing file and the chooser is asked under
// "DefaultDataProvider". The chosen bare name is resolved in the data-links folder. Messages break
// lines with "\r".
TEST_F(DataProvidersTest, NoUsableFileAsksForOneInTheDialog) {
  disk.AddUtf16File(std::string(kLinks) + "a.udl", kWithLogin);
  disk.AddUtf16File(std::string(kLinks) + "b.udl", kIntegrated);
  environment.DataLinksFolder = kLinks;
  environment.DataProviderFile = std::string(kLinks) + "ERROR";
  chooser.answer = "b.udl";
  EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(messages.notices,
            std::vector<std::string>{
                "Kunde inte hitta den angivna DataProvider-filen \"" + std::string(kLinks) +
                "ERROR\"!\rKontrollera att filen finns i den aktuella katalogen och försök igen!"
                "\r\rVälj databasanslutning i nästa dialog"});
  EXPECT_EQ(chooser.settingNames, std::vector<std::string>{"DefaultDataProvider"});
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "b.udl");
  EXPECT_EQ(environment.DBConnection.ServerName, "KLINIK\\SQL");
  EXPECT_EQ(Default(), "ERROR");  // only "Välj som standard" stores a choice
}

// The chooser returns nothing, as for a cancelled dialog, and BuildConnectionString still returns
// true.
TEST_F(DataProvidersTest, ACancelledDialogLeavesAnEmptyProvider) {
  environment.DataLinksFolder = kLinks;
  environment.DataProviderFile = "C:\\Gone\\old.udl";
  EXPECT_TRUE(BuildConnectionString(environment, ports, "", ""));
  // Only the missing path's file name is kept, placed in the data-links folder.
  EXPECT_EQ(environment.DataProviderFile, std::string(kLinks) + "old.udl");
  // "Provider=" alone, completed with the built-in login; connecting with it fails later.
  EXPECT_EQ(environment.ConnectionString,
            "Provider=;Persist Security Info=True;User ID=tovald;Password=tand");
}

// Any other error is shown after a fixed lead text and two line breaks, and makes the call return
// false.
TEST_F(DataProvidersTest, OtherErrorsAreShownAndGiveFalse) {
  environment.DataLinksFolder = kLinks;
  environment.DataProviderFile = "missing.udl";
  chooser.error = "Fönstret kunde inte skapas";
  EXPECT_FALSE(BuildConnectionString(environment, ports, "", ""));
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{
                "Det gick inte att hämta användarnamn och lösenord till databasen!\r\r"
                "Fönstret kunde inte skapas"});
}

// ---- ChooseDataProvider and the dialog ----

TEST_F(DataProvidersTest, ChooseDataProviderGivesTheChosenOrTheCurrentName) {
  // Returns the chosen name, or else the file-name part of the current DataProviderFile; a null
  // chooser gives the latter too.
  environment.DataProviderFile = std::string(kLinks) + "Current.udl";
  chooser.answer = "New.udl";
  EXPECT_EQ(ChooseDataProvider(environment, &chooser, "OrvenaFloater"), "New.udl");
  EXPECT_EQ(chooser.settingNames, std::vector<std::string>{"OrvenaFloater"});
  chooser.answer.reset();
  EXPECT_EQ(ChooseDataProvider(environment, &chooser, "OrvenaFloater"), "Current.udl");
  EXPECT_EQ(ChooseDataProvider(environment, nullptr, "OrvenaFloater"), "Current.udl");
}

// Records what the dialog does to its view. SetRows clears the selection as a refilled list would,
// and an unset typed makes AskText act as a cancelled prompt.
class FakeView : public DataProvidersView {
 public:
  void SetRows(const std::vector<std::string>& names) override {
    rows = names;
    selected = -1;
  }
  void SelectRow(int row) override { selected = row; }
  int SelectedRow() override { return selected; }
  void Redraw() override { ++redraws; }
  void FocusList() override { ++focused; }
  void Close(bool ok) override { closed = ok; }
  std::optional<std::string> AskText(const std::string& caption,
                                     const std::string& prompt) override {
    asked.push_back(caption + "|" + prompt);
    return typed;
  }

  std::vector<std::string> rows;
  int selected = -1;
  int redraws = 0;
  int focused = 0;
  std::optional<bool> closed;
  std::vector<std::string> asked;
  std::optional<std::string> typed;
};

// The data-links folder holds two .udl files, one .UDL, a text file and a .udl in a subfolder, so
// listing has something to skip.
class DataProvidersDialogTest : public DataProvidersTest {
 protected:
  DataProvidersDialogTest() {
    environment.DataLinksFolder = kLinks;
    environment.ConnectionString = "Provider=X";
    disk.AddUtf16File(std::string(kLinks) + "Tovald.udl", kIntegrated);
    disk.AddUtf16File(std::string(kLinks) + "Orvena.udl", kWithLogin);
    disk.AddFile(std::string(kLinks) + "notes.txt");
    disk.AddUtf16File(std::string(kLinks) + "Sub\\deep.udl", kIntegrated);
    disk.AddUtf16File(std::string(kLinks) + "Backup.UDL", kIntegrated);
  }

  FakeView view;
  fakes::FakeShell shell;
  // Declared after every member it refers to, so those exist when the dialog is constructed.
  DataProvidersDialog dialog{environment, {disk, disk, shell, settings, messages}, view,
                             "DefaultDataProvider"};
};

// Only top-level files ending in .udl, in any letter case, are listed, in the order added. The row
// whose name matches the default's file name, without letter case, even when the default is a full
// path, is selected. An unknown default selects nothing.
TEST_F(DataProvidersDialogTest, ActivationListsTheFolderAndSelectsTheDefault) {
  SetDefault(std::string(kLinks) + "ORVENA.udl");
  dialog.Activate();
  EXPECT_EQ(view.rows, (std::vector<std::string>{"Tovald.udl", "Orvena.udl", "Backup.UDL"}));
  EXPECT_EQ(view.selected, 1);

  SetDefault("nothing.udl");
  dialog.Activate();
  EXPECT_EQ(view.selected, -1);
}

// Row 0 is the default, and row 1 is selected but not the default; each gets its own pair of
// colours.
TEST_F(DataProvidersDialogTest, TheDefaultRowIsGreenAndTheSelectedOneSilver) {
  SetDefault("tovald.UDL");
  dialog.Activate();
  const auto look0 = dialog.LookOfRow(0, false);
  EXPECT_EQ(look0.textColour, 0x008000u);
  EXPECT_EQ(look0.backgroundColour, 0xFFFFFFu);
  const auto look1 = dialog.LookOfRow(1, true);
  EXPECT_EQ(look1.textColour, 0x000000u);
  EXPECT_EQ(look1.backgroundColour, 0xC0C0C0u);
  // The default is read again for every row.
  SetDefault("Orvena.udl");
  // The default is re-read on each call, so a changed setting shows without a new Activate.
  EXPECT_EQ(dialog.LookOfRow(0, false).textColour, 0x000000u);
  EXPECT_EQ(dialog.LookOfRow(1, false).textColour, 0x008000u);
}

// With no row selected, each of the four commands shows the same notice and refocuses the list,
// and changes nothing else.
TEST_F(DataProvidersDialogTest, EveryRowCommandWantsASelectedRowFirst) {
  dialog.Activate();
  ASSERT_EQ(view.selected, -1);
  dialog.OkClick();
  dialog.SetDefaultClick();
  dialog.EditClick();
  dialog.DeleteClick();
  EXPECT_EQ(messages.infos, std::vector<std::string>(4, "Välj en DataProvider först!"));
  EXPECT_EQ(view.focused, 4);
  EXPECT_FALSE(view.closed.has_value());
  EXPECT_TRUE(shell.executed.empty());
  EXPECT_TRUE(messages.questions.empty());
  EXPECT_EQ(environment.ConnectionString, "Provider=X");
  EXPECT_EQ(Default(), "ERROR");
}

// OK empties the connection string so that it is read again from the chosen file, and closes with
// true; Cancel closes with false.
TEST_F(DataProvidersDialogTest, OkEmptiesTheConnectionStringAndCloses) {
  dialog.Activate();
  view.selected = 2;
  dialog.OkClick();
  EXPECT_EQ(view.closed, std::optional<bool>(true));
  EXPECT_EQ(environment.ConnectionString, "");
  EXPECT_EQ(dialog.SelectedName(), "Backup.UDL");
  dialog.CancelClick();
  EXPECT_EQ(view.closed, std::optional<bool>(false));
}

// A dialog built with another setting name stores the bare file name there, leaves
// "DefaultDataProvider" alone and redraws once.
TEST_F(DataProvidersDialogTest, SetDefaultStoresTheBareNameUnderTheDialogsSetting) {
  DataProvidersDialog dental{environment, {disk, disk, shell, settings, messages}, view,
                             "OrvenaFloater"};
  dental.Activate();
  view.selected = 1;
  dental.SetDefaultClick();
  EXPECT_EQ(settings.ReadSetting("DataProvider", "OrvenaFloater"), "Orvena.udl");
  EXPECT_EQ(Default(), "ERROR");
  EXPECT_EQ(view.redraws, 1);
}

// Add asks for a name, appends ".udl", writes an empty file, opens it with the shell's "open" verb
// in the data-links folder, lists the folder again and selects the new row.
TEST_F(DataProvidersDialogTest, AddCreatesAnEmptyFileAndOpensTheEditor) {
  dialog.Activate();
  view.typed = "Ny klinik";
  dialog.AddClick();
  EXPECT_EQ(view.asked, std::vector<std::string>{"Ny DataProvider|DataProviderns namn:"});
  const std::string file = std::string(kLinks) + "Ny klinik.udl";
  EXPECT_EQ(disk.Content(file), std::optional<std::string>(""));
  ASSERT_EQ(shell.executed.size(), 1u);
  EXPECT_EQ(shell.executed[0].verb, "open");
  EXPECT_EQ(shell.executed[0].file, file);
  EXPECT_EQ(shell.executed[0].folder, kLinks);
  EXPECT_EQ(shell.executed[0].show, ShowState::Normal);
  EXPECT_EQ(view.rows.back(), "Ny klinik.udl");
  EXPECT_EQ(view.selected, static_cast<int>(view.rows.size()) - 1);

  // An existing file is emptied.
  view.typed = "Tovald";
  dialog.AddClick();
  EXPECT_EQ(disk.Content(std::string(kLinks) + "Tovald.udl"), std::optional<std::string>(""));
  EXPECT_EQ(view.selected, 0);
}

// A missing data-links folder is created. A failed file shows the system's error text and opens no
// editor, and a cancelled prompt does nothing.
TEST_F(DataProvidersDialogTest, AddCreatesAMissingFolderAndReportsWhatFails) {
  environment.DataLinksFolder = "C:\\New Links\\";
  dialog.Activate();
  EXPECT_TRUE(view.rows.empty());
  view.typed = "Första";
  dialog.AddClick();
  EXPECT_EQ(disk.Content("C:\\New Links\\Första.udl"), std::optional<std::string>(""));
  EXPECT_EQ(view.rows, std::vector<std::string>{"Första.udl"});

  view.typed = "Låst";
  disk.uncreatable.insert("C:\\New Links\\Låst.udl");
  dialog.AddClick();
  EXPECT_EQ(messages.errors, std::vector<std::string>{"Access is denied."});
  EXPECT_EQ(shell.executed.size(), 1u);

  view.typed.reset();  // cancelled
  dialog.AddClick();
  EXPECT_EQ(shell.executed.size(), 1u);
}

TEST_F(DataProvidersDialogTest, EditOpensTheSelectedFile) {
  dialog.Activate();
  view.selected = 0;
  dialog.EditClick();
  ASSERT_EQ(shell.executed.size(), 1u);
  EXPECT_EQ(shell.executed[0].verb, "open");
  EXPECT_EQ(shell.executed[0].file, std::string(kLinks) + "Tovald.udl");
}

// Delete asks first, naming the file. No keeps the file and the selection; Yes deletes it, lists
// the folder again and clears the selection.
TEST_F(DataProvidersDialogTest, DeleteAsksFirst) {
  dialog.Activate();
  view.selected = 1;
  messages.answers = {Answer::No};
  dialog.DeleteClick();
  EXPECT_EQ(messages.questions, std::vector<std::string>{"Radera DataProvider-filen Orvena.udl"});
  EXPECT_TRUE(disk.FileExists(std::string(kLinks) + "Orvena.udl"));
  EXPECT_EQ(view.selected, 1);

  messages.answers = {Answer::Yes};
  dialog.DeleteClick();
  EXPECT_FALSE(disk.FileExists(std::string(kLinks) + "Orvena.udl"));
  EXPECT_EQ(view.rows, (std::vector<std::string>{"Tovald.udl", "Backup.UDL"}));
  EXPECT_EQ(view.selected, -1);
}

}  // namespace
}  // namespace dbtools
