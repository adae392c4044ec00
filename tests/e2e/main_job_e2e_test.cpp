// The main job end to end: a complete installation (journal and dental databases with the tour's
// patients, data-link files, stored logins, settings), the two peer simulators and the real
// floater.exe, each its own process; the floater's controls are read as a user would see them.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "app/program_key.h"
#include "app/win32/control_ids.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/database.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/data_providers_win32.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "fakes/test_databases.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAppearLimit = 30s;  // a program start under Wine, on a busy machine
constexpr auto kFollowLimit = 2s;   // the watcher ticks once a second
constexpr char kTolvan[] = "19121212-1212 Tolvan Tolvansson";

enum class Engine { Sqlite, Postgres };

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(win32::Wide(path)), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes, bool append = false) {
  std::ofstream out(std::filesystem::path(win32::Wide(path)),
                    std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

// The Unix path of a Windows path, for the host's database drivers.
std::string UnixPathOf(const std::string& windowsPath) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) throw std::runtime_error("not running under Wine: no Unix paths");
  char* unix = convert(win32::Wide(windowsPath).c_str());
  if (!unix) throw std::runtime_error("no Unix path for " + windowsPath);
  std::string result = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

// The statements of a generated SQL script: one ends where a line ends with ";". The script's
// own transaction is left out; each statement commits by itself.
std::vector<std::string> Statements(const std::string& script) {
  std::vector<std::string> statements;
  std::istringstream lines(script);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (line.back() == ';') {
      if (current != "BEGIN;\n" && current != "COMMIT;\n") statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

void Exec(const std::string& connectionString, const std::vector<std::string>& statements) {
  dbtools::Connection connection;
  connection.ConnectionString = connectionString;
  connection.Connect();
  for (const std::string& statement : statements) connection.Execute(statement);
}

std::string DataLinksFolder() {
  wchar_t common[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common)))
    throw std::runtime_error("no common program files folder");
  const std::wstring folder = std::wstring(common) + L"\\System\\Ole DB\\Data Links";
  ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return win32::Narrow(folder) + "\\";
}

// The value of a key of an ODBC connection string (letter case ignored); empty when absent.
std::string OdbcValueOf(const std::string& connection, const std::string& key) {
  std::istringstream parts(connection);
  std::string part;
  while (std::getline(parts, part, ';')) {
    const size_t equals = part.find('=');
    if (equals == std::string::npos || equals != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(part[i])) ==
                         std::tolower(static_cast<unsigned char>(key[i]));
    if (same) return part.substr(equals + 1);
  }
  return {};
}

// The connection string without its login (the keys "Uid" and "Pwd", letter case ignored).
std::string WithoutLogin(const std::string& connection) {
  std::istringstream parts(connection);
  std::string part;
  std::string result;
  while (std::getline(parts, part, ';')) {
    std::string key = part.substr(0, part.find('='));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "uid" && key != "pwd") result += part + ";";
  }
  return result;
}

// A data-link file as the data-link editor writes it: UTF-16 with a byte-order mark.
// With a user the login is stored in it, as the editor does when told to keep the password.
void WriteDataLink(const std::string& path, const std::string& extendedProperties,
                   const std::string& user = {}, const std::string& password = {}) {
  const std::string login = user.empty() ? "Persist Security Info=False;"
                                         : "Persist Security Info=True;User ID=" + user +
                                               ";Password=" + password + ";";
  const std::wstring text =
      win32::Wide("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                  "Provider=MSDASQL.1;" + login + "Extended Properties=\"" +
                  extendedProperties + "\"\r\n");
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  WriteFile(path, bytes);
}

