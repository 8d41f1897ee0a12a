// The day-number calendar: encoding and decoding dates and times, weekdays, months added, conversion to Qt's types.
#include "DateTime.h"
#include "DateTime_p.h"

#include "Exceptions.h"

#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

// Days in 400, 100 and 4 Gregorian years with their leap days: 400 * 365 + 97, 100 * 365 + 24 and
// 4 * 365 + 1. The 100-year figure holds for a century whose last year is no leap year.
constexpr std::int64_t kDaysPer400Years = 146097;
constexpr std::int64_t kDaysPer100Years = 36524;
constexpr std::int64_t kDaysPer4Years = 1461;
// Day numbers (0 = 1899-12-30) of 0001-01-01 and 9999-12-31.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kLastDay = 2958465;

// February has its ordinary length here; DaysInAMonth answers 29 for a leap year before it reads
// the table.
constexpr std::array<std::uint16_t, 12> kDaysInMonth{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct YearMonthDay
{
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t day;
};

// Day number to the Gregorian calendar; the caller keeps day in range.
YearMonthDay dateFromDayNumber(std::int64_t dayNumber)
{
    std::int64_t n = dayNumber - kFirstDay; // 0 = 0001-01-01
    const std::int64_t cycles400 = n / kDaysPer400Years;
    n %= kDaysPer400Years;
    // The last day of a 400-year cycle has n = 146096, which is exactly 4 * 36524. Left at 4, the
    // quotient would name 1 January of the following year; the four-year step below needs the same
    // cap, as 1460 / 365 is 4.
    std::int64_t cycles100 = n / kDaysPer100Years;
    if (cycles100 == 4) // 31 December of a year divisible by 400
        cycles100 = 3;
    n -= cycles100 * kDaysPer100Years;
    const std::int64_t cycles4 = n / kDaysPer4Years;
    n %= kDaysPer4Years;
    std::int64_t years = n / 365;
    if (years == 4) // 31 December of a leap year
        years = 3;
    n -= years * 365;

    // Day 0 starts as n = 693593 and splits into 4, 2, 24 and 2 with 363 days left: 1600 + 200 +
    // 96 + 2 + 1 = 1899. The loop then takes off 334 days for January to November, and the
    // remaining 29 give 30 December.
    const auto year = static_cast<std::uint16_t>(cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1);
    std::uint16_t month = 1;
    for (;;) {
        const std::int64_t length = DaysInAMonth(year, month);
        if (n < length)
            break;
        n -= length;
        ++month;
    }
    return {year, month, static_cast<std::uint16_t>(n + 1)};
}

// The whole stamp in milliseconds, rounded half away from zero as the
// runtime rounds it. False for NaN, infinities and far-off values whose
// milliseconds do not fit.
bool totalMilliseconds(TDateTime value, std::int64_t &ms)
{
    // The limit keeps the product at 8.64e18 at most, within a signed 64-bit integer; converting a
    // larger double would be undefined.
    if (!std::isfinite(value) || std::fabs(value) > 1.0e11)
        return false;
    double scaled = value * kMSecsPerDay;
    // The cast drops the fraction toward zero, so the half must carry the sign of the value: 1.5
    // becomes 2 and -1.5 becomes -2.
    scaled += scaled < 0 ? -0.5 : 0.5;
    ms = static_cast<std::int64_t>(scaled);
    return true;
}

QString dateEncodeMessage(int year, int month, int day)
{
    return u"%1-%2-%3 is not a valid date specification"_s.arg(year).arg(month).arg(day);
}

// A stamp that names no day of years 1..9999 (the runtime has no text of its
// own for these).
QString outOfRangeMessage(TDateTime value)
{
    return u"%1 is not a valid date"_s.arg(value);
}

} // namespace

