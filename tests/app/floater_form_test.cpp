/*
 * Drives the floater window through its handlers on in-memory ports and checks what it shows,
 * stores and calls. Make builds a fresh window and swaps every seam for a recorder that appends a
 * short token to seamCalls, so a test can compare the order of outward calls. Start adds
 * FormCreate and then FormShow, the order the program entry uses. Timers never run by themselves:
 * a test fires them by name through the fake, stepping through the start tick, the watcher and the
 * personnr timer. Values written with Store go to the fake registry, and Setting reads back what
 * the window stored.
 */
#include "app/floater_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/floater_layout.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"

namespace app {
namespace {

using ::testing::ElementsAre;

// Returned by both program-folder callbacks. The F1 test expects the help message and the shell's
// working folder to carry this text.
constexpr char kProgramFolder[] = "C:\\Program Files\\Floater\\";

// One floater window on in-memory ports: a 1280 x 1024 screen, an empty registry.
struct FloaterFormTest : ::testing::Test {
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeRegistry registry;
  // The store sits on the fake registry. Tests reset that registry by assigning a new
  // FakeRegistry, which empties the settings between cases.
  dbtools::SettingsStore settings{registry, [] { return std::string(kProgramFolder); }};
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  // Declared after desktop, so member initialisation registers the message ids on a fake desktop
  // that already exists.
  PatientMessages ids = RegisterPatientMessages(desktop);
  // Held by pointer so that Make can rebuild the window inside a case loop.
  std::unique_ptr<TOrvenaFloaterFrm> form;

  // Seam calls, in order.
  std::vector<std::string> seamCalls;

