/*
 * Builds the tools window; if that throws a std::exception, no window is kept and HasWindow reads
 * false.
 */
#include "app/win32/tools_form_win32.h"

#include <exception>

#include "dbtools/win32/norlent_tools_win32.h"

namespace win32 {

ToolsForm::ToolsForm(dbtools::TfrmNorlentTools& tools) {
  try {
    window_ = std::make_unique<NorlentToolsWindow>(tools);
  } catch (const std::exception&) {
    window_.reset();
  }
}

ToolsForm::~ToolsForm() = default;

}  // namespace win32
