// The library's time services: elapsed time truncated, times added with carries, the shared stopwatches.
#include "library/UGnLibre.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using rtl::TDateTime;

namespace {

// Stamps whose difference is T milliseconds, half a millisecond away from
// the truncation boundary so that the table tests the splitting, not the
// floating point.
TDateTime endAfter(TDateTime start, std::int64_t milliseconds)
{
    // The half millisecond points away from zero. Added to -999 with a plus sign it would give
    // -998.5, which truncates to -998.
    const double offset = milliseconds >= 0 ? 0.5 : -0.5;
    return start + (static_cast<double>(milliseconds) + offset) / rtl::kMSecsPerDay;
}

TEST(TimeEllapsed, SplitsMillisecondsIntoDaysHoursMinutesSeconds)
{
    TDtmGnLibre lib;
    const TDateTime start = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(8, 0, 0, 0);
    const struct
    {
        std::int64_t milliseconds;
        const char16_t *text;
    } rows[] = {
        {0, u"0D:0H:0M:0S."},          {3725700, u"0D:1H:2M:5S."},
        {59999, u"0D:0H:0M:59S."},     {90000000, u"1D:1H:0M:0S."},
        {89999999, u"1D:0H:59M:59S."}, {-90061000, u"-1D:-1H:-1M:-1S."},
        {-999, u"0D:0H:0M:0S."},       {10LL * 86400000 + 1000, u"10D:0H:0M:1S."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.milliseconds);
        EXPECT_EQ(lib.TimeEllapsed(start, endAfter(start, row.milliseconds)), QString::fromUtf16(row.text));
    }
}

TEST(TimeEllapsed, TruncatesNeverRounds)
{
    TDtmGnLibre lib;
    const TDateTime start = rtl::EncodeDate(2024, 3, 5);
    // Rounding to whole milliseconds first would make 5000 of 4999.6 and show 5S.
    EXPECT_EQ(lib.TimeEllapsed(start, start + 4.9996 / 86400.0), u"0D:0H:0M:4S."_s);
    EXPECT_EQ(lib.TimeEllapsed(start, start + rtl::EncodeTime(1, 2, 5, 700)), u"0D:1H:2M:5S."_s);
}

TEST(SumaATiempo, AddsToOneFieldAndCarriesUpwards)
{
    TDtmGnLibre lib;
    const TDateTime someDay = rtl::EncodeDate(2019, 5, 10);
    // The amount goes to one field and the excess moves up: 59.600 s plus 1500 ms is 61.100 s, so
    // 8:00:59.600 becomes 8:01:01.100. An unknown unit leaves the time as it is, where SumaAFecha
    // would raise.
    const struct
    {
        const char *name;
        int amount;
        char16_t unit;
        TDateTime time;
        TDateTime expected;
    } rows[] = {
        {"minutes_lower_case_carry_hours", 90, u'm', rtl::EncodeTime(10, 45, 30, 0), rtl::EncodeTime(12, 15, 30, 0)},
        {"seconds_carry_minutes_and_hours", 45, u'S', rtl::EncodeTime(10, 59, 30, 0), rtl::EncodeTime(11, 0, 15, 0)},
        {"milliseconds_carry", 1500, u'L', rtl::EncodeTime(8, 0, 59, 600), rtl::EncodeTime(8, 1, 1, 100)},
        {"hours_to_last_hour", 13, u'H', rtl::EncodeTime(10, 0, 0, 0), rtl::EncodeTime(23, 0, 0, 0)},
        {"unknown_unit_adds_nothing", 5, u'X', rtl::EncodeTime(10, 45, 30, 0), rtl::EncodeTime(10, 45, 30, 0)},
        {"zero_amount", 0, u'H', rtl::EncodeTime(0, 0, 0, 0), 0.0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The date part of the argument is dropped.
        EXPECT_EQ(lib.SumaATiempo(static_cast<std::int16_t>(row.amount), QChar(row.unit), someDay + row.time),
                  row.expected);
    }
}

// Nothing carries into a day: 23:59:59 plus 1500 ms reaches hour 24 and raises instead of wrapping
// to midnight.
TEST(SumaATiempo, HourTwentyFourIsAnInvalidTime)
{
    TDtmGnLibre lib;
    EXPECT_THROW(lib.SumaATiempo(1500, u'L', rtl::EncodeTime(23, 59, 59, 0)), rtl::EDateTimeError);
    EXPECT_THROW(lib.SumaATiempo(14, u'H', rtl::EncodeTime(10, 0, 0, 0)), rtl::EDateTimeError);
}

TEST(Cronometro, InvalidActionRaisesThePlainError)
{
    TDtmGnLibre lib;
    for (const QChar action : {QChar(u'i'), QChar(u'r'), QChar(u'X')}) {
        try {
            lib.Cronometro(1, action);
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message(), u"Accion inválida para la función Cronometro"_s);
        }
    }
}

TEST(Cronometro, NeverStartedReadsNowItself)
{
    TDtmGnLibre lib;
    const TDateTime before = rtl::Now();
    // A stopwatch without a start counts from zero, so its reading is the current date and time.
    // The two calls of Now around it bracket the value without any tolerance.
    const TDateTime reading = lib.GetTiempoCronometro(250);
    const TDateTime after = rtl::Now();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);
}

TEST(Cronometro, StopwatchesAreSharedByInstancesAndIndependentOfEachOther)
{
    TDtmGnLibre first;
    TDtmGnLibre second;
    const TDateTime started = first.Cronometro(3, u'I');
    EXPECT_NEAR(started, rtl::Now(), 1.0 / 86400.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const TDateTime elapsed = second.GetTiempoCronometro(3);
    EXPECT_GE(elapsed * rtl::kMSecsPerDay, 25.0);
    EXPECT_LT(elapsed, 1.0); // a duration, not a date

    // Stopwatch 4 was never started in this process.
    EXPECT_GT(second.GetTiempoCronometro(4), 40000.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(first.GetTiempoCronometro(3), elapsed);

    // Starting again overwrites the start.
    first.IniciarCronometro(3);
    EXPECT_LT(first.GetTiempoCronometro(3), elapsed);
}

} // namespace
