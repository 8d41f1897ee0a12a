#include "HostSession.h"

#include "suite/Installation.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/PrivateFiles.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QString HostSession::defaultFile()
{
    return suite::versionDir() + u"/Sesion.ini"_s;
}

HostSession HostSession::fromIniFile(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw rtl::EInOutError(2, u"No existe el archivo de sesión "_s + fileName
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
    if (!session.password.isEmpty()) {
        const QString refusal = rtl::PasswordFileRefusal(u"El archivo de sesión"_s, fileName);
        if (!refusal.isEmpty())
            throw rtl::Exception(refusal);
    }
    return session;
}

void HostSessionOverrides::applyTo(HostSession &session) const
{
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
