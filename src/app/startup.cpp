/*
 * Carries out the database part of the floater's start. FloaterStartup::Run reads the settings,
 * applies the style, and sets the cipher key and time limits. It then builds and opens the two
 * journal connections, reads flags from the counters table, and opens the dental records
 * connection through ConnectDental, which falls back to a login form. A failure either sets the
 * form's closeNow flag or makes Run return early. ResetDentalConnection and CloseConnections work
 * on the same FloaterDatabases later in the program's life.
 */
#include "app/startup.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/floater_form.h"
#include "app/program_key.h"
#include "app/setting_values.h"
#include "dbtools/data_link.h"
#include "dbtools/environment.h"
#include "dbtools/progress_display.h"
#include "dbtools/text.h"

namespace app {
namespace {

constexpr char kProviderPrefix[] = "Provider=";
// The placeholders put into the login form when the dental connection could not be made from the
// stored settings.
constexpr char kEnterUsername[] = "Enter username here";
constexpr char kEnterPassword[] = "Enter password here";
// Both dental failure messages append the data-link path to this text.
constexpr char kNoDentalConnection[] = "Det gick inte att ansluta till Quentora-Dental databasen ";

// Runs at the end of a block however it ends.
template <typename F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  // Copying is disabled, so the action runs exactly once, when the one object ends.
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};

// Sets "User ID=" and "Password=" of the dental connection string.
void SetLogin(std::string& connectionString, const std::string& username,
              const std::string& password) {
  dbtools::SetLoginValue(connectionString, "User ID=", username);
  dbtools::SetLoginValue(connectionString, "Password=", password);
}

// Without a login form the login is taken as cancelled.
class NoLoginForm : public dbtools::LoginForm {
 public:
  bool ShowModal() override { return false; }
};

// The bars of the window that a style colours; the watcher and the lookup colour the rest.
constexpr const char* kStyledPanels[] = {"Panel7", "Panel8", "Panel5", "Panel9"};

}  // namespace

bool ApplyStyle(Components& components, const std::string& styleName) {
  // Both sides are upper-cased, so "windows" or "KLINIK" also match. The Windows style returns
  // true without changing any colour.
  if (dbtools::AsciiUpper(styleName) == dbtools::AsciiUpper(kWindowsStyle)) return true;
  if (dbtools::AsciiUpper(styleName) == dbtools::AsciiUpper(kClinicStyle)) {
    for (const char* panel : kStyledPanels) components.SetBackColor(panel, Rgb(214, 234, 223));
    return true;
  }
  return false;
}

// Returns nothing as soon as either sign of an installation is found: the program file in the
// settings folder, or a non-empty default data-provider setting.
std::optional<std::string> NoInstallationMessage(dbtools::Files& files, dbtools::FileStore& store,
                                                 dbtools::SettingsStore& settings) {
  const std::string folder = dbtools::GetProgramFolder(files);
  const std::string modulePath = files.ModulePath();
  const std::string programFile = dbtools::BareFileName(modulePath);
  if (store.FileExists(folder + programFile)) return std::nullopt;
  if (!settings
           .ReadSettingDef(dbtools::kDataProviderSection, dbtools::kDefaultDataProviderSetting, "")
           .empty())
    return std::nullopt;
  // Folders as Explorer's address bar and a shortcut's "Start in" show them: a drive root keeps
  // its backslash.
  auto shown = [](const std::string& path) {
    // "D:\" has three characters and is shown as it is, while "D:\Apps\" loses its last backslash.
    return path.size() > 3 ? dbtools::WithoutTrailingBackslash(path) : path;
  };
  const std::string programFolder =
      shown(modulePath.substr(0, modulePath.size() - programFile.size()));
  return "Floatern startades i mappen " + shown(folder) +
         ", där det inte finns någon installation: varken " + programFile +
         " eller en vald databas för mappen.\r\rInställningarna hör till den mapp programmet "
         "startas i. En genväg till floatern måste ha programmets mapp som \"Starta i\": " +
         programFolder;
}

dbtools::DatabaseLimits ReadDatabaseLimits(dbtools::SettingsStore& settings) {
  dbtools::DatabaseLimits limits;
  // Each limit keeps the default from DatabaseLimits unless its setting parses. For example, "30"
  // gives 30 s, but "0", "7200" or "abc" leave the default.
  const auto Read = [&settings](const char* name, std::chrono::seconds& limit) {
    const std::optional<int> seconds = ParseIntSetting(settings.ReadSetting(kFloaterSection, name));
    // Never 0: to a driver that is no time-out at all.
    if (seconds && *seconds >= 1 && *seconds <= 3600) limit = std::chrono::seconds(*seconds);
  };
  Read(kDatabaseLoginTimeoutSetting, limits.login);
  Read(kDatabaseQueryTimeoutSetting, limits.statement);
  return limits;
}

