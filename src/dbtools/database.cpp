/*
 * Wraps an OdbcConnection with connect state, a lost-link flag and transaction flags, plus
 * back-links to attached queries and to one registry. inTransaction_ is the transaction that
 * callers see. odbcTransaction_ turns on once automatic commit is off at the driver, which on
 * SQLite waits for the first statement IsQuery does not call a read. Execute fires OnWillExecute
 * and runs through RunStatement. On a lost link it marks the connection lost and retries once, and
 * only at a transaction's first statement. Destroying a connection clears each attached query's
 * pointer to it and removes it from its registry, while destroying a registry clears its
 * connections' pointers.
 */
#include "dbtools/database.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "dbtools/nx_ado_query.h"

namespace dbtools {
namespace {

// A statement that only reads: its first word, after blanks, comments and parentheses, is SELECT.
bool IsQuery(std::string_view sql) {
  size_t at = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    if (static_cast<unsigned char>(c) <= ' ' || c == '(') {
      ++at;
    } else if (sql.compare(at, 2, "--") == 0) {
      // at stops on the newline itself, which the next pass skips as a blank.
      at = sql.find('\n', at);
      if (at == std::string_view::npos) return false;
    } else if (sql.compare(at, 2, "/*") == 0) {
      at = sql.find("*/", at + 2);
      if (at == std::string_view::npos) return false;
      at += 2;
    } else {
      break;
    }
  }
  if (sql.size() - at < 6) return false;
  std::string word(sql.substr(at, 6));
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word == "SELECT" &&
         (sql.size() - at == 6 || !std::isalnum(static_cast<unsigned char>(sql[at + 6])));
}

}  // namespace

Connection::Connection(std::string name, std::string ownerName)
    : Name(std::move(name)), OwnerName(std::move(ownerName)) {}

Connection::~Connection() {
  for (TNxAdoQuery* query : queries_) query->connection_ = nullptr;
  if (registry_) registry_->Remove(*this);
  odbc_.Close();
}

void Connection::ResetTransaction() {
  inTransaction_ = false;
  odbcTransaction_ = false;
  workInTransaction_ = false;
}

void Connection::Connect() {
  // A lost or dead link counts as not connected, and its handle is closed before it is opened
  // again.
  if (Connected()) return;
  odbc_.Close();
  lost_ = false;
  ResetTransaction();
  odbc_.Open(ConnectionString, Limits);
  opened_ = true;
  // SQLite keeps a reader's snapshot for the whole of a transaction, and a transaction whose
  // snapshot is older than another connection's commit can never write: it waits out the busy
  // time-out and fails with "database is locked". So there the reads before the first write run
  // on their own, as reads do under the servers' read-committed isolation, and the transaction
  // proper starts with the first write.
  deferBegin_ = odbc_.DbmsName() == "SQLite";
}

void Connection::Disconnect() {
  odbc_.Close();
  opened_ = false;
  lost_ = false;
  ResetTransaction();
}

bool Connection::Connected() const { return odbc_.IsOpen() && !lost_ && !odbc_.IsDead(); }

void Connection::RequireOpen() const {
  // Unlike Connected, it does not ask the driver whether the link is dead. The statement is tried,
  // and a lost-link error from it then marks the connection.
  if (!odbc_.IsOpen() || lost_) throw DatabaseError(kConnectionClosedText);
}

void Connection::MarkLost() {
  lost_ = true;
  // The server discards an open transaction with the session, so the transaction flags are cleared
  // too.
  ResetTransaction();
}

void Connection::FireWillExecute() {
  if (!OnWillExecute || firingWillExecute_) return;
  // The flag keeps a handler that runs commands of its own from firing the event again. Reset
  // clears it even when the handler throws.
  firingWillExecute_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{firingWillExecute_};
  OnWillExecute(*this);
}

