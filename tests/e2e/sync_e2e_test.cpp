// Patient records end to end: the real floater.exe adding a dental patient to the journal
// database on the fly, starting the journal program from "Gå till Tovald32" and running the batch
// update with its log file; and eight workstations creating patients at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/win32/control_ids.h"
#include "dbtools/codepage.h"
#include "dbtools/database.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/database_fault.h"
#include "e2e/installation.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kTolvan[] = "19121212-1212 Tolvan Tolvansson";

// Rows of a query on a connection string, every value as text ("" for Null).
std::vector<std::vector<std::string>> Query(const std::string& connection, const std::string& sql) {
  dbtools::Connection c;
  c.ConnectionString = connection;
  c.Connect();
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : c.Execute(sql).rows) {
    std::vector<std::string> texts;
    for (const dbtools::Value& value : row) texts.push_back(dbtools::ValueAsString(value));
    rows.push_back(texts);
  }
  return rows;
}

// Multi-row INSERTs of at most 250 rows each.
void InsertRows(const std::string& connection, const std::string& head,
                const std::vector<std::string>& rows) {
  std::vector<std::string> statements;
  for (size_t i = 0; i < rows.size(); i += 250) {
    std::string statement = head + " VALUES ";
    for (size_t j = i; j < rows.size() && j < i + 250; ++j)
      statement += (j == i ? "" : ", ") + rows[j];
    statements.push_back(statement);
  }
  Exec(connection, statements);
}

// A folder of its own for the floater's temporary files, so that no other test's batch log
// meets this one's: the floater inherits this process's environment.
void UseTempFolder(const std::string& folder) {
  for (const wchar_t* name : {L"TMP", L"TEMP"})
    ::SetEnvironmentVariableW(name, win32::Wide(folder).c_str());
}

class SyncE2e : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    install_ = std::make_unique<MainJobInstall>(GetParam());
    const std::string unavailable = install_->Prepare();
    SKIP_UNLESS_AVAILABLE(unavailable);
    UseTempFolder(install_->Folder());
  }

  std::string Text(int id) {
    const HWND control = ControlById(main_, id);
    return control ? TextOf(control) : "<no control " + std::to_string(id) + ">";
  }
  ::testing::AssertionResult Reads(int id, const std::string& expected,
                                   std::chrono::milliseconds limit = 5s) {
    if (WaitFor([&] { return Text(id) == expected; }, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "control " << id << " reads \"" << Text(id) << "\", not \"" << expected << "\"";
  }
  // The floater up, following the dental simulator.
  void StartFloaterAndDental() {
    install_->StartDental();
    main_ = install_->StartFloaterWindow();
    ASSERT_NE(main_, nullptr) << "no floater window: " << install_->FloaterState();
    ASSERT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)", kAppearLimit)) << Text(win32::kIdLabel2);
  }

  std::unique_ptr<MainJobInstall> install_;
  HWND main_ = nullptr;
};

TEST_P(SyncE2e, AutomaticSwitchingCreatesAPatientKnownOnlyToTheDentalDatabase) {
  install_->WriteSetting("Orvena-Floater", "ChangePatInTovaldRealtime", "-1");
  install_->DentalSql("INSERT INTO posti (postinro, pnimi) VALUES ('99901', 'Övertorneå')");
  install_->DentalSql(
      "INSERT INTO vaesto (htun, nimi, osoite, postino, puh, muupuh, sivs, email, mobile) VALUES "
      "('19840101-1234', 'Åkesson, Anna Maria', 'Ängsvägen 3', '99901', '0927-111 11', 'kväll', "
      "'G', ' anna@example.com ', '070-123 45 67')");
  install_->DentalSql(
      "INSERT INTO DENBasicPatientInformation (PersonId, HomeClinicId) VALUES ('19840101-1234', "
      "1)");
  const auto counter = Query(install_->JournalConnection(),
                             "SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = 'Kunder'");
  ASSERT_EQ(counter.size(), 1u);
  const std::string expectedNumber = std::to_string(std::stoi(counter[0][0]) + 1);

  install_->StartJournal();
  StartFloaterAndDental();
  install_->Dental("patient 19840101-1234 Anna Maria Åkesson");
  ASSERT_TRUE(Reads(win32::kIdLabel2, "Anna Maria Åkesson"));

  const auto rows = Query(install_->JournalConnection(),
                          "SELECT PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, FODELSEDAG, KON, "
                          "ADRESS, ORT, POSTNR, BTEXT, TEL1, TEL1NOT, TEL2, TEL3, MALSMAN2, "
                          "TELMALSMAN2, EMAIL FROM KUNDER WHERE PERSONNR = '19840101-1234'");
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::string> expected = {
      expectedNumber, "19840101-1234", "Anna Maria", "Åkesson", "1984-01-01", "M",
      "Ängsvägen 3",  "Övertorneå",    "999 01",     "",        "0927-111 11", "kväll",
      "070-123 45 67", "",             "",           "",        "anna@example.com"};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // The birth date as the engine gives it back ("1984-01-01 00:00:00" or "1984-01-01").
    if (i == 4) {
      EXPECT_EQ(rows[0][i].substr(0, 10), expected[i]);
    } else {
      EXPECT_EQ(rows[0][i], expected[i]);
    }
  }
  // And the journal program was switched to the new patient.
  EXPECT_TRUE(WaitFor([&] {
    return install_->JournalLog().find("SET_ACTIVE_PATIENT\t" + expectedNumber + "\t0") !=
           std::string::npos;
  })) << install_->JournalLog();
}

