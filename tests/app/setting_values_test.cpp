/*
 * Checks the pure helpers that turn stored setting text into values and that place the floater
 * window. They cover boolean and integer parsing, placement along one axis, and placement across
 * several monitors. Each test runs a table of cases through one helper and traces the case text or
 * label, so a failing row names itself. The placement tables give screen or monitor sizes and a
 * window of 240 x 110. The expected edges follow from halves rounded toward zero and from pulling
 * the far edge back inside the monitor.
 */
#include "app/setting_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "app/placement.h"

namespace app {
namespace {

// Any number reads as true unless it equals zero in some notation ("0.0", "-0", "0e5"). The words
// true and false match in any case, and surrounding whitespace is allowed. Hex, trailing letters,
// and a bare sign or point give no value.
TEST(ParseBoolSetting, NumbersAndTrueFalseInAnyCase) {
  struct Case {
    std::string text;
    std::optional<bool> value;
  } const cases[] = {
      {"-1", true},    {"1", true},        {"2", true},       {"0", false},
      {"00", false},   {"-0", false},      {"0.0", false},    {"0.5", true},
      {"+3", true},    {"1e3", true},      {"0e5", false},    {"True", true},
      {"TRUE", true},  {"true", true},     {"False", false},  {"fAlSe", false},
      {" -1 ", true},  {"\t0", false},     {"", std::nullopt}, {"ERROR", std::nullopt},
      {"yes", std::nullopt}, {"1x", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
      {"1e", std::nullopt},  {"Truex", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    // The brackets make leading and trailing whitespace visible in a failure trace.
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ParseBoolSetting(c.text), c.value);
  }
  // True is written as "-1", which the parser reads back as true, so a stored value round-trips.
  EXPECT_STREQ(BoolSettingText(true), "-1");
  EXPECT_STREQ(BoolSettingText(false), "0");
}

// Text one past INT_MAX yields no value rather than a wrapped number. Fractions and units are
// rejected as well.
TEST(ParseIntSetting, WholeNumbersWithinIntOnly) {
  struct Case {
    std::string text;
    std::optional<int> value;
  } const cases[] = {
      {"0", 0},          {"120", 120},        {"-40", -40},           {"+7", 7},
      {" 15 ", 15},      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"", std::nullopt}, {"ERROR", std::nullopt}, {"1.5", std::nullopt}, {"12px", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ParseIntSetting(c.text), c.value);
  }
}

// Centring is screen/2 − window/2, so 1025 and 111 give 512 − 55 = 457. A stored 1100 on a 1280
// screen is pulled back to 1280 − 240 = 1040. Negatives are kept. A 240 window on a 200 screen
// centres at 100 − 120 = −40.
TEST(PlaceEdge, CentresPullsBackAndKeepsNegatives) {
  struct Case {
    const char* what;
    std::string stored;
    int screen, window, edge;
  } const cases[] = {
      {"missing: centred", "ERROR", 1280, 240, 520},
      {"not a number: centred", "abc", 1024, 110, 457},
      {"each half rounded toward zero", "ERROR", 1025, 111, 512 - 55},
      {"stored", "300", 1280, 240, 300},
      {"right edge exactly on the border", "1040", 1280, 240, 1040},
      {"beyond the border: pulled back", "1100", 1280, 240, 1040},
      {"far beyond", "2147483647", 1280, 240, 1040},
      {"left of the screen: kept", "-50", 1280, 240, -50},
      {"far left: kept", "-32000", 1280, 240, -32000},
      {"window wider than the screen", "ERROR", 200, 240, -40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlaceEdge(c.stored, c.screen, c.window), c.edge);
  }
}

// A floater of 240 x 110 on the monitors a clinic has: the primary 1920 x 1080 at the origin with
// a task bar of 40 at its foot, others beside it.
TEST(PlaceOnMonitors, UsesTheMonitorThatHoldsTheWindowAndNeverOpensOutOfSight) {
  // Each monitor gives its full rectangle, then a second rectangle that ends 40 short at the foot
  // where the task bar sits, then whether it is the primary.
  const Monitor primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true};
  const Monitor right{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, false};
  const Monitor left{{-1280, 100, 0, 1124}, {-1280, 100, 0, 1094}, false};
  const Monitor rightSmall{{1920, 0, 2944, 768}, {1920, 0, 2944, 738}, false};
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    std::string left, top;
    int x, y;
  } const cases[] = {
      {"one monitor: centred", {primary}, "ERROR", "ERROR", 840, 485},
      {"one monitor: pulled back from the right and bottom", {primary}, "1800", "1000", 1680, 970},
      {"one monitor: left of and above it, still on it: kept", {primary}, "-50", "-20", -50, -20},
      {"one monitor: off it entirely: into its work area", {primary}, "-32000", "-32000", 0, 0},
      {"one monitor: below it: pulled back", {primary}, "100", "5000", 100, 970},
      {"right monitor: kept there", {primary, right}, "3000", "500", 3000, 500},
      {"right monitor: pulled back from its right edge", {primary, right}, "3700", "500", 3600, 500},
      {"missing edges: centred on the primary", {right, primary}, "ERROR", "ERROR", 840, 485},
      {"left monitor (negative): kept there", {primary, left}, "-1000", "200", -1000, 200},
      {"left monitor unplugged: onto the primary", {primary}, "-1000", "200", 0, 200},
      {"right monitor unplugged: pulled back onto the primary", {primary}, "3000", "500", 1680, 500},
      {"smaller right monitor: its own bottom", {primary, rightSmall}, "2000", "700", 2000, 658},
      {"mostly on the right monitor: its edges count", {primary, right}, "1850", "1000", 1850, 970},
      {"far beyond everything: pulled back onto the primary", {primary, right}, "2147483647", "2147483647", 1680, 970},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Centring uses the full rectangle: 1920/2 − 240/2 = 840 and 1080/2 − 110/2 = 485. Pulling
    // back also uses the full foot: 1080 − 110 = 970, and 768 − 110 = 658 on the small monitor. A
    // window off every monitor lands on the primary, at 0 if it lay to the left and at 1920 − 240
    // = 1680 if to the right. A window spanning 1850 to 2090 is judged by the right monitor, which
    // holds most of it.
    const WindowPosition placed = PlaceOnMonitors(c.left, c.top, c.monitors, 240, 110);
    EXPECT_EQ(placed.left, c.x);
    EXPECT_EQ(placed.top, c.y);
  }
}

}  // namespace
}  // namespace app
