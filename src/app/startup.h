#pragma once
// The floater's database side: its three connections, the toolkit objects around them, and the
// part of the start-up sequence that prepares them (the window's own part is FormCreate). Also
// the small database routines of the window (GetDataText, TableExists), the reset of the dental
// connection and the closing of the connections.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/components.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/data_providers.h"
#include "dbtools/database.h"
#include "dbtools/files.h"
#include "dbtools/file_store.h"
#include "dbtools/messages.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/oledb_translation.h"
#include "dbtools/query_toolkit.h"
#include "dbtools/settings_store.h"

namespace dbtools {
class ProgressDisplay;
}

namespace app {

class TOrvenaFloaterFrm;

inline constexpr char kDentalSection[] = "OrvenaDatabase";
inline constexpr char kDentalDataLinkSetting[] = "BDEAlias";
inline constexpr char kClientSettingsSection[] = "KlientSettings";
inline constexpr char kStyleSetting[] = "Style";
inline constexpr char kWindowsStyle[] = "Windows";
// Our own look: a calm clinic green behind the floater's bars.
inline constexpr char kClinicStyle[] = "Klinik";
// The data-provider setting of the dental database's chooser.
inline constexpr char kDentalChooserSetting[] = "OrvenaFloater";
inline constexpr char kChangePatientItem[] = "BytlggtillpatientiTovalddirekt1";
// The database limits of an installation, in whole seconds in the floater's section.
inline constexpr char kDatabaseLoginTimeoutSetting[] = "DatabaseLoginTimeout";
inline constexpr char kDatabaseQueryTimeoutSetting[] = "DatabaseQueryTimeout";
// Below this journal database version the lookup counts referrals the old way.
inline constexpr int kFirstCurrentDatabaseVersion = 5;

// The floater's connections and toolkit objects. Made once by the program; the watcher, the
// lookup and the synchronisation work on it.
struct FloaterDatabases {
  explicit FloaterDatabases(dbtools::Messages& messages);
  ~FloaterDatabases();
  FloaterDatabases(const FloaterDatabases&) = delete;
  FloaterDatabases& operator=(const FloaterDatabases&) = delete;

  // The connections in component order, for the suspend and resume handling.
  dbtools::ConnectionRegistry Registry;
  dbtools::Connection Database1{"Database1", "OrvenaFloaterFrm"};      // journal: queries
  dbtools::Connection lopnrDatabase{"lopnrDatabase", "OrvenaFloaterFrm"};  // journal: counters
  dbtools::Connection Q9Database{"Q9Database", "OrvenaFloaterFrm"};    // dental records

  dbtools::ToolkitEnvironment Environment;
  dbtools::DatabaseToolkit Toolkit;
  // The toolkit's query on Database1, from start-up step 19 on.
  std::unique_ptr<dbtools::TNxAdoQuery> ToolkitQuery;
  // The counters table's query on lopnrDatabase, and the general-purpose one on Database1.
  dbtools::TNxAdoQuery IniData;
  dbtools::TNxAdoQuery QDIVERSE;
  dbtools::CredentialCipher Cipher;

  // Decided at start-up.
  bool DicomImageAccess = false;
  bool USEONLYDICOM = false;
  bool USECITRIXAE = false;
  bool USECPNAMEAE = false;
  // The journal database is older than version 5: the referral count needs its old statement.
  bool OldDatabaseVersion = false;
  // DATABASE/VERSION of the counters table; -1 when missing.
  int DatabaseVersion = -1;
};

// What the start-up sequence works with besides the window.
struct StartupPorts {
  dbtools::Files& files;
  dbtools::FileStore& store;
  dbtools::SettingsStore& settings;
  dbtools::Messages& messages;
  Components& components;
  // The data-provider dialog; none leaves the current file as chosen.
  dbtools::DataProviderChooser* chooser = nullptr;
  // Reaches the journal database's login table for BuildConnectionString.
  dbtools::LoginTableOpener openLoginTable;
  // The installed ODBC drivers, for translating data-link connection strings.
  dbtools::DriverList installedDrivers;
  // The busy indicator; none shows nothing.
  dbtools::ProgressDisplay* progress = nullptr;
  // Makes the login form of the dental database (TFrmLogin).
  std::function<std::unique_ptr<dbtools::LoginForm>()> createLoginForm;
  // The default mouse cursor (false) or the hourglass (true).
  std::function<void(bool hourglass)> setHourglass;
  // The command-line parameters after the program name.
  std::vector<std::string> parameters;
  // Makes the watcher tick the toolkit's restore-connection callback.
  std::function<void()> setRestoreCallback;
  // Applies a named visual style; false when no such style exists.
  std::function<bool(const std::string& styleName)> applyStyle;
  // Looks for a newer copy of the program and starts it (1) or not (0). Empty: no check.
  std::function<int(const std::string& path)> NxCheckForNewExeFile;
  // Sets up the tool button. Empty: no tool button.
  std::function<void()> setUpToolButton;
};

// The colours of a visual style; false for a name no style has ("Windows" has nothing to apply
// beyond the window's own colours).
bool ApplyStyle(Components& components, const std::string& styleName);

// The first message of a start in a folder that holds no installation (neither the program file
// nor a chosen journal database): which folder the settings belong to, and that a shortcut must
// start in the program's folder. Nothing when the folder holds one.
std::optional<std::string> NoInstallationMessage(dbtools::Files& files, dbtools::FileStore& store,
                                                 dbtools::SettingsStore& settings);

// The limits of every database connection of the program: the two settings, each its default
// when missing or not a whole number of seconds from 1 to 3600.
dbtools::DatabaseLimits ReadDatabaseLimits(dbtools::SettingsStore& settings);

class FloaterStartup {
 public:
  FloaterStartup(FloaterDatabases& databases, StartupPorts ports, TOrvenaFloaterFrm& form);

  // The start-up sequence after the window's own steps. Errors it does not handle itself reach
  // the caller.
  void Run();

  // The COUNTER of the counters-table row (Header, Item), letter case ignored; -1 when the row
  // is missing or the read fails (the failure is shown).
  int GetDataText(const std::string& header, const std::string& item);
  // Whether the journal database has a table of that name.
  bool TableExists(const std::string& name);
  // "Återställ Quentora databaskoppling".
  void ResetDentalConnection();
  // Rolls back and closes the connections and frees the toolkit query; errors are ignored.
  void CloseConnections();

  // The connection string of the journal database for the data layer.
  std::string JournalOdbcString() const;

 private:
  // Step 17 and 18 for one journal connection; false after the failure has been handled.
  bool ConnectJournal(dbtools::Connection& connection);
  void ConnectDental(dbtools::LoginForm& login);
  // The dental records database's data-link file chosen in the dialog; nothing when cancelled.
  std::optional<std::string> ChooseDentalDataLink();
  void DefaultCursor();
  void HideProgress();
  std::string StyleName();

  FloaterDatabases& db_;
  StartupPorts ports_;
  TOrvenaFloaterFrm& form_;
};

}  // namespace app
