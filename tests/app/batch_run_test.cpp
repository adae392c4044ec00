// The unattended batch run: boxes logged and answered by themselves, forms not shown, the log of
// a run that ended before its batch, and the first message of a start in the wrong folder.
#include "app/batch_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "dbtools/codepage.h"
#include "dbtools/data_providers.h"
#include "dbtools/message_routines.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_disk.h"
#include "fakes/fake_registry.h"

namespace app {
namespace {

using dbtools::DialogButton;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Covers three ways a yes/no box ends in an unattended run: a click, no click within the time
// limit, or no visible desktop. With no desktop the box is never shown and Yes is taken. Each case
// checks the answer, how often the box was shown, the limit passed to the screen, and the logged
// line with its reason.
TEST(BatchRunTest, EachBoxIsLoggedWithTheAnswerItGotAndHowItGotIt) {
  struct Case {
    const char* name;
    bool desktopVisible;
    bool unanswered;
    std::optional<DialogButton> click;
    int shown;
    DialogButton answer;
    const char* logged;
  };
  const Case cases[] = {
      {"someone clicks", true, false, DialogButton::No, 1, DialogButton::No,
       "RUTA \tFråga: Ansluta igen? Nu? -> besvarad med \"Nej\""},
      {"nobody clicks within the minute", true, true, std::nullopt, 1, DialogButton::Yes,
       "RUTA \tFråga: Ansluta igen? Nu? -> besvarad med \"Ja\" (inget svar på 60 s)"},
      {"nobody can see the desktop", false, false, std::nullopt, 0, DialogButton::Yes,
       "RUTA \tFråga: Ansluta igen? Nu? -> besvarad med \"Ja\" (ingen synlig skärm)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeDialogs screen;
    // The fake screen is either left to let its limit pass or given the one click the case names.
    screen.unanswered = c.unanswered;
    if (c.click) screen.answers.push_back(*c.click);
    BatchRun run("13.12.2026 04:05:06", c.desktopVisible);
    UnattendedDialogs dialogs(screen, run);
    dbtools::MessageRoutines messages(dialogs);
    // The question's two lines, joined by \r\r, come out in the log as one line with a single
    // space between them.
    EXPECT_EQ(messages.AskYesNo("Ansluta igen?\r\rNu?"),
              c.answer == DialogButton::Yes ? dbtools::Answer::Yes : dbtools::Answer::No);
    EXPECT_EQ(screen.shown.size(), static_cast<size_t>(c.shown));
    // The 60 s limit is checked only in cases where the box was shown.
    if (c.shown) EXPECT_THAT(screen.limits, ElementsAre(std::chrono::milliseconds(60000)));
    // Ending with NotConnected adds the closing line with code 3 after the box's line.
    run.End(BatchExit::NotConnected);
    // The dashed line is as long as the header: 65 characters with this 19-character time here, 47
    // with the one-character time "t" in the test below.
    EXPECT_THAT(run.LogBeforeBatch(),
                ElementsAre("Quentora Dental to Tovald32 update started at 13.12.2026 04:05:06",
                            std::string(65, '-'), c.logged,
                            "Avslutad med kod 3: kunde inte ansluta till databasen, inget gjort"));
  }
}

TEST(BatchRunTest, FormsThatNeedTypingAreNotShownButLogged) {
  // The chooser and the login form both need typing. Each returns without a result and leaves one
  // line in the log.
  BatchRun run("t", true);
  UnattendedChooser chooser(run);
  dbtools::ToolkitEnvironment environment;
  EXPECT_EQ(chooser.Choose(environment, "OrvenaFloater"), std::nullopt);
  UnattendedLoginForm login(run);
  login.Database = "C:\\links\\dental.udl";
  EXPECT_FALSE(login.ShowModal());
  // The first end told counts; notes given after the log list took over go straight to it.
  run.End(BatchExit::NoInstallation);
  run.End(BatchExit::AllDone);
  std::vector<std::string> list;
  // The list receives the two lines noted earlier, in order, at the moment it takes over.
  run.SendNotesTo([&list](const std::string& line) { list.push_back(line); });
  run.Note("later");
  EXPECT_THAT(list, ElementsAre(HasSubstr("Välj dataprovider (OrvenaFloater): visades inte"),
                                HasSubstr("Inloggning till C:\\links\\dental.udl: visades inte"),
                                "later"));
  EXPECT_EQ(run.Ended(), BatchExit::NoInstallation);
}

TEST(BatchRunTest, OnlyAFirstArgumentWithUpdateAllInAnyCaseIsABatch) {
  // Only the first argument decides, with or without a leading slash and in any letter case. The
  // same word in a later position does not count, and neither does an empty list.
  EXPECT_TRUE(IsBatchRun({"update_all"}));
  EXPECT_TRUE(IsBatchRun({"/Update_All", "x"}));
  EXPECT_FALSE(IsBatchRun({"19121212-1212", "UPDATE_ALL"}));
  EXPECT_FALSE(IsBatchRun({}));
}

// A start with a wrong "Start in" says so before anything else; a folder with the program, or
// with a journal database chosen for it, holds an installation.
TEST(BatchRunTest, AStartInAFolderWithoutAnInstallationSaysWhereTheSettingsBelong) {
  struct Case {
    const char* name;
    bool programInFolder;
    bool providerChosen;
    bool message;
  };
  const Case cases[] = {
      {"the program folder", true, false, false},
      {"a folder set up as a start folder", false, true, false},
      {"a wrong Start in", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeDisk disk;
    // The process starts in System32 while the program lives elsewhere, so only the case's own
    // setup can make System32 hold an installation.
    disk.currentDirectory = "C:\\Windows\\System32";
    disk.modulePath = "C:\\Program Files\\Clinic\\floater.exe";
    disk.AddFile(disk.modulePath);
    if (c.programInFolder) disk.AddFile("C:\\Windows\\System32\\floater.exe");
    fakes::FakeRegistry registry;
    dbtools::SettingsStore settings(registry, [] { return std::string("C:\\Windows\\System32\\"); });
    if (c.providerChosen) settings.WriteSetting("DataProvider", "DefaultDataProvider", "j.udl");
    const std::optional<std::string> message = NoInstallationMessage(disk, disk, settings);
    ASSERT_EQ(message.has_value(), c.message);
    if (!message) continue;
    // The message names the start folder, the program's file name, and the program's own folder as
    // the "Start in" to use.
    EXPECT_THAT(*message, HasSubstr("startades i mappen C:\\Windows\\System32,"));
    EXPECT_THAT(*message, HasSubstr("varken floater.exe"));
    EXPECT_THAT(*message, HasSubstr("som \"Starta i\": C:\\Program Files\\Clinic"));
  }
}

// A run that ends before its batch still leaves its log; one that cannot write it says so.
TEST(BatchRunTest, ARunEndedBeforeItsBatchWritesItsLogOrEndsWithCode6) {
  fakes::FakeDisk disk;
  disk.AddFolder("C:\\Temp");
  BatchRun run("t", true);
  // EndBeforeBatch returns the exit code, here 3 for NotConnected, once the log has been written.
  EXPECT_EQ(run.EndBeforeBatch(BatchExit::NotConnected, disk, "C:\\Temp\\log.txt"), 3);
  // The log has \r\n line ends and is converted from UTF-8 to the ANSI code page.
  EXPECT_EQ(disk.Content("C:\\Temp\\log.txt"),
            dbtools::Utf8ToAnsi(
                "Quentora Dental to Tovald32 update started at t\r\n" + std::string(47, '-') +
                "\r\nAvslutad med kod 3: kunde inte ansluta till databasen, inget gjort\r\n"));
  BatchRun unsaved("t", true);
  // C:\Nowhere was never added to the fake disk, so the write fails and the run ends with 6
  // instead of the NoInstallation code.
  EXPECT_EQ(unsaved.EndBeforeBatch(BatchExit::NoInstallation, disk, "C:\\Nowhere\\log.txt"), 6);
}

TEST(BatchRunTest, TheLogOfTheRunBeforeIsKeptBesideTheNewOne) {
  fakes::FakeDisk disk;
  disk.AddFolder("C:\\Temp");
  // The first save has no earlier log to keep, so no -previous file is made.
  SaveBatchLog(disk, "C:\\Temp\\QuentoraDental2Tovald32-logg.txt", {"first"});
  EXPECT_EQ(disk.Content("C:\\Temp\\QuentoraDental2Tovald32-logg-previous.txt"), std::nullopt);
  SaveBatchLog(disk, "C:\\Temp\\QuentoraDental2Tovald32-logg.txt", {"second", "på"});
  // The second save keeps the first log's content under the -previous name.
  EXPECT_EQ(disk.Content("C:\\Temp\\QuentoraDental2Tovald32-logg-previous.txt"), "first\r\n");
  // The new log is ANSI, so "på" ends in the single byte 0xE5.
  EXPECT_EQ(disk.Content("C:\\Temp\\QuentoraDental2Tovald32-logg.txt"), "second\r\np\xE5\r\n");
}

}  // namespace
}  // namespace app
