#pragma once
// The file-contents port: the few files the toolkit reads, creates and deletes itself (data-link
// files and the folders that hold them).
#include <optional>
#include <string>

namespace dbtools {

class FileStore {
 public:
  virtual ~FileStore() = default;

  // A file (not a folder) of that path exists; a bare name is taken from the current folder.
  virtual bool FileExists(const std::string& path) = 0;
  // The whole content of a file; nothing when it cannot be read.
  virtual std::optional<std::string> ReadBytes(const std::string& path) = 0;
  // Creates a folder with every missing parent; true when it exists afterwards.
  virtual bool CreateFolders(const std::string& path) = 0;
  // Creates the file, or empties an existing one. Raises with the system's message.
  virtual void CreateEmptyFile(const std::string& path) = 0;
  // Creates the file with these bytes, replacing an existing one. Raises with the system's
  // message.
  virtual void WriteBytes(const std::string& path, const std::string& bytes) = 0;
  // Raises with the system's message when the file cannot be deleted.
  virtual void RemoveFile(const std::string& path) = 0;
};

}  // namespace dbtools