// Registers the three connections in this order and binds the counters query to lopnrDatabase and
// the general query to Database1.
FloaterDatabases::FloaterDatabases(dbtools::Messages& messages) : Toolkit(messages) {
  Registry.Add(Database1);
  Registry.Add(lopnrDatabase);
  Registry.Add(Q9Database);
  IniData.SetConnection(&lopnrDatabase);
  QDIVERSE.SetConnection(&Database1);
}

// Members are destroyed in reverse order, so ToolkitQuery is freed before Toolkit. Clearing the
// toolkit's raw pointer first keeps Toolkit from holding a freed query while it is destroyed.
FloaterDatabases::~FloaterDatabases() { Toolkit.ToolkitQuery = nullptr; }

FloaterStartup::FloaterStartup(FloaterDatabases& databases, StartupPorts ports,
                               TOrvenaFloaterFrm& form)
    : db_(databases), ports_(std::move(ports)), form_(form) {}

void FloaterStartup::DefaultCursor() {
  if (ports_.setHourglass) ports_.setHourglass(false);
}

void FloaterStartup::HideProgress() {
  if (ports_.progress) ports_.progress->HideProgress(false);
}

std::string FloaterStartup::StyleName() {
  std::string style = ports_.settings.ReadSetting(kClientSettingsSection, kStyleSetting);
  // A stored "ERROR" is replaced by the Windows style. The setting is then read back, so the
  // result is what the store now holds.
  if (style == "ERROR") {
    ports_.settings.WriteSetting(kClientSettingsSection, kStyleSetting, kWindowsStyle);
    style = ports_.settings.ReadSetting(kClientSettingsSection, kStyleSetting);
  }
  return style;
}

std::string FloaterStartup::JournalOdbcString() const {
  return dbtools::OdbcConnectionString(db_.Environment.ConnectionString, ports_.installedDrivers);
}

bool FloaterStartup::ConnectJournal(dbtools::Connection& connection) {
  try {
    // Disconnecting first lets the new connection string take effect on Connect.
    connection.Disconnect();
    connection.ConnectionString = JournalOdbcString();
    db_.Toolkit.AttachWillExecute(connection);
    connection.Connect();
    return true;
  } catch (const std::exception& error) {
    DefaultCursor();
    const dbtools::TDBConnection& login = db_.Environment.DBConnection;
    ports_.messages.ShowInfo("Det gick inte att ansluta till Tovald-databasen " + login.ServerName +
                             ": " + login.Databasename + " med användarnamnet " + login.Username +
                             "\r\r" + error.what());
    // closeNow tells the window to close, and the false return stops Run before any later step.
    form_.closeNow = true;
    return false;
  }
}

