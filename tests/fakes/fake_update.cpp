/*
 * Simulates the update client's socket, event loop and files. Socket actions queue closures on the
 * network's shared deque instead of calling back directly. ProcessMessages drains that deque,
 * including events queued during the drain. WaitForMessages runs one event or, when none is
 * queued, moves the fake clock on by firing the first enabled timer. Files live in a map by exact
 * path, and the read-only list is checked before each write.
 */
#include "fakes/fake_update.h"

#include <algorithm>
#include <stdexcept>

namespace fakes {

void FakeUpdateSocket::SetAddress(const std::string& address) {
  // The endpoints log keeps these calls in call order.
  network_.endpoints.push_back("address:" + address);
}
void FakeUpdateSocket::SetHost(const std::string& host) {
  network_.endpoints.push_back("host:" + host);
}
void FakeUpdateSocket::SetPort(int port) {
  network_.endpoints.push_back("port:" + std::to_string(port));
}

void FakeUpdateSocket::Open() {
  // With no event queued, only a timer can end the client's wait.
  if (network_.connectSilent) return;
  // The closure captures this, so the socket must outlive the queued event.
  network_.events_.push_back([this] {
    if (network_.connectError != 0) {
      int code = network_.connectError;
      // A refused connect reports the code through onError and leaves the socket unconnected.
      events_.onError(code);
      return;
    }
    connected_ = true;
    events_.onConnect();
  });
}

void FakeUpdateSocket::SendText(const std::string& bytes) {
  if (!connected_) throw std::runtime_error("Socket is not connected");
  network_.requests.push_back(bytes);
  if (!network_.respond) return;
  // Each returned string becomes its own read event, so {"reply", kClose} gives one onRead and
  // then onClose.
  for (std::string& read : network_.respond(bytes)) {
    network_.events_.push_back([this, read] {
      // Reads queued before a close are dropped when they come due.
      if (!connected_) return;  // closed meanwhile: the bytes are gone
      if (read == FakeUpdateNetwork::kClose) {
        connected_ = false;
        if (events_.onClose) events_.onClose();
        return;
      }
      // Appended, so reads that arrive before ReceiveText build up in incoming_.
      incoming_ += read;
      events_.onRead();
    });
  }
}

std::unique_ptr<update::UpdateSocket> FakeUpdateNetwork::Create(
    update::UpdateSocket::Events events) {
  ++socketsCreated;
  return std::make_unique<FakeUpdateSocket>(*this, std::move(events));
}

void FakeUpdateNetwork::ProcessMessages() {
  while (!events_.empty()) {
    auto event = std::move(events_.front());
    events_.pop_front();
    event();
  }
}

void FakeUpdateNetwork::WaitForMessages() {
  if (!events_.empty()) {
    auto event = std::move(events_.front());
    events_.pop_front();
    event();
    return;
  }
  // SocketTimer is checked before UpdateTimer. Both must exist, or Get throws, and elapsed grows
  // by the fired timer's interval.
  for (const char* name : {"SocketTimer", "UpdateTimer"}) {
    FakeTimers::FakeTimer& timer = timers_.Get(name);
    if (timer.Enabled()) {
      elapsed += timer.Interval();
      expired.push_back(name);
      timers_.Fire(name);
      return;
    }
  }
  // With no event queued and neither timer enabled, the wait has nothing to end it.
  throw std::logic_error("nothing left to wait for: the client would wait for ever");
}

void FakeUpdateFiles::WriteFile(const std::string& path, const std::string& bytes) {
  // The read-only list matches by exact path.
  if (std::count(readOnly.begin(), readOnly.end(), path))
    throw std::runtime_error("Access denied: " + path);
  files[path] = bytes;
}

std::string FakeUpdateFiles::WriteTemporaryBeside(const std::string& path,
                                                  const std::string& bytes) {
  WriteFile(path + ".tmp", bytes);
  return path + ".tmp";
}

void FakeUpdateFiles::ReplaceFile(const std::string& temporary, const std::string& target) {
  if (std::count(readOnly.begin(), readOnly.end(), target))
    throw std::runtime_error("Access denied: " + target);
  // at() throws when the temporary file does not exist.
  files[target] = files.at(temporary);
  files.erase(temporary);
}

void FakeUpdateFiles::RemoveFile(const std::string& path) {
  // Removing a read-only path that has no file succeeds without error.
  if (std::count(readOnly.begin(), readOnly.end(), path) && files.count(path))
    throw std::runtime_error("Access denied: " + path);
  files.erase(path);
}

std::optional<std::uint32_t> FakeUpdateFiles::LastWriteDosTime(const std::string& path) {
  if (!files.count(path)) return std::nullopt;
  const auto it = writeTimes.find(path);
  // A file with no writeTimes entry reports a fixed default time.
  return it == writeTimes.end() ? 0x5A210000u : it->second;
}

}  // namespace fakes
