#include "app/placement.h"

#include <algorithm>
#include <optional>

#include "app/setting_values.h"

namespace app {
namespace {

// Overlap and distance in 64 bits: stored edges may lie anywhere in int's range.
long long Overlap(long long a1, long long a2, long long b1, long long b2) {
  return std::max(0LL, std::min(a2, b2) - std::max(a1, b1));
}

long long Gap(long long a1, long long a2, long long b1, long long b2) {
  return std::max({0LL, b1 - a2, a1 - b2});
}

struct Span {
  long long left, top, right, bottom;
};

long long SharedArea(const Span& w, const ScreenRect& m) {
  return Overlap(w.left, w.right, m.left, m.right) * Overlap(w.top, w.bottom, m.top, m.bottom);
}

long long SquaredDistance(const Span& w, const ScreenRect& m) {
  const long long dx = Gap(w.left, w.right, m.left, m.right);
  const long long dy = Gap(w.top, w.bottom, m.top, m.bottom);
  // Saturated: a far-off edge must not overflow the comparison.
  constexpr long long kFar = 1LL << 31;
  return std::min(dx, kFar) * std::min(dx, kFar) + std::min(dy, kFar) * std::min(dy, kFar);
}

// An edge kept inside [low, high - extent]; at low when the window is larger than the range.
int Clamp(long long edge, int low, int high, int extent) {
  return static_cast<int>(std::max<long long>(low, std::min<long long>(edge, high - extent)));
}

// One edge on the span [low, high) of a monitor: the stored edge, or centred (each half rounded
// toward zero); then pulled back so that the far edge does not pass the span's. An edge before
// the span is kept. In 64 bits: a stored edge near the top of int's range must not wrap round.
int EdgeOn(std::optional<int> stored, int low, int high, int windowExtent) {
  long long edge = stored ? *stored : low + ((high - low) / 2 - windowExtent / 2);
  if (edge + windowExtent > high) edge = static_cast<long long>(high) - windowExtent;
  return static_cast<int>(edge);
}

}  // namespace

int PlaceEdge(std::string_view stored, int screenExtent, int windowExtent) {
  return EdgeOn(ParseIntSetting(stored), 0, screenExtent, windowExtent);
}

WindowPosition PlaceOnMonitors(std::string_view storedLeft, std::string_view storedTop,
                           const std::vector<Monitor>& monitors, int windowWidth,
                           int windowHeight) {
  if (monitors.empty()) return {};
  const auto primary = std::find_if(monitors.begin(), monitors.end(),
                                    [](const Monitor& m) { return m.primary; });
  const Monitor* screen = primary != monitors.end() ? &*primary : &monitors.front();
  const std::optional<int> left = ParseIntSetting(storedLeft);
  const std::optional<int> top = ParseIntSetting(storedTop);
  auto spanAt = [&](long long l, long long t) {
    return Span{l, t, l + windowWidth, t + windowHeight};
  };
  auto mostShared = [&](const Span& window) {
    return std::max_element(monitors.begin(), monitors.end(),
                            [&window](const Monitor& a, const Monitor& b) {
                              return SharedArea(window, a.area) < SharedArea(window, b.area);
                            });
  };
  if (left && top) {
    const auto most = mostShared(spanAt(*left, *top));
    if (SharedArea(spanAt(*left, *top), most->area) > 0) screen = &*most;
  }
  const ScreenRect& area = screen->area;
  const WindowPosition placed{EdgeOn(left, area.left, area.right, windowWidth),
                              EdgeOn(top, area.top, area.bottom, windowHeight)};
  const Span window = spanAt(placed.left, placed.top);
  if (SharedArea(window, mostShared(window)->area) > 0) return placed;
  const auto nearest = std::min_element(
      monitors.begin(), monitors.end(), [&window](const Monitor& a, const Monitor& b) {
        return SquaredDistance(window, a.area) < SquaredDistance(window, b.area);
      });
  const ScreenRect& work = nearest->work;
  return {Clamp(placed.left, work.left, work.right, windowWidth),
          Clamp(placed.top, work.top, work.bottom, windowHeight)};
}

}  // namespace app
