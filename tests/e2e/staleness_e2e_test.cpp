// How long the floater shows another patient than the dental records system, while that system
// changes patient every 300 ms and opens and closes a dialog. The test checks that the floater
// never shows a patient (by name, or by number while it reads) the dental system did not show
// and ends on the right one; the benchmark
// (run by bench/staleness_bench.sh) measures the staleness with and without the fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/floater_names.h"
#include "app/watcher.h"
#include "app/win32/control_ids.h"
#include "e2e/installation.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kSwitchEvery = 300ms;
constexpr int kDialogEditId = 1001;  // the dental simulator's dialog edit
constexpr char kNoneShown[] = "(ingen hittad)";

struct Patient {
  const char* number;
  const char* name;
};
constexpr Patient kPatients[] = {{"19121212-1212", "Tolvan Tolvansson"},
                                 {"19200202-2024", "Låsta Låstsson"},
                                 {"19200303-3038", "Öppen Upplåstsson"}};

std::string NameOf(const std::string& number) {
  for (const Patient& p : kPatients)
    if (number == p.number) return p.name;
  return "?" + number;
}

// The dental simulator's commands: a new patient, a dialog with yet another, the dialog closed,
// a new patient, and so on; each changes the patient the dental system shows.
std::vector<std::string> Script(int changes) {
  std::vector<std::string> commands;
  int main = 0;
  for (int i = 0; i < changes; ++i) {
    switch (i % 4) {
      case 1:
        commands.push_back(std::string("dialog patientsaldo ") + kPatients[(main + 1) % 3].number);
        break;
      case 2:
        commands.push_back("closedialog");
        break;
      default:
        main = (main + 1) % 3;
        commands.push_back(std::string("patient ") + kPatients[main].number + " " +
                           kPatients[main].name);
    }
  }
  return commands;
}

// The name the dental system shows after one of Script's commands; closing the dialog shows the
// main window's patient, which an earlier command named already.
std::string ShownBy(const std::string& command) {
  for (const Patient& p : kPatients)
    if (command.find(p.number) != std::string::npos) return p.name;
  return kPatients[0].name;
}

struct Sample {
  Clock::time_point at;
  std::string dental;  // the number the dental system shows
  std::string label2;  // what the floater shows
  size_t commanded = 0;  // how many of the run's commanded names had been given by then
};

struct StalenessRun {
  std::vector<Sample> samples;
  // The names the dental system was told to show, in order, the first patient's first.
  std::vector<std::string> commanded;
  std::vector<double> staleMs;  // one per change of the dental system's patient
  int unresolved = 0;           // changes after which the floater never agreed again
};

// The number the dental simulator shows: its open balance dialog's, else its patient line's.
std::string DentalShows(unsigned long processId, HWND patientLine) {
  for (HWND hwnd : TopLevelOf(processId)) {
    if (ClassOf(hwnd) != "#32770" || !::IsWindowVisible(hwnd)) continue;
    if (HWND edit = ::GetDlgItem(hwnd, kDialogEditId)) return TextOf(edit);
  }
  return TextOf(patientLine).substr(0, 13);
}

class StalenessRig {
 public:
  // A fresh installation with the fast path on or off, on the first patient.
  // SQLite, so nothing outside the product is missing: whatever keeps the rig from starting is
  // a failure, which Failure() tells.
  explicit StalenessRig(bool fastPath) : install_(Engine::Sqlite) {
    failure_ = install_.Prepare();
    if (!failure_.empty()) return;
    install_.WriteSetting(app::kFloaterSection, app::kFastPathSetting, fastPath ? "-1" : "0");
    install_.StartJournal();
    dental_ = &install_.StartDental();
    const std::string first = std::string(kPatients[0].number) + " " + kPatients[0].name;
    install_.Dental("patient " + first);
    main_ = install_.StartFloaterWindow();
    if (!main_) {
      failure_ = "no floater window: " + install_.FloaterState();
      return;
    }
    label2_ = ControlById(main_, win32::kIdLabel2);
    if (!label2_) {
      failure_ = "the floater window has no Label2";
      return;
    }
    const auto patientLineShown = [&] {
      return (patientLine_ = PatientLineOf(dental_->ProcessId(), first)) != nullptr;
    };
    if (!WaitFor(patientLineShown, kAppearLimit)) {
      failure_ = "the dental simulator never showed the first patient: " + StateOf(*dental_);
      return;
    }
    if (!WaitFor([&] { return TextOf(label2_) == kPatients[0].name; }, kAppearLimit))
      failure_ = "the floater never showed the first patient; Label2 reads " + TextOf(label2_);
  }
  // Why the rig did not come up; empty when it did.
  const std::string& Failure() const { return failure_; }

