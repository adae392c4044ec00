#pragma once
// UTF-8 is the text of the whole program; UTF-16 exists only at Win32 calls.
#include <string>
#include <string_view>

namespace dbtools {

// Invalid or truncated sequences become U+FFFD; embedded NULs are kept.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Number of UTF-16 code units the text takes at a Win32 call (buffer limits count these).
size_t Utf16Length(std::string_view utf8);

}  // namespace dbtools
