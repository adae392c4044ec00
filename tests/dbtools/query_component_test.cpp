// The query component, the toolkit's routines around it and the counters, run against real
// databases: every case once on SQLite and once on PostgreSQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbtools/message_routines.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/query_toolkit.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_messages.h"
#include "fakes/test_databases.h"

namespace dbtools {
namespace {

using fakes::DbEngine;
using fakes::TestDatabase;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The fixture gives each case a fresh database of the engine and nothing else.
class QueryComponentTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  // Skips the case when the engine's database cannot be created. CreateCounters adds the
  // FIELDCOUNTERS table that many cases use.
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(db_, GetParam());
    db_->CreateCounters();
  }

  // A connection as the application keeps it: the will-execute event attached, connected and
  // inside a transaction.
  std::unique_ptr<Connection> Connect(const std::string& name = "Database1") {
    // The will-execute event is attached before connecting, so the toolkit sees every command.
    // Because the connection is inside a transaction, cases commit before ReadOne, which reads on
    // another connection and sees only committed rows.
    auto connection = std::make_unique<Connection>(name, "TestForm");
    connection->ConnectionString = db_->ConnectionString();
    toolkit_.AttachWillExecute(*connection);
    connection->Connect();
    connection->BeginTrans();
    return connection;
  }

  // One value read on a connection of its own.
  std::string ReadOne(const std::string& sql) {
    // A plain connection with no event and no transaction. A result without rows gives "<no row>".
    Connection reader;
    reader.ConnectionString = db_->ConnectionString();
    reader.Connect();
    const StatementResult result = reader.Execute(sql);
    return result.rows.empty() ? "<no row>" : ValueAsString(result.rows[0][0]);
  }

  std::unique_ptr<TestDatabase> db_;
  fakes::FakeMessages messages_;
  // Declared after messages_, which it takes by reference.
  DatabaseToolkit toolkit_{messages_};
};

TEST_P(QueryComponentTest, ParametersOfEveryTypeAndNullRoundTrip) {
  db_->Exec(
      "CREATE TABLE NOTES (ID INTEGER PRIMARY KEY, NAME VARCHAR(60), BORN DATE, "
      "AMOUNT DOUBLE PRECISION, CHANGED TIMESTAMP)");
  auto connection = Connect();
  TNxAdoQuery insert;
  insert.SetConnection(connection.get());
  insert.SQL.Add("INSERT INTO NOTES (ID, NAME, BORN, AMOUNT, CHANGED)");
  insert.SQL.Add("VALUES (:id, :name, :born, :amount, :changed)");
  // Five distinct names give five parameters.
  ASSERT_EQ(insert.Params().Count(), 5);
  // Parameters are found by name in any letter case: "ID" finds :id.
  insert.Params().ParamByName("ID").SetInteger(1);
  insert.Params().ParamByName("name").SetText("Åsa Öberg € 𝄞");
  insert.Params().ParamByName("born").SetDateTime({1970, 5, 17});
  insert.Params().ParamByName("amount").SetNumber(1234.5);
  insert.Params().ParamByName("changed").SetDateTime({2024, 2, 29, 13, 45, 7});
  EXPECT_EQ(insert.ExecSQL(), 1);
  // Nulls keep the types set before, which PostgreSQL needs to place them.
  insert.Params().ParamByName("id").SetValue(std::int64_t{2});
  for (const char* name : {"name", "born", "amount", "changed"})
    insert.Params().ParamByName(name).SetNull();
  EXPECT_EQ(insert.ExecSQL(), 1);
  EXPECT_EQ(insert.RowsAffected(), 1);
  connection->CommitTrans();

  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("SELECT * FROM notes ORDER BY id");
  query.Open();
  // Field names are also matched without regard to letter case in the reads that follow.
  ASSERT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.FieldByName("Id").AsInteger(), 1);
  EXPECT_EQ(query.FieldByName("NAME").AsString(), "Åsa Öberg € 𝄞");
  EXPECT_EQ(query.FieldByName("born").AsDateTime(), (DateTime{1970, 5, 17}));
  EXPECT_DOUBLE_EQ(query.FieldByName("AMOUNT").AsFloat(), 1234.5);
  EXPECT_EQ(query.FieldByName("CHANGED").AsDateTime(), (DateTime{2024, 2, 29, 13, 45, 7}));
  query.Next();
  EXPECT_FALSE(query.Eof());
  EXPECT_TRUE(query.FieldByName("NAME").IsNull());
  // A null field reads as an empty string or as 0.
  EXPECT_EQ(query.FieldByName("NAME").AsString(), "");
  EXPECT_EQ(query.FieldByName("AMOUNT").AsInteger(), 0);
  query.Next();
  EXPECT_TRUE(query.Eof());
  EXPECT_THAT([&] { query.FieldByName("missing"); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("Field 'missing' not found")));
}

