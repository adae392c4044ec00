#pragma once
// The desktop port: other programs' windows, registered messages, global atoms, bounded sends,
// the cursor. Window handles travel as opaque numbers so portable code never sees <windows.h>.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbtools {

using WindowId = std::uintptr_t;  // 0: no window
using AtomId = std::uint16_t;     // 0: no atom

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Every synchronous send to another program's window waits at most this long, so that a program
// that hangs cannot hang the floater.
inline constexpr std::chrono::milliseconds kSendTimeout{5000};

// Method names avoid the SDK's A/W macros (AddAtom, FindWindow, SendMessage): both sides see them.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // The system's search by class and title; an empty optional matches any.
  virtual WindowId FindTopLevel(const std::optional<std::string>& className,
                                const std::optional<std::string>& title) = 0;
  // All top-level windows in the system's order.
  virtual std::vector<WindowId> TopLevelWindows() = 0;
  // All descendants of a window, in the system's order.
  virtual std::vector<WindowId> ChildWindows(WindowId parent) = 0;

  // The class name read into a buffer of bufferChars characters (so at most bufferChars - 1 of
  // them); nothing when it cannot be read.
  virtual std::optional<std::string> ClassName(WindowId window, int bufferChars) = 0;
  // The window text read into a buffer of bufferChars characters; empty when it cannot be read.
  // For another process's window the text is asked for with a bounded send.
  virtual std::string WindowText(WindowId window, int bufferChars) = 0;
  virtual bool IsVisible(WindowId window) = 0;
  virtual bool IsMinimized(WindowId window) = 0;

  // The desktop-wide identifier of a registered message name; 0 when registering fails.
  virtual std::uint32_t RegisterMessage(const std::string& name) = 0;
  // Global atoms (at most 255 characters); AddGlobalAtom gives 0 when no atom is obtained.
  virtual AtomId AddGlobalAtom(const std::string& text) = 0;
  virtual void DeleteGlobalAtom(AtomId atom) = 0;
  virtual std::string GlobalAtomName(AtomId atom) = 0;

  // A synchronous send that gives up after the time-out; nothing when it timed out or failed.
  virtual std::optional<std::intptr_t> Send(WindowId window, std::uint32_t message,
                                            std::uintptr_t wParam, std::intptr_t lParam,
                                            std::chrono::milliseconds timeout) = 0;
  virtual bool Post(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) = 0;

  virtual void Restore(WindowId window) = 0;
  virtual void BringToTop(WindowId window) = 0;
  virtual void SetTopmost(WindowId window, bool topmost) = 0;

  virtual ScreenPoint CursorPos() = 0;
  virtual void SetCursorPos(ScreenPoint point) = 0;
  // A synthesised left button press and release at the cursor's current position.
  virtual void LeftClick() = 0;
};

}  // namespace dbtools
