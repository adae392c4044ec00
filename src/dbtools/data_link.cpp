/*
 * Turns a file's bytes into UTF-8, going by its byte-order mark or by whether the bytes already
 * form valid UTF-8. It then scans the text line by line for a key in a section the way the
 * profile-string reader does: blanks are trimmed, ASCII letters compare without case, one pair of
 * quotes is removed and the value is cut to the reader's buffer. ReadIniValue joins the two steps
 * over a FileStore. The connection-string helpers find a key as an exact substring and read or
 * replace the text up to a terminator.
 */
#include "dbtools/data_link.h"

#include "dbtools/codepage.h"
#include "dbtools/strconv.h"

namespace dbtools {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only A to Z are folded, so letters outside ASCII must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 lie beyond
    // U+10FFFF, so these are rejected. Each following byte must match 10xxxxxx.
    if (lead < 0x80) extra = 0;
    else if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) extra = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) extra = 3;
    else return false;
    for (int k = 1; k <= extra; ++k) {
      // A sequence cut off at the end of the text makes it invalid.
      if (i + k >= text.size()) return false;
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd trailing byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(bigEndian ? static_cast<char16_t>(first << 8 | second)
                              : static_cast<char16_t>(second << 8 | first));
  }
  return Utf16ToUtf8(units);
}

// The reader's buffer holds kMaxIniValueLength UTF-16 units; a surrogate pair cut in half is
// dropped rather than turned into a replacement character.
std::string CutToBuffer(std::string_view value) {
  std::u16string units = Utf8ToUtf16(value);
  // The length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
  // counts as two.
  if (units.size() <= kMaxIniValueLength) return std::string(value);
  units.resize(kMaxIniValueLength);
  // A high surrogate left at the cut has lost its low half.
  if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  return Utf16ToUtf8(units);
}

std::string_view StripQuotes(std::string_view value) {
  // Quotes are removed only when both ends carry the same mark, so 'a" stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return DecodeUtf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return DecodeUtf16(bytes.substr(2), true);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  // Without a mark, bytes that form valid UTF-8 are taken as they are; pure ASCII always does.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

std::string ReadIniText(std::string_view text, std::string_view section, std::string_view key) {
  const std::string_view wantedSection = TrimBlanks(section);
  const std::string_view wantedKey = TrimBlanks(key);
  bool inSection = false;
  size_t start = 0;
  // The <= lets a last line without a line break, and an empty text, still be read.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one break, while a lone CR or LF also ends a line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++start;

    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      // A header without its bracket is read as an ordinary line, as the system does.
      if (close != std::string_view::npos) {
        // The first section of the name is the one read; a repeated one is not searched.
        if (inSection) return {};
        // The section name lies between '[' and the first ']', trimmed of blanks.
        inSection = SameTextIgnoringCase(TrimBlanks(line.substr(1, close - 1)), wantedSection);
        continue;
      }
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    // Without '=', substr takes the whole line as the name. A matching name with no '=' ends the
    // search with an empty value.
    const std::string_view name = TrimBlanks(line.substr(0, equals));
    if (!SameTextIgnoringCase(name, wantedKey)) continue;
    if (equals == std::string_view::npos) return {};
    // For example, the line Data Source = "x" gives x.
    return CutToBuffer(StripQuotes(TrimBlanks(line.substr(equals + 1))));
  }
  return {};
}

std::string ReadIniValue(FileStore& files, const std::string& fileName, const std::string& section,
                         const std::string& key) {
  const std::optional<std::string> bytes = files.ReadBytes(fileName);
  if (!bytes) return {};
  return ReadIniText(DecodeTextFile(*bytes), section, key);
}

std::string GetConnectionValue(const std::string& text, const std::string& key,
                               const std::string& terminator) {
  // The key is matched anywhere in the text, so "Source=" is also found inside "Data Source=".
  const size_t position = text.find(key);
  if (position == std::string::npos) return {};
  std::string rest = text.substr(position + key.size());
  const size_t end = rest.find(terminator);
  if (end != std::string::npos) rest.resize(end);
  return rest;
}

void SetConnectionValue(std::string& text, const std::string& key, const std::string& terminator,
                        const std::string& value) {
  const size_t position = text.find(key);
  if (position == std::string::npos) {
    // An absent key is appended after ";": "A=1" with key "B=" and value "2" becomes "A=1;B=2".
    if (!value.empty()) text += ";" + key + value;
    return;
  }
  const size_t end = text.find(terminator, position + key.size());
  // The tail keeps the terminator and everything after it.
  const std::string tail = end == std::string::npos ? std::string() : text.substr(end);
  text = text.substr(0, position) + key + value + tail;
}

}  // namespace dbtools
