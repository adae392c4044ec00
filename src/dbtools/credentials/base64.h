#pragma once
// Base64 of the stored credentials: the standard alphabet, '=' completing the last group, no line
// breaks.
#include <string>
#include <string_view>

namespace dbtools {

std::string Base64Encode(std::string_view bytes);

// Raises std::runtime_error "Invalid Base64 Character" for a character outside the alphabet or a
// '=' that does not complete the last group, and "Invalid file format" for a text whose length
// cannot be whole bytes (one character left over). Missing padding is accepted.
std::string Base64Decode(std::string_view text);

}  // namespace dbtools
