// The update client's socket under Wine: a server name that the resolver never answers, and
// events still queued for a closed socket.
#include "update/win32/update_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <vector>

namespace win32 {
namespace {

using namespace std::chrono_literals;

// A name server that answers only when told to.
struct StuckResolver {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false, finished = false;
};

TEST(UpdateWindowTest, AServerNameWithoutAnswerFailsTheConnectAtItsBound) {
  auto stuck = std::make_shared<StuckResolver>();
  UpdateWindow window([stuck](const std::string&) {
    std::unique_lock<std::mutex> lock(stuck->mutex);
    stuck->changed.wait(lock, [&] { return stuck->released; });
    stuck->finished = true;
    stuck->changed.notify_all();
    return std::vector<std::string>{"127.0.0.1"};
  });
  std::optional<int> error;
  auto socket = window.Create({.onError = [&](int& code) { error = code; }});
  socket->SetHost("updates.clinic.invalid");
  socket->SetPort(108);
  socket->Open();
  EXPECT_EQ(error, WSAETIMEDOUT);
  EXPECT_FALSE(socket->Connected());

  // The lookup's thread was left; it ends by itself once its resolver answers.
  std::unique_lock<std::mutex> lock(stuck->mutex);
  stuck->released = true;
  stuck->changed.notify_all();
  EXPECT_TRUE(stuck->changed.wait_for(lock, 60s, [&] { return stuck->finished; }));
}


// A listener on 127.0.0.1 that the test accepts from by hand.
class Listener {
 public:
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 4);
    int length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    for (SOCKET s : accepted_) ::closesocket(s);
    ::closesocket(socket_);
  }
  int Port() const { return port_; }
  SOCKET Accept() { return accepted_.emplace_back(::accept(socket_, nullptr, nullptr)); }

 private:
  SOCKET socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int port_ = 0;
  std::vector<SOCKET> accepted_;
};

// The system may give a new socket the value of one just closed: what was queued for the old
// one must not reach the new one as its own (a read of bytes it never got).
TEST(UpdateWindowTest, EventsQueuedForAClosedSocketDoNotReachTheNextOne) {
  UpdateWindow window;
  Listener listener;
  auto waitUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < end) window.WaitForMessages();
    return done();
  };
  int firstReads = 0, secondReads = 0;
  auto first = window.Create({.onRead = [&] { ++firstReads; }});
  first->SetAddress("127.0.0.1");
  first->SetPort(listener.Port());
  first->Open();
  const SOCKET served = listener.Accept();
  ASSERT_TRUE(waitUntil([&] { return first->Connected(); }));
  ::send(served, "late", 4, 0);
  ::Sleep(200);  // its read event is now queued, not yet handled
  first->Close();

  auto second = window.Create({.onRead = [&] { ++secondReads; }});
  second->SetAddress("127.0.0.1");
  second->SetPort(listener.Port());
  second->Open();
  listener.Accept();
  ASSERT_TRUE(waitUntil([&] { return second->Connected(); }));
  window.Sleep(100ms);
  window.ProcessMessages();
  EXPECT_EQ(firstReads, 0);
  EXPECT_EQ(secondReads, 0);
}

}  // namespace
}  // namespace win32
