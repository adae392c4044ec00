/*
 * Starts a program with stdout and stderr on pipes and stdin on NUL, then polls it rather than
 * blocking. Each waiting step first pumps what the pipes hold into State's strings and then waits
 * briefly on the process handle, so a child that fills a pipe is never stuck behind a parent that
 * only waits. Once the child has ended or been terminated, Drain keeps pumping until both pipes
 * report closed or a grace period passes. RunChild strings these together: wait, kill on time-out,
 * then copy out the exit code and output.
 */
#include "e2e/child_process.h"

#include <cstdlib>
#include <stdexcept>

#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace e2e {
namespace {

// Used both as the wait on the process handle in each Wait round and as the sleep between pumps
// while draining.
constexpr DWORD kPollMs = 5;
// Output still in the pipes after the child ended; a grandchild that keeps a pipe open is not
// waited for longer than this.
constexpr auto kDrainGrace = std::chrono::seconds(2);

// Reads what one pipe holds now, without blocking. Returns false once the writers have all gone
// and the pipe is empty.
bool ReadAvailable(HANDLE pipe, std::string& into) {
  // Reads exactly the peeked byte count, so ReadFile has that much ready and returns without
  // waiting; it loops because more may have arrived meanwhile. Any failing peek or read is taken
  // as a closed pipe.
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    std::string buffer(available, '\0');
    DWORD read = 0;
    if (!::ReadFile(pipe, buffer.data(), available, &read, nullptr)) return false;
    into.append(buffer.data(), read);
  }
}

}  // namespace

// The open flags turn false once ReadAvailable reports a pipe closed, after which that pipe is
// never touched again.
struct ChildProcess::State {
  win32::UniqueHandle process;
  win32::UniqueHandle outRead;
  win32::UniqueHandle errRead;
  DWORD processId = 0;
  bool outOpen = true;
  bool errOpen = true;
  std::string out;
  std::string err;

  void Pump() {
    if (outOpen) outOpen = ReadAvailable(outRead.get(), out);
    if (errOpen) errOpen = ReadAvailable(errRead.get(), err);
  }
  // Pumps at least once even if the grace has passed. A grandchild holding stdout open keeps this
  // looping in 5 ms steps for at most 2 s, and the output read so far is kept.
  void Drain() {
    const auto deadline = std::chrono::steady_clock::now() + kDrainGrace;
    for (Pump(); (outOpen || errOpen) && std::chrono::steady_clock::now() < deadline; Pump()) {
      ::Sleep(kPollMs);
    }
  }
};

std::string WinePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string BuildPath(const std::string& relative) {
  return WinePath(std::string(FLOATER_BIN_DIR) + "/" + relative);
}

int Desktop() {
  // "id:1,slots:1" (see scripts/wine-env.sh).
  const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DESKTOP");
  // Only a value starting with "id:" counts; atoi stops at the comma, so "id:1,slots:1" gives 1
  // and anything else gives 0.
  if (!given || std::string(given).rfind("id:", 0) != 0) return 0;
  return std::atoi(given + 3);
}

std::string ProcessTag() {
  // Process 1234 on desktop 1 gives "1234d1".
  return std::to_string(::GetCurrentProcessId()) + "d" + std::to_string(Desktop());
}

std::string QuoteArgument(const std::string& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line: it becomes
  // "\"\"".
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  // Backslashes are only counted here; the next character decides how many are written. For say
  // "hi", each quote has no backslashes before it and gets one, giving \".
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote, which itself gets one more.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir)
    : state_(std::make_unique<State>()) {
  // With bInheritHandles TRUE below, handles created with these attributes pass to the child.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  // Each pair is owned right after it is made, so a throw from the second CreatePipe still closes
  // the first pair.
  if (!::CreatePipe(&outRead, &outWrite, &inheritable, 0)) throw win32::Win32Error(::GetLastError());
  state_->outRead.reset(outRead);
  win32::UniqueHandle outWriteOwner(outWrite);
  if (!::CreatePipe(&errRead, &errWrite, &inheritable, 0)) throw win32::Win32Error(::GetLastError());
  state_->errRead.reset(errRead);
  win32::UniqueHandle errWriteOwner(errWrite);
  // Only the child's ends are inherited.
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  // The child's stdin reads end-of-file at once; if NUL cannot be opened, stdin is passed as null.
  win32::UniqueHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));

  // The program is quoted as the first argument too. The command line stays in a writable wstring
  // because CreateProcessW may write into that buffer.
  std::string commandLine = QuoteArgument(program);
  for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
  std::wstring commandLineW = win32::Wide(commandLine);
  const std::wstring programW = win32::Wide(program);
  const std::wstring workDirW = win32::Wide(workDir);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.valid() ? input.get() : nullptr;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  // An empty workDir passes null, so the child starts in this process's current folder.
  if (!::CreateProcessW(programW.c_str(), commandLineW.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, workDir.empty() ? nullptr : workDirW.c_str(),
                        &startup, &info)) {
    const DWORD code = ::GetLastError();
    throw win32::Win32Error(code, "cannot start " + program + ": " + win32::SystemMessage(code));
  }
  ::CloseHandle(info.hThread);
  // Only the process handle is kept; the thread handle was not needed.
  state_->process.reset(info.hProcess);
  state_->processId = info.dwProcessId;
  // Our copies of the write ends close here, so the pipes break when the child is gone.
}

ChildProcess::~ChildProcess() {
  // Kill also drains, so output is collected even when the owner never waited.
  if (Running()) Kill();
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    state_->Pump();
    // The pump comes before the wait and the deadline check after it, so even a zero time-out
    // gives one 5 ms wait. On time-out the pipes are left undrained; Kill drains them.
    if (::WaitForSingleObject(state_->process.get(), kPollMs) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  state_->Drain();
  return true;
}

void ChildProcess::Kill() {
  ::TerminateProcess(state_->process.get(), 1);
  ::WaitForSingleObject(state_->process.get(), 5000);
  state_->Drain();
}

bool ChildProcess::Running() const {
  // A failing wait also counts as not running.
  return ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT;
}

unsigned long ChildProcess::ProcessId() const { return state_->processId; }

unsigned long ChildProcess::ExitCode() const {
  DWORD code = 0;
  ::GetExitCodeProcess(state_->process.get(), &code);
  return code;
}

const std::string& ChildProcess::Out() const { return state_->out; }
const std::string& ChildProcess::Err() const { return state_->err; }

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, std::chrono::milliseconds timeout) {
  ChildProcess child(program, args, workDir);
  ChildResult result;
  // After a time-out the exit code recorded is the 1 that Kill gave.
  if (!child.Wait(timeout)) {
    child.Kill();
    result.timedOut = true;
  }
  result.exitCode = child.ExitCode();
  result.out = child.Out();
  result.err = child.Err();
  return result;
}

}  // namespace e2e
