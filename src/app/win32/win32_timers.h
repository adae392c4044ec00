#pragma once
// The timers port on window timers: each timer's WM_TIMER arrives at one window, which hands it
// to Dispatch.
#include <map>

#include "dbtools/timers.h"
#include "dbtools/win32/wide.h"

namespace win32 {

class Win32Timers : public dbtools::Timers {
 public:
  // Timer identifiers from here on are this object's; lower ones are free for the window.
  static constexpr UINT_PTR kFirstTimerId = 100;

  explicit Win32Timers(HWND window) : window_(window) {}
  Win32Timers(const Win32Timers&) = delete;
  Win32Timers& operator=(const Win32Timers&) = delete;

  std::unique_ptr<dbtools::Timer> CreateTimer(const std::string& name,
                                          std::chrono::milliseconds interval,
                                          std::function<void()> handler) override;

  // Runs the handler of an enabled timer of this object; false when the identifier is not one.
  bool Dispatch(UINT_PTR id);

 private:
  class Win32Timer;
  HWND window_;
  UINT_PTR nextId_ = kFirstTimerId;
  std::map<UINT_PTR, Win32Timer*> timers_;
};

}  // namespace win32
