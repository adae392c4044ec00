#pragma once
// The update client's platform in memory: a scripted server behind the socket, files by path, and
// a message loop that delivers the socket's events in order and, when none is left, lets the next
// running timer expire.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_timers.h"
#include "update/ports.h"

namespace fakes {

class FakeUpdateNetwork;

class FakeUpdateSocket : public update::UpdateSocket {
 public:
  FakeUpdateSocket(FakeUpdateNetwork& network, Events events)
      : network_(network), events_(std::move(events)) {}
  void SetAddress(const std::string& address) override;
  void SetHost(const std::string& host) override;
  void SetPort(int port) override;
  void Open() override;
  void Close() override { connected_ = false; }
  bool Connected() const override { return connected_; }
  void SendText(const std::string& bytes) override;
  std::string ReceiveText() override { return std::exchange(incoming_, {}); }

 private:
  friend class FakeUpdateNetwork;
  FakeUpdateNetwork& network_;
  Events events_;
  bool connected_ = false;
  std::string incoming_;
};

class FakeUpdateNetwork : public update::UpdateSocketFactory, public update::EventLoop {
 public:
  explicit FakeUpdateNetwork(FakeTimers& timers) : timers_(timers) {}

  std::unique_ptr<update::UpdateSocket> Create(update::UpdateSocket::Events events) override;
  // Delivers the next socket event, or lets the first running timer expire.
  void WaitForMessages() override;
  // Delivers the socket events that are due, without letting time pass.
  void ProcessMessages() override;
  void Sleep(std::chrono::milliseconds duration) override { elapsed += duration; }
  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::time_point(elapsed);
  }

  // A read of this text closes the connection instead (the server hangs up).
  static constexpr char kClose[] = "<close>";

  // The server: the reads that answer one request (ANSI bytes), in order; none is silence.
  std::function<std::vector<std::string>(const std::string& request)> respond;
  // A refused connect gives this error code; 0 connects.
  int connectError = 0;
  // The connect is never answered (a silent address).
  bool connectSilent = false;

  std::vector<std::string> requests;
  std::vector<std::string> endpoints;  // "address:..." or "host:...", then "port:..."
  int socketsCreated = 0;
  std::chrono::milliseconds elapsed{0};  // time that passed on expired timers and sleeps
  std::vector<std::string> expired;      // timers that expired, in order

 private:
  friend class FakeUpdateSocket;
  FakeTimers& timers_;
  std::deque<std::function<void()>> events_;
};

// Files by full path, with a last-write time when one is set.
class FakeUpdateFiles : public update::UpdateFiles {
 public:
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  void WriteFile(const std::string& path, const std::string& bytes) override;
  // The temporary file is path + ".tmp".
  std::string WriteTemporaryBeside(const std::string& path, const std::string& bytes) override;
  void ReplaceFile(const std::string& temporary, const std::string& target) override;
  void RemoveFile(const std::string& path) override;
  std::optional<std::uint32_t> LastWriteDosTime(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override {
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  std::map<std::string, std::string> files;
  std::map<std::string, std::uint32_t> writeTimes;
  std::vector<std::string> readOnly;  // paths that cannot be written or deleted
};

}  // namespace fakes
