#pragma once
// The message routines of the toolkit: every message box goes through here, so that the progress
// display can be hidden first and the captions stay the system's own.
#include <string>

#include "dbtools/desktop.h"

namespace dbtools {

enum class Answer { Yes, No };

// Balloon kinds that callers pass to ShowBalloon; other numbers look like kBalloonInfo.
inline constexpr int kBalloonError = 1;
inline constexpr int kBalloonInfo = 2;
inline constexpr int kBalloonWarning = 3;

class Messages {
 public:
  virtual ~Messages() = default;
  // An information box with an OK button, caption "Information".
  virtual void ShowInfo(const std::string& text) = 0;
  // An error message box, caption "Fel".
  virtual void ShowError(const std::string& text) = 0;
  // An information box, or a warning box when the text explains a lost update.
  virtual void ShowNotice(const std::string& text) = 0;
  // A question with the buttons "Ja" (the default) and "Nej".
  virtual Answer AskYesNo(const std::string& text) = 0;
  // A balloon hint at a screen point that closes itself after hideAfterMs; unlike the boxes it
  // leaves the progress display alone.
  virtual void ShowBalloon(const std::string& title, const std::string& text, ScreenPoint point,
                           int hideAfterMs, int kind) = 0;

  // The information balloon: five seconds, titled "Information".
  void ShowInfoBalloon(const std::string& text, ScreenPoint point) {
    ShowBalloon("Information", text, point, 5000, kBalloonInfo);
  }
};

// Shows nothing and answers "Nej": for work that must not stop for a user.
class NoMessages : public Messages {
 public:
  void ShowInfo(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void ShowNotice(const std::string&) override {}
  Answer AskYesNo(const std::string&) override { return Answer::No; }
  void ShowBalloon(const std::string&, const std::string&, ScreenPoint, int, int) override {}
};

}  // namespace dbtools
