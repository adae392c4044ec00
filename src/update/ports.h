#pragma once
// What the update client needs of the platform: its socket, the files it examines and writes, and
// a wait for the next window message.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace update {

// A non-blocking TCP client whose connect, read and error events arrive on the user-interface
// thread, while that thread handles its window messages.
class UpdateSocket {
 public:
  struct Events {
    std::function<void()> onConnect;
    std::function<void()> onRead;
    // The socket's error code; the handler may clear it so the socket raises nothing itself.
    std::function<void(int& errorCode)> onError;
    // The server closed the connection (after its last bytes were read).
    std::function<void()> onClose;
  };
  virtual ~UpdateSocket() = default;
  // A dotted IPv4 address, or a host name that is looked up when the socket opens.
  virtual void SetAddress(const std::string& address) = 0;
  virtual void SetHost(const std::string& host) = 0;
  virtual void SetPort(int port) = 0;
  // Starts connecting; the outcome arrives as onConnect or onError.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // Raises with the system's message when the bytes cannot be sent.
  virtual void SendText(const std::string& bytes) = 0;
  // What has arrived and not been read yet (possibly nothing).
  virtual std::string ReceiveText() = 0;
};

class UpdateSocketFactory {
 public:
  virtual ~UpdateSocketFactory() = default;
  virtual std::unique_ptr<UpdateSocket> Create(UpdateSocket::Events events) = 0;
};

// The files the client examines and writes. Paths are full Windows paths.
class UpdateFiles {
 public:
  virtual ~UpdateFiles() = default;
  virtual bool FileExists(const std::string& path) = 0;
  // Creates or replaces the file; raises with the system's message.
  virtual void WriteFile(const std::string& path, const std::string& bytes) = 0;
  // Writes the bytes under a new temporary name in the folder of `path` and flushes them to disk;
  // returns that name. Raises with the system's message, leaving nothing behind.
  virtual std::string WriteTemporaryBeside(const std::string& path, const std::string& bytes) = 0;
  // Puts `temporary` in the place of `target` in one step, written through to disk: `target` is
  // then either the old file or the whole new one. Raises with the system's message.
  virtual void ReplaceFile(const std::string& temporary, const std::string& target) = 0;
  // Raises with the system's message when an existing file cannot be deleted; a missing file is
  // not an error.
  virtual void RemoveFile(const std::string& path) = 0;
  // The last-write time as a packed DOS date and time (local time); nothing when the file does
  // not exist.
  virtual std::optional<std::uint32_t> LastWriteDosTime(const std::string& path) = 0;
  // The whole file; nothing when it does not exist or cannot be read.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
};

// The user-interface thread's message loop, as the client's waits use it.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Waits (briefly) for window messages and handles every pending one.
  virtual void WaitForMessages() = 0;
  // Handles the pending window messages without waiting.
  virtual void ProcessMessages() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // The time that bounds a whole conversation with the server.
  virtual std::chrono::steady_clock::time_point Now() = 0;
};

}  // namespace update
