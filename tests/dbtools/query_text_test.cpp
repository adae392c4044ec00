// The parts of the query component that need no database: parameter markers, the table of a
// SELECT, values and their conversions, the in-memory table and its cursor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbtools/db_values.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/nx_dataset.h"

namespace dbtools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each case gives the SQL, the text with every recognised marker replaced by ?, and the names in
// order of appearance. A name used twice is listed twice, so a binder needs one value per ? rather
// than one per name.
TEST(ParseSqlParameters, MarksNamesOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SELECT * FROM FIELDCOUNTERS WHERE TABLENAME =:tablename AND FIELDNAME =:fieldname",
       "SELECT * FROM FIELDCOUNTERS WHERE TABLENAME =? AND FIELDNAME =?",
       {"tablename", "fieldname"}},
      {"WHERE A = :a OR B = :a", "WHERE A = ? OR B = ?", {"a", "a"}},
      {"SELECT ':x', \":y\", [a:b] FROM T", "SELECT ':x', \":y\", [a:b] FROM T", {}},
      {"SELECT 'it''s :x', :y", "SELECT 'it''s :x', ?", {"y"}},
      {"SELECT a::text, :p::int", "SELECT a::text, ?::int", {"p"}},
      {"SELECT 1 -- :c\n, :d /* :e */", "SELECT 1 -- :c\n, ? /* :e */", {"d"}},
      {"SELECT :1, x := 2, :_ok, :Åsa", "SELECT :1, x := 2, ?, ?", {"_ok", "Åsa"}},
      {"SELECT ':unterminated", "SELECT ':unterminated", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const ParsedSql parsed = ParseSqlParameters(c.sql);
    EXPECT_EQ(parsed.text, c.text);
    EXPECT_EQ(parsed.names, c.names);
  }
}

// A value is present only when a SELECT reads from exactly one table. Commas, any JOIN, a derived
// table after FROM, other statements and a SELECT without FROM give none, while a subquery in the
// select list does not count against the outer table.
TEST(SingleTableOf, FindsTheOneTableOfASelect) {
  struct Case {
    const char* sql;
    bool single;
    const char* text;
    const char* schema;
    const char* name;
  };
  const Case cases[] = {
      {"SELECT * FROM FIELDCOUNTERS WHERE TABLENAME =?", true, "FIELDCOUNTERS", "",
       "FIELDCOUNTERS"},
      {"select * from KUNDER\r\nwhere PERSONNR =?", true, "KUNDER", "", "KUNDER"},
      {"SELECT k.* FROM dbo.KUNDER k ORDER BY 1", true, "dbo.KUNDER", "dbo", "KUNDER"},
      {"SELECT * FROM \"Kunder\" AS k;", true, "\"Kunder\"", "", "Kunder"},
      {"SELECT (SELECT 1 FROM X) AS A FROM T", true, "T", "", "T"},
      {"SELECT * FROM A, B", false},
      {"SELECT * FROM A JOIN B ON A.X = B.X", false},
      {"SELECT * FROM vaesto inner join posti ON x = y", false},
      {"SELECT * FROM (SELECT 1) AS S", false},
      {"UPDATE T SET A = 1", false},
      {"SELECT 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto table = SingleTableOf(c.sql);
    // ASSERT rather than EXPECT, since the fields are read through the optional below and must not
    // be touched when it is empty.
    ASSERT_EQ(table.has_value(), c.single);
    if (!table) continue;
    // text keeps the table as written, with schema prefix and quotes, while name drops both:
    // dbo.KUNDER gives schema dbo and name KUNDER, and the quoted Kunder gives name Kunder and an
    // empty schema.
    EXPECT_EQ(table->text, c.text);
    EXPECT_EQ(table->schema, c.schema);
    EXPECT_EQ(table->name, c.name);
  }
}

TEST(Values, ConvertLikeFieldAccess) {
  // The last field holds microseconds, so .5 becomes 500000; a time with no date falls on
  // 1899-12-30.
  EXPECT_EQ(ParseDateTime("2024-02-29 13:45:07.5"), (DateTime{2024, 2, 29, 13, 45, 7, 500000}));
  EXPECT_EQ(ParseDateTime("1970-05-17"), (DateTime{1970, 5, 17}));
  EXPECT_EQ(ParseDateTime("10:30:00"), (DateTime{1899, 12, 30, 10, 30}));
  // 2023 is no leap year, month 13 and hour 25 are out of range, and a two-digit year is not
  // accepted.
  for (const char* bad : {"2023-02-29", "2024-13-01", "24-01-01", "2024-01-01 25:00", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseDateTime(bad), std::nullopt);
  }
  // Trailing zeros of the fraction are dropped, so 120000 prints as .12, and a value at midnight
  // prints as a date only.
  EXPECT_EQ(FormatDateTime({2024, 2, 29, 13, 45, 7, 120000}), "2024-02-29 13:45:07.12");
  EXPECT_EQ(FormatDateTime({2024, 2, 29}), "2024-02-29");

  // An empty Value reads as "" and 0 rather than throwing. Strings are trimmed before parsing,
  // floats round to the nearest integer (2.6 to 3), and a comma works as decimal separator.
  EXPECT_EQ(ValueAsString(Value{}), "");
  EXPECT_EQ(ValueAsLargeInt(Value{}), 0);
  EXPECT_EQ(ValueAsLargeInt(Value{" 42 "}), 42);
  EXPECT_EQ(ValueAsLargeInt(Value{2.6}), 3);
  EXPECT_DOUBLE_EQ(ValueAsFloat(Value{"1,5"}), 1.5);
  EXPECT_EQ(ValueAsString(Value{0.1}), "0.1");
  // Numbers and dates convert by counting days from 1899-12-30: 2 days gives 1900-01-01, and noon
  // on that day adds half a day, giving 2.5.
  EXPECT_EQ(ValueAsDateTime(Value{std::int64_t{2}}), (DateTime{1900, 1, 1}));
  EXPECT_DOUBLE_EQ(ValueAsFloat(Value{DateTime{1900, 1, 1, 12}}), 2.5);
  EXPECT_THAT([] { ValueAsLargeInt(Value{"12a"}); },
              ::testing::ThrowsMessage<std::runtime_error>("'12a' is not a valid integer value"));
  EXPECT_THROW(ValueAsDateTime(Value{"2024-02-30"}), std::runtime_error);

  // Case folding covers non-ASCII letters, not only A to Z.
  EXPECT_TRUE(EqualsIgnoreCase("Åsa ÖBERG", "åsa öberg"));
  EXPECT_FALSE(EqualsIgnoreCase("a", "b"));
}

TEST(TNxVirtualTable, ColumnsFollowTheSelectList) {
  TNxVirtualTable table;
  // The select list is split on commas and each item trimmed, and the empty item between ,, makes
  // no column.
  table.FSQL.SetText("SELECT PatientID, SOPInstanceUID , StudyDate,,Modality FROM images");
  std::vector<std::string> names;
  for (const FieldDef& def : table.FieldDefs()) names.push_back(def.name);
  EXPECT_THAT(names, ElementsAre("PatientID", "SOPInstanceUID", "StudyDate", "Modality"));
  EXPECT_EQ(table.FieldDefs()[0].size, 255u);
  EXPECT_EQ(table.FieldDefs()[1].size, 64u);

  table.Open();
  table.Append();
  // Field lookup ignores letter case, unlike the matching of kept columns after a list change
  // below.
  table.FieldByName("patientid").SetString("19121212-1212");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);

  // A changed list closes the table, drops columns no longer named (exact letter case, as part
  // of the list) and adds the new ones after the kept ones.
  table.FSQL.SetText("select patientid, StudyDate, SeriesUID from x");
  EXPECT_FALSE(table.Active());
  names.clear();
  for (const FieldDef& def : table.FieldDefs()) names.push_back(def.name);
  // PatientID is not kept because the new list spells it patientid, so it is dropped and patientid
  // is added after StudyDate, the only column kept.
  EXPECT_THAT(names, ElementsAre("StudyDate", "patientid", "SeriesUID"));

  // Without both words nothing changes.
  table.FSQL.SetText("PatientID FROM x");
  EXPECT_EQ(table.FieldDefs().size(), 3u);
}

