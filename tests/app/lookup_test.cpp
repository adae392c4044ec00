// The lookup against a real journal database made from the schema fixture, on SQLite and on
// PostgreSQL, with the window and the desktop in memory.
#include "app/lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/journal_link.h"
#include "dbtools/settings_store.h"
#include "dbtools/waiting.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_switch_log.h"
#include "fakes/fake_timers.h"
#include "fakes/test_databases.h"

namespace app {
namespace {

using fakes::DbEngine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Count-panel and lock-bar colours, written as Rgb so they can be compared with what the fake
// components hold.
constexpr Color kAqua = Rgb(0, 255, 255);
constexpr Color kYellow = Rgb(255, 255, 0);
constexpr Color kLime = Rgb(0, 255, 0);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr char kProgramFolder[] = "C:\\Tovald\\";
// The menu item that allows automatic switching in the journal program.
constexpr char kSwitchItem[] = "BytlggtillpatientiTovalddirekt1";

// The schema fixture of the engine, as this process reaches the source tree (drive Z: under
// Wine).
std::string SchemaText(DbEngine engine) {
  // Three parent steps take this file's path from tests/app/lookup_test.cpp up to the source root,
  // and the fixture path is appended to that.
  std::string path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().generic_string() +
      (engine == DbEngine::Sqlite ? "/tools/schema/journal_sqlite.sql"
                                  : "/tools/schema/journal_postgresql.sql");
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  // Throws so that a missing fixture fails the set-up instead of leaving an empty schema.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Statements end with ";" at the end of a line; comment lines are dropped.
std::vector<std::string> SchemaStatements(const std::string& text) {
  std::vector<std::string> statements;
  std::istringstream lines(text);
  std::string line, current;
  while (std::getline(lines, line)) {
    // Strips the CR of CRLF files, which would otherwise hide a ';' at the end of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    // Skips blank lines, which also keeps line.back() below safe. A "--" after other text on a
    // line is kept.
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    current += line + "\n";
    if (line.back() == ';') {
      // Cuts from the last ';', removing it together with the newline appended after it.
      current.erase(current.find_last_of(';'));
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

class LookupTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    // Skips the test when the engine's database cannot be created here.
    CREATE_TEST_DATABASE_OR_SKIP(db_, GetParam());
    for (const std::string& statement : SchemaStatements(SchemaText(GetParam())))
      db_->Exec(statement);
    // Anna: 3 day notes, 1 consultant day note, 2 registrations, 4 images; one letter on a
    // registration (version 5 and later) and two on the patient herself (earlier versions).
    AddPatient(1, "19800101-1234", "Anna", "Andersson");
    for (int i = 1; i <= 3; ++i) Insert("PATDAGANT", 10 + i, 1);
    Insert("KONSULTDAGANT", 21, 1);
    Insert("PATREG", 101, 1);
    Insert("PATREG", 102, 1);
    // REMISS 31 points at registration 101. Only the version-5 letters query counts that one for
    // Anna; the older query counts 32 and 33, which point at her directly.
    Insert("REMISS", 31, 101);
    Insert("REMISS", 32, 1);
    Insert("REMISS", 33, 1);
    for (int i = 1; i <= 4; ++i) Insert("PATBILDER", 40 + i, 1);
    // Bo's notes must not count for Anna.
    AddPatient(2, "19750505-5555", "Bo", "Berg");
    Insert("PATDAGANT", 51, 2);
    Insert("PATBILDER", 52, 2);
    // One ten-digit number of two centuries.
    AddPatient(3, "19020202-1111", "Cilla", "Carlsson");
    // Both numbers end in 0202-1111, so a search on that text finds two patients.
    AddPatient(4, "20020202-1111", "Dan", "Dahl");

    database1_ = std::make_unique<dbtools::Connection>("Database1", "TOrvenaFloaterFrm");
    database1_->ConnectionString = db_->ConnectionString();
    database1_->Connect();
    // A transaction is opened before any lookup, so tests can check that the lookup leaves none
    // open.
    database1_->BeginTrans();

    FloaterPorts ports{components_, timers_, settings_, desktop_, shell_, messages_, [] {
                         return std::string(kProgramFolder);
                       }};
    form_ = std::make_unique<TOrvenaFloaterFrm>(ports, RegisterPatientMessages(desktop_),
                                                std::vector<std::string>{});
    link_ = std::make_unique<JournalLink>(
        desktop_, shell_, [] { return std::string(kProgramFolder); },
        [this] { return form_->LookupPersonnr; });
    lookup_ = std::make_unique<PatientLookup>(
        LookupPorts{*form_, components_, messages_, *database1_, *link_});
    // Counted in place of pumping events. One lookup is expected to call it once.
    lookup_->processMessages = [this] { ++processMessagesCalls_; };
    // After this, double clicks and the form's lookup seam go through lookup_, which the panel and
    // command-line tests rely on.
    ConnectLookup(*form_, *lookup_);
  }

  void AddPatient(int patientnr, const std::string& personnr, const std::string& first,
                  const std::string& last, const std::string& locked = "F") {
    db_->Exec("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, PATLOCKED) VALUES (" +
              std::to_string(patientnr) + ", '" + personnr + "', '" + first + "', '" + last +
              "', '" + locked + "')");
  }
  void Insert(const std::string& table, int lopnr, int patientnr) {
    db_->Exec("INSERT INTO " + table + " (LOPNR, PATIENTNR) VALUES (" + std::to_string(lopnr) +
              ", " + std::to_string(patientnr) + ")");
  }
  // The panel order matches how the ElementsAre lists are written: day notes, consultant notes,
  // registrations, letters, images.
  std::vector<std::string> Counts() {
    std::vector<std::string> counts;
    for (const char* panel : {"Panel2", "Panel3", "Panel4", "Panel12", "Panel1"})
      counts.push_back(components_.Caption(panel));
    return counts;
  }

  // Declared first, so it is destroyed last, after the connection and lookup that use it.
  std::unique_ptr<fakes::TestDatabase> db_;
  fakes::FakeComponents components_;
  fakes::FakeTimers timers_;
  fakes::FakeRegistry registry_;
  dbtools::SettingsStore settings_{registry_, [] { return std::string(kProgramFolder); }};
  fakes::FakeDesktop desktop_;
  fakes::FakeShell shell_;
  fakes::FakeMessages messages_;
  std::unique_ptr<dbtools::Connection> database1_;
  std::unique_ptr<TOrvenaFloaterFrm> form_;
  std::unique_ptr<JournalLink> link_;
  std::unique_ptr<PatientLookup> lookup_;
  int processMessagesCalls_ = 0;
};

// A leading pnr= is dropped, and a hyphen goes in before the last four digits when there is none:
// 8001011234 becomes 800101-1234. A number that already has a hyphen is kept as it is.
TEST(LookupNumberTest, MarkerIsDroppedAndAHyphenGoesBeforeTheLastFour) {
  const std::pair<const char*, const char*> cases[] = {
      {"pnr=19800101-1234", "19800101-1234"}, {"198001011234", "19800101-1234"},
      {"pnr=198001011234", "19800101-1234"},  {"8001011234", "800101-1234"},
      {"19800101-1234", "19800101-1234"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(NormalizeLookupPersonnr(text), expected);
  }
}

TEST_P(LookupTest, OnePatientShowsNameCountsColoursHintAndInfoBox) {
  lookup_->LookupPatient("8001011234", false);  // ten digits find the twelve-digit form
  EXPECT_THAT(messages_.infos, IsEmpty());
  // Both fields hold the normalised ten-digit text, not the twelve-digit form stored in the
  // database.
  EXPECT_EQ(form_->CurrentPersonnr, "800101-1234");
  EXPECT_EQ(form_->LookupPersonnr, "800101-1234");
  EXPECT_EQ(components_.Caption("Label2"), "Anna Andersson");
  EXPECT_EQ(components_.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components_.BackColor("Panel8"), kClBtnFace);
  // 3 day notes, 1 consultant note, 2 registrations, 1 letter under the default version and 4
  // images, in the order of Counts.
  EXPECT_THAT(Counts(), ElementsAre("3", "1", "2", "1", "4"));
  // A non-zero count takes its panel's own colour. Zero counts turn silver, as the next test
  // shows.
  EXPECT_EQ(components_.BackColor("Panel2"), kAqua);
  EXPECT_EQ(components_.BackColor("Panel3"), kYellow);
  for (const char* panel : {"Panel4", "Panel12", "Panel1"})
    EXPECT_EQ(components_.BackColor(panel), kLime) << panel;
  EXPECT_TRUE(components_.InFrontOf("Panel5", "Panel6"));
  EXPECT_EQ(components_.trayImage, 1);
  EXPECT_EQ(components_.trayHint,
            "Anna Andersson\rAntal registreringar: 2\rAntal bilder: 4\r"
            "Antal daganteckningar: 3\rAntal konsultdaganteckningar: 1");
  EXPECT_EQ(components_.Caption("Label4"), "Anna Andersson, Reg: 2, Dagant: 3");
  EXPECT_EQ(components_.BackColor("Panel11"), kLime);
  // The read transaction is rolled back; the patient stays in QGETPATNR for the journal link.
  EXPECT_FALSE(database1_->InTransaction());
  // The patient query stays open and the count query is closed.
  EXPECT_TRUE(lookup_->QGETPATNR.Active());
  EXPECT_FALSE(lookup_->QANTALDAGANTS.Active());
  EXPECT_EQ(processMessagesCalls_, 1);
  // Nothing is sent while automatic switching is unchecked.
  EXPECT_TRUE(desktop_.sent.empty());
}

// Versions 5 and later count the one letter on a registration; 4 and -1 count the two on the
// patient. A separate PatientLookup is made for each case, and each one writes to the same
// components.
TEST_P(LookupTest, LettersQueryFollowsTheDatabaseVersion) {
  const std::pair<int, const char*> cases[] = {{5, "1"}, {7, "1"}, {4, "2"}, {-1, "2"}};
  for (const auto& [version, letters] : cases) {
    SCOPED_TRACE(version);
    PatientLookup lookup(LookupPorts{*form_, components_, messages_, *database1_, *link_});
    lookup.SetDatabaseVersion(version);
    lookup.LookupPatient("19800101-1234", false);
    EXPECT_EQ(components_.Caption("Panel12"), letters);
  }
}

TEST_P(LookupTest, ZeroCountsAreSilverAndNoPatientResetsEverything) {
  AddPatient(9, "19990909-9999", "Eva", "Ek");
  lookup_->LookupPatient("19990909-9999", false);
  EXPECT_THAT(Counts(), ElementsAre("0", "0", "0", "0", "0"));
  for (const char* panel : {"Panel2", "Panel3", "Panel4", "Panel12", "Panel1"})
    EXPECT_EQ(components_.BackColor(panel), kClSilver) << panel;

  lookup_->LookupPatient("19800101-1234", false);
  // Set by hand, so the test can see that a patient who is not found resets it to INGEN.
  form_->JournalPersonnr = "19800101-1234";
  lookup_->LookupPatient("pnr=196001011111", false);
  // A number that is not found is shown normalised: pnr=196001011111 becomes 19600101-1111.
  EXPECT_EQ(components_.Caption("Label2"), "19600101-1111");
  EXPECT_EQ(form_->JournalPersonnr, "INGEN");
  EXPECT_EQ(components_.Caption("Panel6"), "Patienten finns ej i Tovald32");
  EXPECT_EQ(components_.Caption("Label4"), "Patienten finns ej i Tovald32");
  EXPECT_EQ(components_.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components_.FontColor("Label1"), kClBlack);
  EXPECT_EQ(components_.BackColor("Panel11"), kClSilver);
  EXPECT_THAT(Counts(), ElementsAre("0", "0", "0", "0", "0"));
  EXPECT_EQ(components_.BackColor("Panel2"), kClSilver);
  EXPECT_TRUE(components_.InFrontOf("Panel6", "Panel5"));
  EXPECT_EQ(components_.trayHint, "Patienten finns ej i Tovald32");
  EXPECT_EQ(components_.trayImage, 0);
  EXPECT_FALSE(database1_->InTransaction());
  EXPECT_THAT(messages_.infos, IsEmpty());
}

TEST_P(LookupTest, SeveralPatientsCoverTheCountsAndNothingOfThePatientBefore) {
  db_->Exec("UPDATE KUNDER SET PATLOCKED = 'T' WHERE PATIENTNR = 1");
  lookup_->LookupPatient("19800101-1234", false);
  ASSERT_EQ(components_.Caption("Label1"), "Låst patient:");
  lookup_->LookupPatient("0202-1111", false);
  // A number of only eight digits with its hyphen is shown wrapped in % signs, and it matches
  // Cilla and Dan. Finding several patients empties the counts to "", not "0".
  EXPECT_EQ(components_.Caption("Label2"), "%0202-1111%");
  EXPECT_EQ(components_.Caption("Panel6"), "Det finns 2 pat med sökt persnr");
  EXPECT_EQ(components_.Caption("Label4"), "Det finns 2 pat med sökt persnr");
  EXPECT_TRUE(components_.InFrontOf("Panel6", "Panel5"));
  EXPECT_EQ(components_.BackColor("Panel11"), kClSilver);
  EXPECT_EQ(components_.trayImage, 0);
  // Anna's name, lock state and counts are gone, from the hint too.
  EXPECT_EQ(components_.trayHint, "Det finns 2 pat med sökt persnr");
  EXPECT_EQ(components_.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components_.BackColor("Panel8"), kClBtnFace);
  EXPECT_THAT(Counts(), ElementsAre("", "", "", "", ""));
}

// Before the lookup waits on anything, the window shows the new number and nothing else.
TEST_P(LookupTest, TheNewNumberIsShownBeforeTheFirstRead) {
  db_->Exec("UPDATE KUNDER SET PATLOCKED = 'T' WHERE PATIENTNR = 1");
  lookup_->LookupPatient("19800101-1234", false);
  ASSERT_EQ(components_.Caption("Label1"), "Låst patient:");
  std::vector<std::string> atRepaint;
  // Runs at the first repaint and captures what is shown at that moment. The expectations inside
  // it check the state before anything has been read.
  lookup_->repaint = [&] {
    atRepaint = {components_.Caption("Label2"), components_.Caption("Label1"),
                 components_.Caption("Panel6"), components_.trayHint};
    EXPECT_TRUE(components_.InFrontOf("Panel6", "Panel5"));
    EXPECT_EQ(components_.BackColor("Panel8"), kClBtnFace);
    EXPECT_THAT(Counts(), ElementsAre("", "", "", "", ""));
    // The previous patient's query is already closed when the new number first shows.
    EXPECT_FALSE(lookup_->QGETPATNR.Active());
  };
  lookup_->LookupPatient("197505055555", false);
  EXPECT_THAT(atRepaint, ElementsAre("19750505-5555", "Aktuell patient:", kReadingPatient,
                                     kReadingPatient));
  EXPECT_EQ(components_.Caption("Label2"), "Bo Berg");
}

// A locked patient counts as unlocked only through an unlock row of clinic 0 whose SLUTDATUM is
// NULL or in the future. An ended row, or a row of another clinic, leaves the patient locked.
// PATLOCKED 'F' ignores any row.
TEST_P(LookupTest, LockStateFromTheUnlockRowsOfClinicZero) {
  struct Case {
    const char* name;
    const char* patlocked;
    const char* unlockRow;  // KLINIKNR, SLUTDATUM; empty: none
    const char* caption;
    Color bar;
    Color font;  // of the caption and, so that it stays readable on the bar, of the name
  };
  const Case cases[] = {
      {"plain", "F", "", "Aktuell patient:", kClBtnFace, kClBlack},
      {"plain with unlock row", "F", "0, '2000-01-01 00:00:00'", "Aktuell patient:", kClBtnFace,
       kClBlack},
      {"locked, no unlock", "T", "", "Låst patient:", kRed, kWhite},
      {"locked, unlock ended", "T", "0, '2000-01-01 00:00:00'", "Låst patient:", kRed, kWhite},
      {"locked, unlock of another clinic", "T", "3, NULL", "Låst patient:", kRed, kWhite},
      {"unlocked for good", "T", "0, NULL", "Upplåst patient:", kClGreen, kWhite},
      {"unlocked until later", "T", "0, '2999-01-01 00:00:00'", "Upplåst patient:", kClGreen,
       kWhite},
  };
  int patientnr = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++patientnr;
    // patientnr runs from 101, so each case gets its own number, such as 19500101-1101. The unlock
    // row's LOPNR reuses it.
    const std::string personnr = "19500101-" + std::to_string(1000 + patientnr);
    AddPatient(patientnr, personnr, "L", "P", c.patlocked);
    if (*c.unlockRow)
      db_->Exec("INSERT INTO UNLOCKEDKLINIKER (LOPNR, PATIENTNR, KLINIKNR, SLUTDATUM) VALUES (" +
                std::to_string(patientnr) + ", " + std::to_string(patientnr) + ", " + c.unlockRow +
                ")");
    lookup_->LookupPatient(personnr, false);
    EXPECT_EQ(components_.Caption("Label1"), c.caption);
    EXPECT_EQ(components_.BackColor("Panel8"), c.bar);
    EXPECT_EQ(components_.FontColor("Label1"), c.font);
    // On a coloured bar, the name turns white with the caption; otherwise it stays green.
    EXPECT_EQ(components_.FontColor("Label2"), c.font == kWhite ? kWhite : kClGreen);
  }
  EXPECT_THAT(messages_.infos, IsEmpty());
}

// What a failed read leaves: the number alone, the failure over emptied counts, nothing of the
// patient shown before, and the number not counted as looked up.
void ExpectNumberOnly(fakes::FakeComponents& components, const std::string& number,
                      const std::string& failure) {
  EXPECT_EQ(components.Caption("Label2"), number);
  EXPECT_EQ(components.Caption("Label1"), "Aktuell patient:");
  EXPECT_EQ(components.BackColor("Panel8"), kClBtnFace);
  EXPECT_EQ(components.Caption("Panel6"), failure);
  EXPECT_TRUE(components.InFrontOf("Panel6", "Panel5"));
  EXPECT_EQ(components.Caption("Label4"), failure);
  EXPECT_EQ(components.BackColor("Panel11"), kClSilver);
  EXPECT_EQ(components.trayHint, failure);
  EXPECT_EQ(components.trayImage, 0);
  for (const char* panel : kCountPanels) EXPECT_EQ(components.Caption(panel), "") << panel;
}

// Dropping UNLOCKEDKLINIKER makes the lock query fail. A message box is shown the first time,
// later failures only update the window, and one successful lookup re-arms the box.
TEST_P(LookupTest, AFailingLockQueryShowsTheNumberAloneAndIsToldOnceWhileItLasts) {
  db_->Exec("UPDATE KUNDER SET PATLOCKED = 'T' WHERE PATIENTNR = 2");
  lookup_->LookupPatient("19750505-5555", false);  // Bo, locked, with counts
  ASSERT_EQ(components_.Caption("Label1"), "Låst patient:");
  db_->Exec("DROP TABLE UNLOCKEDKLINIKER");
  lookup_->LookupPatient("19800101-1234", false);
  ASSERT_EQ(messages_.infos.size(), 1u);
  EXPECT_THAT(messages_.infos[0], StartsWith("Det gick inte att öppna tabellen KUNDER!\r\r"));
  // The database's error text follows the heading, so the message is longer than the heading
  // alone.
  EXPECT_GT(messages_.infos[0].size(),
            std::string("Det gick inte att öppna tabellen KUNDER!\r\r").size());
  ExpectNumberOnly(components_, "19800101-1234", "Det gick inte att öppna tabellen KUNDER!");
  EXPECT_EQ(form_->CurrentPersonnr, "");  // the next tick tries again
  EXPECT_FALSE(database1_->InTransaction());

  // The same fault at the next tries: the window tells it, no further box.
  lookup_->LookupPatient("19800101-1234", false);
  lookup_->LookupPatient("19750505-5555", false);
  EXPECT_EQ(messages_.infos.size(), 1u);
  ExpectNumberOnly(components_, "19750505-5555", "Det gick inte att öppna tabellen KUNDER!");

  // Mended, the patient shows; the fault coming back is told again.
  db_->Exec("CREATE TABLE UNLOCKEDKLINIKER (LOPNR INTEGER, PATIENTNR INTEGER, KLINIKNR INTEGER, "
            "SLUTDATUM TIMESTAMP)");
  lookup_->LookupPatient("19800101-1234", false);
  EXPECT_EQ(components_.Caption("Label2"), "Anna Andersson");
  EXPECT_EQ(form_->CurrentPersonnr, "19800101-1234");
  db_->Exec("DROP TABLE UNLOCKEDKLINIKER");
  lookup_->LookupPatient("19750505-5555", false);
  EXPECT_EQ(messages_.infos.size(), 2u);
}

// A patient table that another session keeps locked: the lookup says so after a bounded wait,
// shows the number rather than the previous patient, and the next lookup of it goes through.
// (PostgreSQL only: the fixture's SQLite database keeps a write-ahead log, where readers pass.)
class LookupPostgresTest : public LookupTest {};

TEST_P(LookupPostgresTest, ATableLockedElsewhereFailsInTimeAndTheSameNumberIsLookedUpAgain) {
  db_->Exec("UPDATE KUNDER SET PATLOCKED = 'T' WHERE PATIENTNR = 1");
  lookup_->LookupPatient("19800101-1234", false);
  ASSERT_EQ(components_.Caption("Label2"), "Anna Andersson");
  ASSERT_EQ(components_.Caption("Label1"), "Låst patient:");
  // A time-out of a second, not a clinic's thirty, to keep the test short.
  database1_->Disconnect();
  database1_->Limits.statement = std::chrono::seconds(1);
  database1_->Connect();
  {
    // A second session takes an exclusive lock on KUNDER, so the lookup's read has to wait until
    // the statement limit ends it.
    dbtools::Connection holder;
    holder.ConnectionString = db_->ConnectionString();
    holder.Connect();
    holder.BeginTrans();
    holder.Execute("LOCK TABLE KUNDER IN ACCESS EXCLUSIVE MODE");
    lookup_->LookupPatient("19750505-5555", true);
    ASSERT_EQ(messages_.infos.size(), 1u);
    EXPECT_THAT(messages_.infos[0], StartsWith("Det gick inte att öppna tabellen KUNDER!\r\r"));
    EXPECT_EQ(components_.Caption("Label2"), "19750505-5555");
    EXPECT_EQ(form_->CurrentPersonnr, "");  // the watcher's next tick looks it up again
    // Nothing of Anna stays beside Bo's number: not her lock state, nor her counts.
    EXPECT_EQ(components_.Caption("Label1"), "Aktuell patient:");
    EXPECT_EQ(components_.BackColor("Panel8"), kClBtnFace);
    EXPECT_TRUE(components_.InFrontOf("Panel6", "Panel5"));
    EXPECT_EQ(components_.Caption("Label4"), "Det gick inte att öppna tabellen KUNDER!");
    EXPECT_EQ(components_.trayImage, 0);
    // Releases the lock. CurrentPersonnr was left empty, so the same number is read again and
    // succeeds.
    holder.RollbackTrans();
  }
  lookup_->LookupPatient("19750505-5555", true);
  EXPECT_EQ(components_.Caption("Label2"), "Bo Berg");
  EXPECT_EQ(form_->CurrentPersonnr, "19750505-5555");
}

// Dropping REMISS makes the letters count fail. The failure sentence names that count, and the
// panel is left as after any failed read.
TEST_P(LookupTest, AFailingCountShowsTheNumberAloneWithItsSentence) {
  lookup_->LookupPatient("19800101-1234", false);  // Anna, with counts
  db_->Exec("DROP TABLE REMISS");
  lookup_->LookupPatient("19750505-5555", false);
  ASSERT_EQ(messages_.infos.size(), 1u);
  EXPECT_THAT(messages_.infos[0], StartsWith("Det gick inte att kontrollera antal Brev!\r\r"));
  ExpectNumberOnly(components_, "19750505-5555", "Det gick inte att kontrollera antal Brev!");
  EXPECT_EQ(form_->CurrentPersonnr, "");
  EXPECT_FALSE(database1_->InTransaction());
}

// With DICOM on, its count of 5 adds to the 4 image rows, giving 9; with only DICOM, the result is
// 5. With DICOM off, the count is never asked for and USEONLYDICOM has no effect. It is asked with
// the stored twelve-digit number, even though the lookup text had ten digits.
TEST_P(LookupTest, ImagesAddTheDicomCountOfTheStoredNumber) {
  struct Case {
    const char* name;
    bool dicom;
    bool onlyDicom;
    const char* images;
  };
  const Case cases[] = {
      {"DICOM off", false, false, "4"},
      {"DICOM off, USEONLYDICOM ignored", false, true, "4"},
      {"DICOM on", true, false, "9"},
      {"DICOM only", true, true, "5"},
  };
  std::vector<std::string> asked;
  lookup_->dicomDataSetCount = [&](const std::string& personnr) {
    asked.push_back(personnr);
    return 5;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    lookup_->dicomActive = c.dicom;
    lookup_->useOnlyDicom = c.onlyDicom;
    lookup_->LookupPatient("8001011234", false);
    EXPECT_EQ(components_.Caption("Panel1"), c.images);
    EXPECT_EQ(asked,
              c.dicom ? std::vector<std::string>{"19800101-1234"} : std::vector<std::string>{});
  }
  // A failing DICOM count is a failing images count, told once while it lasts.
  lookup_->dicomActive = true;
  // A throwing DICOM count fails the images count. The exception text follows the heading, and the
  // box appears once across two tries.
  lookup_->dicomDataSetCount = [](const std::string&) -> std::int32_t {
    throw std::runtime_error("no image manager");
  };
  lookup_->LookupPatient("19800101-1234", false);
  lookup_->LookupPatient("19800101-1234", false);
  ASSERT_EQ(messages_.infos.size(), 1u);
  EXPECT_EQ(messages_.infos[0], "Det gick inte att kontrollera antal Bilder!\r\rno image manager");
  ExpectNumberOnly(components_, "19800101-1234", "Det gick inte att kontrollera antal Bilder!");
  EXPECT_EQ(form_->CurrentPersonnr, "");
}

// The dental records system moved on to another patient while this lookup waited: nothing of
// the lookup is shown or told, and its number is not taken as looked up.
TEST_P(LookupTest, ALookupGivenUpShowsAndTellsNothing) {
  lookup_->dicomActive = true;
  lookup_->dicomDataSetCount = [this](const std::string&) -> std::int32_t {
    // What the watcher shows meanwhile.
    components_.SetCaption("Label2", "20000101-0001");
    // Abandoned work leaves the watcher's caption and the reading text in place, shows no message
    // box and leaves CurrentPersonnr empty.
    throw dbtools::WorkAbandoned();
  };
  lookup_->LookupPatient("19800101-1234", false);
  EXPECT_THAT(messages_.infos, IsEmpty());
  EXPECT_EQ(components_.Caption("Label2"), "20000101-0001");
  EXPECT_EQ(components_.Caption("Panel6"), kReadingPatient);
  EXPECT_EQ(form_->CurrentPersonnr, "");
  EXPECT_FALSE(database1_->InTransaction());
}

TEST_P(LookupTest, AutomaticSwitchAddsMissingPatientsAndSwitchesOncePerPatient) {
  const dbtools::WindowId journal = desktop_.AddWindow({.className = "TPagesDlg"});
  desktop_.AddWindow({.className = "TApplication", .title = "Tovald32"});
  std::vector<std::string> added;
  lookup_->AddOrEditPersonFromQ9ToTovald32 = [&](const std::string& pnr, bool quiet) {
    EXPECT_FALSE(quiet);
    added.push_back(pnr);
    // Only the first add of this number inserts and commits the patient on the lookup's own
    // connection. Later calls just return 60.
    if (pnr == "19600606-6666" && added.size() == 1) {
      // It commits on the same connection, as the synchronisation does.
      database1_->Execute(
          "INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
          "(60, '19600606-6666', 'Nya', 'Nilsson')");
      database1_->CommitTrans();
      return 60;
    }
    // Bo gets -1 from the add, yet the switch below sends his PATIENTNR 2.
    if (pnr == "19750505-5555") return -1;  // its update failed (and said so)
    return pnr == "19600606-6666" ? 60 : 1;
  };
  fakes::FakeSwitchLog log;
  form_->switchLog = &log;

  // Unchecked: nothing added, nothing sent.
  lookup_->LookupPatient("19600606-6666", true);
  EXPECT_THAT(added, IsEmpty());
  EXPECT_EQ(components_.Caption("Panel6"), "Patienten finns ej i Tovald32");

  components_.SetChecked(kSwitchItem, true);
  lookup_->LookupPatient("19800101-1234", false);  // from the journal program: no switch back
  EXPECT_THAT(added, IsEmpty());
  EXPECT_TRUE(desktop_.sent.empty());

  // Two lookups of the same patient with switching allowed: one add and one send. The repeat finds
  // LastSwitchedPatientnr already at 1.
  lookup_->LookupPatient("19800101-1234", true);
  lookup_->LookupPatient("19800101-1234", true);
  EXPECT_THAT(added, ElementsAre("19800101-1234"));
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].window, journal);
  EXPECT_EQ(desktop_.sent[0].message, form_->MessageIds().setActivePatient);
  EXPECT_EQ(desktop_.sent[0].wParam, 1u);
  EXPECT_EQ(form_->JournalPersonnr, "19800101-1234");
  EXPECT_EQ(form_->LastSwitchedPatientnr, 1);

  // Missing: added first, also without switching allowed (a number the journal program
  // announced), then found and shown; switched to only when allowed.
  added.clear();
  // A missing patient is added even when switching is not allowed, and is then found. The send
  // waits for the next lookup that allows switching.
  lookup_->LookupPatient("196006066666", false);
  EXPECT_THAT(added, ElementsAre("19600606-6666"));
  EXPECT_EQ(components_.Caption("Label2"), "Nya Nilsson");
  EXPECT_EQ(desktop_.sent.size(), 1u);
  lookup_->LookupPatient("196006066666", true);
  EXPECT_THAT(added, ElementsAre("19600606-6666", "19600606-6666"));
  ASSERT_EQ(desktop_.sent.size(), 2u);
  EXPECT_EQ(desktop_.sent[1].wParam, 60u);
  EXPECT_EQ(form_->LastSwitchedPatientnr, 60);

  // A patient of the journal database whose update failed: the journal program still goes to
  // that patient, not to -1.
  lookup_->LookupPatient("19750505-5555", true);
  ASSERT_EQ(desktop_.sent.size(), 3u);
  EXPECT_EQ(desktop_.sent[2].wParam, 2u);
  EXPECT_EQ(form_->LastSwitchedPatientnr, 2);
  EXPECT_THAT(messages_.infos, IsEmpty());

  // What the switch log was told: each patient shown, each switch with what caused it.
  EXPECT_THAT(log.lines, ElementsAre("looked up|19800101-1234|1|Quentora Dental",
                                     "looked up|19800101-1234|1|Quentora Dental",
                                     "switched|19800101-1234|1|automatiskt byte",
                                     "looked up|19800101-1234|1|Quentora Dental",
                                     "looked up|19600606-6666|60|Quentora Dental",
                                     "looked up|19600606-6666|60|Quentora Dental",
                                     "switched|19600606-6666|60|automatiskt byte",
                                     "looked up|19750505-5555|2|Quentora Dental",
                                     "switched|19750505-5555|2|automatiskt byte"));
}

TEST_P(LookupTest, CountPanelDoubleClicksOpenTheirTabsOfTheLookedUpPatient) {
  const dbtools::WindowId journal = desktop_.AddWindow({.className = "TPagesDlg"});
  desktop_.AddWindow({.className = "TApplication", .title = "Tovald32"});
  // Before any lookup nothing happens.
  EXPECT_TRUE(form_->DblClick("Panel2"));
  EXPECT_TRUE(desktop_.sent.empty());

  lookup_->LookupPatient("19800101-1234", false);
  // Panel-to-tab codes: Panel2 2, Panel3 5, Panel4 0, Panel12 6, Panel1 7. Each goes as lParam,
  // with Anna's PATIENTNR 1 as wParam.
  const std::pair<const char*, int> cases[] = {
      {"Panel2", 2}, {"Panel3", 5}, {"Panel4", 0}, {"Panel12", 6}, {"Panel1", 7}};
  for (const auto& [panel, tab] : cases) {
    SCOPED_TRACE(panel);
    desktop_.sent.clear();
    EXPECT_TRUE(form_->DblClick(panel));
    ASSERT_EQ(desktop_.sent.size(), 1u);
    EXPECT_EQ(desktop_.sent[0].window, journal);
    EXPECT_EQ(desktop_.sent[0].message, form_->MessageIds().setActiveFlik);
    EXPECT_EQ(desktop_.sent[0].wParam, 1u);
    EXPECT_EQ(desktop_.sent[0].lParam, tab);
  }
  EXPECT_FALSE(form_->DblClick("Panel6"));

  // With no patient found the patient number is 0.
  lookup_->LookupPatient("19600101-0000", false);
  desktop_.sent.clear();
  form_->Panel1DblClick();
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].wParam, 0u);
}

