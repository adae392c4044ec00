#pragma once
// The toolkit's message routines over the dialogs port: the progress display is hidden before
// every box, and a lost optimistic update is explained in the user's terms.
#include <string>

#include "dbtools/dialogs.h"
#include "dbtools/messages.h"

namespace dbtools {

class ProgressDisplay;

struct RowNotFoundReplacement {
  std::string text;
  bool replaced = false;
};

// The data layer's "row cannot be located" sentence (English or Swedish, first occurrence)
// replaced, where it stood, by an explanation of what happened and what to do.
RowNotFoundReplacement ReplaceRowNotFound(const std::string& text);

// The balloon image of a balloon kind.
BalloonIcon BalloonIconForKind(int kind);

class MessageRoutines : public Messages {
 public:
  explicit MessageRoutines(Dialogs& dialogs) : dialogs_(dialogs) {}
  // The progress display to hide before each box; none until it is attached.
  void AttachProgress(ProgressDisplay* progress) { progress_ = progress; }

  void ShowInfo(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  Answer AskYesNo(const std::string& text) override;
  void ShowBalloon(const std::string& title, const std::string& text, ScreenPoint point,
                   int hideAfterMs, int kind) override;

 private:
  void HideProgress();

  Dialogs& dialogs_;
  ProgressDisplay* progress_ = nullptr;
};

}  // namespace dbtools