// Longer than one read from the driver, with characters outside the BMP across the joins; and
// each shorter text after a longer one in the same result comes back without the longer one's
// tail.
TEST_P(QueryComponentTest, TextsLongAndShortComeBackWholeOneAfterAnother) {
  db_->Exec("CREATE TABLE LONGTEXT (ID INTEGER PRIMARY KEY, BODY TEXT)");
  std::string longest;
  // 3001 steps alternate "a" on even i with Å𝄞 on odd i: 1501 a's and 1500 pairs. That is 4501
  // characters, 6001 UTF-16 units and 10501 UTF-8 bytes.
  for (int i = 0; i < 3001; ++i) longest += i % 2 ? "Å𝄞" : "a";
  // Shorter bodies, the empty one included, follow the longest one, so a leftover tail from an
  // earlier row would show up.
  const std::vector<std::string> bodies = {longest, "Öberg 𝄞 Ängelholm", "xy", "", "Å"};
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("INSERT INTO LONGTEXT VALUES (:id, :body)");
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    query.Params().ParamByName("id").SetInteger(static_cast<int>(i));
    query.Params().ParamByName("body").SetText(bodies[i]);
    query.ExecSQL();
  }
  query.SQL.SetText("SELECT BODY FROM LONGTEXT ORDER BY ID");
  query.Open();
  for (const std::string& body : bodies) {
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("body").AsString(), body);
    query.Next();
  }
}

// A character outside the BMP that straddles the end of one read from the driver is held back
// for the next read, which leaves the first one short of its buffer: the rest must still come.
TEST_P(QueryComponentTest, ACharacterOutsideTheBmpAcrossAReadBoundaryKeepsTheRestOfTheText) {
  db_->Exec("CREATE TABLE LONGTEXT (ID INTEGER PRIMARY KEY, BODY TEXT)");
  auto connection = Connect();
  TNxAdoQuery insert;
  insert.SetConnection(connection.get());
  insert.SQL.SetText("INSERT INTO LONGTEXT VALUES (:id, :body)");
  std::vector<std::string> bodies;
  // Around the reads' sizes (4095 and 8190 characters), so that one of them straddles.
  for (int before : {4092, 4093, 4094, 4095, 4096, 8189, 8190}) {
    // Each body puts one four-byte character after before a's, followed by 3000 b's and "end". For
    // example, 4095 a's place it right at the first read size.
    bodies.push_back(std::string(before, 'a') + "𝄞" + std::string(3000, 'b') + "end");
    insert.Params().ParamByName("id").SetInteger(static_cast<int>(bodies.size()));
    insert.Params().ParamByName("body").SetText(bodies.back());
    insert.ExecSQL();
  }
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("SELECT BODY FROM LONGTEXT ORDER BY ID");
  query.Open();
  for (const std::string& body : bodies) {
    ASSERT_FALSE(query.Eof());
    const std::string read = query.FieldByName("BODY").AsString();
    EXPECT_EQ(read.size(), body.size());
    // On a mismatch the lambda finds the first index that differs and reports it in the failure
    // text.
    EXPECT_TRUE(read == body) << "the text differs from character " << [&] {
      size_t i = 0;
      while (i < read.size() && i < body.size() && read[i] == body[i]) ++i;
      return i;
    }();
    query.Next();
  }
}