namespace detail {

DateTimeParts splitDateTime(TDateTime value)
{
    DateTimeParts parts;
    std::int64_t ms = 0;
    if (!totalMilliseconds(value, ms))
        return parts;
    // The integer part counts days toward day 0 and the time of day is a
    // magnitude, also before day 0.
    const std::int64_t dayNumber = ms / kMSecsPerDayInt;
    // For -1.25 the total is -108000000 ms: the division gives day -1, and the remainder of the
    // magnitude is 21600000 ms, 06:00.
    std::int64_t msOfDay = (ms < 0 ? -ms : ms) % kMSecsPerDayInt;
    // Checked after rounding, which may have carried the stamp past the last day.
    // dateFromDayNumber relies on this range.
    if (dayNumber < kFirstDay || dayNumber > kLastDay)
        return parts;

    const YearMonthDay date = dateFromDayNumber(dayNumber);
    parts.valid = true;
    parts.year = date.year;
    parts.month = date.month;
    parts.day = date.day;
    parts.msec = static_cast<std::uint16_t>(msOfDay % 1000);
    msOfDay /= 1000;
    parts.second = static_cast<std::uint16_t>(msOfDay % 60);
    msOfDay /= 60;
    parts.minute = static_cast<std::uint16_t>(msOfDay % 60);
    parts.hour = static_cast<std::uint16_t>(msOfDay / 60);
    return parts;
}

TDateTime composeDateTime(TDateTime date, TDateTime time)
{
    // The time must come in as a non-negative magnitude; the sign is chosen here from the date
    // alone.
    return date < 0 ? date - time : date + time;
}

} // namespace detail

bool IsLeapYear(std::uint16_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::uint16_t DaysInAMonth(std::uint16_t year, std::uint16_t month)
{
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kDaysInMonth[month - 1];
}

bool TryEncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day, TDateTime &result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // For 1 March 2024 the day of the year is 1 + 31 + 29 = 61 and the 2023 years before it hold
    // 738885 days, so the result is 738946 - 693594 = 45352. On failure the result is left
    // untouched.
    std::int64_t dayOfYear = day;
    for (std::uint16_t m = 1; m < month; ++m)
        dayOfYear += DaysInAMonth(year, m);
    const std::int64_t y = year - 1;
    const std::int64_t daysBefore = y * 365 + y / 4 - y / 100 + y / 400;
    result = static_cast<double>(daysBefore + dayOfYear - kDateDelta);
    return true;
}

bool TryEncodeTime(std::uint16_t hour, std::uint16_t min, std::uint16_t sec, std::uint16_t msec, TDateTime &result)
{
    if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000)
        return false;
    const std::int64_t ms = ((std::int64_t{hour} * 60 + min) * 60 + sec) * 1000 + msec;
    result = static_cast<double>(ms) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EDateTimeError(dateEncodeMessage(year, month, day));
    return result;
}

TDateTime EncodeTime(std::uint16_t hour, std::uint16_t min, std::uint16_t sec, std::uint16_t msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result)) {
        throw EDateTimeError(u"%1:%2:%3.%4 is not a valid time specification"_s.arg(hour).arg(min).arg(sec).arg(msec));
    }
    return result;
}

void DecodeDate(TDateTime value, std::uint16_t &year, std::uint16_t &month, std::uint16_t &day)
{
    const detail::DateTimeParts parts = detail::splitDateTime(value);
    year = parts.year;
    month = parts.month;
    day = parts.day;
}

void DecodeTime(TDateTime value, std::uint16_t &hour, std::uint16_t &min, std::uint16_t &sec, std::uint16_t &msec)
{
    const detail::DateTimeParts parts = detail::splitDateTime(value);
    hour = parts.hour;
    min = parts.minute;
    sec = parts.second;
    msec = parts.msec;
}

int DayOfWeek(TDateTime value)
{
    // Also keeps the cast below within the 64-bit range.
    if (!std::isfinite(value) || std::fabs(value) > 1.0e15)
        return 0;
    // Day 0 was a Saturday.
    const auto dayNumber = static_cast<std::int64_t>(value);
    // The remainder is negative for earlier days, hence the added 7: day 0 gives 7 (Saturday), day
    // 1 gives 1 (Sunday) and day -1 gives 6 (Friday).
    return static_cast<int>(((dayNumber - 1) % 7 + 7) % 7) + 1;
}

