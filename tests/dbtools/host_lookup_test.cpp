// Host names looked up on a thread of their own, within a bound, the caller's window kept alive.
#include "dbtools/host_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "dbtools/waiting.h"

namespace dbtools {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(HostLookup, NumericAddressesAndLocalhostNeedNoResolver) {
  // This resolver fails the test if it is called, which proves that numeric hosts and localhost
  // are answered without it.
  const HostResolver none = [](const std::string& host) -> std::vector<std::string> {
    ADD_FAILURE() << "resolver asked for " << host;
    return {};
  };
  // A dotted host needs exactly four parts, each 0–255, and no trailing text. IPv6 forms, the
  // IPv4-mapped one included, count as numeric, while a bare hex word such as "beef" does not.
  const struct {
    const char* host;
    bool numeric;
  } cases[] = {
      {"127.0.0.1", true},   {"127.10.0.254", true},    {"::1", true},
      {"0:0:0:0:0:0:0:1", true}, {"::ffff:127.0.0.1", true}, {"1.2.3", false},
      {"1.2.3.4.5", false},  {"1.2.3.256", false},      {"1.2.3.", false},
      {"", false},           {"pacs", false},           {"127.0.0.1x", false},
      {"beef", false},       {"pacs.clinic.se", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsNumericHost(c.host), c.numeric);
    if (c.numeric) {
      EXPECT_THAT(LookupHost(c.host, 1s, none), ElementsAre(c.host));
    }
  }
  // Localhost is matched regardless of case and gives both loopback addresses, IPv4 first.
  EXPECT_THAT(LookupHost("LocalHost", 1s, none), ElementsAre("127.0.0.1", "::1"));
}

TEST(HostLookup, TheResolversAnswerAndErrorComeThrough) {
  EXPECT_THAT(LookupHost("pacs", 60s,
                         [](const std::string& host) {
                           EXPECT_EQ(host, "pacs");
                           return std::vector<std::string>{"127.1.2.3", "::1"};
                         }),
              ElementsAre("127.1.2.3", "::1"));
  // An error thrown by the resolver reaches the caller with its message and code kept. The timeout
  // handler comes first so that a time-out is told apart from it.
  try {
    LookupHost("nowhere", 60s, [](const std::string&) -> std::vector<std::string> {
      throw HostLookupError("host not found", 11001);
    });
    ADD_FAILURE() << "no error";
  } catch (const HostLookupTimeout&) {
    ADD_FAILURE() << "a time-out";
  } catch (const HostLookupError& error) {
    EXPECT_STREQ(error.what(), "host not found");
    EXPECT_EQ(error.Code(), 11001);
  }
}

// A name server that answers only when told to; it counts the lookups that have ended.
struct StuckResolver {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  // Counts resolver calls that have returned. It is guarded by mutex, like released.
  int finished = 0;

  HostResolver Resolver(std::shared_ptr<StuckResolver> self) {
    // The lambda holds a shared_ptr to the object, so the object outlives the test while an
    // abandoned lookup thread is still blocked in it.
    return [self](const std::string&) {
      std::unique_lock<std::mutex> lock(self->mutex);
      self->changed.wait(lock, [&] { return self->released; });
      ++self->finished;
      // Wakes ReleaseAndAwait so it can recheck finished.
      self->changed.notify_all();
      return std::vector<std::string>{"127.0.0.7"};
    };
  }
  // Lets every lookup answer; true when `count` of them have ended.
  bool ReleaseAndAwait(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
    // Gives up after 60 seconds and returns false if the count is not reached by then.
    return changed.wait_for(lock, 60s, [&] { return finished == count; });
  }
};

TEST(HostLookup, ALookupWithoutAnswerIsGivenUpAtItsBoundAndItsThreadLeft) {
  auto stuck = std::make_shared<StuckResolver>();
  // The 100 ms bound expires while the resolver is still blocked, and finished being 0 confirms
  // that no answer arrived.
  EXPECT_THROW(LookupHost("pacs", 100ms, stuck->Resolver(stuck)), HostLookupTimeout);
  EXPECT_EQ(stuck->finished, 0);
  EXPECT_TRUE(stuck->ReleaseAndAwait(1));  // it ends on its own, its answer unused
}

class CountingWaiting : public Waiting {
 public:
  explicit CountingWaiting(std::function<bool(int call)> answer) : answer_(std::move(answer)) {}
  // calls is raised before the callback runs, so the first call is numbered 1.
  bool WhileWaiting() override { return answer_(++calls); }
  int calls = 0;

 private:
  std::function<bool(int)> answer_;
};

TEST(HostLookup, TheWaitKeepsTheWindowAliveAndEndsWhenTheWorkIsGivenUp) {
  auto stuck = std::make_shared<StuckResolver>();
  // This waiting returns true on its third call, and the lookup then throws WorkAbandoned after
  // exactly three calls, so true means giving up.
  CountingWaiting givingUp([](int call) { return call == 3; });
  {
    // The waiting is installed only for this scope, and the blocked lookup calls it while it
    // waits.
    const ScopedWaiting scope(givingUp);
    EXPECT_THROW(LookupHost("pacs", 600s, stuck->Resolver(stuck)), WorkAbandoned);
  }
  EXPECT_EQ(givingUp.calls, 3);

  // Work that is wanted whatever the window shows waits on, and gets the answer.
  CountingWaiting releasing([&stuck](int call) {
    // Releasing on the third call lets the resolver answer. With KeepWaiting, the returned true
    // does not abandon the lookup.
    if (call == 3) {
      const std::lock_guard<std::mutex> lock(stuck->mutex);
      stuck->released = true;
      stuck->changed.notify_all();
    }
    return true;
  });
  {
    const ScopedWaiting scope(releasing);
    EXPECT_THAT(LookupHost("pacs", 600s, stuck->Resolver(stuck), WhenGivenUp::KeepWaiting),
                ElementsAre("127.0.0.7"));
  }
  // At least three calls, because more may come before the answer is seen.
  EXPECT_GE(releasing.calls, 3);
  // Two lookups end here, since the abandoned first lookup's thread also finishes once the
  // resolver is released.
  EXPECT_TRUE(stuck->ReleaseAndAwait(2));
}

}  // namespace
}  // namespace dbtools