void FloaterStartup::Run() {
  dbtools::ToolkitEnvironment& env = db_.Environment;
  dbtools::DataProviderPorts dataPorts{ports_.files,  ports_.store,  ports_.settings,
                                       ports_.messages, ports_.chooser, &db_.Cipher,
                                       ports_.openLoginTable, ports_.progress};
  dbtools::InitEnvironment(env, dataPorts, ports_.parameters);

  // The window's own default wins over a data-provider file named on the command line.
  env.ConnectionString.clear();
  const std::string provider =
      ports_.settings.ReadSetting(dbtools::kDataProviderSection,
                                  dbtools::kDefaultDataProviderSetting);
  // A provider value that names an existing file is used as given; otherwise it is taken from the
  // data-links folder. For example, "journal.udl" that is not found becomes DataLinksFolder +
  // "journal.udl".
  env.DataProviderFile =
      ports_.store.FileExists(provider) ? provider : env.DataLinksFolder + provider;

  if (ports_.setRestoreCallback) ports_.setRestoreCallback();

  const std::string style = StyleName();
  if (ports_.applyStyle) {
    ports_.applyStyle(style);
  } else {
    ApplyStyle(ports_.components, style);
  }

  // The key is set before BuildConnectionString, which receives the cipher through dataPorts, and
  // before ConnectDental decrypts the stored credentials.
  db_.Cipher.SetKey(Key());

  const dbtools::DatabaseLimits limits = ReadDatabaseLimits(ports_.settings);
  // The limits go onto every registered connection before any of them connects.
  for (dbtools::Connection* connection : db_.Registry.Connections()) connection->Limits = limits;
  if (ports_.openLoginTable) {
    // Only the local copy in dataPorts is wrapped, and the lambda calls ports_.openLoginTable. The
    // wrapper therefore never calls itself, and the login table gets the same limits as the
    // connections.
    dataPorts.openLoginTable = [this, limits] {
      std::unique_ptr<dbtools::LoginTable> table = ports_.openLoginTable();
      table->SetLimits(limits);
      return table;
    };
  }
  // Without a connection string Run stops with the default cursor; closeNow is not set on this
  // path.
  if (!dbtools::BuildConnectionString(env, dataPorts, "", "")) {
    DefaultCursor();
    return;
  }
  // The counters connection is tried only after the query connection succeeds.
  if (!ConnectJournal(db_.Database1)) return;
  if (!ConnectJournal(db_.lopnrDatabase)) return;

  // Made before the progress display appears and kept until the end of Run, so ConnectDental can
  // show it.
  std::unique_ptr<dbtools::LoginForm> login =
      ports_.createLoginForm ? ports_.createLoginForm() : std::make_unique<NoLoginForm>();
  // db_ owns the query and the toolkit gets only a raw pointer. The destructor and
  // CloseConnections clear that pointer before the query goes.
  db_.ToolkitQuery = std::make_unique<dbtools::TNxAdoQuery>();
  db_.ToolkitQuery->SetConnection(&db_.Database1);
  db_.Toolkit.ToolkitQuery = db_.ToolkitQuery.get();

  // From here on, every way out of Run hides the progress display, including the update exit and
  // exceptions.
  Finally hide([this] { HideProgress(); });
  if (ports_.progress)
    ports_.progress->ShowProgress("Ansluter till databasen", "Ansluter till databasen, vänta...",
                                  0);

  // GetDataText gives -1 for a missing row or a failed read, so only a stored 1 disables the menu
  // item.
  if (GetDataText("FLOATERSETTINGS", "DISALLOWFLOATERCHANGEPAT") == 1) {
    ports_.components.SetChecked(kChangePatientItem, false);
    ports_.components.SetMenuEnabled(kChangePatientItem, false);
  }

  db_.DicomImageAccess = true;
  // Probing DICOMSERVERS decides DicomImageAccess. The three flags below then need both a counter
  // of 1 and that access.
  if (!TableExists("DICOMSERVERS")) {
    ports_.messages.ShowError(
        "DICOM är aktiverat men DICOM-tabellerna finns inte! DICOM-inaktiveras.\r"
        "Kontakta Norlent AB!");
    db_.DicomImageAccess = false;
  }
  db_.USEONLYDICOM = GetDataText("DICOMSETTINGS", "USEONLYDICOM") == 1 && db_.DicomImageAccess;
  db_.USECITRIXAE = GetDataText("DICOMSETTINGS", "USECITRIXAE") == 1 && db_.DicomImageAccess;
  db_.USECPNAMEAE = GetDataText("DICOMSETTINGS", "USECPNAMEAE") == 1 && db_.DicomImageAccess;

  db_.DatabaseVersion = GetDataText("DATABASE", "VERSION");
  // A missing VERSION row gives -1, and -1 < 5 marks the database as old.
  db_.OldDatabaseVersion = db_.DatabaseVersion < kFirstCurrentDatabaseVersion;

  try {
    // The short-circuit order means the update check runs only when the counter is 1 and a checker
    // was given. A result of 1 ends the process with EndProcess(1).
    if (db_.Toolkit.GetCounterValue("Internet", "AutoUppdateraTovald32") == 1 &&
        ports_.NxCheckForNewExeFile && ports_.NxCheckForNewExeFile("") == 1) {
      try {
        db_.Database1.Disconnect();
        db_.lopnrDatabase.Disconnect();
        HideProgress();
      } catch (const std::exception&) {
        // The newer copy runs already; this one ends whatever happens here.
      }
      ports_.components.EndProcess(1);
      return;
    }
  } catch (const std::exception& error) {
    // A failed update check is shown, and start-up continues with the running copy.
    ports_.messages.ShowError(std::string("Det gick inte att uppdatera programmet!") + "\r\r" +
                              error.what());
  }

  ConnectDental(*login);

  try {
    if (ports_.setUpToolButton) ports_.setUpToolButton();
  } catch (const std::exception& error) {
    // A failed tool button is reported, but start-up still finishes.
    ports_.messages.ShowInfo(std::string("Det gick inte att skapa toolsknappar!\r\r") +
                             error.what());
  }

  // The login form is freed before the window is placed.
  login.reset();
  form_.PlaceWindow();
}

