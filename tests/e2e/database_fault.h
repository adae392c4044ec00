#pragma once
// Faults of the journal database brought on on purpose while the real floater runs: a lock held
// by another program, the file gone, the server stopped or paused, a statement held up by
// another session's lock, the sessions ended. For the end-to-end tests and the benchmarks.
#include <memory>
#include <string>

#include "dbtools/database.h"
#include "e2e/installation.h"

namespace e2e {

// A PostgreSQL server of the caller's own (stopping or pausing the suite's would fail other
// tests), driven through the host's shell; it is stopped and removed when the object goes, and
// never left paused.
class OwnPostgresServer {
 public:
  // Empty Connection() when no server could be started; Why() then says why.
  OwnPostgresServer();
  ~OwnPostgresServer();
  OwnPostgresServer(const OwnPostgresServer&) = delete;
  OwnPostgresServer& operator=(const OwnPostgresServer&) = delete;

  const std::string& Connection() const { return connection_; }
  const std::string& Why() const { return why_; }

  // Each true when it went well.
  bool Stop();
  bool Start();  // on the port it had, which the connection string names
  // The server process and its children (the sessions) stop answering, or go on.
  bool Pause();
  void Resume();

 private:
  std::string Signal(const std::string& signal) const;

  std::string connection_;
  std::string folder_;
  std::string bin_;
  std::string why_;
  bool paused_ = false;
};

enum class Fault {
  SqliteLocked,
  SqliteFileRemoved,
  PostgresStopped,
  PostgresPaused,
  // Another session holds KUNDER for the whole fault: every statement on it just takes long.
  PostgresSlowStatement,
  // The server ends the floater's idle sessions: the next statement finds its link cut.
  PostgresSessionsEnded,
};

bool OnPostgres(Fault fault);

// One fault of an installation's journal database (on `server` for the faults on PostgreSQL),
// begun and ended as often as wanted; it ends when the object goes, should it still last.
class JournalFault {
 public:
  JournalFault(Fault fault, MainJobInstall& install, OwnPostgresServer* server);
  ~JournalFault();
  JournalFault(const JournalFault&) = delete;
  JournalFault& operator=(const JournalFault&) = delete;

  // The floater's settings the fault needs; before the floater starts.
  void Configure();
  // Each empty when it went well, else what went wrong.
  std::string Begin();
  std::string End();

 private:
  Fault fault_;
  MainJobInstall& install_;
  OwnPostgresServer* server_;
  std::unique_ptr<dbtools::Connection> holder_;  // the other program's or session's lock
  bool lasts_ = false;
};

}  // namespace e2e
