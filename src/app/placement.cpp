#include "app/placement.h"

#include "app/setting_values.h"

namespace app {

int PlaceEdge(std::string_view stored, int screenExtent, int windowExtent) {
  int edge = 0;
  if (const auto value = ParseIntSetting(stored)) {
    edge = *value;
  } else {
    // Integer division rounds toward zero, each half on its own.
    edge = screenExtent / 2 - windowExtent / 2;
  }
  // Compared in 64 bits: a stored edge near the top of int's range must not wrap round.
  if (static_cast<long long>(edge) + windowExtent > screenExtent) edge = screenExtent - windowExtent;
  return edge;
}

}  // namespace app
