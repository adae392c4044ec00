#pragma once
// The update client's hidden window: the socket's events (WSAAsyncSelect) and the client's timers
// arrive here as window messages on the user-interface thread.
#include <winsock2.h>

#include <map>
#include <memory>

#include "dbtools/host_lookup.h"
#include "dbtools/timers.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "update/ports.h"

namespace win32 {

class UpdateWindow : public update::UpdateSocketFactory,
                     public update::EventLoop,
                     public dbtools::Timers {
 public:
  // Raises with the system's message when Winsock or the window cannot be had. The server's
  // host name goes to `resolve`, on a thread of its own and for a few seconds at most.
  explicit UpdateWindow(dbtools::HostResolver resolve = dbtools::SystemHostResolver);
  ~UpdateWindow() override;
  UpdateWindow(const UpdateWindow&) = delete;
  UpdateWindow& operator=(const UpdateWindow&) = delete;

  std::unique_ptr<update::UpdateSocket> Create(update::UpdateSocket::Events events) override;
  void WaitForMessages() override;
  void ProcessMessages() override;
  void Sleep(std::chrono::milliseconds duration) override;
  std::chrono::steady_clock::time_point Now() override;
  std::unique_ptr<dbtools::Timer> CreateTimer(const std::string& name,
                                          std::chrono::milliseconds interval,
                                          std::function<void()> handler) override;

 private:
  class Socket;
  class WindowTimer;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  dbtools::HostResolver resolve_;
  HWND hwnd_ = nullptr;
  UINT_PTR nextTimerId_ = 1;
  std::map<UINT_PTR, WindowTimer*> timers_;
  // Each opened socket gets a window message of its own, so that events still queued for a
  // closed socket are never taken for those of a new one that got the same socket value.
  struct OpenSocket {
    SOCKET handle;
    Socket* owner;
  };
  UINT nextSocketMessage_ = 0;
  std::map<UINT, OpenSocket> sockets_;
};

class Win32UpdateFiles : public update::UpdateFiles {
 public:
  bool FileExists(const std::string& path) override;
  void WriteFile(const std::string& path, const std::string& bytes) override;
  std::string WriteTemporaryBeside(const std::string& path, const std::string& bytes) override;
  void ReplaceFile(const std::string& temporary, const std::string& target) override;
  void RemoveFile(const std::string& path) override;
  std::optional<std::uint32_t> LastWriteDosTime(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
};

}  // namespace win32
