// Patient records from the dental records database into the journal database, against real
// databases made from the schema fixtures (SQLite and PostgreSQL), with the window, the desktop
// and the disk in memory.
#include "app/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbtools/codepage.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_disk.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_switch_log.h"
#include "fakes/fake_timers.h"
#include "fakes/fake_warning.h"
#include "fakes/test_databases.h"

namespace app {
namespace {

using fakes::DbEngine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr char kProgramFolder[] = "C:\\Tovald\\";
// The three item names below are check items set through components_.SetChecked. SetUp turns
// kEditItem on, so every test starts with editing allowed. Tests that want a question before a
// change turn kAskItem on, and kSwitchItem lets a lookup add a patient the journal lacks.
constexpr char kEditItem[] = "Redigerabefintligpatient1";
constexpr char kAskItem[] = "Frgainnanpatientlggstill1";
constexpr char kSwitchItem[] = "BytlggtillpatientiTovalddirekt1";
// This is the batch's log file. Before a run writes it, its old content is expected in
// "-logg-previous.txt" in the same folder. A failed run opens it with "C:\Temp\" as the folder,
// which is why SetUp adds that folder to the fake disk.
constexpr char kLogPath[] = "C:\\Temp\\QuentoraDental2Tovald32-logg.txt";

// Both sides of the split are trimmed. For " Berg ,Bo " the surname is "Berg" and the first name
// is "Bo". A name with no comma and no blank becomes the first name alone, with an empty surname.
// "von Essen, Eva" shows that a comma wins over an earlier blank.
TEST(SyncRulesTest, NamesSplitAtTheFirstCommaElseTheFirstBlank) {
  struct Case {
    const char* nimi;
    const char* surname;
    const char* first;
  } const cases[] = {
      {"Andersson, Anna Maria", "Andersson", "Anna Maria"},
      {"Andersson Anna Maria", "Andersson", "Anna Maria"},
      {"Anna", "", "Anna"},
      {"von Essen, Eva", "von Essen", "Eva"},
      {" Berg ,Bo ", "Berg", "Bo"},
  };
  for (const Case& c : cases) {
    // The trace names the input, so a failure shows which case broke.
    SCOPED_TRACE(c.nimi);
    const DentalName name = SplitDentalName(c.nimi);
    EXPECT_EQ(name.surname, c.surname);
    EXPECT_EQ(name.firstName, c.first);
  }
}

TEST(SyncRulesTest, PostalCodesBirthDatesSexAndCodePages) {
  // JournalPostalCode adds a blank after the third digit of a five-digit code that has none, so
  // "24330" becomes "243 30". Other shapes, such as four digits, pass unchanged.
  EXPECT_EQ(JournalPostalCode("24330"), "243 30");
  EXPECT_EQ(JournalPostalCode("243 30"), "243 30");
  EXPECT_EQ(JournalPostalCode("2433"), "2433");
  // ComparablePostalCode removes the blank only from the "ddd dd" shape. "2433 0 " is kept as it
  // is, so it never compares equal to "24330".
  EXPECT_EQ(ComparablePostalCode("243 30"), "24330");
  EXPECT_EQ(ComparablePostalCode("24330"), "24330");
  EXPECT_EQ(ComparablePostalCode("2433 0 "), "2433 0 ");

  // The date comes from the first eight digits. 1981 is no leap year, so 29 February is rejected,
  // while 1984 accepts it.
  EXPECT_EQ(BirthDateOf("19810229-1234"), std::nullopt);  // no such day
  EXPECT_EQ(BirthDateOf("19840229-1234"), (dbtools::DateTime{1984, 2, 29}));
  EXPECT_EQ(BirthDateOf("800101-1234"), std::nullopt);  // ten digits
  // This pair pins the lower boundary: 1899-12-30 maps to nullopt, and the next day is the
  // earliest date kept.
  EXPECT_EQ(BirthDateOf("18991230-1234"), std::nullopt);  // day zero is no date
  EXPECT_EQ(BirthDateOf("18991231-1234"), (dbtools::DateTime{1899, 12, 31}));

  // The sex comes from the second-to-last character. In "1234" that is 3, which is odd, so the
  // result is "M". The 4 of "1244" gives "K", and so does the non-digit "X".
  EXPECT_EQ(SexOf("19800101-1234"), "M");
  EXPECT_EQ(SexOf("19800101-1244"), "K");
  EXPECT_EQ(SexOf("19800101-12X4"), "K");

  // "å" stored as OEM bytes reads as "†" in the ANSI code page, and the other way round.
  EXPECT_EQ(ConvertCodePage("†ke", CodePageConversion::OemToAnsi), "åke");
  // The conversions run in both directions. None leaves the text untouched.
  EXPECT_EQ(ConvertCodePage("åke", CodePageConversion::AnsiToOem), "†ke");
  EXPECT_EQ(ConvertCodePage("åke", CodePageConversion::None), "åke");
}

// One row of the dental register.
struct DentalRow {
  // The defaults give each row a street, a phone and the postal code "24330", whose town SetUp
  // puts in posti. The other phone and the email are empty unless a test sets them.
  std::string htun, nimi, osoite = "Storgatan 1", postino = "24330", puh = "0413-123 45",
                          muupuh = "", email = "", mobile = "";
  // When this is false, AddDental writes no DENBasicPatientInformation row. The sync's dental read
  // then finds no person, as the test at 355 shows.
  bool basicInformation = true;
};

// Each test runs once per engine given at the instantiation at the end of the file. Each run gets
// a journal database and a dental database made from that engine's schema fixtures.
class SyncTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(journalDb_, GetParam());
    CREATE_TEST_DATABASE_OR_SKIP(dentalDb_, GetParam());
    journalDb_->LoadSchema("journal");
    dentalDb_->LoadSchema("dental");
    // The two posti rows give towns to the postal codes the tests use. Clinic 1 is the home clinic
    // that AddDental links each basic-information row to.
    dentalDb_->Exec("INSERT INTO posti (postinro, pnimi) VALUES ('24330', 'Älmhult')");
    dentalDb_->Exec("INSERT INTO posti (postinro, pnimi) VALUES ('11122', 'Stockholm')");
    dentalDb_->Exec("INSERT INTO DENClinicInformation (ClinicId, ClinicName) VALUES (1, 'Åby')");
    // With the counter at 41, the first new patient gets number 42, the number the tests expect.
    SetCounter(41);

