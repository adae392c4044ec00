#include "app/win32/switch_log_win32.h"

#include <windows.h>

#include "app/floater_form.h"
#include "dbtools/messages.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

app::LogTime LocalLogTime() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string WindowsUser() {
  wchar_t name[257] = {};
  DWORD size = 257;
  return ::GetUserNameW(name, &size) ? NarrowZ(name) : std::string();
}

// The name the clinic knows the seat by: the client computer's in a remote session. Quietly: a
// name that cannot be had is no reason for a box, and the computer's own name stands in.
std::string SeatName(dbtools::Workstation& workstation) {
  dbtools::NoMessages quiet;
  const std::string name = dbtools::GetWorkstationName(workstation, quiet);
  return name.empty() ? workstation.GetLocalComputerName() : name;
}

}  // namespace

std::unique_ptr<app::FileSwitchLog> OpenSwitchLog(dbtools::SettingsStore& settings,
                                                  const std::string& suiteDataFolder,
                                                  dbtools::Workstation& workstation) {
  if (suiteDataFolder.empty() ||
      settings.ReadSetting(app::kFloaterSection, "AuditLog") == "0")
    return nullptr;
  return std::make_unique<app::FileSwitchLog>(
      std::make_unique<Win32SwitchLogFolder>(suiteDataFolder), LocalLogTime,
      SeatName(workstation), WindowsUser());
}

std::optional<std::uint64_t> Win32SwitchLogFolder::Size(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Wide(folder_ + name).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Win32SwitchLogFolder::Append(const std::string& name, const std::string& bytes) {
  // Appending only: several floaters of one user (a terminal server's sessions) may share it.
  UniqueHandle file(::CreateFileW(Wide(folder_ + name).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

std::vector<std::string> Win32SwitchLogFolder::Names() {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  UniqueFindHandle find(::FindFirstFileW(Wide(folder_ + "*.log").c_str(), &found));
  if (!find.valid()) return names;
  do {
    names.push_back(NarrowZ(found.cFileName));
  } while (::FindNextFileW(find.get(), &found));
  return names;
}

void Win32SwitchLogFolder::Remove(const std::string& name) {
  ::DeleteFileW(Wide(folder_ + name).c_str());
}

}  // namespace win32
