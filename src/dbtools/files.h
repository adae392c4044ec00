#pragma once
// The shell-and-files port: what the toolkit needs of the file system and the shell.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbtools {

struct DirEntry {
  std::string name;  // the entry's own name, without its folder
  bool isFolder = false;
  // A file's size and last write (in the system's units) as the enumeration gives them: they
  // tell whether a file changed without opening it.
  std::uint64_t size = 0;
  std::int64_t lastWrite = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // The process's current directory, without a trailing backslash unless it is a drive root;
  // nothing when it cannot be read.
  virtual std::optional<std::string> CurrentDirectory() = 0;
  // The full path of the running program file.
  virtual std::string ModulePath() = 0;
  // The path with every existing part in the letter case stored on disk; the path itself when
  // it cannot be expanded.
  virtual std::string LongPath(const std::string& path) = 0;
  // The user's temporary folder as the system gives it; empty when it gives none.
  virtual std::string TempPath() = 0;
  // A shell special folder (CSIDL); nothing when the system has none.
  virtual std::optional<std::string> SpecialFolder(int csidl) = 0;
  // The entries matching a pattern such as "C:\dir\*" or "C:\dir\*.udl", in the order the system
  // enumerates them ("." and ".." included when it returns them). Raises with the system's message
  // when the folder cannot be enumerated; a pattern that matches nothing gives an empty list.
  virtual std::vector<DirEntry> Enumerate(const std::string& pattern) = 0;
};

}  // namespace dbtools
