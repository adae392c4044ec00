/*
 * Tests MessageRoutines against a FakeDialogs that records every dialog and balloon it is asked to
 * show and hands back queued answers. ReplaceRowNotFound is checked on its own: the English or the
 * Swedish "row cannot be located" sentence gives way to a Swedish explanation. The other tests
 * check what reaches the dialogs. Each routine must pick its dialog kind, buttons and default
 * button. A balloon's icon follows an integer kind, and a newline is added after its text. A shown
 * progress display must be hidden before any modal box opens, but not before a balloon.
 */
#include "dbtools/message_routines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbtools/progress_display.h"
#include "dbtools/strconv.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_progress_host.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_status_window.h"
#include "fakes/fake_version_resource.h"

namespace dbtools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kEnglish =
    "Row cannot be located for updating. Some values may have been changed since it was last read";
const std::string kSwedish =
    "Det gick inte att hitta raden för uppdatering. Vissa värden kan ha ändrats sedan den lästes "
    "sist";
const std::string kExplanation =
    "Uppgifterna kan ha ändrats av en annan användare.\r"
    "Om möjligt, kopiera dina ändringar till klippbordet.\r\r"
    "Tryck sedan Ångra för att se de aktuella uppgifterna.";

TEST(ReplaceRowNotFound, ExplanationTakesTheSentencesPlace) {
  // Lengths are pinned in UTF-16 units, not UTF-8 bytes, because the Swedish sentence has
  // multibyte letters. The "cut short" case below depends on 91 being exactly one unit short of
  // the English sentence.
  ASSERT_EQ(Utf8ToUtf16(kEnglish).size(), 92u);
  ASSERT_EQ(Utf8ToUtf16(kSwedish).size(), 96u);
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
    bool replaced;
  };
  // Each case gives an input, the text expected back, and whether a replacement happened. When
  // both sentences are present, only the English one is replaced. Only the first occurrence is
  // replaced. Matching is case-sensitive and needs the whole sentence. Empty input comes back
  // empty and unreplaced.
  const Case cases[] = {
      {"English in the middle", "Fel: " + kEnglish + ".\r\rSQL", "Fel: " + kExplanation + ".\r\rSQL",
       true},
      {"Swedish alone", kSwedish, kExplanation, true},
      {"both: the English one only", kSwedish + " / " + kEnglish, kSwedish + " / " + kExplanation,
       true},
      {"first occurrence only", kEnglish + kEnglish, kExplanation + kEnglish, true},
      {"other letter case", "row cannot be located for updating.", "row cannot be located for updating.",
       false},
      {"cut short", kEnglish.substr(0, 91), kEnglish.substr(0, 91), false},
      {"empty", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RowNotFoundReplacement result = ReplaceRowNotFound(c.text);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.replaced, c.replaced);
  }
}

// Every routine under test writes through dialogs, so the expectations read dialogs.shown and
// dialogs.balloons.
class MessageRoutinesTest : public ::testing::Test {
 protected:
  fakes::FakeDialogs dialogs;
  MessageRoutines messages{dialogs};
};

TEST_F(MessageRoutinesTest, EachRoutineShowsItsKindOfDialog) {
  using B = DialogButton;
  using K = DialogKind;
  struct Case {
    const char* label;
    std::function<void()> call;
    K kind;
    std::string text;
    std::vector<B> buttons;
    B defaultButton;
  };
  // ShowError and ShowNotice both swap in the row-not-found explanation. A notice that carried the
  // sentence becomes a Warning instead of Information. The question is the only case with two
  // buttons, and its default is Yes.
  const Case cases[] = {
      {"info", [&] { messages.ShowInfo("Klart."); }, K::Information, "Klart.", {B::Ok}, B::Ok},
      {"error", [&] { messages.ShowError("Det gick fel.\r\rx"); }, K::Error, "Det gick fel.\r\rx",
       {B::Ok}, B::Ok},
      {"error explains a lost update", [&] { messages.ShowError(kEnglish); }, K::Error,
       kExplanation, {B::Ok}, B::Ok},
      {"notice", [&] { messages.ShowNotice("Obs"); }, K::Information, "Obs", {B::Ok}, B::Ok},
      {"notice of a lost update is a warning", [&] { messages.ShowNotice("x " + kEnglish); },
       K::Warning, "x " + kExplanation, {B::Ok}, B::Ok},
      {"question", [&] { messages.AskYesNo("Spara?"); }, K::Confirmation, "Spara?",
       {B::Yes, B::No}, B::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared per case so that exactly one recorded dialog is the one this call produced.
    dialogs.shown.clear();
    c.call();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, c.kind);
    EXPECT_EQ(dialogs.shown[0].text, c.text);
    EXPECT_EQ(dialogs.shown[0].buttons, c.buttons);
    EXPECT_EQ(dialogs.shown[0].defaultButton, c.defaultButton);
  }
}

TEST_F(MessageRoutinesTest, QuestionAnswersYesOnlyForYes) {
  // Answers are used one per AskYesNo call, in order. Cancel, like No, comes back as Answer::No.
  dialogs.answers = {DialogButton::Yes, DialogButton::No, DialogButton::Cancel};
  EXPECT_EQ(messages.AskYesNo("?"), Answer::Yes);
  EXPECT_EQ(messages.AskYesNo("?"), Answer::No);
  EXPECT_EQ(messages.AskYesNo("?"), Answer::No);
}

