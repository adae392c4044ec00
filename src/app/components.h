#pragma once
// The components port: the floater window's named components (Panel6, Label2, ...), its menus,
// its tray icon and the window itself. The in-memory version is the view model of unit tests;
// the Win32 one drives real child windows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/placement.h"

namespace app {

// 0x00RRGGBB, or one of the system's colours (kSystemColorFlag | its index).
using Color = std::uint32_t;
inline constexpr Color kSystemColorFlag = 0x80000000;
constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Color{r} << 16) | (Color{g} << 8) | Color{b};
}
inline constexpr Color kClBtnFace = kSystemColorFlag | 15;
inline constexpr Color kClWindowText = kSystemColorFlag | 8;
inline constexpr Color kClWindow = kSystemColorFlag | 5;
inline constexpr Color kClSilver = Rgb(192, 192, 192);
inline constexpr Color kClGreen = Rgb(0, 128, 0);
inline constexpr Color kClMaroon = Rgb(128, 0, 0);
inline constexpr Color kClNavy = Rgb(0, 0, 128);
inline constexpr Color kClBlack = Rgb(0, 0, 0);
inline constexpr Color kClRed = Rgb(255, 0, 0);
inline constexpr Color kClWhite = Rgb(255, 255, 255);

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class Components {
 public:
  virtual ~Components() = default;

  // Controls, by their designer names. An unknown name is a programming error and raises.
  virtual std::string Caption(std::string_view name) = 0;
  virtual void SetCaption(std::string_view name, std::string_view text) = 0;
  virtual Color BackColor(std::string_view name) = 0;
  virtual void SetBackColor(std::string_view name, Color color) = 0;
  virtual Color FontColor(std::string_view name) = 0;
  virtual void SetFontColor(std::string_view name, Color color) = 0;
  virtual bool Visible(std::string_view name) = 0;
  virtual void SetVisible(std::string_view name, bool visible) = 0;
  virtual bool Enabled(std::string_view name) = 0;
  virtual void SetEnabled(std::string_view name, bool enabled) = 0;
  virtual std::string Hint(std::string_view name) = 0;
  virtual void SetHint(std::string_view name, std::string_view hint) = 0;
  // Of overlapping siblings the one in front is the one seen.
  virtual void BringToFront(std::string_view name) = 0;
  virtual void SendToBack(std::string_view name) = 0;
  virtual void SetDoubleBuffered(std::string_view name, bool on) = 0;
  // Keeps the left edge.
  virtual void SetWidth(std::string_view name, int width) = 0;
  // A list box's lines, in order.
  virtual void ClearItems(std::string_view name) = 0;
  virtual void AddItem(std::string_view name, std::string_view text) = 0;
  virtual std::vector<std::string> Items(std::string_view name) = 0;
  // A progress bar runs from 0 to its maximum.
  virtual void SetProgressMax(std::string_view name, int max) = 0;
  virtual void SetProgressPosition(std::string_view name, int position) = 0;

  // Menu items of both popup menus, by their designer names.
  virtual bool Checked(std::string_view item) = 0;
  virtual void SetChecked(std::string_view item, bool checked) = 0;
  virtual bool MenuEnabled(std::string_view item) = 0;
  virtual void SetMenuEnabled(std::string_view item, bool enabled) = 0;
  virtual std::string MenuCaption(std::string_view item) = 0;
  virtual void SetMenuCaption(std::string_view item, std::string_view caption) = 0;

  // The tray icon: image index 0 (patient missing or several), 1 (found), 2 (no patient).
  virtual void SetTrayImage(int index) = 0;
  virtual void SetTrayHint(std::string_view hint) = 0;
  // Minimising leaves only the tray icon while this is on.
  virtual void SetMinimizeToTray(bool on) = 0;
  virtual void SetStartMinimized(bool on) = 0;

  // The window. Bounds are in screen coordinates, in the pixels the system gives; the heights and
  // widths that the window and its components are given are layout pixels at 96 dpi (100 %),
  // which the window scales to its monitor.
  virtual Bounds WindowBounds() = 0;
  // Where the window is when it is not minimised, also while it is.
  virtual Bounds NormalBounds() = 0;
  virtual void MoveWindow(int left, int top) = 0;
  // Raises when the window cannot be resized.
  virtual void SetWindowHeight(int height) = 0;
  // Stay-on-top or normal style; raises when the style cannot be changed.
  virtual void SetTopmost(bool topmost) = 0;
  // The attached monitors; at least one.
  virtual std::vector<Monitor> Monitors() = 0;
  // The application is minimised (to the task bar, or to the tray icon alone).
  virtual bool IsMinimized() = 0;
  virtual void MinimizeApplication() = 0;
  virtual void RestoreApplication() = 0;
  // To the top of the window order.
  virtual void BringToTop() = 0;
  // Shows the window (from the tray too) and makes it the active one.
  virtual void ShowAndActivate() = 0;
  // Closes the window: its close handler runs before this returns, and the program ends.
  virtual void Close() = 0;
  // Ends the process at once.
  virtual void EndProcess(int exitCode) = 0;
};

}  // namespace app
