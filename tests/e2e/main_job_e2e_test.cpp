// The main job end to end: a complete installation (journal and dental databases with the tour's
// patients, data-link files, stored logins, settings), the two peer simulators and the real
// floater.exe, each its own process; the floater's controls are read as a user would see them.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <optional>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "app/program_key.h"
#include "app/switch_log.h"
#include "app/win32/control_ids.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/database.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/data_providers_win32.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/database_fault.h"
#include "e2e/installation.h"
#include "fakes/test_databases.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kFollowLimit = 2s;   // the watcher ticks once a second
constexpr char kTolvan[] = "19121212-1212 Tolvan Tolvansson";

class MainJobE2e : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    install_ = std::make_unique<MainJobInstall>(GetParam());
    const std::string unavailable = install_->Prepare();
    SKIP_UNLESS_AVAILABLE(unavailable);
  }

  // Floater and simulators up, the dental one with no patient, and the watcher following it.
  void StartAll() {
    install_->StartJournal();
    dental_ = &install_->StartDental();
    main_ = install_->StartFloaterWindow();
    ASSERT_NE(main_, nullptr) << "no floater window: " << install_->FloaterState();
    ASSERT_TRUE(WaitFor([&] { return Text(win32::kIdLabel2) == "(ingen hittad)"; }, kAppearLimit))
        << "the watcher never saw the dental simulator; Label2 reads " << Text(win32::kIdLabel2);
  }

  std::string Text(int id) {
    const HWND control = ControlById(main_, id);
    return control ? TextOf(control) : "<no control " + std::to_string(id) + ">";
  }

  // Whether the control reads the text within the watcher's time.
  ::testing::AssertionResult Reads(int id, const std::string& expected,
                                   std::chrono::milliseconds limit = kFollowLimit) {
    if (WaitFor([&] { return Text(id) == expected; }, limit))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "control " << id << " reads \"" << Text(id) << "\", not \"" << expected << "\"";
  }

  // A visible top-level window of the floater's that the condition picks, within the time.
  HWND FloaterWindow(const std::function<bool(HWND)>& wanted,
                     std::chrono::milliseconds limit = kAppearLimit) {
    ChildProcess& floater = install_->Floater();
    HWND found = nullptr;
    WaitFor(
        [&] {
          for (HWND hwnd : TopLevelOf(floater.ProcessId()))
            if (::IsWindowVisible(hwnd) && wanted(hwnd)) found = hwnd;
          return found != nullptr || !floater.Running();
        },
        limit);
    return found;
  }

  std::unique_ptr<MainJobInstall> install_;
  HWND main_ = nullptr;
  ChildProcess* dental_ = nullptr;
};

TEST_P(MainJobE2e, FollowsTheDentalPatientWithNameAndCountsThenTheClosedSystem) {
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));
  struct Count {
    int id;
    const char* text;
  } const counts[] = {{win32::kIdPanel2, "3"}, {win32::kIdPanel3, "1"}, {win32::kIdPanel4, "2"},
                      {win32::kIdPanel12, "1"}, {win32::kIdPanel1, "4"}};
  for (const Count& count : counts) {
    SCOPED_TRACE(count.id);
    EXPECT_TRUE(Reads(count.id, count.text));
  }
  EXPECT_TRUE(Reads(win32::kIdLabel1, "Aktuell patient:"));

  // Measured from the moment the dental system has ended.
  install_->Dental("quit");
  ASSERT_TRUE(dental_->Wait(10s)) << "the dental simulator did not quit";
  EXPECT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)"));
  EXPECT_TRUE(Reads(win32::kIdPanel6, "Quentora Dental är inte igång!"));
}

