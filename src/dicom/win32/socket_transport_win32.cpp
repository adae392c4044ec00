// TCP over Winsock, non-blocking so that every wait goes through select in slices.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "dbtools/win32/wide.h"
#include "dicom/transport.h"

namespace dicom {
namespace {

std::string SystemText(int error) { return win32::SystemMessage(static_cast<DWORD>(error)); }

void StartWinsock() {
  static std::once_flag once;
  // call_once starts Winsock once per process, however many transports connect, even when several
  // threads connect at the same time.
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// 1 ready, 0 the time ran out, -1 the connect failed (exception set). Between slices the
// thread's Waiting keeps the window alive (paints, messages sent by other programs).
int Wait(SOCKET s, bool write, const Deadline& deadline) {
  // Stays 0 when the deadline passed before select reported anything.
  int outcome = 0;
  WaitInSlices(deadline, [&](Millis slice) {
    fd_set set, failed;
    FD_ZERO(&set);
    FD_ZERO(&failed);
    FD_SET(s, &set);
    FD_SET(s, &failed);
    // The slice becomes microseconds; a slice of 0 makes select poll once without blocking.
    timeval tv{0, static_cast<long>(slice.count() * 1000)};
    // Winsock ignores select's first argument; a connect waits for writability, a read waits for
    // readability, and a failed non-blocking connect shows in the exception set.
    const int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
    if (rc == 0) return false;
    // Ready, or an error the next call reports.
    outcome = rc > 0 && FD_ISSET(s, &failed) ? -1 : 1;
    return true;
  });
  return outcome;
}

class WinsockTransport : public Transport {
 public:
  explicit WinsockTransport(dbtools::HostResolver resolve) : resolve_(std::move(resolve)) {}
  ~WinsockTransport() override { Close(); }

  void Connect(const std::string& host, int port, const Deadline& deadline) override {
    StartWinsock();
    // Drops any socket left from an earlier Connect before a new one is made.
    Close();
    peer_ = host + ":" + std::to_string(port);
    std::string lastError = "no address";
    // Addresses are tried in order until one connects; lastError keeps the last failure for the
    // final message.
    for (const std::string& address : ResolveWithin(host, deadline, resolve_)) {
      addrinfo hints{};
      hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_protocol = IPPROTO_TCP;
      addrinfo* found = nullptr;
      if (const int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        lastError = SystemText(rc);
        continue;
      }
      const int error = ConnectTo(*found, deadline);
      ::freeaddrinfo(found);
      if (error == 0) return;
      // A time-out stops the loop instead of trying the next address.
      if (error == WSAETIMEDOUT)
        throw DicomError(TimeoutText("Cannot connect to " + peer_ + ": no connection", deadline.Total()));
      lastError = SystemText(error);
    }
    throw DicomError("Cannot connect to " + peer_ + ": " + lastError);
  }

  void Write(const Bytes& bytes, const Deadline& deadline) override {
    size_t at = 0;
    // send may take only part of the bytes; `at` moves past what it took, and a full buffer makes
    // the loop wait for writability.
    while (at < bytes.size()) {
      const int sent = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + at),
                              static_cast<int>(bytes.size() - at), 0);
      if (sent > 0) {
        at += static_cast<size_t>(sent);
        continue;
      }
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) throw DicomError("Cannot send to " + peer_ + ": " + SystemText(error));
      // A -1 from Wait is not 0, so the loop sends again and that send reports the error.
      if (Wait(socket_, true, deadline) == 0)
        throw DicomError(TimeoutText("Cannot send to " + peer_, deadline.Total()));
    }
  }

  size_t Read(std::uint8_t* buffer, size_t max, const Deadline& deadline) override {
    for (;;) {
      const int got = ::recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(max), 0);
      // 0 means the peer closed, and it is passed on to the caller as such.
      if (got >= 0) return static_cast<size_t>(got);
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) throw DicomError("Cannot read from " + peer_ + ": " + SystemText(error));
      // Only read time-outs raise TimeoutError; connect and send time-outs raise plain DicomError.
      if (Wait(socket_, false, deadline) == 0)
        throw TimeoutError(TimeoutText("The DICOM server " + peer_ + " did not answer", deadline.Total()));
    }
  }

  void Close() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    // Resetting the handle lets the destructor and Connect call Close again without closing the
    // same socket twice.
    socket_ = INVALID_SOCKET;
  }

 private:
  // 0 when connected (the socket is then ours), else the error; WSAETIMEDOUT when the time ran
  // out.
  int ConnectTo(const addrinfo& a, const Deadline& deadline) {
    SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) return ::WSAGetLastError();
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    int error = 0;
    // WorkAbandoned from Wait passes through, but the new socket is closed first, since socket_
    // does not hold it yet.
    try {
      if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
          const int ready = Wait(s, true, deadline);
          if (ready == 0) {
            error = WSAETIMEDOUT;
          } else {
            int size = sizeof error;
            error = 0;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
            // A failure flagged by select with no error code is reported as refused, so it is
            // never taken as connected.
            if (ready < 0 && error == 0) error = WSAECONNREFUSED;
          }
        }
      }
    } catch (...) {  // given up while waiting
      ::closesocket(s);
      throw;
    }
    if (error != 0) {
      ::closesocket(s);
      return error;
    }
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    socket_ = s;
    return 0;
  }

  dbtools::HostResolver resolve_;
  SOCKET socket_ = INVALID_SOCKET;
  std::string peer_;
};

}  // namespace

std::unique_ptr<Transport> MakeSocketTransport(dbtools::HostResolver resolve) {
  return std::make_unique<WinsockTransport>(std::move(resolve));
}

}  // namespace dicom
