/*
 * Works out which data-link file names the journal database, turns it into the journal connection
 * string, and drives the dialog that manages those files. InitEnvironment runs first: it sets the
 * folders, picks the file from the stored default and any .udl parameters, and reads a first
 * Provider= string when that file exists. BuildConnectionString runs next. When the string still
 * has no provider, it finds a file or asks the chooser for one. It then copies catalog, server and
 * login into DBConnection, completes a blank SQL login, and writes those values back.
 * DataProvidersDialog lists DataLinksFolder and reads and writes the same DataProvider settings
 * section.
 */
#include "dbtools/data_providers.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "dbtools/data_link.h"
#include "dbtools/environment.h"
#include "dbtools/oledb_translation.h"
#include "dbtools/progress_display.h"
#include "dbtools/text.h"

namespace dbtools {
namespace {

constexpr char kOleDbSection[] = "oledb";
constexpr char kProviderKey[] = "Provider";
constexpr char kProviderPrefix[] = "Provider=";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Only ASCII letters are upper-cased, so "Journal.UDL" and "journal.udl" compare equal.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) { return AsciiUpper(a) == AsciiUpper(b); }

// A special folder followed by a sub-folder; without the special folder, the sub-folder of the
// current drive's root.
std::string SpecialSubfolder(Files& files, int csidl, const std::string& subfolder) {
  // Without the special folder, base is empty and becomes a lone backslash, which gives a path
  // from the current drive's root. With "C:\Data", the result is "C:\Data\" followed by the
  // sub-folder.
  std::string base = GetSpecialFolder(files, csidl).value_or("");
  if (base.empty() || base.back() != '\\') base += '\\';
  return base + subfolder;
}

std::string ProviderString(FileStore& store, const std::string& file) {
  // The value read under the key does not include the key itself, so "Provider=" is put back in
  // front of it.
  return kProviderPrefix + ReadIniValue(store, file, kOleDbSection, kProviderKey);
}

std::string MissingFileNotice(const std::string& file) {
  return "Kunde inte hitta den angivna DataProvider-filen \"" + file + "\"!" + "\r" +
         "Kontrollera att filen finns i den aktuella katalogen och försök igen!" + "\r\r" +
         "Välj databasanslutning i nästa dialog";
}

// The login stored in the journal database, read with Windows authentication or else with the
// caller's SQL login; any failure gives the built-in login.
void ReadStoredLogin(ToolkitEnvironment& environment, DataProviderPorts& ports,
                     const std::string& fallbackUser, const std::string& fallbackPassword) {
  TDBConnection& db = environment.DBConnection;
  try {
    // Without a login-table opener or a cipher, these throws land in the catch-all and the
    // built-in login is used.
    if (!ports.openLoginTable) throw std::runtime_error("No database access");
    const std::unique_ptr<LoginTable> table = ports.openLoginTable();
    // The provider is taken from the current connection string up to the next ";", so the login
    // table is reached through the same OLE DB provider.
    const std::string provider =
        GetConnectionValue(environment.ConnectionString, kProviderPrefix, ";");
    try {
      // Windows authentication is tried first. Only a std::exception from it leads to the second
      // attempt with the caller's SQL login, and a failure of that attempt goes on to the
      // catch-all.
      table->Connect(kProviderPrefix + provider +
                     ";Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=" +
                     db.Databasename + ";Data Source=" + db.ServerName);
    } catch (const std::exception&) {
      table->Connect(kProviderPrefix + provider + ";Password=" + OleDbValue(fallbackPassword) +
                     ";Persist Security Info=True;User ID=" + OleDbValue(fallbackUser) +
                     ";Initial Catalog=" + db.Databasename + ";Data Source=" + db.ServerName);
    }
    const LoginTable::StoredLogin stored = table->ReadFirstRow();
    if (!ports.cipher) throw std::runtime_error("No credential cipher");
    // Both values are deciphered into locals before either field is assigned.
    std::string username = ports.cipher->DecryptCredential(stored.username);
    std::string password = ports.cipher->DecryptCredential(stored.password);
    db.Username = std::move(username);
    db.Password = std::move(password);
  } catch (...) {
    // Any failure, including exceptions not derived from std::exception, sets both fields, so
    // nothing raised here reaches BuildConnectionString.
    db.Username = kFallbackLoginUser;
    db.Password = kFallbackLoginPassword;
  }
}

}  // namespace

