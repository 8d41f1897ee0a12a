// Cost per call of the formatting and calendar services that later run once
// per row of lists and reports.
#include "library/UGnLibre.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void pinSettings()
{
    rtl::TFormatSettings s = rtl::TFormatSettings::invariant();
    s.ShortDateFormat = u"dd/mm/yyyy"_s;
    rtl::SetFormatSettings(s);
}

void BM_FormatFloat(benchmark::State &state, const QString &mask)
{
    pinSettings();
    rtl::Extended value = 1234567.891L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FormatFloat(mask, value));
        value += 0.01L;
    }
}
BENCHMARK_CAPTURE(BM_FormatFloat, integer_mask, u"0"_s);
BENCHMARK_CAPTURE(BM_FormatFloat, money_mask, u"#,##0.00"_s);
BENCHMARK_CAPTURE(BM_FormatFloat, sections, u"#,##0.00;(#,##0.00);'cero'"_s);

void BM_FloatToStr(benchmark::State &state)
{
    pinSettings();
    rtl::Extended value = 1234.5L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FloatToStr(value));
        value += 0.25L;
    }
}
BENCHMARK(BM_FloatToStr);

void BM_FormatDateTime(benchmark::State &state, const QString &mask)
{
    pinSettings();
    rtl::TDateTime value = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 30, 15, 250);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FormatDateTime(mask, value));
        value += 1.0 / 24;
    }
}
BENCHMARK_CAPTURE(BM_FormatDateTime, short_date, u"dd/mm/yyyy"_s);
BENCHMARK_CAPTURE(BM_FormatDateTime, date_and_time, u"dd/mm/yyyy hh:nn:ss am/pm"_s);
BENCHMARK_CAPTURE(BM_FormatDateTime, names, u"dddd d 'de' mmmm 'de' yyyy"_s);

void BM_DiasEntre(benchmark::State &state, const QString &calendar)
{
    TDtmGnLibre lib;
    const rtl::TDateTime start = rtl::EncodeDate(2019, 1, 15);
    rtl::TDateTime end = rtl::EncodeDate(2019, 3, 14);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.DiasEntre(start, end, calendar));
        end += 1;
        if (end > start + 3000)
            end = start;
    }
}
BENCHMARK_CAPTURE(BM_DiasEntre, civil, u"A"_s);
BENCHMARK_CAPTURE(BM_DiasEntre, commercial, u"C"_s);

} // namespace

BENCHMARK_MAIN();
