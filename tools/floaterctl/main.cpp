// floaterctl: the arguments arrive as UTF-8 and the output leaves as UTF-8, or as wide characters
// when it goes to a console (which would show UTF-8 bytes in its own code page).
#include <iostream>
#include <sstream>

#include "floaterctl/commands.h"

#ifdef _WIN32
#include "app/program_key.h"
#include "dbtools/data_providers.h"
#include "dbtools/environment.h"
#include "dbtools/login_table.h"
#include "dbtools/odbc_drivers.h"
#include "dbtools/oledb_translation.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/file_store_win32.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/shell_win32.h"
#include "dbtools/win32/wide.h"
#include "dbtools/win32/version_win32.h"
#include "dbtools/win32/workstation_win32.h"
#include "dicom/image_manager.h"
#include "update/win32/release_trust_win32.h"

namespace {

// Messages of the toolkit as lines on standard error; questions are answered "no".
class ConsoleMessages : public dbtools::Messages {
 public:
  explicit ConsoleMessages(std::ostream& err) : err_(err) {}
  void ShowInfo(const std::string& text) override { Line(text); }
  void ShowError(const std::string& text) override { Line(text); }
  void ShowNotice(const std::string& text) override { Line(text); }
  dbtools::Answer AskYesNo(const std::string& text) override {
    Line(text);
    return dbtools::Answer::No;
  }
  void ShowBalloon(const std::string&, const std::string& text, dbtools::ScreenPoint, int,
                   int) override {
    Line(text);
  }

