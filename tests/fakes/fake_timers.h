#pragma once
// Timers that run only when a test fires them.
#include <map>
#include <memory>
#include <string>

#include "dbtools/timers.h"

namespace fakes {

class FakeTimers : public dbtools::Timers {
 public:
  class FakeTimer : public dbtools::Timer {
   public:
    FakeTimer(FakeTimers& owner, std::string name, std::chrono::milliseconds interval,
              std::function<void()> handler);
    ~FakeTimer() override;
    void SetInterval(std::chrono::milliseconds interval) override { interval_ = interval; }
    std::chrono::milliseconds Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled_; }
    int starts = 0;  // how often it was switched on from off

   private:
    friend class FakeTimers;
    FakeTimers& owner_;
    std::string name_;
    std::chrono::milliseconds interval_;
    std::function<void()> handler_;
    bool enabled_ = false;
  };

  std::unique_ptr<dbtools::Timer> CreateTimer(const std::string& name,
                                          std::chrono::milliseconds interval,
                                          std::function<void()> handler) override;

  // The timer of that name; raises when there is none.
  FakeTimer& Get(const std::string& name);
  bool Enabled(const std::string& name) { return Get(name).Enabled(); }
  // One interval of the timer passes: its handler runs when it is enabled. True when it ran.
  bool Fire(const std::string& name);

 private:
  std::map<std::string, FakeTimer*> timers_;
};

}  // namespace fakes