void Connection::StartOdbcTransaction() {
  try {
    odbc_.SetAutoCommit(false);
  } catch (const DatabaseError& error) {
    if (error.ConnectionLost()) MarkLost();
    throw;
  }
  // Set only after automatic commit is off, so a failure leaves the flag false.
  odbcTransaction_ = true;
}

void Connection::BeginTrans() {
  if (!Connected()) Connect();
  if (inTransaction_) return;
  // With deferBegin_, the driver stays in automatic commit until RunStatement meets a write.
  if (!deferBegin_) StartOdbcTransaction();
  inTransaction_ = true;
  workInTransaction_ = false;
}

void Connection::EndTransaction(bool commit) {
  RequireOpen();
  if (!inTransaction_) throw DatabaseError("Ingen transaktion pågår");
  // A deferred transaction that only read has nothing to end at the driver.
  if (odbcTransaction_) {
    try {
      odbc_.EndTransaction(commit);
      odbc_.SetAutoCommit(true);
    } catch (const DatabaseError& error) {
      if (!error.ConnectionLost()) throw;
      MarkLost();
      // What was not committed went with the session; a roll back has nothing left to do.
      if (commit) throw;
      return;
    }
  }
  ResetTransaction();
}

void Connection::CommitTrans() { EndTransaction(true); }

void Connection::RollbackTrans() { EndTransaction(false); }

bool Connection::InTransaction() const { return inTransaction_ && Connected(); }

StatementResult Connection::RunStatement(const std::string& sql,
                                         const std::vector<StatementParameter>& params) {
  RequireOpen();
  // The first write of a deferred transaction turns automatic commit off before it runs.
  if (inTransaction_ && !odbcTransaction_ && !IsQuery(sql)) StartOdbcTransaction();
  StatementResult result = odbc_.Execute(sql, params);
  // Only a statement that succeeded marks the transaction as having work.
  if (inTransaction_) workInTransaction_ = true;
  return result;
}

StatementResult Connection::Execute(const std::string& sql,
                                    const std::vector<StatementParameter>& params) {
  FireWillExecute();
  // Taken before the run, since MarkLost clears the transaction flags.
  const bool firstOfTransaction = inTransaction_ && !workInTransaction_;
  try {
    return RunStatement(sql, params);
  } catch (const DatabaseError& error) {
    if (!error.ConnectionLost()) throw;
    MarkLost();
    // Outside a transaction, later in one, or without a handler to reconnect, the error is raised
    // as is.
    if (!firstOfTransaction || !OnWillExecute) throw;
  }
  FireWillExecute();
  // Errors from the retry propagate without the connection being marked lost.
  return RunStatement(sql, params);
}

std::vector<std::string> Connection::PrimaryKeyColumns(const std::string& schema,
                                                       const std::string& table) {
  FireWillExecute();
  RequireOpen();
  try {
    return odbc_.PrimaryKeyColumns(schema, table);
  } catch (const DatabaseError& error) {
    if (error.ConnectionLost()) MarkLost();
    throw;
  }
}

void Connection::Attach(TNxAdoQuery* query) {
  // A query is kept once, however often it attaches.
  if (std::find(queries_.begin(), queries_.end(), query) == queries_.end())
    queries_.push_back(query);
}

void Connection::Detach(TNxAdoQuery* query) {
  queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

ConnectionRegistry::~ConnectionRegistry() {
  // Cleared so that a connection outliving the registry does not call Remove on it.
  for (Connection* connection : connections_) connection->registry_ = nullptr;
}

void ConnectionRegistry::Add(Connection& connection) {
  if (connection.registry_ == this) return;
  // A connection that is in another registry is moved here.
  if (connection.registry_) connection.registry_->Remove(connection);
  connections_.push_back(&connection);
  connection.registry_ = this;
}

void ConnectionRegistry::Remove(Connection& connection) {
  connections_.erase(std::remove(connections_.begin(), connections_.end(), &connection),
                     connections_.end());
  // A back-link to another registry is left alone.
  if (connection.registry_ == this) connection.registry_ = nullptr;
}

}  // namespace dbtools
