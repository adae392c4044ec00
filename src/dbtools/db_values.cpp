/*
 * Converts between the alternatives of Value and holds the parsing and formatting they need: text
 * date-times, day counts since 1899-12-30, integers and numbers from text, and letter-case
 * folding. The ValueAs functions act on whichever alternative is held. They parse text through
 * ParseInteger, ParseNumber or ParseDateTime and raise through NotValid when it does not parse.
 * ConvertValue picks one of them by field type. FromDays and ToDays both count microseconds from
 * DayZero, so they convert in opposite directions over the same scale.
 */
#include "dbtools/db_values.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "dbtools/strconv.h"
#include "dbtools/text.h"

namespace dbtools {
namespace {

// Microseconds in one day (24 × 3600 × 1,000,000), the unit that day fractions are split into.
constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000LL;

// Gives messages such as "'abc' is not a valid integer value"; every failed conversion in this
// file raises through here.
[[noreturn]] void NotValid(std::string_view text, const char* what) {
  throw std::runtime_error("'" + std::string(text) + "' is not a valid " + what);
}

// Reads exactly `count` decimal digits with no sign. `at` and `out` change only on success, so
// with count 4 "2024-01" gives 2024 and moves `at` to 4.
bool ParseDigits(std::string_view text, size_t& at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  out = value;
  return true;
}

// "HH:MM[:SS[.fraction]]" from `at` to the end of the text.
bool ParseTime(std::string_view text, size_t at, DateTime& out) {
  // Hours and minutes must be exactly two digits each. `at` is a copy, so the caller's position is
  // unchanged. Second and microsecond keep the values `out` already has when the text stops early.
  if (!ParseDigits(text, at, 2, out.hour) || at >= text.size() || text[at++] != ':' ||
      !ParseDigits(text, at, 2, out.minute))
    return false;
  if (at < text.size()) {
    if (text[at++] != ':' || !ParseDigits(text, at, 2, out.second)) return false;
    if (at < text.size()) {
      // A dot must be followed by at least one digit, so "12:00:00." fails.
      if (text[at++] != '.' || at >= text.size()) return false;
      int digits = 0;
      int micro = 0;
      for (; at < text.size(); ++at, ++digits) {
        const char c = text[at];
        if (c < '0' || c > '9') return false;
        // Digits after the sixth are checked but dropped, not rounded. The loop below scales short
        // fractions up, so ".5" gives 500000 microseconds.
        if (digits < 6) micro = micro * 10 + (c - '0');
      }
      for (int d = digits; d < 6; ++d) micro *= 10;
      out.microsecond = micro;
    }
  }
  // Ranges are checked only after the whole text parsed; "24:00" fails.
  return out.hour < 24 && out.minute < 60 && out.second < 60;
}

// Day count 0 maps to this date.
std::chrono::sys_days DayZero() {
  return std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(1899), std::chrono::month(12), std::chrono::day(30)));
}

// The bound rejects NaN and infinity and keeps days × kMicrosecondsPerDay far inside int64 (3e6
// days is about 2.6e17 microseconds).
DateTime FromDays(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3e6)
    NotValid(std::to_string(days), "date and time");
  // Rounds to whole microseconds before splitting, so 0.5 becomes 43,200,000,000 and gives
  // 1899-12-30 12:00:00.
  const auto micros = static_cast<std::int64_t>(std::llround(days * kMicrosecondsPerDay));
  std::int64_t whole = micros / kMicrosecondsPerDay;
  std::int64_t rest = micros % kMicrosecondsPerDay;
  // Division truncates toward zero, so -0.5 first gives whole 0 and rest -43.2e9. After the shift
  // it gives whole -1 and rest 43.2e9, which is 1899-12-29 12:00.
  if (rest < 0) {
    // Before day zero the fraction still counts forward from midnight of its day.
    rest += kMicrosecondsPerDay;
    --whole;
  }
  const std::chrono::year_month_day ymd(DayZero() + std::chrono::days(whole));
  DateTime out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<int>(rest / 3'600'000'000LL);
  out.minute = static_cast<int>(rest / 60'000'000LL % 60);
  out.second = static_cast<int>(rest / 1'000'000 % 60);
  out.microsecond = static_cast<int>(rest % 1'000'000);
  return out;
}

// The inverse of FromDays: whole days from DayZero plus the time as a fraction of a day.
// 1900-01-01 06:00 gives 2 + 0.25 = 2.25, and 1899-12-29 12:00 gives -1 + 0.5 = -0.5.
double ToDays(const DateTime& value) {
  const std::chrono::sys_days day(std::chrono::year_month_day(
      std::chrono::year(value.year), std::chrono::month(static_cast<unsigned>(value.month)),
      std::chrono::day(static_cast<unsigned>(value.day))));
  const double whole = static_cast<double>((day - DayZero()).count());
  const double micros =
      ((value.hour * 60.0 + value.minute) * 60.0 + value.second) * 1e6 + value.microsecond;
  return whole + micros / static_cast<double>(kMicrosecondsPerDay);
}

std::string FormatNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// One leading '+' is dropped. Blanks are not accepted, so callers trim first. "", "+", "12a" and
// out-of-range text all give nothing.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

// Works on a copy because a comma may be replaced. Only the first comma becomes a dot, and only
// when there is no dot, so "1,5" gives 1.5 while "1,000.5" fails.
std::optional<double> ParseNumber(std::string_view text) {
  std::string copy(text);
  if (!copy.empty() && copy.front() == '+') copy.erase(0, 1);
  // A decimal comma is what Swedish users type.
  if (copy.find('.') == std::string::npos) {
    const size_t comma = copy.find(',');
    if (comma != std::string::npos) copy[comma] = '.';
  }
  double value = 0;
  const auto result = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  if (result.ec != std::errc() || result.ptr != copy.data() + copy.size() || copy.empty())
    return std::nullopt;
  return value;
}

