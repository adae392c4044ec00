#pragma once
// The toolkit's hidden tools form for the floater program. Kept apart from the floater window's
// header: both define window-handle traits of their own.
#include <memory>

#include "dbtools/norlent_tools.h"

namespace win32 {

class NorlentToolsWindow;

class ToolsForm {
 public:
  // Nothing is created when the window cannot be: a suspend is then left to the reconnect
  // before each command.
  explicit ToolsForm(dbtools::TfrmNorlentTools& tools);
  ~ToolsForm();
  ToolsForm(const ToolsForm&) = delete;
  ToolsForm& operator=(const ToolsForm&) = delete;

  bool HasWindow() const { return window_ != nullptr; }

 private:
  std::unique_ptr<NorlentToolsWindow> window_;
};

}  // namespace win32
