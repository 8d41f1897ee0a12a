// zelmar-run --plazos: its options, the deadline lines most urgent first, the report's PDF and the exit statuses.
#include "PlazosCommand.h"

#include "HostSession.h"
#include "RunCommand.h"

#include "process/RptPlazos.h"
#include "suite/SDCOMConnection.h"

#include "platform/rtl/CommandLine.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace zelmar_run {

namespace {

// Reports how close the company's fixed-term contracts are to their notice deadline, as text, an
// optional PDF and an exit status. parse turns the arguments into PlazosOptions, or into an error
// with its status. runPlazos then opens the session and loads one TRptPlazos, from which the
// lines, the totals, the PDF and the status are all taken, so they agree with each other. The
// status is worked out last, after the output is written, and an rtl::Exception along the way
// gives kExitUsage instead.
constexpr int kAlertaDefecto = 7;

// The two day counts start at their defaults, which stay when the option is not given. An empty
// pdf means that no report is written.
struct PlazosOptions
{
    QString sessionFile;
    HostSessionOverrides overrides;
    int horizonte = TRptPlazos::kHorizonteDefecto;
    int alerta = kAlertaDefecto;
    QString pdf;
};

// Accepts whole numbers from 0 to `highest`, both included, with blanks around them. With a
// highest of 3660, " 7 " gives 7, while "-1", "7.5" and "3661" give nullopt. Zero is a valid
// answer, so failure needs the optional.
std::optional<int> days(const QString &text, int highest)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > highest)
        return std::nullopt;
    return value;
}

// Without options to return, `status` is the exit status: kExitOk with an empty error is a normal
// end, kExitUsage comes with an error text.
std::optional<PlazosOptions> parse(const QStringList &arguments, QTextStream &out, QString &error, int &status)
{
    rtl::ProgramCommandLine commandLine(
        u"zelmar-run --plazos [opciones]"_s,
        u"Muestra el plazo de preaviso de cada contrato a término fijo de la empresa que vence en el horizonte: "
        u"una línea por contrato, los más urgentes primero, y escribe el reporte \"Plazos de Preaviso\" en PDF "
        u"cuando se pide.\n"
        u"Estado de salida: 0 todos cubiertos a tiempo o aún sin vencer, 3 alguno pendiente a --alerta días o "
        u"menos de su último día o en duda, 4 alguno con plazo vencido o preavisado tarde (se renueva), 2 uso, "
        u"sesión o conexión inválidos."_s);
    // Declared so that the parser accepts it and the help shows it; its presence is not read here,
    // because isPlazosCommand looks for it in the raw arguments.
    const QCommandLineOption plazosOption(u"plazos"_s, u"Muestra los plazos de preaviso."_s);
    const QCommandLineOption horizonteOption(
        u"horizonte"_s, u"Días hacia adelante en que vencen los contratos (por omisión 60)."_s, u"DÍAS"_s);
    const QCommandLineOption alertaOption(
        u"alerta"_s, u"Días antes del último día desde los que un pendiente da el estado 3 (por omisión 7)."_s,
        u"DÍAS"_s);
    const QCommandLineOption pdfOption(u"reporte"_s, u"Escribe el reporte en este PDF (legible solo por su dueño)."_s,
                                       u"ARCHIVO"_s);
    const HostSessionOptions sessionOptions(false);
    if (!commandLine.parse(arguments,
                           QList<QCommandLineOption>{plazosOption, horizonteOption, alertaOption, pdfOption}
                               + sessionOptions.all(),
                           out, error)) {
        status = error.isEmpty() ? kExitOk : kExitUsage;
        return std::nullopt;
    }
    const QCommandLineParser &parser = commandLine.parser();
    // Set ahead so that the failing returns below carry it; it goes back to kExitOk once the
    // values have passed.
    status = kExitUsage;
    PlazosOptions options;
    options.sessionFile = sessionOptions.fileOf(parser);
    options.overrides = sessionOptions.overridesOf(parser);
    if (parser.isSet(horizonteOption)) {
        const std::optional<int> value = days(parser.value(horizonteOption), 3660);
        if (!value) {
            error = u"--horizonte debe ser un número de días entre 0 y 3660"_s;
            return std::nullopt;
        }
        options.horizonte = *value;
    }
    if (parser.isSet(alertaOption)) {
        const std::optional<int> value = days(parser.value(alertaOption), 3660);
        if (!value) {
            error = u"--alerta debe ser un número de días entre 0 y 3660"_s;
            return std::nullopt;
        }
        options.alerta = *value;
    }
    options.pdf = parser.value(pdfOption);
    status = kExitOk;
    return options;
}

