#pragma once
#include <chrono>
#include <deque>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "dbtools/dialogs.h"

namespace fakes {

// Records the dialogs instead of showing them; each is answered from `answers` in order, then
// with its default button.
class FakeDialogs : public dbtools::Dialogs {
 public:
  struct Shown {
    dbtools::DialogKind kind;
    std::string text;
    std::vector<dbtools::DialogButton> buttons;
    dbtools::DialogButton defaultButton;
  };
  struct Balloon {
    std::string title, text;
    dbtools::ScreenPoint point;
    int hideAfterMs;
    dbtools::BalloonIcon icon;
  };

  dbtools::DialogButton ShowMessage(dbtools::DialogKind kind, const std::string& text,
                                    const std::vector<dbtools::DialogButton>& buttons,
                                    dbtools::DialogButton defaultButton) override;
  // As ShowMessage; when `unanswered` is set nobody answers: the limit passes (recorded).
  std::optional<dbtools::DialogButton> ShowMessageFor(
      dbtools::DialogKind kind, const std::string& text,
      const std::vector<dbtools::DialogButton>& buttons, dbtools::DialogButton defaultButton,
      std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    if (unanswered) {
      shown.push_back({kind, text, buttons, defaultButton});
      return std::nullopt;
    }
    return ShowMessage(kind, text, buttons, defaultButton);
  }
  void ShowBalloon(const std::string& title, const std::string& text, dbtools::ScreenPoint point,
                   int hideAfterMs, dbtools::BalloonIcon icon) override {
    balloons.push_back({title, text, point, hideAfterMs, icon});
    if (onShow) onShow();
  }

  std::vector<Shown> shown;
  std::vector<Balloon> balloons;
  std::deque<dbtools::DialogButton> answers;
  bool unanswered = false;
  std::vector<std::chrono::milliseconds> limits;
  // Called as each dialog or balloon appears, to look at the world at that moment.
  std::function<void()> onShow;
};

}  // namespace fakes
