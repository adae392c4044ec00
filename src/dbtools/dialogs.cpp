/*
 * Gives the Swedish captions and button texts of message dialogs, settles the buttons shown, the
 * default and the button Esc stands for, and turns line breaks into CR LF pairs. The functions
 * keep no state and do not call one another.
 */
#include "dbtools/dialogs.h"

#include <algorithm>

namespace dbtools {

std::string DialogCaption(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return "Varning";
    case DialogKind::Error: return "Fel";
    case DialogKind::Information: return "Information";
    case DialogKind::Confirmation: return "Fråga";
  }
  // Reached only for a value outside the enum; the caption is then empty.
  return {};
}

std::string DialogButtonText(DialogButton button) {
  switch (button) {
    case DialogButton::Yes: return "Ja";
    case DialogButton::No: return "Nej";
    case DialogButton::Ok: return "OK";
    case DialogButton::Cancel: return "Avbryt";
  }
  return {};
}

OfferedButtons Offered(const std::vector<DialogButton>& buttons, DialogButton defaultButton) {
  // Given {Yes, No} with default Ok, the default becomes Yes. Given no buttons, OK alone is shown
  // and is the default whatever was asked.
  OfferedButtons offered{buttons, defaultButton};
  if (offered.buttons.empty()) offered.buttons = {DialogButton::Ok};
  if (std::find(offered.buttons.begin(), offered.buttons.end(), defaultButton) ==
      offered.buttons.end())
    offered.defaultButton = offered.buttons.front();
  return offered;
}

DialogButton DialogEscapeButton(const std::vector<DialogButton>& buttons) {
  // {Yes, No} gives No, {Yes} gives Yes (the last one), and an empty list gives Cancel.
  for (DialogButton candidate : {DialogButton::Cancel, DialogButton::No, DialogButton::Ok})
    if (std::find(buttons.begin(), buttons.end(), candidate) != buttons.end()) return candidate;
  return buttons.empty() ? DialogButton::Cancel : buttons.back();
}

// A CR LF pair counts as one break, so "a\r\nb\nc\r" becomes "a\r\nb\r\nc\r\n".
std::string CrLfLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result += "\r\n";
    } else {
      result += text[i];
    }
  }
  return result;
}

int CommonDialogExtraWidth(const std::string& activeStyleName) {
  return activeStyleName == "Windows" ? 10 : 0;
}

}  // namespace dbtools
