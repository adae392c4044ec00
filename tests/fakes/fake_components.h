#pragma once
// The floater window in memory: every component and menu item of the layout with its state, the
// z-order of siblings, the tray icon and the window. Doubles as the view model that unit tests
// assert on.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"

namespace fakes {

class FakeComponents : public app::Components {
 public:
  struct Control {
    std::string parent;  // empty: the form
    std::string caption;
    app::Color backColor;
    app::Color fontColor;
    bool visible;
    bool enabled;
    std::string hint;
    bool doubleBuffered = false;
    int width = 0;
    std::vector<std::string> items;  // a list box's lines
    int progressMax = 100;
    int progressPosition = 0;
  };
  struct MenuItem {
    std::string caption;
    bool checked = false;
    bool enabled = true;
  };

  // Every component and menu item as laid out, the window 240 x 110 at (0, 0), stay-on-top.
  FakeComponents();

  const Control& At(std::string_view name) const;
  const MenuItem& Item(std::string_view name) const;
  // The children of a component (empty: of the form), back to front.
  std::vector<std::string> ZOrder(std::string_view parent) const;
  // Whether `name` lies in front of its sibling `other`.
  bool InFrontOf(std::string_view name, std::string_view other) const;

  // Tray icon.
  int trayImage = -1;
  std::string trayHint;
  bool minimizeToTray = false;
  bool startMinimized = false;

  // The window. While minimised it reports the system's far-off minimised position.
  app::Bounds normalBounds{0, 0, 240, 110};
  bool topmost = true;
  bool minimized = false;
  std::vector<app::Monitor> monitors{{{0, 0, 1280, 1024}, {0, 0, 1280, 984}, true}};
  bool topmostFails = false;  // SetTopmost raises
  bool resizeFails = false;   // SetWindowHeight raises
  // What was done to the window, in order: "minimize", "restore", "raise", "show", "topmost on",
  // "topmost off", "close", "end 0".
  std::vector<std::string> log;
  int closeCount = 0;
  std::function<void()> onClose;  // the window's close handler, run by Close()
  std::optional<int> exitCode;    // set by EndProcess

  std::string Caption(std::string_view name) override { return Find(name).caption; }
  void SetCaption(std::string_view name, std::string_view text) override {
    Find(name).caption = text;
  }
  app::Color BackColor(std::string_view name) override { return Find(name).backColor; }
  void SetBackColor(std::string_view name, app::Color color) override {
    Find(name).backColor = color;
  }
  app::Color FontColor(std::string_view name) override { return Find(name).fontColor; }
  void SetFontColor(std::string_view name, app::Color color) override {
    Find(name).fontColor = color;
  }
  bool Visible(std::string_view name) override { return Find(name).visible; }
  void SetVisible(std::string_view name, bool visible) override { Find(name).visible = visible; }
  bool Enabled(std::string_view name) override { return Find(name).enabled; }
  void SetEnabled(std::string_view name, bool enabled) override { Find(name).enabled = enabled; }
  std::string Hint(std::string_view name) override { return Find(name).hint; }
  void SetHint(std::string_view name, std::string_view hint) override { Find(name).hint = hint; }
  void BringToFront(std::string_view name) override;
  void SendToBack(std::string_view name) override;
  void SetDoubleBuffered(std::string_view name, bool on) override {
    Find(name).doubleBuffered = on;
  }
  void SetWidth(std::string_view name, int width) override { Find(name).width = width; }
  void ClearItems(std::string_view name) override { Find(name).items.clear(); }
  void AddItem(std::string_view name, std::string_view text) override {
    Find(name).items.emplace_back(text);
  }
  std::vector<std::string> Items(std::string_view name) override { return Find(name).items; }
  void SetProgressMax(std::string_view name, int max) override { Find(name).progressMax = max; }
  void SetProgressPosition(std::string_view name, int position) override {
    Find(name).progressPosition = position;
  }

  bool Checked(std::string_view item) override { return FindItem(item).checked; }
  void SetChecked(std::string_view item, bool checked) override {
    FindItem(item).checked = checked;
  }
  bool MenuEnabled(std::string_view item) override { return FindItem(item).enabled; }
  void SetMenuEnabled(std::string_view item, bool enabled) override {
    FindItem(item).enabled = enabled;
  }
  std::string MenuCaption(std::string_view item) override { return FindItem(item).caption; }
  void SetMenuCaption(std::string_view item, std::string_view caption) override {
    FindItem(item).caption = caption;
  }

  void SetTrayImage(int index) override { trayImage = index; }
  void SetTrayHint(std::string_view hint) override { trayHint = hint; }
  void SetMinimizeToTray(bool on) override { minimizeToTray = on; }
  void SetStartMinimized(bool on) override { startMinimized = on; }

  app::Bounds WindowBounds() override;
  app::Bounds NormalBounds() override { return normalBounds; }
  void MoveWindow(int left, int top) override;
  void SetWindowHeight(int height) override;
  void SetTopmost(bool on) override;
  std::vector<app::Monitor> Monitors() override { return monitors; }
  bool IsMinimized() override { return minimized; }
  void MinimizeApplication() override;
  void RestoreApplication() override;
  void BringToTop() override { log.push_back("raise"); }
  void ShowAndActivate() override;
  void Close() override;
  void EndProcess(int code) override;

 private:
  Control& Find(std::string_view name);
  MenuItem& FindItem(std::string_view name);

  std::map<std::string, Control, std::less<>> controls_;
  std::map<std::string, MenuItem, std::less<>> items_;
  // Children of each parent, back to front.
  std::map<std::string, std::vector<std::string>, std::less<>> zOrder_;
};

}  // namespace fakes
