/*
 * Answers file and folder existence from two string sets, compared exactly and with case. It logs
 * every Execute and StartProcessAndWait call instead of running anything.
 */
#pragma once
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbtools/shell.h"

namespace fakes {

// Files that exist, and a log of what was started instead of starting it.
class FakeShell : public dbtools::Shell {
 public:
  // The arguments of one Execute call.
  struct Started {
    std::string verb, file, parameters, folder;
    dbtools::ShowState show;
  };

  // std::set matches exactly, so letter case and trailing backslashes must match what the code
  // under test asks for.
  std::set<std::string> files, folders;
  std::vector<Started> executed;
  std::vector<std::string> processes;  // command lines given to StartProcessAndWait
  bool startSucceeds = true;
  std::string executeError;  // when set, Execute raises it
  std::string currentFolder;

  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool FolderExists(const std::string& path) override { return folders.count(path) != 0; }
  std::string ShortPath(const std::string& path) override;
  bool Execute(const std::string& verb, const std::string& file, const std::string& parameters,
               const std::string& folder, dbtools::ShowState show) override {
    executed.push_back({verb, file, parameters, folder, show});
    // The call is logged before the error is raised.
    if (!executeError.empty()) throw std::runtime_error(executeError);
    // startSucceeds drives both Execute and StartProcessAndWait.
    return startSucceeds;
  }
  bool StartProcessAndWait(const std::string& commandLine, dbtools::ShowState show) override {
    processes.push_back(commandLine);
    return startSucceeds;
  }
  bool SetCurrentFolder(const std::string& folder) override {
    currentFolder = folder;
    return true;
  }
};

}  // namespace fakes
