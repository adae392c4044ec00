#pragma once
// An in-memory disk for code that both lists folders (the files port) and reads, creates and
// deletes files (the file-contents port): one tree serves both.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbtools/file_store.h"
#include "fakes/fake_files.h"

namespace fakes {

class FakeDisk : public FakeFiles, public dbtools::FileStore {
 public:
  // Adds a file with its bytes (and its missing folders); replaces an existing one.
  void AddFile(const std::string& path, const std::string& bytes = "");
  // A text file in UTF-16 little endian with its byte-order mark, as data-link files are stored.
  void AddUtf16File(const std::string& path, const std::string& utf8Text);
  // The bytes of a file; nothing when it does not exist.
  std::optional<std::string> Content(const std::string& path) const;

  bool FileExists(const std::string& path) override;
  std::optional<std::string> ReadBytes(const std::string& path) override;
  bool CreateFolders(const std::string& path) override;
  void CreateEmptyFile(const std::string& path) override;
  void WriteBytes(const std::string& path, const std::string& bytes) override;
  void RemoveFile(const std::string& path) override;
  std::vector<dbtools::DirEntry> Enumerate(const std::string& pattern) override;

  // Paths (any letter case) that exist but cannot be read, created or deleted.
  std::set<std::string> unreadable;
  std::set<std::string> uncreatable;
  std::set<std::string> undeletable;
  // Folders CreateFolders was asked for, in order.
  std::vector<std::string> createdFolders;

 private:
  struct File {
    std::string path;
    std::string bytes;
  };
  std::string Resolve(const std::string& path) const;
  const File* Find(const std::string& path) const;
  bool FolderExists(const std::string& folder);

  std::map<std::string, File> files_;  // by folded full path
};

}  // namespace fakes