TEST_P(MainJobE2e, ShowsLockStatesAndANumberSharedByTwoPatients) {
  StartAll();
  struct Case {
    const char* shown;  // the dental simulator's patient line
    const char* label1;
    const char* label2;
    const char* panel6;  // only when it covers the counts
  } const cases[] = {
      {"19200202-2024 Låsta Låstsson", "Låst patient:", "Låsta Låstsson", nullptr},
      {"19200303-3038 Öppen Upplåstsson", "Upplåst patient:", "Öppen Upplåstsson", nullptr},
      {"19250505-5059 Dubbel Dubbelsson", "Aktuell patient:", "%19250505-5059%",
       "Det finns 2 pat med sökt persnr"},
      {kTolvan, "Aktuell patient:", "Tolvan Tolvansson", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    install_->Dental(std::string("patient ") + c.shown);
    EXPECT_TRUE(Reads(win32::kIdLabel2, c.label2));
    EXPECT_TRUE(Reads(win32::kIdLabel1, c.label1));
    if (c.panel6) {
      EXPECT_TRUE(Reads(win32::kIdPanel6, c.panel6));
    }
  }
  install_->Dental("nopatient");
  EXPECT_TRUE(Reads(win32::kIdPanel6, "Ingen patient framme i Quentora Dental!"));
  EXPECT_TRUE(Reads(win32::kIdLabel2, "(ingen hittad)"));
}

// The switch log of the user's suite folder, from what it held before this test.
class SwitchLogTail {
 public:
  SwitchLogTail() {
    wchar_t appData[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    path_ = win32::Narrow(appData) + "\\Norlent\\Norlent Suite\\" +
            app::SwitchLogFileName(now.wYear, now.wMonth);
    from_ = Read().size();
  }
  const std::string& Path() const { return path_; }
  std::string Added() const {
    const std::string all = Read();
    return all.substr(std::min(from_, all.size()));
  }

 private:
  std::string Read() const {
    std::ifstream in(std::filesystem::path(win32::Wide(path_)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string path_;
  std::size_t from_ = 0;
};

// Each patient shown gets its line; a log that cannot be written (another program holds it)
// changes nothing the user sees, and the lines come again once it can.
TEST_P(MainJobE2e, TheSwitchLogTellsEachPatientShownAndALockedLogChangesNothing) {
  const SwitchLogTail log;
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));
  const std::string tolvan = "\tvisar patienten\t19121212-1212\t";
  EXPECT_TRUE(WaitFor([&] { return log.Added().find(tolvan) != std::string::npos; }, 5s))
      << log.Added();

  win32::UniqueHandle locked(::CreateFileW(win32::Wide(log.Path()).c_str(), GENERIC_READ, 0,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(locked.valid());
  install_->Dental("patient 19200303-3038 Öppen Upplåstsson");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Öppen Upplåstsson"));
  install_->Dental(std::string("patient ") + kTolvan);
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson"));
  // No box (a dialog) came.
  EXPECT_EQ(FloaterWindow([](HWND hwnd) { return ClassOf(hwnd) == "#32770"; }, 1s),
            nullptr)
      << BoxesOf(install_->Floater().ProcessId());
  locked.reset();

  install_->Dental("patient 19200303-3038 Öppen Upplåstsson");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Öppen Upplåstsson"));
  EXPECT_TRUE(WaitFor(
      [&] {
        return log.Added().find("\tvisar patienten\t19200303-3038\t") != std::string::npos;
      },
      5s))
      << log.Added();
}

TEST_P(MainJobE2e, AnUnreachableJournalDatabaseIsReportedAndTheFloaterCloses) {
  install_->BreakJournalLink();
  ChildProcess& floater = install_->StartFloater();
  // The message box of the failed connection, with the floater's words and the driver's.
  HWND box = nullptr;
  std::string shown;
  WaitFor(
      [&] {
        for (HWND hwnd : TopLevelOf(floater.ProcessId())) {
          if (!::IsWindowVisible(hwnd) || ClassOf(hwnd) == app::kMainWindowClass) continue;
          std::string texts;
          for (HWND child : DescendantsOf(hwnd)) texts += TextOf(child) + "\n";
          if (texts.find("Det gick inte att ansluta till Tovald-databasen") != std::string::npos) {
            box = hwnd;
            shown = texts;
          }
        }
        return box != nullptr || !floater.Running();
      },
      kAppearLimit);
  ASSERT_NE(box, nullptr) << "no connection message";
  EXPECT_NE(shown.find("med användarnamnet"), std::string::npos) << shown;
  for (HWND child : DescendantsOf(box))
    if (TextOf(child) == "OK") ::PostMessageW(child, BM_CLICK, 0, 0);
  EXPECT_TRUE(floater.Wait(15s)) << "the floater did not close after the message";
}

TEST_P(MainJobE2e, AnOpenDialogOfTheDentalSystemIsReadBeforeItsMainWindow) {
  StartAll();
  // Under Wine a dialog just closed is seen one tick late, so closing may take two ticks.
  constexpr std::chrono::milliseconds kAfterClose = 3s;
  struct Step {
    const char* command;
    const char* label2;
    std::chrono::milliseconds limit = kFollowLimit;
  } const steps[] = {
      {"patient 19200202-2024 Låsta Låstsson", "Låsta Låstsson"},
      {"dialog tidsbestallning 19121212-1212", "Tolvan Tolvansson"},
      // Both dialogs open: the balance dialog is looked for first.
      {"dialog patientsaldo 19200303-3038", "Öppen Upplåstsson"},
      {"closedialog patientsaldo", "Tolvan Tolvansson", kAfterClose},
      {"closedialog", "Låsta Låstsson", kAfterClose},
      {"nopatient", "(ingen hittad)"},
      {"dialog patientsaldo 19121212-1212", "Tolvan Tolvansson"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    install_->Dental(step.command);
    EXPECT_TRUE(Reads(win32::kIdLabel2, step.label2, step.limit));
  }
}

TEST_P(MainJobE2e, AFailingLockQueryIsReportedAndTheFloaterCarriesOn) {
  install_->Journal("DROP TABLE UNLOCKEDKLINIKER");
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  const std::string expected = "Det gick inte att öppna tabellen KUNDER!";
  std::string shown;
  const HWND box = FloaterWindow([&](HWND hwnd) {
    if (ClassOf(hwnd) != "#32770") return false;
    for (HWND child : DescendantsOf(hwnd)) {
      const std::string text = TextOf(child);
      if (text.rfind(expected, 0) == 0) shown = text;
    }
    return !shown.empty();
  });
  ASSERT_NE(box, nullptr) << "no message about the table: " << install_->FloaterState();
  // The driver's words name the table (PostgreSQL in lower case).
  std::string upper = shown;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(upper.find("UNLOCKEDKLINIKER"), std::string::npos) << shown;
  for (HWND child : DescendantsOf(box))
    if (TextOf(child) == "OK") ::PostMessageW(child, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(box); })) << "the message did not close";
  EXPECT_TRUE(install_->Floater().Running());
  // The number alone, with the failure over the counts; tried again at every tick without a
  // box each time, and shown once the table is back.
  EXPECT_TRUE(Reads(win32::kIdLabel2, "19121212-1212"));
  EXPECT_TRUE(Reads(win32::kIdPanel6, expected));
  EXPECT_EQ(FloaterWindow([](HWND hwnd) { return ClassOf(hwnd) == "#32770"; }, 3s), nullptr)
      << "a second box for the same fault";
  install_->Journal(
      "CREATE TABLE UNLOCKEDKLINIKER (LOPNR INTEGER PRIMARY KEY, PATIENTNR INTEGER NOT NULL, "
      "KLINIKNR INTEGER NOT NULL, SLUTDATUM TIMESTAMP)");
  EXPECT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson", 15s));
}

TEST_P(MainJobE2e, AMissingDentalLoginIsAskedForAndStoredEnciphered) {
  install_->ForgetDentalLogin();
  // The server checks the PostgreSQL login; SQLite takes any.
  const bool sqlite = GetParam() == Engine::Sqlite;
  const std::string user = sqlite ? "Tandläkare Åsa" : "floater";
  const std::string password = sqlite ? "hemligt lösen" : "floater";
  install_->StartJournal();
  install_->StartDental();
  install_->StartFloater();
  const HWND login = FloaterWindow(
      [](HWND hwnd) { return TextOf(hwnd) == "Database Login Quentora-Dental"; });
  ASSERT_NE(login, nullptr) << "no login form: " << install_->FloaterState();
  struct Field {
    int id;
    const std::string& text;
  } const fields[] = {{win32::kLoginUsernameId, user}, {win32::kLoginPasswordId, password}};
  for (const Field& field : fields) {
    const HWND edit = ControlById(login, field.id);
    ASSERT_NE(edit, nullptr) << field.id;
    const std::wstring text = win32::Wide(field.text);
    DWORD_PTR result = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                      SMTO_NORMAL, 5000, &result));
  }
  ::PostMessageW(ControlById(login, IDOK), BM_CLICK, 0, 0);

  main_ = FloaterWindow([&](HWND hwnd) {
    return hwnd != login &&
           (ClassOf(hwnd) == app::kMainWindowClass || ClassOf(hwnd) == "#32770");
  });
  ASSERT_NE(main_, nullptr) << "neither the floater window nor a message after the login: "
                            << install_->FloaterState();
  ASSERT_EQ(ClassOf(main_), app::kMainWindowClass)
      << "a message instead of the floater window: " << install_->FloaterState();
  const dbtools::CredentialCipher cipher(app::Key());
  const std::string storedUser = install_->Setting("OrvenaDatabase", "Username");
  const std::string storedPassword = install_->Setting("OrvenaDatabase", "Password");
  EXPECT_NE(storedUser, user);
  EXPECT_EQ(cipher.DecryptCredential(storedUser), user);
  EXPECT_NE(storedPassword, password);
  EXPECT_EQ(cipher.DecryptCredential(storedPassword), password);
}

// The DICOM server of the tests (scripts/dicom-peers.sh); nothing when it is not running.
std::optional<std::pair<std::string, int>> Orthanc() {
  const char* aet = std::getenv("FLOATER_ORTHANC_AET");
  const char* port = std::getenv("FLOATER_ORTHANC_PORT");
  if (!aet || !port || !*aet || !*port) return std::nullopt;
  return std::make_pair(std::string(aet), std::atoi(port));
}

void AddDicomServer(MainJobInstall& install, const std::string& ae, int port, int idType) {
  install.Journal("INSERT INTO DICOMSERVERS (LOPNR, SORTIX, SERVERNAMN, REMOTEAE, SERVERADDRESS, "
                  "SERVERPORT, PATIENTIDTYPE) VALUES (1, 0, 'PACS', '" + ae + "', '127.0.0.1', " +
                  std::to_string(port) + ", '" + std::to_string(idType) + "')");
}

// 4 PATBILDER rows of Tolvan's and the server's 5 objects of hers (stored with hyphen); Öppen's
// 4 objects are stored without.
TEST_P(MainJobE2e, TheImagesPanelAddsTheDicomCountInTheServersFormOfTheNumber) {
  const auto orthanc = Orthanc();
  SKIP_UNLESS_AVAILABLE(orthanc ? "" : "FLOATER_ORTHANC_PORT is not set: no DICOM server");
  const struct {
    int idType;
    const char* tolvan;
    const char* oppen;
  } cases[] = {{0, "9", "0"}, {1, "4", "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idType);
    install_->Journal("DELETE FROM DICOMSERVERS");
    AddDicomServer(*install_, orthanc->first, orthanc->second, c.idType);
    StartAll();
    install_->Dental(std::string("patient ") + kTolvan);
    EXPECT_TRUE(Reads(win32::kIdPanel1, c.tolvan, 10s));
    install_->Dental("patient 19200303-3038 Öppen Upplåstsson");
    EXPECT_TRUE(Reads(win32::kIdPanel1, c.oppen, 10s));
    install_ = nullptr;  // floater and simulators end
    install_ = std::make_unique<MainJobInstall>(GetParam());
    ASSERT_EQ(install_->Prepare(), "");
  }
}

TEST_P(MainJobE2e, WithUseOnlyDicomTheImagesPanelShowsTheDicomCountAlone) {
  const auto orthanc = Orthanc();
  SKIP_UNLESS_AVAILABLE(orthanc ? "" : "FLOATER_ORTHANC_PORT is not set: no DICOM server");
  AddDicomServer(*install_, orthanc->first, orthanc->second, 0);
  install_->Journal("DELETE FROM FIELDCOUNTERS WHERE TABLENAME = 'DICOMSETTINGS' AND FIELDNAME = 'USEONLYDICOM'");
  install_->Journal("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES ('DICOMSETTINGS', 'USEONLYDICOM', 1)");
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  EXPECT_TRUE(Reads(win32::kIdPanel1, "5", 10s));
}

// The administrator's count of the same installation: a line per source and the total.
TEST_P(MainJobE2e, FloaterctlCountsEachSourceOfTheInstallation) {
  const auto orthanc = Orthanc();
  SKIP_UNLESS_AVAILABLE(orthanc ? "" : "FLOATER_ORTHANC_PORT is not set: no DICOM server");
  AddDicomServer(*install_, orthanc->first, orthanc->second, 0);
  install_->Journal("INSERT INTO DICOMSERVERS (LOPNR, SORTIX, SERVERNAMN, REMOTEAE, SERVERADDRESS, "
                    "SERVERPORT) VALUES (2, 1, 'Nere', 'NERE', '127.0.0.1', 1)");
  ChildProcess& ctl = install_->StartCtl({"dicom", "count", "191212121212"});
  ASSERT_TRUE(ctl.Wait(60s));
  EXPECT_EQ(ctl.ExitCode(), 3u);  // a source refused the connection
  const std::string out = ctl.Out();
  EXPECT_EQ(out.rfind("PACS\t5\nNere\terror: Cannot connect to 127.0.0.1:1", 0), 0u) << out;
  EXPECT_NE(out.find("\ntotal\t5\n"), std::string::npos) << out;
}

// A DICOM server on 127.0.0.1 that takes connections and never answers; Port() is 0 when no
// socket could listen.
class SilentServer {
 public:
  SilentServer() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::closesocket(listener_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int Port() const { return port_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
};

// A server that accepts the connection and never answers: one notice after the configured
// time-out, the window answering meanwhile, and the journal's own count shown after.
TEST_P(MainJobE2e, ASilentDicomServerCostsTheTimeOutAndOneNotice) {
  const SilentServer silent;
  ASSERT_NE(silent.Port(), 0) << "no listening socket on 127.0.0.1";
  AddDicomServer(*install_, "SILENT", silent.Port(), 0);
  install_->WriteSetting("DICOMSettings", "DICOMTimeout", "3");
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  const auto start = Clock::now();
  const std::string expected = "Det gick inte att ansluta till DICOM-servern: 127.0.0.1 - SILENT";
  bool answered = true;
  HWND box = nullptr;
  while (!box && Clock::now() - start < 20s) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) answered = false;
    for (HWND hwnd : TopLevelOf(install_->Floater().ProcessId()))
      if (ClassOf(hwnd) == "#32770" && ::IsWindowVisible(hwnd))
        for (HWND child : DescendantsOf(hwnd))
          if (TextOf(child).rfind(expected, 0) == 0) box = hwnd;
    ::Sleep(100);
  }
  const auto waited = Clock::now() - start;
  ASSERT_NE(box, nullptr) << "no notice about the DICOM server";
  EXPECT_TRUE(answered) << "the window did not answer while the count waited";
  EXPECT_LT(waited, 10s);  // the 3 s time-out, a start-up and a watcher tick
  for (HWND child : DescendantsOf(box))
    if (TextOf(child) == "OK") ::PostMessageW(child, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(box); }, 10s)) << "OK leaves the notice open";
  EXPECT_TRUE(Reads(win32::kIdPanel1, "4", 10s));
  // One notice only: a second would follow another 3 s time-out and a watcher tick; this waits
  // several times as long.
  const auto noticeShown = [&] {
    for (HWND hwnd : TopLevelOf(install_->Floater().ProcessId()))
      if (ClassOf(hwnd) == "#32770" && ::IsWindowVisible(hwnd)) return true;
    return false;
  };
  EXPECT_FALSE(WaitFor(noticeShown, 15s)) << BoxesOf(install_->Floater().ProcessId());
}

// While the count waits on a server that never answers, the dental system moves on: the window
// shows the new number at once and gives that count up (no notice for the patient gone), and the
// window answers throughout.
TEST_P(MainJobE2e, ADentalChangeDuringASilentDicomWaitIsShownAtOnce) {
  const SilentServer silent;
  ASSERT_NE(silent.Port(), 0) << "no listening socket on 127.0.0.1";
  AddDicomServer(*install_, "SILENT", silent.Port(), 0);
  install_->WriteSetting("DICOMSettings", "DICOMTimeout", "60");
  StartAll();
  install_->Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(Reads(win32::kIdLabel2, "19121212-1212", 15s));  // its count waits on the server
  install_->Dental("patient 19200202-2024 Låsta Låstsson");
  const auto changed = Clock::now();
  std::chrono::milliseconds slowest{0};
  bool shown = false;
  while (!shown && Clock::now() - changed < 30s) {
    const auto asked = Clock::now();
    DWORD_PTR result = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result))
        << "the window did not answer for 10 s";
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now() - asked));
    shown = Text(win32::kIdLabel2) == "19200202-2024";
    ::Sleep(20);
  }
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed);
  // Well inside the server's 60 s: the count of the patient gone was not waited out.
  EXPECT_TRUE(shown) << "Label2 reads " << Text(win32::kIdLabel2) << " after " << took.count()
                     << " ms";
  for (HWND hwnd : TopLevelOf(install_->Floater().ProcessId()))
    EXPECT_FALSE(ClassOf(hwnd) == "#32770" && ::IsWindowVisible(hwnd))
        << "a notice for the patient gone: " << BoxesOf(install_->Floater().ProcessId());
  std::cout << "silent DICOM server: new number after " << took.count()
            << " ms, slowest answer " << slowest.count() << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, MainJobE2e, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
                         });


