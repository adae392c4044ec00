#pragma once
// The switch log on this workstation: its monthly files in the user's suite folder.
#include <memory>
#include <string>

#include "app/switch_log.h"
#include "dbtools/settings_store.h"
#include "dbtools/workstation.h"

namespace win32 {

// The log, or nothing when the setting "AuditLog" is "0" or there is no suite folder.
std::unique_ptr<app::FileSwitchLog> OpenSwitchLog(dbtools::SettingsStore& settings,
                                                  const std::string& suiteDataFolder,
                                                  dbtools::Workstation& workstation);

// A folder's monthly log files through the file system.
class Win32SwitchLogFolder : public app::SwitchLogFolder {
 public:
  // `folder` ends with a backslash.
  explicit Win32SwitchLogFolder(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::uint64_t> Size(const std::string& name) override;
  bool Append(const std::string& name, const std::string& bytes) override;
  std::vector<std::string> Names() override;
  void Remove(const std::string& name) override;

 private:
  std::string folder_;
};

}  // namespace win32