  StalenessRun Run(int changes) {
    StalenessRun run;
    const std::vector<std::string> commands = Script(changes);
    const auto start = Clock::now();
    size_t next = 0;
    // Watched until the floater has followed the last change, for 3 s at least; on a loaded
    // machine it may take longer, which the benchmark measures and this test does not.
    const auto settled = start + kSwitchEvery * changes + 3s;
    const auto end = settled + 12s;
    run.commanded.push_back(kPatients[0].name);
    while (Clock::now() < end) {
      if (next < commands.size() && Clock::now() >= start + kSwitchEvery * next) {
        run.commanded.push_back(ShownBy(commands[next]));
        install_.Dental(commands[next++]);
      }
      // The floater first: a patient it shows was on the dental system's screen before, so the
      // dental system read after it has shown that patient too.
      Sample s;
      s.label2 = TextOf(label2_);
      s.dental = DentalShows(dental_->ProcessId(), patientLine_);
      s.at = Clock::now();
      s.commanded = run.commanded.size();
      const bool agree = NameOf(s.dental) == s.label2;
      run.samples.push_back(std::move(s));
      if (next == commands.size() && Clock::now() >= settled && agree) break;
      std::this_thread::sleep_for(5ms);
    }
    // A change starts where the dental system's patient differs from the sample before; it ends
    // where the floater first shows what the dental system shows.
    const auto& v = run.samples;
    for (size_t i = 1; i < v.size(); ++i) {
      if (v[i].dental == v[i - 1].dental) continue;
      size_t j = i;
      while (j < v.size() && NameOf(v[j].dental) != v[j].label2) ++j;
      if (j == v.size()) {
        ++run.unresolved;
        continue;
      }
      run.staleMs.push_back(
          std::chrono::duration<double, std::milli>(v[j].at - v[i].at).count());
    }
    return run;
  }

 private:
  MainJobInstall install_;
  std::string failure_;
  ChildProcess* dental_ = nullptr;
  HWND main_ = nullptr;
  HWND patientLine_ = nullptr;
  HWND label2_ = nullptr;
};

TEST(StalenessE2e, FollowsQuickChangesAndShowsNoPatientTheDentalSystemDidNot) {
  StalenessRig rig(true);
  ASSERT_EQ(rig.Failure(), "");
  const StalenessRun run = rig.Run(16);
  ASSERT_FALSE(run.samples.empty());
  // Only names the dental system had been told to show by then, or the floater's own word for
  // none. The commands, not samples of the dental window, say what it showed: a busy machine can
  // keep the sampler from seeing a short-lived patient that the floater did see.
  // While a patient's details are read, the floater shows that patient's number: it counts as
  // that patient.
  for (const Sample& s : run.samples) {
    if (s.label2 == kNoneShown) continue;
    std::string shown = s.label2;
    for (const Patient& p : kPatients)
      if (shown == p.number) shown = p.name;
    const auto given = run.commanded.begin() + static_cast<std::ptrdiff_t>(s.commanded);
    EXPECT_NE(std::find(run.commanded.begin(), given, shown), given)
        << "the floater showed " << s.label2;
  }
  EXPECT_EQ(NameOf(run.samples.back().dental), run.samples.back().label2)
      << "the floater did not end on the dental system's patient";
  EXPECT_EQ(run.unresolved, 0);
  EXPECT_GE(run.staleMs.size(), 10u) << "the dental simulator did not follow its script:" << [&] {
    std::string seen;
    for (size_t i = 0; i < run.samples.size(); ++i)
      if (i == 0 || run.samples[i].dental != run.samples[i - 1].dental)
        seen += " " + run.samples[i].dental + "/" + run.samples[i].label2;
    return seen;
  }();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Run by bench/staleness_bench.sh; prints the figures and the benchmark table's rows.
TEST(StalenessE2e, DISABLED_Benchmark) {
  const char* given = std::getenv("FLOATER_STALENESS_CHANGES");
  const int changes = given && std::atoi(given) > 0 ? std::atoi(given) : 40;
  std::map<bool, StalenessRun> runs;
  for (bool fastPath : {true, false}) {
    StalenessRig rig(fastPath);
    ASSERT_EQ(rig.Failure(), "");
    runs[fastPath] = rig.Run(changes);
  }
  struct Figure {
    const char* what;
    double p;
  } const figures[] = {{"median", 0.5}, {"p95", 0.95}, {"max", 1.0}};
  for (bool fastPath : {true, false}) {
    const StalenessRun& run = runs[fastPath];
    std::printf("staleness %s the fast path: %zu changes, %d never caught up; ms:",
                fastPath ? "with" : "without", run.staleMs.size(), run.unresolved);
    for (const Figure& f : figures) std::printf(" %s %.0f", f.what, Percentile(run.staleMs, f.p));
    std::printf("\n");
  }
  for (const Figure& f : figures) {
    const double on = Percentile(runs[true].staleMs, f.p);
    const double off = Percentile(runs[false].staleMs, f.p);
    const char* goal = f.p == 1.0 ? "<= 150 ms + one lookup, < 1x" : "< 1x";
    std::printf("BENCH|staleness %s, fast path on (anchor: off), 300 ms switching|%.0f ms|%.0f ms|"
                "%.2fx|%s\n",
                f.what, on, off, off > 0 ? on / off : 0.0, goal);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace e2e
