// zelmar-run --verificar and --constancia: their options, the server's verdicts printed, the constancia's PDF.
#include "ProofCommand.h"

#include "HostSession.h"
#include "PlazosCommand.h"
#include "RunCommand.h"

#include "process/RptConstancia.h"

#include "suite/SDCOMConnection.h"

#include "platform/com/AppServer.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace zelmar_run {

namespace {

// Serves two commands about the notices sent: one has the server check the company's archived
// messages, the other writes one contract's proof as a PDF. parse refuses both together and fills
// ProofOptions; runProof opens the session and branches on `constancia`. The proof is loaded,
// exported and then printed, and its state code is mapped to the statuses of --plazos. The check
// is one Invoke whose argument slots bring the results back, and any problem row changes its
// status. Usage and server failures end with kExitUsage.
struct ProofOptions
{
    QString sessionFile;
    HostSessionOverrides overrides;
    bool constancia = false;
    double empleado = 0;
    QString contrato;
    QString pdf;
};

// A contract number as part of a file name: what is not a letter, a digit
// or a dash becomes "_".
QString fileNamePart(const QString &text)
{
    // Replaces character by character, so the length is kept until the cut to 40: "CT/15 Ñ" gives
    // "CT_15__". The ranges are plain ASCII, so accented letters are replaced too, and as no "/"
    // or "." survives, a contract number cannot lead to another folder.
    QString part;
    for (const QChar c : text) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || c == u'-';
        part += plain ? c : u'_';
    }
    return part.left(40);
}

// Without --constancia the options stand for the check, so --verificar itself is read only to
// refuse the two together. When nothing is returned, an empty error goes with kExitOk and an error
// text with kExitUsage.
std::optional<ProofOptions> parse(const QStringList &arguments, QTextStream &out, QString &error, int &status)
{
    rtl::ProgramCommandLine commandLine(
        u"zelmar-run --verificar [opciones] | --constancia EMPLEADO CONTRATO [opciones]"_s,
        u"--verificar: el servidor vuelve a calcular el SHA-256 de cada mensaje archivado de la empresa y lo "
        u"compara con el de la bitácora de avisos. Estado de salida: 0 todos los mensajes intactos, 5 alguno falta "
        u"o cambió.\n"
        u"--constancia EMPLEADO CONTRATO: escribe la \"Constancia de Preaviso\" del contrato en PDF (legible solo "
        u"por su dueño). Estado de salida: 0 preavisado a tiempo o sin preaviso requerido, 3 pendiente o en duda, "
        u"4 preavisado tarde o plazo vencido.\n"
        u"En ambos, 2: uso, sesión o conexión inválidos."_s);
    const QCommandLineOption verificarOption(u"verificar"_s, u"Verifica el archivo de mensajes."_s);
    const QCommandLineOption constanciaOption(u"constancia"_s,
                                              u"Escribe la constancia de preaviso de EMPLEADO CONTRATO."_s);
    const QCommandLineOption pdfOption(
        u"reporte"_s,
        u"La constancia en este PDF (por omisión $ZELMAR_HOME/Reportes/Constancia-EMPLEADO-CONTRATO.pdf)."_s,
        u"ARCHIVO"_s);
    const HostSessionOptions sessionOptions(false);
    // The contract's two positional arguments are checked here, with texts of their own.
    if (!commandLine.parse(
            arguments, QList<QCommandLineOption>{verificarOption, constanciaOption, pdfOption} + sessionOptions.all(),
            out, error, true)) {
        status = error.isEmpty() ? kExitOk : kExitUsage;
        return std::nullopt;
    }
    const QCommandLineParser &parser = commandLine.parser();
    // Set ahead for the failing returns below and put back to kExitOk at the end.
    status = kExitUsage;
    ProofOptions options;
    options.constancia = parser.isSet(constanciaOption);
    if (options.constancia && parser.isSet(verificarOption)) {
        error = u"--verificar y --constancia no van juntos"_s;
        return std::nullopt;
    }
    const QStringList positional = parser.positionalArguments();
    if (options.constancia) {
        bool ok = false;
        // value(0) answers an empty text when there is no argument, so the conversion fails
        // instead of reading outside the list.
        options.empleado = positional.value(0).trimmed().toDouble(&ok);
        // The size is tested first because at(1) needs a second entry. "120 CT-7" passes as
        // employee 120 and contract CT-7; employee 0, a blank contract or a third word is refused.
        if (positional.size() != 2 || !ok || options.empleado <= 0 || positional.at(1).trimmed().isEmpty()) {
            error = u"--constancia pide el código del empleado y el número del contrato"_s;
            return std::nullopt;
        }
        options.contrato = positional.at(1).trimmed();
        // Stays empty without --reporte, which tells runProof to build the default path.
        options.pdf = parser.value(pdfOption);
    } else if (!positional.isEmpty()) {
        // The parser was told to let positional arguments through, so the check, which takes none,
        // has to refuse them itself.
        error = u"argumento inesperado "_s + positional.constFirst();
        return std::nullopt;
    }
    options.sessionFile = sessionOptions.fileOf(parser);
    options.overrides = sessionOptions.overridesOf(parser);
    status = kExitOk;
    return options;
}

} // namespace