// Text written in a statement's own words and text bound as a parameter must be stored alike:
// a row read back and edited is found again by the values it was read with.
TEST_P(QueryComponentTest, TextInStatementsAndParametersIsStoredAlikeAndFoundAgainOnUpdate) {
  // Sixteen characters, as the LENGTH condition below expects.
  const std::string place = "Åby Övertorneå ö";
  db_->Exec("CREATE TABLE PLACES (ID INTEGER PRIMARY KEY, NAME VARCHAR(40), NOTE VARCHAR(40))");
  // Row 1 is written as literal text in the statement. Row 2 is written through parameters.
  db_->Exec("INSERT INTO PLACES VALUES (1, '" + place + "', '" + place + "')");
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("INSERT INTO PLACES VALUES (2, :name, :note)");
  query.Params().ParamByName("name").SetText(place);
  query.Params().ParamByName("note").SetText(place);
  query.ExecSQL();
  connection->CommitTrans();
  // A count of 2 means both rows compare equal to the literal and have the same length in
  // characters.
  EXPECT_EQ(
      ReadOne("SELECT COUNT(*) FROM PLACES WHERE NAME = '" + place + "' AND LENGTH(NAME) = 16"),
      "2");

  connection->BeginTrans();
  query.SQL.SetText("SELECT * FROM PLACES WHERE NAME = :name ORDER BY ID");
  query.Params().ParamByName("name").SetText(place);
  query.Open();
  for (int id : {1, 2}) {
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("NAME").AsString(), place) << id;
    query.Edit();
    // The old value of a changed column is one of the update's conditions.
    query.FieldByName("NOTE").SetString("ändrad " + std::to_string(id));
    // Posting finds each row again by the values it was read with, so both rows being updated
    // shows the text matches as stored.
    query.Post();
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
  connection->CommitTrans();
  EXPECT_EQ(ReadOne("SELECT NOTE FROM PLACES WHERE ID = 1"), "ändrad 1");
  EXPECT_EQ(ReadOne("SELECT NOTE FROM PLACES WHERE ID = 2"), "ändrad 2");
}

TEST_P(QueryComponentTest, RepeatedParameterBindsEveryPlaceAndQuotedColonsStayText) {
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  // Colons inside quotes stay text. :p and :P are one parameter, bound at both places.
  query.SQL.SetText("SELECT ':notparam' AS A, :p AS B, '10:30' AS C, :P AS D");
  ASSERT_EQ(query.Params().Count(), 1);
  query.Params().ParamByName("p").SetText("x");
  query.Open();
  EXPECT_EQ(query.FieldByName("A").AsString(), ":notparam");
  EXPECT_EQ(query.FieldByName("B").AsString(), "x");
  EXPECT_EQ(query.FieldByName("C").AsString(), "10:30");
  EXPECT_EQ(query.FieldByName("D").AsString(), "x");
}

TEST_P(QueryComponentTest, InsertAndEditArePostedAsStatements) {
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("SELECT * FROM FIELDCOUNTERS ORDER BY FIELDNAME");
  query.Open();
  EXPECT_TRUE(query.Eof());
  for (const auto& [field, counter] : {std::pair{"a", 1}, std::pair{"b", 2}}) {
    // Inserts into an open, empty result and posts each row as an INSERT.
    query.Insert();
    query.FieldByName("TABLENAME").SetString("T");
    query.FieldByName("FIELDNAME").SetString(field);
    query.FieldByName("COUNTER").SetInteger(counter);
    query.Post();
  }
  connection->CommitTrans();
  EXPECT_EQ(ReadOne("SELECT COUNT(*) FROM FIELDCOUNTERS"), "2");

  connection->BeginTrans();
  query.Close();
  query.Open();
  // Locate runs on the reopened result, which now holds both rows.
  ASSERT_TRUE(query.Locate("FIELDNAME", {"a"}));
  query.Edit();
  query.FieldByName("COUNTER").SetString("5");  // converted to the column's type
  query.Post();
  connection->CommitTrans();
  EXPECT_EQ(ReadOne("SELECT COUNTER FROM FIELDCOUNTERS WHERE FIELDNAME = 'a'"), "5");
  EXPECT_EQ(ReadOne("SELECT COUNTER FROM FIELDCOUNTERS WHERE FIELDNAME = 'b'"), "2");
}