// ---- The floater while a database fails it.

struct FaultCase {
  Fault fault;
  const char* name;
  // What the floater must say during the fault, in a message box of its own; nullptr when the
  // fault leaves nothing to say.
  const char* message;
  std::chrono::seconds length = std::chrono::seconds(20);
  // The user answers "Nej" when asked to connect again, during the fault.
  bool declineReconnect = false;
  // The dental system changes patient twice during the fault.
  bool twoChanges = false;
  // The fault is not the user's business: no box at all.
  bool noBox = false;
};

// How test output names a case.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase kFaultCases[] = {
    {Fault::SqliteLocked, "SQLiteLockedByAnotherProgram",
     "Det gick inte att öppna tabellen KUNDER!"},
    {Fault::SqliteFileRemoved, "SQLiteFileRemoved", nullptr, 8s},
    {Fault::PostgresStopped, "PostgreSQLStoppedAndStarted",
     "Databasanslutningen har avbrutits på ett felaktigt sätt!", 10s},
    {Fault::PostgresPaused, "PostgreSQLPaused",
     "Databasanslutningen har avbrutits på ett felaktigt sätt!"},
    {Fault::PostgresPaused, "PostgreSQLPausedAndReconnectDeclined",
     "Databasanslutningen har avbrutits på ett felaktigt sätt!", 14s, true},
    {Fault::PostgresStopped, "PostgreSQLStoppedReconnectDeclinedTwoChanges",
     "Databasanslutningen har avbrutits på ett felaktigt sätt!", 10s, true, true},
    {Fault::PostgresSlowStatement, "PostgreSQLStatementTakes8s", nullptr, 8s, false, false, true},
    {Fault::PostgresSessionsEnded, "PostgreSQLIdleSessionsEnded", nullptr, 3s, false, false, true},
};