    // Both connections reach the journal database but stay separate. lopnr_ is the one that
    // increaseCounterField's commands run on, as its OnWillExecute hook at 408 shows.
    for (dbtools::Connection* c : {&database1_, &lopnr_}) {
      c->ConnectionString = journalDb_->ConnectionString();
      c->Connect();
    }
    q9_.ConnectionString = dentalDb_->ConnectionString();
    q9_.Connect();

    // The last port answers the program folder. It is the same folder that settings_ and the
    // JournalLink are given.
    FloaterPorts ports{components_, timers_, settings_, desktop_, shell_, messages_, [] {
                         return std::string(kProgramFolder);
                       }};
    form_ = std::make_unique<TOrvenaFloaterFrm>(ports, RegisterPatientMessages(desktop_),
                                                std::vector<std::string>{});
    // The lambda reads form_->LookupPersonnr at each call, so the link always sees the form's
    // current lookup, not a value fixed at construction.
    link_ = std::make_unique<JournalLink>(
        desktop_, shell_, [] { return std::string(kProgramFolder); },
        [this] { return form_->LookupPersonnr; });
    lookup_ = std::make_unique<PatientLookup>(
        LookupPorts{*form_, components_, messages_, database1_, *link_});
    // Each object takes references to those built before it. The members at 217–220 are declared
    // in the same order, so they are destroyed in reverse, sync_ first and form_ last.
    sync_ = std::make_unique<PatientSync>(SyncPorts{*form_, components_, messages_, database1_,
                                                    lopnr_, q9_, *lookup_, *link_, disk_, disk_,
                                                    shell_});
    // The sleep only records the pause instead of waiting. Retry tests check pauses_ for 500ms
    // entries, one between each pair of attempts.
    sync_->sleep = [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); };
    // This counts message-pump calls. The batch test expects at least three of them.
    sync_->processMessages = [this] { ++processed_; };
    // The fixed time makes the batch log's heading line predictable.
    sync_->nowText = [] { return std::string("2026-12-13 04:05:06"); };
    // ConnectSync wires the form to the lookup and the sync, which lets BitBtn1Click reach both in
    // the tests below.
    ConnectSync(*form_, *lookup_, *sync_);
    disk_.AddFolder("C:\\Temp");
    components_.SetChecked(kEditItem, true);
  }

  void SetCounter(int value) {
    // Deleting before inserting makes this work whether or not a counter row exists. The next
    // number handed out is value + 1.
    journalDb_->Exec("DELETE FROM FIELDCOUNTERS");
    journalDb_->Exec(
        "INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES ('Kunder', "
        "'patientnr', " +
        std::to_string(value) + ")");
  }
  int Counter() {
    // The value is read through its own connection, apart from the connections under test. The
    // result is -1 when the counter row is missing.
    dbtools::Connection c;
    c.ConnectionString = journalDb_->ConnectionString();
    c.Connect();
    const auto result = c.Execute(
        "SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = 'Kunder' AND FIELDNAME = "
        "'patientnr'");
    return result.rows.empty() ? -1 : static_cast<int>(dbtools::ValueAsLargeInt(result.rows[0][0]));
  }

  void AddDental(const DentalRow& row) {
    // The values are pasted into the statement as they are, so the test data holds no single
    // quotes. sivs is always 'G'.
    dentalDb_->Exec("INSERT INTO vaesto (htun, nimi, osoite, postino, puh, muupuh, sivs, email, "
                    "mobile) VALUES ('" +
                    row.htun + "', '" + row.nimi + "', '" + row.osoite + "', '" + row.postino +
                    "', '" + row.puh + "', '" + row.muupuh + "', 'G', '" + row.email + "', '" +
                    row.mobile + "')");
    if (row.basicInformation)
      dentalDb_->Exec("INSERT INTO DENBasicPatientInformation (PersonId, HomeClinicId) VALUES ('" +
                      row.htun + "', 1)");
  }
  void Dental(const std::string& statement) { dentalDb_->Exec(statement); }
  void Journal(const std::string& statement) { journalDb_->Exec(statement); }

  // Tolvan as the journal has him, matching the dental row below but for the town.
  void AddTolvan() {
    // The journal stores the postal code with its blank and 'Åby' as the town. The dental code
    // 24330 maps to Älmhult.
    Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, ADRESS, ORT, POSTNR, "
            "TEL1, KON) VALUES (7, '19121212-1212', 'Tolvan', 'Tolvansson', 'Storgatan 1', "
            "'Åby', '243 30', '0413-123 45', 'M')");
    AddDental({.htun = "19121212-1212", .nimi = "Tolvansson, Tolvan"});
  }

  // The KUNDER row of a number, column names in upper case, values as text ("" for Null).
  std::map<std::string, std::string> Row(const std::string& personnr) {
    // The map is empty when no row matches, so a later .at() throws and fails the test.
    dbtools::Connection c;
    c.ConnectionString = journalDb_->ConnectionString();
    c.Connect();
    const auto result =
        c.Execute("SELECT * FROM KUNDER WHERE PERSONNR = ?", {{dbtools::Value(personnr)}});
    std::map<std::string, std::string> row;
    if (result.rows.empty()) return row;
    for (size_t i = 0; i < result.columns.size(); ++i) {
      std::string name = result.columns[i].name;
      // Column names are upper-cased because SQLite keeps the schema's case while PostgreSQL folds
      // unquoted names to lower case.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const dbtools::Value& value = result.rows[0][i];
      // Null becomes "<null>", not "". FODELSEDAG is formatted as a date so both engines yield the
      // same text, such as "1984-01-01".
      row[name] = dbtools::IsNull(value) ? "<null>"
                  : name == "FODELSEDAG"
                      ? dbtools::FormatDateTime(dbtools::ValueAsDateTime(value))
                      : dbtools::ValueAsString(value);
    }
    return row;
  }
  int KunderRows() {
    dbtools::Connection c;
    c.ConnectionString = journalDb_->ConnectionString();
    c.Connect();
    return static_cast<int>(
        dbtools::ValueAsLargeInt(c.Execute("SELECT COUNT(*) FROM KUNDER").rows[0][0]));
  }
  void ExpectNoOpenTransaction() {
    // After a run, none of the three connections may still hold a transaction.
    EXPECT_FALSE(database1_.InTransaction());
    EXPECT_FALSE(lopnr_.InTransaction());
    EXPECT_FALSE(q9_.InTransaction());
  }
  // The log is read from the form's list component, not from disk.
  std::vector<std::string> Log() { return components_.Items(kLogList); }

  std::unique_ptr<fakes::TestDatabase> journalDb_, dentalDb_;
  dbtools::Connection database1_{"Database1"}, lopnr_{"lopnrDatabase"}, q9_{"Q9Database"};
  fakes::FakeComponents components_;
  fakes::FakeTimers timers_;
  fakes::FakeRegistry registry_;
  // Settings are kept in the fake registry, against the same program folder.
  dbtools::SettingsStore settings_{registry_, [] { return std::string(kProgramFolder); }};
  fakes::FakeDesktop desktop_;
  fakes::FakeShell shell_;
  fakes::FakeMessages messages_;
  fakes::FakeDisk disk_;
  std::unique_ptr<TOrvenaFloaterFrm> form_;
  std::unique_ptr<JournalLink> link_;
  std::unique_ptr<PatientLookup> lookup_;
  std::unique_ptr<PatientSync> sync_;
  std::vector<std::chrono::milliseconds> pauses_;
  int processed_ = 0;
};

