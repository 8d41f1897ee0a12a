// The library's calendar services as tables: civil and commercial day counts, dates added, month limits, names.
#include "library/UGnLibre.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using rtl::TDateTime;

namespace {

// Checks the date services of TDtmGnLibre, mostly with tables of dates and expected results. The
// helper d builds a date at midnight, to which tests add a fraction for the time of day, and iso
// and isoTime turn results back into text so that a failure reads as a date. Two calendars run
// through the tests: the civil one counts real days, and the commercial one takes months of 30
// days. Each test makes its own library object, so no state passes between them.
TDateTime d(int y, int m, int day)
{
    return rtl::EncodeDate(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m),
                           static_cast<std::uint16_t>(day));
}

// The time of day is dropped, so a comparison through iso can't notice a wrong time. Use isoTime
// where the time matters.
QString iso(TDateTime value)
{
    return rtl::FormatDateTime(u"yyyy-mm-dd"_s, value);
}

QString isoTime(TDateTime value)
{
    return rtl::FormatDateTime(u"yyyy-mm-dd hh:nn:ss"_s, value);
}

struct DayCountRow
{
    const char *name;
    TDateTime start;
    TDateTime end;
    // Both ends count: 1 January to 31 December 2019 gives 365, and a single day gives 1. For an
    // end before the start the plain count stays positive: 364 days back give 365.
    int civil;
    // This differs from the plain civil count only when the end comes before the start, where the
    // sign is kept: -364 + 1 gives -363.
    int civilConsol;
    // Months have 30 days: 15 January to 14 March is 2 * 30 + (14 - 15) + 1 = 60, against 59 civil
    // days. As an end date the last day of February stands for the 30th, so 28 February 2019 alone
    // gives 30 - 28 + 1 = 3.
    int commercial;
    // This departs from the plain commercial count for a year that starts on the last day of
    // February and ends on the eve of that day. The plain count is 360 there, and this one is
    // higher by 30 minus the start day: 362 from the 28th, 361 from the 29th.
    int commercialConsol;
};

void PrintTo(const DayCountRow &row, std::ostream *os)
{
    *os << row.name;
}

class DayCounts : public ::testing::TestWithParam<DayCountRow>
{
protected:
    TDtmGnLibre lib;
};

TEST_P(DayCounts, CivilAndCommercialBothWays)
{
    const DayCountRow &row = GetParam();
    EXPECT_EQ(lib.DiasEntre(row.start, row.end, u"A"_s), row.civil);
    EXPECT_EQ(lib.DiasEntreConsol(row.start, row.end, u"A"_s), row.civilConsol);
    EXPECT_EQ(lib.DiasEntre(row.start, row.end, u"C"_s), row.commercial);
    EXPECT_EQ(lib.DiasEntreConsol(row.start, row.end, u"C"_s), row.commercialConsol);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, DayCounts,
    ::testing::Values(DayCountRow{"whole_year", d(2019, 1, 1), d(2019, 12, 31), 365, 365, 360, 360},
                      DayCountRow{"month_of_31_days", d(2019, 3, 1), d(2019, 3, 31), 31, 31, 30, 30},
                      DayCountRow{"single_31st", d(2019, 1, 31), d(2019, 1, 31), 1, 1, 1, 1},
                      DayCountRow{"february_common_year", d(2019, 2, 1), d(2019, 2, 28), 28, 28, 30, 30},
                      DayCountRow{"last_of_february_alone", d(2019, 2, 28), d(2019, 2, 28), 1, 1, 3, 3},
                      DayCountRow{"across_end_of_february", d(2019, 2, 28), d(2019, 3, 1), 2, 2, 4, 4},
                      DayCountRow{"leap_february_to_28th", d(2020, 2, 1), d(2020, 2, 28), 28, 28, 28, 28},
                      DayCountRow{"leap_february_whole", d(2020, 2, 1), d(2020, 2, 29), 29, 29, 30, 30},
                      DayCountRow{"sixty_days_probation", d(2019, 1, 15), d(2019, 3, 14), 59, 59, 60, 60},
                      DayCountRow{"end_of_february_to_eve_common", d(2021, 2, 28), d(2022, 2, 27), 365, 365, 360, 362},
                      DayCountRow{"end_of_february_from_leap", d(2020, 2, 29), d(2021, 2, 27), 365, 365, 360, 361},
                      DayCountRow{"end_of_february_to_leap_eve", d(2019, 2, 28), d(2020, 2, 28), 366, 366, 360, 362},
                      DayCountRow{"end_before_start", d(2019, 12, 31), d(2019, 1, 1), 365, -363, -358, -358}),
    [](const ::testing::TestParamInfo<DayCountRow> &row) { return std::string(row.param.name); });

