#pragma once
// A database connection as the system's code uses it: a connection string, connect and
// disconnect, transactions, the will-execute event, and the queries attached to it. Outside a
// transaction every statement commits on its own; inside one nothing does until CommitTrans.
#include <functional>
#include <string>
#include <vector>

#include "dbtools/odbc.h"

namespace dbtools {

class ConnectionRegistry;
class TNxAdoQuery;

class Connection {
 public:
  explicit Connection(std::string name = {}, std::string ownerName = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The component's name and that of the form or data module holding it, for messages.
  std::string Name;
  std::string OwnerName;
  // Used by the next Connect; an ODBC connection string.
  std::string ConnectionString;
  // How long the connection may keep its caller waiting; used by the next Connect.
  DatabaseLimits Limits;
  int Tag = 0;
  // Called before every command on the connection, so that a handler can connect it first.
  std::function<void(Connection&)> OnWillExecute;

  // Connects without a login prompt; nothing when already connected. A connection that was lost
  // is first closed.
  void Connect();
  // Rolls back what is uncommitted and closes. Attached queries keep their rows.
  void Disconnect();
  // Connected, and not known to have lost its link to the server.
  bool Connected() const;
  // Connected by the program and not disconnected since, whether or not the link has dropped
  // meanwhile: the next command reconnects a lost link through the will-execute event.
  bool Opened() const { return opened_; }

  // Connects first when not connected, as the platform's connection did. Nothing when a
  // transaction is already open (ODBC has no nested transactions).
  void BeginTrans();
  void CommitTrans();
  // A roll back on a connection that turns out to be lost succeeds: the server has discarded the
  // transaction with the session.
  void RollbackTrans();
  bool InTransaction() const;

  // Runs one statement ("?" markers for the parameters) after the will-execute event. When the
  // link to the server turns out to be lost at the first statement of a transaction, nothing of
  // the transaction is lost with it: the event gets the chance to reconnect and the statement
  // runs once more. Later in a transaction the error is raised, since earlier work is gone.
  StatementResult Execute(const std::string& sql,
                          const std::vector<StatementParameter>& params = {});
  std::vector<std::string> PrimaryKeyColumns(const std::string& schema, const std::string& table);

  // The queries whose connection this is, in the order they were attached.
  const std::vector<TNxAdoQuery*>& Queries() const { return queries_; }

 private:
  friend class ConnectionRegistry;
  friend class TNxAdoQuery;

  void Attach(TNxAdoQuery* query);
  void Detach(TNxAdoQuery* query);
  void FireWillExecute();
  void MarkLost();
  void RequireOpen() const;
  void ResetTransaction();
  void StartOdbcTransaction();
  void EndTransaction(bool commit);
  StatementResult RunStatement(const std::string& sql,
                               const std::vector<StatementParameter>& params);

  OdbcConnection odbc_;
  bool lost_ = false;
  bool opened_ = false;
  bool deferBegin_ = false;         // the transaction starts with its first write (SQLite)
  bool inTransaction_ = false;      // begun, as the callers see it
  bool odbcTransaction_ = false;    // automatic commit is off at the driver
  bool workInTransaction_ = false;  // a statement has run since the transaction began
  bool firingWillExecute_ = false;
  std::vector<TNxAdoQuery*> queries_;
  ConnectionRegistry* registry_ = nullptr;
};

// The application's connections in their component order: what the suspend and resume
// handling walks. A connection leaves the registry when it is destroyed.
class ConnectionRegistry {
 public:
  ConnectionRegistry() = default;
  ~ConnectionRegistry();
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // Adds at the end; a connection is in at most one registry, once.
  void Add(Connection& connection);
  void Remove(Connection& connection);
  const std::vector<Connection*>& Connections() const { return connections_; }

 private:
  std::vector<Connection*> connections_;
};

}  // namespace dbtools
