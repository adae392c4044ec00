/*
 * Sets up and undoes database faults for end-to-end runs of the floater. OwnPostgresServer starts
 * a private PostgreSQL server through a host shell script and reads its connection string, folder
 * and binary folder back from marker lines. Its Stop, Start, Pause and Resume then drive pg_ctl
 * and SIGSTOP/SIGCONT on that folder. JournalFault imposes one Fault on a MainJobInstall's journal
 * database: Configure before the floater runs, Begin to impose the fault, End to lift it. Begin
 * and End return an empty string on success and a reason otherwise, and any exception becomes its
 * message. The destructor ends a fault that was begun and never ended.
 */
#include "e2e/database_fault.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <sstream>

#include "dbtools/win32/wide.h"
#include "fakes/test_databases.h"

namespace e2e {
namespace {

// Every host command gets 60 seconds unless a longer limit is given.
fakes::HostShellResult Shell(const std::string& script,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return fakes::RunHostShell(script, limit);
}

// When the shell runs as root, the command runs as the postgres user through runuser; otherwise it
// runs as the current user.
std::string AsOwner(const std::string& command) {
  return "if [ \"$(id -u)\" -eq 0 ]; then runuser -u postgres -- " + command + "; else " +
         command + "; fi";
}

}  // namespace

OwnPostgresServer::OwnPostgresServer() {
  static std::atomic<int> counter{0};
  // The counter keeps two servers of one process apart, e.g. tags "1234d1_1" then "1234d1_2". The
  // suggested port moves by 50 per desktop: 56432 on desktop 0, 56482 on desktop 1.
  const std::string tag = ProcessTag() + "_" + std::to_string(++counter);
  // postgres_start picks a free port and a folder the server's owner can reach.
  const fakes::HostShellResult started = Shell(
      "export FLOATER_PG_DIR=/tmp/floater-fault-pg-" + tag +
          // Apart from the other desktop's, which may be starting one at the same moment.
          " FLOATER_PG_PORT=" + std::to_string(56432 + 50 * Desktop()) + "\n"
          "source '" + std::string(FLOATER_SOURCE_DIR) + "/scripts/postgres.sh' && postgres_start "
          "&& echo \"CONNECTION=$FLOATER_PG_CONNECTION\" && echo \"FOLDER=$postgres_dir\" && "
          "echo \"BIN=$(postgres_bin)\"",
      std::chrono::seconds(120));
  // The offsets 11, 7 and 4 are the lengths of the three prefixes; a repeated line overrides the
  // earlier one.
  std::istringstream lines(started.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CONNECTION=", 0) == 0) connection_ = line.substr(11);
    if (line.rfind("FOLDER=", 0) == 0) folder_ = line.substr(7);
    if (line.rfind("BIN=", 0) == 0) bin_ = line.substr(4);
  }
  // An empty connection_ marks the failure, with why_ holding the script's output. folder_ may
  // still be set, so the destructor still stops the server and removes the folder.
  if (started.exitCode != 0 || connection_.empty() || folder_.empty()) {
    why_ = "no PostgreSQL server of our own: " + started.output;
    connection_.clear();
  }
}

OwnPostgresServer::~OwnPostgresServer() {
  // A server stopped by SIGSTOP would not act on pg_ctl's stop until continued, so it is resumed
  // first. Immediate mode, with output discarded, is followed by removal of the whole folder.
  if (folder_.empty()) return;
  Resume();
  Shell(AsOwner("'" + bin_ + "/pg_ctl' stop -w -m immediate -D '" + folder_ + "/data'") +
        " >/dev/null 2>&1; rm -rf '" + folder_ + "'");
}

bool OwnPostgresServer::Stop() {
  // Fast shutdown, with -w waiting until it is done; only exit status 0 counts.
  return Shell(AsOwner("'" + bin_ + "/pg_ctl' stop -w -m fast -D '" + folder_ + "/data'"))
             .exitCode == 0;
}

bool OwnPostgresServer::Start() {
  const std::string port = OdbcValueOf(connection_, "Port");
  return Shell(AsOwner("'" + bin_ + "/pg_ctl' start -w -t 60 -D '" + folder_ + "/data' -l '" +
                       folder_ + "/server.log' -o '-c listen_addresses=127.0.0.1 -p " + port +
                       " -k " + folder_ + "/run'"))
             .exitCode == 0;
}

bool OwnPostgresServer::Pause() {
  paused_ = true;  // resumed whatever the signal's outcome
  return Shell(Signal("STOP")).exitCode == 0;
}

void OwnPostgresServer::Resume() {
  // Sends CONT at most once per pause.
  if (!paused_) return;
  paused_ = false;
  Shell(Signal("CONT"));
}

std::string OwnPostgresServer::Signal(const std::string& signal) const {
  // The first line of postmaster.pid holds the postmaster's pid, and pgrep -P adds its direct
  // children, so the backends stop and continue along with it.
  return "pid=$(head -n 1 '" + folder_ + "/data/postmaster.pid') && kill -" + signal +
         " $pid $(pgrep -P $pid)";
}

bool OnPostgres(Fault fault) {
  return fault != Fault::SqliteLocked && fault != Fault::SqliteFileRemoved;
}

JournalFault::JournalFault(Fault fault, MainJobInstall& install, OwnPostgresServer* server)
    : fault_(fault), install_(install), server_(server) {}

JournalFault::~JournalFault() {
  // Its reason, if any, is dropped.
  if (lasts_) End();
}

void JournalFault::Configure() {
  // A paused server keeps no time-out of its own: the floater gives a statement or a login up a
  // margin after its time-out. Short ones bring that within the fault.
  if (fault_ == Fault::PostgresPaused) {
    install_.WriteSetting("Orvena-Floater", "DatabaseQueryTimeout", "1");
    install_.WriteSetting("Orvena-Floater", "DatabaseLoginTimeout", "1");
  }
}

std::string JournalFault::Begin() {
  // Set before anything can fail, so a Begin that fails partway is still undone by End.
  lasts_ = true;
  const std::string file = install_.JournalFile();
  try {
    switch (fault_) {
      case Fault::SqliteLocked:
        // A second connection holds an exclusive transaction until End rolls it back. Others
        // cannot use the file meanwhile.
        holder_ = std::make_unique<dbtools::Connection>();
        holder_->ConnectionString = install_.JournalConnection();
        holder_->Connect();
        holder_->Execute("BEGIN EXCLUSIVE");
        return {};
      case Fault::SqliteFileRemoved:
        // Copied before deleting, so End can move it back. If the delete fails, the copy remains
        // for End.
        if (!::CopyFileW(win32::Wide(file).c_str(), win32::Wide(file + ".aside").c_str(), FALSE))
          return "the journal file could not be copied aside";
        if (!::DeleteFileW(win32::Wide(file).c_str())) return "the journal file stayed";
        return {};
      case Fault::PostgresStopped:
        return server_->Stop() ? "" : "the server did not stop";
      case Fault::PostgresPaused:
        return server_->Pause() ? "" : "the server could not be paused";
      case Fault::PostgresSlowStatement:
        // The open transaction holds the table lock, so any statement on KUNDER waits until End
        // rolls it back.
        holder_ = std::make_unique<dbtools::Connection>();
        holder_->ConnectionString = install_.JournalConnection();
        holder_->Connect();
        holder_->BeginTrans();
        holder_->Execute("LOCK TABLE KUNDER IN ACCESS EXCLUSIVE MODE");
        return {};
      case Fault::PostgresSessionsEnded: {
        // Terminates every other session on the current database at once, leaving this one; End
        // has nothing to undo.
        dbtools::Connection ender;
        ender.ConnectionString = install_.JournalConnection();
        ender.Connect();
        ender.Execute(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> "
            "pg_backend_pid() AND datname = current_database()");
        return {};
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::string JournalFault::End() {
  // Cleared first, so the destructor does not call End again even when this fails.
  lasts_ = false;
  const std::string file = install_.JournalFile();
  try {
    switch (fault_) {
      case Fault::SqliteLocked:
        if (holder_) holder_->Execute("ROLLBACK");
        holder_.reset();
        return {};
      case Fault::SqliteFileRemoved:
        // Replaces whatever file now has the journal's name.
        return ::MoveFileExW(win32::Wide(file + ".aside").c_str(), win32::Wide(file).c_str(),
                             MOVEFILE_REPLACE_EXISTING)
                   ? ""
                   : "the journal file could not be put back";
      case Fault::PostgresStopped:
        return server_->Start() ? "" : "the server did not start again";
      case Fault::PostgresPaused:
        server_->Resume();
        return {};
      case Fault::PostgresSlowStatement:
        if (holder_) holder_->RollbackTrans();
        holder_.reset();
        return {};
      case Fault::PostgresSessionsEnded:
        return {};
    }
  } catch (const std::exception& e) {
    // The holding connection is dropped even when its rollback threw.
    holder_.reset();
    return e.what();
  }
  return {};
}

}  // namespace e2e