TEST_P(QueryComponentTest, WithoutPrimaryKeyEveryColumnKeysTheUpdateNullsIncluded) {
  db_->Exec("CREATE TABLE LOOSE (A INTEGER, B VARCHAR(20), C VARCHAR(20))");
  db_->Exec("INSERT INTO LOOSE VALUES (1, 'x', NULL)");
  db_->Exec("INSERT INTO LOOSE VALUES (1, 'x', 'y')");
  db_->Exec("INSERT INTO LOOSE VALUES (2, 'x', NULL)");
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("SELECT * FROM LOOSE");
  query.Open();
  // A null in the key matches only the first row. Only one row may change, so the update must
  // compare C with IS NULL and key on every column.
  ASSERT_TRUE(query.Locate("A;C", {std::int64_t{1}, Value{}}));
  query.Edit();
  query.FieldByName("B").SetString("z");
  query.Post();
  connection->CommitTrans();
  EXPECT_EQ(ReadOne("SELECT COUNT(*) FROM LOOSE WHERE B = 'z'"), "1");
  EXPECT_EQ(ReadOne("SELECT COUNT(*) FROM LOOSE WHERE B = 'z' AND A = 1 AND C IS NULL"), "1");
}

// Two workstations read the same counter; the first writes it; the second's write must not
// overwrite it unseen.
TEST_P(QueryComponentTest, ChangedRowMakesTheSecondPostFailWithRowNotFound) {
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('Kunder', 'patientnr', 41)");
  auto first = Connect("Database1");
  // A second connection under another name, standing in for a second workstation.
  auto second = Connect("lopnrDatabase");
  TNxAdoQuery firstQuery, secondQuery;
  for (auto [query, connection] :
       {std::pair{&firstQuery, first.get()}, std::pair{&secondQuery, second.get()}}) {
    query->SetConnection(connection);
    query->SQL.SetText(kCounterSql);
    query->Params().ParamByName("tablename").SetText("Kunder");
    query->Params().ParamByName("fieldname").SetText("patientnr");
    query->Open();
    ASSERT_EQ(query->FieldByName("COUNTER").AsInteger(), 41);
  }
  firstQuery.Edit();
  firstQuery.FieldByName("COUNTER").SetInteger(42);
  // The first edit is posted and committed, so the stored counter is now 42.
  firstQuery.Post();
  first->CommitTrans();

  secondQuery.Edit();
  secondQuery.FieldByName("COUNTER").SetInteger(42);
  std::string error;
  try {
    // The second post still looks for 41, finds no row and throws.
    secondQuery.Post();
  } catch (const DatabaseError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, kRowNotFound);
  EXPECT_EQ(secondQuery.State(), DataSetState::Edit);  // the caller can still cancel
  secondQuery.Cancel();
  second->RollbackTrans();
  EXPECT_EQ(ReadOne("SELECT COUNTER FROM FIELDCOUNTERS"), "42");

  // What the user is then shown.
  fakes::FakeDialogs dialogs;
  MessageRoutines routines(dialogs);
  // Wraps the error in the prefix, as a caller that failed to save would.
  routines.ShowError("Det gick inte att spara värdet!\r\r" + error);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  // The dialog is an error whose text is the prefix followed by the advice lines.
  EXPECT_EQ(dialogs.shown[0].text,
            "Det gick inte att spara värdet!\r\r"
            "Uppgifterna kan ha ändrats av en annan användare.\r"
            "Om möjligt, kopiera dina ändringar till klippbordet.\r\r"
            "Tryck sedan Ångra för att se de aktuella uppgifterna.");
}

