// The strict server's sockets: 127.0.0.1 only, one association at a time, every wait bounded so
// that stopping never waits on a client.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "strict_server.h"

namespace strictdicom {
namespace {

constexpr int kPollMillis = 100;
constexpr int kIdleRoundsPerConnection = 50;  // a client silent for 5 s is dropped

// Reads exactly `size` bytes into `out`; false when the peer closed, went silent or we stop.
bool ReadExactly(int socket, size_t size, std::string& out, const std::atomic<bool>& stopping) {
  int idle = 0;
  while (out.size() < size) {
    if (stopping) return false;
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMillis);
    if (ready == 0) {
      if (++idle >= kIdleRoundsPerConnection) return false;
      continue;
    }
    char buffer[16384];
    // Asks for no more than is still missing, so the bytes of the next PDU stay in the socket;
    // `out` may already hold a prefix, as the 6-byte header does in ServeConnection.
    const ssize_t got = ::recv(socket, buffer, std::min(sizeof buffer, size - out.size()), 0);
    if (got <= 0) return false;
    out.append(buffer, static_cast<size_t>(got));
    idle = 0;
  }
  return true;
}

bool WriteAll(int socket, const dicom::Bytes& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a SIGPIPE that
    // would end the process.
    const ssize_t sent = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

Server::Server(ServerConfig config, int port) : config_(std::move(config)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // SO_REUSEADDR lets a restarted server bind a fixed port again while connections from the last
  // run still linger.
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("strict DICOM server: cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  // With port 0 the system picks the port, so it is read back from the bound socket.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // The thread starts only after every member that Run uses has been set.
  thread_ = std::thread([this] { Run(); });
}

Server::~Server() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void Server::Run() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // A timeout or an error both just loop back to check stopping_ again.
    if (::poll(&p, 1, kPollMillis) <= 0) continue;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    const int yes = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Connections are served one at a time; others wait in the listen backlog of 8.
    ServeConnection(connection);
    ::close(connection);
  }
}

void Server::ServeConnection(int socket) {
  // A new FindService for each connection, so negotiated contexts and a half-received command
  // never carry over to the next association.
  FindService service(config_);
  for (;;) {
    std::string bytes;
    if (!ReadExactly(socket, 6, bytes, stopping_)) return;
    std::vector<dicom::Pdu> answers;
    bool finished = false;
    try {
      const std::uint32_t length = dicom::PduBodyLength(bytes);
      // The body is appended after the header, so DecodePdu sees the whole PDU.
      if (!ReadExactly(socket, 6 + static_cast<size_t>(length), bytes, stopping_)) return;
      answers = service.Answer(dicom::DecodePdu(bytes), finished);
    } catch (const std::exception&) {
      // Any exception from parsing or answering becomes an abort and ends the connection.
      answers = {dicom::AbortPdu{2, 1}};  // unrecognised PDU
      finished = true;
    }
    for (const dicom::Pdu& answer : answers)
      if (!WriteAll(socket, dicom::EncodePdu(answer))) return;
    if (finished) return;
  }
}

}  // namespace strictdicom