void FloaterStartup::ConnectDental(dbtools::LoginForm& login) {
  dbtools::ToolkitEnvironment& env = db_.Environment;
  dbtools::SettingsStore& settings = ports_.settings;
  dbtools::Connection& q9 = db_.Q9Database;
  // Declared outside both try blocks, so each failure message can name the data-link path that was
  // tried.
  std::string path;
  try {
    q9.Disconnect();
    db_.Toolkit.AttachWillExecute(q9);

    std::string connectionString;
    std::string username;
    std::string password;
    bool loginNeeded = false;
    try {
      path = settings.ReadSettingDef(kDentalSection, kDentalDataLinkSetting, "ERROR");
      // A setting that is not an existing file is matched, ignoring case, as a substring of the
      // .udl files in the data-links folder. The first match replaces the setting.
      if (!ports_.store.FileExists(path)) {
        const std::string wanted = dbtools::AsciiUpper(path);
        for (const std::string& found :
             dbtools::FindFiles(ports_.files, ports_.messages, env.DataLinksFolder, "*.udl")) {
          if (dbtools::AsciiUpper(found).find(wanted) != std::string::npos) {
            path = found;
            settings.WriteSetting(kDentalSection, kDentalDataLinkSetting, path);
            break;
          }
        }
      }
      if (!ports_.store.FileExists(path)) {
        ports_.messages.ShowNotice(
            std::string("Kunde inte hitta den angivna DataProvider-filen ") + "\"" + path + "\"" +
            " till Quentora Dental!" + "\r" +
            "Kontrollera att filen finns i den aktuella katalogen och försök igen!" + "\r\r" +
            "Välj databasanslutning för Quentora Dental i nästa dialog");
        if (const std::optional<std::string> chosen = ChooseDentalDataLink()) {
          path = *chosen;
          settings.WriteSetting(kDentalSection, kDentalDataLinkSetting, path);
        }
      }
      // The connection string starts from the Provider value of the data-link file's "oledb"
      // section. The stored, decrypted login is then added to it.
      connectionString =
          kProviderPrefix + dbtools::ReadIniValue(ports_.store, path, "oledb", "Provider");
      username = db_.Cipher.DecryptCredential(
          settings.ReadSettingDef(kDentalSection, "Username", "ERROR"));
      password = db_.Cipher.DecryptCredential(
          settings.ReadSettingDef(kDentalSection, "Password", "ERROR"));
      dbtools::SetConnectionValue(connectionString, "Persist Security Info=", ";", "True");
      SetLogin(connectionString, username, password);
      q9.ConnectionString =
          dbtools::OdbcConnectionString(connectionString, ports_.installedDrivers);
      q9.Connect();
    } catch (const std::exception&) {
      // Any failure above, from reading the file to Connect, leads to the login form instead of
      // ending the start.
      username = kEnterUsername;
      password = kEnterPassword;
      loginNeeded = true;
    }

    login.Username = username;
    login.Password = password;
    login.Database = path;
    bool loginOk = false;
    if (loginNeeded) {
      HideProgress();
      loginOk = login.ShowModal();
      if (loginOk) {
        username = login.Username;
        password = login.Password;
        SetLogin(connectionString, username, password);
        q9.ConnectionString =
            dbtools::OdbcConnectionString(connectionString, ports_.installedDrivers);
      }
    }
    // Credentials are saved, encrypted, only after a Connect here returns without throwing. A
    // throwing Connect goes to the outer handler and nothing is saved. A cancelled login skips
    // this Connect.
    if (!q9.Connected() && (!loginNeeded || loginOk)) {
      q9.Connect();
      settings.WriteSetting(kDentalSection, "Username", db_.Cipher.EncryptCredential(username));
      settings.WriteSetting(kDentalSection, "Password", db_.Cipher.EncryptCredential(password));
    }
    // Reached after a cancelled login. The window is told to close.
    if (!q9.Connected()) {
      ports_.messages.ShowInfo(kNoDentalConnection + path + "!");
      form_.closeNow = true;
    }
  } catch (const std::exception& error) {
    DefaultCursor();
    ports_.messages.ShowInfo(kNoDentalConnection + path + "\r\r" + error.what());
    // Offers a new data-link file for the next start; this start still closes.
    if (const std::optional<std::string> chosen = ChooseDentalDataLink())
      settings.WriteSetting(kDentalSection, kDentalDataLinkSetting, *chosen);
    form_.closeNow = true;
  }
}