std::string BareFileName(const std::string& path) {
  // The last backslash, slash or colon ends the folder part. "C:\a\b.udl" gives "b.udl", "C:x.udl"
  // gives "x.udl", and a name with none of them comes back whole.
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::optional<std::string> SuiteDataFolder(Files& files) {
  // Checked first so that SpecialSubfolder's drive-root fallback is never returned as the suite
  // folder.
  if (!GetSpecialFolder(files, kCsidlAppData)) return std::nullopt;
  return SpecialSubfolder(files, kCsidlAppData, kSuiteDataSubfolder);
}

bool InitEnvironment(ToolkitEnvironment& environment, DataProviderPorts& ports,
                     const std::vector<std::string>& parameters) {
  FileStore& store = ports.store;
  environment.ProgramFolder = GetProgramFolder(ports.files);
  environment.SettingsKey = MakeSettingsKey(environment.ProgramFolder);
  // Set before the setting is read, since a default that is not an existing path is taken as a
  // name inside this folder.
  environment.DataLinksFolder =
      SpecialSubfolder(ports.files, kCsidlProgramFilesCommon, kDataLinksSubfolder);
  // Cleared so that a string from an earlier call cannot survive when no file is read below.
  environment.ConnectionString.clear();

  const std::string setting =
      ports.settings.ReadSetting(kDataProviderSection, kDefaultDataProviderSetting);
  // The setting is used as it stands when it names an existing file. Otherwise it is joined to
  // DataLinksFolder whether or not that file exists, and BuildConnectionString searches further.
  environment.DataProviderFile =
      store.FileExists(setting) ? setting : environment.DataLinksFolder + setting;

  for (const std::string& parameter : parameters) {
    // The test is an upper-cased substring check, so "a.udl" and "A.UDL.bak" both count. Every
    // such parameter is tried, and a later match overwrites an earlier one.
    if (!Contains(AsciiUpper(parameter), ".UDL")) continue;
    // For one parameter, the first candidate that exists wins: the parameter as given, then under
    // ProgramFolder, then under DataLinksFolder.
    for (const std::string& candidate :
         {parameter, environment.ProgramFolder + parameter, environment.DataLinksFolder + parameter}) {
      if (store.FileExists(candidate)) {
        environment.DataProviderFile = candidate;
        break;
      }
    }
  }

  // Only an existing file is read; otherwise ConnectionString stays empty and
  // BuildConnectionString does the search.
  if (store.FileExists(environment.DataProviderFile))
    environment.ConnectionString = ProviderString(store, environment.DataProviderFile);

  environment.SuiteDataFolder.clear();
  // A missing application-data folder, a false from CreateFolders or an exception all leave
  // SuiteDataFolder empty instead of failing the start-up.
  try {
    if (const std::optional<std::string> folder = SuiteDataFolder(ports.files))
      if (store.CreateFolders(*folder)) environment.SuiteDataFolder = *folder;
  } catch (const std::exception&) {
    environment.SuiteDataFolder.clear();
  }

  if (ports.progress) ports.progress->ProgressAppFile.clear();
  // The function returns true whenever it returns. Errors from the steps before the try, such as
  // reading the program folder, propagate to the caller.
  return true;
}

bool BuildConnectionString(ToolkitEnvironment& environment, DataProviderPorts& ports,
                           const std::string& fallbackUser, const std::string& fallbackPassword) {
  FileStore& store = ports.store;
  // A reference, so each resolution below is kept in environment.DataProviderFile.
  std::string& file = environment.DataProviderFile;
  try {
    // A string that already names a provider, in any letter case, skips the whole file search.
    if (!Contains(AsciiUpper(environment.ConnectionString), "PROVIDER=")) {
      if (!store.FileExists(file) && store.FileExists(environment.DataLinksFolder + file))
        file = environment.DataLinksFolder + file;
      if (!store.FileExists(file)) {
        const std::vector<std::string> found =
            FindFiles(ports.files, ports.messages, environment.DataLinksFolder, "*.udl");
        // Exactly one .udl file in the folder is taken and stored as the new default. None or
        // several go on to the notice and the chooser.
        if (found.size() == 1) {
          file = found.front();
          ports.settings.WriteSetting(kDataProviderSection, kDefaultDataProviderSetting, file);
        }
      }
      if (!store.FileExists(file)) {
        ports.messages.ShowNotice(MissingFileNotice(file));
        // ChooseDataProvider gives a bare name, which on cancel is the current file's own. The
        // joined path may therefore still not exist when it is read below.
        file = environment.DataLinksFolder +
               ChooseDataProvider(environment, ports.chooser, kDefaultDataProviderSetting);
      }
      environment.ConnectionString = ProviderString(store, file);
    }

    TDBConnection& db = environment.DBConnection;
    const std::string& text = environment.ConnectionString;
    db.Databasename = GetConnectionValue(text, "Initial Catalog=", ";");
    db.ServerName = GetConnectionValue(text, "Data Source=", ";");
    // A login value may be quoted (it holds ";" or a quote): read whole.
    db.Username = GetLoginValue(text, "User ID=");
    db.Password = GetLoginValue(text, "Password=");

    // Matched on the upper-cased string, so "Integrated Security=sspi" also counts.
    const bool integrated = Contains(AsciiUpper(text), "INTEGRATED SECURITY=SSPI");
    // On an SQL-authenticated string, a user or password that is blank after Trim sends the login
    // to the login table. The stored or built-in pair then replaces both fields.
    if ((Trim(db.Username).empty() || Trim(db.Password).empty()) && !integrated)
      ReadStoredLogin(environment, ports, fallbackUser, fallbackPassword);

    if (!integrated) {
      std::string& target = environment.ConnectionString;
      // The completed login is written back with Persist Security Info=True so that the connection
      // string keeps it. A Windows-authenticated string is left as it is.
      SetConnectionValue(target, "Persist Security Info=", ";", "True");
      SetConnectionValue(target, "Initial Catalog=", ";", db.Databasename);
      SetConnectionValue(target, "Data Source=", ";", db.ServerName);
      SetLoginValue(target, "User ID=", db.Username);
      SetLoginValue(target, "Password=", db.Password);
    }
    return true;
  } catch (const std::exception& error) {
    ports.messages.ShowError(
        std::string("Det gick inte att hämta användarnamn och lösenord till databasen!") + "\r\r" +
        error.what());
    return false;
  }
}

std::string ChooseDataProvider(ToolkitEnvironment& environment, DataProviderChooser* chooser,
                               const std::string& settingName) {
  std::optional<std::string> chosen;
  if (chooser) chosen = chooser->Choose(environment, settingName);
  // Without a chooser, or when it returns nothing, the current file's bare name is returned.
  return chosen ? *chosen : BareFileName(environment.DataProviderFile);
}

// ---- DataProvidersDialog ----

DataProvidersDialog::DataProvidersDialog(ToolkitEnvironment& environment,
                                         DataProvidersDialogPorts ports, DataProvidersView& view,
                                         std::string iniTextPosision)
    : IniTextPosision(std::move(iniTextPosision)),
      environment_(environment),
      ports_(ports),
      view_(view) {}

std::string DataProvidersDialog::CurrentDefault() {
  // Read afresh on each call and cut to its bare name, since the setting may hold a path while the
  // rows hold bare names.
  return BareFileName(ports_.settings.ReadSetting(kDataProviderSection, IniTextPosision));
}

void DataProvidersDialog::FillList(const std::string& selectName) {
  rows_.clear();
  try {
    // Folders that match the pattern are skipped, and rows hold names only, without the folder.
    for (const DirEntry& entry : ports_.files.Enumerate(environment_.DataLinksFolder + "*.udl"))
      if (!entry.isFolder) rows_.push_back(entry.name);
  } catch (const std::exception&) {
    // A missing folder lists no files; "Lägg till..." creates it.
  }
  view_.SetRows(rows_);
  int selected = -1;
  // The first row that matches in any letter case is selected. An empty name or no match selects
  // none (-1).
  if (!selectName.empty()) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (SameTextIgnoringCase(rows_[i], selectName)) {
        selected = static_cast<int>(i);
        break;
      }
    }
  }
  view_.SelectRow(selected);
}

