/*
 * Declares the in-memory desktop that stands in for dbtools::Desktop in tests. Tests add and
 * remove windows directly, the code under test queries them through the overridden port methods,
 * and the public vectors and counters log what that code did. Window holds the state each query
 * reads, and Sent is one logged send or post.
 */
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbtools/desktop.h"

namespace fakes {

// An in-memory desktop: windows in enumeration order, an atom table, a log of what was sent.
class FakeDesktop : public dbtools::Desktop {
 public:
  // A parent of 0 makes a window top-level; any other value has to be the id of a window still
  // present, because ChildWindows follows the chain with at().
  struct Window {
    std::string className;
    std::string title;  // also the window text
    bool visible = true;
    bool minimized = false;
    bool topmost = false;
    dbtools::WindowId parent = 0;
    bool hung = false;  // sends to it, and reads of its text as a control, time out
    // Answers a send; without one a send returns 0.
    std::function<std::intptr_t(std::uint32_t, std::uintptr_t, std::intptr_t)> onMessage;
  };
  struct Sent {
    dbtools::WindowId window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::string atomText;  // the atom's text at the time of sending, when lParam named one
    // True for Post, false for Send.
    bool posted;
  };

  dbtools::WindowId AddWindow(Window window);
  void RemoveWindow(dbtools::WindowId id);
  // Throws std::out_of_range for an id that was never added or has been removed; tests use it to
  // edit a window in place, for example to set hung.
  Window& At(dbtools::WindowId id) { return windows_.at(id); }
  std::size_t LiveAtoms() const { return atoms_.size(); }

  std::vector<Sent> sent;
  int topLevelEnumerations = 0;
  int controlReads = 0;    // ControlText calls
  int controlTimeouts = 0;  // of which a hung window did not answer
  // CursorPos and SetCursorPos read and write this, and each LeftClick appends its current value
  // to clicks.
  dbtools::ScreenPoint cursor;
  std::vector<dbtools::ScreenPoint> clicks;
  // Restore and BringToTop append to these on every call, whether or not the window is known.
  std::vector<dbtools::WindowId> restored, raised;

  dbtools::WindowId FindTopLevel(const std::optional<std::string>& className,
                                 const std::optional<std::string>& title) override;
  std::vector<dbtools::WindowId> TopLevelWindows() override;
  std::vector<dbtools::WindowId> ChildWindows(dbtools::WindowId parent) override;
  std::optional<std::string> ClassName(dbtools::WindowId window, int bufferChars) override;
  std::string WindowText(dbtools::WindowId window, int bufferChars) override;
  std::optional<std::string> ControlText(dbtools::WindowId window, int bufferChars,
                                         std::chrono::milliseconds timeout) override;
  bool Exists(dbtools::WindowId window) override { return windows_.count(window) != 0; }
  bool IsVisible(dbtools::WindowId window) override;
  bool IsMinimized(dbtools::WindowId window) override;
  std::uint32_t RegisterMessage(const std::string& name) override;
  dbtools::AtomId AddGlobalAtom(const std::string& text) override;
  void DeleteGlobalAtom(dbtools::AtomId atom) override;
  std::string GlobalAtomName(dbtools::AtomId atom) override;
  std::optional<std::intptr_t> Send(dbtools::WindowId window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam,
                                    std::chrono::milliseconds timeout) override;
  bool Post(dbtools::WindowId window, std::uint32_t message, std::uintptr_t wParam,
            std::intptr_t lParam) override;
  void Restore(dbtools::WindowId window) override;
  void BringToTop(dbtools::WindowId window) override;
  void SetTopmost(dbtools::WindowId window, bool topmost) override;
  dbtools::ScreenPoint CursorPos() override { return cursor; }
  void SetCursorPos(dbtools::ScreenPoint point) override { cursor = point; }
  void LeftClick() override { clicks.push_back(cursor); }

 private:
  Sent Record(dbtools::WindowId window, std::uint32_t message, std::uintptr_t wParam,
              std::intptr_t lParam, bool posted);

  std::map<dbtools::WindowId, Window> windows_;
  // Enumeration order: the order in which windows were added, with removed ones taken out.
  std::vector<dbtools::WindowId> order_;
  dbtools::WindowId nextId_ = 0x100;
  std::map<std::string, std::uint32_t> messages_;
  std::map<dbtools::AtomId, std::string> atoms_;
  // Atom ids count up from here and are not reused after a deletion.
  dbtools::AtomId nextAtom_ = 0xC000;
};

}  // namespace fakes
