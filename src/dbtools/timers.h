#pragma once
// The timers port: message-driven timers whose handlers run on the user-interface thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace dbtools {

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void SetInterval(std::chrono::milliseconds interval) = 0;
  virtual std::chrono::milliseconds Interval() const = 0;
  // An enabled timer calls its handler every interval until it is disabled.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;

  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }

  // A timer's handler does not run while the thread waits on other work (the wait lets the
  // timers of its window run), unless the timer is marked so: it then fires again after the
  // work. A handler marked to run meanwhile must not start work of its own on a database.
  void RunDuringWaits() { runsDuringWaits_ = true; }
  bool RunsDuringWaits() const { return runsDuringWaits_; }

 private:
  bool runsDuringWaits_ = false;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // A new timer, not yet enabled. The name is for finding it in tests and logs.
  virtual std::unique_ptr<Timer> CreateTimer(const std::string& name,
                                             std::chrono::milliseconds interval,
                                             std::function<void()> handler) = 0;
};

}  // namespace dbtools
