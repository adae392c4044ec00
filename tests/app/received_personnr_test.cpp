// A number announced by the journal program, from the window's message to the lookup or the
// different-patient warning, on in-memory ports.
#include "app/received_personnr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbtools/settings_store.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_switch_log.h"
#include "fakes/fake_timers.h"
#include "fakes/fake_warning.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kTolvan[] = "19121212-1212";
constexpr char kLasta[] = "19200202-2024";

struct ReceivedPersonnrTest : ::testing::Test {
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeRegistry registry;
  // The settings store reads through the fake registry. The lambda supplies a folder path, the
  // same one the form's ports get in Make.
  dbtools::SettingsStore settings{registry, [] { return std::string("C:\\Floater\\"); }};
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  fakes::FakeWarning warning;
  // The message ids are registered once per fixture on the fake desktop. Every form that Make
  // builds shares them, so Announce can send ids.setActivePersonnr.
  PatientMessages ids = RegisterPatientMessages(desktop);
  std::unique_ptr<TOrvenaFloaterFrm> form;
  std::unique_ptr<ReceivedPersonnr> received;
  // Each lookup as "number switch|noswitch".
  std::vector<std::string> lookups;

  // Make rebuilds the form and its receiver so each table case starts fresh. received is dropped
  // before form because it was constructed from *form.
  void Make() {
    received.reset();
    form.reset();  // its timers go before the new window makes its own
    form = std::make_unique<TOrvenaFloaterFrm>(
        FloaterPorts{components, timers, settings, desktop, shell, messages,
                     [] { return std::string("C:\\Floater\\"); }},
        ids, std::vector<std::string>{});
    received = std::make_unique<ReceivedPersonnr>(
        *form, components, warning, [this](const std::string& text, bool allowSwitch) {
          lookups.push_back(text + (allowSwitch ? " switch" : " noswitch"));
        });
    ConnectReceivedPersonnr(*form, *received);
    // The warning item starts checked, so tests that don't touch it expect the warning path. The
    // table overrides it per case after Make.
    components.SetChecked(kWarnItem, true);
  }

  // The journal program announces the text (empty: lParam 0) and the tenth of a second passes.
  void Announce(const std::string& text) {
    // Empty text stands for lParam 0: no global atom is added and the handler receives 0, as in
    // the "no atom" case.
    const dbtools::AtomId atom = text.empty() ? 0 : desktop.AddGlobalAtom(text);
    std::intptr_t reply = 0;
    // The form must claim the message, with wParam 0 and the atom as lParam.
    ASSERT_TRUE(form->DefaultHandler(ids.setActivePersonnr, 0, atom, reply));
    // The atom is deleted as soon as the handler returns, before the timer fires, so the announced
    // text has to be read while the message is handled.
    if (atom) desktop.DeleteGlobalAtom(atom);
    // The message must have armed "bytpersontimer". Firing it stands for the tenth of a second
    // after which the number is acted on.
    ASSERT_TRUE(timers.Fire("bytpersontimer"));
  }
};

TEST_F(ReceivedPersonnrTest, AnnouncedNumberIsLookedUpWithoutSwitchingOrWarnedAbout) {
  // Each row gives the announced text and the dental system's number. It expects the lookups,
  // whether a warning shows, whether "Timer1" ends enabled (the window comes to front) and the
  // stored journal number.
  struct Case {
    const char* name;
    std::string announced;  // empty: lParam 0
    std::string dental;     // what the dental records system shows
    bool warnChecked;
    std::vector<std::string> lookups;
    bool warns;
    bool comesToFront;
    std::string journalPersonnr;
  } const cases[] = {
      {"no atom", "", kTolvan, true, {}, false, true, "INGEN"},
      {"five characters after trimming", "  12345\t", kLasta, true, {}, false, true, "INGEN"},
      {"short, with hyphen", "1-234", kLasta, true, {}, false, false, "INGEN"},
      {"five letters of two bytes each", "ÅÄÖÅÄ", kLasta, true, {}, false, true, "INGEN"},
      {"same as the dental system", kTolvan, kTolvan, true, {"19121212-1212 noswitch"}, false,
       false, kTolvan},
      {"dental system shows none", "191212121212", "", true, {"191212121212 noswitch"}, false,
       true, "191212121212"},
      {"hyphen against none counts as different", "191212121212", kTolvan, true, {}, true, true,
       "191212121212"},
      {"another patient", kLasta, kTolvan, true, {}, true, false, kLasta},
      {"another patient, warning off", kLasta, kTolvan, false, {"19200202-2024 noswitch"}, false,
       false, kLasta},
      {"kept untrimmed, so a blank makes it different", " 19121212-1212", kTolvan, true, {}, true,
       false, " 19121212-1212"},
  };
  // For "another patient", kLasta against kTolvan with the item checked gives one warning, no
  // lookup and JournalPersonnr kLasta. Unchecking the item turns the same pair into a single
  // noswitch lookup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    // The recorders belong to the fixture and outlive Make, so they are cleared by hand.
    lookups.clear();
    warning.shown.clear();
    // The dental number goes on the new form, after Make and before the announcement is compared
    // with it.
    form->DentalPersonnr = c.dental;
    components.SetChecked(kWarnItem, c.warnChecked);
    Announce(c.announced);
    EXPECT_EQ(lookups, c.lookups);
    EXPECT_EQ(warning.shown.size(), c.warns ? 1u : 0u);
    EXPECT_EQ(timers.Enabled("Timer1"), c.comesToFront);
    EXPECT_EQ(form->JournalPersonnr, c.journalPersonnr);
  }
}

