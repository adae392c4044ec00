/*
 * Wraps file and folder checks, short-path conversion, ShellExecute and CreateProcess behind the
 * shell port. Both existence checks rest on GetFileAttributesW and differ only in the directory
 * flag. ShortPath returns the input unchanged whenever the conversion fails. StartProcessAndWait
 * changes the process-wide current folder before starting the program, and that change stays after
 * it returns.
 */
#include "dbtools/win32/shell_win32.h"

#include <vector>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"  // brings <windows.h>, which <shellapi.h> needs first

#include <shellapi.h>

namespace win32 {
namespace {

// Normal and any value outside the listed states give SW_SHOWNORMAL.
int ShowCommand(dbtools::ShowState show) {
  switch (show) {
    case dbtools::ShowState::Minimized: return SW_SHOWMINNOACTIVE;
    case dbtools::ShowState::NoActivate: return SW_SHOWNOACTIVATE;
    case dbtools::ShowState::Hidden: return SW_HIDE;
    case dbtools::ShowState::Normal: break;
  }
  return SW_SHOWNORMAL;
}

}  // namespace

bool Win32Shell::FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Shell::FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Win32Shell::ShortPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  // With no buffer the call returns the size needed including the terminating zero; the second
  // call returns the length without it.
  const DWORD needed = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::vector<wchar_t> buffer(needed);
  const DWORD length = ::GetShortPathNameW(wide.c_str(), buffer.data(), needed);
  // A length of needed or more means the buffer was too small for the result, and the original
  // path is returned.
  if (length == 0 || length >= needed) return path;
  return Narrow(std::wstring_view(buffer.data(), length));
}

bool Win32Shell::Execute(const std::string& verb, const std::string& file,
                         const std::string& parameters, const std::string& folder,
                         dbtools::ShowState show) {
  const std::wstring wVerb = Wide(verb), wFile = Wide(file), wParams = Wide(parameters),
                     wFolder = Wide(folder);
  // Empty verb, parameters or folder are passed as null, so the shell uses its default verb and
  // the current folder.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      owner_, verb.empty() ? nullptr : wVerb.c_str(), wFile.c_str(),
      parameters.empty() ? nullptr : wParams.c_str(), folder.empty() ? nullptr : wFolder.c_str(),
      ShowCommand(show)));
  return result > 32;  // ShellExecute's documented success threshold
}

namespace {
constexpr DWORD kInputIdleLimitMs = 2000;
}  // namespace

bool Win32Shell::StartProcessAndWait(const std::string& commandLine, dbtools::ShowState show) {
  // The current folder becomes the folder part of the command line; a failure is ignored.
  const auto slash = commandLine.find_last_of('\\');
  if (slash != std::string::npos) {
    std::string folder = commandLine.substr(0, slash);
    if (!folder.empty() && folder.front() == '"') folder.erase(0, 1);
    SetCurrentFolder(folder);
  }
  STARTUPINFOW startup{sizeof(startup)};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(ShowCommand(show));
  PROCESS_INFORMATION process{};
  std::wstring mutableLine = Wide(commandLine);  // CreateProcessW may write into it
  if (!::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &process))
    return false;
  // Both handles are closed on return; the started process keeps running and is not waited on to
  // exit.
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  // Bounded: a program that never becomes idle must not hold the user interface.
  ::WaitForInputIdle(processHandle.get(), kInputIdleLimitMs);
  return true;
}

bool Win32Shell::SetCurrentFolder(const std::string& folder) {
  return ::SetCurrentDirectoryW(Wide(folder).c_str()) != 0;
}

}  // namespace win32
