// Cost per call of the formatting and calendar services that later run once
// per row of lists and reports.
#include "library/UGnLibre.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

#include <QLocale>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Times the rtl formatting calls, comparable Qt calls and a day count, then prints how three of
// the rtl calls compare with Qt. Each benchmark prepares its input outside the timed loop and
// moves the value a little per iteration, so the calls don't all format the same number. The rtl
// formatting benchmarks first install fixed settings, which keeps the machine's locale out of the
// figures. RatioReporter stores the times as runs are reported, and main divides them once all
// have ended.
void pinSettings()
{
    rtl::TFormatSettings s = rtl::TFormatSettings::invariant();
    s.ShortDateFormat = u"dd/mm/yyyy"_s;
    rtl::SetFormatSettings(s);
}

// Values as fields and variants hold them: doubles.
void BM_FormatFloat(benchmark::State &state, const QString &mask)
{
    pinSettings();
    double value = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FormatFloat(mask, value));
        value += 0.01;
    }
}
BENCHMARK_CAPTURE(BM_FormatFloat, integer_mask, u"0"_s);
BENCHMARK_CAPTURE(BM_FormatFloat, money_mask, u"#,##0.00"_s);
// The value starts above zero and only grows, so the negative and zero sections are carried in the
// mask without ever being the case at hand.
BENCHMARK_CAPTURE(BM_FormatFloat, sections, u"#,##0.00;(#,##0.00);'cero'"_s);

// A value computed in extended precision that no double holds takes the
// general conversion.
void BM_FormatFloatExtended(benchmark::State &state)
{
    pinSettings();
    // The L suffix matters here and in the step below: a plain literal would be rounded to double
    // before it reached the variable.
    rtl::Extended value = 1234567.891L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FormatFloat(u"#,##0.00"_s, value));
        value += 0.01L;
    }
}
BENCHMARK(BM_FormatFloatExtended);

void BM_FloatToStr(benchmark::State &state)
{
    pinSettings();
    double value = 1234.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FloatToStr(value));
        // A quarter is exact in binary, so the sums stay exact: 1234.5, 1234.75, 1235 and so on,
        // with at most two decimals to write.
        value += 0.25;
    }
}
BENCHMARK(BM_FloatToStr);

// The same work done by Qt: the baselines of the ratios printed at the end.
void BM_QStringNumber(benchmark::State &state)
{
    double value = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QString::number(value, 'f', 0));
        value += 0.01;
    }
}
BENCHMARK(BM_QStringNumber);

void BM_QLocaleToString(benchmark::State &state)
{
    // Grouped thousands, two decimals: what "#,##0.00" writes.
    QLocale locale(QLocale::English, QLocale::UnitedStates);
    // Clears any option that omits group separators, so 1234567.891 comes out as 1,234,567.89.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    double value = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(locale.toString(value, 'f', 2));
        value += 0.01;
    }
}
BENCHMARK(BM_QLocaleToString);

void BM_QStringNumberGeneral(benchmark::State &state)
{
    // Up to 15 significant digits, as FloatToStr.
    double value = 1234.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QString::number(value, 'g', 15));
        value += 0.25;
    }
}
BENCHMARK(BM_QStringNumberGeneral);

void BM_FormatDateTime(benchmark::State &state, const QString &mask)
{
    pinSettings();
    rtl::TDateTime value = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 30, 15, 250);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FormatDateTime(mask, value));
        // A day counts as 1, so this adds an hour; the tenth step takes 14:30 on 5 March to 00:30
        // on 6 March.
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
        // Keeps the interval between 0 and 3000 days however many iterations run. The first pass
        // starts at 58 days, later ones at 0.
        if (end > start + 3000)
            end = start;
    }
}
BENCHMARK_CAPTURE(BM_DiasEntre, civil, u"A"_s);
BENCHMARK_CAPTURE(BM_DiasEntre, commercial, u"C"_s);

// Keeps each benchmark's time per call for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions, mean, deviation and the like are dropped; plain runs and the
            // median pass.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            std::string name = run.run_name.str();
            // The run name carries no aggregate suffix, so a median shares the key of its plain
            // runs and the last one reported stays.
            m_nanos[name] = run.GetAdjustedCPUTime();
        }
    }

    void printRatios() const
    {
        const auto ratio = [this](const char *label, const std::string &a, const std::string &b) {
            const auto x = m_nanos.find(a);
            const auto y = m_nanos.find(b);
            // A benchmark left out by a filter has no entry, and its ratio is skipped. Times of
            // 300 and 100 print as 3.00 x.
            if (x != m_nanos.end() && y != m_nanos.end() && y->second > 0)
                std::printf("%-48s %6.2f x\n", label, x->second / y->second);
        };
        std::printf("\nratios (CPU time per call)\n");
        // The keys must equal the registered names, function/case for a capture; after a rename
        // the line would silently vanish.
        ratio("FormatFloat(\"0\") / QString::number(v, 'f', 0)", "BM_FormatFloat/integer_mask", "BM_QStringNumber");
        ratio("FormatFloat(\"#,##0.00\") / QLocale::toString(v, 'f', 2)", "BM_FormatFloat/money_mask",
              "BM_QLocaleToString");
        ratio("FloatToStr / QString::number(v, 'g', 15)", "BM_FloatToStr", "BM_QStringNumberGeneral");
    }

private:
    std::map<std::string, double> m_nanos;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
