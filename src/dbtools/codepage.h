#pragma once
// The system's single-byte code pages: ANSI for text that other programs store as bytes (stored
// logins, files), OEM for the console and batch files. Characters a code page lacks become '?'.
#include <string>
#include <string_view>

namespace dbtools {

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view bytes);
std::string Utf8ToOem(std::string_view utf8);
std::string OemToUtf8(std::string_view bytes);

}  // namespace dbtools
