#pragma once
// Where the floater window opens.
#include <string_view>
#include <vector>

namespace app {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// One attached monitor: its whole area and the part the task bar leaves (its work area), in
// screen coordinates.
struct Monitor {
  ScreenRect area;
  ScreenRect work;
  bool primary = false;
};

struct WindowPosition {
  int left = 0;
  int top = 0;
};

// One edge of the window from its stored value: the stored whole number, or centred on the
// screen (each half rounded toward zero) when there is none; then pulled back so that the far
// edge does not pass the screen's. A position left of or above the screen is kept.
int PlaceEdge(std::string_view stored, int screenExtent, int windowExtent);

// The window's position from the stored edges on the attached monitors. The monitor that holds
// most of the stored window (the primary one when an edge is not stored) is "the screen" of
// PlaceEdge. A window that would open on no monitor at all (one since unplugged) is brought into
// the work area of the nearest monitor, so that the floater never opens out of sight.
WindowPosition PlaceOnMonitors(std::string_view storedLeft, std::string_view storedTop,
                           const std::vector<Monitor>& monitors, int windowWidth,
                           int windowHeight);

}  // namespace app