// Either option is enough here; parse is the one that refuses both together.
bool isProofCommand(const QStringList &arguments)
{
    return arguments.contains(u"--verificar"_s) || arguments.contains(u"--constancia"_s);
}

int runProof(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QString error;
    int status = kExitOk;
    const std::optional<ProofOptions> options = parse(arguments, out, error, status);
    if (!options) {
        if (!error.isEmpty())
            err << u"zelmar-run: "_s << error << u" (vea zelmar-run --verificar --help)"_s << Qt::endl;
        return status;
    }
    try {
        suite::SDCOMConnection connection;
        // Opened for both commands; the company it answers also supplies the code and name printed
        // in their result lines.
        const RunCompany company = openRunSession(connection, options->sessionFile, options->overrides);
        if (options->constancia) {
            TRptConstancia constancia;
            constancia.Cargar(connection, options->empleado, options->contrato);
            QString pdf = options->pdf;
            if (pdf.isEmpty()) {
                // The default session file lies in the Version folder, so one step up from there
                // reaches Reportes, whatever --session-file says. Employee 120 and contract
                // "CT/15" give Constancia-120-CT_15.pdf.
                pdf = QFileInfo(HostSession::defaultFile()).absolutePath() + u"/../Reportes/Constancia-"_s
                    + rtl::FormatFloat(u"0"_s, options->empleado) + u'-' + fileNamePart(options->contrato) + u".pdf"_s;
                // Removes the "Version/.." step from the text of the path, so the folder is
                // prepared, the file written and the result printed under the short path.
                pdf = QDir::cleanPath(pdf);
            }
            makeReportFolder(QFileInfo(pdf).absolutePath());
            constancia.ExportarPdf(pdf);
            // From here on only `constancia` is asked, so the connection is closed before
            // printing.
            connection.Close();
            out << u"Constancia de Preaviso, empresa "_s << company.code << u' ' << company.name << u", empleado "_s
                << rtl::FormatFloat(u"0"_s, options->empleado) << u", contrato "_s << options->contrato << u": "_s
                << constancia.Estado() << u" ("_s << constancia.Mensajes() << u" mensajes)"_s << Qt::endl
                << constancia.Veredicto() << Qt::endl
                << u"Constancia: "_s << pdf << Qt::endl;
            // A and N count as covered, P and D as an alert. Any other code falls to the most
            // severe status, so a state not listed here is never reported as covered.
            switch (constancia.CodigoEstado().unicode()) {
            case u'A':
            case u'N':
                return kPlazosCubiertos;
            case u'P':
            case u'D':
                return kPlazosAlerta;
            default:
                return kPlazosVencidos;
            }
        }
        // The three slots are there for the answers: the number of messages checked, the problem
        // rows, and the error text that goes with a non-zero answer.
        variant::VariantArray args{Variant(), Variant(), Variant::fromOleStr(QString())};
        const int answer = connection.AppServer().Invoke(u"VerificarAvisos"_s, args).toInteger();
        connection.Close();
        if (answer != 0) {
            err << u"zelmar-run: "_s << args[2].toString() << Qt::endl;
            return kExitUsage;
        }
        // A null count reads as 0, and in slot 1 anything but an array counts as no problems.
        const int checked = args[0].isEmptyOrNull() ? 0 : args[0].toInteger();
        const Variant &rows = args[1];
        const int problems = rows.isArray() ? rows.arrayLength() : 0;
        for (int i = 0; i < problems; ++i) {
            // The last cell is the server's own text on what is wrong with the message; the cells
            // before it say which message it is.
            const Variant row = rows.at(i);
            out << u"  Empleado "_s << rtl::FormatFloat(u"0"_s, row.at(0).toDouble()) << u", contrato "_s
                << row.at(1).toString() << u", destinatario "_s << row.at(2).toString() << u", mensaje <"_s
                << row.at(3).toString() << u">: "_s << row.at(4).toString() << Qt::endl;
        }
        out << u"Archivo de mensajes de la empresa "_s << company.code << u' ' << company.name << u": "_s << checked
            << u" mensajes verificados, "_s << problems
            << (problems == 1 ? u" falta o cambió."_s : u" faltan o cambiaron."_s) << Qt::endl;
        // One problem is enough: 200 messages checked with 1 missing gives kVerificarAlterado, the
        // same as if all had changed.
        return problems == 0 ? kVerificarIntacto : kVerificarAlterado;
    } catch (const rtl::Exception &e) {
        err << u"zelmar-run: "_s << e.Message() << Qt::endl;
        return kExitUsage;
    }
}

} // namespace zelmar_run