void DataProvidersDialog::Activate() { FillList(CurrentDefault()); }

DataProvidersDialog::RowLook DataProvidersDialog::LookOfRow(int row, bool selected) {
  RowLook look{kRowTextColour, selected ? kSelectedRowColour : kRowColour};
  // The row index comes from the view and is checked against rows_. The default's row gets the
  // default text colour on either background.
  if (row >= 0 && static_cast<size_t>(row) < rows_.size() &&
      SameTextIgnoringCase(rows_[row], CurrentDefault()))
    look.textColour = kDefaultRowTextColour;
  return look;
}

std::string DataProvidersDialog::SelectedName() {
  const int row = view_.SelectedRow();
  // A view index outside rows_ counts as no selection.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return rows_[row];
}

std::optional<std::string> DataProvidersDialog::RequireSelection() {
  const std::string name = SelectedName();
  if (!name.empty()) return name;
  ports_.messages.ShowInfo(kChooseFirstText);
  view_.FocusList();
  return std::nullopt;
}

void DataProvidersDialog::OkClick() {
  if (!RequireSelection()) return;
  // Cleared so that the next BuildConnectionString reads a data-link file again instead of reusing
  // the old provider string.
  environment_.ConnectionString.clear();
  view_.Close(true);
}

void DataProvidersDialog::CancelClick() { view_.Close(false); }

