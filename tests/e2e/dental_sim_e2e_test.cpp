// The dental records system's simulator as its own process: the windows, classes and texts that
// the floater's watcher reads, driven through the command line and the control file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::StartsWith;

constexpr auto kAppearLimit = 20s;  // a program start under Wine, on a busy machine
constexpr char kFormsWindowPrefix[] = "WindowsForms10.Window.8.app.";
constexpr char kFormsStaticPrefix[] = "WindowsForms10.STATIC.app.";

// The texts of a window's descendants whose class begins with the prefix, in the system's order.
std::vector<std::string> TextsOfClass(HWND parent, const std::string& classPrefix) {
  std::vector<std::string> texts;
  for (HWND child : DescendantsOf(parent)) {
    if (ClassOf(child).rfind(classPrefix, 0) == 0) texts.push_back(TextOf(child));
  }
  return texts;
}

// The texts of the static controls that begin with a digit: what may hold a number. The other
// statics are labels.
std::vector<std::string> NumberLines(HWND main) {
  std::vector<std::string> lines;
  for (const std::string& text : TextsOfClass(main, kFormsStaticPrefix)) {
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && text[first] >= '0' && text[first] <= '9') lines.push_back(text);
  }
  return lines;
}

class DentalSimE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    controlFile = win32::NarrowZ(temp) + "dentalsim_e2e_" + ProcessTag() + ".txt";
  }
  void TearDown() override {
    if (sim) sim->Kill();
    ::DeleteFileW(win32::Wide(controlFile).c_str());
  }

  // Starts the simulator with the control file and waits for its main window.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), "--control=" + controlFile);
    sim = std::make_unique<ChildProcess>(WinePath(DENTAL_SIM), args);
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kAppearLimit))
        << "the simulator opened no window; stderr: " << sim->Err();
  }

  HWND MainWindow() { return WindowOfClass(kFormsWindowPrefix); }
  HWND WindowOfClass(const std::string& classPrefix) {
    for (HWND hwnd : TopLevelOf(sim->ProcessId())) {
      if (ClassOf(hwnd).rfind(classPrefix, 0) == 0) return hwnd;
    }
    return nullptr;
  }
  // The simulator's dialog whose title is exactly `title`.
  HWND Dialog(const std::string& title) {
    for (HWND hwnd : TopLevelOf(sim->ProcessId())) {
      if (ClassOf(hwnd) == "#32770" && TextOf(hwnd) == title) return hwnd;
    }
    return nullptr;
  }

  void Append(const std::string& bytes) {
    HANDLE file = ::CreateFileW(win32::Wide(controlFile).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  void Command(const std::string& line) { Append(line + "\n"); }

  std::string controlFile;
  std::unique_ptr<ChildProcess> sim;
  HWND main = nullptr;
};

TEST_F(DentalSimE2e, ShowsThePatientInAFormsStaticOfAVisibleFormsWindowTitledQuentoraDental) {
  Start({"patient 19121212-1212 Tolvan Tolvansson"});
  EXPECT_EQ(TextOf(main), "Quentora Dental");
  EXPECT_THAT(ClassOf(main), StartsWith(kFormsWindowPrefix));
  EXPECT_TRUE(::IsWindowVisible(main));
  // Exactly one static may hold a number: every other label begins with a letter.
  EXPECT_THAT(NumberLines(main), ::testing::ElementsAre("19121212-1212 Tolvan Tolvansson"));
}

TEST_F(DentalSimE2e, ControlFileCommandsChangeThePatientLines) {
  Start({});
  EXPECT_TRUE(NumberLines(main).empty()) << "no patient before the first command";
  const std::string longText = "19121212-1212 " + std::string(186, 'x');
  struct Case {
    std::string command;
    std::vector<std::string> statics;  // the statics that hold the lines, in order
  } cases[] = {
      {"patient 19121212-1212 Tolvan Tolvansson", {"19121212-1212 Tolvan Tolvansson"}},
      {"patient 19500505-5050 Åsa Öberg", {"19500505-5050 Åsa Öberg"}},
      {"PATIENT   19121212-1212 Tolvan  ", {"  19121212-1212 Tolvan  "}},  // taken verbatim
      {"patient " + longText, {longText}},
      {"extra 191212121212 Tolvan", {longText, "191212121212 Tolvan"}},
      {"nopatient", {}},
      {"patient 2024-05-14 kassa", {"2024-05-14 kassa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Command(c.command);
    EXPECT_TRUE(WaitFor([&] { return NumberLines(main) == c.statics; }))
        << "shown: " << ::testing::PrintToString(NumberLines(main));
  }
  // A text that is not a number is shown too (in a static, beginning with a letter).
  Command("patient Kassan är stängd");
  EXPECT_TRUE(WaitFor([&] {
    const auto texts = TextsOfClass(main, kFormsStaticPrefix);
    return std::find(texts.begin(), texts.end(), "Kassan är stängd") != texts.end();
  }));
}

TEST_F(DentalSimE2e, OpensAndClosesTheTwoDialogsWithTheNumberInAnEdit) {
  Start({"patient 19121212-1212 Tolvan Tolvansson", "dialog patientsaldo 19121212-1212"});
  auto editTexts = [&](HWND dialog) {
    std::vector<std::string> texts;
    for (HWND child : DescendantsOf(dialog)) {
      if (ClassOf(child) == "Edit") texts.push_back(TextOf(child));
    }
    return texts;
  };
  HWND saldo = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (saldo = Dialog("Patientsaldo")) != nullptr; }));
  EXPECT_TRUE(::IsWindowVisible(saldo));
  EXPECT_THAT(editTexts(saldo), ::testing::ElementsAre("19121212-1212"));

  Command("dialog tidsbestallning 20000101-0000");
  HWND booking = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (booking = Dialog("Uppdatering av tidsbeställning")) != nullptr; }));
  EXPECT_THAT(editTexts(booking), ::testing::ElementsAre("20000101-0000"));

  // An open dialog is updated in place, also to an empty edit.
  Command("dialog patientsaldo");
  EXPECT_TRUE(WaitFor([&] { return editTexts(saldo) == std::vector<std::string>{""}; }));
  EXPECT_EQ(Dialog("Patientsaldo"), saldo);

  Command("closedialog patientsaldo");
  EXPECT_TRUE(WaitFor([&] { return Dialog("Patientsaldo") == nullptr; }));
  EXPECT_NE(Dialog("Uppdatering av tidsbeställning"), nullptr);
  Command("closedialog");
  EXPECT_TRUE(WaitFor([&] { return Dialog("Uppdatering av tidsbeställning") == nullptr; }));
  EXPECT_NE(MainWindow(), nullptr);
}

