#pragma once
// Data providers: which data-link file names the journal database, the journal connection string
// built from it (with the login completed from the file, the journal database's own login table
// or the built-in login), the dialog in which the user manages the data-link files, and the plain
// login form.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/file_store.h"
#include "dbtools/files.h"
#include "dbtools/messages.h"
#include "dbtools/odbc.h"
#include "dbtools/settings_store.h"
#include "dbtools/shell.h"

namespace dbtools {

class ProgressDisplay;

// The login of a journal connection, as its connection string and its login table give it.
struct TDBConnection {
  std::string Databasename;  // "Initial Catalog="
  std::string ServerName;    // "Data Source="
  std::string Username;      // "User ID=", later the deciphered stored login
  std::string Password;      // "Password=", later the deciphered stored login
  std::string SQLProcessID;  // not filled here
};

// The toolkit's values for one program run; the entry point makes one and passes it down.
struct ToolkitEnvironment {
  std::string ProgramFolder;     // with a trailing backslash
  std::string SettingsKey;       // MakeSettingsKey(ProgramFolder)
  std::string DataLinksFolder;   // ...\Common Files\System\Ole DB\Data Links\ (trailing backslash)
  std::string DataProviderFile;  // full path, or a bare name
  std::string ConnectionString;  // OLE DB initialisation string; empty until a file is read
  std::string SuiteDataFolder;   // ...\Norlent\Norlent Suite\ ; empty when it cannot be had
  TDBConnection DBConnection;
};

inline constexpr char kDataProviderSection[] = "DataProvider";
inline constexpr char kDefaultDataProviderSetting[] = "DefaultDataProvider";
inline constexpr char kDataLinksSubfolder[] = "System\\Ole DB\\Data Links\\";
inline constexpr char kSuiteDataSubfolder[] = "Norlent\\Norlent Suite\\";

// The user's suite folder (application data, then kSuiteDataSubfolder), whether or not it exists
// yet; nothing when the system gives no application-data folder.
std::optional<std::string> SuiteDataFolder(Files& files);

// The login used when the journal database's login table cannot be read. It is the login with
// which the journal system is installed.
inline constexpr char kFallbackLoginUser[] = "tovald";
inline constexpr char kFallbackLoginPassword[] = "tand";

// The login table NORLENTUSER of the journal database, read over a connection of its own that
// ends with this object.
class LoginTable {
 public:
  struct StoredLogin {
    std::string username;  // NXUSERNAME, in the credential encoding
    std::string password;  // NXPASSWORD, in the credential encoding
  };
  virtual ~LoginTable() = default;
  // Connects (without a login prompt) with an OLE DB connection string; raises on failure. May be
  // called again after a failed attempt.
  virtual void Connect(const std::string& connectionString) = 0;
  // In a transaction that is rolled back: the first row's two columns. Raises when the table
  // cannot be read or has no row.
  virtual StoredLogin ReadFirstRow() = 0;
  // The limits of the connections it makes from then on.
  virtual void SetLimits(const DatabaseLimits& limits) = 0;
};
using LoginTableOpener = std::function<std::unique_ptr<LoginTable>()>;

// Runs the data-provider dialog.
class DataProviderChooser {
 public:
  virtual ~DataProviderChooser() = default;
  // Shows the dialog for the setting (in section "DataProvider") that holds its default file; the
  // chosen file's bare name when it is closed with OK, nothing when it is cancelled.
  virtual std::optional<std::string> Choose(ToolkitEnvironment& environment,
                                            const std::string& settingName) = 0;
};

// What InitEnvironment and BuildConnectionString work with. The last four may be left out; what
// needs a missing one then fails the way the behaviour describes for a failure there.
struct DataProviderPorts {
  Files& files;
  FileStore& store;
  SettingsStore& settings;
  Messages& messages;
  DataProviderChooser* chooser = nullptr;   // the dialog when no data-link file is found
  const CredentialCipher* cipher = nullptr;  // deciphers the stored login
  LoginTableOpener openLoginTable;          // reaches NORLENTUSER
  ProgressDisplay* progress = nullptr;       // its application path is reset
};

// The file-name part of a path.
std::string BareFileName(const std::string& path);

// Sets the environment's folders, the data-provider file (the default setting, then any ".udl"
// command-line parameter that names an existing file; later ones win) and a first connection
// string. Raises when the current directory cannot be read; true otherwise.
bool InitEnvironment(ToolkitEnvironment& environment, DataProviderPorts& ports,
                     const std::vector<std::string>& parameters);

// Completes ConnectionString and DBConnection. fallbackUser and fallbackPassword are the SQL login
// tried when Windows authentication fails while the login table is read. False after an error
// has been shown.
bool BuildConnectionString(ToolkitEnvironment& environment, DataProviderPorts& ports,
                           const std::string& fallbackUser, const std::string& fallbackPassword);

// The bare name of the file chosen in the dialog; when it is cancelled (or there is no dialog),
// the bare name of the current data-provider file.
std::string ChooseDataProvider(ToolkitEnvironment& environment, DataProviderChooser* chooser,
                               const std::string& settingName);

// ---- The data-provider dialog (TfrmDataProviders), as logic over a view. ----

inline constexpr char kChooseFirstText[] = "Välj en DataProvider först!";
// Colours as 0x00BBGGRR.
inline constexpr uint32_t kDefaultRowTextColour = 0x008000;  // green
inline constexpr uint32_t kRowTextColour = 0x000000;
inline constexpr uint32_t kSelectedRowColour = 0xC0C0C0;  // silver
inline constexpr uint32_t kRowColour = 0xFFFFFF;          // white
inline constexpr int kRowHeight = 17;
inline constexpr int kRowTextOffset = 2;

// The form's side of the dialog.
class DataProvidersView {
 public:
  virtual ~DataProvidersView() = default;
  virtual void SetRows(const std::vector<std::string>& names) = 0;
  // -1 selects no row.
  virtual void SelectRow(int row) = 0;
  // -1 when no row is selected.
  virtual int SelectedRow() = 0;
  virtual void Redraw() = 0;
  virtual void FocusList() = 0;
  virtual void Close(bool ok) = 0;
  // The one-line input box; nothing when it is cancelled.
  virtual std::optional<std::string> AskText(const std::string& caption,
                                             const std::string& prompt) = 0;
};

struct DataProvidersDialogPorts {
  Files& files;
  FileStore& store;
  Shell& shell;
  SettingsStore& settings;
  Messages& messages;
};

class DataProvidersDialog {
 public:
  struct RowLook {
    uint32_t textColour;
    uint32_t backgroundColour;
  };

