// The real floater.exe, started as its own process: one per desktop, its window, its settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/floater_names.h"
#include "app/program_key.h"
#include "dbtools/credentials/credential_cipher.h"
#include "dbtools/database.h"
#include "app/win32/control_ids.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/dpi.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kSection[] = "Orvena-Floater";

// The top-level windows of a class, of one process or of any.
std::vector<HWND> WindowsOfClass(const std::string& className, DWORD processId = 0) {
  struct Search {
    std::string className;
    DWORD processId;
    std::vector<HWND> found;
  } search{className, processId, {}};
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (ClassOf(hwnd) == s->className && (s->processId == 0 || owner == s->processId))
          s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

RECT RectOf(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

// The statements of a schema script of the source tree.
std::vector<std::string> SchemaStatements(const std::string& name) {
  std::ifstream in(e2e::WinePath(std::string(FLOATER_SOURCE_DIR) + "/tools/schema/" + name));
  std::vector<std::string> statements;
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (line.back() == ';') {
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

// A data-link file naming an ODBC connection, UTF-16 with a byte-order mark.
void WriteDataLink(const std::string& path, const std::string& odbc) {
  const std::wstring text =
      win32::Wide("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                  "Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"" +
                  odbc + "\"\r\n");
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  FILE* file = ::_wfopen(win32::Wide(path).c_str(), L"wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A copy of floater.exe in a folder of its own, so that its settings key is its own; the folder
// and both hives' keys go when the test ends.
class FloaterInstall {
 public:
  FloaterInstall() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"floater_e2e_" +
                                win32::Wide(ProcessTag()) + L"_" +
                                std::to_wstring(++counter);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t longFolder[MAX_PATH] = {};
    ::GetLongPathNameW(folder.c_str(), longFolder, MAX_PATH);
    folder_ = win32::Narrow(longFolder) + "\\";
    exe_ = folder_ + "floater.exe";
    if (!::CopyFileW(win32::Wide(BuildPath("src/floater.exe")).c_str(), win32::Wide(exe_).c_str(),
                     FALSE))
      throw win32::Win32Error(::GetLastError());
    PrepareDatabases(ProcessTag() + "_" + std::to_string(counter));
  }

  // The floater connects at start: empty SQLite journal and dental databases from the schemas
  // (on the host's file system, which the host's SQLite driver opens), their data links in the
  // program folder, and the settings that name them.
  void PrepareDatabases(const std::string& tag) {
    dataFolder_ = std::string(FLOATER_BIN_DIR) + "/e2e_floater_" + tag;
    ::CreateDirectoryW(win32::Wide(e2e::WinePath(dataFolder_)).c_str(), nullptr);
    for (const char* name : {"journal", "dental"}) {
      const std::string odbc = OdbcOf(name);
      dbtools::Connection connection;
      connection.ConnectionString = odbc;
      connection.Connect();
      for (const std::string& sql : SchemaStatements(std::string(name) + "_sqlite.sql"))
        connection.Execute(sql);
      WriteDataLink(folder_ + name + ".udl", odbc);
    }
    settings_.WriteSetting("DataProvider", "DefaultDataProvider", folder_ + "journal.udl");
    settings_.WriteSetting("OrvenaDatabase", "BDEAlias", folder_ + "dental.udl");
    const dbtools::CredentialCipher cipher(app::Key());
    settings_.WriteSetting("OrvenaDatabase", "Username", cipher.EncryptCredential("floater"));
    settings_.WriteSetting("OrvenaDatabase", "Password", cipher.EncryptCredential("e2e"));
  }
  ~FloaterInstall() {
    processes_.clear();  // ends any that still run
    const std::wstring key = win32::Wide(std::string(dbtools::kSettingsRootKey) + settings_.SettingsKey());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    ::DeleteFileW(win32::Wide(exe_).c_str());
    for (const char* name : {"journal.udl", "dental.udl"})
      ::DeleteFileW(win32::Wide(folder_ + name).c_str());
    ::RemoveDirectoryW(win32::Wide(folder_).c_str());
    for (const char* name : {"journal.db", "dental.db", "journal.db-wal", "journal.db-shm",
                             "dental.db-wal", "dental.db-shm"})
      ::DeleteFileW(win32::Wide(e2e::WinePath(dataFolder_ + "/" + name)).c_str());
    ::RemoveDirectoryW(win32::Wide(e2e::WinePath(dataFolder_)).c_str());
  }

  std::string Setting(const std::string& name) { return settings_.ReadSetting(kSection, name); }
  // A statement run on the journal database.
  void Journal(const std::string& sql) {
    dbtools::Connection connection;
    connection.ConnectionString = OdbcOf("journal");
    connection.Connect();
    connection.Execute(sql);
  }
  void Store(const std::string& name, const std::string& value) {
    settings_.WriteSetting(kSection, name, value);
  }

  // Started with its own folder as the current one, as a shortcut would.
  ChildProcess& Start(const std::vector<std::string>& args = {}) {
    processes_.push_back(std::make_unique<ChildProcess>(exe_, args, folder_));
    return *processes_.back();
  }

  // The main window of a started floater, once it is shown.
  HWND WaitForWindow(const ChildProcess& process) {
    HWND found = nullptr;
    WaitFor(
        [&] {
          for (HWND hwnd : WindowsOfClass(app::kMainWindowClass, process.ProcessId()))
            if (::IsWindowVisible(hwnd)) found = hwnd;
          return found != nullptr || !process.Running();
        },
        kAppearLimit);
    return found;
  }

 private:
  std::string OdbcOf(const std::string& database) const {
    return "Driver=SQLite3;Database=" + dataFolder_ + "/" + database + ".db;JournalMode=WAL;";
  }

  std::string folder_;
  std::string exe_;
  std::string dataFolder_;  // Unix path of the databases
  win32::Win32Registry registry_;
  dbtools::SettingsStore settings_{registry_, [this] { return folder_; }};
  std::vector<std::unique_ptr<ChildProcess>> processes_;
};

TEST(FloaterE2e, WithoutSettingsOpensCentredOnTopShowingNoPatientThenGoesToTheTray) {
  FloaterInstall install;
  ChildProcess& floater = install.Start();
  const HWND main = install.WaitForWindow(floater);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(floater);
  const auto shownAt = Clock::now();

  const RECT r = RectOf(main);
  EXPECT_EQ(r.right - r.left, 240);
  EXPECT_EQ(r.bottom - r.top, 110);
  EXPECT_EQ(r.left, ::GetSystemMetrics(SM_CXSCREEN) / 2 - 120);
  EXPECT_EQ(r.top, ::GetSystemMetrics(SM_CYSCREEN) / 2 - 55);
  EXPECT_TRUE(::GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(TextOf(main), "QuentoraDenatlFloaterFrm");
  const HWND application = ::GetWindow(main, GW_OWNER);
  EXPECT_EQ(ClassOf(application), "TApplication");
  EXPECT_EQ(TextOf(application), "Quentora Dental Floater");

  struct Text {
    int id;
    const char* text;
  } const texts[] = {
      {win32::kIdLabel1, "Aktuell patient:"},
      {win32::kIdLabel2, "(ingen)"},
      {win32::kIdBitBtn1, "Gå till Tovald32"},
      {win32::kIdPanel1, "0"},
      {win32::kIdPanel2, "0"},
      {win32::kIdPanel3, "0"},
      {win32::kIdPanel4, "0"},
      {win32::kIdPanel12, "0"},
      {win32::kIdButton1, "X"},
      {win32::kIdButton2, "-"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.text);
    const HWND control = ControlById(main, t.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(TextOf(control), t.text);
  }
  // Connected, the watcher's first tick may already have found no dental system.
  EXPECT_THAT(TextOf(ControlById(main, win32::kIdPanel6)),
              ::testing::AnyOf("Patienten finns ej i Tovald32", "Quentora Dental är inte igång!"));

  // "Starta minimerad" is on by default: a second after the first showing only the tray icon is
  // left.
  ASSERT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }));
  EXPECT_GE(Clock::now() - shownAt, 500ms);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(application); }));
  EXPECT_TRUE(floater.Running());

  // Closed while in the tray, it stores where it was shown, not where a minimised window is.
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(floater.Wait(10s));
  EXPECT_EQ(floater.ExitCode(), 0u);
  EXPECT_EQ(install.Setting("Formleft"), std::to_string(r.left));
  EXPECT_EQ(install.Setting("Formtop"), std::to_string(r.top));
  EXPECT_EQ(install.Setting("ConvertOEMToAnsi"), "0");
}

TEST(FloaterE2e, ASecondStartHandsItsArgumentOverAndEndsAtOnceWithoutAWindow) {
  FloaterInstall install;
  install.Journal("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES (900001, "
                  "'19121212-1212', 'Tolvan', 'Tolvansson')");
  install.Store("StartMinimized", "0");
  ChildProcess& first = install.Start();
  const HWND main = install.WaitForWindow(first);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(first);

  ChildProcess& second = install.Start({"19121212-1212"});
  ASSERT_TRUE(second.Wait(kAppearLimit));
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_EQ(WindowsOfClass(app::kMainWindowClass).size(), 1u);
  EXPECT_TRUE(first.Running());
  // The first floater looked the handed-over number up.
  const HWND name = ControlById(main, win32::kIdLabel2);
  EXPECT_TRUE(WaitFor([&] { return TextOf(name) == "Tolvan Tolvansson"; }, kAppearLimit))
      << "Label2 reads " << TextOf(name);
}

TEST(FloaterE2e, ASecondStartWithoutArgumentsBringsTheFloaterBackFromTheTray) {
  FloaterInstall install;
  ChildProcess& first = install.Start();
  const HWND main = install.WaitForWindow(first);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(first);
  ASSERT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }));

  ChildProcess& second = install.Start();
  ASSERT_TRUE(second.Wait(10s));
  EXPECT_EQ(second.ExitCode(), 0u);
  // A tenth of a second later the announced (empty) number brings the window forward.
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }));
  EXPECT_TRUE(::GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// A stand-in for a running floater: its application window and main window in this process,
// keeping what SET_ACTIVE_PERSONNR brings.
class ProbeFloater {
 public:
  ProbeFloater() {
    message_ = ::RegisterWindowMessageW(L"SET_ACTIVE_PERSONNR");
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TApplication";
    ::RegisterClassW(&wc);
    wc.lpszClassName = L"TOrvenaFloaterFrm";
    ::RegisterClassW(&wc);
    application_ = ::CreateWindowExW(0, L"TApplication", L"Quentora Dental Floater", WS_POPUP, 0,
                                     0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    main_ = ::CreateWindowExW(0, L"TOrvenaFloaterFrm", L"probe", WS_POPUP, 0, 0, 10, 10,
                              nullptr, nullptr, wc.hInstance, nullptr);
    current_ = this;
  }
  ~ProbeFloater() {
    current_ = nullptr;
    ::DestroyWindow(main_);
    ::DestroyWindow(application_);
  }

  struct Received {
    WPARAM wParam;
    LPARAM lParam;
    std::string text;  // the atom's name, read while the send ran
  };
  std::vector<Received> received;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (current_ && message == current_->message_ && hwnd == current_->main_) {
      wchar_t name[256] = {};
      const UINT length = lParam ? ::GlobalGetAtomNameW(static_cast<ATOM>(lParam), name, 256) : 0;
      current_->received.push_back({wParam, lParam, win32::Narrow(std::wstring_view(name, length))});
      return 1;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }

  static inline ProbeFloater* current_ = nullptr;
  UINT message_;
  HWND application_;
  HWND main_;
};

// The watcher reports a missing dental system only while the journal and dental connections are
// both open, so its text shows that start-up connected them, without any box on the way.
TEST(FloaterE2e, StartsConnectedToTheJournalAndDentalDatabases) {
  FloaterInstall install;
  ChildProcess& floater = install.Start();
  const HWND main = install.WaitForWindow(floater);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(floater);
  EXPECT_TRUE(WaitFor([&] {
    return TextOf(ControlById(main, win32::kIdPanel6)) == "Quentora Dental är inte igång!";
  }));
  EXPECT_TRUE(WindowsOfClass("#32770", floater.ProcessId()).empty());
  EXPECT_TRUE(floater.Running());
}

TEST(FloaterE2e, ARunningFloaterReceivesTheArgumentInAGlobalAtom) {
  struct Case {
    std::vector<std::string> args;
    bool sent;
    LPARAM lParamZero;  // sent without an atom
    std::string text;
  } const cases[] = {
      {{"19121212-1212", "second"}, true, false, "19121212-1212"},
      {{}, true, true, ""},
      {{" "}, true, true, ""},
      {{std::string(255, '1')}, true, false, std::string(255, '1')},
      // No atom holds more than 255 characters: nothing is sent, and the start still ends.
      {{std::string(300, '1')}, false, false, ""},
  };
  ProbeFloater probe;
  FloaterInstall install;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0].substr(0, 20));
    probe.received.clear();
    ChildProcess& second = install.Start(c.args);
    // The probe must answer while the second floater waits for it.
    ASSERT_TRUE(WaitFor([&] { return !second.Running(); }, 20s));
    ASSERT_TRUE(second.Wait(1s));
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_TRUE(WindowsOfClass(app::kMainWindowClass, second.ProcessId()).empty());
    ASSERT_EQ(probe.received.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    EXPECT_EQ(probe.received[0].wParam, 0u);
    EXPECT_EQ(probe.received[0].lParam == 0, c.lParamZero);
    EXPECT_EQ(probe.received[0].text, c.text);
    // The sender deleted its atom once the send was answered.
    if (!c.lParamZero) {
      wchar_t name[256];
      EXPECT_EQ(::GlobalGetAtomNameW(static_cast<ATOM>(probe.received[0].lParam), name, 256), 0u);
    }
  }
}

