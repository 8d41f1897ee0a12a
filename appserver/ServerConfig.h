// The server's own settings (Servidor.ini): each connection alias's database, the mail settings, the login limits.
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

    // How "Procesar" delivers its notices, from section "[Correo]":
    // Entrega (Carpeta, the default, or SMTP), Carpeta (the outbox folder,
    // default $ZELMAR_HOME/Correo/Salida), Servidor, Puerto, Seguridad
    // (Ninguna, STARTTLS or TLS), Certificado (the CA file that signs the
    // mail server's certificate, when not a system one), Usuario, Password,
    // Remitente (the From address, alone or after a name: "Gestión Humana
    // <avisos@x.co>"; anything else is refused), Espera (seconds a mail
    // server may take at any one step of the conversation, at least 1) and VistaPrevia (where simulated runs write their messages,
    // default $ZELMAR_HOME/Correo/Vista previa, one folder per run), Archivo
    // (where every message handed over is kept as sent, default
    // $ZELMAR_HOME/Correo/Archivo).
    struct Mail
    {
        enum class Delivery { Outbox, Smtp };
        enum class Security { None, StartTls, Tls };
        Delivery delivery = Delivery::Outbox;
        QString outboxFolder;
        QString previewFolder;
        QString archiveFolder;
        QString host;
        int port = 25;
        Security security = Security::None;
        QString caFile;
        QString userName;
        QString password;
        QString sender = QStringLiteral("notificaciones@zelmar.local"); // the address alone
        QString senderName;                                             // shown in the From header; may be empty
        int timeoutSeconds = 60;
    };
    Mail mail;

    // The notice letters, from section "[Cartas]": Imagenes, the folder the
    // letters' pictures come from (RUT_* and the text's <img>; default
    // $ZELMAR_HOME/Imagenes). Nothing outside it reaches a letter.
    struct Letters
    {
        QString pictureFolder;
    };
    Letters letters;

    std::optional<Database> databaseFor(const QString &alias) const;
    static ServerConfig fromIniFile(const QString &fileName);
    static QString defaultFile();
    static QString defaultOutboxFolder();
    static QString defaultPreviewFolder();
    static QString defaultPictureFolder();
    // Where the messages handed over are archived: Archivo, or the default.
    static QString archiveFolderOf(const Mail &mail);
};

} // namespace appserver