// One installation: a program folder of its own (so its settings key is its own) with the
// floater, the dental simulator and the journal simulator as tovald32.exe; both databases; the
// data links; the settings. Everything goes again when it ends.
class MainJobInstall {
 public:
  explicit MainJobInstall(Engine engine) : engine_(engine) {
    static std::atomic<int> counter{0};
    tag_ = std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"floater_main_" + win32::Wide(tag_);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t longFolder[MAX_PATH] = {};
    ::GetLongPathNameW(folder.c_str(), longFolder, MAX_PATH);
    folder_ = win32::Narrow(longFolder) + "\\";
    Copy(BuildPath("src/floater.exe"), "floater.exe");
    Copy(DENTAL_SIM, "dentalsim.exe");
    Copy(JOURNAL_SIM, "tovald32.exe");
    links_ = DataLinksFolder();
    journalLink_ = links_ + "floater_main_" + tag_ + "_journal.udl";
    dentalLink_ = links_ + "floater_main_" + tag_ + "_dental.udl";
    dentalControl_ = folder_ + "dental.txt";
    journalLog_ = folder_ + "journal.log";
  }

  ~MainJobInstall() {
    processes_.clear();  // ends those that still run, floater first
    try {
      if (!pgAdmin_.empty())
        Exec(pgAdmin_, {"DROP SCHEMA IF EXISTS " + journalSchema_ + " CASCADE",
                        "DROP SCHEMA IF EXISTS " + dentalSchema_ + " CASCADE"});
    } catch (const std::exception&) {
      // Left behind in the test server; a later run does not depend on it.
    }
    const std::wstring key =
        win32::Wide(std::string(dbtools::kSettingsRootKey) + settings_.SettingsKey());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    ::DeleteFileW(win32::Wide(journalLink_).c_str());
    ::DeleteFileW(win32::Wide(dentalLink_).c_str());
    for (const char* name : {"floater.exe", "dentalsim.exe", "tovald32.exe", "dental.txt",
                             "journal.log", "journal.db", "dental.db", "journal.db-wal",
                             "journal.db-shm", "dental.db-wal", "dental.db-shm"})
      ::DeleteFileW(win32::Wide(folder_ + name).c_str());
    ::RemoveDirectoryW(win32::Wide(folder_).c_str());
  }

  // Both databases filled, their data links written and the settings stored. Empty when it
  // went well, else why the engine is not available.
  // `server` is the PostgreSQL server to use instead of the suite's; `journalMode` SQLite's.
  std::string Prepare(const std::string& server = {}, const std::string& journalMode = "WAL") {
    std::string& journal = journal_;
    std::string& dental = dental_;
    if (engine_ == Engine::Sqlite) {
      const std::string unixFolder = UnixPathOf(folder_);
      journal = "Driver=SQLite3;Database=" + unixFolder + "/journal.db;JournalMode=" +
                journalMode + ";";
      dental = "Driver=SQLite3;Database=" + unixFolder + "/dental.db;JournalMode=WAL;";
    } else {
      const char* suite = std::getenv("FLOATER_PG_CONNECTION");
      if (server.empty() && (!suite || !*suite))
        return "FLOATER_PG_CONNECTION is not set: no PostgreSQL server";
      pgAdmin_ = server.empty() ? suite : server;
      if (pgAdmin_.back() != ';') pgAdmin_ += ';';
      journalSchema_ = "main_j_" + tag_;
      dentalSchema_ = "main_d_" + tag_;
      Exec(pgAdmin_, {"CREATE SCHEMA " + journalSchema_, "CREATE SCHEMA " + dentalSchema_});
      journal = pgAdmin_ + "ConnSettings=SET search_path TO " + journalSchema_ + ";";
      dental = pgAdmin_ + "ConnSettings=SET search_path TO " + dentalSchema_ + ";";
    }
    const std::string suffix = engine_ == Engine::Sqlite ? "_sqlite.sql" : "_postgresql.sql";
    Exec(journal, Statements(ReadFile(DataPath("journal" + suffix))));
    Exec(dental, Statements(ReadFile(DataPath("dental" + suffix))));
    // The server's login in the journal's data link: without one the floater would use the
    // journal database's stored login, which this server does not know.
    WriteDataLink(journalLink_, journal, OdbcValueOf(pgAdmin_, "Uid"), OdbcValueOf(pgAdmin_, "Pwd"));
    WriteDataLink(dentalLink_, dental);

    const dbtools::CredentialCipher cipher(app::Key());
    settings_.WriteSetting("DataProvider", "DefaultDataProvider", journalLink_);
    settings_.WriteSetting("OrvenaDatabase", "BDEAlias", dentalLink_);
    settings_.WriteSetting("OrvenaDatabase", "Username", cipher.EncryptCredential("floater"));
    settings_.WriteSetting("OrvenaDatabase", "Password", cipher.EncryptCredential("floater"));
    settings_.WriteSetting("Orvena-Floater", "StartMinimized", "0");
    return {};
  }