  // Each call replaces the window and rewires every seam to this fixture. The arguments are what
  // the start tick hands on to the lookup or batch seam.
  TOrvenaFloaterFrm& Make(std::vector<std::string> arguments = {}) {
    FloaterPorts ports{components, timers, settings, desktop, shell, messages,
                       [] { return std::string(kProgramFolder); }};
    form.reset();  // its timers go before the new window makes its own
    form = std::make_unique<TOrvenaFloaterFrm>(ports, ids, std::move(arguments));
    form->seams.batchUpdate = [this] { seamCalls.push_back("batch"); };
    form->seams.lookupPatient = [this](const std::string& p) { seamCalls.push_back("lookup " + p); };
    form->seams.watcherTick = [this] { seamCalls.push_back("watch"); };
    // Reads msgpersonnr when the seam is called, so the log shows the text the message handler
    // stored before the timer fired.
    form->seams.receivedPersonnr = [this] { seamCalls.push_back("received " + form->msgpersonnr); };
    form->seams.goToJournal = [this] { seamCalls.push_back("journal"); };
    form->seams.resetDentalConnection = [this] { seamCalls.push_back("reset"); };
    // Routes the fake's close to FormClose, so closing from a button or after a failed start-up
    // runs the same position-saving path that the Formleft checks rely on.
    components.onClose = [this] { form->FormClose(); };
    return *form;
  }
  // Created and shown, as the program entry does it.
  TOrvenaFloaterFrm& Start(std::vector<std::string> arguments = {}) {
    Make(std::move(arguments));
    form->FormCreate();
    form->FormShow();
    return *form;
  }
  void Store(const std::string& name, const std::string& value) {
    settings.WriteSetting(kFloaterSection, name, value);
  }
  std::string Setting(const std::string& name) {
    return settings.ReadSetting(kFloaterSection, name);
  }
  // Only these four timer names are looked at. Other timers of the fake never appear in the set.
  std::set<std::string> EnabledTimers() {
    std::set<std::string> on;
    for (const char* name : {"Timer1", "Timer2", "Timer3", "bytpersontimer"})
      if (timers.Enabled(name)) on.insert(name);
    return on;
  }
};

// With nothing stored, every setting takes its default. The window is centred, kept on top and set
// to go to the tray, and only the start timer runs.
TEST_F(FloaterFormTest, WithoutSettingsOpensCentredOnTopShowingNoPatientThenGoesToTheTray) {
  Start();
  EXPECT_EQ(components.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components.Caption("Label2"), "(ingen)");
  EXPECT_EQ(components.FontColor("Label2"), kClGreen);
  EXPECT_EQ(components.Caption("Panel6"), "Patienten finns ej i Tovald32");
  EXPECT_EQ(components.FontColor("Panel6"), kClMaroon);
  EXPECT_TRUE(components.InFrontOf("Panel6", "Panel5"));
  EXPECT_TRUE(components.InFrontOf("Panel5", "Panel9"));  // sent to the back at start
  for (const char* count : {"Panel1", "Panel2", "Panel3", "Panel4", "Panel12"}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(components.Caption(count), "0");
    EXPECT_EQ(components.BackColor(count), kClSilver);
  }
  EXPECT_TRUE(components.At("Panel8").doubleBuffered);
  EXPECT_FALSE(components.Visible("Panel11"));
  EXPECT_FALSE(components.Visible("BitBtn2"));
  EXPECT_EQ(components.MenuCaption("Version1"), "Version:4.10.2");
  EXPECT_EQ(form->JournalPersonnr, "INGEN");
  EXPECT_EQ(form->DicomBilderCount, -1);

  // 1280 / 2 - 240 / 2 and 1024 / 2 - 110 / 2.
  EXPECT_EQ(components.WindowBounds().left, 520);
  EXPECT_EQ(components.WindowBounds().top, 457);
  EXPECT_EQ(components.WindowBounds().height, 110);
  EXPECT_TRUE(components.topmost);
  EXPECT_TRUE(components.Checked("Alltidverst1"));
  EXPECT_TRUE(components.minimizeToTray);
  EXPECT_TRUE(components.startMinimized);
  // The first showing sets this tag. A later FormShow finds it and does nothing.
  EXPECT_EQ(form->Tag, kShownTag);
  EXPECT_EQ(EnabledTimers(), std::set<std::string>{"Timer2"});
  EXPECT_EQ(timers.Get("Timer2").Interval(), std::chrono::milliseconds(1000));

  // The start tick, a second later.
  ASSERT_TRUE(timers.Fire("Timer2"));
  EXPECT_TRUE(components.minimized);
  EXPECT_EQ(EnabledTimers(), std::set<std::string>{"Timer3"});
  EXPECT_TRUE(seamCalls.empty());
  ASSERT_TRUE(timers.Fire("Timer3"));
  EXPECT_TRUE(timers.Enabled("Timer3"));  // the watcher keeps ticking
  EXPECT_TRUE(messages.infos.empty() && messages.errors.empty());
}

// Any number other than zero counts as on, as does True in any letter case. The text 0.0 is zero,
// so it is off.
TEST_F(FloaterFormTest, BooleanSettingsReadAnyNonZeroNumberAndTrueAsOn) {
  struct Case {
    std::string stored;
    bool offByDefault;  // the expected state of a setting that defaults to off
    bool onByDefault;   // of one that defaults to on
  } const cases[] = {
      {"-1", true, true},      {"1", true, true},      {"0", false, false},
      {"True", true, true},    {"FALSE", false, false}, {"0.0", false, false},
      {"42", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // A fresh registry for each case, so values stored by the previous case cannot leak into this
    // one.
    registry = fakes::FakeRegistry();
    for (const char* name : {"StayOnTop", "StartMinimized", "AskIfNotPatFound",
                             "ChangePatInTovaldRealtime", "ShowPatInfo",
                             "WarnIfDifferentPersonnrActive", "Redigerabefintligpatient"})
      Store(name, c.stored);
    Start();
    EXPECT_EQ(components.Checked("Alltidverst1"), c.onByDefault);
    EXPECT_EQ(components.topmost, c.onByDefault);
    EXPECT_EQ(components.Checked("Startaminimerad1"), c.onByDefault);
    EXPECT_EQ(components.minimizeToTray, c.onByDefault);
    EXPECT_EQ(components.Checked("Visapatientinformation1"), c.onByDefault);
    EXPECT_EQ(components.Checked("Frgainnanpatientlggstill1"), c.onByDefault);
    // Checked against offByDefault. Every case stores a value, so both columns hold the same
    // expectation; the split only records which default each item has.
    EXPECT_EQ(components.Checked("BytlggtillpatientiTovalddirekt1"), c.offByDefault);
    EXPECT_EQ(components.Checked("Varnaomolikapatienteraktiva1"), c.onByDefault);
    EXPECT_EQ(components.Checked("Redigerabefintligpatient1"), c.onByDefault);
    EXPECT_TRUE(timers.Enabled("Timer2"));
  }
}

// An administrator must see a bad value: a start-up setting that is neither a number nor
// True/False stops the start-up with an error naming it, and the window opens without the rest.
TEST_F(FloaterFormTest, AnOddStartUpSettingIsAnErrorThatSkipsTheRestOfTheStartUp) {
  // StayOnTop is left out of this list because it is read at the first showing, not in FormCreate.
  // The end of the test covers it.
  for (const char* name : {"StartMinimized", "AskIfNotPatFound", "ChangePatInTovaldRealtime",
                           "ShowPatInfo", "WarnIfDifferentPersonnrActive",
                           "Redigerabefintligpatient"}) {
    SCOPED_TRACE(name);
    registry = fakes::FakeRegistry();
    Store(name, "ja");
    Make();
    bool startedUp = false;
    // Records whether FormCreate got as far as the start-up seam. The error has to be thrown
    // before that point.
    form->seams.startup = [&] { startedUp = true; };
    try {
      form->FormCreate();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      // The message has to quote the stored value and name the setting, so an administrator can
      // find the entry.
      EXPECT_NE(std::string(error.what()).find("\"ja\""), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
    EXPECT_FALSE(startedUp);
    EXPECT_EQ(Setting(name), "ja");  // left for the administrator to mend
  }
  // The setting read at the first showing keeps its default for odd text.
  registry = fakes::FakeRegistry();
  // At the first showing, text that is not a number keeps the default, on. No error is raised.
  Store("StayOnTop", "ja");
  Start();
  EXPECT_TRUE(components.Checked("Alltidverst1"));
}

// Only the exact text 1 turns conversion on; -1, True and the empty string all leave it off. Each
// value is then written back as a plain 1 or 0.
TEST_F(FloaterFormTest, CharacterConversionIsOnOnlyForOneAndIsWrittenBackPlain) {
  struct Case {
    std::string stored;
    bool on;
    std::string written;
  } const cases[] = {{"1", true, "1"}, {"-1", false, "0"}, {"True", false, "0"}, {"", false, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The registry is not reset here. Both keys are overwritten on every case, and Make rebuilds
    // the window.
    Store("ConvertOEMToAnsi", c.stored);
    Store("ConvertAnsiToOEM", c.stored);
    Make().FormCreate();
    EXPECT_EQ(form->ConvertOEMToAnsi, c.on);
    EXPECT_EQ(form->ConvertAnsiToOEM, c.on);
    EXPECT_EQ(Setting("ConvertOEMToAnsi"), c.written);
    EXPECT_EQ(Setting("ConvertAnsiToOEM"), c.written);
  }
}

// Without patient information, only the 33-pixel top bar shows, and the status panel Panel11 is
// visible in it.
TEST_F(FloaterFormTest, WithoutPatientInformationOnlyTheTopBarShowsWithTheStatusPanel) {
  Store("ShowPatInfo", "0");
  Start();
  EXPECT_EQ(components.WindowBounds().height, 33);
  EXPECT_TRUE(components.Visible("Panel11"));
  // Centred for the height it has by then.
  EXPECT_EQ(components.WindowBounds().top, 512 - 16);
}

// Errors from resizing and from the topmost style do not stop start-up. The status panel still
// shows and the start tick is still armed.
TEST_F(FloaterFormTest, AWindowThatCannotBeResizedOrRestyledStillStarts) {
  Store("ShowPatInfo", "0");
  components.resizeFails = true;
  components.topmostFails = true;
  Start();
  EXPECT_TRUE(components.Visible("Panel11"));
  EXPECT_TRUE(timers.Enabled("Timer2"));
}

// The stored left of 1100 plus the width of 240 gives 1340, past the 1280-pixel screen, so left is
// pulled back to 1280 - 240 = 1040. A top of -20 is not clamped.
TEST_F(FloaterFormTest, FirstShowingPlacesFromTheStoredPositionAndLaterShowingsDoNothing) {
  Store("Formleft", "1100");  // right edge beyond the screen: pulled back
  Store("Formtop", "-20");    // above the screen: kept
  Start();
  EXPECT_EQ(components.WindowBounds().left, 1280 - 240);
  EXPECT_EQ(components.WindowBounds().top, -20);

  // After a manual move and a stopped Timer2, a second FormShow leaves both alone. Placement and
  // arming the start tick happen once per window.
  components.MoveWindow(10, 10);
  timers.Get("Timer2").Stop();
  form->FormShow();
  EXPECT_EQ(components.WindowBounds().left, 10);
  EXPECT_FALSE(timers.Enabled("Timer2"));
}

// The startup seam sets closeNow. The first showing then closes the window exactly once, stores
// the centred default left of 520 and leaves no timer running, while the shown tag is still set.
TEST_F(FloaterFormTest, AFailedStartUpClosesTheWindowAtItsFirstShowing) {
  Make();
  form->seams.startup = [this] { form->closeNow = true; };
  form->FormCreate();
  form->FormShow();
  EXPECT_EQ(components.closeCount, 1);
  EXPECT_EQ(Setting("Formleft"), "520");  // closing ran and stored the position it was given
  EXPECT_TRUE(EnabledTimers().empty());
  EXPECT_EQ(form->Tag, kShownTag);
}

// Every item toggles its checkmark and stores -1 for on and 0 for off. Clicking a second time
// restores both.
TEST_F(FloaterFormTest, EachContextMenuItemFlipsAndStoresItsSetting) {
  struct Case {
    const char* item;
    const char* setting;
  } const cases[] = {
      {"Alltidverst1", "StayOnTop"},
      {"Startaminimerad1", "StartMinimized"},
      {"Visapatientinformation1", "ShowPatInfo"},
      {"Frgainnanpatientlggstill1", "AskIfNotPatFound"},
      {"BytlggtillpatientiTovalddirekt1", "ChangePatInTovaldRealtime"},
      {"Varnaomolikapatienteraktiva1", "WarnIfDifferentPersonnrActive"},
      {"Redigerabefintligpatient1", "Redigerabefintligpatient"},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Read per item, because the items start from different defaults.
    const bool before = components.Checked(c.item);
    ASSERT_TRUE(form->Click(c.item));
    EXPECT_EQ(components.Checked(c.item), !before);
    EXPECT_EQ(Setting(c.setting), before ? "0" : "-1");
    // Mirrored machine-wide, as every setting is.
    EXPECT_EQ(registry.Value(dbtools::RegistryRoot::LocalMachine,
                             "SOFTWARE\\Norlent\\C_Program_Files_Floater\\Orvena-Floater", c.setting),
              before ? "0" : "-1");
    ASSERT_TRUE(form->Click(c.item));
    EXPECT_EQ(components.Checked(c.item), before);
    EXPECT_EQ(Setting(c.setting), before ? "-1" : "0");
  }
}

// Start leaves the defaults on, so the first click of each item turns it off and the second turns
// it back on.
TEST_F(FloaterFormTest, MenuItemsCarryTheirExtras) {
  Start();
  form->Alltidverst1Click();
  EXPECT_FALSE(components.topmost);
  form->Alltidverst1Click();
  EXPECT_TRUE(components.topmost);
  components.topmostFails = true;
  form->Alltidverst1Click();  // the style error is ignored; the setting is still written
  EXPECT_EQ(Setting("StayOnTop"), "0");

  // This item moves two flags of the fake together, the tray behaviour and starting minimised.
  form->Startaminimerad1Click();
  EXPECT_FALSE(components.minimizeToTray);
  EXPECT_FALSE(components.startMinimized);
  form->Startaminimerad1Click();
  EXPECT_TRUE(components.minimizeToTray);
  EXPECT_TRUE(components.startMinimized);

  // Patient information was on, so this click hides it. The window drops to the 33-pixel bar with
  // Panel11 visible, and the next click gives back the full height of 110.
  form->Visapatientinformation1Click();
  EXPECT_TRUE(components.Visible("Panel11"));
  EXPECT_EQ(components.WindowBounds().height, 33);
  form->Visapatientinformation1Click();
  EXPECT_FALSE(components.Visible("Panel11"));
  EXPECT_EQ(components.WindowBounds().height, 110);
}

// Timer1 raises a normal window or restores a minimised one, and always sets topmost. It drops
// topmost again when Alltidverst1 is unchecked. It then clicks the top bar, puts the cursor back
// and stops itself.
TEST_F(FloaterFormTest, BringingToFrontClicksTheTopBarAndPutsTheCursorBack) {
  struct Case {
    const char* what;
    bool minimized;
    bool stayOnTop;
    std::vector<std::string> log;
  } const cases[] = {
      {"raised, stays on top", false, true, {"raise", "topmost on"}},
      {"raised, normal style again", false, false, {"raise", "topmost on", "topmost off"}},
      {"restored from the tray", true, true, {"restore", "topmost on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake for each case, so the log, the bounds and the check state start clean.
    components = fakes::FakeComponents();
    desktop.clicks.clear();
    Make();
    components.normalBounds = {100, 200, 240, 110};
    components.minimized = c.minimized;
    components.SetChecked("Alltidverst1", c.stayOnTop);
    desktop.cursor = {5, 6};
    form->Timer1().Start();
    ASSERT_TRUE(timers.Fire("Timer1"));
    EXPECT_EQ(components.log, c.log);
    ASSERT_EQ(desktop.clicks.size(), 1u);
    // The click lands at left + 120, half of the 240 width, and at top + 10, inside the top bar.
    EXPECT_EQ(desktop.clicks[0].x, 100 + 120);
    EXPECT_EQ(desktop.clicks[0].y, 200 + 10);
    EXPECT_EQ(desktop.cursor.x, 5);
    EXPECT_EQ(desktop.cursor.y, 6);
    EXPECT_FALSE(timers.Enabled("Timer1"));
  }
}

// Only the first argument counts. Text containing UPDATE_ALL in any letter case, even inside a
// file name, starts the batch seam. Any other text, including one with a space in place of the
// underscore and the empty string, goes to lookup.
TEST_F(FloaterFormTest, TheStartTickHandsTheFirstArgumentOnAndStartsTheWatcher) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> calls;
  } const cases[] = {
      {{}, {}},
      {{"19121212-1212", "UPDATE_ALL"}, {"lookup 19121212-1212"}},
      {{"UPDATE_ALL"}, {"batch"}},
      {{"update_all"}, {"batch"}},
      {{"x-Update_All.udl"}, {"batch"}},
      {{"UPDATE ALL"}, {"lookup UPDATE ALL"}},
      {{""}, {"lookup "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    seamCalls.clear();
    // Set so that the tick leaves the window up. This lets the test check that the tick did not
    // minimise it.
    Store("StartMinimized", "0");
    Start(c.arguments);
    ASSERT_TRUE(timers.Fire("Timer2"));
    EXPECT_EQ(seamCalls, c.calls);
    EXPECT_FALSE(components.minimized);
    EXPECT_EQ(EnabledTimers(), std::set<std::string>{"Timer3"});
  }
}

// The handler replies 1 at once, keeps the atom's text and arms the 100 ms bytpersontimer. The
// received seam runs only when that timer fires. In these cases, Timer1 starts for texts without a
// hyphen, the empty one included.
TEST_F(FloaterFormTest, ReceivingAPersonnrKeepsTheTextRepliesOneAndActsATenthOfASecondLater) {
  struct Case {
    std::string atomText;  // empty: lParam 0
    bool comesToFront;
  } const cases[] = {
      {"19121212-1212", false},
      {"191212121212", true},
      {"", true},
      {"-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.atomText + "]");
    seamCalls.clear();
    Make();
    // An atom id of 0 stands for no text at all.
    const dbtools::AtomId atom = c.atomText.empty() ? 0 : desktop.AddGlobalAtom(c.atomText);
    std::intptr_t reply = 0;
    ASSERT_TRUE(form->DefaultHandler(ids.setActivePersonnr, 0, atom, reply));
    EXPECT_EQ(reply, 1);
    EXPECT_EQ(form->msgpersonnr, c.atomText);
    EXPECT_EQ(EnabledTimers(), std::set<std::string>{"bytpersontimer"});
    EXPECT_EQ(timers.Get("bytpersontimer").Interval(), std::chrono::milliseconds(100));
    if (atom) desktop.DeleteGlobalAtom(atom);  // the sender's atom is gone by the time the timer runs

    ASSERT_TRUE(timers.Fire("bytpersontimer"));
    EXPECT_THAT(seamCalls, ElementsAre("received " + c.atomText));
    EXPECT_EQ(timers.Enabled("Timer1"), c.comesToFront);
    EXPECT_FALSE(timers.Enabled("bytpersontimer"));
  }
}

// lParams the fake desktop has no atom for are still taken as the message, but they empty
// msgpersonnr instead of keeping the old text.
TEST_F(FloaterFormTest, AnUnreadableAtomLeavesAnEmptyTextAndOtherMessagesAreNotTaken) {
  Make();
  form->msgpersonnr = "old";
  std::intptr_t reply = 0;
  for (std::intptr_t lParam : {std::intptr_t{0xC123}, std::intptr_t{0x1C001}, std::intptr_t{-5}}) {
    ASSERT_TRUE(form->DefaultHandler(ids.setActivePersonnr, 0, lParam, reply));
    EXPECT_EQ(form->msgpersonnr, "");
  }
  // The handler takes only setActivePersonnr. Any other id returns false, which leaves the message
  // to default handling.
  EXPECT_FALSE(form->DefaultHandler(ids.setActivePatient, 0, 0, reply));
  EXPECT_FALSE(form->DefaultHandler(0, 0, 0, reply));
}

// A press at (10, 5) and a move to (25, 2) shift the window by +15 and -3, from 100,100 to 115,97.
// A move with the button up changes nothing.
TEST_F(FloaterFormTest, DraggingMovesTheWindowByWhatTheMouseMovedWhileTheLeftButtonIsDown) {
  Make();
  components.normalBounds = {100, 100, 240, 110};
  form->FormMouseDown({10, 5});
  form->FormMouseMove({25, 2}, true);
  EXPECT_EQ(components.WindowBounds().left, 115);
  EXPECT_EQ(components.WindowBounds().top, 97);
  form->FormMouseMove({60, 60}, false);
  EXPECT_EQ(components.WindowBounds().left, 115);

  // Where a press starts a drag: background, patient bar, message and count panels; not the
  // buttons, the status panel or the batch progress.
  std::set<std::string> drags;
  // The drag set comes from the layout table, so adding a component there with drags set changes
  // this expectation.
  for (const ComponentSpec& layout : FloaterComponents())
    if (layout.drags) drags.insert(std::string(layout.name));
  EXPECT_EQ(drags, (std::set<std::string>{"Panel7", "Panel8", "Label2", "Panel6", "GroupBox1",
                                          "GroupBox2", "GroupBox3", "GroupBox4", "Panel1",
                                          "Panel2", "Panel3", "Panel4", "Panel12"}));
}

// Without the manual in the program folder, F1 only shows a message naming that folder; nothing is
// executed.
TEST_F(FloaterFormTest, F1OpensTheManualByItsShortPathOrSaysWhereItShouldBe) {
  Make();
  form->FormKeyDown(kKeyF1);
  EXPECT_TRUE(shell.executed.empty());
  ASSERT_EQ(messages.infos.size(), 1u);
  EXPECT_EQ(messages.infos[0],
            "Hittade inte hjälpfilen!\r\rSe till att filen 'Användarmanual för sammankoppling av "
            "Tovald32 och Orvena.doc' finns i katalogen C:\\Program Files\\Floater\\");

  const std::string manual = std::string(kProgramFolder) + kHelpFileName;
  shell.files.insert(manual);
  form->FormKeyDown(kKeyF1);
  form->FormKeyDown(0x71);  // F2 does nothing
  ASSERT_EQ(shell.executed.size(), 1u);
  EXPECT_EQ(shell.executed[0].verb, "open");
  // The test expects the file as the fake shell reports a short path, with the program folder as
  // the working directory.
  EXPECT_EQ(shell.executed[0].file, "SHORT:" + manual);
  EXPECT_EQ(shell.executed[0].parameters, "");
  EXPECT_EQ(shell.executed[0].folder, kProgramFolder);
  EXPECT_EQ(shell.executed[0].show, dbtools::ShowState::Normal);
  // Once the manual is found, F1 adds no further message.
  EXPECT_EQ(messages.infos.size(), 1u);
}

// The fake reports a minimised window at -32000. Closing stores the normal bounds instead, and it
// does so even when closing the connections throws.
TEST_F(FloaterFormTest, ClosingStoresTheNormalPositionAlsoWhenMinimisedAndDespiteErrors) {
  Make();
  form->seams.closeConnections = [] { throw std::runtime_error("connection lost"); };
  components.normalBounds = {300, -40, 240, 110};
  components.minimized = true;
  ASSERT_EQ(components.WindowBounds().left, -32000);
  form->FormClose();
  EXPECT_EQ(Setting("Formleft"), "300");
  EXPECT_EQ(Setting("Formtop"), "-40");
}

// Each click returns true and gives its own mix of window actions and seam calls. Only Avsluta1
// also ends the program, with exit code 0.
TEST_F(FloaterFormTest, ButtonsTrayIconAndTrayMenu) {
  Start();
  struct Case {
    const char* name;
    std::vector<std::string> log;
    std::vector<std::string> seams;
  } const cases[] = {
      {"Button2", {"minimize"}, {}},
      {"Visaformulr1", {"show"}, {}},
      {"GtillTovald321", {}, {"journal"}},
      {"BitBtn1", {}, {"journal"}},
      {"terstllQuentoradatabaskoppling1", {}, {"reset"}},
      {"Button1", {"close"}, {}},
      {"Avsluta1", {"close", "end 0"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    components.log.clear();
    seamCalls.clear();
    ASSERT_TRUE(form->Click(c.name));
    EXPECT_EQ(components.log, c.log);
    EXPECT_EQ(seamCalls, c.seams);
  }
  EXPECT_EQ(components.exitCode, 0);
  // Closing stored the left of 520 that centring gave at start.
  EXPECT_EQ(Setting("Formleft"), "520");  // closing stored the position

  components.log.clear();
  // Both a click and a double click on the tray icon restore the window.
  form->CoolTrayIcon1Click();
  form->CoolTrayIcon1DblClick();
  EXPECT_THAT(components.log, ElementsAre("restore", "restore"));
  // Panel6 has no click handler, so Click reports false.
  EXPECT_FALSE(form->Click("Panel6"));
}

}  // namespace
}  // namespace app