TEST(TNxDataSet, CursorEditInsertAndCancel) {
  TNxVirtualTable table;
  table.AddFieldDef("ID", FieldType::Integer, 0);
  table.AddFieldDef("NAME", FieldType::String, 20);
  table.Open();
  // On an open empty table the cursor is at both ends at once and every field reads as null.
  EXPECT_TRUE(table.Eof());
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.FieldByName("ID").IsNull());
  // Fields can only be set while the table is in Edit or Insert state.
  EXPECT_THROW(table.FieldByName("ID").SetInteger(1), std::runtime_error);

  table.Edit();  // empty: inserts
  EXPECT_EQ(table.State(), DataSetState::Insert);
  // A string set on an Integer field is converted and stored as a 64-bit integer.
  table.FieldByName("ID").SetString("1");
  EXPECT_EQ(table.FieldByName("ID").AsValue(), Value{std::int64_t{1}});
  table.FieldByName("NAME").SetString("a");
  table.Insert();  // posts the modified row first
  table.FieldByName("ID").SetInteger(2);
  table.Post();
  // Insert followed by Cancel discards the blank row, so only the two posted rows count.
  table.Insert();
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_THROW(table.FieldByName("ID").SetString("x"), std::runtime_error);

  table.First();
  std::vector<int> seen;
  // Next past the last row sets Eof, which ends the loop after both rows in the order they were
  // posted.
  while (!table.Eof()) {
    seen.push_back(table.FieldByName("ID").AsInteger());
    table.Next();
  }
  EXPECT_THAT(seen, ElementsAre(1, 2));
  table.First();
  table.Edit();
  table.FieldByName("NAME").SetString("changed");
  // Cancel on an edit restores the row's stored values instead of posting them.
  table.Cancel();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "a");
  EXPECT_THROW(table.FieldByName("nope"), std::runtime_error);
  // Close drops the rows, and cursor moves on a closed table throw.
  table.Close();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_THROW(table.First(), std::runtime_error);
}

}  // namespace
}  // namespace dbtools
