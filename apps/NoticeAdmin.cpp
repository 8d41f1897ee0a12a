// zelmar-avisos' command line and its calls of "AvisosInciertos": uncertain notices listed and decided.
#include "NoticeAdmin.h"

#include "HostSession.h"
#include "LocalServerClass.h"
#include "RunSession.h"

#include "suite/SDCOMConnection.h"

#include "platform/rtl/CommandLine.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/variant/Variant.h"

#include <QCommandLineParser>
#include <QTextStream>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace zelmar_avisos {

namespace {

// Wrong usage of the command line: one line that points to the help.
class UsageError : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

// "A" alone names the trial period; every other code, an empty one included, reads as a contract
// expiry.
QString periodName(const QString &type)
{
    return type == u"A" ? u"periodo de prueba"_s : u"vencimiento de contrato"_s;
}

// One notice as the server lists it.
QString lineOf(const Variant &row)
{
    // An empty or null cell becomes an empty text, so the optional cells below can be tested with
    // isEmpty().
    const auto text = [&](int i) { return row.at(i).isEmptyOrNull() ? QString() : row.at(i).toString(); };
    QString line = u"Empleado "_s + rtl::FormatFloat(u"0"_s, row.at(0).toDouble()) + u' ' + text(1) + u", contrato "_s
        + text(2) + u", "_s + periodName(text(3)) + u" del "_s + rtl::DateToStr(row.at(4).toDate())
        + u", destinatario "_s + text(5) + u", mensaje <"_s + text(6) + u">, entregado el "_s
        + rtl::DateTimeToStr(row.at(7).toDate()) + u" (sesión "_s + QString::number(row.at(8).toInteger()) + u')';
    if (row.at(9).toBoolean())
        line += u" — en curso en otra ejecución"_s;
    if (!text(10).isEmpty())
        line += u": "_s + text(10);
    return line;
}

// Turns the order typed into the server's action word, logs in and makes one Invoke, whose answer
// decides between a refusal and printing what came back. It returns kExitOk or kExitRefused;
// usage, session and connection failures leave as exceptions, which run() turns into kExitUsage.
int execute(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    rtl::ProgramCommandLine commandLine(
        u"zelmar-avisos ORDEN [MENSAJE] [opciones]"_s,
        u"Avisos sin confirmar: entregados al servidor de correo sin que llegara su aceptación. Ninguna ejecución "
        u"los reenvía por sí sola; verifique en el servidor de correo si llegaron y decida.\n"
        u"\n"
        u"Órdenes:\n"
        u"  inciertos            lista los avisos sin confirmar de la empresa\n"
        u"  entregado MENSAJE    el aviso llegó: queda como aceptado\n"
        u"  liberar MENSAJE      el aviso no llegó: la próxima ejecución lo envía de nuevo\n"
        u"\n"
        u"MENSAJE es el identificador del mensaje que muestran la lista y el reporte de errores. Cada decisión "
        u"queda en la bitácora con el usuario y la hora.\n"
        u"Estado de salida: 0 hecho, 1 no hay tal aviso o su ejecución sigue en curso, 2 uso, sesión o conexión "
        u"inválidos."_s);
    const HostSessionOptions sessionOptions(false);
    QString error;
    // A false answer without an error text is a normal end with nothing left to run, hence status
    // 0.
    if (!commandLine.parse(arguments, sessionOptions.all(), out, error, true)) {
        if (!error.isEmpty())
            throw UsageError(error);
        return kExitOk;
    }
    const QCommandLineParser &parser = commandLine.parser();
    const QStringList words = parser.positionalArguments();
    // Only the order is lower-cased: "LIBERAR" works as "liberar" does, while the message
    // identifier goes on exactly as typed.
    const QString command = words.isEmpty() ? QString() : words.constFirst().toLower();
    QString action;
    // Each order is tied to its number of words, so "inciertos X" and "liberar" alone both reach
    // the last error, which echoes what was typed.
    if (command == u"inciertos" && words.size() == 1)
        action = u"LISTAR"_s;
    else if (command == u"entregado" && words.size() == 2)
        action = u"ENTREGADO"_s;
    else if (command == u"liberar" && words.size() == 2)
        action = u"LIBERAR"_s;
    else if (words.isEmpty())
        throw UsageError(u"falta la orden (inciertos, entregado MENSAJE o liberar MENSAJE)"_s);
    else
        throw UsageError(u"se espera inciertos, entregado MENSAJE o liberar MENSAJE, no: "_s + words.join(u' '));

    const HostSession session = zelmar_run::sessionOf(sessionOptions.fileOf(parser),
                                                      sessionOptions.overridesOf(parser));
    // Checked before the connection is made, so an Empresa that is not a number ends the command
    // without a login.
    std::int32_t company = 0;
    if (!rtl::TryStrToInt(rtl::Trim(session.empresa), company))
        throw zelmar_run::SessionError(u"La empresa no es un número entero: '"_s + session.empresa + u"'"_s);

    // Has to be in place before the login, which may need the in-process server. Each call of the
    // factory reads the server's settings file again.
    suite::SDCOMConnection::setLocalServerFactory([] { return LocalServerClass().CreateInstance(); });
    suite::SDCOMConnection connection;
    zelmar_run::connectAndLogin(connection, session, company);
    // Slot 0 carries the action and the message identifier, empty for LISTAR. The call answers
    // through the other two: slot 1 gets the rows or the one notice decided, slot 2 the text of a
    // refusal.
    VariantArray args{variant::VarArrayOf({Variant::fromOleStr(action),
                                           Variant::fromOleStr(words.size() > 1 ? words.at(1) : QString())}),
                      Variant(), Variant::fromOleStr(QString())};
    const int answer = connection.AppServer().Invoke(u"AvisosInciertos"_s, args).toInteger();
    // The results are already in `args`, so the connection is not needed for the printing below.
    connection.Close();
    if (answer != 0) {
        err << u"zelmar-avisos: "_s << args[2].toString() << Qt::endl;
        return kExitRefused;
    }
    if (action == u"LISTAR") {
        // For LISTAR slot 1 is an array of rows, and anything that is not an array counts as no
        // notices. For the two decisions slot 1 is itself a single row, which is why it goes
        // straight to lineOf at the end.
        const Variant &rows = args[1];
        const int count = rows.isArray() ? rows.arrayLength() : 0;
        for (int i = 0; i < count; ++i)
            out << u"  "_s << lineOf(rows.at(i)) << Qt::endl;
        out << (count == 0 ? u"La empresa no tiene avisos sin confirmar."_s
                           : QString::number(count) + u" avisos sin confirmar."_s)
            << Qt::endl;
        return kExitOk;
    }
    out << (action == u"ENTREGADO" ? u"Marcado como entregado por "_s : u"Liberado para reenvío por "_s)
        << rtl::Trim(session.usuario) << u": "_s << lineOf(args[1]) << Qt::endl;
    return kExitOk;
}

} // namespace

// The order of the handlers matters: UsageError derives from rtl::Exception, so after the general
// handler it would never be reached and the pointer to --help would be lost. Both give the same
// status.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    try {
        return execute(arguments, out, err);
    } catch (const UsageError &e) {
        err << u"zelmar-avisos: "_s << e.Message() << u" (vea zelmar-avisos --help)"_s << Qt::endl;
        return kExitUsage;
    } catch (const rtl::Exception &e) {
        err << u"zelmar-avisos: "_s << e.Message() << Qt::endl;
        return kExitUsage;
    }
}

} // namespace zelmar_avisos
