#pragma once
// The scripted update test server (tools/update_server) as a child process on 127.0.0.1, and a
// folder of the test's own for its script, payloads and log.
#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace e2e {

// A new empty folder under the temporary folder (Windows path with a trailing backslash); it and
// its files go with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

class UpdateServerProcess {
 public:
  // Starts the server with the script's rules (see tools/update_server); throws when it does not
  // report its port.
  explicit UpdateServerProcess(const std::string& script);
  int Port() const { return port_; }
  // The requests received so far, one a line, "¤" shown as "~".
  std::vector<std::string> Requests() const;

 private:
  TempFolder folder_{"update_server_"};
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace e2e
