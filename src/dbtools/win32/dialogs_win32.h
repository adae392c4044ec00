#pragma once
// The message dialogs, built from in-memory templates so that captions and buttons are the
// system's Swedish ones whatever the language of Windows, and the balloon hint.
#include <memory>

#include "dbtools/dialogs.h"
#include "dbtools/win32/wide.h"

namespace win32 {

class Win32Dialogs : public dbtools::Dialogs {
 public:
  Win32Dialogs();
  ~Win32Dialogs() override;
  Win32Dialogs(const Win32Dialogs&) = delete;
  Win32Dialogs& operator=(const Win32Dialogs&) = delete;

  // Modal to the active window of the calling thread. A dialog that cannot be created answers
  // as if Esc had been pressed.
  dbtools::DialogButton ShowMessage(dbtools::DialogKind kind, const std::string& text,
                                    const std::vector<dbtools::DialogButton>& buttons,
                                    dbtools::DialogButton defaultButton) override;
  std::optional<dbtools::DialogButton> ShowMessageFor(
      dbtools::DialogKind kind, const std::string& text,
      const std::vector<dbtools::DialogButton>& buttons, dbtools::DialogButton defaultButton,
      std::chrono::milliseconds limit) override;
  void ShowBalloon(const std::string& title, const std::string& text, dbtools::ScreenPoint point,
                   int hideAfterMs, dbtools::BalloonIcon icon) override;

  // The balloon's tooltip window; null until the first balloon.
  HWND BalloonWindow() const;

 private:
  class Balloon;
  std::unique_ptr<Balloon> balloon_;
};

// Whether this session's desktop is one a user can see: a task that runs whether or not anyone
// is logged on gets a window station that is not.
bool SessionDesktopVisible();

// The common dialog preparation of the toolkit's own forms, applied once they are created.
void PrepareDialog(HWND form, const std::string& activeStyleName);

}  // namespace win32
