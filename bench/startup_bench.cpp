// Start-up to a visible window, and the working set once the program has settled, for the
// floater of a complete installation against a program that opens one empty window.
//   startup_bench.exe FLOATER_EXE EMPTY_EXE
// The floater starts in its own folder, whose settings and databases must be in place.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include "app/floater_names.h"
#include "bench_util.h"
#include "child_programs.h"
#include "dbtools/win32/wide.h"

namespace {

constexpr int kRounds = 7;
// Long enough for the floater's first watcher tick and its database connections.
constexpr DWORD kSettleMs = 2500;

struct Sample {
  double startMs = -1;  // -1: no visible window came
  double workingSetMb = 0;
};

// Starts the program and times it until a visible window of `className` (empty: any) is there;
// then, once settled, reads its working set and ends it.
Sample Run(const std::wstring& program, const std::wstring& className) {
  const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
  bench::ChildProgram child;
  Sample sample;
  const double start = bench::NowMs();
  if (!child.Start(bench::Quoted(program), folder)) return sample;
  const bool shown = bench::WaitUntil(
      [&] {
        for (HWND hwnd : child.Windows()) {
          wchar_t name[128] = L"";
          ::GetClassNameW(hwnd, name, 128);
          if (::IsWindowVisible(hwnd) && (className.empty() || className == name)) return true;
        }
        return false;
      },
      30000);
  if (!shown) return sample;
  sample.startMs = bench::NowMs() - start;
  ::Sleep(kSettleMs);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (::GetProcessMemoryInfo(child.Handle(), &counters, sizeof counters))
    sample.workingSetMb = static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
  return sample;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const char* timeRow = "start-up to a visible floater window (vs one empty window)";
  const char* memoryRow = "working set of the started floater (vs one empty window)";
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench FLOATER_EXE EMPTY_EXE\n");
    return 2;
  }
  const std::wstring floaterClass = win32::Wide(app::kMainWindowClass);
  // One untimed start of each: the first start of a program file costs what no later one does.
  Run(argv[2], L"");
  Run(argv[1], floaterClass);
  std::vector<double> ours, anchor, oursMb, anchorMb;
  for (int i = 0; i < kRounds; ++i) {
    const Sample empty = Run(argv[2], L"");
    const Sample floater = Run(argv[1], floaterClass);
    if (empty.startMs < 0 || floater.startMs < 0) {
      const char* reason = floater.startMs < 0 ? "the floater showed no window"
                                               : "the empty program showed no window";
      bench::MissingRow(timeRow, reason, "<= 2x");
      bench::MissingRow(memoryRow, reason, "<= 1.3x");
      return 0;
    }
    anchor.push_back(empty.startMs);
    ours.push_back(floater.startMs);
    anchorMb.push_back(empty.workingSetMb);
    oursMb.push_back(floater.workingSetMb);
  }
  bench::Detail("floater start " + bench::Summary(ours) + "; empty window " +
                bench::Summary(anchor));
  const double oursMs = bench::Median(ours), anchorMs = bench::Median(anchor);
  bench::Row(timeRow, bench::Format("%.0f ms", oursMs), bench::Format("%.0f ms", anchorMs),
             oursMs / anchorMs, "<= 2x");
  const double oursSet = bench::Median(oursMb), anchorSet = bench::Median(anchorMb);
  if (anchorSet <= 0) {
    bench::MissingRow(memoryRow, "the working set could not be read", "<= 1.3x");
  } else {
    bench::Row(memoryRow, bench::Format("%.1f MB", oursSet), bench::Format("%.1f MB", anchorSet),
               oursSet / anchorSet, "<= 1.3x");
  }
  return 0;
}
