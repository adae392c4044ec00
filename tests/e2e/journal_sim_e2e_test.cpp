// The journal program's simulator as its own process, copied as "tovald32.exe" the way the
// floater finds it: its windows, the patient messages it logs, and a patient it announces to a
// window of the floater's class in an atom.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Fields = std::vector<std::string>;

constexpr auto kAppearLimit = 20s;  // a program start under Wine, on a busy machine

// A top-level window of the process with this class; nullptr when there is none.
HWND WindowOf(DWORD processId, const std::string& className) {
  // Carries the wanted process and class into the callback and the found window back out through
  // the LPARAM, because the callback is a captureless lambda converted to a plain function
  // pointer.
  struct Search {
    DWORD processId;
    std::string className;
    HWND found;
  } search{processId, className, nullptr};
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        // Windows of other processes or classes keep the enumeration going; the first match stops
        // it by returning FALSE, so with several matches the one met first wins, and EnumWindows'
        // own result is not checked.
        if (owner != s->processId || ClassOf(hwnd) != s->className) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// EnumChildWindows also visits grandchildren, so the texts cover every descendant; they are read
// only after the enumeration has finished.
std::vector<std::string> ChildTexts(HWND parent) {
  std::vector<HWND> children;
  ::EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  std::vector<std::string> texts;
  for (HWND child : children) texts.push_back(TextOf(child));
  return texts;
}

// The log, one line a row of tab-separated fields.
std::vector<Fields> ReadLog(const std::string& file) {
  std::ifstream in(win32::Wide(file).c_str());
  std::vector<Fields> rows;
  std::string line;
  while (std::getline(in, line)) {
    Fields fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // getline yields no field after a final tab: "SET_ACTIVE_PATIENT\t42\t0\t" splits into three
    // fields, and this restores the empty fourth one so rows compare equal to Fields{..., ""}.
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

// A stand-in for the floater's main window: the class the simulator looks for, and what the
// last SET_ACTIVE_PERSONNR carried.
struct FloaterProbe {
  // Static because Proc is a static window procedure with no pointer to the object; the
  // constructor resets them so each probe counts from zero.
  static inline UINT setActivePersonnr = 0;
  static inline int received = 0;
  static inline LPARAM lastLParam = -1;
  static inline std::string lastText;

  FloaterProbe() {
    setActivePersonnr = ::RegisterWindowMessageW(L"SET_ACTIVE_PERSONNR");
    received = 0;
    lastLParam = -1;
    lastText.clear();
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TOrvenaFloaterFrm";
    ::RegisterClassExW(&wc);  // already registered by an earlier test of this process: fine
    // The class name is the one the simulator looks for; WS_POPUP without WS_VISIBLE keeps the
    // window hidden while it still receives sent messages.
    hwnd = ::CreateWindowExW(0, L"TOrvenaFloaterFrm", L"QuentoraDenatlFloaterFrm", WS_POPUP, 0, 0, 10,
                             10, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~FloaterProbe() { ::DestroyWindow(hwnd); }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageW returns 0 on failure, and 0 is WM_NULL, so the second test keeps
    // WM_NULL from being taken for an announcement.
    if (message == setActivePersonnr && setActivePersonnr != 0) {
      wchar_t buffer[256];
      // An lParam of 0 is an announcement with no text, and lastText ends up empty; otherwise
      // GlobalGetAtomNameW returns the name's length without the terminator, and only that many
      // characters are read.
      const UINT length = lParam ? ::GlobalGetAtomNameW(static_cast<ATOM>(lParam), buffer, 256) : 0;
      lastText = win32::Narrow(std::wstring_view(buffer, length));
      lastLParam = lParam;
      ++received;
      // This reply is what the simulator writes as "1" in its ANNOUNCE row.
      return 1;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }

  HWND hwnd = nullptr;
};

class JournalSimE2e : public ::testing::Test {
 protected:
  // Names are unique per process through ProcessTag; the old log is deleted so ReadLog sees only
  // this test's rows.
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    const std::string base = win32::NarrowZ(temp) + "journalsim_e2e_" + ProcessTag();
    folder = base + "_program";
    ::CreateDirectoryW(win32::Wide(folder).c_str(), nullptr);
    program = folder + "\\tovald32.exe";
    // FALSE lets the copy overwrite one left behind by an earlier run.
    ASSERT_TRUE(::CopyFileW(win32::Wide(WinePath(JOURNAL_SIM)).c_str(), win32::Wide(program).c_str(), FALSE));
    logFile = base + ".log";
    controlFile = base + "_control.txt";
    ::DeleteFileW(win32::Wide(logFile).c_str());
    // The order fixes the meaning of messages[0..2]; the same name registers the same id in every
    // process, so these are the ids the simulator handles.
    for (const char* name : {"GET_ACTIVE_PATIENT", "SET_ACTIVE_FLIK", "SET_ACTIVE_PATIENT"})
      messages.push_back(::RegisterWindowMessageW(win32::Wide(name).c_str()));
  }
  void TearDown() override {
    // The simulator is killed first because Windows refuses to delete a running executable, so the
    // cleanup below would fail otherwise.
    if (sim) sim->Kill();
    ::SetEnvironmentVariableW(L"JOURNALSIM_LOG", nullptr);
    ::SetEnvironmentVariableW(L"JOURNALSIM_CONTROL", nullptr);
    for (const std::string& file : {program, logFile, controlFile}) ::DeleteFileW(win32::Wide(file).c_str());
    ::RemoveDirectoryW(win32::Wide(folder).c_str());
  }

  // Starts the copy with only a PNR= argument, as the floater does; the log and control file
  // come through the environment.
  void Start(const std::string& pnrArgument) {
    ::SetEnvironmentVariableW(L"JOURNALSIM_LOG", win32::Wide(logFile).c_str());
    ::SetEnvironmentVariableW(L"JOURNALSIM_CONTROL", win32::Wide(controlFile).c_str());
    sim = std::make_unique<ChildProcess>(program, std::vector<std::string>{pnrArgument}, folder);
    // Both windows are looked up again on every poll, so a main window created after the
    // application window is still found.
    ASSERT_TRUE(WaitFor([&] {
      application = WindowOf(sim->ProcessId(), "TApplication");
      main = WindowOf(sim->ProcessId(), "TPagesDlg");
      return application && main;
    }, kAppearLimit)) << "the simulator opened no windows; stderr: " << sim->Err();
  }

  // OPEN_ALWAYS creates the control file on the first command, and FILE_APPEND_DATA puts each line
  // after the earlier ones; the sharing flags let the simulator read it meanwhile. The simulator
  // acts later, so callers wait on the log.
  void Command(const std::string& line) {
    HANDLE file = ::CreateFileW(win32::Wide(controlFile).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string bytes = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }

  std::vector<Fields> LogRowsNamed(const std::string& name) {
    std::vector<Fields> rows;
    for (const Fields& row : ReadLog(logFile)) {
      if (!row.empty() && row[0] == name) rows.push_back(row);
    }
    return rows;
  }

  // A failure or a hung simulator gives nullopt after 5 s, which never equals an expected reply.
  std::optional<LRESULT> Send(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR reply = 0;
    if (!::SendMessageTimeoutW(main, message, wParam, lParam, SMTO_NORMAL, 5000, &reply)) return {};
    return static_cast<LRESULT>(reply);
  }

  std::string folder, program, logFile, controlFile;
  std::vector<UINT> messages;  // GET_ACTIVE_PATIENT, SET_ACTIVE_FLIK, SET_ACTIVE_PATIENT
  std::unique_ptr<ChildProcess> sim;
  HWND application = nullptr;
  HWND main = nullptr;
};

TEST_F(JournalSimE2e, HasTheJournalProgramsWindowsAndLogsItsPnrArgument) {
  Start("PNR=19121212-1212");
  EXPECT_EQ(TextOf(application), "Tovald32");
  EXPECT_EQ(::FindWindowW(L"TApplication", L"Tovald32"), application);
  EXPECT_EQ(::GetWindow(main, GW_OWNER), application);
  EXPECT_TRUE(::IsWindowVisible(main));
  EXPECT_THAT(ChildTexts(main), Contains("PNR=19121212-1212"));

  const std::vector<Fields> log = ReadLog(logFile);
  ASSERT_GE(log.size(), 2u);
  // The log opens with START and the program's path, then PNR with the text after "PNR=".
  EXPECT_EQ(log[0][0], "START");
  EXPECT_THAT(log[0][1], HasSubstr("tovald32.exe"));
  EXPECT_EQ(log[1], (Fields{"PNR", "19121212-1212"}));
}

TEST_F(JournalSimE2e, LogsAndShowsEveryPatientMessageItReceives) {
  Start("PNR=");
  const UINT getActivePatient = messages[0], setActiveFlik = messages[1], setActivePatient = messages[2];
  EXPECT_EQ(Send(setActivePatient, 42, 0), 1);
  EXPECT_THAT(ChildTexts(main), Contains("PATIENTNR 42"));
  EXPECT_EQ(Send(setActiveFlik, 42, 7), 1);
  EXPECT_THAT(ChildTexts(main), Contains("7 (bilder)"));
  // GET_ACTIVE_PATIENT replies with the number last set, 42, before the next line clears it.
  EXPECT_EQ(Send(getActivePatient, 0, 0), 42);
  EXPECT_EQ(Send(setActivePatient, 0, 0), 1);
  EXPECT_THAT(ChildTexts(main), Contains("(ingen)"));
  // A text travels in a global atom; its name is logged while the sender still holds it.
  const ATOM atom = ::GlobalAddAtomW(L"19121212-1212");
  ASSERT_NE(atom, 0);
  // The atom is deleted only after the synchronous send has returned, so the simulator can still
  // read its name.
  EXPECT_EQ(Send(setActivePatient, 7, atom), 1);
  ::GlobalDeleteAtom(atom);
  // WPARAM -1 is logged as "-1", so the simulator treats wParam as signed.
  EXPECT_EQ(Send(setActivePatient, static_cast<WPARAM>(-1), 0), 1);

  // "PNR=" gives "PNR\t", which the trailing-tab rule in ReadLog turns into {"PNR", ""}.
  EXPECT_THAT(LogRowsNamed("PNR"), ElementsAre(Fields{"PNR", ""}));
  const std::vector<Fields> patientRows = LogRowsNamed("SET_ACTIVE_PATIENT");
  EXPECT_THAT(patientRows, ElementsAre(Fields{"SET_ACTIVE_PATIENT", "42", "0", ""},
                                       Fields{"SET_ACTIVE_PATIENT", "0", "0", ""},
                                       Fields{"SET_ACTIVE_PATIENT", "7", std::to_string(atom), "19121212-1212"},
                                       Fields{"SET_ACTIVE_PATIENT", "-1", "0", ""}));
  // A tab code is a number, not an atom, so no text.
  EXPECT_THAT(LogRowsNamed("SET_ACTIVE_FLIK"), ElementsAre(Fields{"SET_ACTIVE_FLIK", "42", "7", ""}));
  EXPECT_THAT(LogRowsNamed("GET_ACTIVE_PATIENT"), ElementsAre(Fields{"GET_ACTIVE_PATIENT", "0", "0", ""}));
}

TEST_F(JournalSimE2e, AnnouncesAPatientToTheFloatersWindowInAnAtom) {
  Start("PNR=19121212-1212");
  Command("announce 19121212-1212");
  EXPECT_TRUE(WaitFor([&] { return LogRowsNamed("ANNOUNCE").size() == 1; }));
  // With no window of the floater's class yet, the simulator logs "no-floater" in place of a
  // reply.
  EXPECT_THAT(LogRowsNamed("ANNOUNCE"), ElementsAre(Fields{"ANNOUNCE", "19121212-1212", "no-floater"}));

  FloaterProbe floater;
  ASSERT_NE(floater.hwnd, nullptr);
  Command("announce 19121212-1212");
  // received counts only deliveries since this probe reset it, so 1 is this announcement.
  ASSERT_TRUE(WaitFor([&] { return FloaterProbe::received == 1; }));
  EXPECT_EQ(FloaterProbe::lastText, "19121212-1212");
  EXPECT_NE(FloaterProbe::lastLParam, 0);
  // The reply reached the simulator, and it deleted the atom after the send.
  EXPECT_TRUE(WaitFor([&] { return LogRowsNamed("ANNOUNCE").size() == 2; }));
  EXPECT_EQ(LogRowsNamed("ANNOUNCE")[1], (Fields{"ANNOUNCE", "19121212-1212", "1"}));
  // 0 means no global atom of that name is left.
  EXPECT_EQ(::GlobalFindAtomW(L"19121212-1212"), 0);

  Command("announce");
  ASSERT_TRUE(WaitFor([&] { return FloaterProbe::received == 2; }));
  // A bare "announce" still sends the message, with lParam 0 and no atom.
  EXPECT_EQ(FloaterProbe::lastLParam, 0);

  // Longer than an atom may be: nothing is sent.
  Command("announce " + std::string(300, '1'));
  // The rows so far: no-floater, the reply 1, the bare announcement, and this one.
  EXPECT_TRUE(WaitFor([&] { return LogRowsNamed("ANNOUNCE").size() == 4; }));
  EXPECT_EQ(LogRowsNamed("ANNOUNCE")[3][2], "no-atom");
  // Still 2: the long number never reached the probe.
  EXPECT_EQ(FloaterProbe::received, 2);
}

TEST_F(JournalSimE2e, MinimisedApplicationHidesTheMainWindowUntilRestored) {
  Start("PNR=19121212-1212");
  Command("minimize");
  // Minimising the application window also hides the main window.
  EXPECT_TRUE(WaitFor([&] { return ::IsIconic(application) && !::IsWindowVisible(main); }));
  // Restored from outside, as the floater restores it before it sends.
  ::ShowWindow(application, SW_RESTORE);
  EXPECT_TRUE(WaitFor([&] { return !::IsIconic(application) && ::IsWindowVisible(main); }));

  // Without a main window only the application window is left.
  Command("closemain");
  EXPECT_TRUE(WaitFor([&] { return WindowOf(sim->ProcessId(), "TPagesDlg") == nullptr; }));
  // Closing the main window leaves the application window with the same handle.
  EXPECT_EQ(WindowOf(sim->ProcessId(), "TApplication"), application);
  Command("openmain");
  EXPECT_TRUE(WaitFor([&] { return WindowOf(sim->ProcessId(), "TPagesDlg") != nullptr; }));

  Command("quit");
  ASSERT_TRUE(sim->Wait(10s));
  EXPECT_EQ(sim->ExitCode(), 0u);
  // A clean quit exits with 0, and the last log row is END alone.
  EXPECT_EQ(ReadLog(logFile).back(), (Fields{"END"}));
}

}  // namespace
}  // namespace e2e