// For example 'Ä' (0xC4) becomes 'ä' (0xE4).
char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // Latin-1 capitals (À to Þ) lie 32 below their small letters; × is no letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

}  // namespace

// ok() checks the month and the day within that month, leap years included: 2024-02-29 passes,
// 2023-02-29 fails.
bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999) return false;
  return std::chrono::year_month_day(std::chrono::year(year),
                                     std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day)))
      .ok();
}

// Trailing zeros of the fraction are cut: 500000 prints ".500000" and then ".5". The cutting stops
// at a nonzero digit because the microsecond is nonzero.
std::string FormatDateTime(const DateTime& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", value.year, value.month, value.day);
  std::string out = buffer;
  if (value.hour == 0 && value.minute == 0 && value.second == 0 && value.microsecond == 0)
    return out;
  std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", value.hour, value.minute, value.second);
  out += buffer;
  if (value.microsecond != 0) {
    std::snprintf(buffer, sizeof buffer, ".%06d", value.microsecond);
    std::string fraction = buffer;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out;
}

// `trimmed` must outlive `text`, which views it. A ':' as third character marks a time alone, so
// "08:30" keeps the default date 1899-12-30.
std::optional<DateTime> ParseDateTime(std::string_view text) {
  const std::string trimmed = Trim(text);
  text = trimmed;
  DateTime out;
  size_t at = 0;
  if (text.size() >= 3 && text[2] == ':') {
    if (!ParseTime(text, 0, out)) return std::nullopt;
    return out;
  }
  // Year, month and day need exactly 4, 2 and 2 digits, so "2024-1-5" fails.
  if (!ParseDigits(text, at, 4, out.year) || at >= text.size() || text[at++] != '-' ||
      !ParseDigits(text, at, 2, out.month) || at >= text.size() || text[at++] != '-' ||
      !ParseDigits(text, at, 2, out.day))
    return std::nullopt;
  if (!IsValidDate(out.year, out.month, out.day)) return std::nullopt;
  if (at == text.size()) return out;
  // The separator must be followed by a time that fills the rest, so "2024-01-05T" fails.
  if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
  if (!ParseTime(text, at + 1, out)) return std::nullopt;
  return out;
}

// The indices follow the order of Value's alternatives, index 0 being Null; reordering the variant
// changes the result.
FieldType TypeOf(const Value& value) {
  switch (value.index()) {
    case 1: return FieldType::String;
    case 2: return FieldType::Integer;
    case 3: return FieldType::Float;
    case 4: return FieldType::DateTime;
    default: return FieldType::Unknown;
  }
}

std::string ValueAsString(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (const auto* number = std::get_if<double>(&value)) return FormatNumber(*number);
  if (const auto* date = std::get_if<DateTime>(&value)) return FormatDateTime(*date);
  return {};
}

// Doubles round half away from zero, so 2.5 gives 3. Text is trimmed, but the error shows it
// untrimmed. A date-time gives the floor of its days, so -0.5 gives -1.
std::int64_t ValueAsLargeInt(const Value& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* number = std::get_if<double>(&value)) {
    if (!std::isfinite(*number) || std::fabs(*number) > 9.2e18)
      NotValid(FormatNumber(*number), "integer value");
    return std::llround(*number);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    const std::string trimmed = Trim(*text);
    if (const auto parsed = ParseInteger(trimmed)) return *parsed;
    NotValid(*text, "integer value");
  }
  if (const auto* date = std::get_if<DateTime>(&value))
    return static_cast<std::int64_t>(std::floor(ToDays(*date)));
  return 0;
}

// Text may use a decimal comma through ParseNumber; a date-time gives its day count with the
// fraction.
double ValueAsFloat(const Value& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (const auto* text = std::get_if<std::string>(&value)) {
    const std::string trimmed = Trim(*text);
    if (const auto parsed = ParseNumber(trimmed)) return *parsed;
    NotValid(*text, "floating point value");
  }
  if (const auto* date = std::get_if<DateTime>(&value)) return ToDays(*date);
  return 0.0;
}

// Integers and doubles count days from DayZero, so 1.5 gives 1899-12-31 12:00. Beyond 3e6 days
// FromDays raises.
DateTime ValueAsDateTime(const Value& value) {
  if (const auto* date = std::get_if<DateTime>(&value)) return *date;
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (const auto parsed = ParseDateTime(*text)) return *parsed;
    NotValid(*text, "date and time");
  }
  if (const auto* integer = std::get_if<std::int64_t>(&value))
    return FromDays(static_cast<double>(*integer));
  if (const auto* number = std::get_if<double>(&value)) return FromDays(*number);
  return DateTime{};
}

// Null returns before any conversion, so it never turns into "", 0 or day zero. The conversions
// below may raise.
Value ConvertValue(const Value& value, FieldType type) {
  if (IsNull(value)) return value;
  switch (type) {
    case FieldType::String: return ValueAsString(value);
    case FieldType::Integer: return ValueAsLargeInt(value);
    case FieldType::Float: return ValueAsFloat(value);
    case FieldType::DateTime: return ValueAsDateTime(value);
    case FieldType::Unknown: break;
  }
  return value;
}

// Variant equality: different alternatives are never equal, so integer 1 differs from 1.0.
bool SameValue(const Value& a, const Value& b) { return a == b; }

// Goes through UTF-16 so each Latin-1 capital is one unit FoldChar can shift; letters outside its
// ranges stay as they are.
std::string FoldCase(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  for (char16_t& c : wide) c = FoldChar(c);
  return Utf16ToUtf8(wide);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }

}  // namespace dbtools
