#pragma once
// The administrator's command line. Portable: main.cpp hands over the arguments as UTF-8 and
// writes what the commands print.
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbtools {
class SettingsStore;
class VersionResource;
}
namespace update {
class ReleaseSigner;
class ReleaseTrust;
}

namespace floaterctl {

using Args = std::vector<std::string>;

// The exit codes of every command, listed in the usage. Scripts tell "not set" from "refused".
enum ExitCode : int {
  kExitDone = 0,
  kExitNotFound = 1,  // nothing to print: a setting that is not set
  kExitBadInput = 2,  // a command line or an input that cannot be used
  kExitRefused = 3,   // the system refused: a write, a connection
};

// A command that cannot be carried out; the message is printed as "floaterctl: <message>" and
// the program ends with the error's exit code.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, int exitCode = kExitBadInput)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// What the commands work on: their output, and the settings store of the installation in the
// current folder (absent where there is no registry).
struct Context {
  std::ostream& out;
  dbtools::SettingsStore* settings = nullptr;
  // "dicom count": the image count of the installation in the current folder, one line per
  // source and the total on `out`; returns the exit code. Absent where there is no journal
  // database to reach.
  std::function<int(const std::string& personnr, std::ostream& out)> dicomCount;
  // "update keygen" and "update sign": the platform's cryptography and version resources
  // (absent where there are none).
  const update::ReleaseSigner* signer = nullptr;
  dbtools::VersionResource* versions = nullptr;
  // "update verify": the client's own check for a public key (Base64 of the point).
  std::function<std::unique_ptr<update::ReleaseTrust>(const std::string& publicKey)> trustFor;
  // "log show": the folder of the switch log (the user's suite folder), with its trailing
  // separator; absent where there is none.
  std::function<std::string()> switchLogFolder;
};

// Runs a whole command line (without the program name) on what the context gives. Returns
// kExitDone on success, else one of the other exit codes after printing a one-line error (or the
// usage) on err.
int RunFloaterCtl(const Args& args, Context context, std::ostream& err);
// ... with nothing of the installation's: no settings store, count, cryptography or switch log.
inline int RunFloaterCtl(const Args& args, std::ostream& out, std::ostream& err) {
  return RunFloaterCtl(args, Context{out}, err);
}

// Top-level commands: each gets the arguments after its own name and raises an exception for
// anything it cannot do. Listed in commands.cpp's command table.
int RunCredentialCommand(const Args& args, Context& context);
int RunSettingCommand(const Args& args, Context& context);
int RunUpdateCommand(const Args& args, Context& context);
int RunDicomCommand(const Args& args, Context& context);
int RunLogCommand(const Args& args, Context& context);

// The personal identity number as "dicom count" sends it (without outer blanks); raises for one
// that could match other patients or none.
std::string CheckedPersonnr(const std::string& text);

// The data set as the reader sees it: "(gggg,eeee) VR value" a line.
void DumpDataSet(const std::string& path, std::ostream& out);

}  // namespace floaterctl