  // No stored dental login; for PostgreSQL the dental data link then names no login either, so
  // that the one typed into the login form is the one the server checks.
  void ForgetDentalLogin() {
    settings_.WriteSetting("OrvenaDatabase", "Username", "ERROR");
    settings_.WriteSetting("OrvenaDatabase", "Password", "ERROR");
    if (engine_ == Engine::Postgres) WriteDataLink(dentalLink_, WithoutLogin(dental_));
  }
  std::string Setting(const std::string& section, const std::string& name) {
    return settings_.ReadSetting(section, name);
  }

  // A statement run on the journal database.
  void Journal(const std::string& statement) { Exec(journal_, {statement}); }
  const std::string& JournalConnection() const { return journal_; }
  // The journal database's file (SQLite).
  std::string JournalFile() const { return folder_ + "journal.db"; }

  // A journal data link to a database that cannot be opened.
  void BreakJournalLink() {
    WriteDataLink(journalLink_, engine_ == Engine::Sqlite
                                    ? "Driver=SQLite3;Database=/nonexistent/floater/journal.db;"
                                    : "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;");
  }

  // The dental simulator, up and reading its control file.
  ChildProcess& StartDental() {
    WriteFile(dentalControl_, "# starting\n");
    ChildProcess& sim = Start("dentalsim.exe", {"--control=" + dentalControl_});
    WaitFor([&] { return ReadFile(dentalControl_).empty() || !sim.Running(); }, kAppearLimit);
    return sim;
  }
  void Dental(const std::string& command) { WriteFile(dentalControl_, command + "\n", true); }

  ChildProcess& StartJournal() { return Start("tovald32.exe", {"--log=" + journalLog_}); }

  // The floater, started in its own folder as a shortcut would, and its main window once shown.
  ChildProcess& StartFloater() {
    floater_ = &Start("floater.exe", {});
    return *floater_;
  }
  HWND StartFloaterWindow() {
    ChildProcess& floater = StartFloater();
    HWND found = nullptr;
    WaitFor(
        [&] {
          for (HWND hwnd : TopLevelOf(floater.ProcessId()))
            if (ClassOf(hwnd) == app::kMainWindowClass && ::IsWindowVisible(hwnd)) found = hwnd;
          return found != nullptr || !floater.Running();
        },
        kAppearLimit);
    return found;
  }
  ChildProcess& Floater() { return *floater_; }

 private:
  void Copy(const std::string& from, const std::string& name) {
    if (!::CopyFileW(win32::Wide(from).c_str(), win32::Wide(folder_ + name).c_str(), FALSE))
      throw win32::Win32Error(::GetLastError());
  }
  static std::string DataPath(const std::string& name) {
    return WinePath(std::string(E2E_DATA_DIR) + "/" + name);
  }
  ChildProcess& Start(const std::string& name, const std::vector<std::string>& args) {
    processes_.insert(processes_.begin(),
                      std::make_unique<ChildProcess>(folder_ + name, args, folder_));
    return *processes_.front();
  }

  Engine engine_;
  std::string tag_;
  std::string folder_;
  std::string links_;
  std::string journalLink_;
  std::string dentalLink_;
  std::string dentalControl_;
  std::string journalLog_;
  std::string pgAdmin_;
  std::string journal_;  // the connection strings of the two databases
  std::string dental_;
  std::string journalSchema_;
  std::string dentalSchema_;
  ChildProcess* floater_ = nullptr;
  win32::Win32Registry registry_;
  dbtools::SettingsStore settings_{registry_, [this] { return folder_; }};
  std::vector<std::unique_ptr<ChildProcess>> processes_;  // the newest first
};

