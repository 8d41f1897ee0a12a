// The session a host hands to the module: Sesion.ini and the command-line values that replace its values.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class QCommandLineParser;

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
    QString password; // never shown or logged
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

// The options that name the session, declared once for zelmar-host and
// zelmar-run: --session-file, --protocolo, --alias, --servidor, --usuario,
// --empresa, and --parametros where the program takes the parameter line.
struct HostSessionOptions
{
    explicit HostSessionOptions(bool takesParametros);

    QCommandLineOption sessionFile;
    QCommandLineOption protocolo;
    QCommandLineOption alias;
    QCommandLineOption servidor;
    QCommandLineOption usuario;
    QCommandLineOption empresa;
    QCommandLineOption parametros;
    bool withParametros;

    // In the order of the help text.
    QList<QCommandLineOption> all() const;
    // The session file given, else the default one.
    QString fileOf(const QCommandLineParser &parser) const;
    HostSessionOverrides overridesOf(const QCommandLineParser &parser) const;
};
