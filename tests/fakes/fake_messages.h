#pragma once
#include <string>
#include <vector>

#include "dbtools/messages.h"

namespace fakes {

// Records every message instead of showing a box.
class FakeMessages : public dbtools::Messages {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

}  // namespace fakes
