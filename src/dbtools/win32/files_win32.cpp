#include "dbtools/win32/files_win32.h"

#include <shlobj.h>

#include <memory>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {
namespace {

struct CoTaskMemDeleter {
  void operator()(ITEMIDLIST* pidl) const { ::CoTaskMemFree(pidl); }
};
using UniqueIdList = std::unique_ptr<ITEMIDLIST, CoTaskMemDeleter>;

// The long form of a path, or nothing when the system cannot give one (e.g. it does not exist).
std::optional<std::wstring> LongPathOf(const std::wstring& path) {
  const DWORD size = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring buffer(size, L'\0');
  const DWORD length = ::GetLongPathNameW(path.c_str(), buffer.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  buffer.resize(length);
  return buffer;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The system's long-path expansion looks up only the parts that could be short (8.3) names, so
// "C:\APPS\CLINIC FOLDER" keeps its letters. Each part of a drive path is therefore looked up on
// its own and takes the name stored on disk; from the first part that does not exist on, the
// path stays as given.
std::string StoredCase(const std::wstring& path) {
  const bool drivePath = path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]);
  if (!drivePath) return Narrow(LongPathOf(path).value_or(path));
  std::wstring result = path.substr(0, 3);
  size_t start = 3;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring part = path.substr(start, end - start);
    if (part.empty() || part == L"." || part == L".." ||
        part.find_first_of(L"*?") != std::wstring::npos) {
      return Narrow(result + path.substr(start));
    }
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(::FindFirstFileW((result + part).c_str(), &data));
    if (!find.valid()) return Narrow(result + path.substr(start));
    result += data.cFileName;
    if (end < path.size()) result += path[end];
    start = end + 1;
  }
  return Narrow(result);
}

}  // namespace

std::optional<std::string> Win32Files::CurrentDirectory() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;  // longer ones do not fit either
  return Narrow(std::wstring_view(buffer, length));
}

std::string Win32Files::ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw Win32Error(::GetLastError());
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string Win32Files::LongPath(const std::string& path) { return StoredCase(Wide(path)); }

std::string Win32Files::TempPath() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return {};
  return Narrow(std::wstring_view(buffer, length));
}

std::optional<std::string> Win32Files::SpecialFolder(int csidl) {
  ITEMIDLIST* raw = nullptr;
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &raw)) || !raw) return std::nullopt;
  const UniqueIdList pidl(raw);
  wchar_t path[MAX_PATH];
  if (!::SHGetPathFromIDListW(pidl.get(), path)) return std::nullopt;
  return NarrowZ(path);
}

std::vector<dbtools::DirEntry> Win32Files::Enumerate(const std::string& pattern) {
  std::vector<dbtools::DirEntry> entries;
  WIN32_FIND_DATAW data;
  const UniqueFindHandle find(::FindFirstFileW(Wide(pattern).c_str(), &data));
  if (!find.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return entries;
    throw Win32Error(error);
  }
  do {
    entries.push_back({NarrowZ(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow,
                       static_cast<std::int64_t>(std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                                                 data.ftLastWriteTime.dwLowDateTime)});
  } while (::FindNextFileW(find.get(), &data));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw Win32Error(error);
  return entries;
}

}  // namespace win32
