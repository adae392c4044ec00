// The update client's socket under Wine: a server name that the resolver never answers.
#include "update/win32/update_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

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

}  // namespace
}  // namespace win32
