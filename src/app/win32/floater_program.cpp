#include "app/win32/floater_program.h"

#include <shellapi.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "app/batch_run.h"
#include "app/floater_form.h"
#include "app/journal_link.h"
#include "app/lookup.h"
#include "app/patient_messages.h"
#include "app/received_personnr.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/sync.h"
#include "app/tool_button.h"
#include "app/watcher.h"
#include "app/win32/floater_window.h"
#include "app/win32/progress_host_win32.h"
#include "app/win32/switch_log_win32.h"
#include "app/win32/tools_form_win32.h"
#include "app/win32/ui_waiting.h"
#include "app/win32/warning_form.h"
#include "dbtools/environment.h"
#include "dbtools/login_table.h"
#include "dbtools/message_routines.h"
#include "dbtools/norlent_tools.h"
#include "dbtools/odbc_drivers.h"
#include "dbtools/progress_display.h"
#include "dbtools/settings_store.h"
#include "dbtools/waiting.h"
#include "dbtools/win32/data_providers_win32.h"
#include "dbtools/win32/desktop_win32.h"
#include "dbtools/win32/dialogs_win32.h"
#include "dbtools/win32/file_store_win32.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/progress_window_win32.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/shell_win32.h"
#include "dbtools/win32/version_win32.h"
#include "dbtools/win32/workstation_win32.h"
#include "dbtools/workstation.h"
#include "dicom/image_manager.h"
#include "update/server_row.h"
#include "update/update_program.h"
#include "update/win32/release_trust_win32.h"
#include "update/win32/update_window.h"

namespace win32 {
namespace {

dbtools::DateTime LocalNow() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return dbtools::DateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                           t.wMilliseconds * 1000};
}

// The system's short date and long time, as the batch log's start line shows them.
std::string LocalDateTimeText() {
  wchar_t date[100] = {};
  wchar_t time[100] = {};
  ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 100,
                    nullptr);
  ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, nullptr, nullptr, time, 100);
  return Narrow(date) + " " + Narrow(time);
}

}  // namespace

std::vector<std::string> CommandLineArguments() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (!argv) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

