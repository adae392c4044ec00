/*
 * Tests ToolButton against a real TOOLS table, once per database engine, with fake components,
 * desktop, shell and icons standing in for the screen and the system. Each test writes rows
 * through ToolRow and Sql, builds a fresh button with Button or SetUpButton, and then checks what
 * the fakes recorded. For SetUp, that is the tool button's visibility, enabled state, hint and
 * Tag, the journal button's width and caption, and the glyph request. For ToolButtonClick, that is
 * windows restored or raised and programs opened by the shell.
 */
#include "app/tool_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_shell.h"
#include "fakes/test_databases.h"

namespace app {
namespace {

using fakes::DbEngine;

// The program file that rows point at; a row counts as this program in other letter cases and even
// in another folder, as the "lower-case path" and "later row" cases show.
constexpr char kZephan[] = "C:\\Program Files\\Zephan\\ZEPHAN.EXE";
// The folder a click is expected to pass to the shell: the program file's own directory.
constexpr char kZephanFolder[] = "C:\\Program Files\\Zephan";

// Records each glyph request as "button <- file" so a test can compare the exact calls, or throws
// when fails is set.
class FakeIcons : public ProgramIcons {
 public:
  void SetGlyphFromProgram(std::string_view button, const std::string& programFile) override {
    // Throwing here lets a test check which state SetUp had already reached when the glyph, its
    // last step, fails.
    if (fails) throw std::runtime_error("no icon in " + programFile);
    glyphs.push_back(std::string(button) + " <- " + programFile);
  }
  bool fails = false;
  std::vector<std::string> glyphs;
};

// A TOOLS row; an empty optional is written as NULL.
struct ToolRow {
  // Becomes the button's Tag when its row is set up, and is the key ToolButtonClick is given.
  int lopnr;
  // Has no default, so a brace list such as {1, path} leaves every later field at its default.
  std::optional<std::string> path;
  std::optional<std::string> name = "Zephan";
  // "T" marks a system application, which the cases show is never set up.
  std::optional<std::string> system = "F";
  std::optional<std::string> formType = "TZephanMainForm";
  std::optional<std::string> parameters = "/clinic 7";
  // "T" makes a click look for a running window of FORMTYPE before starting anything.
  std::optional<std::string> checkIfRunning = "F";
};

// Quotes the text as given, without escaping, so test values must contain no apostrophe; "F"
// becomes 'F' and an empty optional becomes NULL.
std::string Sql(const std::optional<std::string>& text) {
  return text ? "'" + *text + "'" : "NULL";
}

// The parameter is the database engine, so every test runs once for each engine listed at the end.
class ToolButtonTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    CREATE_TEST_DATABASE_OR_SKIP(db_, GetParam());
    db_->LoadSchema("journal");
    // The connection the button reads through must point at this test database before any button
    // is built.
    database1_.ConnectionString = db_->ConnectionString();
    database1_.Connect();
  }

  void Add(const ToolRow& row) {
    db_->Exec("INSERT INTO TOOLS (LOPNR, APPLICATIONPATH, APPLICATIONNAME, SYSTEMAPPLICATION, "
              "FORMTYPE, PARAMETERS, CHECKIFRUNNING) VALUES (" +
              std::to_string(row.lopnr) + ", " + Sql(row.path) + ", " + Sql(row.name) + ", " +
              Sql(row.system) + ", " + Sql(row.formType) + ", " + Sql(row.parameters) + ", " +
              Sql(row.checkIfRunning) + ")");
  }

  // Each call replaces button_, destroying the previous button, so every case starts from a button
  // with no state carried over.
  ToolButton& Button() {
    button_ = std::make_unique<ToolButton>(
        database1_, ToolButtonPorts{components_, desktop_, shell_, icons_});
    return *button_;
  }
  // button_ is assigned before SetUp runs, so a test can still inspect the button after SetUp
  // throws.
  ToolButton& SetUpButton() {
    ToolButton& button = Button();
    button.SetUp();
    return button;
  }

