// TDateTime, days since 30 December 1899 with the time as a fraction: encoding, decoding and calendar arithmetic.
#pragma once

#include <QDateTime>

#include <cstdint>

namespace rtl {

// A date and time as whole days since 30 December 1899 (day 0) plus the time
// of day as a fraction (0.5 = noon). Before day 0 the integer part counts the
// days backwards and the fraction still adds the time of day as a magnitude:
// -1.25 is 29 December 1899, 06:00.
using TDateTime = double;

// 1 ms in days, and the number of days between 0001-01-01 and day 0.
inline constexpr double kMSecsPerDay = 86400000.0;
inline constexpr std::int64_t kMSecsPerDayInt = 86400000;
inline constexpr std::int64_t kDateDelta = 693594;
// Valid range: 0001-01-01 00:00:00.000 to 9999-12-31 23:59:59.999.
inline constexpr double kMinDateTime = -693593.0;
inline constexpr double kMaxDateTime = 2958465.99999999;

// Gregorian leap year (with the century rule).
bool IsLeapYear(std::uint16_t year);
// 28..31; 0 for a month outside 1..12.
std::uint16_t DaysInAMonth(std::uint16_t year, std::uint16_t month);

// Encoding raises EDateTimeError for year outside 1..9999, month outside
// 1..12, day outside the month, hour >= 24, minute or second >= 60, or
// millisecond >= 1000, with the runtime's texts ("2023-2-29 is not a valid
// date specification", "24:0:0.0 is not a valid time specification"). The
// Try forms return false instead.
TDateTime EncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);
TDateTime EncodeTime(std::uint16_t hour, std::uint16_t min, std::uint16_t sec, std::uint16_t msec);
bool TryEncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day, TDateTime &result);
bool TryEncodeTime(std::uint16_t hour, std::uint16_t min, std::uint16_t sec, std::uint16_t msec, TDateTime &result);

// Decoding ignores the other part (the time for a date, the date for a time).
// The stamp is rounded to the nearest millisecond (half away from zero) as
// the runtime does, so 23:59:59.9996 decodes as the next day at 00:00. A
// value outside the valid range (or NaN) decodes as zeros.
void DecodeDate(TDateTime value, std::uint16_t &year, std::uint16_t &month, std::uint16_t &day);
void DecodeTime(TDateTime value, std::uint16_t &hour, std::uint16_t &min, std::uint16_t &sec, std::uint16_t &msec);
// 1 = Sunday .. 7 = Saturday, of the day the integer part names (no
// rounding); 0 for NaN or a value far outside the range.
int DayOfWeek(TDateTime value);

// The local date and time of this computer, to the millisecond.
TDateTime Now();
// Today at midnight.
TDateTime Date();
// The time of day now, date part 0.
TDateTime Time();

// The date part (toward day 0) and the time of day of a stamp; before day 0
// the time keeps the sign of the stamp (-1.25 gives -1 and -0.25).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Adds whole months; the day is clamped to the last day of the target month
// (31 January + 1 = 28/29 February). Keeps the time of day. Raises
// EDateTimeError when the result leaves years 1..9999.
TDateTime IncMonth(TDateTime value, int months);

// Conversions to and from Qt, for the database and UI layers. An invalid
// QDateTime converts to 0; a stamp outside the range raises EDateTimeError.
TDateTime fromQDateTime(const QDateTime &value);
TDateTime fromQDate(QDate value);
QDateTime toQDateTime(TDateTime value);
QDate toQDate(TDateTime value);

} // namespace rtl
