// zelmar-admin: the users who may log in to the application server, on
// the server's own settings (Servidor.ini).

#include "UserAdmin.h"

#include "appserver/ServerConfig.h"

#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Turns one command line into one operation on UserAdmin. run checks the words and options first
// and opens the database only once they make sense, so a mistyped order never connects. Orders on
// an existing user then resolve the code to its stored spelling and use that for the change and
// the message. Results go to standard output, while password prompts and errors go to standard
// error. Failures travel as exceptions up to main, which turns them into the exit codes below.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const QString kProgram = u"zelmar-admin"_s;

// Marks a mistake in the command line, as opposed to a refused or failed operation. It derives
// from rtl::Exception, so main has to catch it first to give it its own exit code.
class UsageError : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

void say(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

// The set is ordered, so the codes come out ascending, as in "1, 2, 3"; an empty set gives a word
// instead of a blank.
QString companiesText(const std::set<std::int32_t> &companies)
{
    if (companies.empty())
        return u"ninguna"_s;
    QStringList codes;
    for (const std::int32_t company : companies)
        codes.append(QString::number(company));
    return codes.join(u", "_s);
}

// "1,2 3" gives {1, 2, 3}.
std::set<std::int32_t> companiesOf(const QString &option, const QString &text)
{
    // An option that was not given arrives as empty text and yields an empty set. Repeated codes
    // collapse into one.
    std::set<std::int32_t> companies;
    for (const QString &part : QString(text).replace(u',', u' ').split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int company = part.toInt(&ok);
        // Accepts 1 to 32767. A part such as "0", "32768" or "x" raises a usage error that names
        // it, and nothing from the list is used.
        if (!ok || company <= 0 || company > 32767)
            throw UsageError(u"--"_s + option + u" espera códigos de empresa separados por comas, no '"_s + part
                             + u"'"_s);
        companies.insert(company);
    }
    return companies;
}

// One line without its line end; nothing at the end of the input.
std::optional<QString> readLine()
{
    std::string line;
    // A last line without a line end still counts as a line. Nothing is returned only when no
    // input is left, which keeps an empty line distinct from the end of the input.
    if (!std::getline(std::cin, line))
        return std::nullopt;
    // getline removes only the "\n", so text with "\r\n" line ends would otherwise leave a "\r" at
    // the end of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

std::optional<QString> readHidden(const QString &prompt)
{
    // The prompt goes to standard error, so redirected standard output holds only the results. It
    // is flushed because no line end follows it.
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios saved{};
    // Fails when standard input is not a terminal; the line is then read without touching any
    // settings.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // ECHO off hides the typing, while ECHONL still shows the line end, so the next output
        // starts on a new line. TCSAFLUSH also discards anything typed before the prompt.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Kept in a variable so that the saved settings are put back before returning, whether or not
    // a line came.
    std::optional<QString> line = readLine();
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

// The new password: typed twice at a terminal without echo, or the first
// line of standard input. Never an argument, which others may see.
QString newPassword(const QString &code)
{
    // Piped input is taken as it stands, with no prompt and no repetition. The password rules are
    // left to UserAdmin, which applies them before storing anything.
    if (::isatty(STDIN_FILENO) == 0) {
        const std::optional<QString> line = readLine();
        if (!line)
            throw rtl::Exception(u"No se recibió la contraseña por la entrada estándar."_s);
        return *line;
    }
    const std::optional<QString> first = readHidden(u"Contraseña nueva del usuario "_s + code + u": "_s);
    if (!first)
        throw rtl::Exception(u"No se recibió la contraseña."_s);
    // Tested before the second prompt, so nobody has to repeat a password that would be refused
    // anyway.
    if (const QString weakness = appserver::passwordWeakness(*first, code); !weakness.isEmpty())
        throw rtl::Exception(weakness);
    const std::optional<QString> second = readHidden(u"Repítala: "_s);
    // The end of the input at the second prompt counts as a mismatch.
    if (!second || *second != *first)
        throw rtl::Exception(u"Las dos contraseñas no coinciden; no se cambió nada."_s);
    return *first;
}

// The lengths 10 and 5 are written out in this text and do not follow kShortestPassword and
// kFewestDistinct; a change to either, or to the exit codes, has to be made here too.
const QString kDescription =
    u"Administra los usuarios que pueden iniciar sesión en el servidor de aplicaciones, en la base de datos del "
    u"alias de su Servidor.ini (SQLite o PostgreSQL).\n"
    u"\n"
    u"Órdenes:\n"
    u"  usuario crear CÓDIGO [--nombre TEXTO] [--tipo LETRA] [--empresas 1,2]\n"
    u"  usuario clave CÓDIGO\n"
    u"  usuario desactivar CÓDIGO\n"
    u"  usuario activar CÓDIGO\n"
    u"  usuario empresas CÓDIGO [--dar 1,2] [--quitar 3]\n"
    u"  usuario listar\n"
    u"\n"
    u"La contraseña nueva (crear, clave) se escribe dos veces en la terminal, sin eco, o llega en la primera "
    u"línea de la entrada estándar; nunca en la línea de órdenes. Debe tener al menos 10 caracteres, 5 de ellos "
    u"distintos, y no contener el código del usuario.\n"
    u"Estado de salida: 0 hecho, 1 rechazado o fallido (el motivo en la salida de errores), 2 uso incorrecto."_s;

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-bogus" is one unknown option, not five.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Muestra esta ayuda."_s);
    const QCommandLineOption version(u"version"_s, u"Muestra la versión."_s);
    const QCommandLineOption config(
        u"config"_s, u"Configuración del servidor (por omisión $ZELMAR_HOME/Version/Servidor.ini)."_s, u"ARCHIVO"_s);
    const QCommandLineOption alias(u"alias"_s, u"Alias de conexión de la base de datos (por omisión NOMINA)."_s,
                                   u"ALIAS"_s, u"NOMINA"_s);
    const QCommandLineOption nombre(u"nombre"_s, u"crear: nombre del usuario."_s, u"TEXTO"_s);
    const QCommandLineOption tipo(u"tipo"_s, u"crear: tipo de usuario, una letra (por omisión U)."_s, u"LETRA"_s,
                                  u"U"_s);
    const QCommandLineOption empresas(u"empresas"_s, u"crear: empresas en las que puede trabajar."_s, u"LISTA"_s);
    const QCommandLineOption dar(u"dar"_s, u"empresas: empresas que se le dan."_s, u"LISTA"_s);
    const QCommandLineOption quitar(u"quitar"_s, u"empresas: empresas que se le quitan."_s, u"LISTA"_s);
    const QList<QCommandLineOption> all{help, version, config, alias, nombre, tipo, empresas, dar, quitar};
    parser.addOptions(all);
    // parse, unlike process, neither prints nor exits by itself, so an unknown option becomes a
    // UsageError and leaves through main like the others.
    if (!parser.parse(arguments))
        throw UsageError(rtl::CommandLineError(parser));
    // Help and version are answered before the words are checked, so they work without an order
    // and without a settings file.
    if (parser.isSet(help)) {
        QTextStream(stdout) << rtl::CommandLineHelp(kProgram + u" usuario ORDEN [CÓDIGO] [opciones]"_s, kDescription,
                                                    all);
        return kExitOk;
    }
    if (parser.isSet(version)) {
        say(kProgram + u' ' + QStringLiteral(ZELMAR_ADMIN_VERSION));
        return kExitOk;
    }

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        throw UsageError(u"falta la orden (usuario crear, clave, desactivar, activar, empresas o listar)"_s);
    if (words.at(0) != u"usuario")
        throw UsageError(u"orden desconocida: "_s + words.at(0));
    if (words.size() < 2)
        throw UsageError(u"falta qué hacer con el usuario (crear, clave, desactivar, activar, empresas o listar)"_s);
    const QString action = words.at(1);
    const QStringList known{u"crear"_s, u"clave"_s, u"desactivar"_s, u"activar"_s, u"empresas"_s, u"listar"_s};
    if (!known.contains(action))
        throw UsageError(u"orden desconocida: usuario "_s + action);
    const bool listing = action == u"listar";
    // The words include "usuario" itself: "usuario listar" is two, "usuario clave ANA" is three.
    if (listing ? words.size() != 2 : words.size() != 3) {
        throw UsageError(listing ? u"usuario listar no lleva más argumentos"_s
                                 : u"usuario "_s + action + u" espera un código de usuario"_s);
    }
    // Tests isSet and not the value, because --tipo has a default: value would give "U" even for
    // orders where the option was never typed.
    const auto onlyFor = [&](const QCommandLineOption &option, const QString &forAction) {
        if (parser.isSet(option) && action != forAction) {
            throw UsageError(u"--"_s + option.names().constFirst() + u" solo vale para usuario "_s + forAction);
        }
    };
    onlyFor(nombre, u"crear"_s);
    onlyFor(tipo, u"crear"_s);
    onlyFor(empresas, u"crear"_s);
    onlyFor(dar, u"empresas"_s);
    onlyFor(quitar, u"empresas"_s);
    const QString code = listing ? QString() : words.at(2);
    // All three lists are parsed whatever the order is, still before any connection, so a bad
    // company code ends as a usage error.
    const std::set<std::int32_t> given = companiesOf(u"dar"_s, parser.value(dar));
    const std::set<std::int32_t> withdrawn = companiesOf(u"quitar"_s, parser.value(quitar));
    const std::set<std::int32_t> initial = companiesOf(u"empresas"_s, parser.value(empresas));
    if (action == u"crear") {
        // Only a new code has to follow the code's form, and breaking it is a usage error. The
        // other orders look the code up as typed, and an unknown one is a refusal with exit code
        // 1.
        try {
            appserver::userCodeOf(code);
        } catch (const rtl::Exception &e) {
            throw UsageError(e.Message());
        }
    }

    const QString configFile = parser.isSet(config) ? parser.value(config) : appserver::ServerConfig::defaultFile();
    const appserver::ServerConfig serverConfig = appserver::ServerConfig::fromIniFile(configFile);
    appserver::UserAdmin admin(serverConfig, parser.value(alias));

    if (action == u"crear") {
        const QString stored = appserver::userCodeOf(code);
        // Said before the password is asked for.
        bool exists = true;
        // existingCode reports a missing user only by raising, so here the exception is the good
        // case. create looks again inside its own transaction, after the password has been typed.
        try {
            admin.existingCode(stored);
        } catch (const rtl::Exception &) {
            exists = false;
        }
        if (exists)
            throw rtl::Exception(u"Ya existe el usuario "_s + stored + u'.');
        const QString password = newPassword(stored);
        admin.create(stored, parser.value(nombre).trimmed(), parser.value(tipo), password, initial);
        say(u"Usuario "_s + stored + u" creado, activo; empresas: "_s + companiesText(initial) + u'.');
    } else if (action == u"clave") {
        // Looking the user up first refuses an unknown code before any prompt, and the password is
        // then tested against the stored code.
        const QString stored = admin.existingCode(code);
        // The argument is evaluated before the call, so the transaction inside setPassword starts
        // only after the typing is done.
        admin.setPassword(stored, newPassword(stored));
        say(u"Contraseña del usuario "_s + stored + u" cambiada."_s);
    } else if (action == u"desactivar" || action == u"activar") {
        const bool active = action == u"activar";
        const QString stored = admin.existingCode(code);
        admin.setActive(stored, active);
        say(u"Usuario "_s + stored
            + (active ? u" activado: puede iniciar sesión."_s : u" desactivado: ya no puede iniciar sesión."_s));
    } else if (action == u"empresas") {
        const QString stored = admin.existingCode(code);
        // Holds the companies read back after the change, which is what the last line prints; the
        // two lines before it repeat the lists that were asked for.
        const std::set<std::int32_t> now = admin.changeCompanies(stored, given, withdrawn);
        if (!given.empty())
            say(u"Empresas dadas al usuario "_s + stored + u": "_s + companiesText(given) + u'.');
        if (!withdrawn.empty())
            say(u"Empresas quitadas al usuario "_s + stored + u": "_s + companiesText(withdrawn) + u'.');
        say(u"Empresas del usuario "_s + stored + u": "_s + companiesText(now) + u'.');
    } else {
        for (const appserver::UserAdmin::User &user : admin.users()) {
            // Eight columns fit the longest code that create accepts, and "activo" is padded to
            // the length of "inactivo". The free-length company list and name come last, so the
            // columns before them line up.
            say(user.code.leftJustified(8) + u"  "_s + (user.active ? u"activo  "_s : u"inactivo"_s) + u"  tipo "_s
                + user.type + u"  empresas: "_s + companiesText(user.companies) + u"  "_s + user.name);
        }
    }
    return kExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    rtl::QuietenLibraryNotices();
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgram);
    try {
        return run(QCoreApplication::arguments());
    } catch (const UsageError &e) {
        // Usage errors alone add the pointer to --help; a refused operation prints just its
        // reason.
        QTextStream(stderr) << kProgram << u": "_s << e.Message() << u" (vea "_s << kProgram << u" --help)"_s
                            << Qt::endl;
        return kExitUsage;
    } catch (const rtl::Exception &e) {
        QTextStream(stderr) << kProgram << u": "_s << e.Message() << Qt::endl;
        // Shares its exit code with the handler below, which catches standard library exceptions
        // so that they also end in a message.
        return kExitFailure;
    } catch (const std::exception &e) {
        QTextStream(stderr) << kProgram << u": "_s << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return kExitFailure;
    }
}
