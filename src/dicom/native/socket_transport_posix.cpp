// TCP over POSIX sockets, non-blocking so that every wait goes through poll in slices.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dicom/transport.h"

namespace dicom {
namespace {

std::string SystemText(int error) { return std::strerror(error); }

// True when the socket became ready by the deadline.
bool Wait(int s, short events, const Deadline& deadline) {
  // Each slice polls for at most the slice's milliseconds; an interruption counts as not ready, so
  // waiting goes on until the deadline.
  return WaitInSlices(deadline, [&](Millis slice) {
    pollfd p{s, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(slice.count()));
    // An error other than an interruption: the next call reports it.
    return rc > 0 || (rc < 0 && errno != EINTR);
  });
}

class PosixTransport : public Transport {
 public:
  explicit PosixTransport(dbtools::HostResolver resolve) : resolve_(std::move(resolve)) {}
  ~PosixTransport() override { Close(); }

  void Connect(const std::string& host, int port, const Deadline& deadline) override {
    Close();
    peer_ = host + ":" + std::to_string(port);
    std::string lastError = "no address";
    // Addresses are tried in turn against the one shared deadline. AI_NUMERICHOST makes
    // getaddrinfo only convert the already resolved text.
    for (const std::string& address : ResolveWithin(host, deadline, resolve_)) {
      addrinfo hints{};
      hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      if (const int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        lastError = ::gai_strerror(rc);
        continue;
      }
      const int error = ConnectTo(*found, deadline);
      ::freeaddrinfo(found);
      if (error == 0) return;
      // A timeout stops at once because the shared deadline is spent; other errors move on to the
      // next address, and the last one is reported.
      if (error == ETIMEDOUT)
        throw DicomError(TimeoutText("Cannot connect to " + peer_ + ": no connection", deadline.Total()));
      lastError = SystemText(error);
    }
    throw DicomError("Cannot connect to " + peer_ + ": " + lastError);
  }

  void Write(const Bytes& bytes, const Deadline& deadline) override {
    size_t at = 0;
    while (at < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
      // signal. The loop sends until every byte is out.
      const ssize_t sent = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent > 0) {
        at += static_cast<size_t>(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!Wait(socket_, POLLOUT, deadline))
          throw DicomError(TimeoutText("Cannot send to " + peer_, deadline.Total()));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else {
        throw DicomError("Cannot send to " + peer_ + ": " + SystemText(errno));
      }
    }
  }

  size_t Read(std::uint8_t* buffer, size_t max, const Deadline& deadline) override {
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer, max, 0);
      // A return of 0 means the peer closed the connection; the caller sees that as 0 bytes.
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        throw DicomError("Cannot read from " + peer_ + ": " + SystemText(errno));
      if (!Wait(socket_, POLLIN, deadline))
        throw TimeoutError(TimeoutText("The DICOM server " + peer_ + " did not answer", deadline.Total()));
    }
  }

  void Close() override {
    // Repeated calls are harmless, since socket_ is -1 after the first.
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

 private:
  // 0 when connected (the socket is then ours), else the error; ETIMEDOUT when the time ran out.
  int ConnectTo(const addrinfo& a, const Deadline& deadline) {
    const int s = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
    if (s < 0) return errno;
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    int error = 0;
    // WaitInSlices may raise while waiting; the handler below closes the socket so it is not lost.
    try {
      if (::connect(s, a.ai_addr, a.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
          error = Wait(s, POLLOUT, deadline) ? 0 : ETIMEDOUT;
          if (error == 0) {
            // Once writable, SO_ERROR holds the connect result, 0 on success.
            socklen_t size = sizeof error;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size);
          }
        }
      }
    } catch (...) {  // given up while waiting
      ::close(s);
      throw;
    }
    if (error != 0) {
      ::close(s);
      return error;
    }
    // TCP_NODELAY sends small PDUs at once instead of holding them back to merge.
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Only a successful attempt replaces socket_, so failed ones leave it at -1.
    socket_ = s;
    return 0;
  }

  dbtools::HostResolver resolve_;
  int socket_ = -1;
  std::string peer_;
};

}  // namespace

std::unique_ptr<Transport> MakeSocketTransport(dbtools::HostResolver resolve) {
  return std::make_unique<PosixTransport>(std::move(resolve));
}

}  // namespace dicom
