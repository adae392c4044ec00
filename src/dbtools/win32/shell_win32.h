#pragma once
#include <windows.h>

#include "dbtools/shell.h"

namespace win32 {

class Win32Shell : public dbtools::Shell {
 public:
  // `owner` owns any message the shell shows while starting something; none: the desktop.
  explicit Win32Shell(HWND owner = nullptr) : owner_(owner) {}

  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  std::string ShortPath(const std::string& path) override;
  bool Execute(const std::string& verb, const std::string& file, const std::string& parameters,
               const std::string& folder, dbtools::ShowState show) override;
  bool StartProcessAndWait(const std::string& commandLine, dbtools::ShowState show) override;
  bool SetCurrentFolder(const std::string& folder) override;

 private:
  HWND owner_;
};

}  // namespace win32
