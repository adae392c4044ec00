#pragma once
// The shell port: starting programs and documents, and the file tests that go with it.
#include <string>

namespace dbtools {

enum class ShowState { Normal, Minimized, NoActivate, Hidden };

class Shell {
 public:
  virtual ~Shell() = default;

  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // The short (8.3) form of an existing path; the path itself when the system gives none.
  virtual std::string ShortPath(const std::string& path) = 0;
  // Starts a program or document with a verb ("open", ...); true when the system started it.
  virtual bool Execute(const std::string& verb, const std::string& file,
                       const std::string& parameters, const std::string& folder,
                       ShowState show) = 0;
  // Starts a command line as a new process with a console of its own and waits until it waits
  // for input (or has ended); true when a process was started.
  virtual bool StartProcessAndWait(const std::string& commandLine, ShowState show) = 0;
  // Changes the process's current folder; false when it could not.
  virtual bool SetCurrentFolder(const std::string& folder) = 0;
};

}  // namespace dbtools
