// FormatDateTime's masks and the text-to-date and -time conversions as tables, under pinned and locale settings.
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;
using rtl::TDateTime;
using rtl::TFormatSettings;

namespace {

// Builds the expected values of the tests from calendar fields; with the time left out the result
// is midnight of that day.
TDateTime stamp(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h = 0, std::uint16_t mi = 0,
                std::uint16_t s = 0, std::uint16_t ms = 0)
{
    const TDateTime date = rtl::EncodeDate(y, mo, d);
    const TDateTime time = rtl::EncodeTime(h, mi, s, ms);
    // The fraction of a TDateTime is the time of day even when the day number is negative, so
    // before the epoch it has to be subtracted. 29/12/1899 06:00 is day -1 and time 0.25: -1 -
    // 0.25 gives -1.25, while adding would give -0.75, which is 30/12/1899 18:00.
    return date < 0 ? date - time : date + time;
}

// Tuesday 5 March 2024, 14:07:09.045.
const TDateTime kSample = stamp(2024, 3, 5, 14, 7, 9, 45);

// Returns by value, so a test can change single fields of its copy without touching the settings
// another test gets.
TFormatSettings pinned()
{
    return testing_env::pinnedSettings();
}

// Changes the short date format and the date separator and leaves the rest pinned. The two are
// independent: the slash in a mask stands for the separator, so "yyyy/mm/dd" with a dash writes
// 2024-03-05.
TFormatSettings withDates(const QString &shortDateFormat, QChar dateSeparator)
{
    TFormatSettings s = pinned();
    s.ShortDateFormat = shortDateFormat;
    s.DateSeparator = dateSeparator;
    return s;
}

// The conversion error's message, or "" when the text converted.
template<typename Convert>
QString failureOf(Convert convert)
{
    try {
        // Whatever the conversion returns is dropped. An exception of another type is not caught
        // here and makes the calling test fail.
        convert();
    } catch (const rtl::EConvertError &e) {
        return e.Message();
    }
    // An expected message is never empty, so a text that converts when it should be refused shows
    // up as a mismatch against this empty string.
    return QString();
}

// A mask and the text it must give for kSample. The sample's day, month, hour and minute all
// differ (5, 3, 14, 7), so a field taken for another one changes the result.
struct MaskRow
{
    const char *name;
    QString mask;
    QString expected;
};

// The rows pin when "m" means minutes. The first "m" after an hour does, even past a colon or a
// quoted literal: "hh:mm" gives 14:07. A blank, another field or an earlier "m" ends that, so "h
// m" gives "14 3" and "h:m:m" gives 14:7:3, with the month last.
class FormatMaskTest : public ::testing::TestWithParam<MaskRow>
{
};

// The rows also pin the reach of an am/pm marker: it turns the hours of the whole mask to the
// twelve-hour clock, those before it included, so "hh am/pm hh" gives "02 pm 02". Inside quotes it
// is plain text and the hour stays 14. In "ha/pm" the shorter "a/p" is taken, and the "m" left
// over still follows an hour: "2p7".
TEST_P(FormatMaskTest, FormatsTheSample)
{
    const MaskRow &row = GetParam();
    EXPECT_EQ(rtl::FormatDateTime(row.mask, kSample, pinned()), row.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatMaskTest,
    ::testing::Values(
        MaskRow{"empty_mask_is_c", u""_s, u"05/03/2024 14:07:09"_s},
        MaskRow{"c", u"c"_s, u"05/03/2024 14:07:09"_s},
        MaskRow{"day", u"d"_s, u"5"_s},
        MaskRow{"day_padded", u"dd"_s, u"05"_s},
        MaskRow{"short_day_name", u"ddd"_s, u"Tue"_s},
        MaskRow{"long_day_name", u"dddd"_s, u"Tuesday"_s},
        MaskRow{"short_date_format", u"ddddd"_s, u"05/03/2024"_s},
        MaskRow{"long_date_format", u"dddddd"_s, u"Tuesday, March 5, 2024"_s},
        MaskRow{"month", u"m"_s, u"3"_s},
        MaskRow{"month_padded", u"mm"_s, u"03"_s},
        MaskRow{"short_month_name", u"mmm"_s, u"Mar"_s},
        MaskRow{"long_month_name", u"mmmm"_s, u"March"_s},
        MaskRow{"one_y_is_two_digits", u"y"_s, u"24"_s},
        MaskRow{"two_digit_year", u"yy"_s, u"24"_s},
        MaskRow{"three_y_is_four_digits", u"yyy"_s, u"2024"_s},
        MaskRow{"four_digit_year", u"yyyy"_s, u"2024"_s},
        MaskRow{"five_y_is_four_digits", u"yyyyy"_s, u"2024"_s},
        MaskRow{"hour", u"h"_s, u"14"_s},
        MaskRow{"minute", u"n"_s, u"7"_s},
        MaskRow{"minute_padded", u"nn"_s, u"07"_s},
        MaskRow{"second", u"s"_s, u"9"_s},
        MaskRow{"second_padded", u"ss"_s, u"09"_s},
        MaskRow{"millisecond", u"z"_s, u"45"_s},
        MaskRow{"millisecond_padded", u"zzz"_s, u"045"_s},
        MaskRow{"short_time_format", u"t"_s, u"14:07"_s},
        MaskRow{"long_time_format", u"tt"_s, u"14:07:09"_s},
        MaskRow{"upper_case_letters", u"DD/MM/YYYY"_s, u"05/03/2024"_s},
        MaskRow{"mixed_case_letters", u"Hh:Nn"_s, u"14:07"_s},
        MaskRow{"upper_case_short_forms", u"D/M/Y"_s, u"5/3/24"_s},
        MaskRow{"m_after_h_is_minute", u"hh:mm"_s, u"14:07"_s},
        MaskRow{"m_right_after_h", u"hmm"_s, u"1407"_s},
        MaskRow{"short_m_after_h", u"h:m"_s, u"14:7"_s},
        MaskRow{"long_m_after_h_is_minute", u"hh:mmmm"_s, u"14:07"_s},
        MaskRow{"blank_ends_the_hour", u"h m"_s, u"14 3"_s},
        MaskRow{"field_ends_the_hour", u"h:d:m"_s, u"14:5:3"_s},
        MaskRow{"literal_keeps_the_hour", u"hh\"x\"mm"_s, u"14x07"_s},
        MaskRow{"m_after_n_is_month", u"n:mm"_s, u"7:03"_s},
        MaskRow{"second_m_after_h_is_month", u"h:m:m"_s, u"14:7:3"_s},
        MaskRow{"am_pm_lower", u"h am/pm"_s, u"2 pm"_s},
        MaskRow{"am_pm_upper", u"h AM/PM"_s, u"2 PM"_s},
        MaskRow{"am_pm_mixed_case", u"h Am/Pm"_s, u"2 Pm"_s},
        MaskRow{"a_p_lower", u"h a/p"_s, u"2 p"_s},
        MaskRow{"a_p_upper", u"h A/P"_s, u"2 P"_s},
        MaskRow{"ampm_uses_settings", u"h ampm"_s, u"2 PM"_s},
        MaskRow{"padded_twelve_hour", u"hh:nn am/pm"_s, u"02:07 pm"_s},
        MaskRow{"am_pm_before_the_hour", u"am/pm h"_s, u"pm 2"_s},
        MaskRow{"every_hour_twelve_hour", u"hh am/pm hh"_s, u"02 pm 02"_s},
        MaskRow{"a_p_keeps_the_hour", u"ha/pm"_s, u"2p7"_s},
        MaskRow{"quoted_am_pm_is_text", u"h 'am/pm'"_s, u"14 am/pm"_s},
        MaskRow{"single_quoted_literal", u"'hello' dd"_s, u"hello 05"_s},
        MaskRow{"double_quoted_literal", u"\"hello\" dd"_s, u"hello 05"_s},
        MaskRow{"doubled_quote_splits_literal", u"'it''s' d"_s, u"its 5"_s},
        MaskRow{"unclosed_quote_runs_to_the_end", u"'unterminated"_s, u"unterminated"_s},
        MaskRow{"quoted_letter_between_fields", u"mm 'h' hh"_s, u"03 h 14"_s},
        MaskRow{"spanish_long_date", u"dddd d 'de' mmmm 'de' yyyy"_s, u"Tuesday 5 de March de 2024"_s},
        MaskRow{"iso_stamp", u"yyyy-mm-dd\"T\"hh:nn:ss.zzz"_s, u"2024-03-05T14:07:09.045"_s},
        MaskRow{"packed_stamp", u"yyyymmddhhnnsszzz"_s, u"20240305140709045"_s},
        MaskRow{"short_millisecond", u"hh:nn:ss.z"_s, u"14:07:09.45"_s},
        MaskRow{"dash_is_literal", u"dd-mm-yyyy"_s, u"05-03-2024"_s},
        MaskRow{"dot_is_literal", u"dd.mm.yyyy"_s, u"05.03.2024"_s},
        MaskRow{"named_formats_together", u"c t tt"_s, u"05/03/2024 14:07:09 14:07 14:07:09"_s}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

TEST(FormatDateTime, TwelveHourClockAroundNoonAndMidnight)
{
    // Each row holds one moment and its text under four masks, in the order of the checks in the
    // loop: unpadded hour, padded hour, one-letter marker, and the marker taken from the settings.
    struct Row
    {
        const char *name;
        int minuteOfDay;
        QString lower, upperPadded, letter, settingsMarker;
    };
    const Row rows[] = {
        {"midnight", 0, u"12:00 am"_s, u"12:00 AM"_s, u"12 a"_s, u"12:00 AM"_s},
        {"half_past_midnight", 30, u"12:30 am"_s, u"12:30 AM"_s, u"12 a"_s, u"12:30 AM"_s},
        {"before_noon", 719, u"11:59 am"_s, u"11:59 AM"_s, u"11 a"_s, u"11:59 AM"_s},
        {"noon", 720, u"12:00 pm"_s, u"12:00 PM"_s, u"12 p"_s, u"12:00 PM"_s},
        {"half_past_noon", 750, u"12:30 pm"_s, u"12:30 PM"_s, u"12 p"_s, u"12:30 PM"_s},
        {"one_pm", 780, u"1:00 pm"_s, u"01:00 PM"_s, u"1 p"_s, u"1:00 PM"_s},
        {"before_midnight", 1439, u"11:59 pm"_s, u"11:59 PM"_s, u"11 p"_s, u"11:59 PM"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Day 45356 is 5 March 2024. Minutes such as 719 are no exact binary fraction of a day, so
        // the sum may lie a hair below the minute; a formatter that cut off instead of rounding
        // could then show 11:58 for 11:59.
        const TDateTime value = 45356.0 + row.minuteOfDay / 1440.0;
        EXPECT_EQ(rtl::FormatDateTime(u"h:nn am/pm"_s, value, pinned()), row.lower);
        EXPECT_EQ(rtl::FormatDateTime(u"hh:nn AM/PM"_s, value, pinned()), row.upperPadded);
        EXPECT_EQ(rtl::FormatDateTime(u"h a/p"_s, value, pinned()), row.letter);
        // "ampm" takes its text from the settings, hence the capitals, while "am/pm" and "a/p" in
        // the checks above keep the letters and case written in the mask.
        EXPECT_EQ(rtl::FormatDateTime(u"h:nn ampm"_s, value, pinned()), row.settingsMarker);
    }
}

TEST(FormatDateTime, CLeavesOutAZeroTime)
{
    // The time is left out when its hours, minutes and seconds are all zero, so a lone millisecond
    // still prints just the date. Negative values split into a whole day and a time that counts
    // forward: -1.25 is day -1 at 06:00, and -0.75 is day 0 at 18:00.
    struct Row
    {
        const char *name;
        TDateTime value;
        QString expected;
    };
    // 0.99999999999 is less than a thousandth of a millisecond short of 1, so it rounds to the
    // next midnight and the date moves on to 31/12/1899. The last row is 23:59:59.999: its seconds
    // must not round up, since the next day would be in year 10000.
    const Row rows[] = {
        {"midnight", 45356.0, u"05/03/2024"_s},
        {"millisecond_alone_is_no_time", 45356.0 + 1 / rtl::kMSecsPerDay, u"05/03/2024"_s},
        {"time_only", 0.25, u"30/12/1899 06:00:00"_s},
        {"epoch", 0.0, u"30/12/1899"_s},
        {"before_the_epoch", -1.25, u"29/12/1899 06:00:00"_s},
        {"negative_fraction", -0.75, u"30/12/1899 18:00:00"_s},
        {"rounds_to_next_midnight", 0.99999999999, u"31/12/1899"_s},
        {"first_day", -693593.0, u"01/01/0001"_s},
        {"last_millisecond", 2958465.0 + 86399999 / rtl::kMSecsPerDay, u"31/12/9999 23:59:59"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rtl::FormatDateTime(u"c"_s, row.value, pinned()), row.expected);
    }
    // The same values under a mask that writes the time out in full, where a rounding slip would
    // be visible: the milliseconds must be 000, and the date and the time must agree on which side
    // of midnight the value lies.
    EXPECT_EQ(rtl::FormatDateTime(u"dd/mm/yyyy hh:nn:ss.zzz"_s, -1.25, pinned()), u"29/12/1899 06:00:00.000"_s);
    EXPECT_EQ(rtl::FormatDateTime(u"dd/mm/yyyy hh:nn:ss.zzz"_s, 0.99999999999, pinned()), u"31/12/1899 00:00:00.000"_s);
}

TEST(FormatDateTime, RegionalSeparatorsAndFormats)
{
    // Only the separators change here, and the date and time masks stay as pinned. The slashes and
    // colons in them are placeholders, so "c" gives 05-03-2024 14.07.09.
    TFormatSettings dashDot = pinned();
    dashDot.DateSeparator = u'-';
    dashDot.TimeSeparator = u'.';
    TFormatSettings german = pinned();
    german.DateSeparator = u'.';
    TFormatSettings us = pinned();
    us.ShortDateFormat = u"m/d/yyyy"_s;
    // Uses "am/pm" where the short format below uses "ampm", so the rows can tell a marker written
    // in the mask ("pm") from one taken from the settings ("PM").
    us.LongTimeFormat = u"h:nn:ss am/pm"_s;
    us.ShortTimeFormat = u"h:nn ampm"_s;
    const TFormatSettings iso = withDates(u"yyyy/mm/dd"_s, u'-');

    struct Row
    {
        const char *name;
        // A reference, so the settings objects above must be declared before the rows and live as
        // long as they do.
        const TFormatSettings &settings;
        QString mask;
        QString expected;
    };
    // Quoted separators are text and stay as written: under dashDot, 'a/b:c' keeps its slash and
    // colon. The twelve-hour formats of us do not reach a mask that spells out its own fields, so
    // "hh:nn" still gives 14:07.
    const Row rows[] = {
        {"dash_and_dot_c", dashDot, u"c"_s, u"05-03-2024 14.07.09"_s},
        {"dash_and_dot_times", dashDot, u"t tt"_s, u"14.07 14.07.09"_s},
        {"dash_and_dot_mask", dashDot, u"dd/mm/yyyy hh:nn"_s, u"05-03-2024 14.07"_s},
        {"quoted_separators_stay", dashDot, u"'a/b:c' dd/mm hh:nn"_s, u"a/b:c 05-03 14.07"_s},
        {"dot_date", german, u"c"_s, u"05.03.2024 14:07:09"_s},
        {"dot_short_date", german, u"ddddd"_s, u"05.03.2024"_s},
        {"month_first_c", us, u"c"_s, u"3/5/2024 2:07:09 pm"_s},
        {"month_first_short_time", us, u"t"_s, u"2:07 PM"_s},
        {"month_first_own_mask", us, u"dd/mm/yyyy hh:nn"_s, u"05/03/2024 14:07"_s},
        {"year_first_c", iso, u"c"_s, u"2024-03-05 14:07:09"_s},
        {"year_first_short_date", iso, u"ddddd"_s, u"2024-03-05"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rtl::FormatDateTime(row.mask, kSample, row.settings), row.expected);
    }
}

TEST(FormatDateTime, FormatNamedInsideANamedFormatIsEmpty)
{
    TFormatSettings s = pinned();
    // The short date format names "c", which itself uses the short date format; without a stop the
    // expansion would never end. The inner "c" adds neither date nor time but still leaves one
    // blank, and the mask's own blank follows it, hence two blanks before 05.
    s.ShortDateFormat = u"c dd"_s;
    EXPECT_EQ(rtl::FormatDateTime(u"c"_s, kSample, s), u"  05 14:07:09"_s);
    EXPECT_EQ(rtl::FormatDateTime(u"ddddd"_s, kSample, s), u"  05"_s);
}

TEST(FormatDateTime, MissingNamesComeFromTheInvariantLists)
{
    // March is the third month and the short list has two names, so "mmm" falls back to Mar; the
    // cleared long lists fall back in full. Day lists start on Sunday, so Tuesday is the third
    // entry and "mar" comes from the settings.
    TFormatSettings s = pinned();
    s.ShortMonthNames = QStringList{u"ene"_s, u"feb"_s};
    s.LongMonthNames.clear();
    s.ShortDayNames = QStringList{u"dom"_s, u"lun"_s, u"mar"_s};
    s.LongDayNames.clear();
    EXPECT_EQ(rtl::FormatDateTime(u"mmm mmmm ddd dddd"_s, kSample, s), u"Mar March mar Tuesday"_s);
    // January is within the short list, so its own name is used: the fallback works name by name
    // and does not discard a list for being incomplete.
    EXPECT_EQ(rtl::FormatDateTime(u"mmm"_s, rtl::EncodeDate(2024, 1, 9), s), u"ene"_s);
}

TEST(FormatDateTime, OtherCharactersAreCopiedAsWritten)
{
    // Also a lone "a" that starts no am/pm specifier.
    EXPECT_EQ(rtl::FormatDateTime(u"hxm q"_s, kSample, pinned()), u"14x7 q"_s);
    // The marker is recognised although a letter follows it directly; the "x" is then copied, and
    // the hour still turns to the twelve-hour clock.
    EXPECT_EQ(rtl::FormatDateTime(u"h ampmx"_s, kSample, pinned()), u"2 PMx"_s);
    // The "A" begins no marker and is copied, and "ñ" is not the minute letter "n".
    EXPECT_EQ(rtl::FormatDateTime(u"Año ñ"_s, kSample, pinned()), u"Año ñ"_s);
}

TEST(FormatDateTime, ProcessSettingsAndShortcuts)
{
    TFormatSettings s = pinned();
    s.DateSeparator = u'-';
    s.TimeSeparator = u'.';
    // The calls below pass no settings, so the dashes and dots in the expected texts show that
    // they read the process-wide ones this object puts in place.
    const testing_env::ScopedFormatSettings scoped(s);
    struct Row
    {
        const char *name;
        TDateTime value;
        QString date, dateTime, time;
    };
    // The three shortcuts treat midnight differently: DateTimeToStr leaves a zero time out, while
    // TimeToStr writes 00.00.00. Rounding comes before the split, so 0.99999999999 gives the next
    // day in the date and zero in the time.
    const Row rows[] = {
        {"epoch", 0.0, u"30-12-1899"_s, u"30-12-1899"_s, u"00.00.00"_s},
        {"time_only", 0.25, u"30-12-1899"_s, u"30-12-1899 06.00.00"_s, u"06.00.00"_s},
        {"noon", 45356.5, u"05-03-2024"_s, u"05-03-2024 12.00.00"_s, u"12.00.00"_s},
        {"before_the_epoch", -1.25, u"29-12-1899"_s, u"29-12-1899 06.00.00"_s, u"06.00.00"_s},
        {"midnight", 45356.0, u"05-03-2024"_s, u"05-03-2024"_s, u"00.00.00"_s},
        {"rounds_to_next_midnight", 0.99999999999, u"31-12-1899"_s, u"31-12-1899"_s, u"00.00.00"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rtl::DateToStr(row.value), row.date);
        EXPECT_EQ(rtl::DateTimeToStr(row.value), row.dateTime);
        EXPECT_EQ(rtl::TimeToStr(row.value), row.time);
    }
    // The overload without a settings argument follows the process settings too.
    EXPECT_EQ(rtl::FormatDateTime(u"dd/mm hh:nn"_s, kSample), u"05-03 14.07"_s);
}

// Year or month 0 in an expected date: the current one.
struct Ymd
{
    int year, month, day;
};

// Fills in what the text left out, as the conversion is expected to do: "1/2" is 1 February of
// this year and "5" is the 5th of this month. The table keeps zeros and the clock is read here,
// when the check runs. A day of 0 is not replaced.
TDateTime expectedDate(Ymd ymd)
{
    const QDate today = QDate::currentDate();
    return rtl::EncodeDate(static_cast<std::uint16_t>(ymd.year == 0 ? today.year() : ymd.year),
                           static_cast<std::uint16_t>(ymd.month == 0 ? today.month() : ymd.month),
                           static_cast<std::uint16_t>(ymd.day));
}

// A text with the date it must give or the message it must fail with; the test looks at error only
// when expected is empty.
struct DateRow
{
    const char *name;
    QString text;
    std::optional<Ymd> expected;
    QString error; // the message when expected is empty
};

// The message for a text that splits into proper numeric fields but names no valid date, such as
// 31/02/2024, month 13 or year 10000. A number too large for 32 bits, as in "99999999999/1/2024",
// is reported this way as well.
const QString kInvalidDate = u"Invalid date"_s;

// The message for a text that cannot be split into date fields: a wrong separator, an empty field,
// a sign or trailing letters. A text of blanks is reported with nothing between the quotes, so its
// row passes an empty string.
QString notADate(const QString &text)
{
    return u"\""_s + text + u"\" is not a valid date format"_s;
}

// The rows fix how a year is read by its number of digits: "24" gets a century and becomes 2024,
// while "024" is taken as written and means year 24. Blanks are skipped even inside a number, so
// "20 24" is 2024, but a tab is refused.
class StrToDateTest : public ::testing::TestWithParam<DateRow>
{
};

TEST_P(StrToDateTest, ReadsDayMonthYear)
{
    const DateRow &row = GetParam();
    // A marker value that no row expects, so the check after a failure can tell that TryStrToDate
    // left the caller's variable untouched.
    TDateTime value = -1;
    EXPECT_EQ(rtl::TryStrToDate(row.text, value, pinned()), row.expected.has_value());
    if (row.expected) {
        EXPECT_EQ(value, expectedDate(*row.expected));
        // The throwing form must agree with the Try form, both in the value here and in refusing
        // the same texts below.
        EXPECT_EQ(rtl::StrToDate(row.text, pinned()), expectedDate(*row.expected));
    } else {
        EXPECT_EQ(value, -1);
        EXPECT_EQ(failureOf([&] { rtl::StrToDate(row.text, pinned()); }), row.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StrToDateTest,
    ::testing::Values(DateRow{"plain", u"31/01/2024"_s, Ymd{2024, 1, 31}, {}},
                      DateRow{"leap_day", u"29/02/2024"_s, Ymd{2024, 2, 29}, {}},
                      DateRow{"leap_day_of_400_rule", u"29/02/2000"_s, Ymd{2000, 2, 29}, {}},
                      DateRow{"end_of_february_overflow", u"31/02/2024"_s, std::nullopt, kInvalidDate},
                      DateRow{"no_leap_day", u"29/02/2023"_s, std::nullopt, kInvalidDate},
                      DateRow{"no_leap_day_in_1900", u"29/02/1900"_s, std::nullopt, kInvalidDate},
                      DateRow{"year_omitted", u"1/2"_s, Ymd{0, 2, 1}, {}},
                      DateRow{"year_omitted_trailing_separator", u"1/2/"_s, Ymd{0, 2, 1}, {}},
                      DateRow{"day_only", u"5"_s, Ymd{0, 0, 5}, {}},
                      DateRow{"trailing_separator", u"1/2/2024/"_s, Ymd{2024, 2, 1}, {}},
                      DateRow{"two_digit_year", u"01/02/24"_s, Ymd{2024, 2, 1}, {}},
                      DateRow{"two_digit_year_last_century", u"01/02/99"_s, Ymd{1999, 2, 1}, {}},
                      DateRow{"three_digits_are_the_year", u"01/02/024"_s, Ymd{24, 2, 1}, {}},
                      DateRow{"first_year", u"1/2/0001"_s, Ymd{1, 2, 1}, {}},
                      DateRow{"last_day", u"31/12/9999"_s, Ymd{9999, 12, 31}, {}},
                      DateRow{"leading_zeros", u"001/002/2024"_s, Ymd{2024, 2, 1}, {}},
                      DateRow{"blanks_around_fields", u" 1 /2/ 2024 "_s, Ymd{2024, 2, 1}, {}},
                      DateRow{"blank_inside_a_number", u"1/2/20 24"_s, Ymd{2024, 2, 1}, {}},
                      DateRow{"year_first_under_day_first", u"2024/02/29"_s, std::nullopt, kInvalidDate},
                      DateRow{"month_13", u"01/13/2024"_s, std::nullopt, kInvalidDate},
                      DateRow{"day_zero", u"00/01/2024"_s, std::nullopt, kInvalidDate},
                      DateRow{"year_10000", u"1/2/10000"_s, std::nullopt, kInvalidDate},
                      DateRow{"year_0000", u"1/2/0000"_s, std::nullopt, kInvalidDate},
                      DateRow{"huge_number", u"99999999999/1/2024"_s, std::nullopt, kInvalidDate},
                      DateRow{"trailing_junk", u"1/2/2024x"_s, std::nullopt, notADate(u"1/2/2024x"_s)},
                      DateRow{"other_separator", u"1-2-2024"_s, std::nullopt, notADate(u"1-2-2024"_s)},
                      DateRow{"with_a_time", u"1/2/2024 10:00"_s, std::nullopt, notADate(u"1/2/2024 10:00"_s)},
                      DateRow{"empty", u""_s, std::nullopt, notADate(u""_s)},
                      DateRow{"blank_reported_empty", u"   "_s, std::nullopt, notADate(u""_s)},
                      DateRow{"empty_field", u"1//2024"_s, std::nullopt, notADate(u"1//2024"_s)},
                      DateRow{"leading_separator", u"/2/2024"_s, std::nullopt, notADate(u"/2/2024"_s)},
                      DateRow{"four_fields", u"1/2/2024/5"_s, std::nullopt, notADate(u"1/2/2024/5"_s)},
                      DateRow{"two_trailing_separators", u"1/2/2024//"_s, std::nullopt, notADate(u"1/2/2024//"_s)},
                      DateRow{"sign", u"-1/2/2024"_s, std::nullopt, notADate(u"-1/2/2024"_s)},
                      DateRow{"leading_tab", u"\t1/2/2024"_s, std::nullopt, notADate(u"\t1/2/2024"_s)}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(StrToDate, FollowsTheRegionalOrderAndSeparator)
{
    // Only the order of day, month and year is taken from the format; the separator comes from the
    // settings. With "dd/mm/yyyy" and a dash, "31-12-2024" reads and slashes would not.
    struct Row
    {
        const char *name;
        QString format;
        QChar separator;
        QString text;
        std::optional<Ymd> expected;
        QString error;
    };
    // Two fields are always day and month in the format's order, with the year left out. Under
    // "yyyy/mm/dd", "12/31" is 31 December of this year, while "2024/12" asks for month 2024 and
    // is an invalid date, not a year and month.
    const Row rows[] = {
        {"month_first", u"mm/dd/yyyy"_s, u'/', u"12/31/2024"_s, Ymd{2024, 12, 31}, {}},
        {"month_first_leap_day", u"mm/dd/yyyy"_s, u'/', u"2/29/2024"_s, Ymd{2024, 2, 29}, {}},
        {"month_first_day_first_text", u"mm/dd/yyyy"_s, u'/', u"31/12/2024"_s, std::nullopt, kInvalidDate},
        {"month_first_no_year", u"mm/dd/yyyy"_s, u'/', u"12/31"_s, Ymd{0, 12, 31}, {}},
        {"month_first_short_year", u"m/d/yy"_s, u'/', u"12/31/24"_s, Ymd{2024, 12, 31}, {}},
        {"year_first", u"yyyy/mm/dd"_s, u'/', u"2024/12/31"_s, Ymd{2024, 12, 31}, {}},
        {"year_first_no_year", u"yyyy/mm/dd"_s, u'/', u"12/31"_s, Ymd{0, 12, 31}, {}},
        {"year_first_no_day", u"yyyy/mm/dd"_s, u'/', u"2024/12"_s, std::nullopt, kInvalidDate},
        {"year_first_short_year", u"yyyy/mm/dd"_s, u'/', u"24/12/31"_s, Ymd{2024, 12, 31}, {}},
        {"year_first_february_30", u"yyyy/mm/dd"_s, u'/', u"2024/2/30"_s, std::nullopt, kInvalidDate},
        {"iso", u"yyyy-mm-dd"_s, u'-', u"2024-12-31"_s, Ymd{2024, 12, 31}, {}},
        {"dash", u"dd-mm-yyyy"_s, u'-', u"31-12-2024"_s, Ymd{2024, 12, 31}, {}},
        {"dash_refuses_slash", u"dd-mm-yyyy"_s, u'-', u"31/12/2024"_s, std::nullopt, notADate(u"31/12/2024"_s)},
        {"separator_from_settings", u"dd/mm/yyyy"_s, u'-', u"31-12-2024"_s, Ymd{2024, 12, 31}, {}},
        {"dot", u"dd.mm.yyyy"_s, u'.', u"31.12.2024"_s, Ymd{2024, 12, 31}, {}},
        {"dot_trailing", u"dd.mm.yyyy"_s, u'.', u"31.12.2024."_s, Ymd{2024, 12, 31}, {}},
        {"dot_no_year", u"dd.mm.yyyy"_s, u'.', u"31.12"_s, Ymd{0, 12, 31}, {}},
        {"dot_refuses_slash", u"dd.mm.yyyy"_s, u'.', u"31/12/2024"_s, std::nullopt, notADate(u"31/12/2024"_s)},
        {"dot_end_of_february", u"dd.mm.yyyy"_s, u'.', u"31.02.2024"_s, std::nullopt, kInvalidDate},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TFormatSettings s = withDates(row.format, row.separator);
        if (row.expected)
            EXPECT_EQ(rtl::StrToDate(row.text, s), expectedDate(*row.expected));
        else
            EXPECT_EQ(failureOf([&] { rtl::StrToDate(row.text, s); }), row.error);
    }
}

TEST(StrToDate, TwoDigitYearsFollowTheCenturyWindow)
{
    // The expectations are worked out from today's year, so they keep holding as the years pass.
    const int year = QDate::currentDate().year();
    // Reads 1 February of a two-digit year under the given window and returns the full year. The
    // padding matters for years below 10: 7 must be written "07" to be a two-digit year.
    auto read = [](int twoDigits, int window) {
        TFormatSettings s = pinned();
        s.TwoDigitYearCenturyWindow = window;
        std::uint16_t y = 0, m = 0, d = 0;
        rtl::DecodeDate(rtl::StrToDate(u"1/2/"_s + QString::number(twoDigits).rightJustified(2, u'0'), s), y, m, d);
        return int{y};
    };
    // Window 50: the 100 years that start 50 years ago.
    EXPECT_EQ(read((year - 50) % 100, 50), year - 50);
    // One year before the window starts, so the two digits move to its far end. In 2024 the window
    // runs from 1974 to 2073: 2024 - 51 is 1973, its digits are 73, and they read as 2073, which
    // is 2024 + 49.
    EXPECT_EQ(read((year - 51) % 100, 50), year + 49);
    EXPECT_EQ(read(year % 100, 50), year);
    // Window 0: the current century.
    EXPECT_EQ(read(0, 0), year / 100 * 100);
    // With window 0 the century does not slide: in 2024, "00" is 2000 and "99" is 2099, even
    // though that lies 75 years ahead.
    EXPECT_EQ(read(99, 0), year / 100 * 100 + 99);
}

// Has no error column, because a time has one message for bad form and bad range alike; the test
// builds it from the text.
struct TimeRow
{
    const char *name;
    QString text;
    // Empty means the text must be refused. It has to be an optional, since 0.0 is a real result:
    // midnight, as in the "12:00 AM" row.
    std::optional<TDateTime> expected;
};

// The digits after the decimal separator are a count of milliseconds, not a fraction: "10:30:15.5"
// is 5 ms, and "15.1234" is refused as 1234 ms. With a marker the hour must be 1 to 12, so "0:30
// PM" and "13:00 PM" fail, 12 AM is hour 0 and 12 PM stays 12.
class StrToTimeTest : public ::testing::TestWithParam<TimeRow>
{
};

TEST_P(StrToTimeTest, ReadsHoursMinutesSecondsAndMarkers)
{
    const TimeRow &row = GetParam();
    // The same marker as for dates: no time of day is negative, so a failed call that wrote a
    // result would be noticed.
    TDateTime value = -1;
    EXPECT_EQ(rtl::TryStrToTime(row.text, value, pinned()), row.expected.has_value());
    if (row.expected) {
        // Compared without tolerance, so the conversion must arrive at exactly the value
        // EncodeTime gives for the same fields.
        EXPECT_EQ(value, *row.expected);
    } else {
        EXPECT_EQ(value, -1);
        EXPECT_EQ(failureOf([&] { rtl::StrToTime(row.text, pinned()); }),
                  u"\""_s + row.text + u"\" is not a valid time"_s);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, StrToTimeTest,
    ::testing::Values(TimeRow{"hours_minutes", u"10:30"_s, rtl::EncodeTime(10, 30, 0, 0)},
                      TimeRow{"seconds", u"10:30:15"_s, rtl::EncodeTime(10, 30, 15, 0)},
                      TimeRow{"milliseconds", u"10:30:15.123"_s, rtl::EncodeTime(10, 30, 15, 123)},
                      TimeRow{"one_digit_is_whole_milliseconds", u"10:30:15.5"_s, rtl::EncodeTime(10, 30, 15, 5)},
                      TimeRow{"two_digits_are_whole_milliseconds", u"10:30:15.50"_s,
                              rtl::EncodeTime(10, 30, 15, 50)},
                      TimeRow{"last_millisecond", u"23:59:59.999"_s, rtl::EncodeTime(23, 59, 59, 999)},
                      TimeRow{"hour_only", u"10"_s, rtl::EncodeTime(10, 0, 0, 0)},
                      TimeRow{"short_fields", u"1:2:3"_s, rtl::EncodeTime(1, 2, 3, 0)},
                      TimeRow{"am", u"10:30 AM"_s, rtl::EncodeTime(10, 30, 0, 0)},
                      TimeRow{"pm", u"10:30 PM"_s, rtl::EncodeTime(22, 30, 0, 0)},
                      TimeRow{"midnight_am", u"12:00 AM"_s, 0.0},
                      TimeRow{"noon_pm", u"12:00 PM"_s, 0.5},
                      TimeRow{"lower_case_marker", u"12:30am"_s, rtl::EncodeTime(0, 30, 0, 0)},
                      TimeRow{"marker_first", u"AM 10:30"_s, rtl::EncodeTime(10, 30, 0, 0)},
                      TimeRow{"marker_after_seconds", u"10:30:15.123PM"_s, rtl::EncodeTime(22, 30, 15, 123)},
                      TimeRow{"blanks_between_parts", u" 10 : 30 "_s, rtl::EncodeTime(10, 30, 0, 0)},
                      TimeRow{"hour_24", u"24:00"_s, std::nullopt},
                      TimeRow{"minute_60", u"10:60"_s, std::nullopt},
                      TimeRow{"second_60", u"10:30:60"_s, std::nullopt},
                      TimeRow{"millisecond_1000", u"10:30:15.1234"_s, std::nullopt},
                      TimeRow{"hour_zero_pm", u"0:30 PM"_s, std::nullopt},
                      TimeRow{"hour_13_pm", u"13:00 PM"_s, std::nullopt},
                      TimeRow{"two_markers", u"PM 10:30 AM"_s, std::nullopt},
                      TimeRow{"marker_alone", u"PM"_s, std::nullopt},
                      TimeRow{"half_marker", u"10:30 A"_s, std::nullopt},
                      TimeRow{"marker_with_junk", u"10:30 AMX"_s, std::nullopt},
                      TimeRow{"trailing_separator", u"10:"_s, std::nullopt},
                      TimeRow{"four_fields", u"10:30:15:1"_s, std::nullopt},
                      TimeRow{"milliseconds_without_seconds", u"10:30.5"_s, std::nullopt},
                      TimeRow{"trailing_decimal", u"10:30:15."_s, std::nullopt},
                      TimeRow{"blank_inside_a_number", u"10:3 0"_s, std::nullopt},
                      TimeRow{"dot_separator", u"10.30"_s, std::nullopt},
                      TimeRow{"comma_decimal", u"10:30:15,5"_s, std::nullopt},
                      TimeRow{"trailing_tab", u"10:30\t"_s, std::nullopt},
                      TimeRow{"empty", u""_s, std::nullopt},
                      TimeRow{"blank", u"   "_s, std::nullopt},
                      TimeRow{"sign", u"-1:00"_s, std::nullopt},
                      TimeRow{"a_date", u"1/2/2024"_s, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

TEST(StrToTime, RegionalSeparatorsAndMarkers)
{
    // The markers from the settings match without regard to case, so "VM" works for "vm". The
    // English "PM" is still understood beside them.
    TFormatSettings markers = pinned();
    markers.TimeAMString = u"vm"_s;
    markers.TimePMString = u"nm"_s;
    EXPECT_EQ(rtl::StrToTime(u"10:30 nm"_s, markers), rtl::EncodeTime(22, 30, 0, 0));
    EXPECT_EQ(rtl::StrToTime(u"10:30 VM"_s, markers), rtl::EncodeTime(10, 30, 0, 0));
    EXPECT_EQ(rtl::StrToTime(u"10:30 PM"_s, markers), rtl::EncodeTime(22, 30, 0, 0));

    TFormatSettings finnish = pinned();
    // With a dot between the time fields, the comma has to introduce the milliseconds.
    finnish.TimeSeparator = u'.';
    finnish.DecimalSeparator = u',';
    EXPECT_EQ(rtl::StrToTime(u"10.30.15,5"_s, finnish), rtl::EncodeTime(10, 30, 15, 5));
    TDateTime value = 0;
    EXPECT_FALSE(rtl::TryStrToTime(u"10:30"_s, value, finnish));
    // The last dot is no decimal separator here, so the text has four time fields and is refused.
    EXPECT_FALSE(rtl::TryStrToTime(u"10.30.15.5"_s, value, finnish));
}

struct DateTimeRow
{
    const char *name;
    QString text;
    // A function rather than a value, so that the row without a year asks for the current year
    // when the test runs and not when the table is built.
    std::function<TDateTime()> expected; // empty: an error
    QString error;
};

// The rows show the split at the first run of blanks or tabs: the date stands before it, the time
// after it. That is why "10:30 PM" fails: "10:30" is put in the date's place and "PM" alone is no
// time. A marker after a date and time is fine, since all of "10:30 PM" is then the time part.
class StrToDateTimeTest : public ::testing::TestWithParam<DateTimeRow>
{
};

// The error rows fix which part is blamed. In "31/02/2024 10:60" both are wrong and the time is
// reported. Without a blank, "1/2/2024T10:30" is reported as a bad time but "abc" as a bad date.
TEST_P(StrToDateTimeTest, ReadsADateATimeOrBoth)
{
    const DateTimeRow &row = GetParam();
    TDateTime value = -1;
    // An empty std::function converts to false, so whether the row has a function is also the
    // expected result of the call.
    EXPECT_EQ(rtl::TryStrToDateTime(row.text, value, pinned()), static_cast<bool>(row.expected));
    if (row.expected) {
        // Values before the epoch need the time subtracted, as stamp does: 1 February 1899 is day
        // -332, and 06:00 makes it -332.25.
        EXPECT_EQ(value, row.expected());
    } else {
        EXPECT_EQ(value, -1);
        EXPECT_EQ(failureOf([&] { rtl::StrToDateTime(row.text, pinned()); }), row.error);
    }
}

// The message quotes only the part taken for the time, so for "1/2/2024 24:00" it names "24:00"
// and not the whole text.
QString notATime(const QString &text)
{
    return u"\""_s + text + u"\" is not a valid time"_s;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, StrToDateTimeTest,
    ::testing::Values(
        DateTimeRow{"date_and_time", u"1/2/2024 10:30"_s, [] { return stamp(2024, 2, 1, 10, 30); }, {}},
        DateTimeRow{"milliseconds", u"1/2/2024 10:30:15.250"_s, [] { return stamp(2024, 2, 1, 10, 30, 15, 250); },
                    {}},
        DateTimeRow{"pm", u"1/2/2024 10:30 PM"_s, [] { return stamp(2024, 2, 1, 22, 30); }, {}},
        DateTimeRow{"midnight_am", u"1/2/2024 12:00 AM"_s, [] { return stamp(2024, 2, 1); }, {}},
        DateTimeRow{"marker_before_the_time", u"1/2/2024 PM 10:30"_s, [] { return stamp(2024, 2, 1, 22, 30); }, {}},
        DateTimeRow{"two_blanks", u"1/2/2024  10:30"_s, [] { return stamp(2024, 2, 1, 10, 30); }, {}},
        DateTimeRow{"tabs", u"\t1/2/2024\t10:30\t"_s, [] { return stamp(2024, 2, 1, 10, 30); }, {}},
        DateTimeRow{"hour_only", u"1/2/2024 10"_s, [] { return stamp(2024, 2, 1, 10); }, {}},
        DateTimeRow{"date_only", u"1/2/2024"_s, [] { return stamp(2024, 2, 1); }, {}},
        DateTimeRow{"time_only", u"10:30"_s, [] { return rtl::EncodeTime(10, 30, 0, 0); }, {}},
        DateTimeRow{"no_year", u"1/2 10:30"_s,
                    [] { return expectedDate(Ymd{0, 2, 1}) + rtl::EncodeTime(10, 30, 0, 0); }, {}},
        DateTimeRow{"before_the_epoch", u"29/12/1899 06:00"_s, [] { return -1.25; }, {}},
        DateTimeRow{"long_before_the_epoch", u"1/2/1899 6:00"_s, [] { return -332.25; }, {}},
        DateTimeRow{"hour_24", u"1/2/2024 24:00"_s, {}, notATime(u"24:00"_s)},
        DateTimeRow{"end_of_february_overflow", u"31/02/2024 10:00"_s, {}, kInvalidDate},
        DateTimeRow{"time_error_first", u"31/02/2024 10:60"_s, {}, notATime(u"10:60"_s)},
        DateTimeRow{"junk_after_the_time", u"1/2/2024 10:30 x"_s, {}, notATime(u"10:30 x"_s)},
        DateTimeRow{"junk_as_the_time", u"1/2/2024 x"_s, {}, notATime(u"x"_s)},
        DateTimeRow{"marker_without_time", u"1/2/2024 AM"_s, {}, notATime(u"AM"_s)},
        DateTimeRow{"time_and_marker_only", u"10:30 PM"_s, {}, notATime(u"PM"_s)},
        DateTimeRow{"iso_t", u"1/2/2024T10:30"_s, {}, notATime(u"1/2/2024T10:30"_s)},
        DateTimeRow{"junk_date", u"x 10:30"_s, {}, notADate(u"x"_s)},
        DateTimeRow{"junk", u"abc"_s, {}, notADate(u"abc"_s)},
        DateTimeRow{"empty", u""_s, {}, notADate(u""_s)},
        DateTimeRow{"blank", u"   "_s, {}, notADate(u""_s)}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

TEST(StrToDateTime, RegionalSettings)
{
    // The dash is the date separator here while the time keeps its pinned colon, so the two parts
    // cannot be mistaken for each other.
    const TFormatSettings iso = withDates(u"yyyy-mm-dd"_s, u'-');
    EXPECT_EQ(rtl::StrToDateTime(u"2024-02-01 10:30"_s, iso), stamp(2024, 2, 1, 10, 30));
    EXPECT_EQ(rtl::StrToDateTime(u"2024-12-31 23:59:59"_s, iso), stamp(2024, 12, 31, 23, 59, 59));

    // With the same separator for both, a text without a blank is a date
    // when it reads as one, else a time.
    TFormatSettings dots = withDates(u"dd.mm.yyyy"_s, u'.');
    dots.TimeSeparator = u'.';
    dots.DecimalSeparator = u',';
    // Would also read as the time 01:02:03, but the date is tried first: 1 February, and the year
    // "3" becomes 2003.
    EXPECT_EQ(rtl::StrToDateTime(u"1.2.3"_s, dots), stamp(2003, 2, 1));
    // As a date this would be day 12 of month 30, which does not exist, so it is read as half past
    // twelve.
    EXPECT_EQ(rtl::StrToDateTime(u"12.30"_s, dots), rtl::EncodeTime(12, 30, 0, 0));
    // With a blank there is nothing to guess: the first part is the date and the second the time,
    // although both use dots.
    EXPECT_EQ(rtl::StrToDateTime(u"31.12.2024 10.30"_s, dots), stamp(2024, 12, 31, 10, 30));
    // Fails as a date, since February has no 31st, and then as a time, since there is no hour 31.
    // The time is the last reading tried, so its message is the one reported.
    EXPECT_EQ(failureOf([&] { rtl::StrToDateTime(u"31.02.2024"_s, dots); }), notATime(u"31.02.2024"_s));
}

TEST(Conversions, UseTheProcessSettingsByDefault)
{
    // Month first, the reverse of the pinned order, so a call that ignored the process settings
    // would refuse "12/31/2024".
    const testing_env::ScopedFormatSettings scoped(withDates(u"mm/dd/yyyy"_s, u'/'));
    EXPECT_EQ(rtl::StrToDate(u"12/31/2024"_s), stamp(2024, 12, 31));
    EXPECT_EQ(rtl::StrToDateTime(u"12/31/2024 10:30"_s), stamp(2024, 12, 31, 10, 30));
    EXPECT_EQ(rtl::StrToTime(u"10:30"_s), rtl::EncodeTime(10, 30, 0, 0));
    TDateTime value = 0;
    EXPECT_TRUE(rtl::TryStrToDate(u"2/29/2024"_s, value));
    EXPECT_EQ(value, stamp(2024, 2, 29));
    // Under month first this asks for month 29; the same day was accepted just above as
    // "2/29/2024".
    EXPECT_FALSE(rtl::TryStrToDate(u"29/02/2024"_s, value));
    EXPECT_FALSE(rtl::TryStrToDateTime(u"31/12/2024 10:30"_s, value));
    EXPECT_FALSE(rtl::TryStrToTime(u"24:00"_s, value));
    // Three failed calls, one of each Try function, have left the last good result in place.
    EXPECT_EQ(value, stamp(2024, 2, 29));
    EXPECT_THROW(rtl::StrToDate(u"31/12/2024"_s), rtl::EConvertError);
}

TEST(FromLocale, ColombianSpanish)
{
    // The expected texts come from Qt's locale data for es_CO, passed through fromLocale into the
    // mask letters used here, where minutes are "n" and the marker is "ampm".
    const TFormatSettings s = TFormatSettings::fromLocale(QLocale(u"es_CO"_s));
    EXPECT_EQ(s.DateSeparator, u'/');
    EXPECT_EQ(s.TimeSeparator, u':');
    EXPECT_EQ(s.DecimalSeparator, u',');
    EXPECT_EQ(s.ThousandSeparator, u'.');
    EXPECT_EQ(s.ShortDateFormat, u"d/mm/yyyy"_s);
    EXPECT_EQ(s.ShortTimeFormat, u"h:nn ampm"_s);
    EXPECT_EQ(s.LongTimeFormat, u"h:nn:ss ampm"_s);
    EXPECT_EQ(s.LongMonthNames.at(0), u"enero"_s);
    // Day names start on Sunday, while Qt numbers the week from Monday as 1, so fromLocale has to
    // move Sunday to the front. A shifted list would give every weekday a wrong name.
    EXPECT_EQ(s.LongDayNames.at(0), u"domingo"_s);

    EXPECT_EQ(rtl::StrToDate(u"31/12/2024"_s, s), stamp(2024, 12, 31));
    TDateTime value = 0;
    // Day comes first in this locale, so 31 is taken as the month and refused.
    EXPECT_FALSE(rtl::TryStrToDate(u"12/31/2024"_s, value, s));
    EXPECT_EQ(rtl::FormatDateTime(u"dddddd"_s, kSample, s), u"martes, 5 de marzo de 2024"_s);
    // The sample's 14:07 appears as 2:07 because the locale's long time format carries the marker,
    // and the marker is written exactly as the locale has it, no-break space included.
    EXPECT_EQ(rtl::FormatDateTime(u"c"_s, kSample, s), u"5/03/2024 2:07:09 p.\u00A0m."_s);
    // The locale writes its markers with a no-break space; a typed blank
    // matches it.
    EXPECT_EQ(rtl::StrToDateTime(u"5/03/2024 2:07 p. m."_s, s), stamp(2024, 3, 5, 14, 7));
}

TEST(FromLocale, UnitedStatesEnglish)
{
    const TFormatSettings s = TFormatSettings::fromLocale(QLocale(u"en_US"_s));
    EXPECT_EQ(s.DateSeparator, u'/');
    EXPECT_EQ(s.TimeSeparator, u':');
    EXPECT_EQ(s.DecimalSeparator, u'.');
    EXPECT_EQ(s.ThousandSeparator, u',');
    EXPECT_EQ(s.ShortDateFormat, u"m/d/yyyy"_s);
    EXPECT_EQ(s.TimeAMString, u"AM"_s);

    EXPECT_EQ(rtl::StrToDate(u"12/31/2024"_s, s), stamp(2024, 12, 31));
    // Takes the date, the time and the marker in the form that "c" writes them in the check below,
    // so a printed stamp can be typed back.
    EXPECT_EQ(rtl::StrToDateTime(u"3/5/2024 2:07:09 PM"_s, s), stamp(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(rtl::FormatDateTime(u"c"_s, kSample, s), u"3/5/2024 2:07:09 PM"_s);
    EXPECT_EQ(rtl::FormatDateTime(u"dddddd"_s, kSample, s), u"Tuesday, March 5, 2024"_s);
}

// C.UTF-8 is what a fresh machine and xvfb-run give; its own short date
// ("d MMM yyyy") names the month, which no date edit could read back.
TEST(FromLocale, TheCLocaleTakesThePlatformDefaults)
{
    // Three ways to name the same neutral locale; none of them may slip past the check and bring
    // in its own formats.
    for (const QLocale &locale : {QLocale::c(), QLocale(u"C.UTF-8"_s), QLocale(u"POSIX"_s)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const TFormatSettings s = TFormatSettings::fromLocale(locale);
        EXPECT_EQ(s.ShortDateFormat, u"dd/mm/yyyy"_s);
        EXPECT_EQ(s.DateSeparator, u'/');
        EXPECT_EQ(s.DecimalSeparator, u'.');
        EXPECT_EQ(s.ThousandSeparator, u',');
        EXPECT_EQ(s.ShortTimeFormat, u"hh:nn"_s);
        EXPECT_EQ(s.LongTimeFormat, u"hh:nn:ss"_s);
        EXPECT_EQ(rtl::FormatDateTime(u"c"_s, kSample, s), u"05/03/2024 14:07:09"_s);
        EXPECT_EQ(rtl::StrToDate(u"31/01/2027"_s, s), stamp(2027, 1, 31));
        // The text for a date edit must have the same numeric form that the line above reads.
        EXPECT_EQ(rtl::DateToInputStr(stamp(2027, 1, 31), s), u"31/01/2027"_s);
    }
}

// Whatever the settings, the text for a date reads back as that day through
// both conversions the date edits use.
TEST(DateToInputStr, ReadsBackUnderEverySetting)
{
    struct Row
    {
        const char *name;
        TFormatSettings settings;
        TDateTime date;
        QString expected;
    };
    // Used by two rows on either side of the century window. 2027 can be written as "27" and read
    // back, but "50" would not read back as 1950, so that row expects all four digits of the year.
    TFormatSettings twoDigitYear = withDates(u"dd/mm/yy"_s, u'/');
    // A format with month names is written in numbers but keeps its order and takes the separator
    // from the settings: "mmmm d, yyyy" with a dash gives 01-31-2027. Two rows carry a time of
    // day, which must not appear in the text.
    const Row rows[] = {
        {"pinned", pinned(), stamp(2027, 1, 31, 10, 30), u"31/01/2027"_s},
        {"colombian", TFormatSettings::fromLocale(QLocale(u"es_CO"_s)), stamp(2027, 1, 31), u"31/01/2027"_s},
        {"united_states", TFormatSettings::fromLocale(QLocale(u"en_US"_s)), stamp(2027, 1, 31), u"1/31/2027"_s},
        {"german", TFormatSettings::fromLocale(QLocale(u"de_DE"_s)), stamp(2027, 1, 31), u"31.01.2027"_s},
        {"month_name", withDates(u"d mmm yyyy"_s, u'/'), stamp(2027, 1, 31), u"31/01/2027"_s},
        {"month_name_first", withDates(u"mmmm d, yyyy"_s, u'-'), stamp(2027, 1, 31), u"01-31-2027"_s},
        {"two_digit_year_in_the_window", twoDigitYear, stamp(2027, 1, 31), u"31/01/27"_s},
        {"two_digit_year_outside_the_window", twoDigitYear, stamp(1950, 1, 31), u"31/01/1950"_s},
        {"before_1899", pinned(), stamp(1850, 6, 15, 12), u"15/06/1850"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = rtl::DateToInputStr(row.date, row.settings);
        EXPECT_EQ(text, row.expected);
        // DateOf drops the time, so the date of 31 January 2027 10:30 must come back as midnight
        // of that day. The 1850 row does the same with a negative value, where the time was
        // subtracted from the day.
        EXPECT_EQ(rtl::StrToDate(text, row.settings), rtl::DateOf(row.date));
        // StrToDateTime could take a text without a blank for a time, above all where dates use
        // dots; it must give the same day as StrToDate.
        EXPECT_EQ(rtl::StrToDateTime(text, row.settings), rtl::DateOf(row.date));
    }
}

TEST(FromLocale, SeparatorsAndTimeZonesOfOtherLocales)
{
    // The date and time columns are what the masks "ddddd" and "tt" give for kSample, so the
    // formats are checked by their effect and not by their mask text.
    struct Row
    {
        const char *locale;
        QChar dateSeparator, timeSeparator;
        QString shortDate, longTime;
    };
    // Finnish uses a dot in both dates and times, so its row shows that the two separators are
    // each found in their own format.
    const Row rows[] = {
        {"de_DE", u'.', u':', u"05.03.2024"_s, u"14:07:09"_s},
        {"sv_SE", u'-', u':', u"2024-03-05"_s, u"14:07:09"_s},
        {"fi_FI", u'.', u'.', u"5.3.2024"_s, u"14.07.09"_s},
        // Their long time formats carry a time zone, which is dropped.
        {"es_ES", u'/', u':', u"5/3/2024"_s, u"14:07:09"_s},
        {"zh_CN", u'/', u':', u"2024/3/5"_s, u"14:07:09"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale);
        const TFormatSettings s = TFormatSettings::fromLocale(QLocale(QString::fromLatin1(row.locale)));
        EXPECT_EQ(s.DateSeparator, row.dateSeparator);
        EXPECT_EQ(s.TimeSeparator, row.timeSeparator);
        EXPECT_EQ(rtl::FormatDateTime(u"ddddd"_s, kSample, s), row.shortDate);
        // The text must end with the seconds; a time zone left in the format would add something
        // after them.
        EXPECT_EQ(rtl::FormatDateTime(u"tt"_s, kSample, s), row.longTime);
        // What the locale writes, it reads back.
        EXPECT_EQ(rtl::StrToDate(row.shortDate, s), stamp(2024, 3, 5));
    }
}

} // namespace
