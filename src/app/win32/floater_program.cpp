#include "app/win32/floater_program.h"

#include <shellapi.h>

#include <exception>
#include <memory>
#include <optional>

#include "app/floater_form.h"
#include "app/patient_messages.h"
#include "app/single_instance.h"
#include "app/win32/floater_window.h"
#include "dbtools/environment.h"
#include "dbtools/message_routines.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/desktop_win32.h"
#include "dbtools/win32/dialogs_win32.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/shell_win32.h"

namespace win32 {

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
  // Before any window of our own exists, so that the second process never shows one.
  if (app::ForwardToRunningInstance(desktop, messageIds,
                                    arguments.empty() ? std::string() : arguments.front()))
    return 0;

  Win32Registry registry;
  Win32Files files;
  Win32Shell shell;
  Win32Dialogs dialogs;
  dbtools::MessageRoutines messages(dialogs);
  // The program folder as the program started, whatever the current folder becomes later.
  std::optional<std::string> programFolder;
  auto ProgramFolder = [&]() -> std::string {
    if (!programFolder) programFolder = dbtools::GetProgramFolder(files);
    return *programFolder;
  };
  dbtools::SettingsStore settings(registry, ProgramFolder);

  std::unique_ptr<FloaterWindow> window;
  try {
    window = std::make_unique<FloaterWindow>(instance, messageIds);
  } catch (const std::exception& error) {
    messages.ShowError(error.what());
    return 1;
  }
  window->ReportErrorsTo(&messages);
  app::TOrvenaFloaterFrm form(app::FloaterPorts{*window, window->Timers(), settings, desktop,
                                                shell, messages, ProgramFolder},
                              messageIds, arguments);
  window->Attach(&form);
  try {
    form.FormCreate();
  } catch (const std::exception& error) {
    // Start-up stops where it failed; the window is still shown.
    messages.ShowError(error.what());
  }
  window->Show();
  const int exitCode = window->RunMessageLoop();
  window->Attach(nullptr);
  return exitCode;
}

}  // namespace win32
