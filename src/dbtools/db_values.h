#pragma once
// The values of columns and parameters of the query component: text, whole numbers, numbers and
// date-times, or Null; with the conversions that field access by text, integer, number and date
// needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dbtools {

// A calendar date and time of day. Default: day zero of the date-times the journal database
// grew up with (30 December 1899, midnight), which is also what a Null reads as.
struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// "YYYY-MM-DD" when the time of day is midnight, else "YYYY-MM-DD HH:MM:SS" with the fraction of
// the second as far as it has digits (".5", ".123456").
std::string FormatDateTime(const DateTime& value);
// "YYYY-MM-DD" with an optional time "HH:MM[:SS[.fraction]]" after a blank or "T", or a time
// alone (on day zero); nothing when the text is not such a date or names no real day.
std::optional<DateTime> ParseDateTime(std::string_view text);
bool IsValidDate(int year, int month, int day);

enum class FieldType { Unknown, String, Integer, Float, DateTime };

// Null is the empty alternative.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, DateTime>;

inline bool IsNull(const Value& value) { return std::holds_alternative<std::monostate>(value); }
// The type of a value; Unknown for Null.
FieldType TypeOf(const Value& value);

// Conversions as field access does them: Null gives "", 0, 0.0 and day zero; text is parsed and
// raises "'text' is not a valid integer value" (number, date and time) when it does not parse;
// a number gives the nearest integer, and a number of days since day zero the date-time.
std::string ValueAsString(const Value& value);
std::int64_t ValueAsLargeInt(const Value& value);
double ValueAsFloat(const Value& value);
DateTime ValueAsDateTime(const Value& value);

// The value converted to a type (Null stays Null; Unknown leaves it as it is).
Value ConvertValue(const Value& value, FieldType type);

// Equal values of equal type; Null equals only Null.
bool SameValue(const Value& a, const Value& b);

// The text with its letters in one case, for comparisons without regard to letter case: ASCII and
// the Latin letters of the Nordic languages (Å, Ä, Ö, Æ, Ø, É, ...).
std::string FoldCase(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace dbtools
