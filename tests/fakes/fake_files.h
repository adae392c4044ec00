#pragma once
// An in-memory file system for the files port: a tree of folders and files whose enumeration
// order is the order they were added in.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/files.h"

namespace fakes {

// '*' (any run of characters) and '?' (one character) against a name, ignoring ASCII letter case.
bool WildcardMatch(const std::string& mask, const std::string& name);

class FakeFiles : public dbtools::Files {
 public:
  // Paths are Windows paths ("C:\Apps\x.udl") in the letter case stored on disk; lookups ignore
  // case. Adding a file or folder adds its missing parent folders first.
  void AddFile(const std::string& path, std::uint64_t size = 0, std::int64_t lastWrite = 0);
  // A file written anew: its size and last write as the enumeration will give them.
  void SetStamp(const std::string& path, std::uint64_t size, std::int64_t lastWrite);
  void AddFolder(const std::string& path);
  // Every enumeration of this pattern (e.g. "C:\Data\Locked\*") raises with `message`.
  void FailEnumeration(const std::string& pattern, const std::string& message);

  std::optional<std::string> CurrentDirectory() override { return currentDirectory; }
  std::string ModulePath() override { return modulePath; }
  std::string LongPath(const std::string& path) override;
  std::string TempPath() override { return tempPath; }
  std::optional<std::string> SpecialFolder(int csidl) override;
  std::vector<dbtools::DirEntry> Enumerate(const std::string& pattern) override;

  std::optional<std::string> currentDirectory = "C:\\Apps";  // nothing: cannot be read
  std::string modulePath = "C:\\Apps\\floater.exe";
  std::string tempPath = "C:\\Temp\\";
  std::map<int, std::string> specialFolders;
  bool dotEntries = true;  // enumerations of a folder other than a drive root start with "." ".."
  std::vector<std::string> enumerated;  // every pattern asked for, in order

 private:
  struct Entry {
    std::string path;
    bool isFolder;
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;
  };
  const Entry* Find(const std::string& path) const;
  Entry* Find(const std::string& path) {
    return const_cast<Entry*>(static_cast<const FakeFiles*>(this)->Find(path));
  }
  void Add(const std::string& path, bool isFolder);

  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, std::string>> failures_;
};

}  // namespace fakes