TEST_P(QueryComponentTest, LocateByKeyColumnsWithAndWithoutLetterCase) {
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('DICOMSETTINGS', 'USEONLYDICOM', 1)");
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('dicomsettings', 'usecitrixae', 2)");
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("SELECT * FROM FIELDCOUNTERS");
  query.Open();
  const std::vector<Value> key{"DICOMSETTINGS", "USECITRIXAE"};
  // The stored key is lower case, so an exact-case search fails and a case-insensitive one finds
  // the second row.
  EXPECT_FALSE(query.Locate("TABLENAME;FIELDNAME", key));
  ASSERT_TRUE(query.Locate("TABLENAME;FIELDNAME", key, {.caseInsensitive = true}));
  EXPECT_EQ(query.FieldByName("COUNTER").AsInteger(), 2);
  // The column name is matched in any letter case.
  ASSERT_TRUE(query.Locate("counter", {std::int64_t{1}}));
  EXPECT_EQ(query.FieldByName("FIELDNAME").AsString(), "USEONLYDICOM");
  EXPECT_TRUE(query.Locate("FIELDNAME", {"usecit"}, {.partialKey = true}));
  EXPECT_FALSE(query.Locate("FIELDNAME", {"nothing"}));
  // A failed Locate leaves the cursor on the row the last successful Locate found, the partial
  // match.
  EXPECT_EQ(query.FieldByName("FIELDNAME").AsString(), "usecitrixae");  // not moved
}

TEST_P(QueryComponentTest, QueryLifecycle) {
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('A', 'x', 1)");
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('A', 'y', 2)");
  auto connection = Connect();
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  // The default lock type is Optimistic.
  EXPECT_EQ(query.GetLockType(), LockType::Optimistic);
  query.SetLockType(LockType::ReadOnly);
  query.SQL.SetText("SELECT * FROM FIELDCOUNTERS");
  query.Open();
  // A read-only result cannot be edited, and its lock type cannot change while it is open.
  EXPECT_THROW(query.Edit(), std::runtime_error);
  EXPECT_THROW(query.SetLockType(LockType::Optimistic), std::runtime_error);
  query.Last();
  EXPECT_TRUE(query.Eof());
  // After Last, Eof is already true here, and RecNo is 2.
  EXPECT_EQ(query.RecNo(), 2);

  // A change of the text closes the query.
  query.SQL.Add("WHERE COUNTER > 1");
  EXPECT_FALSE(query.Active());

  query.SQL.SetText("UPDATE FIELDCOUNTERS SET COUNTER = COUNTER + 10 WHERE TABLENAME = :t");
  query.Params().ParamByName("t").SetText("A");
  // The update reports the two 'A' rows it changed.
  EXPECT_EQ(query.ExecSQL(), 2);
  // A statement without a result set cannot be opened, and the query stays closed.
  EXPECT_THAT([&] { query.Open(); },
              ::testing::ThrowsMessage<DatabaseError>(HasSubstr("does not return a result set")));
  EXPECT_FALSE(query.Active());
}

