/*
 * Logs each message before running onShow, so the callback already sees it in shown, then answers
 * with the next queued button, or with the default once the queue is empty.
 */
#include "fakes/fake_dialogs.h"

namespace fakes {

dbtools::DialogButton FakeDialogs::ShowMessage(dbtools::DialogKind kind, const std::string& text,
                                               const std::vector<dbtools::DialogButton>& buttons,
                                               dbtools::DialogButton defaultButton) {
  shown.push_back({kind, text, buttons, defaultButton});
  if (onShow) onShow();
  if (answers.empty()) return defaultButton;
  const dbtools::DialogButton answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace fakes
