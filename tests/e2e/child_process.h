#pragma once
// Runs a real program of this build as a child process under Wine and captures what it prints.
// Every wait is bounded; a child that outlives its time-out (or its ChildProcess) is ended by its
// own handle, never by name.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// A Unix path as Wine's programs see it (/a/b -> Z:\a\b).
std::string WinePath(const std::string& unixPath);
// A file of this build tree, e.g. BuildPath("tools/floaterctl.exe").
std::string BuildPath(const std::string& relative);
// The desktop (Wine prefix and display) that ctest gave this test, 0 when it gave none.
int Desktop();
// This test process among those that run at once: Wine numbers processes per prefix, so two
// tests on two desktops (each its own prefix) can have the same process id. Names of files and
// folders that the host shares (databases, servers) take this, not the process id alone.
std::string ProcessTag();
// One argument quoted for a command line the way the C runtime splits it again.
std::string QuoteArgument(const std::string& arg);

class ChildProcess {
 public:
  // Starts program (a Windows path) with UTF-8 arguments in workDir (empty: the current folder),
  // stdin empty, stdout and stderr into pipes. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills the child if it still runs

  // Collects output until the child ends or the time-out passes; true when it has ended.
  bool Wait(std::chrono::milliseconds timeout);
  // Ends the child (only this process) and collects what it wrote.
  void Kill();

  bool Running() const;
  unsigned long ProcessId() const;
  unsigned long ExitCode() const;  // valid once ended
  const std::string& Out() const;
  const std::string& Err() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ChildResult {
  unsigned long exitCode = 0;
  bool timedOut = false;  // the child was killed
  std::string out;
  std::string err;
};

// Runs a program to its end, or kills it after the time-out.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace e2e
