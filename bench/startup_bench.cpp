// Start-up to a visible window, and the working set once the program has settled, for the
// floater of a complete installation. The anchors are what the start-up cannot do without: a
// program that shows and closes the same two status windows and then its own (time), and one
// that also loads the floater's libraries and starts as many threads (working set).
//   startup_bench.exe FLOATER_EXE ANCHOR_EXE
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
  std::vector<std::wstring> libraries;  // the settled program's modules, itself left out
  int threads = 0;
};

std::vector<std::wstring> LibrariesOf(HANDLE process) {
  HMODULE modules[1024];
  DWORD bytes = 0;
  std::vector<std::wstring> paths;
  if (!::EnumProcessModules(process, modules, sizeof modules, &bytes)) return paths;
  // The first module is the program itself.
  for (DWORD i = 1; i < bytes / sizeof(HMODULE) && i < 1024; ++i) {
    wchar_t path[MAX_PATH] = L"";
    if (::GetModuleFileNameExW(process, modules[i], path, MAX_PATH)) paths.push_back(path);
  }
  return paths;
}

// Starts the program and times it until a visible window of `className` (empty: any) is there;
// then, once settled, reads its working set and ends it.
Sample Run(const std::wstring& program, const std::wstring& className,
           const std::wstring& arguments = {}) {
  const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
  bench::ChildProgram child;
  Sample sample;
  const double start = bench::NowMs();
  if (!child.Start(bench::Quoted(program) + arguments, folder)) return sample;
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
  sample.libraries = LibrariesOf(child.Handle());
  sample.threads = bench::ThreadsOf(child.Id());
  return sample;
}

}  // namespace

// The anchor's arguments that give it the floater's libraries (written to a file beside it) and
// as many threads.
std::wstring LikeTheFloater(const std::wstring& anchor, const Sample& floater) {
  const std::wstring list = anchor.substr(0, anchor.find_last_of(L"\\/") + 1) + L"libraries.txt";
  std::string text;
  for (const std::wstring& path : floater.libraries) text += win32::Narrow(path) + "\n";
  HANDLE file = ::CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  return L" " + bench::Quoted(list) + L" " + std::to_wstring(floater.threads);
}

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const char* timeRow = "start-up to a visible floater window (vs the same status windows and one empty)";
  const char* memoryRow = "working set of the started floater (vs its libraries and threads alone)";
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench FLOATER_EXE ANCHOR_EXE\n");
    return 2;
  }
  const std::wstring floaterClass = win32::Wide(app::kMainWindowClass);
  const std::wstring anchorClass = L"StartupAnchor";
  // One untimed start of each: the first start of a program file costs what no later one does.
  Run(argv[2], anchorClass);
  Run(argv[1], floaterClass);
  std::vector<double> ours, anchor, oursMb, anchorMb;
  for (int i = 0; i < kRounds; ++i) {
    const Sample windows = Run(argv[2], anchorClass);
    const Sample floater = Run(argv[1], floaterClass);
    const Sample alike =
        floater.startMs < 0 ? Sample{} : Run(argv[2], anchorClass, LikeTheFloater(argv[2], floater));
    if (windows.startMs < 0 || floater.startMs < 0 || alike.startMs < 0) {
      const char* reason = floater.startMs < 0 ? "the floater showed no window"
                                               : "the anchor program showed no window";
      bench::MissingRow(timeRow, reason, "<= 1.5x");
      bench::MissingRow(memoryRow, reason, "<= 1.3x");
      return 0;
    }
    anchor.push_back(windows.startMs);
    ours.push_back(floater.startMs);
    anchorMb.push_back(alike.workingSetMb);
    oursMb.push_back(floater.workingSetMb);
    if (i == 0)
      bench::Detail("the floater's libraries " + std::to_string(floater.libraries.size()) +
                    ", threads " + std::to_string(floater.threads) + "; the anchor's alike " +
                    std::to_string(alike.libraries.size()) + ", " + std::to_string(alike.threads));
  }
  bench::Detail("floater start " + bench::Summary(ours) + "; anchor " + bench::Summary(anchor));
  const double oursMs = bench::Median(ours), anchorMs = bench::Median(anchor);
  bench::Row(timeRow, bench::Format("%.0f ms", oursMs), bench::Format("%.0f ms", anchorMs),
             oursMs / anchorMs, "<= 1.5x");
  const double oursSet = bench::Median(oursMb), anchorSet = bench::Median(anchorMb);
  if (anchorSet <= 0) {
    bench::MissingRow(memoryRow, "the working set could not be read", "<= 1.3x");
  } else {
    bench::Row(memoryRow, bench::Format("%.1f MB", oursSet), bench::Format("%.1f MB", anchorSet),
               oursSet / anchorSet, "<= 1.3x");
  }
  return 0;
}