class MainJobE2e : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    install_ = std::make_unique<MainJobInstall>(GetParam());
    const std::string unavailable = install_->Prepare();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  }

  // Floater and simulators up, the dental one with no patient, and the watcher following it.
  void StartAll() {
    install_->StartJournal();
    dental_ = &install_->StartDental();
    main_ = install_->StartFloaterWindow();
    ASSERT_NE(main_, nullptr) << "no floater window; exit code "
                              << (install_->Floater().Running() ? 0 : install_->Floater().ExitCode());
    ASSERT_TRUE(WaitFor([&] { return Text(win32::kIdLabel2) == "(ingen hittad)"; }, 15s))
        << "the watcher never saw the dental simulator; Label2 reads " << Text(win32::kIdLabel2);
  }

  std::string Text(int id) {
    const HWND control = ControlById(main_, id);
    return control ? TextOf(control) : "<no control " + std::to_string(id) + ">";
  }

  // Whether the control reads the text within the watcher's time.
  ::testing::AssertionResult Reads(int id, const std::string& expected,
                                   std::chrono::milliseconds limit = kFollowLimit) {
    if (WaitFor([&] { return Text(id) == expected; }, limit))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "control " << id << " reads \"" << Text(id) << "\", not \"" << expected << "\"";
  }

  // A visible top-level window of the floater's that the condition picks, within the time.
  HWND FloaterWindow(const std::function<bool(HWND)>& wanted,
                     std::chrono::milliseconds limit = kAppearLimit) {
    ChildProcess& floater = install_->Floater();
    HWND found = nullptr;
    WaitFor(
        [&] {
          for (HWND hwnd : TopLevelOf(floater.ProcessId()))
            if (::IsWindowVisible(hwnd) && wanted(hwnd)) found = hwnd;
          return found != nullptr || !floater.Running();
        },
        limit);
    return found;
  }

  std::unique_ptr<MainJobInstall> install_;
  HWND main_ = nullptr;
  ChildProcess* dental_ = nullptr;
};

TEST_P(MainJobE2e, FollowsTheDentalPatientWithNameAndCountsThenTheClosedSystem) {
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));
  struct Count {
    int id;
    const char* text;
  } const counts[] = {{win32::kIdPanel2, "3"}, {win32::kIdPanel3, "1"}, {win32::kIdPanel4, "2"},
                      {win32::kIdPanel12, "1"}, {win32::kIdPanel1, "4"}};
  for (const Count& count : counts) {
    SCOPED_TRACE(count.id);
    EXPECT_TRUE(Reads(count.id, count.text));
  }
  EXPECT_TRUE(Reads(win32::kIdLabel1, "Aktuell patient:"));

  // Measured from the moment the dental system has ended.
  install_->Dental("quit");
  ASSERT_TRUE(dental_->Wait(10s)) << "the dental simulator did not quit";
  EXPECT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)"));
  EXPECT_TRUE(Reads(win32::kIdPanel6, "Quentora Dental är inte igång!"));
}

TEST_P(MainJobE2e, ShowsLockStatesAndANumberSharedByTwoPatients) {
  StartAll();
  struct Case {
    const char* shown;  // the dental simulator's patient line
    const char* label1;
    const char* label2;
    const char* panel6;  // only when it covers the counts
  } const cases[] = {
      {"19200202-2024 Låsta Låstsson", "Låst patient:", "Låsta Låstsson", nullptr},
      {"19200303-3038 Öppen Upplåstsson", "Upplåst patient:", "Öppen Upplåstsson", nullptr},
      {"19250505-5059 Dubbel Dubbelsson", "Aktuell patient:", "%19250505-5059%",
       "Det finns 2 pat med sökt persnr"},
      {kTolvan, "Aktuell patient:", "Tolvan Tolvansson", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    install_->Dental(std::string("patient ") + c.shown);
    EXPECT_TRUE(Reads(win32::kIdLabel2, c.label2));
    EXPECT_TRUE(Reads(win32::kIdLabel1, c.label1));
    if (c.panel6) EXPECT_TRUE(Reads(win32::kIdPanel6, c.panel6));
  }
  install_->Dental("nopatient");
  EXPECT_TRUE(Reads(win32::kIdPanel6, "Ingen patient framme i Quentora Dental!"));
  EXPECT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)"));
}

