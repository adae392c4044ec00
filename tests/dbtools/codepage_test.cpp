#include "dbtools/codepage.h"

#include <gtest/gtest.h>

namespace dbtools {
namespace {

// Runs natively (built-in 1252 and 850) and under Wine (system code pages: ANSI 1252, OEM 437), so
// the OEM rows hold only characters where 850 and 437 agree.
TEST(Codepage, SwedishLettersInAnsiAndOem) {
  struct Case {
    std::string utf8;
    std::string ansi;
    std::string oem;
  } const cases[] = {
      {"å ä ö", "\xE5 \xE4 \xF6", "\x86 \x84 \x94"},
      {"Å Ä Ö", "\xC5 \xC4 \xD6", "\x8F \x8E \x99"},
      {"é ü", "\xE9 \xFC", "\x82 \x81"},
      {"Åsa Öberg", "\xC5sa \xD6" "berg", "\x8Fsa \x99" "berg"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(Utf8ToOem(c.utf8), c.oem);
    EXPECT_EQ(OemToUtf8(c.oem), c.utf8);
  }
}

TEST(Codepage, EuroSignExistsOnlyInAnsi) {
  EXPECT_EQ(Utf8ToAnsi("5 €"), "5 \x80");
  EXPECT_EQ(AnsiToUtf8("5 \x80"), "5 €");
  EXPECT_EQ(Utf8ToOem("5 €"), "5 ?");
}

TEST(Codepage, MissingCharactersBecomeQuestionMarks) {
  // U+0100 has a look-alike ('A') that must not be substituted; the CJK letter has none.
  EXPECT_EQ(Utf8ToAnsi("\xC4\x80-\xE4\xB8\xAD"), "?-?");
  EXPECT_EQ(Utf8ToOem("\xC4\x80-\xE4\xB8\xAD"), "?-?");
}

TEST(Codepage, EveryAnsiByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

}  // namespace
}  // namespace dbtools
