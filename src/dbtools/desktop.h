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
// that hangs cannot hang the floater. Messages posted to the floater wait as long as a send does,
// and the floater answers its own messages within 5 s, so the bound stays well below that; a
// healthy receiver only copies the message's text and answers at once.
inline constexpr std::chrono::milliseconds kSendTimeout{3000};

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
  // A top-level window's title as the system keeps it, read into a buffer of bufferChars
  // characters; empty when it cannot be read. No message goes to the window's program, so a
  // program that hangs cannot make this wait.
  virtual std::string WindowText(WindowId window, int bufferChars) = 0;
  // Another program's control's text, asked for with a send that waits at most `timeout` (no
  // wait when the program has already stopped answering); nothing when the control did not
  // answer in time or is gone. Messages sent to our own windows meanwhile are answered. (Only for other programs: their copy of the text is the system's,
  // while a window of ours on another thread would write into the buffer after the time-out.)
  virtual std::optional<std::string> ControlText(WindowId window, int bufferChars,
                                                 std::chrono::milliseconds timeout) = 0;
  // Whether the window still exists.
  virtual bool Exists(WindowId window) = 0;
  virtual bool IsVisible(WindowId window) = 0;
  virtual bool IsMinimized(WindowId window) = 0;

  // The desktop-wide identifier of a registered message name; 0 when registering fails.
  virtual std::uint32_t RegisterMessage(const std::string& name) = 0;
  // Global atoms (at most 255 characters); AddGlobalAtom gives 0 when no atom is obtained.
  virtual AtomId AddGlobalAtom(const std::string& text) = 0;
  virtual void DeleteGlobalAtom(AtomId atom) = 0;
  virtual std::string GlobalAtomName(AtomId atom) = 0;

  // A synchronous send that gives up after the time-out, or at once when the receiving program
  // has already stopped answering; nothing when it timed out or failed. Messages sent to our
  // own windows meanwhile are answered.
  virtual std::optional<std::intptr_t> Send(WindowId window, std::uint32_t message,
                                            std::uintptr_t wParam, std::intptr_t lParam,
                                            std::chrono::milliseconds timeout) = 0;
  virtual bool Post(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) = 0;

  // For another program's window these only post the request, so a program that hangs cannot
  // hang the floater.
  virtual void Restore(WindowId window) = 0;
  virtual void BringToTop(WindowId window) = 0;
  virtual void SetTopmost(WindowId window, bool topmost) = 0;

  virtual ScreenPoint CursorPos() = 0;
  virtual void SetCursorPos(ScreenPoint point) = 0;
  // A synthesised left button press and release at the cursor's current position.
  virtual void LeftClick() = 0;
};

}  // namespace dbtools
