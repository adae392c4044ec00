#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dbtools/messages.h"

namespace fakes {

// Records every message instead of showing a box; questions take their answers from `answers`
// in order, then `defaultAnswer`.
class FakeMessages : public dbtools::Messages {
 public:
  struct Balloon {
    std::string title, text;
    dbtools::ScreenPoint point;
    int hideAfterMs;
    int kind;
  };

  void ShowInfo(const std::string& text) override {
    infos.push_back(text);
    if (whileOpen) whileOpen();
  }
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    if (whileOpen) whileOpen();
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  dbtools::Answer AskYesNo(const std::string& text) override;
  void ShowBalloon(const std::string& title, const std::string& text, dbtools::ScreenPoint point,
                   int hideAfterMs, int kind) override {
    balloons.push_back({title, text, point, hideAfterMs, kind});
  }

  std::vector<std::string> infos;
  std::vector<std::string> errors;
  std::vector<std::string> notices;
  std::vector<std::string> questions;
  std::vector<Balloon> balloons;
  std::deque<dbtools::Answer> answers;
  dbtools::Answer defaultAnswer = dbtools::Answer::Yes;
  // Runs while an information, error or question box is open, as the timers and messages that
  // a real box lets through.
  std::function<void()> whileOpen;
};

}  // namespace fakes