TEST_P(QueryComponentTest, CountersAreReadAndStored) {
  auto connection = Connect();
  TNxAdoQuery toolkitQuery;
  toolkitQuery.SetConnection(connection.get());
  // The toolkit runs counter statements on this caller-owned query.
  toolkit_.ToolkitQuery = &toolkitQuery;

  // A counter that does not exist reads as -1.
  EXPECT_EQ(toolkit_.GetCounterValue("Kunder", "patientnr"), -1);
  toolkit_.SetCounterValue("Kunder", "patientnr", 17);
  EXPECT_EQ(toolkit_.GetCounterValue("Kunder", "patientnr"), 17);
  // The second Set updates the row the first one inserted, so only one row with 18 remains.
  toolkit_.SetCounterValue("Kunder", "patientnr", 18);
  EXPECT_EQ(toolkit_.GetCounterValue("Kunder", "patientnr"), 18);
  EXPECT_EQ(ReadOne("SELECT COUNT(*) FROM FIELDCOUNTERS"), "1");
  EXPECT_EQ(ReadOne("SELECT COUNTER FROM FIELDCOUNTERS"), "18");

  // Stored in lower case, found where the database compares without letter case.
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('dicomsettings', 'useonlydicom', 1)");
  // An upper-case request finds the lower-case row.
  EXPECT_EQ(toolkit_.GetCounterValue("DICOMSETTINGS", "USEONLYDICOM"), 1);
  toolkit_.SetCounterValue("DICOMSETTINGS", "USEONLYDICOM", 0);
  EXPECT_EQ(ReadOne("SELECT COUNTER FROM FIELDCOUNTERS WHERE FIELDNAME = 'useonlydicom'"), "0");

  EXPECT_THAT(messages_.notices, IsEmpty());
  EXPECT_THAT(messages_.errors, IsEmpty());
  // Each operation is a whole unit of work, and leaves the query closed with its statement.
  EXPECT_FALSE(connection->InTransaction());
  EXPECT_FALSE(toolkitQuery.Active());
  // The query keeps kCounterSql as its text, with the line break that ends each SQL line.
  EXPECT_EQ(toolkitQuery.SQL.Text(), std::string(kCounterSql) + "\r\n");
}

TEST_P(QueryComponentTest, CounterErrorsAreShownAndEndTheTransaction) {
  auto connection = Connect();
  TNxAdoQuery toolkitQuery;
  toolkitQuery.SetConnection(connection.get());
  toolkit_.ToolkitQuery = &toolkitQuery;
  // Without the table, every counter statement fails.
  db_->Exec("DROP TABLE FIELDCOUNTERS");

  // A failed Get returns -1 and shows one notice: the prefix plus the reason.
  EXPECT_EQ(toolkit_.GetCounterValue("Kunder", "patientnr"), -1);
  ASSERT_EQ(messages_.notices.size(), 1u);
  EXPECT_THAT(messages_.notices[0], StartsWith("Det gick inte att hämta värdet!\r\r"));
  EXPECT_GT(messages_.notices[0].size(), std::string("Det gick inte att hämta värdet!\r\r").size());

  // A failed Set goes to errors instead of notices and ends the transaction.
  toolkit_.SetCounterValue("Kunder", "patientnr", 1);
  ASSERT_EQ(messages_.errors.size(), 1u);
  EXPECT_THAT(messages_.errors[0], StartsWith("Det gick inte att spara värdet!\r\r"));
  EXPECT_FALSE(connection->InTransaction());
}

TEST_P(QueryComponentTest, EmptyCounterNameGivesMinusOneWithoutTouchingTheDatabase) {
  Connection connection;  // never connected
  connection.ConnectionString = db_->ConnectionString();
  int commands = 0;
  connection.OnWillExecute = [&](Connection&) { ++commands; };
  TNxAdoQuery toolkitQuery;
  toolkitQuery.SetConnection(&connection);
  toolkit_.ToolkitQuery = &toolkitQuery;
  // A name of only whitespace, or an empty one, gives -1 before any command runs: no will-execute
  // call and no connect.
  EXPECT_EQ(toolkit_.GetCounterValue(" \t", "patientnr"), -1);
  EXPECT_EQ(toolkit_.GetCounterValue("Kunder", ""), -1);
  EXPECT_EQ(commands, 0);
  EXPECT_FALSE(connection.Connected());
  EXPECT_THAT(messages_.notices, IsEmpty());
}