std::optional<std::string> FloaterStartup::ChooseDentalDataLink() {
  // Cancelled, the setting stays as it was: taking the journal's file instead would connect the
  // journal database as the dental records database from then on.
  if (!ports_.chooser) return std::nullopt;
  const std::optional<std::string> chosen =
      ports_.chooser->Choose(db_.Environment, kDentalChooserSetting);
  if (!chosen) return std::nullopt;
  // The dialog's choice is taken as a name within the data-links folder.
  return db_.Environment.DataLinksFolder + *chosen;
}

int FloaterStartup::GetDataText(const std::string& header, const std::string& item) {
  dbtools::Connection& counters = db_.lopnrDatabase;
  dbtools::TNxAdoQuery& query = db_.IniData;
  // The value stays -1 unless Locate finds the (header, item) row, with letter case ignored.
  int result = -1;
  try {
    // Inside the guard: a counters connection that cannot begin is a failed read, not an error
    // that ends the start-up sequence.
    if (counters.InTransaction()) counters.RollbackTrans();
    counters.BeginTrans();
    query.Close();
    query.SQL.SetText(dbtools::kCounterSql);
    query.Params().ParamByName("tablename").SetText(header);
    query.Params().ParamByName("fieldname").SetText(item);
    query.Open();
    query.Last();
    query.First();
    if (query.Locate("TABLENAME;FIELDNAME", {dbtools::Value(header), dbtools::Value(item)},
                     {.caseInsensitive = true}))
      result = query.FieldByName("COUNTER").AsInteger();
    query.Close();
  } catch (const std::exception& error) {
    ports_.messages.ShowNotice(std::string("Det gick inte att hämta värdet!") + "\r\r" +
                               error.what());
    // Reset here because a failure after the row was read, such as in Close, would otherwise leave
    // a value next to an error message.
    result = -1;
  }
  try {
    // The transaction was opened only for reading, so it is always rolled back.
    if (counters.InTransaction()) counters.RollbackTrans();
  } catch (const std::exception&) {
    // Nothing was written; the value stands.
  }
  return result;
}

bool FloaterStartup::TableExists(const std::string& name) {
  dbtools::TNxAdoQuery& query = db_.QDIVERSE;
  try {
    query.Close();
    // WHERE 1 = 0 returns no rows, so Open succeeds only when the table exists. Any failure,
    // including a lost connection, gives false.
    query.SQL.SetText("SELECT * FROM " + name + " WHERE 1 = 0");
    query.Open();
    query.Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void FloaterStartup::ResetDentalConnection() {
  dbtools::Messages& messages = ports_.messages;
  if (messages.AskYesNo("Återställa Quentora-Dental databaskopplingen?") != dbtools::Answer::Yes)
    return;
  if (messages.AskYesNo("OBS! Du måste välja UDL-fil igen och ha användarnamn och lösenord "
                        "tillgängliga för åtkomst till Quentora-Dentals databas. Fortsätta?") !=
      dbtools::Answer::Yes)
    return;
  // Clearing the path and both credentials makes the next start go through the data-link search
  // and the login form again.
  ports_.settings.WriteSetting(kDentalSection, kDentalDataLinkSetting, "");
  ports_.settings.WriteSetting(kDentalSection, "Username", "");
  ports_.settings.WriteSetting(kDentalSection, "Password", "");
  messages.ShowInfo("Quentora-Dental databaskoppling återställd. Floatern stängs.");
  ports_.components.EndProcess(0);
}

void FloaterStartup::CloseConnections() {
  try {
    if (db_.Database1.Connected()) {
      // lopnrDatabase is disconnected only when Database1 is still connected.
      db_.Toolkit.RestartTransaction(db_.Database1);
      db_.Database1.Disconnect();
      db_.lopnrDatabase.Disconnect();
    }
    if (db_.Q9Database.Connected()) {
      db_.Toolkit.RestartTransaction(db_.Q9Database);
      db_.Q9Database.Disconnect();
    }
  } catch (const std::exception&) {
    // The program ends anyway.
  }
  // The toolkit's raw pointer is cleared before its owner frees the query.
  db_.Toolkit.ToolkitQuery = nullptr;
  db_.ToolkitQuery.reset();
}

}  // namespace app
