// Pages per second of the error report for 10 000 error rows (every seventh
// of three lines, every thirteenth long enough to wrap): laying the pages
// out, and laying them out and writing the PDF file.
#include "library/UGnLibre.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 10000;

// Builds the library object with the texts and error rows the report needs. The caller owns it,
// and each benchmark makes its own.
std::unique_ptr<TDtmGnLibre> errorReport()
{
    auto lib = std::make_unique<TDtmGnLibre>();
    lib->gStCodUsua = u"DEMO"_s;
    lib->gStCodProg = u"VIrAradu"_s;
    lib->gStTituloRpt = u"Reporte de Errores"_s;
    lib->CdsRptErrores->CreateDataSet();
    // Counting starts at 1. Row 91 reads "Empleado 1091: E-91" with the bold marks and, being
    // divisible by both 7 and 13, gets the extra lines first and then the long ending on its third
    // line.
    for (int i = 1; i <= kRows; ++i) {
        QString text = u"Empleado %1: <b>E-%2</b> no tiene correo electrónico registrado"_s.arg(1000 + i).arg(i % 97);
        if (i % 7 == 0)
            text += u"\r\nJefe inmediato sin correo\r\nSe omite la notificación"_s;
        if (i % 13 == 0)
            text += u" y el contrato vence antes de la fecha de corte configurada para la compañía, por lo que "
                    u"la notificación se envía al área de gestión humana para su revisión manual"_s;
        lib->CdsRptErrores->Append();
        lib->CdsRptErrores->FieldByName(u"TXT_ERRO"_s).setAsString(text);
        lib->CdsRptErrores->Post();
    }
    return lib;
}

void BM_PrepareErrorReport(benchmark::State &state)
{
    // Filling the rows stays outside the loop, so only the layout is timed.
    const auto lib = errorReport();
    int pages = 0;
    for (auto _ : state) {
        lib->RptErrores->PrepareReport();
        pages = lib->RptErrores->PreparedPages()->pageCount();
    }
    state.counters["pages"] = pages;
    // The counter is given all pages laid out and divides them by the elapsed time: 200 pages in
    // 10 iterations over 4 s give 500 pages/s. UseRealTime makes that wall time.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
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
        // Exports what PrepareReport has just laid out, to the same path in each iteration; the
        // folder goes when the function returns.
        lib->RptErrores->ExportToPdf(file);
        pages = lib->RptErrores->PreparedPages()->pageCount();
    }
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ErrorReportToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Without a display the QApplication could not start on a desktop platform plugin. The
    // variable is read at its construction, so it has to be set first.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so what is left over is a mistake in the
    // command line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