void DataProvidersDialog::SetDefaultClick() {
  const std::optional<std::string> name = RequireSelection();
  if (!name) return;
  // Stores the bare name. Redraw lets LookOfRow, which rereads the default, give this row the
  // default text colour.
  ports_.settings.WriteSetting(kDataProviderSection, IniTextPosision, *name);
  view_.Redraw();
}

void DataProvidersDialog::AddClick() {
  const std::optional<std::string> name = view_.AskText("Ny DataProvider", "DataProviderns namn:");
  if (!name) return;
  const std::string folder = environment_.DataLinksFolder;
  // The typed name is used as it stands, with ".udl" appended.
  const std::string fileName = *name + ".udl";
  try {
    // The result of CreateFolders is not checked; only exceptions stop the add.
    ports_.store.CreateFolders(folder);
    ports_.store.CreateEmptyFile(folder + fileName);
  } catch (const std::exception& error) {
    ports_.messages.ShowError(error.what());
    return;
  }
  // The system's data-link editor fills the new, empty file.
  ports_.shell.Execute("open", folder + fileName, "", folder, ShowState::Normal);
  // Selects the new row by its file name, matched in any letter case.
  FillList(fileName);
}

void DataProvidersDialog::EditClick() {
  const std::optional<std::string> name = RequireSelection();
  if (!name) return;
  ports_.shell.Execute("open", environment_.DataLinksFolder + *name, "", "", ShowState::Normal);
}

void DataProvidersDialog::DeleteClick() {
  const std::optional<std::string> name = RequireSelection();
  if (!name) return;
  // Any answer other than Yes leaves the file in place.
  if (ports_.messages.AskYesNo("Radera DataProvider-filen " + *name) != Answer::Yes) return;
  try {
    ports_.store.RemoveFile(environment_.DataLinksFolder + *name);
  } catch (const std::exception& error) {
    ports_.messages.ShowError(error.what());
  }
  // The list is refilled even when removal failed, with no row selected.
  FillList("");
}

}  // namespace dbtools