TEST(FloaterE2e, MenuCommandsChangeTheStoredSettings) {
  FloaterInstall install;
  install.Store("StartMinimized", "0");
  ChildProcess& floater = install.Start();
  const HWND main = install.WaitForWindow(floater);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(floater);

  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdRedigerabefintligpatient1, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return install.Setting("Redigerabefintligpatient") == "0"; }));
  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdBytlggtillpatientiTovalddirekt1, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return install.Setting("ChangePatInTovaldRealtime") == "-1"; }));
  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdAlltidverst1, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return install.Setting("StayOnTop") == "0"; }));
  EXPECT_TRUE(WaitFor([&] { return !(::GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST); }));
  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdVisapatientinformation1, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return RectOf(main).bottom - RectOf(main).top == 33; }));
  EXPECT_EQ(install.Setting("ShowPatInfo"), "0");
}

TEST(FloaterE2e, ClosingByItsButtonOrTheTrayMenuStoresThePositionAndEndsWithZero) {
  struct Case {
    const char* how;
    std::function<void(HWND main)> close;
  } const cases[] = {
      {"X", [](HWND main) {
         ::PostMessageW(ControlById(main, win32::kIdButton1), BM_CLICK, 0, 0);
       }},
      {"Avsluta", [](HWND main) {
         ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdAvsluta1, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    FloaterInstall install;
    install.Store("StartMinimized", "0");
    ChildProcess& floater = install.Start();
    const HWND main = install.WaitForWindow(floater);
    ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(floater);
    ::SetWindowPos(main, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return RectOf(main).left == 100; }));
    c.close(main);
    ASSERT_TRUE(floater.Wait(10s));
    EXPECT_EQ(floater.ExitCode(), 0u);
    EXPECT_EQ(install.Setting("Formleft"), "100");
    EXPECT_EQ(install.Setting("Formtop"), "60");

    // The next start opens where this one closed.
    ChildProcess& again = install.Start();
    const HWND reopened = install.WaitForWindow(again);
    ASSERT_NE(reopened, nullptr) << "no floater window: " << StateOf(again);
    EXPECT_EQ(RectOf(reopened).left, 100);
    EXPECT_EQ(RectOf(reopened).top, 60);
  }
}

