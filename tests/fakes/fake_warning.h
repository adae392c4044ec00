#pragma once
// The different-patient warning in memory: it records what it showed, and runs what a test
// lets arrive while it is open.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/received_personnr.h"

namespace fakes {

class FakeWarning : public app::DifferentPatientWarning {
 public:
  // The text of each warning when it opened, in order.
  std::vector<std::string> shown;
  // The open (or last) warning's text as it stands.
  std::string text;
  int open = 0;  // warnings open now
  int closes = 0;  // closed by the program, not by the user
  // Runs once while the next warning is open, as a message would inside its modal loop.
  std::function<void()> whileOpen;

  void ShowModal(const std::string& t) override {
    shown.push_back(t);
    text = t;
    ++open;
    if (auto during = std::exchange(whileOpen, nullptr)) during();
    --open;
  }
  void SetText(const std::string& t) override { text = t; }
  void Close() override { ++closes; }
};

}  // namespace fakes
