#pragma once

#include "LoginThrottle.h"

#include "platform/data/Connection.h"

#include <QString>

#include <map>
#include <optional>

namespace appserver {

// The server's own settings: which database a session's connection alias
// means, and the mail settings of the notice process. Read from an INI file
// (by default $ZELMAR_HOME/Version/Servidor.ini) with one section per
// alias, "[Alias NOMINA]": Driver, Database, Server, Port, User_Name,
// Password. A file holding a password must be readable by its owner only.
// Section [Acceso] sets the login back-off (LoginLimits).
struct ServerConfig
{
    struct Database
    {
        QString driverId;
        data::ConnectionSettings settings;
    };
    // Alias names compare without regard to ASCII case.
    std::map<QString, Database> databases;
    LoginLimits login;

    std::optional<Database> databaseFor(const QString &alias) const;
    static ServerConfig fromIniFile(const QString &fileName);
    static QString defaultFile();
};

} // namespace appserver