TEST_F(MessageRoutinesTest, BalloonImageByKindAndALineBreakAfterTheText) {
  struct Case {
    int kind;
    BalloonIcon icon;
  };
  // Kind 1 gives Error, 2 gives Information and 3 gives Warning. Any other value, such as 0 or 7,
  // falls back to Information.
  const Case cases[] = {{1, BalloonIcon::Error},      {2, BalloonIcon::Information},
                        {3, BalloonIcon::Warning},    {0, BalloonIcon::Information},
                        {7, BalloonIcon::Information}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    dialogs.balloons.clear();
    messages.ShowBalloon("Titel", "Text", {10, 20}, 1500, c.kind);
    ASSERT_EQ(dialogs.balloons.size(), 1u);
    EXPECT_EQ(dialogs.balloons[0].icon, c.icon);
    EXPECT_EQ(dialogs.balloons[0].title, "Titel");
    EXPECT_EQ(dialogs.balloons[0].text, "Text\r");
    EXPECT_EQ(dialogs.balloons[0].hideAfterMs, 1500);
    EXPECT_EQ(dialogs.balloons[0].point.x, 10);
    EXPECT_EQ(dialogs.balloons[0].point.y, 20);
  }
  dialogs.balloons.clear();
  // ShowInfoBalloon fixes the title to "Information", the timeout to 5000 ms and the icon to
  // Information. It opens no modal dialog.
  messages.ShowInfoBalloon("Kopierat", {5, 6});
  ASSERT_EQ(dialogs.balloons.size(), 1u);
  EXPECT_EQ(dialogs.balloons[0].title, "Information");
  EXPECT_EQ(dialogs.balloons[0].text, "Kopierat\r");
  EXPECT_EQ(dialogs.balloons[0].hideAfterMs, 5000);
  EXPECT_EQ(dialogs.balloons[0].icon, BalloonIcon::Information);
  EXPECT_THAT(dialogs.shown, IsEmpty());
}

TEST_F(MessageRoutinesTest, EveryBoxHidesTheProgressDisplayFirstButTheBalloonDoesNot) {
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeVersionResource versions;
  fakes::FakeStatusWindow statusWindow;
  fakes::FakeProgressHost host;
  ProgressDisplay progress(desktop, shell, versions, statusWindow, host);
  messages.AttachProgress(&progress);
  // The registered ids are what the progress display sends, so desktop.sent can be filtered by
  // them.
  const std::uint32_t inactivate = desktop.RegisterMessage("NX_INACTIVATE_PROGRESSAPP");
  const std::uint32_t hidenow = desktop.RegisterMessage("NX_HIDENOW_PROGRESSAPP");

  // These make a progress application appear installed, versioned, update-checked and running with
  // its message window. Hiding the display then has something to send to.
  progress.ProgressAppFile = "C:\\Suite\\NX_ProgressApp.exe";
  shell.files.insert(progress.ProgressAppFile);
  progress.ProgressAppVersion = 4106;
  progress.updateCheckDone = true;
  desktop.AddWindow({.className = "TProgressAppMessageWindow"});

  // What had reached the progress application when the dialog appeared.
  std::vector<std::uint32_t> hiddenBefore;
  bool windowOpenAtShow = true;
  // Runs at the moment the dialog appears. It snapshots which hide messages were already sent and
  // whether the status window was still open, which proves the hiding happens before the box, not
  // after.
  dialogs.onShow = [&] {
    hiddenBefore.clear();
    for (const auto& s : desktop.sent)
      if (s.message == inactivate || s.message == hidenow) hiddenBefore.push_back(s.message);
    windowOpenAtShow = statusWindow.open;
  };
  const std::vector<std::function<void()>> routines = {
      [&] { messages.ShowInfo("i"); },   [&] { messages.ShowError("e"); },
      [&] { messages.ShowNotice("n"); }, [&] { messages.AskYesNo("q"); }};
  for (size_t i = 0; i < routines.size(); ++i) {
    SCOPED_TRACE(i);
    // Nested twice, with the status window open, before each routine. After the box, the nesting
    // count still reads 1, and HideProgress(true) closes it out before the next pass.
    progress.ShowProgress("a", "b", 0);
    progress.ShowProgress("a", "b", 0);
    statusWindow.Open("intern", "x", 0);
    // Only messages sent by the routine itself should be inspected.
    desktop.sent.clear();
    routines[i]();
    EXPECT_THAT(hiddenBefore, ElementsAre(inactivate, hidenow));
    EXPECT_FALSE(windowOpenAtShow);
    EXPECT_EQ(progress.ProgressNesting, 1);
    progress.HideProgress(true);
  }

  progress.ShowProgress("a", "b", 0);
  desktop.sent.clear();
  messages.ShowInfoBalloon("b", {0, 0});
  // A balloon leaves the progress application alone: nothing at all is sent.
  EXPECT_THAT(desktop.sent, IsEmpty());
}

}  // namespace
}  // namespace dbtools