// No journal window exists and the program file does, so the double click starts the program with
// the normalised LookupPersonnr.
TEST_P(LookupTest, DoubleClickStartsAMissingJournalProgramWithTheLookedUpNumber) {
  shell_.files.insert(std::string(kProgramFolder) + "tovald32.exe");
  lookup_->LookupPatient("8001011234", false);
  form_->Panel12DblClick();
  EXPECT_TRUE(desktop_.sent.empty());
  ASSERT_EQ(shell_.executed.size(), 1u);
  EXPECT_EQ(shell_.executed[0].parameters, "PNR=800101-1234");
}

TEST_P(LookupTest, CommandLineNumberIsLookedUpWithSwitchingAllowed) {
  components_.SetChecked(kSwitchItem, true);
  int calls = 0;
  lookup_->AddOrEditPersonFromQ9ToTovald32 = [&](const std::string&, bool) {
    ++calls;
    return 1;
  };
  // The form's lookup seam looks the number up with switching allowed, so it adds once and
  // switches to patient 1.
  form_->seams.lookupPatient("pnr=19800101-1234");
  EXPECT_EQ(components_.Caption("Label2"), "Anna Andersson");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(form_->LastSwitchedPatientnr, 1);
}

// Each engine name is used as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, LookupTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const auto& info) {
                           return std::string(fakes::EngineName(info.param));
                         });
// Only PostgreSQL is listed for the lock test, because that test needs a reader to block.
INSTANTIATE_TEST_SUITE_P(Engines, LookupPostgresTest, ::testing::Values(DbEngine::Postgres),
                         [](const auto& info) {
                           return std::string(fakes::EngineName(info.param));
                         });

}  // namespace
}  // namespace app