  std::unique_ptr<fakes::TestDatabase> db_;
  dbtools::Connection database1_{"Database1", "OrvenaFloaterFrm"};
  fakes::FakeComponents components_;
  fakes::FakeDesktop desktop_;
  fakes::FakeShell shell_;
  FakeIcons icons_;
  // Declared last so it is destroyed first, before the connection and fakes it was given.
  std::unique_ptr<ToolButton> button_;
};

TEST_P(ToolButtonTest, SetUpFromTheToolsTable) {
  const std::string lower = "c:\\program files\\zephan\\zephan.exe";
  // For example, in "later row's file missing", row 1 sets up a visible, enabled button with Tag 1
  // and hint "Zephan". Row 2's file is absent, so it only disables the button, leaving Tag and
  // hint as row 1 set them.
  struct Case {
    const char* name;
    std::vector<ToolRow> rows;
    std::vector<std::string> existing;
    bool visible, enabled;
    int tag;
    std::string hint;
  } cases[] = {
      {"no rows", {}, {kZephan}, false, false, 0, ""},
      {"another program only", {{1, "C:\\Tools\\other.exe"}}, {"C:\\Tools\\other.exe"}, false,
       false, 0, ""},
      {"lower-case path", {{4, lower}}, {lower}, true, true, 4, "Zephan"},
      {"system application", {{1, kZephan, "Zephan", "T"}}, {kZephan}, false, false, 0, ""},
      {"file missing", {{1, kZephan}}, {}, false, false, 0, ""},
      {"name and flags NULL", {{2, kZephan, std::nullopt, std::nullopt}}, {kZephan}, true, true,
       2, ""},
      // Every matching row is handled: a later one whose file is gone disables the button that
      // an earlier one set up.
      {"later row's file missing",
       {{1, kZephan, "Zephan"}, {2, "D:\\Old\\Zephan.exe", "Gamla"}},
       {kZephan}, true, false, 1, "Zephan"},
      {"later row set up", {{1, kZephan, "Zephan"}, {2, lower, "Zephan 2"}}, {kZephan, lower},
       true, true, 2, "Zephan 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_->Exec("DELETE FROM TOOLS");
    for (const ToolRow& row : c.rows) Add(row);
    // Fresh components each case, so a button shown by an earlier case cannot make a hidden one
    // pass.
    components_ = fakes::FakeComponents();
    // Only the paths listed here exist for the shell; the "file missing" case lists none.
    shell_.files = {c.existing.begin(), c.existing.end()};
    icons_.glyphs.clear();

    ToolButton& button = SetUpButton();

    const auto& tool = components_.At(kToolButton);
    const auto& journal = components_.At(kJournalButton);
    EXPECT_EQ(tool.visible, c.visible);
    EXPECT_EQ(tool.enabled, c.enabled);
    EXPECT_EQ(button.Tag, c.tag);
    EXPECT_EQ(tool.hint, c.hint);
    EXPECT_EQ(tool.caption, "");
    // A shown tool button narrows the journal button and clears its caption; a hidden one leaves
    // both as checked in the else branch.
    if (c.visible) {
      EXPECT_EQ(journal.width, kNarrowJournalButtonWidth);
      EXPECT_EQ(journal.caption, "");
      EXPECT_FALSE(icons_.glyphs.empty());
    } else {
      EXPECT_EQ(journal.width, 111);
      EXPECT_EQ(journal.caption, "Gå till Tovald32");
      EXPECT_TRUE(icons_.glyphs.empty());
    }
  }
}

TEST_P(ToolButtonTest, TheGlyphIsTheProgramsIcon) {
  Add({3, kZephan});
  shell_.files = {kZephan};
  SetUpButton();
  // The glyph goes to the button named BitBtn2 and is taken from the row's program file.
  EXPECT_EQ(icons_.glyphs, std::vector<std::string>{std::string("BitBtn2 <- ") + kZephan});
}

TEST_P(ToolButtonTest, FailuresRaiseAndKeepTheStateReached) {
  // The glyph comes last: the button is up, only without its picture.
  Add({5, kZephan});
  // The program file exists, so SetUp gets as far as the glyph, and only that step throws.
  shell_.files = {kZephan};
  icons_.fails = true;
  EXPECT_THROW(SetUpButton(), std::runtime_error);
  EXPECT_TRUE(components_.Visible(kToolButton));
  EXPECT_TRUE(components_.Enabled(kToolButton));
  EXPECT_EQ(components_.At(kJournalButton).width, kNarrowJournalButtonWidth);
  EXPECT_EQ(button_->Tag, 5);

  // Second part: with the table dropped, SetUp's query throws before anything is shown.
  components_ = fakes::FakeComponents();
  db_->Exec("DROP TABLE TOOLS");
  EXPECT_THROW(SetUpButton(), std::exception);
  EXPECT_FALSE(components_.Visible(kToolButton));
  // A click finds no rows to start from.
  button_->ToolButtonClick(5);
  // With no row for Tag 5, the click starts nothing.
  EXPECT_TRUE(shell_.executed.empty());
}

TEST_P(ToolButtonTest, ClickStartsTheProgramOrBringsItsWindowForward) {
  // Rows 1 and 3 check for a running copy; row 2 does not; row 3 has NULL parameters.
  Add({1, kZephan, "Zephan", "F", "TZephanMainForm", "/clinic 7", "T"});
  Add({2, kZephan, "Zephan", "F", "TZephanMainForm", "/clinic 7", "F"});
  Add({3, kZephan, "Zephan", "F", "TZephanMainForm", std::nullopt, "T"});
  shell_.files = {kZephan};
  ToolButton& button = SetUpButton();
  // This window has the row's name as its title but another class, so it shows that the running
  // check goes by the FORMTYPE class and not by title.
  const dbtools::WindowId other =
      desktop_.AddWindow({.className = "TOtherForm", .title = "Zephan", .minimized = true});

  // Running and minimised: restored, nothing started.
  const dbtools::WindowId zephan =
      desktop_.AddWindow({.className = "TZephanMainForm", .title = "", .minimized = true});
  // The first click finds the minimised window of class TZephanMainForm and restores it instead of
  // starting the program.
  button.ToolButtonClick(1);
  EXPECT_EQ(desktop_.restored, std::vector<dbtools::WindowId>{zephan});
  EXPECT_TRUE(desktop_.raised.empty());
  EXPECT_TRUE(shell_.executed.empty());

  // Running and shown: brought to the top.
  button.ToolButtonClick(1);
  // The window is now not minimised, so the same click raises it instead.
  EXPECT_EQ(desktop_.raised, std::vector<dbtools::WindowId>{zephan});
  EXPECT_TRUE(shell_.executed.empty());

  // Without CHECKIFRUNNING a running copy does not matter.
  button.ToolButtonClick(2);
  // The shell gets verb "open", the row's path, its parameters, the program's folder and a normal
  // show state.
  ASSERT_EQ(shell_.executed.size(), 1u);
  EXPECT_EQ(shell_.executed[0].verb, "open");
  EXPECT_EQ(shell_.executed[0].file, kZephan);
  EXPECT_EQ(shell_.executed[0].parameters, "/clinic 7");
  EXPECT_EQ(shell_.executed[0].folder, kZephanFolder);
  EXPECT_EQ(shell_.executed[0].show, dbtools::ShowState::Normal);

  // Not running: started, NULL parameters as none.
  desktop_.RemoveWindow(zephan);
  // With its window gone, row 3 starts the program; NULL parameters are passed as an empty string.
  button.ToolButtonClick(3);
  ASSERT_EQ(shell_.executed.size(), 2u);
  EXPECT_EQ(shell_.executed[1].parameters, "");
  EXPECT_EQ(desktop_.restored.size(), 1u);
  EXPECT_TRUE(desktop_.At(other).minimized);  // another program's window is left alone

  // A tag without a row: nothing.
  button.ToolButtonClick(99);
  // Tag 99 has no row, so none of the three counts moves.
  EXPECT_EQ(shell_.executed.size(), 2u);
  EXPECT_EQ(desktop_.restored.size(), 1u);
  EXPECT_EQ(desktop_.raised.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ToolButtonTest,
                         ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         [](const auto& info) {
                           // Names each instantiation after its engine, so a failure shows which
                           // database it ran on.
                           return std::string(fakes::EngineName(info.param));
                         });

}  // namespace
}  // namespace app
