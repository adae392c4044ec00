#pragma once
// What the peer simulators share: the control file they poll, their command lines, and
// where they report trouble. Windows only (the simulators are Windows programs).
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A text file of commands, one a line (UTF-8, LF or CR LF), that a person or a test appends to
// while the simulator runs. The simulator empties it when it starts, so that old commands are
// not replayed. Each poll hands out the complete lines added since the last one; a file that no
// longer begins with what was already handed out (rewritten with ">" instead of appended to, or
// deleted) is read again from its start.
class ControlFile {
 public:
  ControlFile() = default;
  explicit ControlFile(std::wstring path);

  bool active() const { return !path_.empty(); }
  const std::wstring& path() const { return path_; }
  std::vector<std::string> TakeNewLines();

 private:
  std::wstring path_;
  std::string done_;  // the bytes already handed out
};

// A command line split into its verb (lower case) and the rest, taken verbatim after the one
// blank that follows the verb. Empty lines and lines beginning with "#" give an empty verb.
struct Command {
  std::string verb;
  std::string rest;
};
Command ParseCommand(const std::string& line);

// The program's arguments as UTF-8, without the program name.
std::vector<std::string> Arguments();
// "--name=value" -> value when arg starts with "--name="; otherwise false.
bool OptionValue(const std::string& arg, const char* name, std::string& value);
// An environment variable as UTF-8; empty when unset.
std::string Environment(const wchar_t* name);

// The last part of a path (after the last "\\" or "/"): what a window may show of a file, so
// that no folder of the machine appears on screen.
std::wstring FileName(const std::wstring& path);

// Runs each line with `run`, in order, until `quitting` turns true; an error of one line is
// reported as "PROGRAM: line: what" and the next line runs.
void RunCommands(const std::vector<std::string>& lines, const char* program,
                 const std::function<void(const std::string&)>& run, const bool& quitting);

// A line on standard error (a test that started the simulator collects it).
void ReportError(const std::string& line);
// Appends a UTF-8 line to a file; does nothing when the path is empty.
void AppendLine(const std::wstring& path, const std::string& line);

// The simulators' one typeface at a height in pixels and a weight (FW_NORMAL, FW_BOLD).
HFONT Font(int height, int weight);

// Ends the thread's wait for ms milliseconds without handling messages: a window that hangs.
void Hang(const std::string& milliseconds);

}  // namespace sim