TEST_P(MainJobE2e, AnUnreachableJournalDatabaseIsReportedAndTheFloaterCloses) {
  install_->BreakJournalLink();
  ChildProcess& floater = install_->StartFloater();
  // The message box of the failed connection, with the floater's words and the driver's.
  HWND box = nullptr;
  std::string shown;
  WaitFor(
      [&] {
        for (HWND hwnd : TopLevelOf(floater.ProcessId())) {
          if (!::IsWindowVisible(hwnd) || ClassOf(hwnd) == app::kMainWindowClass) continue;
          std::string texts;
          for (HWND child : DescendantsOf(hwnd)) texts += TextOf(child) + "\n";
          if (texts.find("Det gick inte att ansluta till Tovald-databasen") != std::string::npos) {
            box = hwnd;
            shown = texts;
          }
        }
        return box != nullptr || !floater.Running();
      },
      kAppearLimit);
  ASSERT_NE(box, nullptr) << "no connection message";
  EXPECT_NE(shown.find("med användarnamnet"), std::string::npos) << shown;
  for (HWND child : DescendantsOf(box))
    if (TextOf(child) == "OK") ::PostMessageW(child, BM_CLICK, 0, 0);
  EXPECT_TRUE(floater.Wait(15s)) << "the floater did not close after the message";
}

TEST_P(MainJobE2e, AnOpenDialogOfTheDentalSystemIsReadBeforeItsMainWindow) {
  StartAll();
  // Under Wine a dialog just closed is seen one tick late, so closing may take two ticks.
  constexpr std::chrono::milliseconds kAfterClose = 3s;
  struct Step {
    const char* command;
    const char* label2;
    std::chrono::milliseconds limit = kFollowLimit;
  } const steps[] = {
      {"patient 19200202-2024 Låsta Låstsson", "Låsta Låstsson"},
      {"dialog tidsbestallning 19121212-1212", "Tolvan Tolvansson"},
      // Both dialogs open: the balance dialog is looked for first.
      {"dialog patientsaldo 19200303-3038", "Öppen Upplåstsson"},
      {"closedialog patientsaldo", "Tolvan Tolvansson", kAfterClose},
      {"closedialog", "Låsta Låstsson", kAfterClose},
      {"nopatient", "(ingen hittad)"},
      {"dialog patientsaldo 19121212-1212", "Tolvan Tolvansson"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    install_->Dental(step.command);
    EXPECT_TRUE(Reads(win32::kIdLabel2, step.label2, step.limit));
  }
}

TEST_P(MainJobE2e, AFailingLockQueryIsReportedAndTheFloaterCarriesOn) {
  install_->Journal("DROP TABLE UNLOCKEDKLINIKER");
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  const std::string expected = "Det gick inte att öppna tabellen KUNDER!";
  std::string shown;
  const HWND box = FloaterWindow([&](HWND hwnd) {
    if (ClassOf(hwnd) != "#32770") return false;
    for (HWND child : DescendantsOf(hwnd)) {
      const std::string text = TextOf(child);
      if (text.rfind(expected, 0) == 0) shown = text;
    }
    return !shown.empty();
  });
  ASSERT_NE(box, nullptr) << "no message about the table";
  // The driver's words name the table (PostgreSQL in lower case).
  std::string upper = shown;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(upper.find("UNLOCKEDKLINIKER"), std::string::npos) << shown;
  for (HWND child : DescendantsOf(box))
    if (TextOf(child) == "OK") ::PostMessageW(child, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(box); })) << "the message did not close";
  EXPECT_TRUE(install_->Floater().Running());
}

