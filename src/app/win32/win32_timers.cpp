/*
 * Timer objects handed out by CreateTimer share their owner's window and register themselves in
 * its timers_ map by id. The window passes each WM_TIMER id to Dispatch, which looks up the object
 * and calls Run. Ids count up from kFirstTimerId and are not reused. A timer's destructor kills
 * its system timer and removes its entry, so the Win32Timers object must outlive every timer it
 * made.
 */
#include "app/win32/win32_timers.h"

#include <utility>

#include "dbtools/waiting.h"

namespace win32 {

class Win32Timers::Win32Timer : public dbtools::Timer {
 public:
  Win32Timer(Win32Timers& owner, UINT_PTR id, std::chrono::milliseconds interval,
             std::function<void()> handler)
      : owner_(owner), id_(id), interval_(interval), handler_(std::move(handler)) {}
  ~Win32Timer() override {
    if (enabled_) ::KillTimer(owner_.window_, id_);
    owner_.timers_.erase(id_);
  }

  void SetInterval(std::chrono::milliseconds interval) override {
    interval_ = interval;
    if (enabled_) Arm();
  }
  std::chrono::milliseconds Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    if (enabled) {
      Arm();
    } else {
      // Also removes a WM_TIMER already waiting in the queue.
      ::KillTimer(owner_.window_, id_);
    }
    enabled_ = enabled;
  }
  bool Enabled() const override { return enabled_; }

  void Run() {
    // Inside a wait, only timers that allow it run; other ticks are dropped, not deferred.
    if (dbtools::InsideWait() && !RunsDuringWaits()) return;
    if (enabled_ && handler_) handler_();
  }

 private:
  void Arm() {
    // A window that has closed (the batch update closes it from a timer's handler) runs no
    // more timers.
    if (!::IsWindow(owner_.window_)) return;
    // Intervals below USER_TIMER_MINIMUM, such as 0 ms, are raised to that minimum.
    const auto ms = interval_.count() < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : interval_.count();
    // SetTimer with an id already in use replaces that timer, so re-arming from SetInterval
    // restarts the period.
    if (!::SetTimer(owner_.window_, id_, static_cast<UINT>(ms), nullptr))
      throw Win32Error(::GetLastError());
  }

  Win32Timers& owner_;
  UINT_PTR id_;
  std::chrono::milliseconds interval_;
  std::function<void()> handler_;
  bool enabled_ = false;
};

std::unique_ptr<dbtools::Timer> Win32Timers::CreateTimer(const std::string&,
                                                     std::chrono::milliseconds interval,
                                                     std::function<void()> handler) {
  const UINT_PTR id = nextId_++;
  auto timer = std::make_unique<Win32Timer>(*this, id, interval, std::move(handler));
  timers_[id] = timer.get();
  return timer;
}

bool Win32Timers::Dispatch(UINT_PTR id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second->Run();
  return true;
}

}  // namespace win32
