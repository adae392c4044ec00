/*
 * Tests DentalWatcher wired into a TOrvenaFloaterFrm on in-memory fakes, driving it through the
 * form's Timer3 and FastPathTimer. Each Timer3 tick reaches the watcher through seams.watcherTick.
 * The tick enumerates top-level windows once and finds the dental system's main window by title
 * rules, or an open dialog. It reads a personal number from their controls and then either passes
 * the number to the lookup callback or shows the not-running or no-patient state. Between ticks,
 * the fast path runs a tick only when what it read has changed. Further tests cover errors, hung
 * windows, journal work, superseded lookups and a tick requested from inside another.
 */
#include "app/watcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "dbtools/settings_store.h"
#include "dbtools/text.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"

namespace app {
namespace {

using Window = fakes::FakeDesktop::Window;
using dbtools::WindowId;

// Returned as the program folder to both the settings store and the form's ports.
constexpr char kFolder[] = "C:\\Program Files\\Floater\\";
// Control class for the main window's number line; the reading cases show other letter case and a
// different ending after ".STATIC." still qualify.
constexpr char kStatic[] = "WindowsForms10.STATIC.app.0.141b42a_r6_ad1";
// Main-window class that, together with the built-in title, forms the first title rule.
constexpr char kMainClass[] = "WindowsForms10.Window.8.app.0.141b42a_r6_ad1";

// A floater window with the watcher wired as the program wires it, on an in-memory desktop that
// always holds some unrelated windows and the floater's own two.
struct Rig {
  // One set of fakes per rig; table-driven tests build a new Rig for each case, so desktop, timers
  // and settings never leak between cases.
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string(kFolder); }};
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  std::unique_ptr<TOrvenaFloaterFrm> form;
  std::unique_ptr<DentalWatcher> watcher;
  // Returned to the watcher as the connection state; when false, a tick must do nothing at all.
  bool connected = true;
  // Each number handed to the lookup, in order; the tests compare against it to count lookups.
  std::vector<std::string> lookups;
  // Runs inside the lookup after CurrentPersonnr is set, so a test can throw, fire timers or
  // change the desktop while a lookup is in progress.
  std::function<void()> duringLookup;  // what happens while the lookup waits
  // Read by the watcher through connectionChanges; raising it during a lookup makes a number read
  // before the change no longer count.
  std::uint64_t connectionChanges = 0;

  Rig() {
    FloaterPorts ports{components, timers, settings, desktop, shell, messages,
                       [] { return std::string(kFolder); }};
    // The form is built first because the watcher is given a reference to it.
    form = std::make_unique<TOrvenaFloaterFrm>(ports, RegisterPatientMessages(desktop),
                                               std::vector<std::string>{});
    watcher = std::make_unique<DentalWatcher>(
        *form, components, desktop, settings, [this] { return connected; },
        [this](const std::string& personnr) {
          lookups.push_back(personnr);
          // What the lookup leaves behind: the number in its normalised form.
          form->CurrentPersonnr = dbtools::InsertPersonnrDash(personnr);
          if (duringLookup) duringLookup();
        },
        &timers);
    watcher->connectionChanges = [this] { return connectionChanges; };
    // Routes each Timer3 fire to the watcher, which is how Tick and FastPass reach Timer3Timer.
    form->seams.watcherTick = [this] { watcher->Timer3Timer(); };
    // Unrelated windows plus the floater's own hidden application window and its main window, so
    // every search has something to skip.
    desktop.AddWindow({.className = "Shell_TrayWnd", .title = ""});
    desktop.AddWindow({.className = kApplicationClass, .title = kApplicationTitle,
                       .visible = false});
    desktop.AddWindow({.className = kMainWindowClass, .title = kMainWindowCaption});
    desktop.AddWindow({.className = "Notepad", .title = "anteckningar.txt - Anteckningar"});
    // Started only after the wiring above, so the first fire already reaches the watcher.
    form->Timer3().Start();
  }

  // Defaults give a visible window with the built-in title and main class, the case the first
  // title rule takes.
  WindowId AddMain(const std::string& title = "Quentora Dental - Klinik",
                   const std::string& className = kMainClass, bool visible = true) {
    return desktop.AddWindow({.className = className, .title = title, .visible = visible});
  }
  WindowId AddControl(WindowId parent, const std::string& className, const std::string& text) {
    return desktop.AddWindow({.className = className, .title = text, .parent = parent});
  }
  void Store(const std::string& name, const std::string& value) {
    settings.WriteSetting(kFloaterSection, name, value);
  }
  void Tick() { ASSERT_TRUE(timers.Fire("Timer3")); }
  // One pass of the fast path; true when it ran a tick.
  bool FastPass() {
    const int before = Ticks();
    timers.Fire("FastPathTimer");
    return Ticks() != before;
  }
  int Ticks() { return timers.Get("Timer3").starts; }
};

