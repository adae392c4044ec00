// TCP over POSIX sockets, non-blocking so that every wait goes through poll with a time-out.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dicom/transport.h"

namespace dicom {
namespace {

using Clock = std::chrono::steady_clock;

std::string SystemText(int error) { return std::strerror(error); }

class PosixTransport : public Transport {
 public:
  ~PosixTransport() override { Close(); }

  void Connect(const std::string& host, int port, Millis timeout) override {
    Close();
    peer_ = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw DicomError("Cannot resolve " + host + ": " + ::gai_strerror(rc));
    std::string lastError = "no address";
    const auto deadline = Clock::now() + timeout;
    for (addrinfo* a = found; a; a = a->ai_next) {
      const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (s < 0) continue;
      ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
      int error = 0;
      if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
          error = Wait(s, POLLOUT, Left(deadline)) ? 0 : ETIMEDOUT;
          if (error == 0) {
            socklen_t size = sizeof error;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size);
          }
        }
      }
      if (error == 0) {
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        socket_ = s;
        ::freeaddrinfo(found);
        return;
      }
      ::close(s);
      if (error == ETIMEDOUT) {
        ::freeaddrinfo(found);
        throw DicomError(TimeoutText("Cannot connect to " + peer_ + ": no connection", timeout));
      }
      lastError = SystemText(error);
    }
    ::freeaddrinfo(found);
    throw DicomError("Cannot connect to " + peer_ + ": " + lastError);
  }

  void Write(const Bytes& bytes, Millis timeout) override {
    const auto deadline = Clock::now() + timeout;
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t sent = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent > 0) {
        at += static_cast<size_t>(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!Wait(socket_, POLLOUT, Left(deadline)))
          throw DicomError(TimeoutText("Cannot send to " + peer_, timeout));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else {
        throw DicomError("Cannot send to " + peer_ + ": " + SystemText(errno));
      }
    }
  }

  size_t Read(std::uint8_t* buffer, size_t max, Millis timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer, max, 0);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        throw DicomError("Cannot read from " + peer_ + ": " + SystemText(errno));
      if (!Wait(socket_, POLLIN, Left(deadline)))
        throw TimeoutError(TimeoutText("The DICOM server " + peer_ + " did not answer", timeout));
    }
  }

  void Close() override {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

 private:
  static Millis Left(Clock::time_point deadline) {
    return std::max(Millis(0), std::chrono::duration_cast<Millis>(deadline - Clock::now()));
  }

  // True when the socket became ready within the time.
  static bool Wait(int s, short events, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      pollfd p{s, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(Left(deadline).count()));
      if (rc > 0) return true;
      if (rc == 0) return false;
      if (errno != EINTR) return true;  // the next call reports the error
    }
  }

  int socket_ = -1;
  std::string peer_;
};

}  // namespace

std::unique_ptr<Transport> MakeSocketTransport() { return std::make_unique<PosixTransport>(); }

}  // namespace dicom
