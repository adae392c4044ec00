/*
 * Tests reading data-link and INI text and editing connection strings. ReadIniText looks up a key
 * within a section of already decoded text. DecodeTextFile turns file bytes in the encodings these
 * files come in into UTF-8. ReadIniValue joins the two over a disk interface, and
 * GetConnectionValue and SetConnectionValue read and change key/value pairs in a connection
 * string. The ReadIniText cases set out the parsing rules one by one, so a change to the parser
 * should be checked against each of them.
 */
#include "dbtools/data_link.h"

#include <gtest/gtest.h>

#include <string>

#include "dbtools/strconv.h"
#include "fakes/fake_disk.h"

namespace dbtools {
namespace {

// A data-link file as the system's editor writes it.
constexpr char kUdl[] =
    "[oledb]\r\n"
    "; Everything after this line is an OLE DB initstring\r\n"
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
    "Initial Catalog=Tovald;Data Source=KLINIK\\SQL\r\n";

// The rules fixed here: section and key names compare without letter case and with blanks trimmed,
// and the text is split at the first '='. One pair of matching quotes is removed. Only the first
// section of a name and the first matching key count. A missing section, key or '=' gives an empty
// string, not an error.
TEST(ReadIniText, FollowsTheProfileReader) {
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"data link", kUdl, "oledb", "Provider",
       "SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
       "Initial Catalog=Tovald;Data Source=KLINIK\\SQL"},
      {"letter case of section and key", kUdl, "OLEDB", "provider",
       "SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
       "Initial Catalog=Tovald;Data Source=KLINIK\\SQL"},
      {"blanks around names and value", "  [ main ]\n  Name \t=  value x \t\n", "main", "name",
       "value x"},
      {"LF and lone CR line ends", "[a]\rk=1\r[b]\nk=2\n", "b", "k", "2"},
      {"first equals sign splits", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"enclosing double quotes removed", "[s]\nk=\"a;b\"\n", "s", "k", "a;b"},
      {"enclosing single quotes removed", "[s]\nk='x'\n", "s", "k", "x"},
      {"unmatched quote kept", "[s]\nk=\"x\n", "s", "k", "\"x"},
      {"key in another section", "[s]\nk=1\n[t]\nj=2\n", "t", "k", ""},
      {"key before any section", "k=1\n[s]\nj=2\n", "s", "k", ""},
      {"missing section", kUdl, "other", "Provider", ""},
      {"line without equals sign", "[s]\nk\n", "s", "k", ""},
      {"empty value", "[s]\nk=\n", "s", "k", ""},
      {"first of two keys", "[s]\nk=1\nk=2\n", "s", "k", "1"},
      {"only the first section of a name", "[s]\nj=1\n[s]\nk=2\n", "s", "k", ""},
      {"header without bracket is a line", "[s]\n[t\nk=1\n", "s", "k", "1"},
      {"Swedish letters", "[s]\nk=Åsa Öberg\n", "s", "k", "Åsa Öberg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadIniText(c.text, c.section, c.key), c.expected);
  }
}

// A value is cut to 254 characters, and one of exactly 254 is kept whole.
TEST(ReadIniText, KeepsAtMost254Characters) {
  const std::string longValue(300, 'x');
  EXPECT_EQ(ReadIniText("[s]\nk=" + longValue + "\n", "s", "k"), std::string(254, 'x'));
  EXPECT_EQ(ReadIniText("[s]\nk=" + std::string(254, 'y') + "\n", "s", "k"),
            std::string(254, 'y'));
  // Counted in UTF-16 units: "ä" is one, a character beyond the BMP two (not split in half).
  std::string umlauts;
  // 260 two-byte UTF-8 letters, one UTF-16 unit each, must come back as exactly 254 units.
  for (int i = 0; i < 260; ++i) umlauts += "ä";
  EXPECT_EQ(Utf16Length(ReadIniText("[s]\nk=" + umlauts, "s", "k")), 254u);
  // 253 letters plus a four-byte character (two UTF-16 units) would make 255. The character is
  // dropped whole rather than split, and the 'b' after it goes too.
  const std::string emoji = std::string(253, 'a') + "\xF0\x9F\x98\x80" + "b";
  EXPECT_EQ(ReadIniText("[s]\nk=" + emoji, "s", "k"), std::string(253, 'a'));
}

// The byte order mark picks UTF-16 LE, UTF-16 BE or UTF-8. Without a mark, text that is valid
// UTF-8 is read as UTF-8, and the ANSI case, whose bytes are not valid UTF-8, is read through the
// ANSI code page. A lone last byte of UTF-16 is dropped.
TEST(DecodeTextFile, ReadsEveryEncodingADataLinkOrIniFileComesIn) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"UTF-16 LE with mark", std::string("\xFF\xFE" "A\0\xE5\0", 6), "Aå"},
      {"UTF-16 BE with mark", std::string("\xFE\xFF\0A\0\xE5", 6), "Aå"},
      {"UTF-16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"UTF-16 odd last byte dropped", std::string("\xFF\xFE" "A\0B", 5), "A"},
      {"UTF-8 with mark", "\xEF\xBB\xBFk=\xC3\xA5", "k=å"},
      {"UTF-8 without mark", "k=\xC3\xA5", "k=å"},
      {"ANSI", "k=\xE5\xE4\xF6", "k=åäö"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTextFile(c.bytes), c.expected);
  }
}

