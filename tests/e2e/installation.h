#pragma once
// One installation of the floater for end-to-end tests: a program folder of its own with the
// floater and the peer simulators, both databases filled with the tour's patients, the data
// links, the stored logins and the settings.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "app/program_key.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/database.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/window_probe.h"
#include "fakes/test_databases.h"

// Ends the test when something it needs outside the product (a database server, a DICOM
// peer) is not there, `unavailable` saying why (empty: it is there): skipped, but failed on CI,
// where everything runs.
#define SKIP_UNLESS_AVAILABLE(unavailable)                \
  do {                                                     \
    const std::string why_ = (unavailable);                \
    if (!why_.empty()) {                                   \
      if (::fakes::RunningInCi()) FAIL() << why_;          \
      GTEST_SKIP() << why_;                                \
    }                                                      \
  } while (0)

namespace e2e {

enum class Engine { Sqlite, Postgres };

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes, bool append = false);
// How often a text occurs in another.
int Occurrences(const std::string& text, const std::string& part);
// The Unix path of a Windows path, for the host's database drivers.
std::string UnixPathOf(const std::string& windowsPath);
// The statements of a generated SQL script: one ends where a line ends with ";". The script's
// own transaction is left out; each statement commits by itself.
std::vector<std::string> Statements(const std::string& script);
void Exec(const std::string& connectionString, const std::vector<std::string>& statements);
std::string DataLinksFolder();
// The value of a key of an ODBC connection string (letter case ignored); empty when absent.
std::string OdbcValueOf(const std::string& connection, const std::string& key);
// The connection string without its login (the keys "Uid" and "Pwd", letter case ignored).
std::string WithoutLogin(const std::string& connection);
// A data-link file as the data-link editor writes it: UTF-16 with a byte-order mark.
// With a user the login is stored in it, as the editor does when told to keep the password.
void WriteDataLink(const std::string& path, const std::string& extendedProperties,
                   const std::string& user = {}, const std::string& password = {});

