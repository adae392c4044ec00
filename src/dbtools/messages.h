#pragma once
// The message routines of the toolkit: every message box goes through here, so that the progress
// display can be hidden first and the captions stay the system's own.
#include <string>

namespace dbtools {

class Messages {
 public:
  virtual ~Messages() = default;
  // An error message box, caption "Fel".
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace dbtools