// Reduces the contracts to the worst status. V or T returns at once, since nothing outranks it,
// while D, or P within the alert, is only noted because a later contract may still be V or T. With
// an alert of 7, a P with 7 days left gives kPlazosAlerta and one with 8 does not. An empty list
// gives kPlazosCubiertos.
int statusOf(const TRptPlazos &plazos, int alerta)
{
    int status = kPlazosCubiertos;
    for (const TRptPlazos::Plazo &p : plazos.Plazos()) {
        if (p.estado == u'V' || p.estado == u'T')
            return kPlazosVencidos;
        if (p.estado == u'D' || (p.estado == u'P' && p.diasRestantes <= alerta))
            status = kPlazosAlerta;
    }
    return status;
}

} // namespace

// Matches the exact argument at any position, before any parsing.
bool isPlazosCommand(const QStringList &arguments)
{
    return arguments.contains(u"--plazos"_s);
}

int runPlazos(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QString error;
    int status = kExitOk;
    const std::optional<PlazosOptions> options = parse(arguments, out, error, status);
    if (!options) {
        if (!error.isEmpty())
            err << u"zelmar-run: "_s << error << u" (vea zelmar-run --plazos --help)"_s << Qt::endl;
        return status;
    }
    try {
        suite::SDCOMConnection connection;
        const RunCompany company = openRunSession(connection, options->sessionFile, options->overrides);
        TRptPlazos plazos;
        plazos.Cargar(connection, static_cast<std::int16_t>(company.code), company.name, options->horizonte);
        // TDateTime counts in days, so adding the horizon gives the last date covered: 1 January
        // plus 60 is 2 March in a common year.
        const rtl::TDateTime today = rtl::Date();
        out << u"Plazos de Preaviso, empresa "_s << company.code << u' ' << company.name << u": "_s
            << plazos.Plazos().size() << u" contratos que vencen del "_s << rtl::FormatDateTime(u"yyyy-mm-dd"_s, today)
            << u" al "_s << rtl::FormatDateTime(u"yyyy-mm-dd"_s, today + options->horizonte) << Qt::endl;
        if (!plazos.Advertencia().isEmpty())
            out << plazos.Advertencia() << Qt::endl;
        for (const TRptPlazos::Plazo &p : plazos.Plazos())
            out << TRptPlazos::Linea(p) << Qt::endl;
        // Goes over the states rather than the contracts, so the summary has the same entries in
        // the same order whatever was loaded.
        QStringList counts;
        for (const TRptPlazos::Estado &e : TRptPlazos::Estados())
            counts.append(e.texto + u' ' + QString::number(plazos.Conteo(e.codigo)));
        out << u"Resumen: "_s << counts.join(u", "_s) << Qt::endl;
        if (!options->pdf.isEmpty()) {
            // absolutePath() resolves a bare file name against the current folder. The folder is
            // prepared before the export, which writes into it.
            makeReportFolder(QFileInfo(options->pdf).absolutePath());
            plazos.ExportarPdf(options->pdf);
            out << u"Reporte: "_s << options->pdf << Qt::endl;
        }
        // The alert affects nothing but this status; the lines and the report are the same for any
        // value.
        return statusOf(plazos, options->alerta);
    } catch (const rtl::Exception &e) {
        err << u"zelmar-run: "_s << e.Message() << Qt::endl;
        return kExitUsage;
    }
}

} // namespace zelmar_run
