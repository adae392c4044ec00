#pragma once
// The window of the toolkit's hidden tools form: a top-level window that is never shown, so
// that it receives the system's power broadcasts (a message-only window would not), which it
// hands to TfrmNorlentTools.
#include "dbtools/norlent_tools.h"
#include "dbtools/win32/handles.h"
#include "dbtools/win32/wide.h"

namespace win32 {

struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DestroyWindow(h); }
};
using UniqueWindow = ScopedHandle<WindowTraits>;

class NorlentToolsWindow {
 public:
  // Of the class "TfrmNorlentTools"; the tools must outlive the window. Sets the tools' way to
  // end the application: a quit message to this thread's message loop.
  explicit NorlentToolsWindow(dbtools::TfrmNorlentTools& tools);
  ~NorlentToolsWindow() = default;
  NorlentToolsWindow(const NorlentToolsWindow&) = delete;
  NorlentToolsWindow& operator=(const NorlentToolsWindow&) = delete;

  HWND Handle() const { return window_.get(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  dbtools::TfrmNorlentTools& tools_;
  UniqueWindow window_;
};

}  // namespace win32