// The dental row is found by the number exactly as it is passed in, without a hyphen, and PERSONNR
// gets "19840101-1234". The trimmed name splits at the comma. KON is "M" from the 3, ORT is the
// posti town for 24330, and the counter moves 41 → 42.
TEST_P(SyncTest, ANewPatientGetsEveryColumnFromTheDentalRecord) {
  // The number as passed in finds the dental row; the journal gets it with its hyphen.
  AddDental({.htun = "198401011234",
             .nimi = "Åkesson ,  Anna Maria ",
             .osoite = "Ängsvägen 3",
             .postino = "24330",
             .puh = "0413-111 11",
             .muupuh = "kväll",
             .email = "  anna@example.com ",
             .mobile = "070-123 45 67"});
  // false lets the sync show boxes. true, as the quiet-mode call at 311 shows, asks nobody.
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("198401011234", false), 42);
  EXPECT_THAT(messages_.infos, IsEmpty());
  EXPECT_THAT(Log(), IsEmpty());  // creating writes no log line
  const std::map<std::string, std::string> expected = {
      {"PATIENTNR", "42"},     {"PERSONNR", "19840101-1234"},
      {"F_RNAMN", "Anna Maria"}, {"EFTERNAMN", "Åkesson"},
      {"FODELSEDAG", "1984-01-01"}, {"KON", "M"},
      {"ADRESS", "Ängsvägen 3"}, {"ORT", "Älmhult"},
      {"POSTNR", "243 30"},    {"BTEXT", ""},
      {"TEL3", ""},            {"MALSMAN2", ""},
      {"TELMALSMAN2", ""},     {"TEL1", "0413-111 11"},
      {"TEL1NOT", "kväll"},    {"TEL2", "070-123 45 67"},
      {"EMAIL", "anna@example.com"}, {"PATLOCKED", "F"},  // a default of the table
  };
  const std::map<std::string, std::string> row = Row("19840101-1234");
  // at() makes a missing column fail the test instead of comparing an empty string.
  for (const auto& [column, value] : expected) EXPECT_EQ(row.at(column), value) << column;
  EXPECT_EQ(Counter(), 42);
  ExpectNoOpenTransaction();
}

