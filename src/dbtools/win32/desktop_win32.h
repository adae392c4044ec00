/*
 * Implements dbtools::Desktop with Win32 calls: finding and listing windows, reading class names
 * and text, global atoms and registered messages, sending and posting messages, raising, restoring
 * and pinning windows, and moving the cursor or clicking. A WindowId is an HWND cast to the
 * toolkit's type. Sends wait with SMTO_ABORTIFHUNG, so a hung program fails at once, and Restore
 * and BringToTop switch to asynchronous calls for windows of other processes.
 */
#pragma once
#include "dbtools/desktop.h"

namespace win32 {

class Win32Desktop : public dbtools::Desktop {
 public:
  dbtools::WindowId FindTopLevel(const std::optional<std::string>& className,
                                 const std::optional<std::string>& title) override;
  std::vector<dbtools::WindowId> TopLevelWindows() override;
  std::vector<dbtools::WindowId> ChildWindows(dbtools::WindowId parent) override;
  std::optional<std::string> ClassName(dbtools::WindowId window, int bufferChars) override;
  // Returns an empty string when the window has no text or the read fails.
  std::string WindowText(dbtools::WindowId window, int bufferChars) override;
  // Nothing when the send fails or times out; otherwise at most bufferChars - 1 characters are
  // kept.
  std::optional<std::string> ControlText(dbtools::WindowId window, int bufferChars,
                                         std::chrono::milliseconds timeout) override;
  bool Exists(dbtools::WindowId window) override;
  bool IsVisible(dbtools::WindowId window) override;
  bool IsMinimized(dbtools::WindowId window) override;
  std::uint32_t RegisterMessage(const std::string& name) override;
  dbtools::AtomId AddGlobalAtom(const std::string& text) override;
  void DeleteGlobalAtom(dbtools::AtomId atom) override;
  std::string GlobalAtomName(dbtools::AtomId atom) override;
  // Nothing on failure or time-out, otherwise the window procedure's result.
  std::optional<std::intptr_t> Send(dbtools::WindowId window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam,
                                    std::chrono::milliseconds timeout) override;
  bool Post(dbtools::WindowId window, std::uint32_t message, std::uintptr_t wParam,
            std::intptr_t lParam) override;
  void Restore(dbtools::WindowId window) override;
  void BringToTop(dbtools::WindowId window) override;
  void SetTopmost(dbtools::WindowId window, bool topmost) override;
  dbtools::ScreenPoint CursorPos() override;
  void SetCursorPos(dbtools::ScreenPoint point) override;
  void LeftClick() override;
};

}  // namespace win32
