// The day-number calendar as tables: encoding and its errors, decoding rounded to the millisecond, Qt conversions.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using rtl::TDateTime;

namespace {

// A stamp from its parts, as the runtime stores it (the time subtracted
// before day 0).
TDateTime stamp(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h = 0, std::uint16_t mi = 0,
                std::uint16_t s = 0, std::uint16_t ms = 0)
{
    // Both encoders throw EDateTimeError on a part out of range, so a mistyped date in a test
    // shows up as an exception and not as a wrong stamp.
    const TDateTime date = rtl::EncodeDate(y, mo, d);
    const TDateTime time = rtl::EncodeTime(h, mi, s, ms);
    // The fraction's size is the time of day on both sides of day 0. For 1899-12-29 06:00 the
    // parts are -1 and 0.25 and the stamp is -1.25; adding them would give -0.75, which reads as
    // 18:00 on the 30th. Day 0 itself takes the plus branch.
    return date < 0 ? date - time : date + time;
}

struct EncodeDateRow
{
    // Becomes the suffix of the generated test name, so it has to be unique among the rows and
    // made of letters, digits and underscores.
    const char *name;
    std::uint16_t year, month, day;
    std::optional<double> expected; // nullopt: not a date
};

class EncodeDateTest : public ::testing::TestWithParam<EncodeDateRow>
{
};

TEST_P(EncodeDateTest, CountsDaysFromTheEpochOrFails)
{
    const EncodeDateRow &row = GetParam();
    // A start value that no row expects: if TryEncodeDate returned true without storing a result,
    // the comparison below would fail. What it leaves here for a rejected date is not checked.
    TDateTime tried = -12345;
    EXPECT_EQ(rtl::TryEncodeDate(row.year, row.month, row.day, tried), row.expected.has_value());
    if (row.expected) {
        // Day numbers are whole and well inside what a double holds exactly, so plain equality is
        // right here.
        EXPECT_EQ(tried, *row.expected);
        EXPECT_EQ(rtl::EncodeDate(row.year, row.month, row.day), *row.expected);
    } else {
        // The same row drives both forms of the call: where TryEncodeDate returns false,
        // EncodeDate has to throw.
        EXPECT_THROW(rtl::EncodeDate(row.year, row.month, row.day), rtl::EDateTimeError);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeDateTest,
    ::testing::Values(EncodeDateRow{"epoch", 1899, 12, 30, 0.0},
                      EncodeDateRow{"day_before_epoch", 1899, 12, 29, -1.0},
                      EncodeDateRow{"first_valid_day", 1, 1, 1, -693593.0},
                      EncodeDateRow{"last_valid_day", 9999, 12, 31, 2958465.0},
                      EncodeDateRow{"leap_day", 2024, 2, 29, 45351.0},
                      EncodeDateRow{"leap_day_of_400_rule", 2000, 2, 29, 36585.0},
                      EncodeDateRow{"no_leap_day_in_1900", 1900, 2, 29, std::nullopt},
                      EncodeDateRow{"no_leap_day_in_2023", 2023, 2, 29, std::nullopt},
                      EncodeDateRow{"february_30", 2024, 2, 30, std::nullopt},
                      EncodeDateRow{"april_31", 2024, 4, 31, std::nullopt},
                      EncodeDateRow{"year_zero", 0, 1, 1, std::nullopt},
                      EncodeDateRow{"year_10000", 10000, 1, 1, std::nullopt},
                      EncodeDateRow{"month_zero", 2024, 0, 1, std::nullopt},
                      EncodeDateRow{"month_13", 2024, 13, 1, std::nullopt},
                      EncodeDateRow{"day_zero", 2024, 1, 0, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

struct EncodeTimeRow
{
    const char *name;
    std::uint16_t hour, min, sec, msec;
    // The fraction of a day from 0.0 up to but not including 1.0, or nullopt where a part is out
    // of range. Hour 24 and second 60 are rejected and do not carry over.
    std::optional<double> expected;
};

class EncodeTimeTest : public ::testing::TestWithParam<EncodeTimeRow>
{
};

TEST_P(EncodeTimeTest, GivesTheFractionOfTheDayOrFails)
{
    const EncodeTimeRow &row = GetParam();
    TDateTime tried = -12345;
    EXPECT_EQ(rtl::TryEncodeTime(row.hour, row.min, row.sec, row.msec, tried), row.expected.has_value());
    if (row.expected) {
        // The comparison is exact. Noon is half of the day's milliseconds and gives precisely 0.5,
        // but 23:59:59.999 must equal the double from the single division 86399999 / kMSecsPerDay.
        // Adding up separate fractions for hours, minutes and seconds could differ in the last bit
        // and fail.
        EXPECT_EQ(tried, *row.expected);
        EXPECT_EQ(rtl::EncodeTime(row.hour, row.min, row.sec, row.msec), *row.expected);
    } else {
        EXPECT_THROW(rtl::EncodeTime(row.hour, row.min, row.sec, row.msec), rtl::EDateTimeError);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeTimeTest,
    ::testing::Values(EncodeTimeRow{"midnight", 0, 0, 0, 0, 0.0},
                      EncodeTimeRow{"noon", 12, 0, 0, 0, 0.5},
                      EncodeTimeRow{"six_am", 6, 0, 0, 0, 0.25},
                      EncodeTimeRow{"last_millisecond", 23, 59, 59, 999, 86399999 / rtl::kMSecsPerDay},
                      EncodeTimeRow{"hour_24", 24, 0, 0, 0, std::nullopt},
                      EncodeTimeRow{"minute_60", 0, 60, 0, 0, std::nullopt},
                      EncodeTimeRow{"second_60", 0, 0, 60, 0, std::nullopt},
                      EncodeTimeRow{"millisecond_1000", 0, 0, 0, 1000, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

TEST(EncodeErrors, CarryTheRuntimeTextsAndAreConversionErrors)
{
    // Caught by hand because EXPECT_THROW does not give access to the message. The handler names
    // EConvertError while the row tests expect EDateTimeError, so the test also fails if the
    // second stops deriving from the first.
    try {
        rtl::EncodeDate(2023, 2, 29);
        // FAIL returns from the test, so a missing exception here also skips the time half below.
        FAIL() << "no exception";
    } catch (const rtl::EConvertError &e) {
        // The parts appear as plain numbers without padding: month 2 is "2", not "02".
        EXPECT_EQ(e.Message(), u"2023-2-29 is not a valid date specification"_s);
    }
    try {
        rtl::EncodeTime(24, 0, 0, 0);
        FAIL() << "no exception";
    } catch (const rtl::EConvertError &e) {
        EXPECT_EQ(e.Message(), u"24:0:0.0 is not a valid time specification"_s);
    }
}

struct DecodeRow
{
    const char *name;
    // The integer part picks the day and the size of the fraction the time. -1.25 is 06:00 on
    // 1899-12-29, and -0.75 has integer part 0, so it is 18:00 on 1899-12-30, the same moment as
    // +0.75.
    TDateTime value;
    std::uint16_t year, month, day, hour, min, sec, msec;
    // 1 is Sunday and 7 is Saturday; day 0, 1899-12-30, was a Saturday.
    int dayOfWeek;
};

class DecodeTest : public ::testing::TestWithParam<DecodeRow>
{
};

TEST_P(DecodeTest, SplitsTheStampRoundedToTheMillisecond)
{
    const DecodeRow &row = GetParam();
    std::uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // Date and time are decoded by separate calls that must round alike. 0.99999999999 is less
    // than a thousandth of a millisecond short of midnight: the time becomes 00:00 and the date
    // must move on to the 31st. If only the time were rounded, the pair would name the start of
    // the 30th, a whole day off.
    rtl::DecodeDate(row.value, y, mo, d);
    rtl::DecodeTime(row.value, h, mi, s, ms);
    EXPECT_EQ(y, row.year);
    EXPECT_EQ(mo, row.month);
    EXPECT_EQ(d, row.day);
    EXPECT_EQ(h, row.hour);
    EXPECT_EQ(mi, row.min);
    EXPECT_EQ(s, row.sec);
    EXPECT_EQ(ms, row.msec);
    EXPECT_EQ(rtl::DayOfWeek(row.value), row.dayOfWeek);
}

// Milliseconds as a fraction of a day, divided as the time encoding does.
constexpr double ms(double count)
{
    // The count is a double so that rows can ask for halves. 45356.0 + ms(2.5) must decode to 3
    // ms, and ms(86399999.5) must carry into the next day. Before day 0 a half also rounds away
    // from zero: -1.0 - ms(2.5) is 3 ms past midnight on the 29th, and a full carry there leads to
    // the previous day, the 28th.
    return count / rtl::kMSecsPerDay;
}

// In odd_fraction, 0.123456789 of a day is 10666666.57 ms, rounded to 10666667: 2 h leave 3466667,
// 57 min leave 46667, which is 46 s and 667 ms. In just_below_half_millisecond the value is
// 86399999.48 ms, so it stays at 23:59:59.999 and does not carry.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeTest,
    ::testing::Values(DecodeRow{"epoch", 0.0, 1899, 12, 30, 0, 0, 0, 0, 7},
                      DecodeRow{"negative_with_time", -1.25, 1899, 12, 29, 6, 0, 0, 0, 6},
                      DecodeRow{"negative_fraction_only", -0.75, 1899, 12, 30, 18, 0, 0, 0, 7},
                      DecodeRow{"negative_whole_day", -1.0, 1899, 12, 29, 0, 0, 0, 0, 6},
                      DecodeRow{"first_valid_day", -693593.0, 1, 1, 1, 0, 0, 0, 0, 2},
                      DecodeRow{"last_valid_millisecond", 2958465.99999999, 9999, 12, 31, 23, 59, 59, 999, 6},
                      DecodeRow{"end_of_leap_day", 45351.0 + ms(86399999), 2024, 2, 29, 23, 59, 59, 999, 5},
                      DecodeRow{"odd_fraction", 45000.123456789, 2023, 3, 15, 2, 57, 46, 667, 4},
                      // The rounding carries into the next day; the weekday follows the
                      // integer part only.
                      DecodeRow{"rounds_into_next_day", 0.99999999999, 1899, 12, 31, 0, 0, 0, 0, 7},
                      DecodeRow{"negative_rounds_into_previous_day", -0.99999999999, 1899, 12, 29, 0, 0, 0, 0, 7},
                      DecodeRow{"just_below_half_millisecond", 0.999999994, 1899, 12, 30, 23, 59, 59, 999, 7},
                      DecodeRow{"half_millisecond_up", 45356.0 + ms(2.5), 2024, 3, 5, 0, 0, 0, 3, 3},
                      DecodeRow{"half_millisecond_into_next_second", 45356.0 + ms(999.5), 2024, 3, 5, 0, 0, 1, 0, 3},
                      DecodeRow{"half_millisecond_into_next_day", 45356.0 + ms(86399999.5), 2024, 3, 6, 0, 0, 0, 0, 3},
                      DecodeRow{"half_millisecond_negative", -1.0 - ms(2.5), 1899, 12, 29, 0, 0, 0, 3, 6},
                      DecodeRow{"half_millisecond_negative_into_previous_day", -1.0 - ms(86399999.5), 1899, 12, 28, 0,
                                0, 0, 0, 6}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(Decode, OutOfRangeValuesGiveZeros)
{
    // The first two values lie one day outside the valid range of -693593 to 2958465. 1e20 does
    // not fit an integer day number, so the range has to be checked before any conversion. NaN
    // makes ordered comparisons false, so a check that only looks for "too small" or "too large"
    // would let it through.
    for (const double value : {-693594.0, 2958466.0, 1e20, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        // Started at 1 so that a zero afterwards proves the field was written.
        std::uint16_t y = 1, mo = 1, d = 1, h = 1, mi = 1, s = 1, ms = 1;
        rtl::DecodeDate(value, y, mo, d);
        rtl::DecodeTime(value, h, mi, s, ms);
        // The fields are unsigned and are added as int, so the sum is zero only if each one is
        // zero.
        EXPECT_EQ(y + mo + d + h + mi + s + ms, 0);
    }
}

TEST(Calendar, MatchesQtOverTheWholeRange)
{
    // Qt's Julian day counts days without gaps, so subtracting that of 1899-12-30 gives the
    // expected day number without using the code under test.
    const qint64 epoch = QDate(1899, 12, 30).toJulianDay();
    // A step of 17 days is shorter than the shortest month, so no month is skipped, and it shares
    // no factor with 7, so the weekdays take turns. QDate goes on past year 9999, which lets the
    // condition end the loop.
    for (QDate date(1, 1, 1); date.year() <= 9999; date = date.addDays(17)) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        const auto expected = static_cast<double>(date.toJulianDay() - epoch);
        // ASSERT stops at the first mismatch; a calendar that is off by one would otherwise report
        // some two hundred thousand failures.
        ASSERT_EQ(rtl::EncodeDate(static_cast<std::uint16_t>(date.year()), static_cast<std::uint16_t>(date.month()),
                                  static_cast<std::uint16_t>(date.day())),
                  expected);
        std::uint16_t y = 0, mo = 0, d = 0;
        // 18:00 of that day; before day 0 the time is subtracted.
        rtl::DecodeDate(expected < 0 ? expected - 0.75 : expected + 0.75, y, mo, d);
        ASSERT_EQ(QDate(y, mo, d), date);
        // Qt numbers Monday 1 to Sunday 7. The remainder turns Sunday into 0, so adding 1 gives
        // Sunday 1, Monday 2 and Saturday 7.
        ASSERT_EQ(rtl::DayOfWeek(expected), date.dayOfWeek() % 7 + 1);
    }
}

TEST(Calendar, LeapYearsAndMonthLengths)
{
    struct Row
    {
        std::uint16_t year;
        bool leap;
    };
    // 1900 and 2100 divide by 100 but not by 400 and are common years, while 2000 and 2400 divide
    // by 400 and are leap years. Year 4 shows that the same rule runs back to the start of the
    // range.
    for (const Row row : {Row{1900, false}, Row{2000, true}, Row{2024, true}, Row{2023, false}, Row{2100, false},
                          Row{2400, true}, Row{4, true}, Row{1, false}}) {
        SCOPED_TRACE(row.year);
        EXPECT_EQ(rtl::IsLeapYear(row.year), row.leap);
    }
    EXPECT_EQ(rtl::DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(rtl::DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(rtl::DaysInAMonth(1900, 2), 28);
    EXPECT_EQ(rtl::DaysInAMonth(2024, 4), 30);
    EXPECT_EQ(rtl::DaysInAMonth(2024, 12), 31);
    // A month out of range gives 0 days and no exception, unlike EncodeDate.
    EXPECT_EQ(rtl::DaysInAMonth(2024, 13), 0);
}

struct IncMonthRow
{
    const char *name;
    TDateTime value;
    // May be negative and may exceed a year: -13 from 2024-03-31 lands in February 2023, and the
    // day is cut to the 28th.
    int months;
    TDateTime expected;
};

class IncMonthTest : public ::testing::TestWithParam<IncMonthRow>
{
};

TEST_P(IncMonthTest, ClampsTheDayAndKeepsTheTime)
{
    const IncMonthRow &row = GetParam();
    // From 2024-01-31 (45322) one month on, day 31 is cut to 29 and gives 45351. The time keeps
    // its meaning, not its sign: -1.25 is 1899-12-29 06:00, and a month later 06:00 is 30.25.
    // Adding the raw fraction -0.25 to day 30 would give 29.75.
    EXPECT_EQ(rtl::IncMonth(row.value, row.months), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, IncMonthTest,
                         ::testing::Values(IncMonthRow{"end_of_january_to_leap_february", 45322.0, 1, 45351.0},
                                           IncMonthRow{"end_of_january_to_short_february", 44957.0, 1, 44985.0},
                                           IncMonthRow{"leap_day_plus_a_year", 45351.0, 12, 45716.0},
                                           IncMonthRow{"end_of_may_to_june", 45443.0, 1, 45473.0},
                                           IncMonthRow{"back_with_time", 45322.25, -2, 45260.25},
                                           IncMonthRow{"back_over_a_year", 45382.0, -13, 44985.0},
                                           IncMonthRow{"over_new_year", 45641.0, 1, 45672.0},
                                           IncMonthRow{"zero_months", 45306.0, 0, 45306.0},
                                           IncMonthRow{"from_before_the_epoch", -1.25, 1, 30.25},
                                           IncMonthRow{"to_before_the_epoch", 30.25, -1, -1.25}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(IncMonth, OutOfTheYearRangeFails)
{
    // The results would fall in year 10000 and year 0, just outside the years 1 to 9999 that
    // EncodeDate accepts.
    EXPECT_THROW(rtl::IncMonth(rtl::EncodeDate(9999, 12, 1), 1), rtl::EDateTimeError);
    EXPECT_THROW(rtl::IncMonth(rtl::EncodeDate(1, 1, 15), -1), rtl::EDateTimeError);
}

TEST(DateAndTimeParts, SplitTowardDayZero)
{
    EXPECT_EQ(rtl::DateOf(45356.75), 45356.0);
    EXPECT_EQ(rtl::TimeOf(45356.75), 0.75);
    // Truncated, not floored: a floor would give -2 and leave a time of +0.75. The time part keeps
    // the sign, so the two parts add up to the stamp again. Quarters are exact in a double, hence
    // the plain equality.
    EXPECT_EQ(rtl::DateOf(-1.25), -1.0);
    EXPECT_EQ(rtl::TimeOf(-1.25), -0.25);
}

TEST(Clock, TodayNowAndTimeAgree)
{
    // Retried once in case the day changes between the readings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TDateTime today = rtl::Date();
        const TDateTime now = rtl::Now();
        const TDateTime time = rtl::Time();
        // Read again after the other clocks: if the date is still the same, no midnight fell
        // between the readings and they can be compared.
        if (rtl::Date() != today)
            continue;
        EXPECT_EQ(rtl::DateOf(today), today);
        EXPECT_EQ(rtl::DateOf(now), today);
        EXPECT_GE(time, 0.0);
        EXPECT_LT(time, 1.0);
        EXPECT_EQ(rtl::toQDate(today), QDate::currentDate());
        return;
    }
}

TEST(QtConversions, KeepTheWallClockFields)
{
    const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9, 45), Qt::LocalTime);
    const TDateTime value = stamp(2024, 3, 5, 14, 7, 9, 45);
    EXPECT_EQ(rtl::fromQDateTime(local), value);
    EXPECT_EQ(rtl::toQDateTime(value), local);
    // Checked separately because QDateTime's equality compares moments, so a result held in UTC
    // would also pass on a machine whose zone is UTC.
    EXPECT_EQ(rtl::toQDateTime(value).timeSpec(), Qt::LocalTime);

    // No time zone shift for a stamp held in UTC either.
    const QDateTime utc(QDate(2024, 3, 5), QTime(14, 7, 9, 45), Qt::UTC);
    EXPECT_EQ(rtl::fromQDateTime(utc), value);

    EXPECT_EQ(rtl::fromQDate(QDate(2024, 2, 29)), 45351.0);
    // The time is dropped, not rounded: 18:00 on the 29th stays on the 29th.
    EXPECT_EQ(rtl::toQDate(45351.75), QDate(2024, 2, 29));
}

TEST(QtConversions, BeforeTheEpochAndRounding)
{
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0), Qt::LocalTime);
    EXPECT_EQ(rtl::fromQDateTime(early), -1.25);
    EXPECT_EQ(rtl::toQDateTime(-1.25), early);
    // The carry must reach the date here too, since Qt has no valid time of 24:00.
    EXPECT_EQ(rtl::toQDateTime(0.99999999999), QDateTime(QDate(1899, 12, 31), QTime(0, 0), Qt::LocalTime));
}

TEST(QtConversions, InvalidAndOutOfRange)
{
    // An invalid Qt value becomes 0.0, which is also midnight on 1899-12-30, so a caller that must
    // tell them apart has to check beforehand.
    EXPECT_EQ(rtl::fromQDateTime(QDateTime()), 0.0);
    EXPECT_EQ(rtl::fromQDate(QDate()), 0.0);
    // Both dates are valid to Qt, so they take the range check and not the path for invalid dates.
    EXPECT_THROW(rtl::fromQDate(QDate(10000, 1, 1)), rtl::EDateTimeError);
    EXPECT_THROW(rtl::fromQDate(QDate(-1, 1, 1)), rtl::EDateTimeError);
    // DecodeDate answers this same value with zeros; the Qt conversions throw instead.
    EXPECT_THROW(rtl::toQDate(2958466.0), rtl::EDateTimeError);
    EXPECT_THROW(rtl::toQDateTime(std::numeric_limits<double>::quiet_NaN()), rtl::EDateTimeError);
}

} // namespace
