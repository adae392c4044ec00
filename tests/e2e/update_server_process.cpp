/*
 * Gives a test a private temporary folder and runs the update test server as a child process that
 * reads its script from that folder and writes its port and request log there. The constructor
 * writes the script, starts the server, then polls the port file until a nonzero number appears or
 * the server ends. Requests rereads the log on each call. Because folder_ is declared before
 * process_, the ChildProcess is destroyed before the folder is removed.
 */
#include "e2e/update_server_process.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/window_probe.h"

namespace e2e {

TempFolder::TempFolder(const std::string& prefix) {
  // Shared by every TempFolder in this process, so two folders with the same prefix still get
  // distinct names, the first ending "_1" and the next "_2".
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + win32::Wide(prefix) +
                              win32::Wide(ProcessTag()) + L"_" +
                              std::to_wstring(++counter);
  ::CreateDirectoryW(folder.c_str(), nullptr);
  // Expands any short 8.3 parts of the temporary path, so Path() holds the long form.
  wchar_t longFolder[MAX_PATH] = {};
  ::GetLongPathNameW(folder.c_str(), longFolder, MAX_PATH);
  // The trailing backslash lets callers append a file name directly, as in Path() + "script.txt".
  path_ = win32::Narrow(longFolder) + "\\";
}

TempFolder::~TempFolder() {
  WIN32_FIND_DATAW entry;
  // Only files at the top level are deleted; entries marked as directories, "." and ".." among
  // them, are passed over, and RemoveDirectoryW succeeds only on an empty folder.
  HANDLE find = ::FindFirstFileW(win32::Wide(path_ + "*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        ::DeleteFileW((win32::Wide(path_) + entry.cFileName).c_str());
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(win32::Wide(path_).c_str());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(win32::Wide(path)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened also leaves the stream failed, so both cases throw here.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(std::filesystem::path(win32::Wide(path)), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

UpdateServerProcess::UpdateServerProcess(const std::string& script) {
  const std::string scriptFile = folder_.Path() + "script.txt";
  WriteBytes(scriptFile, script);
  const std::string portFile = folder_.Path() + "port.txt";
  process_ = std::make_unique<ChildProcess>(
      BuildPath("tools/update_server.exe"),
      std::vector<std::string>{"--script", scriptFile, "--port-file", portFile, "--log",
                               folder_.Path() + "requests.log"});
  // An absent or still empty port file reads as 0 through atoi, so polling goes on until the
  // server writes a port or exits, within WaitFor's default 10 s.
  WaitFor([&] {
    port_ = std::atoi(ReadBytes(portFile).c_str());
    return port_ != 0 || !process_->Running();
  });
  // The port is still 0 after a timeout or an early exit; the server's stderr goes into the
  // message.
  if (port_ == 0) throw std::runtime_error("the update server did not start: " + process_->Err());
}

std::vector<std::string> UpdateServerProcess::Requests() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(folder_.Path() + "requests.log"));
  for (std::string line; std::getline(in, line);) {
    // Drops a carriage return, so "GET /x\r\n" and "GET /x\n" both give "GET /x".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace e2e