TDateTime Now()
{
    // One clock reading supplies both parts; separate calls to Date and Time could fall on either
    // side of midnight.
    return fromQDateTime(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return fromQDate(QDate::currentDate());
}

TDateTime Time()
{
    return QTime::currentTime().msecsSinceStartOfDay() / kMSecsPerDay;
}

TDateTime DateOf(TDateTime value)
{
    // Rounding down instead would turn -1.25 into -2, a day too early.
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value)
{
    return value - std::trunc(value);
}

TDateTime IncMonth(TDateTime value, int months)
{
    const TDateTime date = std::trunc(value);
    // Works on the unrounded stamp, so 23:59:59.9996 stays on its own day here, although
    // DecodeDate reports the next one.
    if (!std::isfinite(value) || date < kMinDateTime || date > kMaxDateTime)
        throw EDateTimeError(outOfRangeMessage(value));
    const YearMonthDay ymd = dateFromDayNumber(static_cast<std::int64_t>(date));
    // Months counted from year 0, in 64 bits so that no int argument can overflow the sum. 31
    // January 2024 plus 1 gives 24289: year 2024, remainder 1, so February, and the day is cut to
    // 29.
    const std::int64_t monthIndex = std::int64_t{ymd.year} * 12 + (ymd.month - 1) + months;
    // 12 is January of year 1 and 120000 would be January 10000. The message quotes the starting
    // stamp, not the result.
    if (monthIndex < 12 || monthIndex >= 10000 * 12)
        throw EDateTimeError(outOfRangeMessage(value));
    const std::int64_t year = monthIndex / 12;
    const auto month = static_cast<std::uint16_t>(monthIndex % 12 + 1);
    const auto y = static_cast<std::uint16_t>(year);
    const std::uint16_t day = std::min(ymd.day, DaysInAMonth(y, month));
    // The magnitude matters when the move crosses day 0: -1.25 plus one month is 29 January 1900,
    // 06:00, stored as 30.25.
    return detail::composeDateTime(EncodeDate(y, month, day), std::fabs(value - date));
}

TDateTime fromQDate(QDate value)
{
    if (!value.isValid())
        return 0;
    // Must precede the 16-bit casts, where a year such as 67560 would wrap to 2024 and pass.
    if (value.year() < 1 || value.year() > 9999)
        throw EDateTimeError(dateEncodeMessage(value.year(), value.month(), value.day()));
    return EncodeDate(static_cast<std::uint16_t>(value.year()), static_cast<std::uint16_t>(value.month()),
                      static_cast<std::uint16_t>(value.day()));
}

TDateTime fromQDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    // The wall-clock fields as they are: a stamp has no time zone.
    const TDateTime date = fromQDate(value.date());
    return detail::composeDateTime(date, value.time().msecsSinceStartOfDay() / kMSecsPerDay);
}

QDate toQDate(TDateTime value)
{
    // Rounds to the millisecond first, unlike DateOf, so the last half millisecond of a day yields
    // the next date. A stamp of 0 gives 30 December 1899, not an invalid QDate.
    const detail::DateTimeParts parts = detail::splitDateTime(value);
    if (!parts.valid)
        throw EDateTimeError(outOfRangeMessage(value));
    return QDate(parts.year, parts.month, parts.day);
}

QDateTime toQDateTime(TDateTime value)
{
    const detail::DateTimeParts parts = detail::splitDateTime(value);
    if (!parts.valid)
        throw EDateTimeError(outOfRangeMessage(value));
    return QDateTime(QDate(parts.year, parts.month, parts.day),
                     QTime(parts.hour, parts.minute, parts.second, parts.msec), Qt::LocalTime);
}

} // namespace rtl
