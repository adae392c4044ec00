// The floater beside programs that stop answering: the dental records system's window, an
// unrelated program's window, the journal program while the floater switches it. Throughout each
// fault the floater's window answers, nothing is written to the journal database, and once the
// fault ends the floater shows the dental system's patient again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/floater_names.h"
#include "app/win32/control_ids.h"
#include "e2e/installation.h"
#include "e2e/responsiveness.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kTolvan[] = "19121212-1212 Tolvan Tolvansson";
constexpr char kLasta[] = "19200202-2024 Låsta Låstsson";
// Following again is a matter of the next watcher tick; the time it takes is the benchmarks'.
constexpr auto kAfterFault = 30s;

// Whether a program has begun to hang: its visible window leaves a message unanswered for a
// second, longer than any busy machine keeps a program that reads its messages.
bool StopsAnswering(const ChildProcess& program) {
  for (HWND hwnd : TopLevelOf(program.ProcessId())) {
    if (!::IsWindowVisible(hwnd)) continue;
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored) == 0;
  }
  return false;
}

class WindowFaultE2e;

struct WindowFault {
  const char* name;
  std::chrono::seconds hang;
  // Within 5 s at most; where the floater waits only on controls (500 ms), well within that.
  std::chrono::milliseconds answerLimit;
  // Starts the hang and does what the case does while it lasts, up to the probing.
  std::function<void(WindowFaultE2e&)> start;
  const char* nameAfter;  // Label2 once the fault has ended
};
void PrintTo(const WindowFault& fault, std::ostream* out) { *out << fault.name; }

class WindowFaultE2e : public ::testing::TestWithParam<WindowFault> {
 public:
  MainJobInstall& Install() { return *install_; }
  std::string Text(int id) { return TextOf(ControlById(main_, id)); }
  bool Reads(int id, const std::string& expected, std::chrono::milliseconds limit) {
    return WaitFor([&] { return Text(id) == expected; }, limit);
  }
  HWND Main() const { return main_; }
  const ChildProcess& JournalProgram() const { return *journal_; }

 protected:
  void SetUp() override {
    install_ = std::make_unique<MainJobInstall>(Engine::Sqlite);
    const std::string unavailable = install_->Prepare();
    SKIP_UNLESS_AVAILABLE(unavailable);
    journal_ = &install_->StartJournal();
    install_->StartDental();
    install_->Dental(std::string("patient ") + kTolvan);
    main_ = install_->StartFloaterWindow();
    ASSERT_NE(main_, nullptr) << "no floater window: " << install_->FloaterState();
    ASSERT_TRUE(Reads(win32::kIdLabel2, "Tolvan Tolvansson", kAppearLimit))
        << "the floater never showed the patient; Label2 reads " << Text(win32::kIdLabel2);
  }

  std::unique_ptr<MainJobInstall> install_;
  ChildProcess* journal_ = nullptr;
  HWND main_ = nullptr;
};

TEST_P(WindowFaultE2e, FloaterAnswersThroughoutAndFollowsAgainAfter) {
  const WindowFault& fault = GetParam();
  const std::string journalBefore = install_->JournalContents();
  const auto start = Clock::now();
  fault.start(*this);
  if (HasFatalFailure()) return;
  const auto remaining = fault.hang - (Clock::now() - start);
  const Responsiveness answers =
      ProbeWhile(main_, ControlById(main_, win32::kIdLabel2),
                 std::chrono::duration_cast<std::chrono::milliseconds>(remaining),
                 fault.answerLimit);
  EXPECT_GT(answers.asked, 0);
  EXPECT_EQ(answers.unanswered, 0) << "of " << answers.asked << " messages";
  EXPECT_LT(answers.worst, fault.answerLimit);
  EXPECT_EQ(install_->JournalContents(), journalBefore) << "written during the fault";
  EXPECT_TRUE(Reads(win32::kIdLabel2, fault.nameAfter, kAfterFault))
      << "Label2 reads " << Text(win32::kIdLabel2);
  EXPECT_TRUE(install_->Floater().Running());
}

const WindowFault kWindowFaults[] = {
    {"DentalWindowHangs", 20s, 2s,
     [](WindowFaultE2e& t) {
       t.Install().Dental("hang 20000");
       // Handled once the dental system answers again.
       t.Install().Dental(std::string("patient ") + kLasta);
     },
     "Låsta Låstsson"},
    {"UnrelatedWindowHangsWhileThePatientChanges", 30s, 2s,
     [](WindowFaultE2e& t) {
       const ChildProcess& other = t.Install().StartOther("Anteckningar", "Notepad");
       t.Install().Other("hang 30000");
       ASSERT_TRUE(WaitFor([&] { return StopsAnswering(other); }, kAppearLimit))
           << "the other program did not hang";
       t.Install().Dental(std::string("patient ") + kLasta);
       // Well before the hang ends: a floater that waited for the hung window would not be.
       ASSERT_TRUE(t.Reads(win32::kIdLabel2, "Låsta Låstsson", 15s))
           << "with a hung window elsewhere, Label2 reads " << t.Text(win32::kIdLabel2);
     },
     "Låsta Låstsson"},
    {"JournalProgramHangsWhileSwitched", 20s, kAnswerLimit,
     [](WindowFaultE2e& t) {
       t.Install().JournalSim("hang 20000");
       ASSERT_TRUE(WaitFor([&] { return StopsAnswering(t.JournalProgram()); }, kAppearLimit))
           << "the journal program did not hang";
       // A double-click on the day-notes count: the journal program is brought up and told to
       // open that tab.
       const HWND panel = ControlById(t.Main(), win32::kIdPanel2);
       ASSERT_NE(panel, nullptr);
       ::PostMessageW(::GetParent(panel), WM_COMMAND, MAKEWPARAM(win32::kIdPanel2, STN_DBLCLK),
                      reinterpret_cast<LPARAM>(panel));
       t.Install().Dental(std::string("patient ") + kLasta);
     },
     "Låsta Låstsson"},
};

INSTANTIATE_TEST_SUITE_P(Faults, WindowFaultE2e, ::testing::ValuesIn(kWindowFaults),
                         [](const ::testing::TestParamInfo<WindowFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
