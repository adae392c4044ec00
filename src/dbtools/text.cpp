/*
 * Byte-level UTF-8 helpers that trim, split, cut by code point, strip a fixed set of bytes,
 * hyphenate identity numbers and upper-case ASCII. Each routine walks a string_view by index and
 * returns a new std::string. The two private predicates decide which bytes are blank and which
 * continue a multi-byte character.
 */
#include "dbtools/text.h"

namespace dbtools {
namespace {

// The unsigned compare keeps the bytes of multi-byte characters (0x80 and up) from counting as
// blank, so only ASCII controls and space are trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Continuation bytes have the pattern 10xxxxxx; the top two bits tell them apart from lead bytes
// and ASCII.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string GetToken(std::string_view text, int index, std::string_view sep) {
  if (index < 0) return {};
  if (sep.empty()) return index == 0 ? Trim(text) : std::string();
  // Searching the separator's bytes is safe in UTF-8: a character's encoding never starts
  // inside another's.
  size_t start = 0;
  // Each pass skips one field; for "a,b,c" with index 2 the commas at 1 and 3 are passed, start
  // becomes 4 and the field is "c".
  for (int i = 0; i < index; ++i) {
    const size_t found = text.find(sep, start);
    if (found == std::string_view::npos) return {};  // fewer fields than asked for
    start = found + sep.size();
  }
  const size_t end = text.find(sep, start);
  // When no separator follows, the field runs to the end of the text.
  return Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::vector<std::string> SplitText(std::string_view text, std::string_view sep) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  if (sep.empty()) {
    fields.emplace_back(text);
    return fields;
  }
  size_t start = 0;
  // The loop stops once start reaches the end, so "a,b," gives "a" and "b" and no trailing empty
  // field.
  while (start < text.size()) {
    const size_t found = text.find(sep, start);
    if (found == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      break;
    }
    fields.emplace_back(text.substr(start, found - start));
    start = found + sep.size();
  }
  return fields;
}

std::string LeftCharacters(std::string_view text, size_t count) {
  size_t end = 0;
  // Each pass takes one lead byte plus the continuation bytes after it, so "åb" with count 1 gives
  // both bytes of å.
  for (size_t taken = 0; end < text.size() && taken < count; ++taken) {
    ++end;
    while (end < text.size() && IsUtf8Continuation(text[end])) ++end;
  }
  return std::string(text.substr(0, end));
}

std::string RemoveSeparators(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t': case '\n': case '\r': case '!': case '&': case '-': case '/': case '\\':
        break;
      default:
        result.push_back(c);
    }
  }
  return result;
}

std::string InsertPersonnrDash(std::string_view text) {
  if (text.find('-') != std::string_view::npos) return std::string(text);
  // Count characters, not bytes, and find where the fourth last one starts.
  size_t characters = 0;
  size_t lastFour = text.size();
  // Scanning backwards, each non-continuation byte starts a character; lastFour is where the
  // fourth from last begins, e.g. 8 for "191212121212".
  for (size_t i = text.size(); i > 0; --i) {
    if (IsUtf8Continuation(text[i - 1])) continue;
    ++characters;
    if (characters == 4) lastFour = i - 1;
  }
  if (characters <= 4) return std::string(text);
  std::string result(text.substr(0, lastFour));
  result += '-';
  result += text.substr(lastFour);
  return result;
}

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace dbtools
