#pragma once
// The files port on the real file system and shell.
#include "dbtools/files.h"

namespace win32 {

class Win32Files : public dbtools::Files {
 public:
  std::optional<std::string> CurrentDirectory() override;
  std::string ModulePath() override;
  std::string LongPath(const std::string& path) override;
  std::string TempPath() override;
  std::optional<std::string> SpecialFolder(int csidl) override;
  std::vector<dbtools::DirEntry> Enumerate(const std::string& pattern) override;
};

}  // namespace win32
