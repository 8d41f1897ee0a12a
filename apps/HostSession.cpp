// Reading Sesion.ini's [Sesion] section, the command-line values that replace it, and the session options' declaration.
#include "HostSession.h"

#include "suite/Installation.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/PrivateFiles.h"

#include <QCommandLineParser>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// Builds a host's session in two layers: the [Sesion] values of the file, then the command-line
// values that were given. HostSessionOptions declares the options, picks the file and turns a
// parsed command line into HostSessionOverrides, whose applyTo writes over the session already
// read. An option left out travels as std::nullopt, and that is what keeps the file's value in
// place.
QString HostSession::defaultFile()
{
    return suite::versionDir() + u"/Sesion.ini"_s;
}

HostSession HostSession::fromIniFile(const QString &fileName)
{
    // isFile() is false for a directory too, so a folder given as session file raises the same
    // error as a missing path.
    if (!QFileInfo(fileName).isFile())
        throw rtl::EInOutError(2,
                               u"No existe el archivo de sesión "_s + fileName
                                   + u" (zelmar-demodata lo crea con la base de datos de demostración)"_s);
    const rtl::TIniFile ini(fileName);
    const QString section = u"Sesion"_s;
    HostSession session;
    session.protocolo = ini.ReadString(section, u"Protocolo"_s, QString());
    session.alias = ini.ReadString(section, u"Alias"_s, QString());
    session.servidor = ini.ReadString(section, u"Servidor"_s, QString());
    session.usuario = ini.ReadString(section, u"Usuario"_s, QString());
    session.password = ini.ReadString(section, u"Password"_s, QString());
    session.empresa = ini.ReadString(section, u"Empresa"_s, QString());
    session.parametros = ini.ReadString(section, u"Parametros"_s, QString());
    // A file with a password has to pass the refusal test, and a non-empty answer is itself the
    // error text. With an empty password the test is skipped.
    if (!session.password.isEmpty()) {
        const QString refusal = rtl::PasswordFileRefusal(u"El archivo de sesión"_s, fileName);
        if (!refusal.isEmpty())
            throw rtl::Exception(refusal);
    }
    return session;
}

void HostSessionOverrides::applyTo(HostSession &session) const
{
    // Tests whether a value was given, not whether it is empty: an empty --alias blanks the file's
    // alias, while no --alias at all keeps it.
    const auto replace = [](QString &value, const std::optional<QString> &given) {
        if (given)
            value = *given;
    };
    replace(session.protocolo, protocolo);
    replace(session.alias, alias);
    replace(session.servidor, servidor);
    replace(session.usuario, usuario);
    replace(session.empresa, empresa);
    replace(session.parametros, parametros);
}

// takesParametros decides whether all() offers --parametros and overridesOf reads it; the option
// object is built either way.
HostSessionOptions::HostSessionOptions(bool takesParametros)
    : sessionFile(u"session-file"_s, u"Archivo de sesión (por omisión $ZELMAR_HOME/Version/Sesion.ini)."_s,
                  u"ARCHIVO"_s)
    , protocolo(u"protocolo"_s, u"DCOM para el servidor remoto; otro valor, el servidor en este proceso."_s, u"TEXTO"_s)
    , alias(u"alias"_s, u"Alias de conexión de la base de datos."_s, u"TEXTO"_s)
    , servidor(u"servidor"_s, u"Servidor de aplicaciones (host:puerto o unix:/ruta)."_s, u"TEXTO"_s)
    , usuario(u"usuario"_s, u"Usuario."_s, u"TEXTO"_s)
    , empresa(u"empresa"_s, u"Código de la empresa."_s, u"CÓDIGO"_s)
    , parametros(u"parametros"_s, u"Línea de parámetros libres."_s, u"TEXTO"_s)
    , withParametros(takesParametros)
{
}

QList<QCommandLineOption> HostSessionOptions::all() const
{
    QList<QCommandLineOption> options{sessionFile, protocolo, alias, servidor, usuario, empresa};
    if (withParametros)
        options.append(parametros);
    return options;
}

QString HostSessionOptions::fileOf(const QCommandLineParser &parser) const
{
    return parser.isSet(sessionFile) ? parser.value(sessionFile) : HostSession::defaultFile();
}

// Needs a parser that was given the options of all() and has already parsed the arguments.
HostSessionOverrides HostSessionOptions::overridesOf(const QCommandLineParser &parser) const
{
    const auto take = [&parser](const QCommandLineOption &option) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        return parser.value(option);
    };
    HostSessionOverrides overrides;
    overrides.protocolo = take(protocolo);
    overrides.alias = take(alias);
    overrides.servidor = take(servidor);
    overrides.usuario = take(usuario);
    overrides.empresa = take(empresa);
    // Qt warns when a parser is asked about an option it was never given, so this repeats the
    // condition of all().
    if (withParametros)
        overrides.parametros = take(parametros);
    return overrides;
}
