#include "app/tool_button.h"

#include <cstdint>
#include <utility>

#include "dbtools/text.h"

namespace app {
namespace {

// The folder part of a path, without its trailing delimiter.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

ToolButton::ToolButton(dbtools::Connection& database1, ToolButtonPorts ports)
    : ports_(std::move(ports)) {
  QTOOLS.Name = "QTOOLS";
  QTOOLS.SetConnection(&database1);
  QTOOLS.SetLockType(dbtools::LockType::ReadOnly);
  QTOOLS.SQL.BeginUpdate();
  QTOOLS.SQL.Add("SELECT * FROM TOOLS");
  QTOOLS.SQL.Add("ORDER BY LOPNR");
  QTOOLS.SQL.EndUpdate();
}

void ToolButton::SetUp() {
  QTOOLS.Close();
  QTOOLS.Open();
  if (QTOOLS.IsEmpty()) return;
  for (QTOOLS.First(); !QTOOLS.Eof(); QTOOLS.Next()) SetUpFromCurrentRow();
}

void ToolButton::SetUpFromCurrentRow() {
  Components& c = ports_.components;
  const std::string path = QTOOLS.FieldByName("APPLICATIONPATH").AsString();
  if (dbtools::AsciiUpper(path).find(kToolProgramName) == std::string::npos) return;
  if (!ports_.shell.FileExists(path)) {
    c.SetEnabled(kToolButton, false);
    return;
  }
  if (QTOOLS.FieldByName("SYSTEMAPPLICATION").AsString() == "T") return;

  c.SetHint(kToolButton, QTOOLS.FieldByName("APPLICATIONNAME").AsString());
  c.SetEnabled(kToolButton, true);
  c.SetVisible(kToolButton, true);
  c.SetWidth(kJournalButton, kNarrowJournalButtonWidth);
  c.SetCaption(kJournalButton, "");
  Tag = QTOOLS.FieldByName("LOPNR").AsInteger();
  c.SetCaption(kToolButton, "");
  ports_.icons.SetGlyphFromProgram(kToolButton, path);
}

void ToolButton::ToolButtonClick(int tag) {
  if (!QTOOLS.Active()) return;
  if (!QTOOLS.Locate("LOPNR", {dbtools::Value(std::int64_t{tag})})) return;
  const std::string path = QTOOLS.FieldByName("APPLICATIONPATH").AsString();
  const std::string formType = QTOOLS.FieldByName("FORMTYPE").AsString();
  const std::string parameters = QTOOLS.FieldByName("PARAMETERS").AsString();
  const std::string checkIfRunning = QTOOLS.FieldByName("CHECKIFRUNNING").AsString();

  // No window has an empty class name: without FORMTYPE nothing can be running.
  if (checkIfRunning == "T" && !formType.empty()) {
    // Any title; the desktop port only posts the request, so a hung program cannot hang us.
    if (const dbtools::WindowId window = ports_.desktop.FindTopLevel(formType, std::nullopt)) {
      if (ports_.desktop.IsMinimized(window)) {
        ports_.desktop.Restore(window);
      } else {
        ports_.desktop.BringToTop(window);
      }
      return;
    }
  }
  // A failing start is reported by the shell itself.
  ports_.shell.Execute("open", path, parameters, FolderOf(path), dbtools::ShowState::Normal);
}

}  // namespace app
