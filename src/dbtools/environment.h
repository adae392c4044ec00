#pragma once
// The program's footing on the workstation: its folder, the temporary and special folders, and a
// recursive file search.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/files.h"
#include "dbtools/messages.h"

namespace dbtools {

// Shell special folders (CSIDL) the toolkit asks for.
inline constexpr int kCsidlAppData = 26;             // the user's application data
inline constexpr int kCsidlProgramFilesCommon = 43;  // common program files

// The path without a trailing backslash (a drive root loses its backslash too).
std::string WithoutTrailingBackslash(std::string path);

// The folder of the program as seen from the current directory, in the letter case stored on
// disk, with a trailing backslash. Raises "Unable to get Current path" when the current directory
// cannot be read.
std::string GetProgramFolder(Files& files);

// The user's temporary folder with a trailing backslash. Raises "Unable to generate temporary
// path" when the system gives none.
std::string GetTempFolder(Files& files);

// The path of a shell special folder; nothing when the system has none.
std::optional<std::string> GetSpecialFolder(Files& files, int csidl);

// Full paths of the files below `folder` (sub-folders included) that match `mask`; an empty or
// single-blank mask takes every file. A folder that cannot be scanned is reported through
// `messages` and the search goes on with the others.
std::vector<std::string> FindFiles(Files& files, Messages& messages, const std::string& folder,
                                   const std::string& mask);
// The same, appended to `list`; returns `list`.
std::vector<std::string>& FindFilesInto(Files& files, Messages& messages,
                                        const std::string& folder, const std::string& mask,
                                        std::vector<std::string>& list);
// A file the search found, with the size and last write its folder's enumeration gave.
struct FoundFile {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t lastWrite = 0;
};
// The same search, each file with its size and last write.
std::vector<FoundFile> FindFilesWithStamps(Files& files, Messages& messages,
                                           const std::string& folder, const std::string& mask);
// One folder of the search and, through recursion, its sub-folders.
void ScanFolder(Files& files, Messages& messages, const std::string& folder,
                const std::string& mask, std::vector<std::string>& list);

}  // namespace dbtools
