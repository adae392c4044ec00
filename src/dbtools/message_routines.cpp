/*
 * Implements Messages over the Dialogs port. Each box first hides any attached progress display.
 * Error and notice texts pass through ReplaceRowNotFound. Balloons turn their numeric kind into an
 * icon and leave the progress display alone.
 */
#include "dbtools/message_routines.h"

#include "dbtools/progress_display.h"

namespace dbtools {
namespace {

constexpr const char* kRowNotFoundEnglish =
    "Row cannot be located for updating. Some values may have been changed since it was last read";
constexpr const char* kRowNotFoundSwedish =
    "Det gick inte att hitta raden för uppdatering. Vissa värden kan ha ändrats sedan den lästes "
    "sist";
constexpr const char* kRowNotFoundExplanation =
    "Uppgifterna kan ha ändrats av en annan användare.\r"
    "Om möjligt, kopiera dina ändringar till klippbordet.\r\r"
    "Tryck sedan Ångra för att se de aktuella uppgifterna.";

}  // namespace

// The English sentence is tried before the Swedish one, and only the first occurrence is replaced.
// Text before and after it is kept: "Fel: Row cannot be located … last read." keeps "Fel: " and
// the final period around the explanation.
RowNotFoundReplacement ReplaceRowNotFound(const std::string& text) {
  // Each constant is copied into a std::string so that its size() gives the length to replace.
  for (const std::string sentence : {kRowNotFoundEnglish, kRowNotFoundSwedish}) {
    const auto at = text.find(sentence);
    if (at == std::string::npos) continue;
    std::string replaced = text;
    replaced.replace(at, sentence.size(), kRowNotFoundExplanation);
    return {replaced, true};
  }
  return {text, false};
}

BalloonIcon BalloonIconForKind(int kind) {
  switch (kind) {
    case kBalloonError: return BalloonIcon::Error;
    case kBalloonWarning: return BalloonIcon::Warning;
    // kBalloonInfo and any unknown kind both show the information icon.
    default: return BalloonIcon::Information;
  }
}

void MessageRoutines::HideProgress() {
  // progress_ is null until AttachProgress, and then no display is hidden.
  if (progress_) progress_->HideProgress(true);
}

void MessageRoutines::ShowInfo(const std::string& text) {
  HideProgress();
  dialogs_.ShowMessage(DialogKind::Information, text, {DialogButton::Ok}, DialogButton::Ok);
}

void MessageRoutines::ShowError(const std::string& text) {
  HideProgress();
  // The box stays an error box even when the sentence was replaced.
  dialogs_.ShowMessage(DialogKind::Error, ReplaceRowNotFound(text).text, {DialogButton::Ok},
                       DialogButton::Ok);
}

void MessageRoutines::ShowNotice(const std::string& text) {
  HideProgress();
  const RowNotFoundReplacement notice = ReplaceRowNotFound(text);
  // Only a replaced sentence turns the notice into a warning.
  dialogs_.ShowMessage(notice.replaced ? DialogKind::Warning : DialogKind::Information,
                       notice.text, {DialogButton::Ok}, DialogButton::Ok);
}

Answer MessageRoutines::AskYesNo(const std::string& text) {
  HideProgress();
  const DialogButton pressed = dialogs_.ShowMessage(
      DialogKind::Confirmation, text, {DialogButton::Yes, DialogButton::No}, DialogButton::Yes);
  // Any result other than Yes counts as No.
  return pressed == DialogButton::Yes ? Answer::Yes : Answer::No;
}

void MessageRoutines::ShowBalloon(const std::string& title, const std::string& text,
                                  ScreenPoint point, int hideAfterMs, int kind) {
  // A carriage return is appended to the balloon text.
  dialogs_.ShowBalloon(title, text + "\r", point, hideAfterMs, BalloonIconForKind(kind));
}

}  // namespace dbtools