TEST_P(SyncTest, WithoutItsRowTheCounterStartsAtOneAndATenDigitNumberHasNoBirthDate) {
  // With no counter row, numbering starts at 1 and the second patient gets 2.
  Journal("DELETE FROM FIELDCOUNTERS");
  // "800101-2348" has ten digits, so it has no century and FODELSEDAG stays Null. "Anna" has no
  // separator, so EFTERNAMN is empty.
  AddDental({.htun = "800101-2348", .nimi = "Anna"});
  AddDental({.htun = "19800101-2356", .nimi = "Berg Bo"});
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("800101-2348", true), 1);
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19800101-2356", true), 2);
  EXPECT_EQ(Counter(), 2);
  const auto anna = Row("800101-2348");
  EXPECT_EQ(anna.at("FODELSEDAG"), "<null>");
  EXPECT_EQ(anna.at("KON"), "K");  // the second-to-last character is a 4
  EXPECT_EQ(anna.at("EFTERNAMN"), "");
  EXPECT_EQ(anna.at("F_RNAMN"), "Anna");
  EXPECT_EQ(Row("19800101-2356").at("KON"), "M");
}

TEST_P(SyncTest, AnExistingPatientIsUpdatedOnlyWhenAComparedColumnChanged) {
  // Only the compared columns decide whether to write. The postal codes compare equal after
  // ComparablePostalCode, and ORT is not compared at all, so the first call leaves 'Åby' as it is.
  AddTolvan();
  // The stored "243 30" equals the dental "24330", and the town does not count.
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", true), 7);
  EXPECT_EQ(Row("19121212-1212").at("ORT"), "Åby");

  // A changed phone triggers the write, and the write also carries the dental town, so ORT becomes
  // Älmhult.
  Dental("UPDATE vaesto SET puh = '0413-999 99' WHERE htun = '19121212-1212'");
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", true), 7);
  const auto row = Row("19121212-1212");
  EXPECT_EQ(row.at("TEL1"), "0413-999 99");
  EXPECT_EQ(row.at("ORT"), "Älmhult");  // written along with the change
  EXPECT_EQ(row.at("FODELSEDAG"), "1912-12-12");

  // Each quiet call adds one log line: unchanged, updated, unchanged. Every call returns the
  // stored number 7.
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", true), 7);
  EXPECT_THAT(Log(), ElementsAre("Ingen förändring på 19121212-1212", "Uppdaterat 19121212-1212",
                                 "Ingen förändring på 19121212-1212"));
  EXPECT_THAT(messages_.infos, IsEmpty());
  EXPECT_EQ(KunderRows(), 1);
  ExpectNoOpenTransaction();
}

TEST_P(SyncTest, AChangedPatientIsLeftAsItIsWhenEditingIsOffOrTheAnswerIsNo) {
  AddTolvan();
  Dental("UPDATE vaesto SET mobile = '070-1' WHERE htun = '19121212-1212'");

  // With editing off, the change is neither asked about nor written.
  components_.SetChecked(kEditItem, false);
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", false), 7);
  EXPECT_THAT(messages_.questions, IsEmpty());
  EXPECT_EQ(Row("19121212-1212").at("TEL2"), "");

  components_.SetChecked(kEditItem, true);
  components_.SetChecked(kAskItem, true);
  // The fake answers the next question with No. The question is asked once and nothing is written.
  messages_.answers = {dbtools::Answer::No};
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", false), 7);
  EXPECT_THAT(messages_.questions,
              ElementsAre("Patientens adressuppgifter har ändrats!\r\rVill du uppdatera "
                          "Tovald32s databas med uppgifter från Quentora Dental?"));
  EXPECT_EQ(Row("19121212-1212").at("TEL2"), "");
  ExpectNoOpenTransaction();

  // Quiet mode asks nobody.
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", true), 7);
  EXPECT_EQ(messages_.questions.size(), 1u);
  EXPECT_EQ(Row("19121212-1212").at("TEL2"), "070-1");
}

