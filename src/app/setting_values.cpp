/*
 * Reads stored setting texts as booleans and whole numbers, each giving nothing when the text is
 * not one. Both first strip blanks and tabs from the ends. A boolean is "true" or "false" in any
 * ASCII case, or a decimal number that is true when a digit before its exponent is not zero, so
 * "0.0e5" is false and "-0.5" true.
 */
#include "app/setting_values.h"

#include <cstdint>
#include <limits>

namespace app {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// A decimal number: sign, digits with an optional fraction, an optional exponent. Tells whether
// it is one and whether any of its digits before the exponent is not zero.
std::optional<bool> ParseNumberIsNonZero(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  bool nonZero = false;
  while (i < text.size() && IsDigit(text[i])) {
    digits = true;
    nonZero = nonZero || text[i] != '0';
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      digits = true;
      nonZero = nonZero || text[i] != '0';
      ++i;
    }
  }
  // A lone sign or "." has no digits and is no number; only then is an exponent read.
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // "1e" or "1e+" has no exponent digits and is rejected.
    if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i != text.size()) return std::nullopt;
  return nonZero;
}

}  // namespace

std::optional<bool> ParseBoolSetting(std::string_view text) {
  text = TrimBlanks(text);
  if (EqualsIgnoringCase(text, "true")) return true;
  if (EqualsIgnoringCase(text, "false")) return false;
  return ParseNumberIsNonZero(text);
}

std::optional<int> ParseIntSetting(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Stops once the magnitude passes int's maximum plus one, so long digit runs never overflow
    // the 64-bit value; the one extra keeps "-2147483648" readable.
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Catches "+2147483648", which passes the loop's bound but fits int only when negative.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace app
