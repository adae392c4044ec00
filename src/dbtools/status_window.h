#pragma once
// The internal status window: the busy indicator shown when the suite's progress application is
// not there. One at a time; its animation and elapsed-time caption run by themselves.
#include <string>

#include "dbtools/desktop.h"

namespace dbtools {

class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  // Creates and shows the window; masterWindow is the window whose task-bar button shows the
  // progress (0: none).
  virtual void Open(const std::string& caption, const std::string& status,
                    WindowId masterWindow) = 0;
  virtual bool IsOpen() = 0;
  virtual void SetTexts(const std::string& caption, const std::string& status) = 0;
  // Closes the window and stops its animation; nothing when none is open.
  virtual void Close() = 0;
};

}  // namespace dbtools