TEST(DayCountCodes, OnlyTheFirstCharacterCountsAndUnknownGivesZero)
{
    TDtmGnLibre lib;
    EXPECT_EQ(lib.DiasEntre(d(2019, 1, 1), d(2019, 12, 31), u"Comercial"_s), 360);
    EXPECT_EQ(lib.DiasEntre(d(2019, 1, 1), d(2019, 12, 31), u"a"_s), 0); // exact, no case folding
    EXPECT_EQ(lib.DiasEntre(d(2019, 1, 1), d(2019, 12, 31), QString()), 0);
    EXPECT_EQ(lib.DiasEntreConsol(d(2019, 1, 1), d(2019, 12, 31), u"X"_s), 0);
}

TEST(DayCountCodes, CivilCountDropsTheTimeOfDay)
{
    TDtmGnLibre lib;
    // From 18:00 on the 1st to 06:00 on the 3rd is 1.5 days; cut to 1, plus one for counting both
    // ends, this gives 2. Counting the three calendar dates would give 3.
    EXPECT_EQ(lib.DiasEntre(d(2019, 1, 1) + 0.75, d(2019, 1, 3) + 0.25, u"A"_s), 2);
    // Only stamps at midnight qualify for the end-of-February rule.
    EXPECT_EQ(lib.DiasEntreConsol(d(2021, 2, 28), d(2022, 2, 27), u"C"_s), 362);
    // With a start at noon the ordinary formula applies: 360 + (27 - 28) + 1 = 360.
    EXPECT_EQ(lib.DiasEntreConsol(d(2021, 2, 28) + 0.5, d(2022, 2, 27), u"C"_s), 360);
}

// The span is 99 * 360 + 11 * 30 + 30 = 36000 days, and the result is a signed 16-bit number, so
// the expected value is 36000 - 65536 = -29536. The test pins this wrap, and widening the return
// type would make it fail.
TEST(DayCountCodes, SpansBeyondSixteenBitsWrap)
{
    TDtmGnLibre lib;
    // 100 commercial years are 36000 days: more than a signed 16-bit count.
    EXPECT_EQ(lib.DiasEntre(d(1900, 1, 1), d(1999, 12, 30), u"C"_s), static_cast<std::int16_t>(36000));
}

// Both addition tests use this row. The amount is an int here and is narrowed to 16 bits at the
// call, so keep it between -32768 and 32767.
struct AddRow
{
    const char *name;
    int amount;
    char16_t unit;
    TDateTime date;
    // True moves the date one day forward before the amount is added: 10 May plus two weeks gives
    // 25 May instead of 24.
    bool adjust;
    TDateTime expected;
};

