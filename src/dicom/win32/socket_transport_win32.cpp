// TCP over Winsock, non-blocking so that every wait goes through select with a time-out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "dbtools/win32/wide.h"
#include "dicom/transport.h"

namespace dicom {
namespace {

using Clock = std::chrono::steady_clock;

std::string SystemText(int error) { return win32::SystemMessage(static_cast<DWORD>(error)); }

void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

Millis Left(Clock::time_point deadline) {
  return std::max(Millis(0), std::chrono::duration_cast<Millis>(deadline - Clock::now()));
}

// Paints and messages sent by other programs are handled while a wait lasts, so the window
// keeps answering; timers and input wait in the queue until the count is done.
void KeepAnswering() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) ::DispatchMessageW(&msg);
}

// 1 ready, 0 time-out, -1 the connect failed (exception set).
int Wait(SOCKET s, bool write, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const Millis slice = std::min(Left(deadline), Millis(50));
    fd_set set, failed;
    FD_ZERO(&set);
    FD_ZERO(&failed);
    FD_SET(s, &set);
    FD_SET(s, &failed);
    timeval tv{0, static_cast<long>(slice.count() * 1000)};
    const int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
    if (rc > 0 && FD_ISSET(s, &failed)) return -1;
    if (rc != 0) return 1;  // ready, or an error the next call reports
    KeepAnswering();
    if (Left(deadline) <= Millis(0)) return 0;
  }
}

class WinsockTransport : public Transport {
 public:
  ~WinsockTransport() override { Close(); }

  void Connect(const std::string& host, int port, Millis timeout) override {
    StartWinsock();
    Close();
    peer_ = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found))
      throw DicomError("Cannot resolve " + host + ": " + SystemText(rc));
    const auto deadline = Clock::now() + timeout;
    std::string lastError = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
      SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (s == INVALID_SOCKET) continue;
      u_long nonBlocking = 1;
      ::ioctlsocket(s, FIONBIO, &nonBlocking);
      int error = 0;
      if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
          const int ready = Wait(s, true, Left(deadline));
          if (ready == 0) {
            error = WSAETIMEDOUT;
          } else {
            int size = sizeof error;
            error = 0;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
            if (ready < 0 && error == 0) error = WSAECONNREFUSED;
          }
        }
      }
      if (error == 0) {
        BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        socket_ = s;
        ::freeaddrinfo(found);
        return;
      }
      ::closesocket(s);
      if (error == WSAETIMEDOUT) {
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
      const int sent = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + at),
                              static_cast<int>(bytes.size() - at), 0);
      if (sent > 0) {
        at += static_cast<size_t>(sent);
        continue;
      }
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) throw DicomError("Cannot send to " + peer_ + ": " + SystemText(error));
      if (Wait(socket_, true, Left(deadline)) == 0)
        throw DicomError(TimeoutText("Cannot send to " + peer_, timeout));
    }
  }

  size_t Read(std::uint8_t* buffer, size_t max, Millis timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const int got = ::recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(max), 0);
      if (got >= 0) return static_cast<size_t>(got);
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) throw DicomError("Cannot read from " + peer_ + ": " + SystemText(error));
      if (Wait(socket_, false, Left(deadline)) == 0)
        throw TimeoutError(TimeoutText("The DICOM server " + peer_ + " did not answer", timeout));
    }
  }

  void Close() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string peer_;
};

}  // namespace

std::unique_ptr<Transport> MakeSocketTransport() { return std::make_unique<WinsockTransport>(); }

}  // namespace dicom