// The window answers every question within this. The goal is far tighter (make bench measures
// it); this catches a window that waits on the fault itself.
constexpr auto kAnswerLimit = 5s;
// The right patient after the fault has ended, without anyone's help; how soon is printed, and
// is for the benchmarks to hold to a goal.
constexpr auto kRecoverLimit = 30s;
// The previous patient may still show this long after the dental system changed (a tick and a
// lookup's start on a busy machine); after it, only the new number, whatever the fault.
constexpr auto kNumberShownLimit = 10s;

class DatabaseFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DatabaseFaults, TheFloaterAnswersSaysWhatHappenedWritesNothingAndRecovers) {
  const FaultCase& c = GetParam();
  const bool postgres = OnPostgres(c.fault);
  std::unique_ptr<OwnPostgresServer> server;
  if (postgres) {
    server = std::make_unique<OwnPostgresServer>();
    if (server->Connection().empty()) {
      SKIP_UNLESS_AVAILABLE(server->Why());
    }
  }
  MainJobInstall install(postgres ? Engine::Postgres : Engine::Sqlite);
  // The rollback journal: there another program's exclusive lock keeps every reader out.
  const std::string unavailable =
      install.Prepare(postgres ? server->Connection() : std::string(), "DELETE");
  SKIP_UNLESS_AVAILABLE(unavailable);
  JournalFault fault(c.fault, install, server.get());
  fault.Configure();
  install.StartJournal();
  install.StartDental();
  const HWND main = install.StartFloaterWindow();
  ASSERT_NE(main, nullptr) << "no floater window: " << install.FloaterState();
  auto Label2 = [&] {
    const HWND control = ControlById(main, win32::kIdLabel2);
    return control ? TextOf(control) : std::string("<no Label2>");
  };
  install.Dental(std::string("patient ") + kTolvan);
  ASSERT_TRUE(WaitFor([&] { return Label2() == "Tolvan Tolvansson"; }, kAppearLimit)) << Label2();

