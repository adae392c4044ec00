#include "dbtools/query_toolkit.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace dbtools {

std::string ReconnectQuestion(const std::string& errorText) {
  return "Databasanslutningen har avbrutits på ett felaktigt sätt!\rOch det automatiska "
         "återanslutningsförsöket resulterade i följande fel:\r\r" +
         errorText + "\r\rFörsöka ansluta igen?";
}

Connection& DatabaseToolkit::ToolkitConnection() const {
  if (!ToolkitQuery || !ToolkitQuery->GetConnection())
    throw std::runtime_error("The toolkit has no database connection");
  return *ToolkitQuery->GetConnection();
}

std::unique_ptr<TNxAdoQuery> DatabaseToolkit::OpenQuery(const std::string& sql, bool editable) {
  auto query = std::make_unique<TNxAdoQuery>(QueryOwner::None);
  try {
    Connection& connection = ToolkitConnection();
    query->SetConnection(&connection);
    if (!connection.InTransaction()) connection.BeginTrans();
    query->SetLockType(editable ? LockType::Optimistic : LockType::ReadOnly);
    query->SQL.Add(sql);
    query->Open();
    return query;
  } catch (const std::exception& error) {
    messages_.ShowError("Det gick inte att utföra SQL-frågan: " + sql + "!\r\r" + error.what());
    return nullptr;
  }
}

int DatabaseToolkit::RestartTransaction(Connection& connection) {
  int openCount = 0;
  try {
    for (TNxAdoQuery* query : std::vector<TNxAdoQuery*>(connection.Queries())) {
      if (query->Owner() != QueryOwner::Application) continue;
      if (query->Active()) {
        ++openCount;
        query->Close();
      } else {
        query->Tag = 0;
      }
    }
    if (connection.InTransaction()) connection.RollbackTrans();
    connection.BeginTrans();
  } catch (const std::exception& error) {
    messages_.ShowError(std::string("Det gick inte att starta om transaktionen!\r\r") +
                        error.what());
  }
  for (TNxAdoQuery* query : std::vector<TNxAdoQuery*>(connection.Queries()))
    if (query->Owner() == QueryOwner::Application && query->Tag == 1) query->Open();
  return openCount;
}

void DatabaseToolkit::OnDatabaseWillExecute(Connection& connection) {
  FaultMemory& asked = reconnectFaults_[&connection];
  if (connection.Connected()) {
    asked.Clear();
    return;
  }
  try {
    connection.Connect();
    connection.BeginTrans();
    asked.Clear();
  } catch (const std::exception& error) {
    // While the same fault lasts (the server still down) the user has answered already: the
    // command fails without a question, and the caller says so in its own way.
    if (!asked.IsNew(connection.Name, error)) throw;
    // Declined: the command would fail on the closed connection; it fails with the reason.
    if (messages_.AskYesNo(ReconnectQuestion(error.what())) != Answer::Yes) throw;
    // An error now goes to the command that was about to run.
    connection.Connect();
    connection.BeginTrans();
    asked.Clear();
  }
}

void DatabaseToolkit::AttachWillExecute(Connection& connection) {
  connection.OnWillExecute = [this](Connection& c) { OnDatabaseWillExecute(c); };
}

}  // namespace dbtools
