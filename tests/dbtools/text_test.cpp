#include "dbtools/text.h"

#include <gtest/gtest.h>

namespace dbtools {
namespace {

TEST(Trim, CutsBlanksAndControlCharactersAtBothEndsOnly) {
  struct Case {
    std::string text, expected;
  } const cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\x01x\x1f", "x"},
      {" \t ", ""},
      {"", ""},
      {"Åsa ", "Åsa"},  // bytes of non-ASCII letters are not blanks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Trim(c.text), c.expected);
  }
}

TEST(GetToken, PicksTrimmedFieldOrNothing) {
  struct Case {
    std::string text;
    int index;
    std::string sep, expected;
  } const cases[] = {
      {"a¤¤c", 1, "¤", ""},  // consecutive separators give an empty field
      {"a¤¤c", 2, "¤", "c"},
      {" a ¤b", 0, "¤", "a"},
      {" a ¤b", 1, "¤", "b"},
      {"x", 0, ",", "x"},
      {"", 0, ",", ""},
      // An index that names no field gives nothing, never some other field.
      {"a,b", 2, ",", ""},
      {"a,b", 5, ",", ""},
      {"a,b", -1, ",", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " #" + std::to_string(c.index));
    EXPECT_EQ(GetToken(c.text, c.index, c.sep), c.expected);
  }
}

TEST(SplitText, KeepsEmptyInnerFieldsButNoTrailingOne) {
  using List = std::vector<std::string>;
  struct Case {
    std::string text, sep;
    List expected;
  } const cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,b,", ",", {"a", "b"}},
      {" a , b", ",", {" a ", " b"}},  // not trimmed
      {"a¤b¤", "¤", {"a", "b"}},
      {",", ",", {""}},
      {"", ",", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitText(c.text, c.sep), c.expected);
  }
}

TEST(RemoveSeparators, DropsEveryListedCharacterEvenInRuns) {
  EXPECT_EQ(RemoveSeparators("19121212--1212"), "191212121212");
  EXPECT_EQ(RemoveSeparators("a\tb\nc\rd!e&f-g/h\\i"), "abcdefghi");
  EXPECT_EQ(RemoveSeparators("Åsa Öberg, 12"), "Åsa Öberg, 12");
}

TEST(InsertPersonnrDash, HyphenBeforeLastFourCharacters) {
  struct Case {
    std::string text, expected;
  } const cases[] = {
      {"191212121212", "19121212-1212"},
      {"12345", "1-2345"},
      {"1234", "1234"},  // four characters: unchanged
      {"", ""},
      {"19121212-1212", "19121212-1212"},
      {"1-23456", "1-23456"},  // any hyphen at all: unchanged
      {"Åsa12", "Å-sa12"},     // characters are counted, not bytes
      {"ÅÄÖ1", "ÅÄÖ1"},        // four characters in seven bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InsertPersonnrDash(c.text), c.expected);
  }
}

}  // namespace
}  // namespace dbtools