TEST_F(ReceivedPersonnrTest, WarningNamesBothNumbersAndComesForwardOnlyAfterItCloses) {
  Make();
  form->DentalPersonnr = kTolvan;
  // whileOpen runs while the warning is up. Timer1 must still be off then and is checked on once
  // the warning returns.
  warning.whileOpen = [this] { EXPECT_FALSE(timers.Enabled("Timer1")); };
  Announce("192002022024");
  ASSERT_EQ(warning.shown.size(), 1u);
  // Parts are joined with \r. The announced number appears as sent, without a hyphen, and the
  // dental number as shown.
  EXPECT_EQ(warning.shown[0],
            "VARNING!\r\rOlika patienter aktiva i Tovald och Quentora Dental!\r"
            "Tovald: 192002022024\rQuentora Dental: 19121212-1212");
  EXPECT_TRUE(timers.Enabled("Timer1"));
}

TEST_F(ReceivedPersonnrTest, OneWarningAtATimeFollowsFurtherAnnouncements) {
  Make();
  form->DentalPersonnr = kTolvan;
  // Another different number while the warning is open: the open warning shows it.
  warning.whileOpen = [this] { Announce("19250505-5059"); };
  Announce(kLasta);
  ASSERT_EQ(warning.shown.size(), 1u);
  // The open warning's text is replaced rather than a second one shown, so shown stays 1 and
  // closes stays 0.
  EXPECT_EQ(warning.text,
            "VARNING!\r\rOlika patienter aktiva i Tovald och Quentora Dental!\r"
            "Tovald: 19250505-5059\rQuentora Dental: 19121212-1212");
  EXPECT_EQ(warning.closes, 0);
  EXPECT_THAT(lookups, IsEmpty());
  EXPECT_EQ(form->JournalPersonnr, "19250505-5059");

  // The journal program comes to the dental system's patient: the warning goes and the patient
  // is looked up; the next difference warns afresh.
  warning.whileOpen = [this] {
    // Announcing the dental system's own number closes the open warning and looks that number up.
    Announce(kTolvan);
    EXPECT_EQ(warning.closes, 1);
    Announce(kLasta);
  };
  Announce(kLasta);
  // Three warnings in all: the first section's, the one from this announcement, and the fresh one
  // opened by kLasta inside whileOpen.
  EXPECT_EQ(warning.shown.size(), 3u);
  EXPECT_THAT(lookups, ElementsAre("19121212-1212 noswitch"));
  EXPECT_EQ(form->JournalPersonnr, kLasta);

  // The dental system shows none meanwhile: no longer a difference either.
  warning.whileOpen = [this] {
    // With no dental number the next announcement no longer differs, so the warning closes (closes
    // reaches 2) and the number is looked up.
    form->DentalPersonnr.clear();
    Announce("19250505-5059");
  };
  Announce(kLasta);
  EXPECT_EQ(warning.closes, 2);
  EXPECT_THAT(lookups, ElementsAre("19121212-1212 noswitch", "19250505-5059 noswitch"));
}

TEST_F(ReceivedPersonnrTest, TheSwitchLogTellsEachAnnouncementAndHowEachWarningClosed) {
  Make();
  fakes::FakeSwitchLog log;
  // switchLog points at a log local to this test. It is set after Make because it belongs to this
  // form.
  form->switchLog = &log;
  form->DentalPersonnr = kTolvan;
  Announce(kLasta);  // closed by the user
  warning.whileOpen = [this] { Announce(kTolvan); };
  Announce(kLasta);  // closed because the programs agree again
  // Each line is kind|number|0|detail. A "closed" line says whether the user closed the warning or
  // the numbers agreed again, and the agreeing announcement is logged before the close it causes.
  EXPECT_THAT(log.lines,
              ElementsAre("announced|19200202-2024|0|Tovald32",
                          "warning|19200202-2024|0|Quentora Dental: 19121212-1212",
                          "closed|19200202-2024|0|stängd av användaren",
                          "announced|19200202-2024|0|Tovald32",
                          "warning|19200202-2024|0|Quentora Dental: 19121212-1212",
                          "announced|19121212-1212|0|Tovald32",
                          "closed|19121212-1212|0|patienterna stämmer"));
}

}  // namespace
}  // namespace app