// The question's box lets timers run. A number the journal program announces meanwhile waits
// until the update is done: its lookup would end the transaction the update writes in.
TEST_P(SyncTest, AnAnnouncedNumberWaitsForTheUpdateWhoseQuestionIsOpen) {
  // These two windows make the journal program appear to be running, so switching goes to it
  // through the desktop instead of the shell.
  desktop_.AddWindow({.className = "TPagesDlg"});
  desktop_.AddWindow({.className = "TApplication", .title = "Tovald32"});
  AddTolvan();
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
          "(8, '19840101-1234', 'Nina', 'Ny')");
  Dental("UPDATE vaesto SET mobile = '070-1' WHERE htun = '19121212-1212'");
  components_.SetChecked(kAskItem, true);
  fakes::FakeWarning warning;
  // Announced numbers reach LookupPatient through ReceivedPersonnr, which is how a timer firing
  // during the box can start a lookup.
  ReceivedPersonnr received(*form_, components_, warning,
                            [this](const std::string& text, bool allowSwitch) {
                              lookup_->LookupPatient(text, allowSwitch);
                            });
  ConnectReceivedPersonnr(*form_, received);
  // This lookup makes Tolvan the patient that BitBtn1Click acts on.
  lookup_->LookupPatient("19121212-1212", true);

  // This runs while the question box is open. Nina's number is announced and the timer fires
  // inside the box.
  messages_.whileOpen = [this] {
    form_->msgpersonnr = "19840101-1234";
    form_->bytpersontimer().Start();
    timers_.Fire("bytpersontimer");
  };
  // The update still commits and the switch goes to 7, while Label2 still shows Tolvan, so the
  // waiting lookup has not run yet.
  form_->BitBtn1Click();
  messages_.whileOpen = nullptr;
  EXPECT_THAT(messages_.infos, IsEmpty());
  EXPECT_EQ(Row("19121212-1212").at("TEL2"), "070-1");
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].wParam, 7u);
  EXPECT_EQ(components_.Caption("Label2"), "Tolvan Tolvansson");

  // Done: the announcement is handled at the timer's next turn.
  EXPECT_TRUE(timers_.Fire("bytpersontimer"));
  EXPECT_EQ(components_.Caption("Label2"), "Nina Ny");
  EXPECT_EQ(form_->JournalPersonnr, "19840101-1234");
  EXPECT_THAT(warning.shown, IsEmpty());
  ExpectNoOpenTransaction();
}

TEST_P(SyncTest, APersonTheDentalJoinsDoNotFindGivesZero) {
  // Without the basic-information row, the dental joins miss. The sync returns 0, shows the
  // message in a box when not quiet and logs it when quiet, and writes nothing.
  AddDental({.htun = "19500505-5050", .nimi = "Utan, Klinik", .basicInformation = false});
  const std::string text =
      "Ingen patient med personnumret 19500505-5050 i Quentora Dental:s databas";
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19500505-5050", false), 0);
  EXPECT_THAT(messages_.infos, ElementsAre(text));
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19500505-5050", true), 0);
  EXPECT_THAT(Log(), ElementsAre(text));
  EXPECT_EQ(KunderRows(), 0);
  // A missing person is not treated as an error, so the error list is not shown.
  EXPECT_FALSE(form_->showerrorlist);
}

TEST_P(SyncTest, AFailureIsToldReturnsMinusOneAndLeavesNoTransactionOpen) {
  AddTolvan();
  // Dropping posti makes the dental read fail. Quiet mode logs a line with the prefix and marks
  // the error list. The other mode shows the same text in a box.
  Dental("DROP TABLE posti");
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", true), -1);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("Det gick inte att hämta personuppgifter från Quentora Dental!\r\r", 0),
            0u)
      << Log()[0];
  EXPECT_TRUE(form_->showerrorlist);
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19121212-1212", false), -1);
  ASSERT_EQ(messages_.infos.size(), 1u);
  EXPECT_EQ(messages_.infos[0].rfind("Det gick inte att hämta personuppgifter", 0), 0u);
  ExpectNoOpenTransaction();

  // A write that failed is rolled back before the user reads why: a box left open must not
  // hold the journal database's locks against the other workstations.
  AddDental({.htun = "19840101-1234", .nimi = "Ny, Nina"});
  // At 6 the next number is 7, which Tolvan already holds. The test expects the insert to fail, so
  // the count of rows stays at 1.
  SetCounter(6);  // the next number is Tolvan's
  // This checks, while the box is open, that the failed write was already rolled back.
  messages_.whileOpen = [this] { ExpectNoOpenTransaction(); };
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19840101-1234", false), -1);
  messages_.whileOpen = nullptr;
  EXPECT_EQ(messages_.infos.size(), 2u);
  EXPECT_EQ(KunderRows(), 1);
}

TEST_P(SyncTest, WithoutAPatientNumberNothingIsWrittenAndTheUserIsTold) {
  AddDental({.htun = "19840101-1234", .nimi = "Ny, Nina"});
  // Without FIELDCOUNTERS no number can be taken. Three attempts with two 500ms pauses between
  // them come before the user is told, and no row is written.
  Journal("DROP TABLE FIELDCOUNTERS");
  EXPECT_EQ(sync_->AddOrEditPersonFromQ9ToTovald32("19840101-1234", false), -1);
  EXPECT_THAT(pauses_, ElementsAre(500ms, 500ms));  // three attempts
  EXPECT_EQ(KunderRows(), 0);
  EXPECT_THAT(messages_.infos,
              ElementsAre("Det gick inte att lägga till patienten i Tovald32!\r\rInget nytt "
                          "patientnummer kunde hämtas; patienten har inte sparats."));
  EXPECT_TRUE(form_->showerrorlist);
  ExpectNoOpenTransaction();
}