TEST_P(MainJobE2e, AMissingDentalLoginIsAskedForAndStoredEnciphered) {
  install_->ForgetDentalLogin();
  // The server checks the PostgreSQL login; SQLite takes any.
  const bool sqlite = GetParam() == Engine::Sqlite;
  const std::string user = sqlite ? "Tandläkare Åsa" : "floater";
  const std::string password = sqlite ? "hemligt lösen" : "floater";
  install_->StartJournal();
  install_->StartDental();
  install_->StartFloater();
  const HWND login = FloaterWindow(
      [](HWND hwnd) { return TextOf(hwnd) == "Database Login Quentora-Dental"; });
  ASSERT_NE(login, nullptr) << "no login form";
  struct Field {
    int id;
    const std::string& text;
  } const fields[] = {{win32::kLoginUsernameId, user}, {win32::kLoginPasswordId, password}};
  for (const Field& field : fields) {
    const HWND edit = ControlById(login, field.id);
    ASSERT_NE(edit, nullptr) << field.id;
    const std::wstring text = win32::Wide(field.text);
    DWORD_PTR result = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                      SMTO_NORMAL, 5000, &result));
  }
  ::PostMessageW(ControlById(login, IDOK), BM_CLICK, 0, 0);

  main_ = FloaterWindow([&](HWND hwnd) {
    return hwnd != login &&
           (ClassOf(hwnd) == app::kMainWindowClass || ClassOf(hwnd) == "#32770");
  });
  ASSERT_NE(main_, nullptr) << "neither the floater window nor a message after the login";
  ASSERT_EQ(ClassOf(main_), app::kMainWindowClass)
      << "a message instead of the floater window: " << [&] {
           std::string texts;
           for (HWND child : DescendantsOf(main_)) texts += TextOf(child) + "\n";
           return texts;
         }();
  const dbtools::CredentialCipher cipher(app::Key());
  const std::string storedUser = install_->Setting("OrvenaDatabase", "Username");
  const std::string storedPassword = install_->Setting("OrvenaDatabase", "Password");
  EXPECT_NE(storedUser, user);
  EXPECT_EQ(cipher.DecryptCredential(storedUser), user);
  EXPECT_NE(storedPassword, password);
  EXPECT_EQ(cipher.DecryptCredential(storedPassword), password);
}

INSTANTIATE_TEST_SUITE_P(Engines, MainJobE2e, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
                         });


// ---- The floater while a database fails it.

// A PostgreSQL server of the test's own (stopping or pausing the suite's would fail other tests),
// driven through the host's shell; it is stopped and removed when the object goes, and never
// left paused.
class OwnPostgresServer {
 public:
  // Empty Connection() when no server could be started; Why() then says why.
  OwnPostgresServer() {
    static std::atomic<int> counter{0};
    const std::string tag =
        std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
    // postgres_start picks a free port and a folder the server's owner can reach.
    const fakes::HostShellResult started = Shell(
        "export FLOATER_PG_DIR=/tmp/floater-fault-pg-" + tag + " FLOATER_PG_PORT=56432\n"
        "source '" + std::string(FLOATER_SOURCE_DIR) + "/scripts/postgres.sh' && postgres_start "
        "&& echo \"CONNECTION=$FLOATER_PG_CONNECTION\" && echo \"FOLDER=$postgres_dir\" && "
        "echo \"BIN=$(postgres_bin)\"",
        std::chrono::seconds(120));
    std::istringstream lines(started.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("CONNECTION=", 0) == 0) connection_ = line.substr(11);
      if (line.rfind("FOLDER=", 0) == 0) folder_ = line.substr(7);
      if (line.rfind("BIN=", 0) == 0) bin_ = line.substr(4);
    }
    if (started.exitCode != 0 || connection_.empty() || folder_.empty()) {
      why_ = "no PostgreSQL server of the test's own: " + started.output;
      connection_.clear();
    }
  }
  ~OwnPostgresServer() {
    if (folder_.empty()) return;
    Resume();
    Shell(AsOwner("'" + bin_ + "/pg_ctl' stop -w -m immediate -D '" + folder_ + "/data'") +
          " >/dev/null 2>&1; rm -rf '" + folder_ + "'");
  }

  const std::string& Connection() const { return connection_; }
  const std::string& Why() const { return why_; }

  void Stop() {
    ASSERT_EQ(Shell(AsOwner("'" + bin_ + "/pg_ctl' stop -w -m fast -D '" + folder_ + "/data'"))
                  .exitCode, 0);
  }
  void Start() {
    // On the port it had, which the connection string names.
    const std::string port = OdbcValueOf(connection_, "Port");
    ASSERT_EQ(Shell(AsOwner("'" + bin_ + "/pg_ctl' start -w -t 60 -D '" + folder_ + "/data' -l '" +
                            folder_ + "/server.log' -o '-c listen_addresses=127.0.0.1 -p " + port +
                            " -k " + folder_ + "/run'"))
                  .exitCode, 0);
  }
  // The server process and its children (the sessions) stop answering, or go on.
  void Pause() {
    paused_ = true;  // resumed whatever the signal's outcome
    ASSERT_EQ(Shell(Signal("STOP")).exitCode, 0);
  }
  void Resume() {
    if (!paused_) return;
    paused_ = false;
    Shell(Signal("CONT"));
  }

 private:
  static fakes::HostShellResult Shell(const std::string& script,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return fakes::RunHostShell(script, limit);
  }
  static std::string AsOwner(const std::string& command) {
    return "if [ \"$(id -u)\" -eq 0 ]; then runuser -u postgres -- " + command + "; else " +
           command + "; fi";
  }
  std::string Signal(const std::string& signal) const {
    return "pid=$(head -n 1 '" + folder_ + "/data/postmaster.pid') && kill -" + signal +
           " $pid $(pgrep -P $pid)";
  }

  std::string connection_;
  std::string folder_;
  std::string bin_;
  std::string why_;
  bool paused_ = false;
};

