/*
 * Keeps file contents in a map keyed by the lower-cased full path, alongside the folder tree
 * inherited from FakeFiles. Adding a file updates both, but removing one drops only its bytes, so
 * Enumerate filters the tree through the map. Relative paths are resolved against the current
 * directory, and the unreadable, uncreatable and undeletable sets make individual paths fail.
 */
#include "fakes/fake_disk.h"

#include <stdexcept>

#include "dbtools/strconv.h"

namespace fakes {
namespace {

std::string Folded(const std::string& path) {
  std::string result = path;
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string WithoutTrailingBackslash(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

bool Listed(const std::set<std::string>& paths, const std::string& path) {
  for (const std::string& entry : paths)
    if (Folded(WithoutTrailingBackslash(entry)) == Folded(WithoutTrailingBackslash(path)))
      return true;
  return false;
}

// For example, C:\a\b.txt gives C:\a; a path without a backslash gives an empty string.
std::string ParentOf(const std::string& path) {
  const size_t separator = path.find_last_of('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

std::string FakeDisk::Resolve(const std::string& path) const {
  // A colon anywhere, or a leading double backslash, marks a path as absolute; with current
  // directory C:\w, x.txt becomes C:\w\x.txt.
  const bool absolute = path.find(':') != std::string::npos || path.rfind("\\\\", 0) == 0;
  if (absolute || !currentDirectory) return path;
  return *currentDirectory + "\\" + path;
}

const FakeDisk::File* FakeDisk::Find(const std::string& path) const {
  const auto found = files_.find(Folded(Resolve(path)));
  return found == files_.end() ? nullptr : &found->second;
}

void FakeDisk::AddFile(const std::string& path, const std::string& bytes) {
  FakeFiles::AddFile(path);
  // The path is stored as given, without resolving, and replaces any file under the same folded
  // key.
  files_[Folded(path)] = {path, bytes};
}

void FakeDisk::AddUtf16File(const std::string& path, const std::string& utf8Text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : dbtools::Utf8ToUtf16(utf8Text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  AddFile(path, bytes);
}

bool FakeDisk::FolderExists(const std::string& folder) {
  // A bare drive such as C: always exists; any other folder exists when listing it through the
  // tree yields a folder entry named like its last component.
  if (folder.size() == 2 && folder[1] == ':') return true;
  const size_t separator = folder.find_last_of('\\');
  if (separator == std::string::npos) return false;
  for (const dbtools::DirEntry& entry : FakeFiles::Enumerate(folder))
    if (entry.isFolder && Folded(entry.name) == Folded(folder.substr(separator + 1))) return true;
  return false;
}

std::optional<std::string> FakeDisk::Content(const std::string& path) const {
  const File* file = Find(path);
  if (!file) return std::nullopt;
  return file->bytes;
}

bool FakeDisk::FileExists(const std::string& path) { return !path.empty() && Find(path); }

std::optional<std::string> FakeDisk::ReadBytes(const std::string& path) {
  if (Listed(unreadable, Resolve(path))) return std::nullopt;
  return Content(path);
}

bool FakeDisk::CreateFolders(const std::string& path) {
  // Logged before the uncreatable check, so refused requests are recorded too.
  createdFolders.push_back(path);
  const std::string folder = WithoutTrailingBackslash(path);
  if (Listed(uncreatable, folder)) return false;
  AddFolder(folder);
  return true;
}

void FakeDisk::CreateEmptyFile(const std::string& path) {
  const std::string full = Resolve(path);
  if (Listed(uncreatable, full)) throw std::runtime_error("Access is denied.");
  // Checked after uncreatable, so an uncreatable path reports access denied even when its folder
  // is missing; an existing file is replaced by an empty one.
  if (!FolderExists(ParentOf(full)))
    throw std::runtime_error("The system cannot find the path specified.");
  AddFile(full, "");
}

void FakeDisk::WriteBytes(const std::string& path, const std::string& bytes) {
  CreateEmptyFile(path);
  AddFile(Resolve(path), bytes);
}

void FakeDisk::RemoveFile(const std::string& path) {
  const std::string full = Resolve(path);
  if (Listed(undeletable, full)) throw std::runtime_error("Access is denied.");
  // Only the bytes are dropped; the tree entry stays, and Enumerate filters it out.
  if (files_.erase(Folded(full)) == 0)
    throw std::runtime_error("The system cannot find the file specified.");
}

std::vector<dbtools::DirEntry> FakeDisk::Enumerate(const std::string& pattern) {
  std::vector<dbtools::DirEntry> entries = FakeFiles::Enumerate(pattern);
  std::vector<dbtools::DirEntry> present;
  const std::string folder = ParentOf(pattern);
  // The folder tree keeps a deleted file's entry; only files with content here still exist.
  for (const dbtools::DirEntry& entry : entries)
    if (entry.isFolder || Find(folder + "\\" + entry.name)) present.push_back(entry);
  return present;
}

}  // namespace fakes