TEST_P(QueryComponentTest, OpenQueryOnTheToolkitConnection) {
  db_->Exec("INSERT INTO FIELDCOUNTERS VALUES ('A', 'x', 1)");
  auto connection = Connect();
  // Leaves no transaction; OpenQuery starts one, as the check below shows.
  connection->RollbackTrans();
  TNxAdoQuery toolkitQuery;
  toolkitQuery.SetConnection(connection.get());
  toolkit_.ToolkitQuery = &toolkitQuery;

  // false asks for a ReadOnly query and true for an Optimistic one.
  auto query = toolkit_.OpenQuery("SELECT * FROM FIELDCOUNTERS", false);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->RecordCount(), 1);
  EXPECT_EQ(query->GetLockType(), LockType::ReadOnly);
  EXPECT_TRUE(connection->InTransaction());
  EXPECT_EQ(toolkit_.OpenQuery("SELECT * FROM FIELDCOUNTERS", true)->GetLockType(),
            LockType::Optimistic);

  // Invalid SQL returns null and reports an error that names the statement and includes the
  // driver's SQLSTATE.
  EXPECT_EQ(toolkit_.OpenQuery("SELEKT nonsense", false), nullptr);
  ASSERT_EQ(messages_.errors.size(), 1u);
  EXPECT_THAT(messages_.errors[0],
              StartsWith("Det gick inte att utföra SQL-frågan: SELEKT nonsense!\r\r"));
  EXPECT_THAT(messages_.errors[0], HasSubstr("SQLSTATE"));
}

TEST_P(QueryComponentTest, RestartTransactionReopensOnlyTheMarkedOpenQueries) {
  auto connection = Connect();
  TNxAdoQuery markedOpen, unmarkedOpen, markedClosed;
  for (TNxAdoQuery* query : {&markedOpen, &unmarkedOpen, &markedClosed}) {
    query->SetConnection(connection.get());
    query->SQL.SetText("SELECT * FROM FIELDCOUNTERS");
  }
  // Tag 1 marks the application's queries that should survive a restart.
  markedOpen.Tag = 1;
  markedClosed.Tag = 1;
  markedOpen.Open();
  unmarkedOpen.Open();
  TNxAdoQuery toolkitQuery;
  toolkitQuery.SetConnection(connection.get());
  toolkit_.ToolkitQuery = &toolkitQuery;
  auto callersQuery = toolkit_.OpenQuery("SELECT * FROM FIELDCOUNTERS", false);
  ASSERT_NE(callersQuery, nullptr);
  // An uncommitted row that the restart's rollback must remove.
  connection->Execute("INSERT INTO FIELDCOUNTERS VALUES ('uncommitted', 'x', 1)");

  // Returns 2 here, the number of queries tagged 1. Only a tagged query that was open is reopened,
  // the closed one has its tag reset, an untagged one is closed, and the toolkit's result is not
  // touched.
  EXPECT_EQ(toolkit_.RestartTransaction(*connection), 2);
  EXPECT_TRUE(markedOpen.Active());
  EXPECT_FALSE(unmarkedOpen.Active());
  EXPECT_FALSE(markedClosed.Active());
  EXPECT_EQ(markedClosed.Tag, 0);
  EXPECT_TRUE(callersQuery->Active());     // not the application's: left alone
  EXPECT_EQ(markedOpen.RecordCount(), 0);  // the uncommitted row was rolled back
  EXPECT_TRUE(connection->InTransaction());
  EXPECT_THAT(messages_.errors, IsEmpty());
}

TEST_P(QueryComponentTest, DisconnectedConnectionIsConnectedAgainBeforeTheNextCommand) {
  auto connection = Connect();
  // A command on a disconnected connection reconnects it and starts a transaction again without
  // asking.
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());
  TNxAdoQuery query;
  query.SetConnection(connection.get());
  query.SQL.SetText("SELECT COUNT(*) AS N FROM FIELDCOUNTERS");
  query.Open();
  EXPECT_EQ(query.FieldByName("n").AsInteger(), 0);
  EXPECT_TRUE(connection->Connected());
  EXPECT_TRUE(connection->InTransaction());
  EXPECT_THAT(messages_.questions, IsEmpty());
}

