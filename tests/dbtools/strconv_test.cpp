#include "dbtools/strconv.h"

#include <gtest/gtest.h>

namespace dbtools {
namespace {

TEST(Strconv, RoundTripsAwkwardText) {
  const std::string cases[] = {
      "",
      "Åsa Öberg-Ängström",
      std::string("a\0b", 3),           // embedded NUL kept
      "\xF0\x9F\xA6\xB7 tand",          // outside the basic plane: a surrogate pair
      "\xE2\x82\xAC 1252 has no euro at 0x80 in Unicode",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\xA6\xB7").size(), 2u);
}

TEST(Strconv, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } const cases[] = {
      {"a\xC3", u"a\uFFFD"},              // truncated at the end
      {"\xC3(", u"\uFFFD("},              // continuation byte missing: the next one survives
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong lead is refused, its tail too
      {"\xED\xA0\x80", u"\uFFFD"},        // an encoded surrogate
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
  EXPECT_EQ(Utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // unpaired surrogate
}

}  // namespace
}  // namespace dbtools
