#include "ProofCommand.h"

#include "HostSession.h"
#include "RunCommand.h"

#include "suite/SDCOMConnection.h"

#include "platform/com/AppServer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

#include <QCommandLineParser>
#include <QTextStream>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace zelmar_run {

namespace {

struct ProofOptions
{
    QString sessionFile;
    HostSessionOverrides overrides;
};

std::optional<ProofOptions> parse(const QStringList &arguments, QTextStream &out, QString &error, int &status)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Verifica el archivo de los mensajes entregados: el servidor vuelve a calcular el SHA-256 de cada "
        u"mensaje archivado de la empresa y lo compara con el de la bitácora de avisos.\n"
        u"Estado de salida: 0 todos los mensajes intactos, 5 alguno falta o cambió, 2 uso, sesión o conexión "
        u"inválidos."_s);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Muestra esta ayuda."_s);
    const QCommandLineOption verificarOption(u"verificar"_s, u"Verifica el archivo de mensajes."_s);
    const QCommandLineOption sessionOption(u"session-file"_s,
                                           u"Archivo de sesión (por omisión $ZELMAR_HOME/Version/Sesion.ini)."_s,
                                           u"FILE"_s);
    const QCommandLineOption protocoloOption(u"protocolo"_s,
                                             u"DCOM para el servidor remoto; otro valor, el servidor en este proceso."_s,
                                             u"TEXT"_s);
    const QCommandLineOption aliasOption(u"alias"_s, u"Alias de conexión de la base de datos."_s, u"TEXT"_s);
    const QCommandLineOption servidorOption(u"servidor"_s, u"Servidor de aplicaciones (host:puerto o unix:/ruta)."_s,
                                            u"TEXT"_s);
    const QCommandLineOption usuarioOption(u"usuario"_s, u"Usuario."_s, u"TEXT"_s);
    const QCommandLineOption empresaOption(u"empresa"_s, u"Código de la empresa."_s, u"CODE"_s);
    parser.addOptions({helpOption, verificarOption, sessionOption, protocoloOption, aliasOption, servidorOption,
                       usuarioOption, empresaOption});
    status = kExitUsage;
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(helpOption)) {
        out << parser.helpText();
        status = kExitOk;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = u"argumento inesperado "_s + parser.positionalArguments().constFirst();
        return std::nullopt;
    }
    ProofOptions options;
    options.sessionFile = parser.isSet(sessionOption) ? parser.value(sessionOption) : HostSession::defaultFile();
    const auto take = [&parser](const QCommandLineOption &option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        return parser.value(option);
    };
    options.overrides.protocolo = take(protocoloOption);
    options.overrides.alias = take(aliasOption);
    options.overrides.servidor = take(servidorOption);
    options.overrides.usuario = take(usuarioOption);
    options.overrides.empresa = take(empresaOption);
    status = kExitOk;
    return options;
}

} // namespace

bool isProofCommand(const QStringList &arguments)
{
    return arguments.contains(u"--verificar"_s);
}

int runProof(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QString error;
    int status = kExitOk;
    const std::optional<ProofOptions> options = parse(arguments, out, error, status);
    if (!options) {
        if (!error.isEmpty())
            err << u"zelmar-run: "_s << error << Qt::endl << u"Pruebe zelmar-run --verificar --help."_s << Qt::endl;
        return status;
    }
    try {
        suite::SDCOMConnection connection;
        const RunCompany company = openRunSession(connection, options->sessionFile, options->overrides);
        variant::VariantArray args{Variant(), Variant(), Variant::fromOleStr(QString())};
        const int answer = connection.AppServer().Invoke(u"VerificarAvisos"_s, args).toInteger();
        connection.Close();
        if (answer != 0) {
            err << u"zelmar-run: "_s << args[2].toString() << Qt::endl;
            return kExitUsage;
        }
        const int checked = args[0].isEmptyOrNull() ? 0 : args[0].toInteger();
        const Variant &rows = args[1];
        const int problems = rows.isArray() ? rows.arrayLength() : 0;
        for (int i = 0; i < problems; ++i) {
            const Variant row = rows.at(i);
            out << u"  Empleado "_s << rtl::FormatFloat(u"0"_s, row.at(0).toDouble()) << u", contrato "_s
                << row.at(1).toString() << u", destinatario "_s << row.at(2).toString() << u", mensaje <"_s
                << row.at(3).toString() << u">: "_s << row.at(4).toString() << Qt::endl;
        }
        out << u"Archivo de mensajes de la empresa "_s << company.code << u' ' << company.name << u": "_s << checked
            << u" mensajes verificados, "_s << problems
            << (problems == 1 ? u" falta o cambió."_s : u" faltan o cambiaron."_s) << Qt::endl;
        return problems == 0 ? kVerificarIntacto : kVerificarAlterado;
    } catch (const rtl::Exception &e) {
        err << u"zelmar-run: "_s << e.Message() << Qt::endl;
        return kExitUsage;
    }
}

} // namespace zelmar_run
