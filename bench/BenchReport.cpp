// Pages per second of the error report for 10 000 error rows (every seventh
// of three lines, every thirteenth long enough to wrap): laying the pages
// out; laying them out and writing the PDF file; and the baseline, Qt's
// QPdfWriter drawing the same texts, fonts and shading with one QPainter
// (each row measured, shaded and drawn, a page header and footer on every
// page). Repetitions in random turn; the end prints the ratio of the
// medians. Also a page of the preview, laid out again as it is shown, and
// (--peak-memory) the process's peak memory for the file or the preview.
#include "BenchArgs.h"

#include "library/UGnLibre.h"
#include "platform/report/PreparedReport.h"
#include "suite/Product.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 10000;

QString rowText(int i)
{
    QString text = u"Empleado %1: <b>E-%2</b> no tiene correo electrónico registrado"_s.arg(1000 + i).arg(i % 97);
    if (i % 7 == 0)
        text += u"\r\nJefe inmediato sin correo\r\nSe omite la notificación"_s;
    if (i % 13 == 0)
        text += u" y el contrato vence antes de la fecha de corte configurada para la compañía, por lo que "
                u"la notificación se envía al área de gestión humana para su revisión manual"_s;
    return text;
}

std::unique_ptr<TDtmGnLibre> errorReport()
{
    auto lib = std::make_unique<TDtmGnLibre>();
    lib->gStCodUsua = u"DEMO"_s;
    lib->gStCodProg = u"VIrAradu"_s;
    lib->gStTituloRpt = u"Reporte de Errores"_s;
    lib->CdsRptErrores->CreateDataSet();
    for (int i = 1; i <= kRows; ++i) {
        lib->CdsRptErrores->Append();
        lib->CdsRptErrores->FieldByName(u"TXT_ERRO"_s).setAsString(rowText(i));
        lib->CdsRptErrores->Post();
    }
    return lib;
}