  auto JournalState = [&] {
    const dbtools::StatementResult rows = [&] {
      dbtools::Connection reader;
      reader.ConnectionString = install.JournalConnection();
      reader.Connect();
      return reader.Execute(
          "SELECT COUNT(*), SUM(PATIENTNR), MAX(F_RNAMN), MAX(EFTERNAMN) FROM KUNDER");
    }();
    std::string state;
    for (const dbtools::Value& value : rows.rows.at(0)) state += dbtools::ValueAsString(value) + "|";
    return state;
  };
  const std::string before = JournalState();

  // The fault begins, and the dental system changes patient meanwhile.
  ASSERT_EQ(fault.Begin(), "");
  if (c.twoChanges) {
    install.Dental("patient 19410428-3256 Anders Wickström");
    WaitFor([&] { return Label2() == "19410428-3256"; }, 10s);
  }
  install.Dental("patient 19200202-2024 Låsta Låstsson");
  const auto changed = Clock::now();

  // Throughout the fault: the window answers a message it handles itself, every time, within
  // the limit; the floater's information boxes are read and closed as a user would, and its
  // question is left open until the fault has ended.
  std::chrono::milliseconds slowest{0};
  std::string said;
  std::vector<HWND> boxes;
  const DWORD floaterId = install.Floater().ProcessId();
  auto LookAtBoxes = [&](bool faultOver) {
    for (HWND hwnd : TopLevelOf(floaterId)) {
      if (!::IsWindowVisible(hwnd) || ClassOf(hwnd) != "#32770") continue;
      if (std::find(boxes.begin(), boxes.end(), hwnd) == boxes.end()) boxes.push_back(hwnd);
      const std::string text = BoxText(hwnd);
      if (said.find(text) == std::string::npos) said += text + "----\n";
      if (Press(hwnd, "OK")) continue;
      if (c.declineReconnect) {
        Press(hwnd, "Nej");
      } else if (faultOver) {
        Press(hwnd, "Ja");
      }
    }
  };
  const auto faultEnds = Clock::now() + c.length;
  while (Clock::now() < faultEnds) {
    const auto asked = Clock::now();
    DWORD_PTR ignored = 0;
    const bool answered = ::SendMessageTimeoutW(main, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL,
                                                10000, &ignored) != 0;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_TRUE(answered) << "the floater did not answer for 10 s";
    slowest = std::max(slowest, took);
    // Never the patient shown before beside the dental system's new one.
    if (Clock::now() - changed > kNumberShownLimit) {
      EXPECT_NE(Label2(), "Tolvan Tolvansson") << "the floater said:\n" << said;
    }
    LookAtBoxes(false);
    WaitFor([] { return false; }, 250ms);
  }

  // The fault ends.
  ASSERT_EQ(fault.End(), "");
  // Whatever the user answered, the floater follows the dental system again by itself.
  const std::string expected = "Låsta Låstsson";
  const auto ended = Clock::now();
  const bool recovered = WaitFor(
      [&] {
        LookAtBoxes(true);
        return Label2() == expected;
      },
      kRecoverLimit);
  const auto recovery =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
  EXPECT_TRUE(recovered) << "Label2 reads \"" << Label2() << "\" " << recovery.count()
                         << " ms after the fault; the floater said:\n" << said;
  EXPECT_LT(slowest, kAnswerLimit) << "the floater said:\n" << said;
  std::cout << c.name << ": slowest answer " << slowest.count() << " ms, " << boxes.size()
            << " boxes, right patient " << recovery.count() << " ms after the fault\n";
  if (c.message) {
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
  }
  if (c.noBox) {
    EXPECT_TRUE(boxes.empty()) << "the floater said:\n" << said;
  } else {
    // One outage is told once: a question and its outcome, not a box at every tick.
    EXPECT_LE(boxes.size(), 3u) << "the floater said:\n" << said;
  }
  EXPECT_EQ(JournalState(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
