/*
 * Simulates the system's window list for tests: windows live in a map by id, and a separate vector
 * gives their enumeration order, which every lookup and enumeration walks. Sends and posts are
 * logged through Record before the target is looked up, so attempts at missing or hung windows are
 * logged as well. Text reads are cut to the caller's buffer size in UTF-16 units, and counters
 * track enumerations, control reads and timeouts.
 */
#include "fakes/fake_desktop.h"

#include <algorithm>

#include "dbtools/strconv.h"

namespace fakes {

// Ids count up from the starting value, so 0 is never issued and stays free to mean no window or
// no parent; a new window enumerates after all existing ones.
dbtools::WindowId FakeDesktop::AddWindow(Window window) {
  const dbtools::WindowId id = nextId_++;
  windows_[id] = std::move(window);
  order_.push_back(id);
  return id;
}

// The descendants are collected before anything is erased, because ChildWindows follows parent
// links with windows_.at, which throws once an ancestor is gone.
void FakeDesktop::RemoveWindow(dbtools::WindowId id) {
  // Its descendants go with it, as when a window is destroyed.
  for (dbtools::WindowId child : ChildWindows(id)) {
    windows_.erase(child);
    order_.erase(std::remove(order_.begin(), order_.end(), child), order_.end());
  }
  windows_.erase(id);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

// Returns the first top-level window in enumeration order that meets every criterion given; an
// absent criterion matches anything, and 0 means nothing matched.
dbtools::WindowId FakeDesktop::FindTopLevel(const std::optional<std::string>& className,
                                            const std::optional<std::string>& title) {
  for (auto id : order_) {
    const Window& w = windows_.at(id);
    if (w.parent != 0) continue;
    if (className && *className != w.className) continue;
    if (title && *title != w.title) continue;
    return id;
  }
  return 0;
}

std::vector<dbtools::WindowId> FakeDesktop::TopLevelWindows() {
  ++topLevelEnumerations;
  std::vector<dbtools::WindowId> list;
  for (auto id : order_)
    if (windows_.at(id).parent == 0) list.push_back(id);
  return list;
}

std::vector<dbtools::WindowId> FakeDesktop::ChildWindows(dbtools::WindowId parent) {
  std::vector<dbtools::WindowId> list;
  // Each window is listed once, however many of its ancestors match; with A over B over C,
  // ChildWindows(A) yields B and C.
  for (auto id : order_) {
    // Descendants at any depth, as the system enumerates them.
    for (auto p = windows_.at(id).parent; p != 0; p = windows_.at(p).parent) {
      if (p == parent) {
        list.push_back(id);
        break;
      }
    }
  }
  return list;
}

namespace {
// Cuts text to what a buffer of bufferChars UTF-16 units holds besides its terminating zero.
std::string Fit(const std::string& text, int bufferChars) {
  std::u16string wide = dbtools::Utf8ToUtf16(text);
  // For example, "abcdef" with bufferChars 4 becomes "abc", which leaves room for the zero; a
  // buffer of 0 or less yields an empty string.
  if (bufferChars <= 0) return {};
  if (wide.size() > static_cast<size_t>(bufferChars - 1)) wide.resize(bufferChars - 1);
  return dbtools::Utf16ToUtf8(wide);
}
}  // namespace

std::optional<std::string> FakeDesktop::ClassName(dbtools::WindowId window, int bufferChars) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return Fit(it->second.className, bufferChars);
}

std::string FakeDesktop::WindowText(dbtools::WindowId window, int bufferChars) {
  // The stored title: readable even while the window's program hangs.
  auto it = windows_.find(window);
  if (it == windows_.end()) return {};
  return Fit(it->second.title, bufferChars);
}

std::optional<std::string> FakeDesktop::ControlText(dbtools::WindowId window, int bufferChars,
                                                    std::chrono::milliseconds) {
  // Counted before the lookup, so a read of a missing window counts as a read but not as a
  // timeout; the timeout argument is never consulted.
  ++controlReads;
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  if (it->second.hung) {
    ++controlTimeouts;
    return std::nullopt;
  }
  return Fit(it->second.title, bufferChars);
}

bool FakeDesktop::IsVisible(dbtools::WindowId window) {
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.visible;
}

bool FakeDesktop::IsMinimized(dbtools::WindowId window) {
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.minimized;
}

std::uint32_t FakeDesktop::RegisterMessage(const std::string& name) {
  // try_emplace keeps the first id issued for a name. A new name gets the base value plus the
  // number of names already registered, so the first name gets 0xC100 and the second 0xC101.
  auto [it, added] = messages_.try_emplace(name, 0xC100 + static_cast<std::uint32_t>(messages_.size()));
  return it->second;
}

dbtools::AtomId FakeDesktop::AddGlobalAtom(const std::string& text) {
  // Empty text, or text longer than 255 UTF-16 units, yields 0; repeated text is not shared but
  // gets a fresh id each time.
  if (text.empty() || dbtools::Utf8ToUtf16(text).size() > 255) return 0;
  atoms_[nextAtom_] = text;
  return nextAtom_++;
}

void FakeDesktop::DeleteGlobalAtom(dbtools::AtomId atom) { atoms_.erase(atom); }

std::string FakeDesktop::GlobalAtomName(dbtools::AtomId atom) {
  auto it = atoms_.find(atom);
  return it == atoms_.end() ? std::string() : it->second;
}

FakeDesktop::Sent FakeDesktop::Record(dbtools::WindowId window, std::uint32_t message,
                                      std::uintptr_t wParam, std::intptr_t lParam, bool posted) {
  Sent s{window, message, wParam, lParam, {}, posted};
  // Only values from 1 to 0xFFFF are looked up as atoms. The text is copied now, so a later
  // DeleteGlobalAtom leaves the record unchanged, and an unknown atom leaves it empty.
  if (lParam > 0 && lParam <= 0xFFFF) s.atomText = GlobalAtomName(static_cast<dbtools::AtomId>(lParam));
  sent.push_back(s);
  return s;
}

std::optional<std::intptr_t> FakeDesktop::Send(dbtools::WindowId window, std::uint32_t message,
                                               std::uintptr_t wParam, std::intptr_t lParam,
                                               std::chrono::milliseconds) {
  Record(window, message, wParam, lParam, false);
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.hung) return std::nullopt;
  if (it->second.onMessage) return it->second.onMessage(message, wParam, lParam);
  return 0;
}

bool FakeDesktop::Post(dbtools::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  Record(window, message, wParam, lParam, true);
  return windows_.count(window) != 0;
}

void FakeDesktop::Restore(dbtools::WindowId window) {
  restored.push_back(window);
  if (auto it = windows_.find(window); it != windows_.end()) it->second.minimized = false;
}

void FakeDesktop::BringToTop(dbtools::WindowId window) { raised.push_back(window); }

void FakeDesktop::SetTopmost(dbtools::WindowId window, bool topmost) {
  if (auto it = windows_.find(window); it != windows_.end()) it->second.topmost = topmost;
}

}  // namespace fakes