void countPages(benchmark::State &state, int pages)
{
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_PrepareErrorReport(benchmark::State &state)
{
    const auto lib = errorReport();
    int pages = 0;
    for (auto _ : state) {
        lib->RptErrores->PrepareReport();
        pages = lib->RptErrores->PreparedPages()->pageCount();
    }
    countPages(state, pages);
}
BENCHMARK(BM_PrepareErrorReport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ErrorReportToPdf(benchmark::State &state)
{
    const auto lib = errorReport();
    QTemporaryDir folder;
    const QString file = folder.filePath(u"errores.pdf"_s);
    int pages = 0;
    for (auto _ : state) {
        lib->RptErrores->PrepareReport();
        lib->RptErrores->ExportToPdf(file);
        pages = lib->RptErrores->PreparedPages()->pageCount();
    }
    countPages(state, pages);
}
BENCHMARK(BM_ErrorReportToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page of the preview, which keeps no layouts: each page shown is laid
// out again, at the resolution of a screen.
void BM_PreviewPage(benchmark::State &state)
{
    const auto lib = errorReport();
    lib->RptErrores->PrepareReport();
    report::TPreparedReport pages = *lib->RptErrores->PreparedPages();
    pages.dropLayouts();
    int page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pages.pageImage(page, 96));
        page = (page + 1) % pages.pageCount();
    }
    state.counters["pages"] = 1;
}
BENCHMARK(BM_PreviewPage)->Unit(benchmark::kMillisecond)->UseRealTime();

QFont arial(double points, bool bold = false, bool italic = false)
{
    QFont font(u"Arial"_s);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// The same pages drawn by hand: Letter, 10 mm margins, the header's texts
// and the footer's on every page, each row in Arial 8 wrapped to the width
// and shaded when odd, a new page when a row does not fit.
int bareReport(const std::vector<QString> &rows, const QString &file)
{
    QPdfWriter writer(file);
    writer.setPageSize(QPageSize(QSizeF(215.9, 279.4), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    QPainter painter(&writer);
    // Device pixels, in which the fonts' point sizes are meant.
    const double mm = writer.resolution() / 25.4;
    const auto box = [mm](double x, double y, double w, double h) { return QRectF(x * mm, y * mm, w * mm, h * mm); };
    const QFont title = arial(8, true);
    const QFont small = arial(6, true);
    const QFont body = arial(8);
    const QFont maker = arial(8, false, true);
    const QColor shade(233, 233, 233);
    const QString date = QDate::currentDate().toString(u"dd/MM/yyyy"_s);
    const QString time = QTime::currentTime().toString(u"HH:mm:ss"_s);
    const double bodyTop = 10 + 25;
    const double bodyBottom = 279.4 - 10 - 4;
    int page = 0;
    double y = bodyTop;
    const auto startPage = [&] {
        if (page > 0)
            writer.newPage();
        ++page;
        painter.setFont(arial(10, true));
        painter.drawText(box(50, 13, 120, 5), Qt::TextWordWrap, u"Empresa de Demostración S.A.S."_s);
        painter.setFont(title);
        painter.drawText(box(120, 18, 50, 4), 0, u"NIT: 900123456"_s);
        painter.drawText(box(50, 22, 120, 4), Qt::TextWordWrap, u"Reporte de Errores"_s);
        painter.setFont(small);
        const int middle = Qt::AlignLeft | Qt::AlignVCenter;
        painter.drawText(box(180, 18, 26, 4), middle, u"Página: "_s + QString::number(page));
        painter.drawText(box(180, 22, 26, 4), middle, u"Fecha: "_s + date);
        painter.drawText(box(180, 26, 26, 4), middle, u"Hora: "_s + time);
        painter.setFont(body);
        painter.drawText(box(10, bodyBottom, 40, 4), Qt::AlignRight, suite::productName() + u": VIrAradu"_s);
        painter.drawText(box(70, bodyBottom, 50, 4), 0, u"Usuario: DEMO"_s);
        painter.drawText(box(120, bodyBottom, 50, 4), 0, suite::productLine());
        painter.setFont(maker);
        painter.drawText(box(170, bodyBottom, 36, 4), 0, suite::productMaker());
        painter.setFont(body);
        y = bodyTop;
    };
    startPage();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QRectF needed = painter.boundingRect(box(10.5, y + 0.3, 194.9, 200), Qt::TextWordWrap, rows[i]);
        const double height = std::max(5.0, needed.height() / mm + 0.6);
        if (y + height > bodyBottom && y > bodyTop) {
            startPage();
            --i;
            continue;
        }
        if (i % 2 == 0)
            painter.fillRect(box(10, y, 195.9, height), shade);
        painter.drawText(box(10.5, y + 0.3, 194.9, height), Qt::TextWordWrap, rows[i]);
        y += height;
    }
    painter.end();
    return page;
}

void BM_BareQPainterToPdf(benchmark::State &state)
{
    // The rows as the report shows them: tags out, line breaks kept.
    static const QRegularExpression tag(u"</?b>"_s);
    std::vector<QString> rows;
    rows.reserve(kRows);
    for (int i = 1; i <= kRows; ++i)
        rows.push_back(rowText(i).remove(tag).replace(u"\r\n"_s, u"\n"_s));
    QTemporaryDir folder;
    const QString file = folder.filePath(u"bare.pdf"_s);
    int pages = 0;
    for (auto _ : state)
        pages = bareReport(rows, file);
    countPages(state, pages);
}
BENCHMARK(BM_BareQPainterToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The console report, and the pages per second of each repetition.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto pages = run.counters.find("pages");
            const double seconds = run.GetAdjustedRealTime() / 1000.0; // milliseconds per iteration
            if (pages != run.counters.end() && seconds > 0)
                m_rates[run.run_name.function_name].push_back(pages->second.value / seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char *what, const std::string &ours, const std::string &bare) const
    {
        const double a = median(ours);
        const double b = median(bare);
        if (a <= 0 || b <= 0)
            return;
        std::printf("%-52s %6.2f x  (%.0f vs %.0f pages/s)\n", what, a / b, a, b);
    }

private:
    double median(const std::string &name) const
    {
        const auto found = m_rates.find(name);
        if (found == m_rates.end() || found->second.empty())
            return 0;
        std::vector<double> rates = found->second;
        std::sort(rates.begin(), rates.end());
        return rates[rates.size() / 2];
    }

    std::map<std::string, std::vector<double>> m_rates;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The report's file alone, to compare two builds' output (pdftotext,
    // pdftoppm): bench_report --write-pdf FILE
    if (argc == 3 && qstrcmp(argv[1], "--write-pdf") == 0) {
        const auto lib = errorReport();
        lib->RptErrores->PrepareReport();
        lib->RptErrores->ExportToPdf(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    // The process's peak memory with the report written to a file, or
    // shown in a preview: bench_report --peak-memory export|preview
    if (argc == 3 && qstrcmp(argv[1], "--peak-memory") == 0) {
        const auto lib = errorReport();
        const long before = peakKilobytes();
        QTemporaryDir folder;
        if (qstrcmp(argv[2], "preview") == 0) {
            lib->RptErrores->ShowReport();
        } else {
            lib->RptErrores->PrepareReport();
            lib->RptErrores->ExportToPdf(folder.filePath(u"errores.pdf"_s));
        }
        std::printf("peak resident memory: %.0f MB (%.0f MB with the rows alone), %s of %d pages\n",
                    static_cast<double>(peakKilobytes()) / 1024, static_cast<double>(before) / 1024, argv[2],
                    lib->RptErrores->PreparedPages()->pageCount());
        return 0;
    }
    std::vector<char *> args;
    bench::initializeInterleaved(argc, argv, args);
    if (benchmark::ReportUnrecognizedArguments(static_cast<int>(args.size()), args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians of the repetitions, pages per second\n");
    reporter.printRatio("error report to PDF / bare QPainter on QPdfWriter", "BM_ErrorReportToPdf",
                        "BM_BareQPainterToPdf");
    benchmark::Shutdown();
    return 0;
}
