#pragma once
// Small text routines shared across the toolkit. Text is UTF-8; a separator is one character,
// given as its UTF-8 bytes ("," or "¤"), so that characters outside ASCII work as separators.
#include <string>
#include <string_view>
#include <vector>

namespace dbtools {

// The text with a-z as A-Z; every other byte (å, ä, ö included) as it is.
std::string AsciiUpper(std::string_view text);

// The text without blanks and control characters (everything up to ' ') at either end.
std::string Trim(std::string_view text);

// Field number `index` (from 0) of the text split at `sep`, trimmed. Consecutive separators give
// empty fields; an index that names no field gives an empty text.
std::string GetToken(std::string_view text, int index, std::string_view sep);

// All fields of the text split at `sep`, in order and untrimmed. A separator at the very end
// closes the last field rather than opening an empty one; an empty text gives no fields.
std::vector<std::string> SplitText(std::string_view text, std::string_view sep);

// The first `count` characters (code points) of the text; all of it when it is shorter.
std::string LeftCharacters(std::string_view text, size_t count);

// The text without tab, line feed, carriage return, '!', '&', '-', '/' and '\'.
std::string RemoveSeparators(std::string_view text);

// A personal identity number without its hyphen gets one before its last four characters
// ("191212121212" -> "19121212-1212"). Texts that already hold a '-' and texts of four characters
// or fewer are returned unchanged.
std::string InsertPersonnrDash(std::string_view text);

}  // namespace dbtools