TEST_P(SyncTest, ACounterWrittenByAnotherWorkstationMeanwhileIsReadAgain) {
  // Another workstation takes number 42 between this one's read and its write.
  int commands = 0;
  // The hook runs before every command on lopnr_. Before the second one, a separate connection
  // sets the counter to 42.
  lopnr_.OnWillExecute = [&](dbtools::Connection&) {
    if (++commands != 2) return;
    dbtools::Connection other;
    other.ConnectionString = journalDb_->ConnectionString();
    other.Connect();
    other.Execute("UPDATE FIELDCOUNTERS SET COUNTER = 42 WHERE TABLENAME = 'Kunder'");
  };
  // The result 43 and a single 500ms pause show that one retry read the new 42 and stored 43.
  EXPECT_EQ(sync_->increaseCounterField("Kunder", "patientnr"), 43);
  EXPECT_THAT(pauses_, ElementsAre(500ms));
  EXPECT_EQ(Counter(), 43);
}

TEST_P(SyncTest, GoToJournalAddsOrUpdatesByTheRowsOfTheLastLookup) {
  // The handle is kept so the test can check that the message goes to this window.
  const dbtools::WindowId journal = desktop_.AddWindow({.className = "TPagesDlg"});
  desktop_.AddWindow({.className = "TApplication", .title = "Tovald32"});
  AddTolvan();
  Dental("UPDATE vaesto SET puh = '0413-999 99' WHERE htun = '19121212-1212'");
  AddDental({.htun = "19840101-1234", .nimi = "Ny, Nina"});
  components_.SetChecked(kAskItem, true);
  fakes::FakeSwitchLog log;
  form_->switchLog = &log;

  // No lookup yet: the journal program is only brought to the patient it has.
  form_->BitBtn1Click();
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].window, journal);
  EXPECT_EQ(desktop_.sent[0].message, form_->MessageIds().setActivePatient);
  EXPECT_EQ(desktop_.sent[0].wParam, 0u);
  desktop_.sent.clear();

  // Missing, and the user says no: nothing added, nothing sent; the lookup runs again.
  lookup_->LookupPatient("198401011234", true);
  messages_.answers = {dbtools::Answer::No};
  form_->BitBtn1Click();
  EXPECT_THAT(messages_.questions,
              ElementsAre("Patienten finns ej i Tovald32!\r\rVill du lägga till den?"));
  EXPECT_TRUE(desktop_.sent.empty());
  EXPECT_EQ(KunderRows(), 1);

  // Yes: added under the next number, which the journal program is sent, and then found.
  messages_.answers = {dbtools::Answer::Yes};
  // After Yes, the patient is added as 42, 42 is sent, and the lookup that runs again shows the
  // new name.
  form_->BitBtn1Click();
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].wParam, 42u);
  EXPECT_EQ(components_.Caption("Label2"), "Nina Ny");
  desktop_.sent.clear();

  // One row: brought up to date from its own stored number, without the add question.
  messages_.questions.clear();
  // With asking off and exactly one row, the row is updated from its stored number and 7 is sent.
  components_.SetChecked(kAskItem, false);
  lookup_->LookupPatient("19121212-1212", true);
  form_->BitBtn1Click();
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].wParam, 7u);
  EXPECT_EQ(Row("19121212-1212").at("TEL1"), "0413-999 99");
  desktop_.sent.clear();

  // Several rows: nothing is added or sent.
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR) VALUES (8, '19121212-1212')");
  lookup_->LookupPatient("19121212-1212", true);
  form_->BitBtn1Click();
  EXPECT_TRUE(desktop_.sent.empty());
  EXPECT_THAT(messages_.infos, IsEmpty());

  // The switch log: every switch and every row written, caused by the button.
  std::vector<std::string> written;
  // The switch log's lines read kind|personnr|number|source. Lookup lines are filtered out so only
  // switches and writes remain.
  for (const std::string& line : log.lines)
    if (!line.starts_with("looked up")) written.push_back(line);
  EXPECT_THAT(written, ElementsAre("switched||0|Gå till Tovald32",
                                   "added|19840101-1234|42|Gå till Tovald32",
                                   "switched|19840101-1234|42|Gå till Tovald32",
                                   "updated|19121212-1212|7|Gå till Tovald32",
                                   "switched|19121212-1212|7|Gå till Tovald32"));
}

// The journal database cannot be reached again: the update fails and says so, the journal
// program still goes to the patient found (never to -1), and the lookup that follows fails with
// its own message.
TEST_P(SyncTest, GoToJournalWhenTheJournalDatabaseIsGoneTellsBothFailures) {
  desktop_.AddWindow({.className = "TPagesDlg"});
  desktop_.AddWindow({.className = "TApplication", .title = "Tovald32"});
  AddTolvan();
  lookup_->LookupPatient("19121212-1212", true);
  // The bad driver makes reconnecting impossible. The update reports its failure, and the lookup
  // that follows reports its own.
  database1_.Disconnect();
  database1_.ConnectionString = "Driver={No Such Floater Driver};";

  form_->BitBtn1Click();
  ASSERT_EQ(messages_.infos.size(), 2u);
  EXPECT_THAT(messages_.infos[0],
              StartsWith("Det gick inte att hämta personuppgifter från Quentora Dental!\r\r"));
  // The lookup that follows tells its own failure, and shows the number alone.
  EXPECT_THAT(messages_.infos[1], StartsWith("Det gick inte att öppna tabellen KUNDER!\r\r"));
  EXPECT_EQ(components_.Caption("Label2"), "19121212-1212");
  ASSERT_EQ(desktop_.sent.size(), 1u);
  // The switch still uses 7, found by the lookup made before the disconnect.
  EXPECT_EQ(desktop_.sent[0].wParam, 7u);
}