// TEST_F tests use this rig directly; the table-driven ones below build their own Rig per case.
struct WatcherTest : Rig, ::testing::Test {};

// One case for each way a main window is found: built-in title with the main class, built-in title
// with any class, the whole title stored in OrvenaWindowTitle (even when hidden), and a numbered
// OrvenaWindowTitlesN setting. Titles match in any letter case.
TEST_F(WatcherTest, MainWindowIsFoundByEachTitleRule) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::vector<std::pair<std::string, std::string>> settings;
  };
  const Case cases[] = {
      {"title and class", {{.className = kMainClass, .title = "QUENTORA DENTAL 5.2"}}, {}},
      {"title alone, any class", {{.className = "Other", .title = "quentora dental"}}, {}},
      {"whole title from the setting, even hidden",
       {{.className = "Other", .title = "Tandvård Pro", .visible = false}},
       {{"OrvenaWindowTitle", "tandvård pro"}}},
      {"second numbered title",
       {{.className = "Other", .title = "Klinik Öst - Journal"}},
       {{"OrvenaWindowTitles1", "Finns inte"}, {"OrvenaWindowTitles2", "KLINIK ÖST"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    for (const auto& [name, value] : c.settings) t.Store(name, value);
    // Every case adds one window, so main ends as that window and the control is placed under it.
    WindowId main = 0;
    for (const Window& w : c.windows) main = t.desktop.AddWindow(w);
    // Only the number at the start of the line is expected to reach the lookup, not the name after
    // it.
    t.AddControl(main, kStatic, "19121212-1212 Tolvan Tolvansson");
    t.Tick();
    EXPECT_EQ(t.lookups, std::vector<std::string>{"19121212-1212"});
    EXPECT_EQ(t.form->DentalPersonnr, "19121212-1212");
    EXPECT_TRUE(t.timers.Enabled("Timer3"));
  }
}

// Each case must end in the not-running caption with no lookup.
TEST_F(WatcherTest, TitleSearchesMissWhatTheyShouldMiss) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::vector<std::pair<std::string, std::string>> settings;
  };
  // A hidden window passes only the setting-title rule; the setting title must equal the whole
  // title; numbered searches stop at number 3, so number 4 is never read; the floater's own window
  // is never taken.
  const Case cases[] = {
      {"invisible main window", {{.className = kMainClass, .title = "Quentora Dental 5", .visible = false}},
       {}},
      {"setting title must be whole", {{.className = "Other", .title = "Tandvård Pro 2"}},
       {{"OrvenaWindowTitle", "Tandvård Pro"}}},
      // The numbered searches end at the first missing number.
      {"numbered title after a gap", {{.className = "Other", .title = "Klinik Väst"}},
       {{"OrvenaWindowTitles1", "Finns inte 1"}, {"OrvenaWindowTitles2", "Finns inte 2"},
        {"OrvenaWindowTitles4", "Klinik Väst"}}},
      {"own application window, even when visible",
       {{.className = kApplicationClass, .title = kApplicationTitle}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    for (const auto& [name, value] : c.settings) t.Store(name, value);
    for (const Window& w : c.windows) t.desktop.AddWindow(w);
    t.Tick();
    EXPECT_EQ(t.components.Caption("Panel6"), kDentalNotRunning);
    EXPECT_TRUE(t.lookups.empty());
  }
}

TEST_F(WatcherTest, TheLastMatchingWindowInTheSystemsOrderIsTaken) {
  // Both windows match; the one added later is the one read, the order the test name calls the
  // system's.
  const WindowId first = AddMain("Quentora Dental");
  AddControl(first, kStatic, "19121212-1212");
  const WindowId last = AddMain("Quentora Dental");
  AddControl(last, kStatic, "20000101-0001");
  Tick();
  EXPECT_EQ(lookups, std::vector<std::string>{"20000101-0001"});
}

// A control qualifies by its class and by text that starts, after leading blanks, with a
// thirteen-character number or with twelve digits and a blank. Shorter or non-numeric texts are
// skipped, and among qualifying controls the last one read wins.
TEST_F(WatcherTest, NumberIsReadFromControlsAsDescribed) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> controls;  // class, text
    const char* expected;
  };
  // A 213-character text whose number sits at the start, so cutting it to 127 characters still
  // leaves the number.
  const std::string longText = "19121212-1212" + std::string(200, 'x');
  // In the cut case, 115 blanks plus 13 characters end at character 128, past the 127 kept, so no
  // number is seen.
  const Case cases[] = {
      {"number followed by a name", {{kStatic, "  19121212-1212 Tolvan"}}, "19121212-1212"},
      {"class in other letter case", {{"windowsforms10.static.x", "19121212-1212"}},
       "19121212-1212"},
      {"twelve digits and a blank", {{kStatic, "191212121212 Tolvan"}}, "191212121212"},
      {"shorter than 13 is ignored", {{kStatic, "1912121212"}}, ""},
      {"not a number", {{kStatic, "Tolvan Tolvansson, Storgatan 1"}}, ""},
      {"text over 127 characters is cut, still read", {{kStatic, longText}}, "19121212-1212"},
      {"number ending past the 127th character is not seen",
       {{kStatic, std::string(115, ' ') + "19121212-1212"}}, ""},
      {"wrong control class", {{"WindowsForms10.EDIT.x", "19121212-1212"}}, ""},
      {"the last qualifying control wins",
       {{kStatic, "19121212-1212"}, {kStatic, "Aktuell patient"}, {kStatic, "20000101-0001"}},
       "20000101-0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    const WindowId main = t.AddMain();
    for (const auto& [cls, text] : c.controls) t.AddControl(main, cls, text);
    t.Tick();
    EXPECT_EQ(t.form->DentalPersonnr, c.expected);
    // An empty expected string means no number: then nothing is looked up and the no-patient
    // caption shows.
    if (*c.expected) {
      EXPECT_EQ(t.lookups, std::vector<std::string>{c.expected});
    } else {
      EXPECT_TRUE(t.lookups.empty());
      EXPECT_EQ(t.components.Caption("Panel6"), kNoDentalPatient);
    }
  }
}

// An open dialog of kDialogClass with a known title is read in place of the main window. Its
// "Edit" controls must hold exactly 13 characters once blanks are trimmed, so " 20000101-0001 "
// qualifies and 12 or 14 characters do not. The main window's number is not used when the dialog
// yields none.
TEST_F(WatcherTest, OpenDialogIsReadInsteadOfTheMainWindow) {
  struct Case {
    const char* name;
    Window dialog;
    std::vector<std::pair<std::string, std::string>> controls;
    const char* expected;
  };
  const Case cases[] = {
      {"saldo dialog", {.className = kDialogClass, .title = "Patientsaldo"},
       {{"Edit", " 20000101-0001 "}}, "20000101-0001"},
      {"booking dialog", {.className = kDialogClass, .title = "Uppdatering av tidsbeställning"},
       {{"Edit", "20000101-0001"}}, "20000101-0001"},
      {"edit of 12 or 14 characters is ignored",
       {.className = kDialogClass, .title = "Patientsaldo"},
       {{"Edit", "200001010001"}, {"Edit", "20000101-00012"}}, ""},
      {"edit class must be exact", {.className = kDialogClass, .title = "Patientsaldo"},
       {{"EDIT", "20000101-0001"}, {"RichEdit", "20000101-0001"}}, ""},
      {"the last qualifying edit wins", {.className = kDialogClass, .title = "Patientsaldo"},
       {{"Edit", "20000101-0001"}, {"Edit", "Tolvansson"}, {"Edit", "20000101-0002"}},
       "20000101-0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    const WindowId main = t.AddMain();
    t.AddControl(main, kStatic, "19121212-1212 Tolvan");
    const WindowId dialog = t.desktop.AddWindow(c.dialog);
    for (const auto& [cls, text] : c.controls) t.AddControl(dialog, cls, text);
    t.Tick();
    EXPECT_EQ(t.form->DentalPersonnr, c.expected);
    if (!*c.expected) {
      EXPECT_EQ(t.components.Caption("Panel6"), kNoDentalPatient);
    }
  }
}

TEST_F(WatcherTest, DialogTitlesComeFromTheSettings) {
  // The stored title replaces the default one, so a dialog still titled "Patientsaldo" no longer
  // counts.
  Store("PatientSaldoWindowTitle", "Saldo för patient");
  const WindowId main = AddMain();
  AddControl(main, kStatic, "19121212-1212 Tolvan");
  // The default title no longer names the dialog; the stored one does.
  const WindowId stale = desktop.AddWindow({.className = kDialogClass, .title = "Patientsaldo"});
  AddControl(stale, "Edit", "20000101-0001");
  Tick();
  EXPECT_EQ(lookups, std::vector<std::string>{"19121212-1212"});
  // Matched in any letter case, so the upper-case title still names the stored dialog.
  const WindowId dialog = desktop.AddWindow({.className = kDialogClass, .title = "SALDO FÖR PATIENT"});
  AddControl(dialog, "Edit", "20000101-0002");
  Tick();
  EXPECT_EQ(lookups, (std::vector<std::string>{"19121212-1212", "20000101-0002"}));
}

TEST_F(WatcherTest, NotRunningState) {
  // A locked patient with counts was shown.
  components.SetCaption("Label1", "Låst patient:");
  components.SetBackColor("Panel8", Rgb(255, 0, 0));
  components.SetFontColor("Label2", Rgb(255, 255, 255));
  for (const char* panel : kCountPanels) components.SetCaption(panel, "3");
  // A number already looked up must be forgotten once the dental system is gone.
  form->CurrentPersonnr = "19121212-1212";
  Tick();
  EXPECT_EQ(components.trayImage, kNoPatientTrayImage);
  EXPECT_EQ(components.Caption("Label2"), "(ingen hittad)");
  EXPECT_EQ(components.Caption("Panel6"), "Quentora Dental är inte igång!");
  EXPECT_TRUE(components.InFrontOf("Panel6", "Panel5"));
  EXPECT_EQ(components.Caption("Label4"), "Quentora Dental är inte igång!");
  EXPECT_EQ(components.BackColor("Panel11"), kClSilver);
  EXPECT_EQ(components.trayHint, "Quentora Dental är inte igång!");
  EXPECT_EQ(form->CurrentPersonnr, "");
  // Nothing of the patient shown before: not the lock state, nor the counts.
  EXPECT_EQ(components.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components.BackColor("Panel8"), kClBtnFace);
  EXPECT_EQ(components.FontColor("Label2"), kClGreen);
  for (const char* panel : kCountPanels) EXPECT_EQ(components.Caption(panel), "") << panel;
  // The not-running state does not stop the watcher.
  EXPECT_TRUE(timers.Enabled("Timer3"));
}

TEST_F(WatcherTest, NoPatientState) {
  // The main window is there but has no number control, which gives the no-patient state.
  AddMain();
  components.SetCaption("Label1", "Patient:");
  components.SetFontColor("Label1", kClMaroon);
  components.SetBackColor("Panel8", kClGreen);
  form->CurrentPersonnr = "19121212-1212";
  // Both the looked-up and the read number must be cleared, so the same patient is looked up again
  // if shown again.
  form->DentalPersonnr = "19121212-1212";
  Tick();
  EXPECT_EQ(components.BackColor("Panel8"), kClBtnFace);
  EXPECT_EQ(components.FontColor("Label1"), kClBlack);
  EXPECT_EQ(components.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components.trayImage, kNoPatientTrayImage);
  EXPECT_EQ(components.Caption("Label2"), "(ingen hittad)");
  EXPECT_EQ(components.Caption("Panel6"), "Ingen patient framme i Quentora Dental!");
  EXPECT_TRUE(components.InFrontOf("Panel6", "Panel5"));
  EXPECT_EQ(components.Caption("Label4"), "Ingen patient framme i Quentora Dental!");
  EXPECT_EQ(components.BackColor("Panel11"), kClSilver);
  EXPECT_EQ(components.trayHint, "Ingen patient framme i Quentora Dental!");
  EXPECT_EQ(form->CurrentPersonnr, "");
  EXPECT_EQ(form->DentalPersonnr, "");
}

TEST_F(WatcherTest, SameNumberIsLookedUpOnceUntilThePatientGoesAway) {
  const WindowId main = AddMain();
  const WindowId label = AddControl(main, kStatic, "19121212-1212 Tolvan");
  // The second tick reads the same dashed number that the lookup stored, so it is not looked up
  // again.
  Tick();
  Tick();
  EXPECT_EQ(lookups.size(), 1u);
  desktop.At(label).title = "";
  // An empty line gives the no-patient state, which clears CurrentPersonnr, so the reappearing
  // number counts as new.
  Tick();
  desktop.At(label).title = "19121212-1212 Tolvan";
  Tick();
  EXPECT_EQ(lookups.size(), 2u);
}

TEST_F(WatcherTest, NumberWithoutHyphenIsLookedUpOnEveryTick) {
  // The lookup stores the dashed form, which never equals the twelve-digit text read, so each tick
  // looks it up again.
  AddControl(AddMain(), kStatic, "191212121212 Tolvan");
  Tick();
  Tick();
  EXPECT_EQ(lookups, (std::vector<std::string>{"191212121212", "191212121212"}));
}

TEST_F(WatcherTest, ClosedConnectionsChangeNothing) {
  connected = false;
  AddControl(AddMain(), kStatic, "19121212-1212");
  const std::string panel6 = components.Caption("Panel6");
  const int tray = components.trayImage;
  Tick();
  EXPECT_TRUE(lookups.empty());
  EXPECT_EQ(components.Caption("Panel6"), panel6);
  EXPECT_EQ(components.trayImage, tray);
  // A closed connection ends the tick before it even enumerates windows.
  EXPECT_EQ(desktop.topLevelEnumerations, 0);
  EXPECT_TRUE(timers.Enabled("Timer3"));  // keeps ticking
}

// A box of a lookup or a row update lets the timers run; the tick then waits for that work and
// runs once it is done.
TEST_F(WatcherTest, ATickDuringJournalWorkWaitsForIt) {
  const WindowId label = AddControl(AddMain(), kStatic, "19121212-1212");
  Tick();
  desktop.At(label).title = "20000101-0001";
  // Non-zero journalWork stands for a message box of a lookup or a row update; the tick must wait
  // rather than look up the new number.
  form->journalWork = 1;
  Tick();
  EXPECT_EQ(lookups, std::vector<std::string>{"19121212-1212"});
  EXPECT_TRUE(timers.Enabled("Timer3"));
  form->journalWork = 0;
  // Once the work is over, the waiting tick is run by the next fast pass, not by the next Timer3
  // fire.
  EXPECT_TRUE(FastPass());
  EXPECT_EQ(lookups, (std::vector<std::string>{"19121212-1212", "20000101-0001"}));
}

TEST_F(WatcherTest, OneEnumerationPerTickWhateverTheSearchesDo) {
  // Every search runs and fails, the numbered ones too; then the found cases.
  Store("OrvenaWindowTitles1", "Finns inte 1");
  Store("OrvenaWindowTitles2", "Finns inte 2");
  Tick();
  EXPECT_EQ(components.Caption("Panel6"), kDentalNotRunning);
  EXPECT_EQ(desktop.topLevelEnumerations, 1);
  AddControl(AddMain(), kStatic, "19121212-1212");
  // A dialog of the right class but an unknown title, so the dialog search also runs and fails in
  // the second tick.
  desktop.AddWindow({.className = kDialogClass, .title = "Annat"});
  Tick();
  EXPECT_EQ(lookups.size(), 1u);
  // However many searches run, each tick enumerates top-level windows once.
  EXPECT_EQ(desktop.topLevelEnumerations, 2);
}

TEST_F(WatcherTest, AnErrorNeverStopsTheWatcherAndIsRaisedOnceWhileItLasts) {
  const WindowId label = AddControl(AddMain(), kStatic, "19121212-1212");
  duringLookup = [] { throw std::runtime_error("lookup failed"); };
  // The first error is raised out of the timer, yet Timer3 stays enabled.
  EXPECT_THROW(timers.Fire("Timer3"), std::runtime_error);
  EXPECT_TRUE(timers.Enabled("Timer3"));
  // The callback had set CurrentPersonnr before throwing, so the watcher must reset it for the
  // number to be tried again.
  EXPECT_EQ(form->CurrentPersonnr, "");  // not looked up: tried again
  // The same error again is not raised a second time, though the lookup is retried.
  EXPECT_NO_THROW(timers.Fire("Timer3"));  // the same error, told already
  EXPECT_EQ(lookups.size(), 2u);
  EXPECT_TRUE(timers.Enabled("Timer3"));

  duringLookup = nullptr;
  // A good tick ends the error, so the next error is raised again below.
  Tick();
  EXPECT_EQ(lookups.size(), 3u);
  EXPECT_EQ(form->CurrentPersonnr, "19121212-1212");
  // The fast path follows again, and an error after a good tick is raised again.
  duringLookup = [] { throw std::runtime_error("lookup failed"); };
  desktop.At(label).title = "20000101-0001";
  // The fast path sees the changed number, runs the tick, and the new error escapes it.
  EXPECT_THROW(FastPass(), std::runtime_error);
  EXPECT_EQ(lookups.back(), "20000101-0001");
  EXPECT_TRUE(timers.Enabled("Timer3"));
}

TEST_F(WatcherTest, AStartTickThatFailsStillStartsTheWatcher) {
  fakes::FakeTimers ownTimers;
  FloaterPorts ports{components, ownTimers, settings, desktop, shell, messages,
                     [] { return std::string(kFolder); }};
  // Started with a number, so the start tick Timer2Timer looks it up at once.
  TOrvenaFloaterFrm started(ports, RegisterPatientMessages(desktop), {"19121212-1212"});
  started.seams.lookupPatient = [](const std::string&) { throw std::runtime_error("no database"); };
  EXPECT_THROW(started.Timer2Timer(), std::runtime_error);
  // Even when that lookup throws, the start tick has already enabled the watcher's timer.
  EXPECT_TRUE(started.Timer3().Enabled());
}

TEST_F(WatcherTest, WhileALookupWaitsANewPatientIsShownAtOnceAndTheLookupGivenUp) {
  // The second lookup, for 19300303-3333, is the one interrupted while it reads.
  const WindowId label = AddControl(AddMain(), kStatic, "19121212-1212 Tolvan");
  Tick();
  desktop.At(label).title = "19300303-3333 Tre";
  bool superseded = false;
  duringLookup = [&] {
    // Acts only inside the second lookup; the first and third run normally.
    if (lookups.size() != 2) return;
    form->lookupReading = true;  // as the lookup is while it reads
    // While a lookup reads, the fast path never runs a tick; with nothing changed, it also leaves
    // the lookup alone.
    EXPECT_FALSE(FastPass());
    EXPECT_FALSE(form->lookupSuperseded);  // nothing changed: the lookup goes on
    desktop.At(label).title = "20000101-0001 Ny";
    // A changed number during the read is shown at once and marks the lookup superseded, still
    // without running a tick.
    EXPECT_FALSE(FastPass());  // no tick inside the lookup
    superseded = form->lookupSuperseded;
    EXPECT_EQ(components.Caption("Label2"), "20000101-0001");
    EXPECT_EQ(components.Caption("Panel6"), kReadingPatient);
    EXPECT_TRUE(components.InFrontOf("Panel6", "Panel5"));
    // The lookup given up leaves its number as not looked up.
    form->lookupReading = false;
    // Clearing the number makes the given-up lookup count as not done, so its patient would be
    // looked up again if shown.
    form->CurrentPersonnr.clear();
  };
  EXPECT_TRUE(FastPass());
  EXPECT_TRUE(superseded);
  // The newest number is looked up by the very next fast pass.
  EXPECT_TRUE(FastPass());  // the newest number, right after
  EXPECT_EQ(lookups, (std::vector<std::string>{"19121212-1212", "19300303-3333",
                                               "20000101-0001"}));
}

TEST_F(WatcherTest, HungProgramsCostTheTickOneTimeoutAtMost) {
  // An unrelated program that hangs: its title is read without asking it.
  desktop.AddWindow({.className = "Notepad", .title = "Hängd", .hung = true});
  const WindowId main = AddMain();
  AddControl(main, kStatic, "19121212-1212 Tolvan");
  Tick();
  EXPECT_EQ(lookups, std::vector<std::string>{"19121212-1212"});
  EXPECT_EQ(desktop.controlTimeouts, 0);

  // The dental system itself hangs: the first control that does not answer ends the reading.
  Rig t;
  const WindowId hungMain = t.AddMain();
  for (const char* text : {"Aktuell patient", "19121212-1212 Tolvan", "Saldo"})
    t.desktop.AddWindow({.className = kStatic, .title = text, .parent = hungMain, .hung = true});
  // Earlier state that a cut-short read must leave as it is.
  t.form->CurrentPersonnr = "19121212-1212";
  t.components.SetCaption("Label2", "Tolvan Tolvansson");
  t.Tick();
  EXPECT_EQ(t.desktop.controlTimeouts, 1);
  EXPECT_EQ(t.desktop.controlReads, 1);
  // A read cut short is not "no patient": the tick acts on nothing, and the next reads again.
  EXPECT_TRUE(t.lookups.empty());
  EXPECT_EQ(t.components.Caption("Label2"), "Tolvan Tolvansson");
  EXPECT_EQ(t.form->CurrentPersonnr, "19121212-1212");
  EXPECT_TRUE(t.timers.Enabled("Timer3"));
  // Nor does the fast path keep asking it between ticks.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(t.FastPass());
  EXPECT_EQ(t.desktop.controlReads, 1);
}

// Each case starts from one tick that read the main window, or the open dialog when dialogFirst is
// set. It then checks that a single fast pass after the change runs a tick, with the lookups and,
// where given, the Panel6 caption that tick leaves.
TEST_F(WatcherTest, FastPathRunsTheTickWhenWhatItReadChanges) {
  struct Case {
    const char* name;
    bool dialogFirst;  // the first tick reads an open dialog
    std::function<void(Rig&, WindowId main, WindowId label, WindowId dialog)> change;
    std::vector<std::string> lookups;  // after the fast path's tick
    const char* panel6;
  };
  const Case cases[] = {
      {"the patient line changes", false,
       [](Rig& t, WindowId, WindowId label, WindowId) {
         t.desktop.At(label).title = "20000101-0001 Ny";
       },
       {"19121212-1212", "20000101-0001"}, nullptr},
      {"the patient line's control is replaced", false,
       [](Rig& t, WindowId main, WindowId label, WindowId) {
         t.desktop.RemoveWindow(label);
         t.AddControl(main, kStatic, "20000101-0001 Ny");
       },
       {"19121212-1212", "20000101-0001"}, nullptr},
      {"a dialog opens", false,
       [](Rig& t, WindowId, WindowId, WindowId) {
         const WindowId d = t.desktop.AddWindow({.className = kDialogClass, .title = "Patientsaldo"});
         t.AddControl(d, "Edit", "20000101-0002");
       },
       {"19121212-1212", "20000101-0002"}, nullptr},
      {"the dialog closes", true,
       [](Rig& t, WindowId, WindowId, WindowId dialog) { t.desktop.RemoveWindow(dialog); },
       {"20000101-0002", "19121212-1212"}, nullptr},
      {"the dialog hides", true,
       [](Rig& t, WindowId, WindowId, WindowId dialog) { t.desktop.At(dialog).visible = false; },
       {"20000101-0002", "19121212-1212"}, nullptr},
      {"the dental system closes", false,
       [](Rig& t, WindowId main, WindowId label, WindowId) {
         t.desktop.RemoveWindow(label);
         t.desktop.RemoveWindow(main);
       },
       {"19121212-1212"}, kDentalNotRunning},
      {"the dental system starts again", false,
       [](Rig& t, WindowId main, WindowId, WindowId) {
         // The retitled window drops out of every search, so this tick shows the not-running state
         // before the new window appears.
         t.desktop.At(main).title = "Annat";  // gone from the searches' view
         t.Tick();
         t.AddControl(t.AddMain(), kStatic, "20000101-0003");
       },
       {"19121212-1212", "20000101-0003"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig t;
    const WindowId main = t.AddMain();
    const WindowId label = t.AddControl(main, kStatic, "19121212-1212 Tolvan");
    WindowId dialog = 0;
    if (c.dialogFirst) {
      dialog = t.desktop.AddWindow({.className = kDialogClass, .title = "Patientsaldo"});
      t.AddControl(dialog, "Edit", "20000101-0002");
    }
    t.Tick();
    // With nothing changed, the fast path must not run a tick.
    EXPECT_FALSE(t.FastPass());  // nothing changed yet
    c.change(t, main, label, dialog);
    EXPECT_TRUE(t.FastPass());
    EXPECT_EQ(t.lookups, c.lookups);
    if (c.panel6) {
      EXPECT_EQ(t.components.Caption("Panel6"), c.panel6);
    }
    EXPECT_TRUE(t.timers.Enabled("Timer3"));
  }
}

TEST_F(WatcherTest, FastPathLeavesTheTickAloneOtherwise) {
  const WindowId main = AddMain();
  AddControl(main, kStatic, "19121212-1212 Tolvan");
  Tick();
  // Windows that the searches cannot take come and go.
  desktop.AddWindow({.className = "Notepad", .title = "brev.txt - Anteckningar"});
  const WindowId other = desktop.AddWindow({.className = "Other", .title = "Quentora Dental"});
  desktop.At(other).visible = false;
  // A window created and destroyed between passes changes nothing the searches could take.
  desktop.RemoveWindow(desktop.AddWindow({.className = "tooltips_class32", .title = ""}));
  EXPECT_FALSE(FastPass());
  EXPECT_FALSE(FastPass());
  // Until a hidden one that the searches could take shows itself.
  desktop.At(other).visible = true;
  // The built-in title rule takes only visible windows, so showing this one is a change the fast
  // path acts on.
  EXPECT_TRUE(FastPass());

  // Turned off by its setting, only the ticks follow the dental system.
  Rig off;
  // "0" turns the fast path off; the changed number is then seen only by the next Timer3 tick.
  off.Store(kFastPathSetting, "0");
  const WindowId label = off.AddControl(off.AddMain(), kStatic, "19121212-1212 Tolvan");
  off.Tick();
  off.desktop.At(label).title = "20000101-0001";
  EXPECT_FALSE(off.FastPass());
  off.Tick();
  EXPECT_EQ(off.lookups, (std::vector<std::string>{"19121212-1212", "20000101-0001"}));
}

TEST_F(WatcherTest, FastPathRestsWithTheWatcher) {
  const WindowId label = AddControl(AddMain(), kStatic, "19121212-1212");
  Tick();
  // Stopped (the program ends, or start-up never started it): the fast path stays at rest.
  timers.Get("Timer3").SetEnabled(false);
  desktop.At(label).title = "20000101-0002";
  EXPECT_FALSE(FastPass());
  EXPECT_EQ(lookups.size(), 1u);
}

// A tick fired from inside a lookup must not nest; deepest counts how many lookups were running at
// once.
TEST_F(WatcherTest, ATickIsNeverRunInsideAnother) {
  const WindowId main = AddMain();
  const WindowId label = AddControl(main, kStatic, "19121212-1212 Tolvan");
  int depth = 0, deepest = 0;
  duringLookup = [&] {
    deepest = std::max(deepest, ++depth);
    if (lookups.size() == 1) {
      // While the lookup waits on the journal program: a suspend and a resume, after which the
      // dental system shows another patient, and the resume's call of the tick.
      ++connectionChanges;
      desktop.At(label).title = "20000101-0001 Ny";
      ++connectionChanges;
      watcher->RequestTick();
      form->Timer3Timer();
    }
    --depth;
  };
  Tick();
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(lookups, std::vector<std::string>{"19121212-1212"});
  // The number read before the suspend no longer counts; the asked-for tick reads again.
  EXPECT_EQ(form->CurrentPersonnr, "");
  EXPECT_TRUE(timers.Enabled("Timer3"));
  EXPECT_TRUE(FastPass());
  EXPECT_EQ(lookups, (std::vector<std::string>{"19121212-1212", "20000101-0001"}));
  EXPECT_EQ(deepest, 1);

  // A resume between ticks, also while the watcher rests after an error, runs one tick soon.
  timers.Get("Timer3").SetEnabled(false);
  form->CurrentPersonnr.clear();
  watcher->RequestTick();
  EXPECT_TRUE(FastPass());
  EXPECT_EQ(lookups.size(), 3u);
  EXPECT_TRUE(timers.Enabled("Timer3"));
}

TEST(UpperTextTest, SwedishLettersMeetTheirCapitals) {
  // Lower-case Swedish letters map to their capitals.
  EXPECT_EQ(UpperText("Uppdatering av tidsbeställning"), "UPPDATERING AV TIDSBESTÄLLNING");
  // ÿ becomes Ÿ while ÷ and digits stay as they are.
  EXPECT_EQ(UpperText("åäöéü÷ÿ ÅÄÖ 1-a"), "ÅÄÖÉÜ÷Ÿ ÅÄÖ 1-A");
}

TEST(IsPersonnrTextTest, Rules) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The table fixes the accepted texts case by case; the empty text, "x" and "1x" count, while
  // "abc" or a blank where a digit should be does not.
  const Case cases[] = {
      {"19121212-1212", true},  {"191212121212", true}, {"", true},
      {"x", true},              {"1x", true},           {"1912121212-1x", true},
      {"19121212ABCDE", true},  {"19121212-12T1", true}, {"19121212 121-", false},
      {"abc", false},           {"1912121x12121", false}, {"19121212 12121", false},
      {"Tolvan 1912121", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsPersonnrText(c.text), c.expected);
  }
}

}  // namespace
}  // namespace app