TEST(SumaAFecha, UnitsAndClamping)
{
    TDtmGnLibre lib;
    // A day that the target month lacks becomes that month's last day, so 31 January plus one
    // month is 28 or 29 February. The last row shows the order of the adjustment: 30 January first
    // becomes the 31st and then 28 February, whereas adjusting afterwards would give 1 March.
    const AddRow rows[] = {
        {"month_end_common_year", 1, u'M', d(2019, 1, 31), false, d(2019, 2, 28)},
        {"month_end_leap_year", 1, u'M', d(2020, 1, 31), false, d(2020, 2, 29)},
        {"lower_case_unit_to_30_day_month", 1, u'm', d(2019, 3, 31), false, d(2019, 4, 30)},
        {"leap_day_plus_year", 1, u'A', d(2020, 2, 29), false, d(2021, 2, 28)},
        {"year_as_y", -1, u'Y', d(2020, 2, 29), false, d(2019, 2, 28)},
        {"months_back_over_year", -5, u'M', d(2019, 5, 10), false, d(2018, 12, 10)},
        {"months_back_over_two_years", -13, u'M', d(2019, 1, 15), false, d(2017, 12, 15)},
        {"weeks_with_adjustment", 2, u'S', d(2019, 5, 10), true, d(2019, 5, 25)},
        {"days_negative", -10, u'd', d(2019, 3, 5), false, d(2019, 2, 23)},
        {"month_with_adjustment_rolls_first", 1, u'M', d(2019, 1, 30), true, d(2019, 2, 28)},
    };
    for (const AddRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(iso(lib.SumaAFecha(static_cast<std::int16_t>(row.amount), QChar(row.unit), row.date, row.adjust)),
                  iso(row.expected));
    }
}

TEST(SumaAFecha, DaysAndWeeksKeepTheTimeMonthsGiveMidnight)
{
    TDtmGnLibre lib;
    // 0.75 of a day is 18:00. Adding days or weeks keeps that fraction, while the result for
    // months carries the date alone.
    const TDateTime at = d(2019, 5, 10) + 0.75;
    EXPECT_EQ(isoTime(lib.SumaAFecha(3, u'D', at, false)), u"2019-05-13 18:00:00"_s);
    EXPECT_EQ(isoTime(lib.SumaAFecha(1, u'S', at, false)), u"2019-05-17 18:00:00"_s);
    EXPECT_EQ(isoTime(lib.SumaAFecha(1, u'M', at, false)), u"2019-06-10 00:00:00"_s);
}

TEST(SumaAFecha, InvalidUnitRaisesAndInvalidResultRaisesTheDateError)
{
    TDtmGnLibre lib;
    for (const QChar unit : {QChar(u'X'), QChar(u'H'), QChar(u' ')}) {
        // The conversion error has its own handler ahead of the general one, so that it is
        // reported as the wrong type and not judged by its message.
        try {
            lib.SumaAFecha(1, unit, d(2019, 1, 1), false);
            ADD_FAILURE() << "no error for unit " << QString(unit).toStdString();
        } catch (const rtl::EConvertError &) {
            ADD_FAILURE() << "a conversion error instead of the plain one";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message(), u"Unidad de Tiempo inválida para la función SumaAFecha"_s);
        }
    }
    EXPECT_THROW(lib.SumaAFechaComerc(1, u'Q', d(2019, 1, 1), false, u'C'), rtl::Exception);
    // Year 10000 is no date.
    EXPECT_THROW(lib.SumaAFecha(1, u'A', d(9999, 6, 1), false), rtl::EDateTimeError);
}