  DataProvidersDialog(ToolkitEnvironment& environment, DataProvidersDialogPorts ports,
                      DataProvidersView& view, std::string iniTextPosision);

  // The setting in section "DataProvider" that holds this dialog's default file.
  std::string IniTextPosision;

  // Every activation: the list from the folder, the default selected.
  void Activate();
  // How a row is drawn; the default is read again for each row.
  RowLook LookOfRow(int row, bool selected);

  void OkClick();
  void CancelClick();
  void SetDefaultClick();  // "Välj som standard"
  void AddClick();         // "Lägg till..."
  void EditClick();        // "Redigera..." and a double click on the list
  void DeleteClick();      // "Radera"

  const std::vector<std::string>& Rows() const { return rows_; }
  // The bare name of the selected file; empty when none.
  std::string SelectedName();

 private:
  std::string CurrentDefault();
  // Refills the list from the folder and selects the row of that name (none when empty).
  void FillList(const std::string& selectName);
  // The selected row's name, or the "choose first" message and nothing.
  std::optional<std::string> RequireSelection();

  ToolkitEnvironment& environment_;
  DataProvidersDialogPorts ports_;
  DataProvidersView& view_;
  std::vector<std::string> rows_;
};

// ---- The plain login form (TFrmLogin). ----

class LoginForm {
 public:
  virtual ~LoginForm() = default;
  // Shows the form modally with the fields below; true when it is closed with OK, and then
  // Username and Password hold what the user typed.
  virtual bool ShowModal() = 0;

  std::string Database = "(none)";
  std::string Username;
  std::string Password;
};

}  // namespace dbtools
