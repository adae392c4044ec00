// What one watcher tick costs beside one bare pass over the desktop (class, title and visibility
// of every top-level window). Under Wine such a pass over about 200 windows takes some 45 ms, so
// a tick should cost about one pass, not one per search. The in-memory desktop makes the pass
// cheap; the ratio and the count of passes per tick are what carry over.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "app/watcher.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"

namespace {

constexpr int kWindows = 200;
constexpr char kFolder[] = "C:\\Program Files\\Floater\\";

// 200 top-level windows of assorted programs, some hidden; with `dentalRunning` the dental
// records system's main window with its static texts sits in the middle.
void FillDesktop(fakes::FakeDesktop& desktop, bool dentalRunning) {
  for (int i = 0; i < kWindows; ++i) {
    if (dentalRunning && i == kWindows / 2) {
      const auto main = desktop.AddWindow(
          {.className = "WindowsForms10.Window.8.app.0.141b42a_r6_ad1",
           .title = "Quentora Dental - Folktandvården Öst"});
      for (const char* text : {"Aktuell patient", "19121212-1212 Tolvan Tolvansson", "Saldo"})
        desktop.AddWindow({.className = "WindowsForms10.STATIC.app.0.141b42a_r6_ad1",
                           .title = text,
                           .parent = main});
      continue;
    }
    desktop.AddWindow({.className = "WindowClass_" + std::to_string(i % 37),
                       .title = "Ett fönster med en rimligt lång titel nummer " + std::to_string(i),
                       .visible = i % 3 != 0});
  }
}

struct Rig {
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string(kFolder); }};
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  std::unique_ptr<app::TOrvenaFloaterFrm> form;
  std::unique_ptr<app::DentalWatcher> watcher;

  explicit Rig(bool dentalRunning) {
    app::FloaterPorts ports{components, timers, settings, desktop, shell, messages,
                            [] { return std::string(kFolder); }};
    form = std::make_unique<app::TOrvenaFloaterFrm>(ports, app::RegisterPatientMessages(desktop),
                                                    std::vector<std::string>{});
    watcher = std::make_unique<app::DentalWatcher>(
        *form, components, desktop, settings, [] { return true; },
        [this](const std::string& personnr) { form->CurrentPersonnr = personnr; });
    // Two numbered titles, so that a tick that finds nothing runs every search there is.
    settings.WriteSetting(app::kFloaterSection, "OrvenaWindowTitles1", "Klinik Väst");
    settings.WriteSetting(app::kFloaterSection, "OrvenaWindowTitles2", "Klinik Norr");
    FillDesktop(desktop, dentalRunning);
  }
};

void BM_BareEnumeration(benchmark::State& state) {
  fakes::FakeDesktop desktop;
  FillDesktop(desktop, true);
  for (auto _ : state) {
    int visible = 0;
    for (auto window : desktop.TopLevelWindows()) {
      benchmark::DoNotOptimize(desktop.ClassName(window, app::kWatcherTextBuffer));
      benchmark::DoNotOptimize(desktop.WindowText(window, app::kWatcherTextBuffer));
      visible += desktop.IsVisible(window);
    }
    benchmark::DoNotOptimize(visible);
  }
  state.counters["passes"] = benchmark::Counter(
      desktop.topLevelEnumerations, benchmark::Counter::kAvgIterations);
}

// The tick's one pass: the bare pass plus the upper-case forms the searches compare.
void BM_Snapshot(benchmark::State& state) {
  fakes::FakeDesktop desktop;
  FillDesktop(desktop, true);
  for (auto _ : state) benchmark::DoNotOptimize(app::DesktopSnapshot::Take(desktop));
}

void BM_WatcherTick(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  for (auto _ : state) rig.watcher->Timer3Timer();
  state.counters["passes"] = benchmark::Counter(
      rig.desktop.topLevelEnumerations, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_BareEnumeration);
BENCHMARK(BM_Snapshot);
// 0: the dental records system is not running, so every search runs; 1: a patient is shown.
BENCHMARK(BM_WatcherTick)->ArgName("dental_running")->Arg(0)->Arg(1);

// Prints the table as usual and keeps each run's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto bare = reporter.times.find("BM_BareEnumeration");
  if (bare == reporter.times.end() || bare->second <= 0) return 0;
  // The in-memory pass costs microseconds where Wine's costs about 45 ms, so the time a tick
  // adds to its one pass is also shown against a pass of that length.
  constexpr double kWinePassNs = 45e6;
  for (const auto& [name, time] : reporter.times) {
    if (name == bare->first) continue;
    const double extra = time - bare->second;
    std::cout << name << " / BM_BareEnumeration = " << time / bare->second
              << " (in-memory); with a 45 ms pass: " << (kWinePassNs + extra) / kWinePassNs
              << "\n";
  }
  return 0;
}
