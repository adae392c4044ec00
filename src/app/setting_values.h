#pragma once
// How the floater's settings are written and read back as texts.
#include <optional>
#include <string>
#include <string_view>

namespace app {

// On/off settings are written as "-1" and "0".
inline constexpr char kOnText[] = "-1";
inline constexpr char kOffText[] = "0";
inline const char* BoolSettingText(bool on) { return on ? kOnText : kOffText; }

// On for any non-zero number and "True", off for "0" (any zero number) and "False"; letter case
// and surrounding blanks ignored. Nothing for any other text.
std::optional<bool> ParseBoolSetting(std::string_view text);

// A whole number in decimal with an optional sign, surrounding blanks ignored; nothing for any
// other text or one outside the range of int.
std::optional<int> ParseIntSetting(std::string_view text);

}  // namespace app
