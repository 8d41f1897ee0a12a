#pragma once

#include <QString>

#include <optional>

// The session the host program hands to the module: the [Sesion] section of
// the session settings file ($ZELMAR_HOME/Version/Sesion.ini, written by
// zelmar-demodata) with the keys Protocolo, Alias, Servidor, Usuario,
// Password, Empresa and Parametros.
struct HostSession
{
    QString protocolo;
    QString alias;
    QString servidor;
    QString usuario;
    QString password;  // never shown or logged
    QString empresa;
    QString parametros;

    static QString defaultFile();
    // A missing file raises rtl::EInOutError (code 2); missing keys read as
    // empty texts.
    static HostSession fromIniFile(const QString &fileName);
};

// Command-line values that replace the session file's (never the password).
struct HostSessionOverrides
{
    std::optional<QString> protocolo, alias, servidor, usuario, empresa, parametros;

    void applyTo(HostSession &session) const;
};
