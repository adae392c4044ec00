/*
 * Checks that CharacterSetOf turns a (0008,0005) value into a set, that TextToUtf8 uses that set
 * to turn value bytes into UTF-8, and that DecodeDataSet applies the set it meets to later text.
 * With no set named, or ISO_IR 6, non-ASCII bytes are read as Latin-1 unless they already form
 * UTF-8. The value is trimmed, and its first part, before a backslash, decides the set. A byte the
 * set leaves undefined becomes U+FFFD (bytes EF BF BD), and a set with no conversion passes its
 * bytes through unchanged.
 */
#include "dicom/character_sets.h"

#include <gtest/gtest.h>

#include "dicom/codec.h"

namespace dicom {
namespace {

TEST(CharacterSets, NamesAndTextsAsUtf8) {
  struct Case {
    const char* what;
    std::string named;  // the (0008,0005) value
    std::string bytes;
    std::string utf8;
  } const cases[] = {
      {"nothing named, ASCII", "", "Tolvan^Tolvansson", "Tolvan^Tolvansson"},
      {"nothing named, Latin-1 bytes of an older program", "", "S\xF6" "derstr\xF6m", "Söderström"},
      {"nothing named, already UTF-8", "", "Söderström", "Söderström"},
      {"ISO_IR 6 with stray bytes", "ISO_IR 6", "\xC5sa", "Åsa"},
      {"Latin-1", "ISO_IR 100", "\xC5sa \xD6" "berg", "Åsa Öberg"},
      {"Latin-1, padded and with a second value", " ISO_IR 100 \\ISO 2022 IR 87", "\xE9", "é"},
      {"Latin-2", "ISO_IR 101", "Dvo\xF8\xE1k", "Dvořák"},
      {"Latin-3, a hole", "ISO_IR 109", "a\xA5" "b", "a\xEF\xBF\xBD" "b"},
      {"Cyrillic", "ISO_IR 144", "\xBF\xD5\xE2\xE0", "Петр"},
      {"Greek", "ISO_IR 126", "\xC1\xE8\xE7\xED\xDC", "Αθηνά"},
      {"Hebrew", "ISO_IR 138", "\xF9\xF8\xE4", "שרה"},
      {"Arabic", "ISO_IR 127", "\xE6\xE8\xD1", "نور"},
      {"Latin-5", "ISO_IR 148", "\xDE\xFD", "Şı"},
      {"Latin-9", "ISO_IR 203", "\xA4", "€"},
      {"UTF-8", "ISO_IR 192", "Söderström", "Söderström"},
      {"a set we do not convert: as it is", "ISO 2022 IR 87", "\x1B$B", "\x1B$B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TextToUtf8(c.bytes, CharacterSetOf(c.named)), c.utf8);
  }
}

// The set named in the data set applies to the text values after it.
TEST(CharacterSets, TheDataSetsOwnSetDecodesItsNames) {
  // Builds one implicit little-endian element: group and element as two little-endian bytes each,
  // a four-byte little-endian length, then the value unpadded. For example, "ISO_IR 101" gets the
  // length bytes 0A 00 00 00.
  auto element = [](std::uint16_t group, std::uint16_t number, const std::string& value) {
    std::string bytes;
    for (std::uint16_t v : {group, number}) bytes += {char(v & 0xFF), char(v >> 8)};
    const std::uint32_t length = static_cast<std::uint32_t>(value.size());
    for (int i = 0; i < 4; ++i) bytes += char((length >> (8 * i)) & 0xFF);
    return bytes + value;
  };
  const std::string bytes =
      element(0x0008, 0x0005, "ISO_IR 101") + element(0x0010, 0x0010, "Dvo\xF8\xE1k^Anton ");
  const DataSet decoded = DecodeDataSet(bytes, Encoding{});
  // The Latin-2 bytes come out as UTF-8 and the trailing space is trimmed from the value.
  EXPECT_EQ(decoded.GetValue(0x00100010), "Dvořák^Anton");
}

}  // namespace
}  // namespace dicom
