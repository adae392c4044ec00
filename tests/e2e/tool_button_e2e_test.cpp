// The tool button end to end: the real floater.exe offering the sibling application of the
// journal database's TOOLS table, starting it and bringing its minimised window back.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "app/win32/control_ids.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"
#include "e2e/child_process.h"
#include "e2e/installation.h"
#include "e2e/window_probe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kSiblingClass[] = "TZephanMainForm";

HWND FindSibling() { return ::FindWindowW(win32::Wide(kSiblingClass).c_str(), nullptr); }

// The running processes of a program file name (any letter case).
int ProcessesNamed(const std::wstring& fileName) {
  const win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    count += ::_wcsicmp(entry.szExeFile, fileName.c_str()) == 0;
  return count;
}

// The sibling simulator that the floater started: asked to quit when the test ends, however it
// ends, and ended by its process id when it does not.
class StartedSibling {
 public:
  StartedSibling(HWND window, std::string control) : control_(std::move(control)) {
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    process_.reset(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  }
  ~StartedSibling() {
    WriteFile(control_, "quit\n", true);
    if (process_.valid() && ::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0)
      ::TerminateProcess(process_.get(), 1);
  }
  StartedSibling(const StartedSibling&) = delete;
  StartedSibling& operator=(const StartedSibling&) = delete;

 private:
  std::string control_;
  win32::UniqueHandle process_;
};

// The tooltip text of a control of another process, read through memory of that process (the
// tooltip's messages carry pointers).
std::string ToolTipOf(DWORD processId, HWND main, HWND control) {
  HWND tip = nullptr;
  for (HWND hwnd : TopLevelOf(processId))
    if (ClassOf(hwnd) == "tooltips_class32") tip = hwnd;
  if (!tip) return "<no tooltip window>";
  win32::UniqueHandle process(
      ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
  if (!process.valid()) return "<cannot open the floater>";
  constexpr size_t kTextOffset = 512, kTextChars = 256;
  auto* remote = static_cast<char*>(::VirtualAllocEx(process.get(), nullptr, 4096,
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!remote) return "<no memory in the floater>";
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = main;
  info.uId = reinterpret_cast<UINT_PTR>(control);
  info.lpszText = reinterpret_cast<wchar_t*>(remote + kTextOffset);
  wchar_t text[kTextChars] = {};
  DWORD_PTR ignored = 0;
  const bool read =
      ::WriteProcessMemory(process.get(), remote, &info, sizeof(info), nullptr) &&
      ::WriteProcessMemory(process.get(), remote + kTextOffset, text, sizeof(text), nullptr) &&
      ::SendMessageTimeoutW(tip, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 5000, &ignored) &&
      ::ReadProcessMemory(process.get(), remote + kTextOffset, text, sizeof(text), nullptr);
  ::VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
  text[kTextChars - 1] = L'\0';
  return read ? win32::NarrowZ(text) : "<not read>";
}

TEST(ToolButtonE2e, TheButtonStartsTheSiblingAndRestoresItsMinimisedWindow) {
  MainJobInstall install(Engine::Sqlite);
  const std::string unavailable = install.Prepare();
  SKIP_UNLESS_AVAILABLE(unavailable);
  // Written in lower case in both places: the row still matches.
  const std::string program = install.InstallSibling("zephan.exe");
  install.Journal("INSERT INTO TOOLS (LOPNR, APPLICATIONPATH, APPLICATIONNAME, SYSTEMAPPLICATION, "
                  "FORMTYPE, PARAMETERS, CHECKIFRUNNING) VALUES (7, '" + program +
                  "', 'Zephan verktyg', 'F', '" + kSiblingClass + "', '/klinik 12 \"två ord\"', 'T')");
  // The copy the floater starts inherits its log and control file through the floater.
  const std::string log = install.Folder() + "zephan.log";
  const std::string control = install.Folder() + "zephan.txt";
  ::SetEnvironmentVariableW(L"ZEPHANSIM_LOG", win32::Wide(log).c_str());
  ::SetEnvironmentVariableW(L"ZEPHANSIM_CONTROL", win32::Wide(control).c_str());
  ASSERT_EQ(FindSibling(), nullptr) << "another sibling simulator is running";

  const HWND main = install.StartFloaterWindow();
  // The floater has its copy of the environment; this process's later children need none.
  ::SetEnvironmentVariableW(L"ZEPHANSIM_LOG", nullptr);
  ::SetEnvironmentVariableW(L"ZEPHANSIM_CONTROL", nullptr);
  ASSERT_NE(main, nullptr) << "no floater window: " << install.FloaterState();
  const HWND tool = ControlById(main, win32::kIdBitBtn2);
  const HWND journal = ControlById(main, win32::kIdBitBtn1);
  ASSERT_TRUE(tool && journal);
  EXPECT_TRUE(::IsWindowVisible(tool));
  EXPECT_TRUE(::IsWindowEnabled(tool));
  EXPECT_EQ(TextOf(tool), "");
  EXPECT_EQ(ToolTipOf(install.Floater().ProcessId(), main, tool), "Zephan verktyg");
  RECT bounds{};
  ::GetWindowRect(journal, &bounds);
  EXPECT_EQ(bounds.right - bounds.left, 55);
  EXPECT_EQ(TextOf(journal), "");

  // Not running: started with the parameters, in its own folder.
  ::PostMessageW(tool, BM_CLICK, 0, 0);
  HWND sibling = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (sibling = FindSibling()) != nullptr; }, kAppearLimit))
      << ReadFile(log);
  const StartedSibling ends(sibling, control);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("DIR\t") != std::string::npos; }));
  EXPECT_NE(ReadFile(log).find("/klinik 12 \"två ord\""), std::string::npos) << ReadFile(log);
  const std::string folder = install.Folder().substr(0, install.Folder().size() - 1);
  EXPECT_NE(ReadFile(log).find("DIR\t" + folder + "\n"), std::string::npos) << ReadFile(log);

  // Running and minimised: the click restores it and starts no second one.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(control).empty(); }));
  WriteFile(control, "minimize\n", true);
  ASSERT_TRUE(WaitFor([&] { return ::IsIconic(sibling) != FALSE; }));
  ::PostMessageW(tool, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsIconic(sibling); }, kAppearLimit));
  // Answered once the click's handler has returned, a second start included had there been one.
  DWORD_PTR ignored = 0;
  ASSERT_TRUE(::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored));
  EXPECT_EQ(ProcessesNamed(L"zephan.exe"), 1);
  EXPECT_EQ(Occurrences(ReadFile(log), "START\t"), 1) << ReadFile(log);

}

}  // namespace
}  // namespace e2e