TEST_F(DentalSimE2e, TitleClassAndWindowStateFollowTheCommands) {
  Start({"--title=Quentora Dental - Mottagning 2", "--class=WindowsForms10.Window.8.app.0.2bf8098_r6_ad1",
         "minimize"});
  EXPECT_EQ(ClassOf(main), "WindowsForms10.Window.8.app.0.2bf8098_r6_ad1");
  EXPECT_EQ(TextOf(main), "Quentora Dental - Mottagning 2");
  EXPECT_TRUE(WaitFor([&] { return ::IsIconic(main) != FALSE; }));
  EXPECT_TRUE(::IsWindowVisible(main)) << "a minimised window is still visible";

  Command("restore");
  EXPECT_TRUE(WaitFor([&] { return !::IsIconic(main); }));
  Command("hide");
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }));
  Command("show");
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }));
  Command("title Quentora Dental 2.0");
  EXPECT_TRUE(WaitFor([&] { return TextOf(main) == "Quentora Dental 2.0"; }));

  // A hanging simulator does not answer a bounded send until the hang is over.
  Command("hang 3000");
  EXPECT_TRUE(WaitFor([&] {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) == 0;
  }));
  EXPECT_TRUE(WaitFor([&] {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) != 0;
  }));

  Command("quit");
  ASSERT_TRUE(sim->Wait(10s));
  EXPECT_EQ(sim->ExitCode(), 0u);
}

TEST_F(DentalSimE2e, RunsOnlyCompleteLinesAndRereadsARewrittenFile) {
  Start({});
  Command("frobnicate 1");  // unknown: reported, and the next line still runs
  Append("patient 19121212-1212 Tol");
  ::Sleep(400);
  EXPECT_TRUE(NumberLines(main).empty()) << "a line without its line feed waits";
  Append("van Tolvansson\r\n");
  EXPECT_TRUE(WaitFor([&] { return NumberLines(main) == std::vector<std::string>{"19121212-1212 Tolvan Tolvansson"}; }));

  // Written anew (">" instead of ">>"): read from its start again.
  ASSERT_TRUE(::DeleteFileW(win32::Wide(controlFile).c_str()));
  Command("patient 20000101-0000 Ny Patient");
  EXPECT_TRUE(WaitFor([&] { return NumberLines(main) == std::vector<std::string>{"20000101-0000 Ny Patient"}; }));

  Command("quit");
  ASSERT_TRUE(sim->Wait(10s));
  EXPECT_THAT(sim->Err(), ::testing::HasSubstr("unknown command: frobnicate 1"));
}

}  // namespace
}  // namespace e2e