enum class Fault { SqliteLocked, SqliteFileRemoved, PostgresStopped, PostgresPaused };

struct FaultCase {
  Fault fault;
  const char* name;
  // What the floater must say during the fault, in a message box of its own; nullptr when the
  // fault leaves nothing to say.
  const char* message;
  std::chrono::seconds length = std::chrono::seconds(20);
};

// How test output names a case.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase kFaultCases[] = {
    {Fault::SqliteLocked, "SQLiteLockedByAnotherProgram",
     "Det gick inte att öppna tabellen KUNDER!"},
    {Fault::SqliteFileRemoved, "SQLiteFileRemoved", nullptr, 8s},
    {Fault::PostgresStopped, "PostgreSQLStoppedAndStarted",
     "Databasanslutningen har avbrutits på ett felaktigt sätt!", 10s},
    {Fault::PostgresPaused, "PostgreSQLPaused",
     "Databasanslutningen har avbrutits på ett felaktigt sätt!"},
};

constexpr auto kAnswerLimit = 5s;    // the window answers every question within this
constexpr auto kRecoverLimit = 3s;  // the right patient after the fault has ended

// The texts of a message box.
std::string BoxText(HWND box) {
  std::string texts;
  for (HWND child : DescendantsOf(box)) texts += TextOf(child) + "\n";
  return texts;
}