// One installation: a program folder of its own (so its settings key is its own) with the
// floater, the dental simulator and the journal simulator as tovald32.exe; both databases; the
// data links; the settings. Everything goes again when it ends.
class MainJobInstall {
 public:
  explicit MainJobInstall(Engine engine) : engine_(engine) {
    static std::atomic<int> counter{0};
    tag_ = ProcessTag() + "_" + std::to_string(++counter);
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
    Copy(BuildPath("tools/floaterctl.exe"), "floaterctl.exe");
    links_ = DataLinksFolder();
    journalLink_ = links_ + "floater_main_" + tag_ + "_journal.udl";
    dentalLink_ = links_ + "floater_main_" + tag_ + "_dental.udl";
    dentalControl_ = folder_ + "dental.txt";
    journalControl_ = folder_ + "journal.txt";
    otherControl_ = folder_ + "other.txt";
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
    for (const char* name : {"floater.exe", "dentalsim.exe", "tovald32.exe", "floaterctl.exe", "dental.txt",
                             "journal.txt", "other.txt",
                             "journal.log", "journal.db", "dental.db", "journal.db-wal",
                             "journal.db-shm", "dental.db-wal", "dental.db-shm",
                             "started-journal.log", "started-journal.txt",
                             "QuentoraDental2Tovald32-logg.txt",
                             "QuentoraDental2Tovald32-logg-previous.txt", "zephan.exe", "zephan.log",
                             "zephan.txt"})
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

  // A statement run on the journal database, or on the dental one.
  void Journal(const std::string& statement) { Exec(journal_, {statement}); }
  void DentalSql(const std::string& statement) { Exec(dental_, {statement}); }
  // The first value of a query on the journal database as text; "<no row>" when it gives none.
  std::string JournalValue(const std::string& query) {
    dbtools::Connection reader;
    reader.ConnectionString = journal_;
    reader.Connect();
    const auto rows = reader.Execute(query).rows;
    return rows.empty() ? "<no row>" : dbtools::ValueAsString(rows[0][0]);
  }
  // ODBC connection strings of the two databases.
  const std::string& JournalConnection() const { return journal_; }
  const std::string& DentalConnection() const { return dental_; }
  // The journal database's file (SQLite).
  std::string JournalFile() const { return folder_ + "journal.db"; }
  void WriteSetting(const std::string& section, const std::string& name,
                    const std::string& value) {
    settings_.WriteSetting(section, name, value);
  }
  const std::string& Folder() const { return folder_; }
  // What the journal simulator has logged so far.
  std::string JournalLog() const { return ReadFile(journalLog_); }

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

  // The sibling application's simulator in the program folder as `name` (any letter case of
  // "zephan.exe"); its full path.
  std::string InstallSibling(const std::string& name) {
    Copy(ZEPHAN_SIM, name);
    return folder_ + name;
  }

  // The administrator's command line, run in the installation's folder.
  ChildProcess& StartCtl(const std::vector<std::string>& args) { return Start("floaterctl.exe", args); }

  // The journal simulator, up and reading its control file.
  ChildProcess& StartJournal() {
    return StartWithControl("tovald32.exe", {"--log=" + journalLog_}, journalControl_);
  }
  void JournalSim(const std::string& command) {
    WriteFile(journalControl_, command + "\n", true);
  }
  // Another program: a second dental simulator whose main window has this title and class, so
  // that the watcher's searches do not take it; commands go to a control file of its own.
  ChildProcess& StartOther(const std::string& title, const std::string& className) {
    return StartWithControl("dentalsim.exe", {"--title=" + title, "--class=" + className},
                            otherControl_);
  }
  void Other(const std::string& command) { WriteFile(otherControl_, command + "\n", true); }

  // Every row of the tables the floater writes (KUNDER, FIELDCOUNTERS) as one text: the same
  // text twice, nothing written in between.
  std::string JournalContents() {
    dbtools::Connection reader;
    reader.ConnectionString = journal_;
    reader.Connect();
    std::string contents;
    for (const char* sql : {"SELECT * FROM KUNDER ORDER BY PATIENTNR",
                            "SELECT * FROM FIELDCOUNTERS ORDER BY 1, 2"}) {
      for (const auto& row : reader.Execute(sql).rows) {
        for (const dbtools::Value& value : row) contents += dbtools::ValueAsString(value) + "|";
        contents += "\n";
      }
    }
    return contents;
  }

  // The floater, started in its own folder as a shortcut would, and its main window once shown.
  ChildProcess& StartFloater(const std::vector<std::string>& args = {}) {
    floater_ = &Start("floater.exe", args);
    return *floater_;
  }
  HWND StartFloaterWindow(const std::vector<std::string>& args = {}) {
    ChildProcess& floater = StartFloater(args);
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
  // What became of the floater, for a test that did not see its window.
  std::string FloaterState() { return floater_ ? StateOf(*floater_) : "it was not started"; }

 private:
  void Copy(const std::string& from, const std::string& name) {
    if (!::CopyFileW(win32::Wide(from).c_str(), win32::Wide(folder_ + name).c_str(), FALSE))
      throw win32::Win32Error(::GetLastError());
  }
  static std::string DataPath(const std::string& name) {
    return WinePath(std::string(E2E_DATA_DIR) + "/" + name);
  }
  // A simulator with a control file, once it has emptied the file.
  ChildProcess& StartWithControl(const std::string& name, std::vector<std::string> args,
                                 const std::string& control) {
    WriteFile(control, "# starting\n");
    args.push_back("--control=" + control);
    ChildProcess& sim = Start(name, args);
    WaitFor([&] { return ReadFile(control).empty() || !sim.Running(); }, kAppearLimit);
    return sim;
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
  std::string journalControl_;
  std::string otherControl_;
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

}  // namespace e2e
