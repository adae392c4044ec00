#pragma once
// Where the floater window opens.
#include <string_view>

namespace app {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// One edge of the window from its stored value: the stored whole number, or centred on the
// screen (each half rounded toward zero) when there is none; then pulled back so that the far
// edge does not pass the screen's. A position left of or above the screen is kept.
int PlaceEdge(std::string_view stored, int screenExtent, int windowExtent);

}  // namespace app
