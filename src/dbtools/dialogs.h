#pragma once
// The dialogs port: the system's message dialogs with their Swedish captions and buttons, and the
// balloon hint.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dbtools/desktop.h"

namespace dbtools {

enum class DialogKind { Warning, Error, Information, Confirmation };
enum class DialogButton { Yes, No, Ok, Cancel };
// The balloon's images, in the order of the toolkit's balloon image list.
enum class BalloonIcon { Information = 0, Warning = 1, Error = 2 };

// "Varning", "Fel", "Information", "Fråga".
std::string DialogCaption(DialogKind kind);
// "Ja", "Nej", "OK", "Avbryt".
std::string DialogButtonText(DialogButton button);
// The buttons a dialog shows and the one Enter presses: OK alone when none are given, the first
// when the default is not among them.
struct OfferedButtons {
  std::vector<DialogButton> buttons;
  DialogButton defaultButton;
};
OfferedButtons Offered(const std::vector<DialogButton>& buttons, DialogButton defaultButton);

// The button that Esc or the close box stands for: Cancel, else No, else OK, else the last one.
DialogButton DialogEscapeButton(const std::vector<DialogButton>& buttons);

// The text with every line break (CR, LF or CR LF) as CR LF, which controls need to break lines.
std::string CrLfLineBreaks(const std::string& text);

// How much wider the common dialog preparation makes a form under a visual style: the style
// named "Windows" draws wider borders than the form was laid out for.
int CommonDialogExtraWidth(const std::string& activeStyleName);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal message dialog of the kind with the text (CR breaks lines) and the buttons, in that
  // order; returns the button pressed.
  virtual DialogButton ShowMessage(DialogKind kind, const std::string& text,
                                   const std::vector<DialogButton>& buttons,
                                   DialogButton defaultButton) = 0;
  // The same dialog, closed by itself when no button is pressed within `limit`: nothing then.
  virtual std::optional<DialogButton> ShowMessageFor(DialogKind kind, const std::string& text,
                                                     const std::vector<DialogButton>& buttons,
                                                     DialogButton defaultButton,
                                                     std::chrono::milliseconds limit) = 0;
  // The one balloon hint, shown at a screen point and hidden after hideAfterMs.
  virtual void ShowBalloon(const std::string& title, const std::string& text, ScreenPoint point,
                           int hideAfterMs, BalloonIcon icon) = 0;
};

}  // namespace dbtools
