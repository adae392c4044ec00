/*
 * Finds the program's folder and the temporary and special folders through Files, and searches
 * folders recursively for files. FindFiles, FindFilesInto and ScanFolder all run
 * ScanFolderWithStamps and keep only the paths. The scan lists each folder with "*", descends into
 * its sub-folders and collects either every file or the mask's matches. A listing that raises is
 * shown through Messages, and the rest of the search goes on.
 */
#include "dbtools/environment.h"

#include <exception>
#include <stdexcept>

namespace dbtools {
namespace {

// Placed before the system's error text, with two CRs between them.
constexpr char kScanError[] = "Det gick inte att skanna efter filer!";

bool EndsWithBackslash(const std::string& path) { return !path.empty() && path.back() == '\\'; }

std::string WithTrailingBackslash(std::string path) {
  if (!EndsWithBackslash(path)) path += '\\';
  return path;
}

// Where the file name of a path starts: after its last folder or drive separator.
size_t FileNameStart(const std::string& path) {
  // A slash or colon also ends the folder part, so "C:prog.exe" gives 2.
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// A single blank counts as no mask.
bool TakesEveryFile(const std::string& mask) { return mask.empty() || mask == " "; }

void ReportScanError(Messages& messages, const std::exception& error) {
  messages.ShowError(std::string(kScanError) + "\r\r" + error.what());
}

}  // namespace

std::string WithoutTrailingBackslash(std::string path) {
  if (EndsWithBackslash(path)) path.pop_back();
  return path;
}

// Only the module's file name is kept, put after the current directory, expanded to its long form,
// and then cut off again. With current "C:\\App" and module name "TOOL.EXE" the result is
// "C:\\App\\".
std::string GetProgramFolder(Files& files) {
  const std::optional<std::string> current = files.CurrentDirectory();
  if (!current) throw std::runtime_error("Unable to get Current path");
  const std::string modulePath = files.ModulePath();
  // A drive root already ends with its backslash; a second one would end up in the folder.
  const std::string program =
      WithTrailingBackslash(*current) + modulePath.substr(FileNameStart(modulePath));
  const std::string expanded = files.LongPath(program);
  return WithTrailingBackslash(expanded.substr(0, FileNameStart(expanded)));
}

std::string GetTempFolder(Files& files) {
  const std::string temp = files.TempPath();
  if (temp.empty()) throw std::runtime_error("Unable to generate temporary path");
  return WithTrailingBackslash(temp);
}

std::optional<std::string> GetSpecialFolder(Files& files, int csidl) {
  std::optional<std::string> path = files.SpecialFolder(csidl);
  // An empty path is treated like no answer from the system.
  if (path && path->empty()) return std::nullopt;
  return path;
}

namespace {

void ScanFolderWithStamps(Files& files, Messages& messages, const std::string& folder,
                          const std::string& mask, std::vector<FoundFile>& list) {
  // Joined paths add their own backslash, so a trailing one is dropped first; "C:\\" becomes "C:",
  // giving "C:\\x".
  const std::string base = WithoutTrailingBackslash(folder);
  std::vector<DirEntry> entries;
  try {
    // A failed listing ends only this folder; a calling scan goes on with its next entry.
    entries = files.Enumerate(base + "\\*");
  } catch (const std::exception& error) {
    ReportScanError(messages, error);
    return;
  }
  // Under a mask the folder's matches are listed once, at its first file; the walk of the folder
  // still goes on afterwards, so sub-folders that come later in the enumeration are searched too.
  bool maskListed = false;
  for (const DirEntry& entry : entries) {
    if (entry.isFolder) {
      // The self and parent entries would recurse without end.
      if (entry.name != "." && entry.name != "..")
        ScanFolderWithStamps(files, messages, base + "\\" + entry.name, mask, list);
      continue;
    }
    if (TakesEveryFile(mask)) {
      list.push_back({base + "\\" + entry.name, entry.size, entry.lastWrite});
      continue;
    }
    if (maskListed) continue;
    // The mask is queried only for a folder that has at least one file, and only once for it.
    maskListed = true;
    try {
      // Folders among the matches are skipped. A failing mask query is reported, and sub-folders
      // later in the listing are still searched.
      for (const DirEntry& match : files.Enumerate(base + "\\" + mask))
        if (!match.isFolder) list.push_back({base + "\\" + match.name, match.size, match.lastWrite});
    } catch (const std::exception& error) {
      ReportScanError(messages, error);
    }
  }
}

}  // namespace

std::vector<std::string> FindFiles(Files& files, Messages& messages, const std::string& folder,
                                   const std::string& mask) {
  std::vector<std::string> list;
  ScanFolder(files, messages, folder, mask, list);
  return list;
}

std::vector<std::string>& FindFilesInto(Files& files, Messages& messages,
                                        const std::string& folder, const std::string& mask,
                                        std::vector<std::string>& list) {
  ScanFolder(files, messages, folder, mask, list);
  return list;
}

std::vector<FoundFile> FindFilesWithStamps(Files& files, Messages& messages,
                                           const std::string& folder, const std::string& mask) {
  std::vector<FoundFile> list;
  ScanFolderWithStamps(files, messages, folder, mask, list);
  return list;
}

void ScanFolder(Files& files, Messages& messages, const std::string& folder,
                const std::string& mask, std::vector<std::string>& list) {
  std::vector<FoundFile> found;
  ScanFolderWithStamps(files, messages, folder, mask, found);
  // The paths are moved out because `found` is discarded.
  for (FoundFile& file : found) list.push_back(std::move(file.path));
}

}  // namespace dbtools
