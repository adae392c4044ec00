// The update server's row of the counters table, on SQLite and on PostgreSQL.
#include "update/server_row.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes/fake_messages.h"
#include "fakes/test_databases.h"

namespace update {
namespace {

using fakes::DbEngine;

// Each test runs once per engine given by the parameter, against a fresh counters table.
class ServerRowTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(db_, GetParam());
    db_->CreateCounters();
    connection_.ConnectionString = db_->ConnectionString();
    // The connection is opened before the query is attached, and the toolkit reads through that
    // query.
    connection_.Connect();
    query_.SetConnection(&connection_);
    toolkit_.ToolkitQuery = &query_;
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  dbtools::Connection connection_;
  dbtools::TNxAdoQuery query_;
  fakes::FakeMessages messages_;
  // toolkit_ is declared after messages_, so the messages it takes by reference exist when it is
  // built.
  dbtools::DatabaseToolkit toolkit_{messages_};
};

TEST_P(ServerRowTest, MissingThenWrittenThenRead) {
  // A counters row under another name does not count as the server row.
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('Internet', 'AutoUppdateraTovald32', 1)");
  EXPECT_EQ(ReadServerRow(toolkit_), std::nullopt);
  // The written row is read back through the same toolkit, with its host and port unchanged.
  WriteServerRow(toolkit_, {"update.clinic.local", 108});
  const std::optional<ServerEndpoint> row = ReadServerRow(toolkit_);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->host, "update.clinic.local");
  EXPECT_EQ(row->port, 108);
  EXPECT_TRUE(messages_.errors.empty());
}

TEST_P(ServerRowTest, WithoutConnectionItRaises) {
  // Without a query the read raises instead of returning an empty optional.
  toolkit_.ToolkitQuery = nullptr;
  EXPECT_THROW(ReadServerRow(toolkit_), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerRowTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const ::testing::TestParamInfo<DbEngine>& info) {
                           // Each instance is named after its engine, so failures name the
                           // database.
                           return std::string(fakes::EngineName(info.param));
                         });

}  // namespace
}  // namespace update
