/*
 * Resolves a host name to numeric addresses without keeping the caller waiting longer than its
 * bound. Numeric hosts and localhost are answered directly. Any other name goes to the resolver on
 * a detached thread, which stores its addresses or exception in a shared Lookup under the Lookup's
 * mutex and then signals. The caller waits on that signal in slices, releasing the lock to call
 * WhileWaiting between them, and leaves at the deadline or on a give-up when the policy is
 * Abandon.
 */
#include "dbtools/host_lookup.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "dbtools/waiting.h"

namespace dbtools {
namespace {

using Clock = std::chrono::steady_clock;

bool IsDottedIpv4(const std::string& host) {
  int parts = 0;
  size_t at = 0;
  while (at <= host.size()) {
    const size_t dot = std::min(host.find('.', at), host.size());
    const std::string part = host.substr(at, dot - at);
    // stoi runs only on one to three digits, so it cannot throw; "010" is accepted as ten.
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(part) > 255)
      return false;
    ++parts;
    at = dot + 1;
  }
  return parts == 4;
}

bool IsIpv6(const std::string& host) {
  return host.find(':') != std::string::npos &&
         std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

bool IsLocalhost(const std::string& host) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "localhost";
}

// What the lookup's thread and its waiter share; the thread keeps it alive after a waiter that
// gave up has gone.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finishedChanged;
  // Set by the thread only after addresses or error, and read only under the mutex.
  bool finished = false;
  std::vector<std::string> addresses;
  std::exception_ptr error;
};

}  // namespace

bool IsNumericHost(const std::string& host) { return IsDottedIpv4(host) || IsIpv6(host); }

std::vector<std::string> LookupHost(const std::string& host, std::chrono::milliseconds bound,
                                    const HostResolver& resolve, WhenGivenUp whenGivenUp) {
  if (IsNumericHost(host)) return {host};
  // Both loopback addresses are returned, IPv4 first.
  if (IsLocalhost(host)) return {"127.0.0.1", "::1"};

  // The shared Lookup outlives this call if the thread is still running.
  auto lookup = std::make_shared<Lookup>();
  // The thread owns copies of everything it uses: it may outlive this call.
  std::thread([lookup, host, resolve] {
    std::vector<std::string> addresses;
    std::exception_ptr error;
    // Resolving happens outside the lock, so the waiter can keep waking.
    try {
      addresses = resolve(host);
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->addresses = std::move(addresses);
    lookup->error = error;
    lookup->finished = true;
    lookup->finishedChanged.notify_all();
  }).detach();

  const auto deadline = Clock::now() + bound;
  std::unique_lock<std::mutex> lock(lookup->mutex);
  for (;;) {
    const Clock::duration left = deadline - Clock::now();
    // When the deadline has passed, `left` is negative and the wait returns at once after checking
    // the predicate.
    lookup->finishedChanged.wait_for(lock, std::min<Clock::duration>(left, kWaitSlice),
                                     [&] { return lookup->finished; });
    // A result that arrives at the deadline is still used, because finished is checked before the
    // timeout.
    if (lookup->finished) {
      // The resolver's own exception, such as HostLookupError, is raised again on the caller's
      // thread.
      if (lookup->error) std::rethrow_exception(lookup->error);
      return lookup->addresses;
    }
    if (Clock::now() >= deadline) throw HostLookupTimeout();
    // The thread's Waiting may run window messages: not while holding the thread's lock.
    lock.unlock();
    const bool givenUp = WhileWaiting();
    lock.lock();
    // With KeepWaiting a give-up is ignored and the loop runs on until the deadline.
    if (givenUp && whenGivenUp == WhenGivenUp::Abandon) throw WorkAbandoned();
  }
}

}  // namespace dbtools
