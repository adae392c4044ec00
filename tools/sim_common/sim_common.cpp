/*
 * Shared helpers for the peer simulators: reading arguments and environment variables, polling a
 * control file, splitting and running commands, writing errors and log lines, a deliberate hang
 * and the common font. A simulator builds one ControlFile at start, which empties the file, then
 * calls TakeNewLines on each poll. Each call rereads the whole file and keeps in done_ the prefix
 * already handed out, so only complete new lines come back. Those lines go to RunCommands, which
 * stops as soon as the caller's quitting flag turns true.
 */
#include "sim_common.h"

#include <shellapi.h>

#include <algorithm>
#include <stdexcept>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace sim {
namespace {

// A control file is a handful of lines; anything bigger is not read.
constexpr DWORD kMaxControlBytes = 4 * 1024 * 1024;
// Hang never sleeps longer than this, two minutes: "600000" still returns after 120000 ms.
constexpr unsigned long kMaxHangMs = 120000;

// The whole file; empty when it is missing or cannot be read.
std::string ReadWholeFile(const std::wstring& path) {
  // Every share mode is granted so that this brief read does not block a process that appends to
  // the file or deletes it.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  win32::UniqueHandle owner(file);
  LARGE_INTEGER size{};
  // An oversized or unsizeable file reads as empty, which TakeNewLines handles like a deleted
  // file.
  if (!::GetFileSizeEx(file, &size) || size.QuadPart > kMaxControlBytes) return {};
  std::string content(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!content.empty() && !::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr))
    return {};
  content.resize(read);
  return content;
}

}  // namespace

ControlFile::ControlFile(std::wstring path) : path_(std::move(path)) {
  // CREATE_ALWAYS truncates an existing file, so commands from an earlier run are not replayed; on
  // failure path_ stays set and polls return nothing until the file can be read.
  HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportError("cannot create the control file " + win32::Narrow(path_) + ": " +
                win32::SystemMessage(::GetLastError()));
    return;
  }
  ::CloseHandle(file);
}

std::vector<std::string> ControlFile::TakeNewLines() {
  std::vector<std::string> lines;
  if (path_.empty()) return lines;
  const std::string content = ReadWholeFile(path_);
  // A file that no longer starts with the handed-out bytes is read from its start: with done_
  // "minimize\n" and the file rewritten to "restore\n", the next poll returns "restore".
  if (content.compare(0, done_.size(), done_) != 0) done_.clear();
  size_t start = done_.size();
  for (;;) {
    const size_t end = content.find('\n', start);
    if (end == std::string::npos) break;  // an unfinished last line waits for its line feed
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (start == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // done_ ends just after the last line feed, so an unfinished tail is read again on the next
  // poll.
  done_ = content.substr(0, start);
  return lines;
}

Command ParseCommand(const std::string& line) {
  Command command;
  size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos || line[begin] == '#') return command;
  const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
  command.verb = line.substr(begin, end - begin);
  for (char& c : command.verb) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Exactly one blank after the verb is skipped: "hang  500" gives verb "hang" and rest " 500".
  if (end < line.size()) command.rest = line.substr(end + 1);
  return command;
}

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  // The loop starts at 1 to drop the program name; a failed split gives no arguments.
  for (int i = 1; argv && i < argc; ++i) args.push_back(win32::NarrowZ(argv[i]));
  if (argv) ::LocalFree(argv);
  return args;
}

bool OptionValue(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string("--") + name + "=";
  // An empty value such as "--log=" still matches and replaces the default with an empty string.
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

std::string Environment(const wchar_t* name) {
  wchar_t buffer[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
  // A result of 4096 or more is the buffer size the value would need, so a value that long is
  // treated as unset.
  return length > 0 && length < 4096 ? win32::Narrow(std::wstring_view(buffer, length)) : std::string();
}

void ReportError(const std::string& line) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const std::string bytes = line + "\n";
  DWORD written = 0;
  ::WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void AppendLine(const std::wstring& path, const std::string& line) {
  if (path.empty()) return;
  // FILE_APPEND_DATA puts each write at the end even when another process appends too; OPEN_ALWAYS
  // creates a missing log, and failures are ignored.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  win32::UniqueHandle owner(file);
  const std::string bytes = line + "\n";
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Hang(const std::string& milliseconds) {
  unsigned long ms = 0;
  try {
    ms = std::stoul(milliseconds);
  } catch (const std::exception&) {
    ReportError("hang: not a number of milliseconds: " + milliseconds);
    return;
  }
  ::Sleep(std::min(ms, kMaxHangMs));
}

std::wstring FileName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void RunCommands(const std::vector<std::string>& lines, const char* program,
                 const std::function<void(const std::string&)>& run, const bool& quitting) {
  for (const std::string& line : lines) {
    // quitting is read through the reference before each line, so once a line sets it, the
    // remaining lines are skipped.
    if (quitting) return;
    try {
      run(line);
    } catch (const std::exception& error) {
      ReportError(std::string(program) + ": " + line + ": " + error.what());
    }
  }
}

HFONT Font(int height, int weight) {
  // A negative height asks for the character height in pixels; the caller owns the font and
  // deletes it.
  return ::CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

}  // namespace sim