// Each case runs once per engine, and the engine name is part of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, QueryComponentTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const ::testing::TestParamInfo<DbEngine>& info) {
                           return std::string(fakes::EngineName(info.param));
                         });

#ifndef _WIN32  // the Windows driver manager hands a narrow driver its own code page
// The text of a connection string reaches the driver as UTF-8 whatever its length (one
// character longer in UTF-8 than in UTF-16, then more): here the name of a database file, which
// SQLite reports back.
TEST(ConnectionStringText, ReachesTheDriverAsUtf8) {
  std::string unavailable;
  const auto db = TestDatabase::Create(DbEngine::Sqlite, unavailable);
  const std::string& base = db->ConnectionString();
  // 9 is the length of "Database=". The stem runs from there up to ".db;".
  const size_t start = base.find("Database=") + 9;
  const std::string stem = base.substr(start, base.find(".db;", start) - start);
  // File names with one, two and many non-ASCII characters.
  for (const std::string name : {"ö", "öä", "Åby Övertorneå"}) {
    const std::string file = stem + "-" + name + ".db";
    {
      Connection connection;
      connection.ConnectionString = "Driver=SQLite3;Database=" + file + ";";
      connection.Connect();
      const StatementResult result = connection.Execute("PRAGMA database_list");
      ASSERT_FALSE(result.rows.empty());
      // The third column of SQLite's database_list is the path of the open file.
      EXPECT_EQ(ValueAsString(result.rows[0][2]), file);
    }
    // Runs after the connection's scope has closed, and removes the test file.
    fakes::RunHostShell("rm -f -- '" + file + "'");
  }
}
#endif

TEST(OnDatabaseWillExecuteTest, AFailedReconnectAsksOncePerFault) {
  fakes::FakeMessages messages;
  DatabaseToolkit toolkit(messages);
  Connection connection("Database1");
  // No such driver exists, so every connect fails.
  connection.ConnectionString = "Driver={No Such Floater Driver};";
  toolkit.AttachWillExecute(connection);
  TNxAdoQuery query;
  query.SetConnection(&connection);
  query.SQL.SetText("SELECT 1");
  const auto open = [&] { query.Open(); };

  // No: the command fails with the reason the connect gave.
  messages.answers = {Answer::No};
  // Answering No makes the command fail with the reason the connect gave.
  EXPECT_THAT(open, ::testing::ThrowsMessage<DatabaseError>(HasSubstr("No Such Floater Driver")));
  ASSERT_EQ(messages.questions.size(), 1u);
  EXPECT_THAT(messages.questions[0],
              StartsWith("Databasanslutningen har avbrutits på ett felaktigt sätt!\rOch det "
                         "automatiska återanslutningsförsöket resulterade i följande fel:\r\r"));
  EXPECT_THAT(messages.questions[0], ::testing::EndsWith("\r\rFörsöka ansluta igen?"));
  EXPECT_THAT(messages.questions[0], HasSubstr("SQLSTATE"));

  // The same fault at the next commands: answered already, so not asked again.
  EXPECT_THAT(open, ::testing::ThrowsMessage<DatabaseError>(HasSubstr("No Such Floater Driver")));
  EXPECT_THAT(open, ::testing::ThrowsMessage<DatabaseError>(HasSubstr("No Such Floater Driver")));
  EXPECT_EQ(messages.questions.size(), 1u);

  // Another connection's fault is its own question. Yes: the second attempt's error goes to the
  // command.
  Connection other("Q9Database");
  other.ConnectionString = connection.ConnectionString;
  toolkit.AttachWillExecute(other);
  query.SetConnection(&other);
  messages.answers = {Answer::Yes};
  // Answering Yes reconnects once more, and that attempt's error reaches the command. The question
  // count rises to 2.
  EXPECT_THAT(open, ::testing::ThrowsMessage<DatabaseError>(HasSubstr("No Such Floater Driver")));
  EXPECT_EQ(messages.questions.size(), 2u);
}

}  // namespace
}  // namespace dbtools
