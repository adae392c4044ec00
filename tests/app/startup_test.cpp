/*
 * Starts the floater on in-memory fakes for disk, registry, desktop, timers and messages. It runs
 * against real SQLite journal and dental databases reached through data-link files, and checks
 * what start-up connects, reads and reports. SetUp writes both data links and the encrypted dental
 * credentials. Start then builds a fresh form and a FloaterStartup wired to the fixture's ports,
 * and creating the form runs start-up through its seam. Tests adjust settings, schema rows and the
 * fake dialogs before calling Start, then inspect the databases, settings and collected messages.
 * A few tests check helpers such as ReadDatabaseLimits directly.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/floater_form.h"
#include "app/program_key.h"
#include "app/tool_button.h"
#include "dbtools/environment.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_disk.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"
#include "fakes/test_databases.h"

namespace app {
namespace {

using fakes::DbEngine;
using fakes::TestDatabase;

constexpr char kProgramFolder[] = "C:\\Floater\\";
constexpr char kLinks[] = "C:\\Program Files\\Common Files\\System\\Ole DB\\Data Links\\";

// The source tree's file at a path relative to its root, readable natively and under Wine.
std::string SourceFile(const std::string& relative) {
  std::string root = __FILE__;
  // Cuts __FILE__ at its last "tests", so /src/floater/tests/app/startup_test.cpp gives
  // /src/floater/. If "tests" is absent, rfind returns npos and the whole path is kept.
  root = root.substr(0, root.rfind("tests"));
#ifdef _WIN32
  // A Windows build run under Wine sees the Unix path and reaches it through the Z: drive.
  if (!root.empty() && root.front() == '/') root = "Z:" + root;
#endif
  return root + relative;
}

// The statements of a schema file, comments and pragmas left out.
std::vector<std::string> SchemaStatements(const std::string& file) {
  // A file that cannot be opened yields no statements rather than an error.
  std::ifstream in(file);
  std::vector<std::string> statements;
  std::string line, current;
  while (std::getline(in, line)) {
    // Drops the CR of a CRLF line end so that the ';' check sees the real last character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("--", 0) == 0 || line.rfind("PRAGMA", 0) == 0) continue;
    current += line + "\n";
    // A statement ends at a line whose last character is ';'. Any text after the final ';' is
    // never returned.
    if (!line.empty() && line.back() == ';') {
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

std::string DataLink(const std::string& odbc) {
  // Builds the text of a data-link file: an [oledb] header, its comment line, and a provider
  // string that wraps the ODBC connection string in Extended Properties, all with CRLF line ends.
  return "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
         "Provider=MSDASQL.1;Extended Properties=\"" + odbc + "\"\r\n";
}

class FakeLogin : public dbtools::LoginForm {
 public:
  explicit FakeLogin(std::vector<FakeLogin>* shown, std::optional<std::pair<std::string, std::string>>
                                                        typed)
      : shown_(shown), typed_(std::move(typed)) {}
  bool ShowModal() override {
    // A copy is pushed before the fields are filled, so loginsShown holds the form as start-up
    // prefilled it, not what was typed.
    shown_->push_back(*this);
    // No typed pair stands for a cancelled dialog.
    if (!typed_) return false;
    Username = typed_->first;
    Password = typed_->second;
    return true;
  }

 private:
  std::vector<FakeLogin>* shown_;
  std::optional<std::pair<std::string, std::string>> typed_;
};

class FakeChooser : public dbtools::DataProviderChooser {
 public:
  std::optional<std::string> Choose(dbtools::ToolkitEnvironment&,
                                    const std::string& settingName) override {
    // Records each setting name that is asked for and returns the preset answer. An answer of
    // nullopt stands for a cancelled choice.
    asked.push_back(settingName);
    return answer;
  }
  std::optional<std::string> answer;
  std::vector<std::string> asked;
};

// The floater started on in-memory ports against real SQLite journal and dental databases.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(journal, DbEngine::Sqlite);
    CREATE_TEST_DATABASE_OR_SKIP(dental, DbEngine::Sqlite);
    disk.currentDirectory = "C:\\Floater";
    disk.modulePath = "C:\\Floater\\floater.exe";
    disk.AddFile("C:\\Floater\\floater.exe");
    disk.specialFolders[dbtools::kCsidlProgramFilesCommon] = "C:\\Program Files\\Common Files";
    disk.specialFolders[dbtools::kCsidlAppData] = "C:\\users\\anna\\AppData\\Roaming";
    // Both links are stored as UTF-16 in the common Data Links folder. The journal link is named
    // by bare file name under DefaultDataProvider, the dental link by its full path.
    disk.AddUtf16File(std::string(kLinks) + "journal.udl", DataLink(journal->ConnectionString()));
    disk.AddUtf16File(std::string(kLinks) + "dental.udl", DataLink(dental->ConnectionString()));
    settings.WriteSetting("DataProvider", "DefaultDataProvider", "journal.udl");
    settings.WriteSetting(kDentalSection, kDentalDataLinkSetting, std::string(kLinks) + "dental.udl");
    // Encrypted with the same Key() that start-up decrypts with, so the stored dental login
    // connects without a dialog.
    const dbtools::CredentialCipher cipher(Key());
    settings.WriteSetting(kDentalSection, "Username", cipher.EncryptCredential("q9"));
    settings.WriteSetting(kDentalSection, "Password", cipher.EncryptCredential("hemligt"));
  }

  void LoadJournalSchema() {
    for (const std::string& sql : SchemaStatements(SourceFile("tools/schema/journal_sqlite.sql")))
      journal->Exec(sql);
  }
  void Counter(const std::string& table, const std::string& field, int value) {
    journal->Exec("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES ('" + table +
                  "', '" + field + "', " + std::to_string(value) + ")");
  }

  FloaterStartup& Start() {
    // Start-up holds a reference to the form, so it must be destroyed before the form.
    startup.reset();
    form.reset();  // its timers go before the new window makes its own
    FloaterPorts ports{components, timers, settings, desktop, shell, messages,
                       [] { return std::string(kProgramFolder); }};
    form = std::make_unique<TOrvenaFloaterFrm>(ports, RegisterPatientMessages(desktop),
                                               std::vector<std::string>{});
    StartupPorts startupPorts{disk, disk, settings, messages, components};
    startupPorts.chooser = &chooser;
    startupPorts.installedDrivers = [] { return std::vector<std::string>{}; };
    startupPorts.createLoginForm = [this] {
      return std::make_unique<FakeLogin>(&loginsShown, typedLogin);
    };
    startupPorts.setRestoreCallback = [this] { restoreCallbackSet = true; };
    startupPorts.setUpToolButton = setUpToolButton;
    startupPorts.openLoginTable = openLoginTable;
    startup = std::make_unique<FloaterStartup>(databases, std::move(startupPorts), *form);
    // FormCreate reaches start-up only through this seam, so the seam is set before FormCreate is
    // called.
    form->seams.startup = [this] { startup->Run(); };
    form->FormCreate();
    return *startup;
  }

  std::unique_ptr<TestDatabase> journal, dental;
  fakes::FakeDisk disk;
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string(kProgramFolder); }};
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  FakeChooser chooser;
  std::vector<FakeLogin> loginsShown;
  // Left empty, the login dialog is cancelled whenever it is shown.
  std::optional<std::pair<std::string, std::string>> typedLogin;
  bool restoreCallbackSet = false;
  std::function<void()> setUpToolButton;
  dbtools::LoginTableOpener openLoginTable;
  // Members are destroyed in reverse order of declaration, so form and startup go before the
  // databases they use.
  FloaterDatabases databases{messages};
  std::unique_ptr<TOrvenaFloaterFrm> form;
  std::unique_ptr<FloaterStartup> startup;
};

TEST_F(StartupTest, OpensAllThreeConnectionsAndReadsTheValueRows) {
  LoadJournalSchema();
  // FIELDCOUNTERS rows serve as stored values: table and field name the value, and COUNTER holds
  // it.
  Counter("FLOATERSETTINGS", "DISALLOWFLOATERCHANGEPAT", 1);
  Counter("DICOMSETTINGS", "USEONLYDICOM", 1);
  Counter("DICOMSETTINGS", "USECITRIXAE", 0);
  // Changing patients in real time is switched on locally, but DISALLOWFLOATERCHANGEPAT 1
  // overrides it for this run.
  settings.WriteSetting(kFloaterSection, "ChangePatInTovaldRealtime", "True");

  FloaterStartup& s = Start();

  EXPECT_TRUE(messages.infos.empty() && messages.errors.empty() && messages.notices.empty())
      << (messages.infos.empty() ? "" : messages.infos.front());
  EXPECT_FALSE(form->closeNow);
  EXPECT_TRUE(databases.Database1.Connected());
  EXPECT_TRUE(databases.lopnrDatabase.Connected());
  EXPECT_TRUE(databases.Q9Database.Connected());
  // The toolkit points at the query owned by databases, and CloseConnections sets that pointer
  // back to null.
  EXPECT_EQ(databases.Toolkit.ToolkitQuery, databases.ToolkitQuery.get());
  EXPECT_TRUE(restoreCallbackSet);
  EXPECT_TRUE(loginsShown.empty());
  // Greyed for this run; the stored choice stays.
  EXPECT_FALSE(components.Checked(kChangePatientItem));
  EXPECT_FALSE(components.MenuEnabled(kChangePatientItem));
  EXPECT_EQ(settings.ReadSetting(kFloaterSection, "ChangePatInTovaldRealtime"), "True");
  EXPECT_TRUE(databases.DicomImageAccess);
  EXPECT_TRUE(databases.USEONLYDICOM);
  EXPECT_FALSE(databases.USECITRIXAE);
  EXPECT_FALSE(databases.USECPNAMEAE);
  // No VERSION row reads as -1: an old database.
  EXPECT_TRUE(databases.OldDatabaseVersion);
  // No style was stored, and after start-up the setting reads "Windows".
  EXPECT_EQ(settings.ReadSetting(kClientSettingsSection, kStyleSetting), "Windows");

  // A missing row is -1 without a message; names match without regard to case.
  EXPECT_EQ(s.GetDataText("NOSUCH", "ROW"), -1);
  EXPECT_EQ(s.GetDataText("floatersettings", "disallowFloaterChangePat"), 1);
  EXPECT_TRUE(messages.notices.empty());
  // Reading a value row leaves no transaction open on the counter connection.
  EXPECT_FALSE(databases.lopnrDatabase.InTransaction());
  EXPECT_TRUE(s.TableExists("KUNDER"));
  EXPECT_FALSE(s.TableExists("NOSUCHTABLE"));

  s.CloseConnections();
  EXPECT_FALSE(databases.Database1.Connected());
  EXPECT_FALSE(databases.lopnrDatabase.Connected());
  EXPECT_FALSE(databases.Q9Database.Connected());
  EXPECT_EQ(databases.Toolkit.ToolkitQuery, nullptr);
}

TEST(ReadDatabaseLimits, TakesWholeSecondsFromOneToAnHourAndOtherwiseTheDefault) {
  const dbtools::DatabaseLimits defaults;
  struct Case {
    const char* text;  // nullptr: not set
    std::optional<int> seconds;  // nothing: the default
  } const cases[] = {
      {nullptr, {}}, {"45", 45}, {" 120 ", 120}, {"1", 1}, {"3600", 3600},
      {"0", {}},  // to a driver, no time-out at all
      {"-5", {}}, {"3601", {}}, {"20s", {}}, {"1.5", {}}, {"", {}},
  };
  // Each setting is tried alone on a fresh registry, and the other limit must stay at its default.
  for (const char* name : {kDatabaseLoginTimeoutSetting, kDatabaseQueryTimeoutSetting}) {
    for (const Case& c : cases) {
      fakes::FakeRegistry registry;
      dbtools::SettingsStore settings{registry, [] { return std::string(kProgramFolder); }};
      if (c.text) settings.WriteSetting(kFloaterSection, name, c.text);
      const dbtools::DatabaseLimits limits = ReadDatabaseLimits(settings);
      const bool login = std::string(name) == kDatabaseLoginTimeoutSetting;
      const std::chrono::seconds& read = login ? limits.login : limits.statement;
      const std::chrono::seconds& other = login ? limits.statement : limits.login;
      const std::chrono::seconds& otherDefault = login ? defaults.statement : defaults.login;
      const std::chrono::seconds expected =
          c.seconds ? std::chrono::seconds(*c.seconds)
                    : (login ? defaults.login : defaults.statement);
      EXPECT_EQ(read, expected) << name << " = " << (c.text ? c.text : "(not set)");
      EXPECT_EQ(other, otherDefault) << name << " = " << (c.text ? c.text : "(not set)");
    }
  }
}

// Records the limits it is given; its connection always fails, so the built-in login is used.
class LimitsLoginTable : public dbtools::LoginTable {
 public:
  explicit LimitsLoginTable(std::optional<dbtools::DatabaseLimits>& given) : given_(given) {}
  // Connect fails, so start-up falls back to its own login. The next test still expects SetLimits
  // to have been called.
  void Connect(const std::string&) override { throw std::runtime_error("no login table here"); }
  StoredLogin ReadFirstRow() override { throw std::runtime_error("no login table here"); }
  void SetLimits(const dbtools::DatabaseLimits& limits) override { given_ = limits; }

 private:
  std::optional<dbtools::DatabaseLimits>& given_;
};

TEST_F(StartupTest, EveryConnectionOfTheProgramGetsTheInstallationsLimits) {
  LoadJournalSchema();
  settings.WriteSetting(kFloaterSection, kDatabaseLoginTimeoutSetting, "45");
  settings.WriteSetting(kFloaterSection, kDatabaseQueryTimeoutSetting, "90");
  std::optional<dbtools::DatabaseLimits> loginTableLimits;
  openLoginTable = [&] { return std::make_unique<LimitsLoginTable>(loginTableLimits); };

  Start();

  ASSERT_TRUE(databases.Q9Database.Connected()) << (messages.infos.empty() ? "" : messages.infos[0]);
  ASSERT_TRUE(loginTableLimits.has_value());
  // The same 45 and 90 seconds reach all three program connections and the login table.
  for (const dbtools::DatabaseLimits* limits :
       {&databases.Database1.Limits, &databases.lopnrDatabase.Limits, &databases.Q9Database.Limits,
        &*loginTableLimits}) {
    EXPECT_EQ(limits->login, std::chrono::seconds(45));
    EXPECT_EQ(limits->statement, std::chrono::seconds(90));
  }
}

TEST_F(StartupTest, DatabaseVersionSelectsTheCountQuery) {
  LoadJournalSchema();
  struct Case {
    std::optional<int> version;
    bool old;
  } cases[] = {{std::nullopt, true}, {4, true}, {5, false}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version ? std::to_string(*c.version) : "missing");
    journal->Exec("DELETE FROM FIELDCOUNTERS");
    if (c.version) Counter("DATABASE", "VERSION", *c.version);
    Start();
    EXPECT_EQ(databases.OldDatabaseVersion, c.old);
    // Each Start builds a new form and start-up over the same databases, so connections are closed
    // before the next round.
    startup->CloseConnections();
  }
}

TEST_F(StartupTest, MissingDicomTablesSwitchDicomOff) {
  // Only the counters table exists, so the DICOM tables that USEONLYDICOM calls for are missing.
  journal->CreateCounters();
  Counter("DICOMSETTINGS", "USEONLYDICOM", 1);
  Start();
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0],
            "DICOM är aktiverat men DICOM-tabellerna finns inte! DICOM-inaktiveras.\r"
            "Kontakta Norlent AB!");
  EXPECT_FALSE(databases.DicomImageAccess);
  EXPECT_FALSE(databases.USEONLYDICOM);
  // Switching DICOM off does not stop the dental connection.
  EXPECT_TRUE(databases.Q9Database.Connected());
}

TEST_F(StartupTest, AFailingToolButtonIsReportedOnceAndStartUpGoesOn) {
  class NoIcons : public ProgramIcons {
    void SetGlyphFromProgram(std::string_view, const std::string&) override {}
  } icons;
  // Without a TOOLS table the button's SetUp fails. The single report starts with the fixed
  // heading and carries more detail after it.
  journal->CreateCounters();  // no TOOLS table
  ToolButton button(databases.Database1, ToolButtonPorts{components, desktop, shell, icons});
  setUpToolButton = [&button] { button.SetUp(); };
  Start();
  ASSERT_EQ(messages.infos.size(), 1u);
  EXPECT_EQ(messages.infos[0].rfind("Det gick inte att skapa toolsknappar!\r\r", 0), 0u)
      << messages.infos[0];
  EXPECT_GT(messages.infos[0].size(), std::string("Det gick inte att skapa toolsknappar!\r\r").size());
  EXPECT_FALSE(form->closeNow);
  EXPECT_FALSE(components.Visible(kToolButton));
  // The window was placed: centred on the screen.
  EXPECT_EQ(components.WindowBounds().left, (1280 - 240) / 2);
}

TEST_F(StartupTest, JournalThatCannotConnectClosesTheFloater) {
  // Replaces the journal link with one whose database path cannot be opened.
  disk.AddUtf16File(std::string(kLinks) + "journal.udl",
                    DataLink("Driver=SQLite3;Database=/no/such/folder/j.db;"));
  Start();
  ASSERT_EQ(messages.infos.size(), 1u);
  EXPECT_EQ(messages.infos[0].rfind(
                "Det gick inte att ansluta till Tovald-databasen :  med användarnamnet tovald\r\r",
                0),
            0u)
      << messages.infos[0];
  EXPECT_GT(messages.infos[0].size(),
            std::string("Det gick inte att ansluta till Tovald-databasen :  med användarnamnet "
                        "tovald\r\r")
                .size());
  // Start-up stops at the journal. The floater closes, the dental database is never connected, and
  // the toolkit query stays null.
  EXPECT_TRUE(form->closeNow);
  EXPECT_FALSE(databases.Q9Database.Connected());
  EXPECT_EQ(databases.Toolkit.ToolkitQuery, nullptr);
}

// What the next start finds after "Återställ Quentora databaskoppling".
TEST_F(StartupTest, AfterAResetTheDentalFileIsChosenAndTheLoginAskedAndStored) {
  journal->CreateCounters();
  // Emptied, as a reset leaves them. The notice below then names the file as "ERROR".
  for (const char* name : {kDentalDataLinkSetting, "Username", "Password"})
    settings.WriteSetting(kDentalSection, name, "");
  // A bare name from the chooser is stored as its full path in the Data Links folder.
  chooser.answer = "dental.udl";
  typedLogin = std::make_pair("anna", "pw;1");

  Start();

  ASSERT_EQ(messages.notices.size(), 1u);
  EXPECT_EQ(messages.notices[0],
            "Kunde inte hitta den angivna DataProvider-filen \"ERROR\" till Quentora Dental!\r"
            "Kontrollera att filen finns i den aktuella katalogen och försök igen!\r\r"
            "Välj databasanslutning för Quentora Dental i nästa dialog");
  EXPECT_EQ(chooser.asked, std::vector<std::string>{kDentalChooserSetting});
  const std::string path = std::string(kLinks) + "dental.udl";
  EXPECT_EQ(settings.ReadSetting(kDentalSection, kDentalDataLinkSetting), path);
  ASSERT_EQ(loginsShown.size(), 1u);
  // The dialog opens with placeholder text and with the chosen file as its database.
  EXPECT_EQ(loginsShown[0].Username, "Enter username here");
  EXPECT_EQ(loginsShown[0].Password, "Enter password here");
  EXPECT_EQ(loginsShown[0].Database, path);
  EXPECT_TRUE(databases.Q9Database.Connected());
  EXPECT_FALSE(form->closeNow);
  const dbtools::CredentialCipher cipher(Key());
  // The typed login, semicolon included, is stored encrypted and decrypts back unchanged.
  EXPECT_EQ(cipher.DecryptCredential(settings.ReadSetting(kDentalSection, "Username")), "anna");
  EXPECT_EQ(cipher.DecryptCredential(settings.ReadSetting(kDentalSection, "Password")), "pw;1");
}

// Cancelling the dental records database's dialog keeps the setting: the journal's file in its
// place would connect the journal database as the dental one from then on.
TEST_F(StartupTest, ACancelledDentalDataLinkChoiceLeavesTheSettingAsItWas) {
  journal->CreateCounters();
  settings.WriteSetting(kDentalSection, kDentalDataLinkSetting, "C:\\gone\\tandvard.udl");
  // The stored file is not on the fake disk, so the chooser is asked. Cancelling it leaves the
  // setting as it was and closes the floater.
  chooser.answer = std::nullopt;
  Start();
  EXPECT_EQ(chooser.asked, std::vector<std::string>{kDentalChooserSetting});
  EXPECT_EQ(settings.ReadSetting(kDentalSection, kDentalDataLinkSetting),
            "C:\\gone\\tandvard.udl");
  EXPECT_FALSE(databases.Q9Database.Connected());
  EXPECT_TRUE(form->closeNow);
}

TEST_F(StartupTest, CancelledDentalLoginClosesTheFloater) {
  journal->CreateCounters();
  // A password that does not decrypt forces the login dialog. typedLogin is empty, so the dialog
  // is cancelled.
  settings.WriteSetting(kDentalSection, "Password", "not a credential");
  Start();
  ASSERT_EQ(loginsShown.size(), 1u);
  ASSERT_EQ(messages.infos.size(), 1u);
  EXPECT_EQ(messages.infos[0], "Det gick inte att ansluta till Quentora-Dental databasen " +
                                   std::string(kLinks) + "dental.udl!");
  EXPECT_TRUE(form->closeNow);
  EXPECT_FALSE(databases.Q9Database.Connected());
}

TEST_F(StartupTest, ClinicStyleColoursTheBars) {
  journal->CreateCounters();
  settings.WriteSetting(kClientSettingsSection, kStyleSetting, "Klinik");
  // Panel7's colour before start-up is the reference, and the clinic style must change it.
  const Color before = components.BackColor("Panel7");
  Start();
  EXPECT_NE(components.BackColor("Panel7"), before);
  // An unknown style name is reported as not applied.
  EXPECT_FALSE(ApplyStyle(components, "NoSuchStyle"));
}

TEST_F(StartupTest, ResetAsksTwiceThenEmptiesTheDentalSettingsAndEnds) {
  journal->CreateCounters();
  using dbtools::Answer;
  struct Case {
    std::vector<Answer> answers;
    bool reset;
  } cases[] = {{{Answer::No}, false}, {{Answer::Yes, Answer::No}, false},
               {{Answer::Yes, Answer::Yes}, true}};
  // One start-up serves every case. The recorded questions, infos, answers and exit code are reset
  // between cases.
  FloaterStartup& s = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    messages.questions.clear();
    messages.infos.clear();
    // Answers are used in order, and a No at either question stops the reset. So the first case
    // asks once and the second asks twice.
    messages.answers.assign(c.answers.begin(), c.answers.end());
    components.exitCode.reset();
    s.ResetDentalConnection();
    EXPECT_EQ(messages.questions.size(), c.answers.size());
    // Reading a setting that is not stored gives "ERROR", which tells an emptied section apart
    // from the stored login.
    EXPECT_EQ(settings.ReadSetting(kDentalSection, "Username") == "ERROR", c.reset);
    if (c.reset) {
      EXPECT_EQ(messages.questions[0], "Återställa Quentora-Dental databaskopplingen?");
      EXPECT_EQ(messages.infos,
                std::vector<std::string>{
                    "Quentora-Dental databaskoppling återställd. Floatern stängs."});
      EXPECT_EQ(settings.ReadSetting(kDentalSection, kDentalDataLinkSetting), "ERROR");
      // Exit code 0 ends the program after the reset.
      EXPECT_EQ(components.exitCode, 0);
    } else {
      EXPECT_FALSE(components.exitCode.has_value());
    }
  }
}

}  // namespace
}  // namespace app
