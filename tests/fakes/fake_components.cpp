/*
 * Keeps an in-memory model of the floater's components and window for tests, built from the same
 * layout tables the app uses. Components and menu items are found by name, and an unknown name
 * throws out_of_range. Each parent's children keep a z-order list whose last entry is frontmost.
 * The window part holds normal bounds, a minimized flag and a topmost flag, and appends each call
 * to a log in call order. Failure flags make resizing and the topmost change throw, so tests can
 * take the error paths.
 */
#include "fakes/fake_components.h"

#include <algorithm>
#include <stdexcept>

#include "app/floater_layout.h"

namespace fakes {

FakeComponents::FakeComponents() {
  // If a name repeats, emplace keeps the first entry, but the width assignment and the z-order
  // push still apply to the later spec.
  for (const app::ComponentSpec& layout : app::FloaterComponents()) {
    controls_.emplace(std::string(layout.name),
                      Control{std::string(layout.parent), std::string(layout.caption), layout.backColor,
                              layout.fontColor, layout.visible, layout.enabled, std::string(layout.hint)});
    // The width is set on the stored entry after the fact, not in the initializer.
    controls_.find(layout.name)->second.width = layout.width;
    // Later components lie in front of earlier siblings.
    zOrder_[std::string(layout.parent)].push_back(std::string(layout.name));
  }
  for (const app::MenuItemSpec& layout : app::FloaterMenuItems()) {
    items_.emplace(std::string(layout.name), MenuItem{std::string(layout.caption)});
  }
}

FakeComponents::Control& FakeComponents::Find(std::string_view name) {
  auto it = controls_.find(name);
  if (it == controls_.end()) throw std::out_of_range("no component " + std::string(name));
  return it->second;
}

FakeComponents::MenuItem& FakeComponents::FindItem(std::string_view name) {
  auto it = items_.find(name);
  if (it == items_.end()) throw std::out_of_range("no menu item " + std::string(name));
  return it->second;
}

const FakeComponents::Control& FakeComponents::At(std::string_view name) const {
  // Shares Find's lookup and its exception and changes nothing.
  return const_cast<FakeComponents*>(this)->Find(name);
}

const FakeComponents::MenuItem& FakeComponents::Item(std::string_view name) const {
  return const_cast<FakeComponents*>(this)->FindItem(name);
}

std::vector<std::string> FakeComponents::ZOrder(std::string_view parent) const {
  auto it = zOrder_.find(parent);
  // Returns a copy; an unknown parent gives an empty list and adds no entry.
  return it == zOrder_.end() ? std::vector<std::string>() : it->second;
}

bool FakeComponents::InFrontOf(std::string_view name, std::string_view other) const {
  const std::vector<std::string> order = ZOrder(At(name).parent);
  const auto a = std::find(order.begin(), order.end(), name);
  const auto b = std::find(order.begin(), order.end(), other);
  if (b == order.end()) throw std::out_of_range(std::string(other) + " is no sibling");
  // A later position means nearer the front: with {A, B, C}, InFrontOf("C", "A") is true.
  return a > b;
}

void FakeComponents::BringToFront(std::string_view name) {
  std::vector<std::string>& order = zOrder_[Find(name).parent];
  auto it = std::find(order.begin(), order.end(), name);
  // Moves the name to the end, the front, keeping the others' order: {A, B, C} becomes {B, C, A}
  // for A. Find has already confirmed that the name exists.
  std::rotate(it, it + 1, order.end());
}

void FakeComponents::SendToBack(std::string_view name) {
  std::vector<std::string>& order = zOrder_[Find(name).parent];
  auto it = std::find(order.begin(), order.end(), name);
  // Moves the name to the beginning, the back: {A, B, C} becomes {C, A, B} for C.
  std::rotate(order.begin(), it, it + 1);
}

app::Bounds FakeComponents::WindowBounds() {
  if (!minimized) return normalBounds;
  // The position Windows gives minimized windows; normalBounds is untouched, so restoring brings
  // the old bounds back.
  return {-32000, -32000, 160, 28};
}

void FakeComponents::MoveWindow(int left, int top) {
  // Only the position changes, and it changes even while minimized.
  normalBounds.left = left;
  normalBounds.top = top;
}

void FakeComponents::SetWindowHeight(int height) {
  // Throws before any change, so the old height stays.
  if (resizeFails) throw std::runtime_error("cannot resize");
  normalBounds.height = height;
}

void FakeComponents::SetTopmost(bool on) {
  // On failure neither the flag nor the log changes.
  if (topmostFails) throw std::runtime_error("cannot change the style");
  topmost = on;
  log.push_back(on ? "topmost on" : "topmost off");
}

void FakeComponents::MinimizeApplication() {
  minimized = true;
  log.push_back("minimize");
}

void FakeComponents::RestoreApplication() {
  minimized = false;
  log.push_back("restore");
}

void FakeComponents::ShowAndActivate() {
  // Logged as "show", not "restore", so tests can tell the two paths apart.
  minimized = false;
  log.push_back("show");
}

void FakeComponents::Close() {
  ++closeCount;
  log.push_back("close");
  // Runs after the count and log are updated, so the callback already sees this close recorded.
  if (onClose) onClose();
}

void FakeComponents::EndProcess(int code) {
  // Only records the code and logs it; each call replaces the previous code.
  exitCode = code;
  log.push_back("end " + std::to_string(code));
}

}  // namespace fakes