// Thirty days from 15 January take in the 16th to the 30th, skip the 31st and end on 15 February.
// A start on a 31st is skipped as well, so one day from 31 January gives 2 February. Negative
// amounts are plain subtraction: five days back from 2 February is 28 January, with the 31st
// counted.
TEST(SumaAFechaComerc, CommercialDaysSkipEvery31st)
{
    TDtmGnLibre lib;
    // In the row with amount 0, the adjustment moves 30 January to the 31st, which is then
    // skipped, so the result is 1 February although no days were asked for.
    const AddRow rows[] = {
        {"skips_31_january", 30, u'D', d(2019, 1, 15), false, d(2019, 2, 15)},
        {"starting_on_a_31st", 1, u'D', d(2019, 1, 31), false, d(2019, 2, 2)},
        {"seven_31sts_in_a_year", 365, u'D', d(2019, 1, 1), false, d(2020, 1, 8)},
        {"lower_case_unit", 30, u'd', d(2019, 1, 15), false, d(2019, 2, 15)},
        {"negative_amount_walks_nothing", -5, u'D', d(2019, 2, 2), false, d(2019, 1, 28)},
        {"adjustment_before_walk", 0, u'D', d(2019, 1, 30), true, d(2019, 2, 1)},
        {"months_ignore_calendar", 1, u'M', d(2019, 1, 31), false, d(2019, 2, 28)},
    };
    for (const AddRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(iso(lib.SumaAFechaComerc(static_cast<std::int16_t>(row.amount), QChar(row.unit), row.date, row.adjust,
                                           u'C')),
                  iso(row.expected));
    }
    // Any other calendar code adds plain days; the code is compared exactly.
    EXPECT_EQ(iso(lib.SumaAFechaComerc(30, u'D', d(2019, 1, 15), false, u'A')), u"2019-02-14"_s);
    // A lower-case c is not the commercial code, so the 31st counts and the result is one day
    // earlier than with C.
    EXPECT_EQ(iso(lib.SumaAFechaComerc(30, u'D', d(2019, 1, 15), false, u'c')), u"2019-02-14"_s);
}

// Months outside 1 to 12 move the year: month 0 of 2019 is December 2018, and month -13 is -13 +
// 24 = 11, November 2017. The day is cut to the month's length after that, so the 31st becomes 30
// November.
TEST(EncodeDateC, MonthsRollIntoOtherYearsAndDaysClamp)
{
    TDtmGnLibre lib;
    const struct
    {
        const char *name;
        int year, month, day;
        TDateTime expected;
    } rows[] = {
        {"month_zero_is_december_before", 2019, 0, 31, d(2018, 12, 31)},
        {"month_minus_one_clamps_november", 2019, -1, 31, d(2018, 11, 30)},
        {"month_13_is_next_january", 2019, 13, 31, d(2020, 1, 31)},
        {"month_14_leap_february", 2019, 14, 31, d(2020, 2, 29)},
        {"month_minus_12", 2019, -12, 31, d(2017, 12, 31)},
        {"month_minus_13", 2019, -13, 31, d(2017, 11, 30)},
        {"february_30_common_year", 2019, 2, 30, d(2019, 2, 28)},
        {"plain_date", 2024, 3, 5, d(2024, 3, 5)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(iso(lib.EncodeDateC(static_cast<std::int16_t>(row.year), static_cast<std::int16_t>(row.month),
                                      static_cast<std::int16_t>(row.day))),
                  iso(row.expected));
    }
}

// Cutting the day helps only up to 31: 30 February is accepted, but day 32 raises, as do zero and
// negative days. For February 2100 the four-year rule allows a 29th that the Gregorian calendar
// doesn't have, so the date can't be built.
TEST(EncodeDateC, ImpossibleDatesRaiseTheDateError)
{
    TDtmGnLibre lib;
    EXPECT_THROW(lib.EncodeDateC(2019, 1, 32), rtl::EDateTimeError);
    EXPECT_THROW(lib.EncodeDateC(2019, 1, 0), rtl::EDateTimeError);
    EXPECT_THROW(lib.EncodeDateC(2019, 1, -3), rtl::EDateTimeError);
    EXPECT_THROW(lib.EncodeDateC(0, 6, 1), rtl::EDateTimeError);
    EXPECT_THROW(lib.EncodeDateC(10000, 6, 1), rtl::EDateTimeError);
    // Leap by the four-year rule, not by the date type.
    EXPECT_THROW(lib.EncodeDateC(2100, 2, 30), rtl::EDateTimeError);
}

TEST(MonthBoundaries, FirstAndLastDays)
{
    TDtmGnLibre lib;
    // Goes through the February days that both years have; adding 0.5 for the leap year shows that
    // the time of day doesn't change the answer.
    for (int day = 1; day <= 28; ++day) {
        EXPECT_EQ(iso(lib.UltimoDiaDelMes(d(2019, 2, day))), u"2019-02-28"_s);
        EXPECT_EQ(iso(lib.UltimoDiaDelMes(d(2020, 2, day) + 0.5)), u"2020-02-29"_s);
    }
    EXPECT_EQ(iso(lib.UltimoDiaDelMes(d(2019, 12, 31))), u"2019-12-31"_s);
    EXPECT_EQ(iso(lib.UltimoDiaDelMes(d(2019, 1, 31))), u"2019-01-31"_s);
    EXPECT_EQ(isoTime(lib.PrimerDiaDelMes(d(2019, 7, 19) + 0.3)), u"2019-07-01 00:00:00"_s);
    EXPECT_EQ(iso(lib.EneroPrimero(d(2019, 7, 19))), u"2019-01-01"_s);
    EXPECT_EQ(iso(lib.DiciembreUltimo(d(2019, 7, 19))), u"2019-12-31"_s);
    EXPECT_EQ(lib.Year(d(2019, 7, 19) + 0.9), 2019);
    EXPECT_EQ(lib.Month(d(2019, 7, 19)), 7);
    EXPECT_EQ(lib.Day(d(2019, 7, 19)), 19);
}

// Both functions change the day in place. For an end date, a 31st and the last day of February
// become 30; for a start date only the 31st does, and February stays as it is. 28 February 2020 is
// not the month's last day, so it stays 28 as an end date too.
TEST(CommercialLimits, EndAndStartDates)
{
    TDtmGnLibre lib;
    const struct
    {
        int year, month, day, end, start;
    } rows[] = {
        {2019, 2, 28, 30, 28}, {2020, 2, 29, 30, 29}, {2020, 2, 28, 28, 28},
        {2019, 1, 31, 30, 30}, {2019, 4, 30, 30, 30}, {2019, 3, 15, 15, 15},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.year << '-' << row.month << '-' << row.day);
        std::uint16_t y = static_cast<std::uint16_t>(row.year), m = static_cast<std::uint16_t>(row.month);
        // Each call needs its own copy of the day, or the second would work on the value the first
        // had already changed.
        std::uint16_t endDay = static_cast<std::uint16_t>(row.day), startDay = endDay;
        lib.ValidarLimFecCalCom(y, m, endDay);
        lib.ValidarLimFecCalComInic(y, m, startDay);
        EXPECT_EQ(endDay, row.end);
        EXPECT_EQ(startDay, row.start);
    }
}

