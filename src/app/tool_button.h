#pragma once
// The tool button (BitBtn2): the clinic's sibling application from the journal database's TOOLS
// table, offered as an icon button beside "Gå till Tovald32". A click starts it, or brings its
// running window forward.
#include <string>
#include <string_view>

#include "app/components.h"
#include "dbtools/database.h"
#include "dbtools/desktop.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/shell.h"

namespace app {

// The one program the floater offers a button for, in an upper-cased APPLICATIONPATH.
inline constexpr char kToolProgramName[] = "ZEPHAN.EXE";
inline constexpr char kToolButton[] = "BitBtn2";
inline constexpr char kJournalButton[] = "BitBtn1";
// BitBtn1's width once the tool button sits beside it.
inline constexpr int kNarrowJournalButtonWidth = 55;

// Gives a button the first icon of a program file as its glyph.
class ProgramIcons {
 public:
  virtual ~ProgramIcons() = default;
  // A file without an icon leaves the button without a picture.
  virtual void SetGlyphFromProgram(std::string_view button, const std::string& programFile) = 0;
};

struct ToolButtonPorts {
  Components& components;
  dbtools::Desktop& desktop;
  // Whether the program file exists, and starting it.
  dbtools::Shell& shell;
  ProgramIcons& icons;
};

class ToolButton {
 public:
  // QTOOLS runs on the journal connection (Database1).
  ToolButton(dbtools::Connection& database1, ToolButtonPorts ports);

  // Reads TOOLS and sets the button up from every matching row in turn, so the last one decides.
  // Raises on failure; the button keeps the state it had reached.
  void SetUp();
  // The click handler; `tag` is the button's tag, the LOPNR of its row.
  void ToolButtonClick(int tag);
  // A click on the button itself.
  void Click() { ToolButtonClick(Tag); }

  // BitBtn2's tag.
  int Tag = 0;
  // Stays open for the window's life: the click finds its row here.
  dbtools::TNxAdoQuery QTOOLS;

 private:
  void SetUpFromCurrentRow();

  ToolButtonPorts ports_;
};

}  // namespace app
