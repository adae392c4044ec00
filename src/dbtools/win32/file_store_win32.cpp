/*
 * Implements the file store on the wide Win32 file API, widening each path with Wide. The queries
 * (FileExists, ReadBytes, CreateFolders) answer false or nothing when the system refuses. The
 * writers (CreateEmptyFile, WriteBytes, RemoveFile) throw Win32Error with the last error code.
 * Each open handle is held in a UniqueHandle, so it is closed on every way out, thrown errors
 * included.
 */
#include "dbtools/win32/file_store_win32.h"

#include <algorithm>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

// Both slashes count, so paths written either way are split alike.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// True only for an existing directory; FileExists below is its opposite and answers true only for
// a non-directory.
bool FolderExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool Win32FileStore::FileExists(const std::string& path) {
  // An empty path answers false without asking the system.
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> Win32FileStore::ReadBytes(const std::string& path) {
  // Others may have the file open for writing (the data-link editor does), so share everything.
  const UniqueHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Nothing means the file could not be opened; an existing empty file gives an empty string
  // instead.
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
    // A successful read of zero bytes is the end of the file; a failed read mid-way drops
    // everything read so far.
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

bool Win32FileStore::CreateFolders(const std::string& path) {
  // Trailing separators are cut but never below three characters, so "C:\Data\\" becomes "C:\Data"
  // while "C:\" keeps its separator.
  std::wstring folder = Wide(path);
  while (folder.size() > 3 && IsSeparator(folder.back())) folder.pop_back();
  if (folder.empty()) return false;
  if (FolderExists(folder)) return true;
  // Each missing parent first, from the top; a part that already exists is passed over. A network
  // path's server and share cannot be created and are not tried.
  size_t first = 0;
  // For "\\srv\sh\d", first starts at 2, passes "srv" and its separator to 6, then "sh" and its
  // separator to 9, so creation begins at "d".
  if (folder.size() > 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    first = 2;
    for (int part = 0; part < 2 && first < folder.size(); ++part) {
      while (first < folder.size() && !IsSeparator(folder[first])) ++first;
      ++first;
    }
  }
  // The bound is inclusive, so the whole path is the last prefix tried; each separator ends one
  // prefix.
  for (size_t i = first; i <= folder.size(); ++i) {
    if (i < folder.size() && !IsSeparator(folder[i])) continue;
    const std::wstring part = folder.substr(0, i);
    // "C:\A\B" tries "C:" (skipped, ends in ':'), then "C:\A", then "C:\A\B".
    if (part.empty() || part.back() == L':' || FolderExists(part)) continue;
    // A folder that appears between the check and the create does not count as a failure.
    if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  // The final check also fails when a file, not a folder, ends the path.
  return FolderExists(folder);
}

void Win32FileStore::CreateEmptyFile(const std::string& path) {
  // CREATE_ALWAYS truncates an existing file to zero bytes; the handle closes when the function
  // returns.
  const UniqueHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw Win32Error(::GetLastError());
}

void Win32FileStore::WriteBytes(const std::string& path, const std::string& bytes) {
  const UniqueHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw Win32Error(::GetLastError());
  size_t written = 0;
  while (written < bytes.size()) {
    // Chunks are capped at 1 MiB so each fits a DWORD: 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5
    // MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1 << 20));
    DWORD done = 0;
    if (!::WriteFile(file.get(), bytes.data() + written, chunk, &done, nullptr))
      throw Win32Error(::GetLastError());
    // Advancing by the bytes actually written means a short write is carried on by the next pass.
    written += done;
  }
}

// A missing file is a failure here too and throws.
void Win32FileStore::RemoveFile(const std::string& path) {
  if (!::DeleteFileW(Wide(path).c_str())) throw Win32Error(::GetLastError());
}

}  // namespace win32