TEST_P(SyncTest, GoToJournalStartsTheJournalProgramWithTheNumberWhenItIsNotRunning) {
  AddTolvan();
  // With no journal windows the program counts as not running. Because its executable exists, it
  // is started with the hyphenated number as its parameter.
  shell_.files.insert(std::string(kProgramFolder) + "tovald32.exe");
  lookup_->LookupPatient("191212121212", true);
  form_->BitBtn1Click();
  EXPECT_TRUE(desktop_.sent.empty());
  ASSERT_EQ(shell_.executed.size(), 1u);
  EXPECT_EQ(shell_.executed[0].file, std::string(kProgramFolder) + "tovald32.exe");
  EXPECT_EQ(shell_.executed[0].parameters, "PNR=19121212-1212");
}

TEST_P(SyncTest, TheLookupAddsAMissingPatientWhileSwitchingIsOn) {
  desktop_.AddWindow({.className = "TPagesDlg"});
  desktop_.AddWindow({.className = "TApplication", .title = "Tovald32"});
  AddDental({.htun = "19840101-1234", .nimi = "Ny, Nina"});
  lookup_->LookupPatient("198401011234", true);
  // With switching off, a lookup only reports the patient as missing.
  EXPECT_EQ(components_.Caption("Panel6"), "Patienten finns ej i Tovald32");
  EXPECT_EQ(KunderRows(), 0);

  components_.SetChecked(kSwitchItem, true);
  // The first lookup allows switching and adds the patient as 42. The second finds that patient,
  // and the single send shows that only one switch happened.
  for (int i = 0; i < 2; ++i) lookup_->LookupPatient("198401011234", i == 0);
  EXPECT_EQ(components_.Caption("Label2"), "Nina Ny");
  EXPECT_EQ(KunderRows(), 1);
  // Switched once, to the new number.
  ASSERT_EQ(desktop_.sent.size(), 1u);
  EXPECT_EQ(desktop_.sent[0].wParam, 42u);
  EXPECT_THAT(messages_.infos, IsEmpty());
}

TEST_P(SyncTest, TheBatchLogsEveryPatientSavesTheLogAndCloses) {
  AddTolvan();  // unchanged
  // The journal row for 3 lacks the address and phone that the dental row has, so it is updated.
  // Number 5 has no dental row.
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, POSTNR) VALUES "
          "(3, '19000101-0101', 'Gammal', 'Adress', '111 22')");
  AddDental({.htun = "19000101-0101", .nimi = "Adress, Gammal", .postino = "11122"});
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR) VALUES (5, '19990909-9999')");  // not dental
  int closes = 0;
  components_.onClose = [&] { ++closes; };
  // Whatever the log file held before is expected to move to the previous-run file.
  disk_.WriteBytes(kLogPath, "the run before\r\n");
  // A box of the start, noted before the batch's log list existed.
  BatchRun run("2026-12-13 04:05:00", true);
  // A line noted before the log list exists is expected third, after the heading and the rule.
  run.Note("RUTA \tFel: from the start");
  sync_->batchRun = &run;

  fakes::FakeSwitchLog log;
  form_->switchLog = &log;
  sync_->UpdateAll();
  // Only the written row reaches the switch log, tagged with the batch as its source.
  EXPECT_THAT(log.lines, ElementsAre("updated|19000101-0101|3|uppdatering av alla"));

  // The patient lines follow PERSONNR order, not PATIENTNR order: 3, 7, then 5. Code 0 closes a
  // run without errors.
  const std::vector<std::string> expected = {
      "Quentora Dental to Tovald32 update started at 2026-12-13 04:05:06",
      std::string(65, '-'),
      "RUTA \tFel: from the start",
      "Uppdaterat 19000101-0101",
      "Ingen förändring på 19121212-1212",
      "Ingen patient med personnumret 19990909-9999 i Quentora Dental:s databas",
      "Avslutad med kod 0: alla patienter genomgångna",
  };
  EXPECT_EQ(Log(), expected);
  std::string bytes;
  // The file holds each line converted to the ANSI code page, each ending in CRLF.
  for (const std::string& line : expected) bytes += dbtools::Utf8ToAnsi(line) + "\r\n";
  EXPECT_EQ(disk_.Content(kLogPath), bytes);
  EXPECT_NE(bytes.find("f\xF6r\xE4ndring p\xE5"), std::string::npos);  // Windows-1252
  EXPECT_EQ(disk_.Content("C:\\Temp\\QuentoraDental2Tovald32-logg-previous.txt"),
            "the run before\r\n");
  EXPECT_EQ(run.Ended(), BatchExit::AllDone);

  EXPECT_FALSE(components_.Enabled("Panel7"));
  EXPECT_TRUE(components_.Visible("Panel10"));
  EXPECT_TRUE(components_.InFrontOf("Panel9", "Panel6"));
  EXPECT_EQ(components_.Caption("Label3"), "Aktiv post: 3/3");
  EXPECT_EQ(components_.Caption("Label2"), "19990909-9999");
  // The progress bar's maximum is the number of journal patients, here 3.
  EXPECT_EQ(components_.At("ProgressBar1").progressMax, 3);
  EXPECT_EQ(components_.At("ProgressBar1").progressPosition, 3);
  // Before the list, and before and after the last patient at least.
  EXPECT_GE(processed_, 3);
  // A run without errors does not open its log, but the form still closes exactly once.
  EXPECT_TRUE(shell_.executed.empty());  // no error: the log is not opened
  EXPECT_EQ(closes, 1);
  EXPECT_THAT(messages_.infos, IsEmpty());
}