// One file is UTF-16 and one 8-bit; both must read. A missing or unreadable file gives an empty
// string, not an error.
TEST(ReadIniValue, ReadsAUtf16DataLinkFile) {
  fakes::FakeDisk disk;
  disk.AddUtf16File("C:\\Links\\Tovald.udl", kUdl);
  disk.AddFile("C:\\Links\\plain.ini", "[oledb]\r\nProvider=MSDASQL.1\r\n");
  EXPECT_EQ(ReadIniValue(disk, "C:\\Links\\Tovald.udl", "oledb", "Provider"),
            "SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            "Initial Catalog=Tovald;Data Source=KLINIK\\SQL");
  EXPECT_EQ(ReadIniValue(disk, "C:\\Links\\plain.ini", "oledb", "Provider"), "MSDASQL.1");
  EXPECT_EQ(ReadIniValue(disk, "C:\\Links\\missing.udl", "oledb", "Provider"), "");
  // Marking the file unreadable after a good read must change the result, so nothing is cached
  // between calls.
  disk.unreadable.insert("C:\\Links\\Tovald.udl");
  EXPECT_EQ(ReadIniValue(disk, "C:\\Links\\Tovald.udl", "oledb", "Provider"), "");
}

// The value runs from the end of the key to the terminator or to the end of the text. The key is
// matched case-sensitively as a plain substring, so it may match inside a longer key's name.
TEST(GetConnectionValue, TakesTheTextAfterTheKeyUpToTheTerminator) {
  const std::string text = "Provider=X;User ID=a;Data Source=s";
  EXPECT_EQ(GetConnectionValue(text, "User ID=", ";"), "a");
  EXPECT_EQ(GetConnectionValue(text, "Data Source=", ";"), "s");  // to the end
  EXPECT_EQ(GetConnectionValue(text, "Password=", ";"), "");
  EXPECT_EQ(GetConnectionValue(text, "user id=", ";"), "");  // letter case counts
  // An empty value between '=' and ';' reads as empty, the same as a missing key.
  EXPECT_EQ(GetConnectionValue("A=;B=2", "A=", ";"), "");
  // The first occurrence, also inside another key's name.
  EXPECT_EQ(GetConnectionValue("Old User ID=x;User ID=y", "User ID=", ";"), "x");
}

// A key's value is replaced in place, however long the new one is; a missing key is appended as
// terminator, key and value. An empty value for a missing key changes nothing. Empty text still
// gets the leading terminator, giving ";A=1".
TEST(SetConnectionValue, ReplacesOrAppends) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    const char* value;
    std::string expected;
  };
  const std::string base = "Provider=X;User ID=a;Data Source=s";
  const Case cases[] = {
      {"replaced in the middle", base, "User ID=", "b", "Provider=X;User ID=b;Data Source=s"},
      {"appended", base, "Password=", "p", "Provider=X;User ID=a;Data Source=s;Password=p"},
      {"empty value for a missing key", base, "Password=", "", base},
      {"replaced at the end", base, "Data Source=", "t", "Provider=X;User ID=a;Data Source=t"},
      {"emptied", base, "User ID=", "", "Provider=X;User ID=;Data Source=s"},
      {"longer value", "A=1;B=2", "A=", "12345", "A=12345;B=2"},
      {"empty text", "", "A=", "1", ";A=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    SetConnectionValue(text, c.key, ";", c.value);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace dbtools