// Closed on a monitor left of the primary that has since been unplugged: it opens in sight.
TEST(FloaterE2e, APlaceOnNoAttachedMonitorOpensInTheWorkArea) {
  FloaterInstall install;
  install.Store("StartMinimized", "0");
  install.Store("Formleft", "-3000");
  install.Store("Formtop", "200");
  ChildProcess& floater = install.Start();
  const HWND main = install.WaitForWindow(floater);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(floater);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ASSERT_TRUE(WaitFor([&] { return RectOf(main).left == work.left; })) << RectOf(main).left;
  EXPECT_EQ(RectOf(main).top, 200);
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(floater.Wait(10s));
}

// The real program at the display's scaling (tests/win32/display_scaling.sh runs it at 144 and
// 192 dpi too): its 96-dpi layout scaled, placed and stored in the pixels the system gives.
TEST(DisplayScalingE2e, TheFloaterIsDrawnAtTheScalingAndKeepsItsPositionInScreenPixels) {
  const UINT dpi = win32::SystemDpi();
  if (const char* wanted = std::getenv("FLOATER_EXPECT_DPI"))
    ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(wanted))) << "the prefix's LogPixels did not apply";
  FloaterInstall install;
  install.Store("StartMinimized", "0");
  // Right of the screen: pulled back by the scaled width, so that the edge touches the border.
  install.Store("Formleft", "100000");
  install.Store("Formtop", "40");
  ChildProcess& floater = install.Start();
  const HWND main = install.WaitForWindow(floater);
  ASSERT_NE(main, nullptr) << "no floater window: " << StateOf(floater);

  const RECT r = RectOf(main);
  EXPECT_EQ(r.right - r.left, win32::Scaled(240, dpi));
  EXPECT_EQ(r.bottom - r.top, win32::Scaled(110, dpi));
  EXPECT_EQ(r.right, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.top, 40);
  const RECT close = RectOf(ControlById(main, win32::kIdButton1));
  EXPECT_EQ(close.right - close.left, win32::Scaled(15, dpi));

  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdVisapatientinformation1, 0), 0);
  EXPECT_TRUE(WaitFor(
      [&] { return RectOf(main).bottom - RectOf(main).top == win32::Scaled(33, dpi); }));

  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(win32::kIdAvsluta1, 0), 0);
  ASSERT_TRUE(floater.Wait(10s));
  EXPECT_EQ(install.Setting("Formleft"), std::to_string(r.left));
  EXPECT_EQ(install.Setting("Formtop"), "40");
}

}  // namespace
}  // namespace e2e