TEST_P(SyncE2e, GoToJournalStartsTheJournalProgramWithTheNumber) {
  // The copy the floater starts gets only "PNR=": its log and control file come from the
  // environment, which it inherits through the floater from this process.
  const std::string log = install_->Folder() + "started-journal.log";
  const std::string control = install_->Folder() + "started-journal.txt";
  ::SetEnvironmentVariableW(L"JOURNALSIM_LOG", win32::Wide(log).c_str());
  ::SetEnvironmentVariableW(L"JOURNALSIM_CONTROL", win32::Wide(control).c_str());
  StartFloaterAndDental();
  install_->Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));
  ::PostMessageW(ControlById(main_, win32::kIdBitBtn1), BM_CLICK, 0, 0);
  const bool started = WaitFor(
      [&] { return ReadFile(log).find("PNR\t19121212-1212") != std::string::npos; }, kAppearLimit);
  // The simulator the floater started ends by its own command.
  WriteFile(control, "quit\n", true);
  ASSERT_TRUE(started) << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("PNR=19121212-1212"), std::string::npos) << ReadFile(log);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("END") != std::string::npos; }))
      << "the started journal simulator did not end";
}

// A thousand patients: every seventh unknown to the dental database, every fifth of the others
// with a new telephone number there, the rest unchanged.
TEST_P(SyncE2e, TheBatchLogMatchesWhatChangedInTheDatabaseAndTheFloaterCloses) {
  const std::string& journal = install_->JournalConnection();
  const std::string& dental = install_->DentalConnection();
  install_->Journal("DELETE FROM KUNDER");
  install_->DentalSql(
      "INSERT INTO posti (postinro, pnimi) SELECT '24330', 'Höör' WHERE NOT EXISTS (SELECT 1 "
      "FROM posti WHERE postinro = '24330')");
  std::vector<std::string> kunder, vaesto, basic;
  for (int i = 0; i < 1000; ++i) {
    char pnr[16];
    std::snprintf(pnr, sizeof pnr, "19600101-%04d", i);
    const std::string number = std::string("'") + pnr + "'";
    kunder.push_back("(" + std::to_string(i + 1) + ", " + number +
                     ", 'Åsa', 'Öberg', 'Storgatan 1', 'Höör', '243 30', '0413-1', '', '', '', "
                     "'M', 'F')");
    if (i % 7 == 0) continue;
    vaesto.push_back("(" + number + ", 'Öberg, Åsa', 'Storgatan 1', '24330', " +
                     (i % 5 == 0 ? "'0413-2'" : "'0413-1'") + ", '', 'G', '', '')");
    basic.push_back("(" + number + ", 1)");
  }
  InsertRows(journal,
             "INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, ADRESS, ORT, POSTNR, "
             "TEL1, TEL1NOT, TEL2, EMAIL, KON, PATLOCKED)",
             kunder);
  InsertRows(dental,
             "INSERT INTO vaesto (htun, nimi, osoite, postino, puh, muupuh, sivs, email, mobile)",
             vaesto);
  InsertRows(dental, "INSERT INTO DENBasicPatientInformation (PersonId, HomeClinicId)", basic);
  const std::string snapshot =
      "SELECT PERSONNR, F_RNAMN, EFTERNAMN, TEL1, ADRESS, ORT, POSTNR, FODELSEDAG FROM KUNDER "
      "ORDER BY PERSONNR";
  const auto before = Query(journal, snapshot);

  // A floater already runs on this desktop: the batch is not handed to it, it runs itself.
  ASSERT_NE(install_->StartFloaterWindow(), nullptr) << install_->FloaterState();
  ChildProcess& floater = install_->StartFloater({"UPDATE_ALL"});
  // Seconds on an idle machine; well inside the test's time-out, so that a batch that hangs
  // fails here and says so.
  ASSERT_TRUE(floater.Wait(150s)) << "the batch did not end: " << StateOf(floater);
  EXPECT_EQ(floater.ExitCode(), 0u);

  const auto after = Query(journal, snapshot);
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::string> expected;
  int updated = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string& number = before[i][0];
    const int n = std::stoi(number.substr(9));
    if (n % 7 == 0) {
      expected.push_back("Ingen patient med personnumret " + number + " i Quentora Dental:s databas");
      EXPECT_EQ(after[i], before[i]) << number;
    } else if (after[i] != before[i]) {
      expected.push_back("Uppdaterat " + number);
      ++updated;
      EXPECT_EQ(n % 5, 0) << number;
      EXPECT_EQ(after[i][3], "0413-2") << number;
    } else {
      expected.push_back("Ingen förändring på " + number);
      EXPECT_NE(n % 5, 0) << number;
    }
  }
  EXPECT_EQ(updated, 1000 / 5 - 1000 / 35 - 1);

  const std::string bytes =
      ReadFile(install_->Folder() + "QuentoraDental2Tovald32-logg.txt");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    lines.push_back(dbtools::AnsiToUtf8(bytes.substr(at, end - at)));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), expected.size() + 3);
  EXPECT_EQ(lines.back(), "Avslutad med kod 0: alla patienter genomgångna");
  EXPECT_EQ(lines[0].rfind("Quentora Dental to Tovald32 update started at ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], std::string(lines[0].size(), '-'));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 2], expected[i]);
  // Windows-1252, not UTF-8.
  EXPECT_NE(bytes.find("f\xF6r\xE4ndring"), std::string::npos);
}

TEST_P(SyncE2e, EightWorkstationsCreatingPatientsAtOnceNeverShareANumber) {
  constexpr int kWorkstations = 8;
  constexpr int kEach = 500;
  const std::string& journal = install_->JournalConnection();
  install_->DentalSql(
      "INSERT INTO posti (postinro, pnimi) SELECT '24330', 'Höör' WHERE NOT EXISTS (SELECT 1 "
      "FROM posti WHERE postinro = '24330')");
  std::vector<std::string> vaesto, basic;
  for (int i = 0; i < kWorkstations * kEach; ++i) {
    char pnr[16];
    std::snprintf(pnr, sizeof pnr, "19500101-%04d", i);
    vaesto.push_back(std::string("('") + pnr +
                     "', 'Samtidig, Sam', 'Storgatan 1', '24330', '', '', 'G', '', '')");
    basic.push_back(std::string("('") + pnr + "', 1)");
  }
  InsertRows(install_->DentalConnection(),
             "INSERT INTO vaesto (htun, nimi, osoite, postino, puh, muupuh, sivs, email, mobile)",
             vaesto);
  InsertRows(install_->DentalConnection(),
             "INSERT INTO DENBasicPatientInformation (PersonId, HomeClinicId)", basic);

  std::vector<std::unique_ptr<ChildProcess>> workstations;
  for (int w = 0; w < kWorkstations; ++w)
    workstations.push_back(std::make_unique<ChildProcess>(
        WinePath(CREATE_PATIENTS),
        std::vector<std::string>{journal, install_->DentalConnection(), std::to_string(w * kEach),
                                 std::to_string(kEach)}));
  int created = 0, failed = 0;
  // Under a minute on an idle machine; all of them well inside the test's time-out.
  const auto deadline = std::chrono::steady_clock::now() + 200s;
  for (auto& w : workstations) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    ASSERT_TRUE(w->Wait(std::max(left, 0ms))) << "a workstation did not finish";
    ASSERT_EQ(w->ExitCode(), 0u) << w->Err();
    int c = 0, f = 0;
    ASSERT_EQ(std::sscanf(w->Out().c_str(), "created %d failed %d", &c, &f), 2) << w->Out();
    created += c;
    failed += f;
    // The only failure is a number not had after the counter's last attempt, told each time;
    // anything else (a lock, a lost write) is a fault.
    EXPECT_EQ(Occurrences(w->Err(), "Inget nytt patientnummer"), f) << w->Err();
  }
  std::printf("created %d, no number for %d\n", created, failed);
  ASSERT_GT(created, 0);

  const auto counts = Query(journal,
                            "SELECT COUNT(*), COUNT(DISTINCT PATIENTNR), MIN(PATIENTNR) FROM "
                            "KUNDER WHERE PERSONNR LIKE '19500101-%'");
  EXPECT_EQ(counts[0][0], std::to_string(created));
  EXPECT_EQ(counts[0][1], std::to_string(created));  // no number twice
  EXPECT_GT(std::stoi(counts[0][2]), 0);
  EXPECT_EQ(Query(journal, "SELECT COUNT(*) FROM KUNDER WHERE PATIENTNR <= 0")[0][0], "0");
  EXPECT_EQ(Query(journal, "SELECT COUNT(*), COUNT(DISTINCT PATIENTNR) FROM KUNDER")[0][0],
            Query(journal, "SELECT COUNT(*), COUNT(DISTINCT PATIENTNR) FROM KUNDER")[0][1]);
}