// Each showing of the progress took the interval (a slow repaint): every patient is shown. A
// clock read again after the pending messages ran never saw the interval pass between two
// patients, and the window stood at the first patient until the last.
TEST_P(SyncTest, TheBatchShowsItsProgressAgainOnceTheIntervalHasPassed) {
  AddTolvan();
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR) VALUES (3, '19000101-0101')");
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR) VALUES (5, '19990909-9999')");
  // The clock is controlled by the test. Each message pump records Label3 and advances the clock
  // 30ms.
  std::chrono::steady_clock::time_point now{};
  sync_->steadyNow = [&] { return now; };
  std::vector<std::string> shown;
  sync_->processMessages = [&] {
    shown.push_back(components_.Caption("Label3"));
    now += 30ms;
  };

  sync_->UpdateAll();

  std::vector<std::string> positions;
  // Repeated captions are collapsed, so every position must appear at least once, in order.
  for (const std::string& caption : shown)
    if (caption.starts_with("Aktiv post: ") &&
        (positions.empty() || positions.back() != caption))
      positions.push_back(caption);
  EXPECT_THAT(positions,
              ElementsAre("Aktiv post: 1/3", "Aktiv post: 2/3", "Aktiv post: 3/3"));
}

TEST_P(SyncTest, ABatchThatFailsLogsTheErrorAndOpensTheLog) {
  // Without KUNDER the patient list cannot be read. The log is heading, rule, the error line and
  // code 4, and then the log is opened with OPEN from its folder.
  Journal("DROP TABLE KUNDER");
  int closes = 0;
  components_.onClose = [&] { ++closes; };
  sync_->UpdateAll();
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].rfind("ERROR \tUpdateAll: ", 0), 0u) << log[2];
  EXPECT_EQ(log[3], "Avslutad med kod 4: patientlistan kunde inte läsas, körningen avbröts");
  EXPECT_TRUE(form_->showerrorlist);
  ASSERT_EQ(shell_.executed.size(), 1u);
  EXPECT_EQ(shell_.executed[0].verb, "OPEN");
  EXPECT_EQ(shell_.executed[0].file, kLogPath);
  EXPECT_EQ(shell_.executed[0].parameters, "");
  EXPECT_EQ(shell_.executed[0].folder, "C:\\Temp\\");
  EXPECT_EQ(shell_.executed[0].show, dbtools::ShowState::Normal);
  EXPECT_EQ(closes, 1);
}

// An unattended run ends with the code of what went wrong, and opens its log only where someone
// can see it.
TEST_P(SyncTest, AnUnattendedBatchWithAPatientThatFailsEndsWithCode5) {
  Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR) VALUES (3, '19000101-0101')");
  // Without vaesto every patient fails, yet all patients are still gone through, and the run ends
  // with code 5.
  Dental("DROP TABLE vaesto");
  BatchRun run("2026-12-13 04:05:00", false);
  sync_->batchRun = &run;
  sync_->UpdateAll();
  EXPECT_EQ(run.Ended(), BatchExit::SomePatientsFailed);
  EXPECT_EQ(Log().back(),
            "Avslutad med kod 5: alla patienter genomgångna, men några gav fel (se ovan)");
  // This run was created with false, so its log is not opened.
  EXPECT_TRUE(shell_.executed.empty());
}

TEST_P(SyncTest, AnUnattendedBatchWithoutTheJournalDatabaseEndsWithCode3) {
  // With the journal connection closed nothing is done. The run ends with code 3, and because it
  // was created with true, its log is opened.
  database1_.Disconnect();
  BatchRun run("2026-12-13 04:05:00", true);
  sync_->batchRun = &run;
  sync_->UpdateAll();
  EXPECT_EQ(run.Ended(), BatchExit::NotConnected);
  EXPECT_EQ(Log().back(), "Avslutad med kod 3: kunde inte ansluta till databasen, inget gjort");
  EXPECT_EQ(shell_.executed.size(), 1u);
}

// Each engine's name becomes part of the test names, so a failure shows which engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, SyncTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const ::testing::TestParamInfo<DbEngine>& info) {
                           return std::string(fakes::EngineName(info.param));
                         });

}  // namespace
}  // namespace app
