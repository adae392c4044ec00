// What one watcher tick costs on a real desktop: another program holds about 200 top-level
// windows, and the tick runs through the real desktop adapter, against one bare pass over the
// same desktop (EnumWindows with the class, title and visibility of each window), which is the
// least any tick has to read.
//   watcher_bench.exe CROWD_EXE DENTALSIM_EXE [WINDOWS]
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "app/patient_messages.h"
#include "app/watcher.h"
#include "bench_util.h"
#include "child_programs.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/desktop_win32.h"
#include "fakes/fake_components.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"

namespace {

constexpr char kFolder[] = "C:\\Program Files\\Floater\\";
constexpr char kGoal[] = "<= 1.2x";
constexpr int kRounds = 60;

// One pass as the system offers it, with the tick's buffer sizes.
int BarePass() {
  int visible = 0;
  ::EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t className[app::kWatcherTextBuffer];
        wchar_t title[app::kWatcherTextBuffer];
        ::GetClassNameW(hwnd, className, app::kWatcherTextBuffer);
        ::GetWindowTextW(hwnd, title, app::kWatcherTextBuffer);
        if (::IsWindowVisible(hwnd)) ++*reinterpret_cast<int*>(param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&visible));
  return visible;
}

// The watcher as the program builds it, on the real desktop; the window, timers and settings
// are in memory, since the tick's cost is in reading the desktop.
struct Rig {
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeRegistry registry;
  dbtools::SettingsStore settings{registry, [] { return std::string(kFolder); }};
  win32::Win32Desktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  std::unique_ptr<app::TOrvenaFloaterFrm> form;
  std::unique_ptr<app::DentalWatcher> watcher;
  int lookups = 0;

  Rig() {
    app::FloaterPorts ports{components, timers, settings, desktop, shell, messages,
                            [] { return std::string(kFolder); }};
    form = std::make_unique<app::TOrvenaFloaterFrm>(ports, app::RegisterPatientMessages(desktop),
                                                    std::vector<std::string>{});
    watcher = std::make_unique<app::DentalWatcher>(
        *form, components, desktop, settings, [] { return true; },
        [this](const std::string& personnr) {
          form->CurrentPersonnr = personnr;
          ++lookups;
        });
    // Two more titles to look for, so that a tick that finds nothing runs every search there is.
    settings.WriteSetting(app::kFloaterSection, "OrvenaWindowTitles1", "Klinik Väst");
    settings.WriteSetting(app::kFloaterSection, "OrvenaWindowTitles2", "Klinik Norr");
  }
};

void Measure(Rig& rig, const std::string& what) {
  const bench::Pair pair = bench::Alternate(
      10, kRounds, [&] { rig.watcher->Timer3Timer(); }, [] { BarePass(); });
  const double ours = bench::Median(pair.ours);
  const double anchor = bench::Median(pair.anchor);
  bench::Detail(what + ": tick " + bench::Summary(pair.ours) + "; bare pass " +
                bench::Summary(pair.anchor));
  bench::Row(what, bench::Format("%.1f ms", ours), bench::Format("%.1f ms", anchor),
             ours / anchor, kGoal);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const char* tickPatient = "watcher tick, ~200 windows, patient shown (vs bare pass)";
  const char* tickAbsent = "watcher tick, ~200 windows, no dental system (vs bare pass)";
  if (argc < 3) {
    std::fprintf(stderr, "usage: watcher_bench CROWD_EXE DENTALSIM_EXE [WINDOWS]\n");
    return 2;
  }
  const int windows = argc > 3 ? _wtoi(argv[3]) : 200;

  bench::ChildProgram crowd;
  if (!crowd.Start(bench::Quoted(argv[1]) + L" " + std::to_wstring(windows)) ||
      !bench::WaitUntil([&] { return static_cast<int>(crowd.Windows().size()) >= windows; },
                        30000)) {
    bench::MissingRow(tickPatient, "the window program did not start", kGoal);
    bench::MissingRow(tickAbsent, "the window program did not start", kGoal);
    return 0;
  }
  // Measured once the program has drawn its windows and waits for input, not while it paints.
  ::WaitForInputIdle(crowd.Handle(), 30000);
  ::Sleep(1000);
  Rig rig;
  bench::Detail("top-level windows on the desktop: " +
                std::to_string(rig.desktop.TopLevelWindows().size()));
  Measure(rig, tickAbsent);

  bench::ChildProgram dental;
  const std::wstring patient = L"\"patient 19121212-1212 Tolvan Tolvansson\"";
  if (!dental.Start(bench::Quoted(argv[2]) + L" " + patient) ||
      !bench::WaitUntil(
          [&] {
            rig.watcher->Timer3Timer();
            return rig.form->CurrentPersonnr == "19121212-1212";
          },
          30000)) {
    bench::MissingRow(tickPatient, "the dental simulator showed no patient", kGoal);
    return 0;
  }
  ::WaitForInputIdle(dental.Handle(), 30000);
  ::Sleep(1000);
  Measure(rig, tickPatient);
  bench::Detail("lookups started during the ticks: " + std::to_string(rig.lookups) +
                " (the first reading of the patient only)");
  return 0;
}
