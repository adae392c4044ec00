#pragma once
// Other programs that a benchmark starts, waits for and ends again (by its own handle).
#include <windows.h>

#include <tlhelp32.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

class ChildProgram {
 public:
  ChildProgram() = default;
  ~ChildProgram() { Stop(); }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts `commandLine` in `folder` (empty: this one); false when it could not be started.
  bool Start(const std::wstring& commandLine, const std::wstring& folder = {}) {
    Stop();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info_))
      return false;
    ::CloseHandle(info_.hThread);
    info_.hThread = nullptr;
    return true;
  }

  DWORD Id() const { return info_.dwProcessId; }
  HANDLE Handle() const { return info_.hProcess; }
  bool Running() const {
    return info_.hProcess && ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
  }

  // The program's top-level windows, in the system's order.
  std::vector<HWND> Windows() const {
    struct Search {
      DWORD id;
      std::vector<HWND> found;
    } search{info_.dwProcessId, {}};
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(hwnd, &owner);
          if (owner == s->id) s->found.push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Asks the program to close its windows, and ends it when it has not gone after a while.
  void Stop() {
    if (!info_.hProcess) return;
    if (Running()) {
      for (HWND hwnd : Windows()) ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
      if (::WaitForSingleObject(info_.hProcess, 3000) != WAIT_OBJECT_0)
        ::TerminateProcess(info_.hProcess, 1);
      ::WaitForSingleObject(info_.hProcess, 5000);
    }
    ::CloseHandle(info_.hProcess);
    info_ = {};
  }

 private:
  PROCESS_INFORMATION info_{};
};

// Polls every few milliseconds until `done` holds; false after `limitMs`.
inline bool WaitUntil(const std::function<bool()>& done, DWORD limitMs) {
  const ULONGLONG end = ::GetTickCount64() + limitMs;
  while (!done()) {
    if (::GetTickCount64() > end) return false;
    ::Sleep(5);
  }
  return true;
}

// A program file beside this one.
inline std::wstring BesideMe(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The threads a process has now, the system's own among them.
inline int ThreadsOf(DWORD processId) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == processId) ++count;
  ::CloseHandle(snapshot);
  return count;
}

}  // namespace bench