// Presses a button of the box; false when it has no such button.
bool Press(HWND box, const std::string& button) {
  for (HWND child : DescendantsOf(box)) {
    if (ClassOf(child) == "Button" && TextOf(child) == button) {
      ::PostMessageW(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

class DatabaseFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DatabaseFaults, TheFloaterAnswersSaysWhatHappenedWritesNothingAndRecovers) {
  const FaultCase& c = GetParam();
  const bool postgres = c.fault == Fault::PostgresStopped || c.fault == Fault::PostgresPaused;
  std::unique_ptr<OwnPostgresServer> server;
  if (postgres) {
    server = std::make_unique<OwnPostgresServer>();
    if (server->Connection().empty()) {
      if (std::getenv("CI")) FAIL() << server->Why();
      GTEST_SKIP() << server->Why();
    }
  }
  MainJobInstall install(postgres ? Engine::Postgres : Engine::Sqlite);
  // The rollback journal: there another program's exclusive lock keeps every reader out.
  const std::string unavailable =
      install.Prepare(postgres ? server->Connection() : std::string(), "DELETE");
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  install.StartJournal();
  install.StartDental();
  const HWND main = install.StartFloaterWindow();
  ASSERT_NE(main, nullptr) << "no floater window";
  auto Label2 = [&] {
    const HWND control = ControlById(main, win32::kIdLabel2);
    return control ? TextOf(control) : std::string("<no Label2>");
  };
  install.Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(WaitFor([&] { return Label2() == "Tolvan Tolvansson"; }, 15s)) << Label2();

  auto JournalState = [&] {
    const dbtools::StatementResult rows = [&] {
      dbtools::Connection reader;
      reader.ConnectionString = install.JournalConnection();
      reader.Connect();
      return reader.Execute(
          "SELECT COUNT(*), SUM(PATIENTNR), MAX(F_RNAMN), MAX(EFTERNAMN) FROM KUNDER");
    }();
    std::string state;
    for (const dbtools::Value& value : rows.rows.at(0)) state += dbtools::ValueAsString(value) + "|";
    return state;
  };
  const std::string before = JournalState();

  // The fault begins, and the dental system changes patient meanwhile.
  std::unique_ptr<dbtools::Connection> holder;
  const std::string file = install.JournalFile();
  const std::string aside = file + ".aside";
  switch (c.fault) {
    case Fault::SqliteLocked:
      holder = std::make_unique<dbtools::Connection>();
      holder->ConnectionString = install.JournalConnection();
      holder->Connect();
      holder->Execute("BEGIN EXCLUSIVE");
      break;
    case Fault::SqliteFileRemoved:
      ASSERT_TRUE(::CopyFileW(win32::Wide(file).c_str(), win32::Wide(aside).c_str(), FALSE));
      ASSERT_TRUE(::DeleteFileW(win32::Wide(file).c_str()));
      break;
    case Fault::PostgresStopped:
      server->Stop();
      break;
    case Fault::PostgresPaused:
      server->Pause();
      break;
  }
  install.Dental("patient 19200202-2024 Låsta Låstsson");

  // Throughout the fault: the window answers a message it handles itself, every time, within
  // the limit; the floater's information boxes are read and closed as a user would, and its
  // question is left open until the fault has ended.
  std::chrono::milliseconds slowest{0};
  std::string said;
  const DWORD floaterId = install.Floater().ProcessId();
  auto LookAtBoxes = [&](bool faultOver) {
    for (HWND hwnd : TopLevelOf(floaterId)) {
      if (!::IsWindowVisible(hwnd) || ClassOf(hwnd) != "#32770") continue;
      const std::string text = BoxText(hwnd);
      if (said.find(text) == std::string::npos) said += text + "----\n";
      if (!Press(hwnd, "OK") && faultOver) Press(hwnd, "Ja");
    }
  };
  const auto faultEnds = Clock::now() + c.length;
  while (Clock::now() < faultEnds) {
    const auto asked = Clock::now();
    DWORD_PTR ignored = 0;
    const bool answered = ::SendMessageTimeoutW(main, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL,
                                                10000, &ignored) != 0;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_TRUE(answered) << "the floater did not answer for 10 s";
    slowest = std::max(slowest, took);
    LookAtBoxes(false);
    WaitFor([] { return false; }, 250ms);
  }

  // The fault ends.
  switch (c.fault) {
    case Fault::SqliteLocked:
      holder->Execute("ROLLBACK");
      holder.reset();
      break;
    case Fault::SqliteFileRemoved:
      ASSERT_TRUE(::MoveFileExW(win32::Wide(aside).c_str(), win32::Wide(file).c_str(),
                                MOVEFILE_REPLACE_EXISTING));
      break;
    case Fault::PostgresStopped:
      server->Start();
      break;
    case Fault::PostgresPaused:
      server->Resume();
      break;
  }
  const auto ended = Clock::now();
  const bool recovered = WaitFor(
      [&] {
        LookAtBoxes(true);
        return Label2() == "Låsta Låstsson";
      },
      kRecoverLimit);
  const auto recovery =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
  EXPECT_TRUE(recovered) << "Label2 reads \"" << Label2() << "\" " << recovery.count()
                         << " ms after the fault; the floater said:\n" << said;
  EXPECT_LT(slowest, kAnswerLimit) << "the floater said:\n" << said;
  std::cout << c.name << ": slowest answer " << slowest.count() << " ms, right patient "
            << recovery.count() << " ms after the fault\n";
  if (c.message) {
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
  }
  EXPECT_EQ(JournalState(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
