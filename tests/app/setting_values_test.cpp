#include "app/setting_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "app/placement.h"

namespace app {
namespace {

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
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ParseBoolSetting(c.text), c.value);
  }
  EXPECT_STREQ(BoolSettingText(true), "-1");
  EXPECT_STREQ(BoolSettingText(false), "0");
}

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

}  // namespace
}  // namespace app
