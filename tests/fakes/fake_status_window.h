/*
 * Keeps the status window's visible state in public fields. Open sets the texts and the owner and
 * counts opens; SetTexts changes only the texts; Close clears the flag and counts closes.
 */
#pragma once
#include <string>

#include "dbtools/status_window.h"

namespace fakes {

// The status window's state, without a window.
class FakeStatusWindow : public dbtools::StatusWindow {
 public:
  void Open(const std::string& newCaption, const std::string& newStatus,
            dbtools::WindowId master) override {
    open = true;
    ++opens;
    caption = newCaption;
    status = newStatus;
    masterWindow = master;
  }
  bool IsOpen() override { return open; }
  // Works even while the window is closed; `open` is not checked.
  void SetTexts(const std::string& newCaption, const std::string& newStatus) override {
    caption = newCaption;
    status = newStatus;
  }
  // Caption, status and master window stay as they were after closing.
  void Close() override {
    open = false;
    ++closes;
  }

  bool open = false;
  int opens = 0;
  int closes = 0;
  std::string caption, status;
  dbtools::WindowId masterWindow = 0;
};

}  // namespace fakes