 private:
  // Replaces each carriage return with a space and keeps line feeds, so the message "a\r\nb" is
  // written as "a \nb" and stays one line per line feed.
  void Line(std::string text) {
    for (char& c : text)
      if (c == '\r') c = ' ';
    err_ << text << '\n';
  }
  std::ostream& err_;
};

// The image count of the installation in the current folder, through its default data provider,
// with the floater's time-outs: one line per source and the total. A journal database or a source
// that cannot be reached ends with kExitRefused.
int DicomCount(const std::string& personnr, std::ostream& out, std::ostream& err,
               dbtools::SettingsStore& settings, win32::Win32Files& files) {
  ConsoleMessages messages(err);
  win32::Win32FileStore store;
  win32::Win32Shell shell;
  win32::Win32Workstation workstation;
  dbtools::CredentialCipher cipher;
  // The key is set before the cipher goes into the ports below.
  cipher.SetKey(app::Key());
  dbtools::ToolkitEnvironment env;
  dbtools::DataProviderPorts ports{files, store, settings, messages, nullptr, &cipher,
                                   dbtools::JournalLoginTableOpener(), nullptr};
  dbtools::InitEnvironment(env, ports, {});
  // Starts from an empty connection string, so the one used below is what BuildConnectionString
  // makes from the provider file.
  env.ConnectionString.clear();
  const std::string provider =
      settings.ReadSetting(dbtools::kDataProviderSection, dbtools::kDefaultDataProviderSetting);
  // A setting that names an existing file is used as it stands. Otherwise it is taken as a name in
  // the data links folder: "journal.udl" becomes DataLinksFolder + "journal.udl".
  env.DataProviderFile = store.FileExists(provider) ? provider : env.DataLinksFolder + provider;
  if (!dbtools::BuildConnectionString(env, ports, "", "")) return floaterctl::kExitRefused;
  dbtools::Connection journal("Database1", "floaterctl");
  // The driver list is passed as a function, so the installed ODBC drivers are read only when
  // OdbcConnectionString calls it.
  journal.ConnectionString =
      dbtools::OdbcConnectionString(env.ConnectionString, [] { return dbtools::InstalledOdbcDrivers(); });
  // A failure to connect or to begin the transaction becomes a CommandError with kExitRefused, so
  // it is printed as "floaterctl: <message>".
  try {
    journal.Connect();
    journal.BeginTrans();
  } catch (const std::exception& error) {
    throw floaterctl::CommandError(error.what(), floaterctl::kExitRefused);
  }
  dbtools::TNxAdoQuery toolkitQuery;
  toolkitQuery.SetConnection(&journal);
  dbtools::DatabaseToolkit toolkit(messages);
  toolkit.ToolkitQuery = &toolkitQuery;
  // Each counter switches its option on only when its value is exactly 1; 0 or any other value
  // leaves it off.
  dicom::DicomSwitches switches{true,
                                toolkit.GetCounterValue("DICOMSETTINGS", "USECITRIXAE") == 1,
                                toolkit.GetCounterValue("DICOMSETTINGS", "USECPNAMEAE") == 1};
  dicom::NetworkToolkit network;
  dicom::ImageSystem images(
      dicom::ImagePorts{toolkit, settings, workstation, messages, files, shell, network, {}, {}},
      switches);
  images.BuildImageManager();
  if (!images.ImageManagerInstance()) return floaterctl::kExitRefused;
  std::int32_t total = 0;
  bool failed = false;
  // Only sources marked AutoConnect are counted. A source that throws gets an error line, and the
  // other sources are still counted. Its count is added as CountSource left it, which is 0 if
  // nothing was set.
  for (auto& source : images.SourceList()->m_handlers) {
    if (!source->AutoConnect) continue;
    std::int32_t count = 0;
    try {
      dicom::CountSource(*source, personnr, count);
      out << source->servernamn << '\t' << count << '\n';
    } catch (const std::exception& error) {
      out << source->servernamn << "\terror: " << error.what() << '\n';
      failed = true;
    }
    total += count;
  }
  // The total is printed even after a failed source: counts of 3 and 4 print "total\t7", and the
  // exit code is still kExitRefused if either failed.
  out << "total\t" << total << '\n';
  return failed ? floaterctl::kExitRefused : floaterctl::kExitDone;
}

// A console gets the text as UTF-16 through WriteConsoleW. A pipe or file gets the UTF-8 bytes
// unchanged through WriteFile. Empty text or a missing handle writes nothing.
void Write(DWORD stdHandle, const std::string& utf8) {
  const HANDLE handle = ::GetStdHandle(stdHandle);
  if (utf8.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring text = win32::Wide(utf8);
    // The loop repeats until every unit is written, because a write can take only part of the
    // text. An error, or a write that takes nothing, ends the loop so that it cannot spin.
    for (size_t done = 0; done < text.size();) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                           &written, nullptr) || written == 0) {
        return;
      }
      done += written;
    }
  } else {
    for (size_t done = 0; done < utf8.size();) {
      DWORD written = 0;
      if (!::WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr) || written == 0) {
        return;
      }
      done += written;
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  floaterctl::Args args;
  // Each wide argument after the program name is converted to UTF-8, the form RunFloaterCtl
  // expects.
  for (int i = 1; i < argc; ++i) args.push_back(win32::Narrow(argv[i]));
  // Both streams are buffered and written only after the command ends, so all of standard output
  // comes before all of standard error.
  std::ostringstream out;
  std::ostringstream err;
  win32::Win32Registry registry;
  win32::Win32Files files;
  dbtools::SettingsStore settings(registry, [&files] { return dbtools::GetProgramFolder(files); });
  win32::CngReleaseSigner signer;
  win32::Win32VersionResource versions;
  const floaterctl::Context context{
      .out = out,
      .settings = &settings,
      .dicomCount =
          [&](const std::string& personnr, std::ostream& stream) {
            // The toolkit's messages during the count go into the same err buffer as the command's
            // own errors.
            return DicomCount(personnr, stream, err, settings, files);
          },
      .signer = &signer,
      .versions = &versions,
      .trustFor =
          [](const std::string& publicKey) {
            return std::make_unique<win32::CngReleaseTrust>(publicKey);
          },
      .switchLogFolder =
          [&files] {
            // The user's suite folder, where the floater keeps its switch log.
            return dbtools::SuiteDataFolder(files).value_or("");
          },
  };
  const int code = floaterctl::RunFloaterCtl(args, context, err);
  Write(STD_OUTPUT_HANDLE, out.str());
  Write(STD_ERROR_HANDLE, err.str());
  return code;
}

#else

// The arguments are passed on as the bytes they arrive in, with no settings store, count,
// cryptography or switch log, and the output is written directly to the standard streams.
int main(int argc, char** argv) {
  return floaterctl::RunFloaterCtl(floaterctl::Args(argv + 1, argv + argc), std::cout, std::cerr);
}

#endif