int RunFloater(HINSTANCE instance) {
  const std::vector<std::string> arguments = CommandLineArguments();
  Win32Desktop desktop;
  const app::PatientMessages messageIds = app::RegisterPatientMessages(desktop);
  // A batch run may have nobody at the screen: its boxes go to its log and answer themselves,
  // and its exit code says how it ended.
  std::optional<app::BatchRun> batchRun;
  if (app::IsBatchRun(arguments)) batchRun.emplace(LocalDateTimeText(), SessionDesktopVisible());
  // Before any window of our own exists, so that the second process never shows one. The batch
  // runs itself: the running floater would take "UPDATE_ALL" for a number and do nothing, and the
  // run would end as if it had gone through.
  if (!batchRun &&
      app::ForwardToRunningInstance(desktop, messageIds,
                                    arguments.empty() ? std::string() : arguments.front()))
    return 0;

  Win32Registry registry;
  Win32Files files;
  Win32FileStore store;
  Win32Shell shell;
  Win32VersionResource versions;
  Win32Dialogs screenDialogs;
  std::optional<app::UnattendedDialogs> unattendedDialogs;
  if (batchRun) unattendedDialogs.emplace(screenDialogs, *batchRun);
  dbtools::Dialogs& dialogs = unattendedDialogs ? static_cast<dbtools::Dialogs&>(*unattendedDialogs)
                                                : screenDialogs;
  dbtools::MessageRoutines messages(dialogs);
  // Ends a batch run that stops before its batch has written the log: the log of the start.
  auto EndBatchBefore = [&batchRun, &files, &store](app::BatchExit exit) {
    return batchRun->EndBeforeBatch(exit, store, app::BatchLogPath(files));
  };
  // The program folder as the program started, whatever the current folder becomes later.
  std::optional<std::string> programFolder;
  auto ProgramFolder = [&]() -> std::string {
    if (!programFolder) programFolder = dbtools::GetProgramFolder(files);
    return *programFolder;
  };
  dbtools::SettingsStore settings(registry, ProgramFolder);

  app::FloaterDatabases databases(messages);
  std::string activeStyle = app::kWindowsStyle;
  auto ActiveStyleName = [&activeStyle] { return activeStyle; };

  std::unique_ptr<FloaterWindow> window;
  Win32ProgressHost progressHost(ProgressHostParts{
      .parameters = arguments,
      .applicationWindow = [&window] { return window ? window->ApplicationWindow() : nullptr; },
      .mainFormWindow = [&window] { return window ? window->MainWindow() : nullptr; },
      .activeStyleName = ActiveStyleName,
      .suiteDataFolder = [&databases] { return databases.Environment.SuiteDataFolder; },
      .programFolder = ProgramFolder,
      .toolkit = &databases.Toolkit});
  Win32StatusWindow statusWindow(messages, ActiveStyleName);
  dbtools::ProgressDisplay progress(desktop, shell, versions, statusWindow, progressHost);
  messages.AttachProgress(&progress);

  try {
    window = std::make_unique<FloaterWindow>(instance, messageIds);
  } catch (const std::exception& error) {
    messages.ShowError(error.what());
    return 1;
  }
  // The hidden tools form: it disconnects around a suspend and reconnects on a timer after the
  // resume.
  dbtools::TfrmNorlentTools tools(messages, databases.Registry, window->Timers());
  ToolsForm toolsForm(tools);
  window->ReportErrorsTo(&messages);
  app::TOrvenaFloaterFrm form(app::FloaterPorts{*window, window->Timers(), settings, desktop,
                                                shell, messages, ProgramFolder},
                              messageIds, arguments);
  window->Attach(&form);

  Win32DataProviderChooser chooser(
      dbtools::DataProvidersDialogPorts{files, store, shell, settings, messages}, ActiveStyleName);
  std::optional<app::UnattendedChooser> unattendedChooser;
  if (batchRun) unattendedChooser.emplace(*batchRun);
  app::StartupPorts startupPorts{files, store, settings, messages, *window};
  startupPorts.chooser = unattendedChooser ? static_cast<dbtools::DataProviderChooser*>(
                                                 &*unattendedChooser)
                                           : &chooser;
  startupPorts.openLoginTable = dbtools::JournalLoginTableOpener();
  startupPorts.installedDrivers = [] { return dbtools::InstalledOdbcDrivers(); };
  startupPorts.progress = &progress;
  startupPorts.createLoginForm = [&activeStyle, &batchRun]() -> std::unique_ptr<dbtools::LoginForm> {
    if (batchRun) return std::make_unique<app::UnattendedLoginForm>(*batchRun);
    return std::make_unique<TFrmLogin>(activeStyle);
  };
  startupPorts.setHourglass = [&progressHost](bool on) { progressHost.SetHourglass(on); };
  startupPorts.parameters = arguments;
  // The resume handling can run while a tick waits on another program: it asks for a tick
  // rather than running one inside the other.
  app::DentalWatcher* watcherForResume = nullptr;
  startupPorts.setRestoreCallback = [&tools, &watcherForResume] {
    tools.frestoredatabaseconnectioncallbackfunktion =
        [&watcherForResume](dbtools::TfrmNorlentTools&) {
          if (watcherForResume) watcherForResume->RequestTick();
        };
  };
  startupPorts.applyStyle = [&activeStyle, &window](const std::string& name) {
    if (!app::ApplyStyle(*window, name)) return false;
    activeStyle = name;
    return true;
  };
  // The update client's hidden form: created once, lives until the program ends.
  std::unique_ptr<UpdateWindow> updateWindow;
  std::unique_ptr<update::TfrmUpdateProgram> updateProgram;
  Win32UpdateFiles updateFiles;
  Win32Workstation workstation;
  // The clinic's public key, read once: program files are installed and started only when signed.
  const CngReleaseTrust releaseTrust(update::ReadMachinePublicKey(settings));
  const std::string updateKey = update::UpdateRegistryKey(settings.SettingsKey());
  try {
    updateWindow = std::make_unique<UpdateWindow>();
    updateProgram = std::make_unique<update::TfrmUpdateProgram>(update::UpdatePorts{
        .sockets = *updateWindow,
        .timers = *updateWindow,
        .loop = *updateWindow,
        .files = updateFiles,
        .shell = shell,
        .versions = versions,
        .messages = messages,
        .progress = progress,
        .cipher = databases.Cipher,
        .modulePath = files.ModulePath(),
        .parameters = arguments,
        .programFolder = ProgramFolder,
        .suiteDataFolder = [&databases] { return databases.Environment.SuiteDataFolder; },
        .tempFolder = [&files] { return dbtools::GetTempFolder(files); },
        .workstationName = [&workstation, &messages] {
          return dbtools::GetWorkstationName(workstation, messages);
        },
        .machineSetting =
            [&settings](const std::string& name) {
              return update::ReadMachineUpdateSetting(settings, name);
            },
        .readUserSetting =
            [&settings, updateKey](const std::string& name) {
              return settings.ReadRegistryString(dbtools::RegistryRoot::CurrentUser, updateKey,
                                                 name);
            },
        .writeUserSetting =
            [&settings, updateKey](const std::string& name, const std::string& value) {
              settings.WriteRegistryString(dbtools::RegistryRoot::CurrentUser, updateKey, name,
                                           value);
            },
        .wallClock = [] { return std::chrono::system_clock::now(); },
        .readServerRow = [&databases] { return update::ReadServerRow(databases.Toolkit); },
        .writeServerRow =
            [&databases](const update::ServerEndpoint& endpoint) {
              update::WriteServerRow(databases.Toolkit, endpoint);
            },
        .inputBox =
            [&batchRun](const std::string& caption, const std::string& prompt,
                        const std::string& value) {
              if (batchRun) {
                batchRun->Note(app::UnshownFormLine(caption));
                return value;
              }
              return InputQuery(nullptr, caption, prompt, value).value_or(value);
            },
        .exitProcess = [&window](int code) { window->EndProcess(code); },
        .programNumber = 0,
        .trust = &releaseTrust});
  } catch (const std::exception& error) {
    messages.ShowError(error.what());
  }
  if (updateProgram) {
    startupPorts.NxCheckForNewExeFile = [&updateProgram](const std::string& path) {
      std::string file = path;
      return updateProgram->NxCheckForNewExeFile(file);
    };
    // Only where updates are switched on: the update server is not contacted (nor asked for)
    // otherwise.
    progress.fetchNewestProgressApp = [&updateProgram, &databases](const std::string& file) {
      if (databases.Toolkit.GetCounterValue("Internet", "AutoUppdateraTovald32") != 1) return;
      std::string path = file;
      updateProgram->NxCheckForNewExeFile(path);
    };
  }
  // A copy in the per-user suite folder could have been put there by anyone; the program
  // folder's is the administrator's.
  progress.trustedToStart = [&updateProgram, &releaseTrust, &databases](const std::string& file) {
    const std::string& suite = databases.Environment.SuiteDataFolder;
    if (suite.empty() || !update::SameFileName(file.substr(0, suite.size()), suite)) return true;
    return updateProgram ? updateProgram->SuiteCopyTrusted(file) : !releaseTrust.KeySet();
  };
  // The tool button; the shell messages of its starts belong to the floater window.
  Win32Shell toolShell(window->MainWindow());
  app::ToolButton toolButton(databases.Database1,
                             app::ToolButtonPorts{*window, desktop, toolShell, *window});
  startupPorts.setUpToolButton = [&toolButton] { toolButton.SetUp(); };
  form.seams.toolButtonClick = [&toolButton] { toolButton.Click(); };
  app::FloaterStartup startup(databases, std::move(startupPorts), form);

  // The image sources and their count, built on the first count request.
  dicom::NetworkToolkit dicomToolkit;
  dicom::ImageSystem images(
      dicom::ImagePorts{databases.Toolkit, settings, workstation, messages, files, shell,
                        dicomToolkit,
                        [&progress](const std::string& caption, const std::string& status,
                                    int onlyIfReady) {
                          progress.ShowProgress(caption, status, onlyIfReady);
                        },
                        [&progress](bool force) { progress.HideProgress(force); },
                        [&progress](const std::string& caption, const std::string& status) {
                          progress.ShowStatus(caption, status);
                        }},
      {});

  app::JournalLink journal(desktop, shell, ProgramFolder, [&form] { return form.LookupPersonnr; });
  app::PatientLookup lookup(
      app::LookupPorts{form, *window, messages, databases.Database1, journal});
  lookup.processMessages = [&progressHost] { progressHost.ProcessMessages(); };
  lookup.repaint = [&window] { window->PaintNow(); };
  lookup.now = LocalNow;
  app::ConnectLookup(form, lookup);

  // A number announced by the journal program: looked up without switching back, or warned
  // about when the dental records system shows another patient.
  TfrmVarning warning([&window] { return window ? window->MainWindow() : nullptr; });
  app::ReceivedPersonnr received(form, *window, warning,
                                 [&lookup](const std::string& text, bool allowSwitch) {
                                   lookup.LookupPatient(text, allowSwitch, app::kCauseJournalProgram);
                                 });
  app::ConnectReceivedPersonnr(form, received);

  app::PatientSync sync(app::SyncPorts{form, *window, messages, databases.Database1,
                                       databases.lopnrDatabase, databases.Q9Database, lookup,
                                       journal, files, store, shell});
  sync.processMessages = [&progressHost] { progressHost.ProcessMessages(); };
  sync.nowText = LocalDateTimeText;
  app::ConnectSync(form, lookup, sync);
  if (batchRun) sync.batchRun = &*batchRun;

  app::DentalWatcher watcher(
      form, *window, desktop, settings,
      // Closed by the program (a suspend, a reset) rather than dropped: a link that dropped is
      // connected again by the lookup's next command, so the watcher must go on to it.
      [&databases] { return databases.Database1.Opened() && databases.Q9Database.Opened(); },
      [&lookup](const std::string& personnr) { lookup.LookupPatient(personnr, true); },
      &window->Timers());
  watcher.connectionChanges = [&tools] { return tools.ConnectionChanges(); };
  watcherForResume = &watcher;

  // Opened once the suite folder is known; its menu line says whether lines were lost.
  std::unique_ptr<app::FileSwitchLog> switchLog;
  window->beforeMenu = [&window, &switchLog] {
    window->SetMenuCaption("Patientbyteslogg1", app::SwitchLogMenuCaption(switchLog.get()));
  };
  form.seams.startup = [&] {
    images.ClearImageManager();
    startup.Run();
    switchLog = OpenSwitchLog(settings, databases.Environment.SuiteDataFolder, workstation);
    form.switchLog = switchLog ? switchLog.get() : &app::NoSwitchLog();
    lookup.SetDatabaseVersion(databases.DatabaseVersion);
    lookup.dicomActive = databases.DicomImageAccess;
    lookup.useOnlyDicom = databases.USEONLYDICOM;
    images.switches = {databases.DicomImageAccess, databases.USECITRIXAE, databases.USECPNAMEAE};
    lookup.dicomDataSetCount = [&images](const std::string& personnr) {
      return images.GetDicomImageCount(personnr);
    };
  };
  form.seams.watcherTick = [&watcher] { watcher.Timer3Timer(); };
  form.seams.resetDentalConnection = [&startup] { startup.ResetDentalConnection(); };
  form.seams.closeConnections = [&startup] { startup.CloseConnections(); };

  // From here every wait of this thread keeps the window alive, and a lookup whose patient has
  // left the dental records system's screen is given up at its next wait.
  UiWaiting waiting(window->MainWindow(),
                    [&form] { return form.lookupReading && form.lookupSuperseded; });
  const dbtools::ScopedWaiting waitingHere(waiting);

  // The window outlives the form and the message routines the progress display: neither may be
  // reached once the program ends.
  auto Detach = [&window, &messages] {
    window->Attach(nullptr);
    messages.AttachProgress(nullptr);
  };
  // Before anything of the start: settings and dialogs would belong to the wrong folder.
  try {
    if (const std::optional<std::string> missing =
            app::NoInstallationMessage(files, store, settings)) {
      if (batchRun) {
        messages.ShowInfo(*missing + "\r\rUppdateringen av alla patienter avbryts.");
        Detach();
        return EndBatchBefore(app::BatchExit::NoInstallation);
      }
      messages.ShowInfo(*missing);
    }
  } catch (const std::exception& error) {
    messages.ShowError(error.what());
  }
  // The program ends early only when a newer copy has been started, which goes on with the batch.
  if (batchRun) {
    window->endingProcess = [&EndBatchBefore](int) {
      return EndBatchBefore(app::BatchExit::NewerVersionStarted);
    };
  }
  try {
    form.FormCreate();
  } catch (const std::exception& error) {
    // Start-up stops where it failed; the window is still shown.
    messages.ShowError(error.what());
  }
  progressHost.SetHourglass(false);
  window->Show();
  int exitCode = window->RunMessageLoop();
  Detach();
  if (batchRun) {
    // The batch ended the run itself and wrote its log; otherwise the start did not get that far.
    if (const std::optional<app::BatchExit> ended = batchRun->Ended())
      return static_cast<int>(*ended);
    exitCode = EndBatchBefore(form.closeNow ? app::BatchExit::NotConnected
                                            : app::BatchExit::StoppedEarly);
  }
  return exitCode;
}

}  // namespace win32