INSTANTIATE_TEST_SUITE_P(Engines, SyncE2e, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
                         });


// The batch as a scheduled task runs it: nobody answers its boxes, and the run still ends by
// itself, with the exit code and the log of what stopped it.
std::vector<std::string> BatchLogLines(const std::string& folder) {
  std::vector<std::string> lines;
  std::istringstream log(dbtools::AnsiToUtf8(ReadFile(folder + "QuentoraDental2Tovald32-logg.txt")));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A box that nobody answers ends the run within a minute and a half at most.
constexpr auto kUnattendedLimit = 90s;

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST(UnattendedBatchE2e, AWrongStartInEndsTheRunWithCode2AndTheLogSaysWhere) {
  MainJobInstall install(Engine::Sqlite);
  SKIP_UNLESS_AVAILABLE(install.Prepare());
  UseTempFolder(install.Folder());
  const std::string elsewhere = install.Folder() + "elsewhere";
  ::CreateDirectoryW(win32::Wide(elsewhere).c_str(), nullptr);
  {
    ChildProcess floater(install.Folder() + "floater.exe", {"UPDATE_ALL"}, elsewhere);
    ASSERT_TRUE(floater.Wait(kUnattendedLimit)) << "the run did not end: " << StateOf(floater);
    EXPECT_EQ(floater.ExitCode(), 2u);
  }
  const std::vector<std::string> lines = BatchLogLines(install.Folder());
  ::RemoveDirectoryW(win32::Wide(elsewhere).c_str());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(HasLine(lines, "RUTA \tInformation: Floatern startades i mappen " + elsewhere +
                                 ", där det inte finns någon installation"))
      << lines[2];
  EXPECT_TRUE(HasLine(lines, "som \"Starta i\": " +
                                 install.Folder().substr(0, install.Folder().size() - 1)))
      << lines[2];
  EXPECT_EQ(lines.back(),
            "Avslutad med kod 2: ingen installation i mappen programmet startades i, inget gjort");
}

TEST(UnattendedBatchE2e, AJournalDatabaseThatIsDownEndsTheRunWithCode3) {
  OwnPostgresServer server;
  SKIP_UNLESS_AVAILABLE(server.Why());
  MainJobInstall install(Engine::Postgres);
  SKIP_UNLESS_AVAILABLE(install.Prepare(server.Connection()));
  UseTempFolder(install.Folder());
  ASSERT_TRUE(server.Stop());
  ChildProcess& floater = install.StartFloater({"UPDATE_ALL"});
  ASSERT_TRUE(floater.Wait(kUnattendedLimit)) << "the run did not end: " << StateOf(floater);
  EXPECT_EQ(floater.ExitCode(), 3u);
  const std::vector<std::string> lines = BatchLogLines(install.Folder());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(HasLine(lines, "RUTA \tInformation: Det gick inte att ansluta till Tovald-databasen"))
      << lines[2];
  EXPECT_EQ(lines.back(), "Avslutad med kod 3: kunde inte ansluta till databasen, inget gjort");
}

}  // namespace
}  // namespace e2e