TEST(Names, LeapYearsAndMonthNames)
{
    TDtmGnLibre lib;
    EXPECT_TRUE(lib.EsBisiesto(2020));
    EXPECT_FALSE(lib.EsBisiesto(2019));
    // 1900 divides by four and so counts as a leap year here, though the Gregorian calendar has
    // none. EncodeDateC follows the same rule.
    EXPECT_TRUE(lib.EsBisiesto(1900));
    EXPECT_TRUE(lib.EsBisiesto(2000));

    EXPECT_EQ(lib.NombreMes(9, u'C'), u"SEPTIEMBRE"_s);
    // Only an upper-case C gives the full name; the other codes tried here give the first three
    // letters.
    EXPECT_EQ(lib.NombreMes(9, u'c'), u"SEP"_s);
    EXPECT_EQ(lib.NombreMes(9, u'X'), u"SEP"_s);
    EXPECT_EQ(lib.NombreMes(1, u'C'), u"ENERO"_s);
    EXPECT_EQ(lib.NombreMes(12, u'A'), u"DIC"_s);
    // Month numbers just outside 1 to 12 give an empty text and raise no error.
    EXPECT_EQ(lib.NombreMes(0, u'C'), QString());
    EXPECT_EQ(lib.NombreMes(13, u'C'), QString());
}

} // namespace
