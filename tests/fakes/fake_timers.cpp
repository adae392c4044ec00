/*
 * Keeps a map from name to a timer it does not own. CreateTimer gives the timer to the caller and
 * registers it under a unique name, and the timer's destructor removes it, so Get and Fire see
 * only live timers. Fire runs the handler at once, and only if the timer is enabled.
 */
#include "fakes/fake_timers.h"

#include <stdexcept>

namespace fakes {

FakeTimers::FakeTimer::FakeTimer(FakeTimers& owner, std::string name,
                                 std::chrono::milliseconds interval,
                                 std::function<void()> handler)
    : owner_(owner), name_(std::move(name)), interval_(interval), handler_(std::move(handler)) {}

FakeTimers::FakeTimer::~FakeTimer() { owner_.timers_.erase(name_); }

void FakeTimers::FakeTimer::SetEnabled(bool enabled) {
  // Counts only a switch from off to on; enabling twice counts once.
  if (enabled && !enabled_) ++starts;
  enabled_ = enabled;
}

std::unique_ptr<dbtools::Timer> FakeTimers::CreateTimer(const std::string& name,
                                                    std::chrono::milliseconds interval,
                                                    std::function<void()> handler) {
  // Names are unique among live timers, and a name can be used again once its timer is destroyed.
  if (timers_.count(name)) throw std::logic_error("a second timer named " + name);
  auto timer = std::make_unique<FakeTimer>(*this, name, interval, std::move(handler));
  timers_[name] = timer.get();
  return timer;
}

FakeTimers::FakeTimer& FakeTimers::Get(const std::string& name) {
  auto it = timers_.find(name);
  if (it == timers_.end()) throw std::out_of_range("no timer " + name);
  return *it->second;
}

bool FakeTimers::Fire(const std::string& name) {
  FakeTimer& timer = Get(name);
  if (!timer.enabled_) return false;
  // The handler may disable the timer or change its interval; Fire leaves both alone.
  timer.handler_();
  return true;
}

}  // namespace fakes
