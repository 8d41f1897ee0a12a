// Reading Servidor.ini: aliases, mail and login limits, each wrong value quoted with its file and section.
#include "ServerConfig.h"

#include "appserver/notices/Message.h"

#include "platform/data/Dialect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/PrivateFiles.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

const QString kAliasPrefix = u"Alias"_s;

// "Alias NOMINA" gives "NOMINA"; any other section name gives nothing.
QString aliasOfSection(const QString &section)
{
    const QString name = rtl::Trim(section);
    // A name that passes has at least one character after the prefix, which makes the access to
    // the separator below valid.
    if (name.size() <= kAliasPrefix.size() || !rtl::SameText(name.left(kAliasPrefix.size()), kAliasPrefix))
        return QString();
    // The separator is required, so "[AliasNOMINA]" is not taken for an alias, while a tab serves
    // as well as a blank.
    const QChar separator = name.at(kAliasPrefix.size());
    if (separator != u' ' && separator != u'\t')
        return QString();
    // Never empty here: the name was trimmed at the start, so its last character is no blank and
    // lies beyond the separator. Callers can therefore read an empty result as "not an alias
    // section".
    return rtl::Trim(name.mid(kAliasPrefix.size()));
}

// A whole number of at least `least` under `key`, or `fallback` when the
// key is missing.
qint64 readNumber(const rtl::TIniFile &ini, const QString &fileName, const QString &section, const QString &key,
                  qint64 fallback, qint64 least)
{
    // A key that is present but blank counts as missing and gives the fallback, not an error.
    const QString text = rtl::Trim(ini.ReadString(section, key, QString()));
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    // The whole text has to be a number: "12a" and "2.5" are refused, and so is a value too large
    // for 64 bits.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < least) {
        throw rtl::Exception(u"El valor "_s + key + u'=' + text + u" de la sección ["_s + section + u"] del archivo "_s
                             + fileName + u" debe ser un número entero no menor que "_s + QString::number(least));
    }
    return value;
}

// Every fallback is the value LoginLimits starts with, so a file without the section, or with only
// some of its keys, keeps the built-in limits for the rest.
LoginLimits readLoginLimits(const rtl::TIniFile &ini, const QString &fileName)
{
    const QString section = u"Acceso"_s;
    LoginLimits limits;
    const auto number = [&](const char16_t *key, qint64 fallback, qint64 least) {
        return readNumber(ini, fileName, section, QString::fromUtf16(key), fallback, least);
    };
    // The fallback is counted in milliseconds, the unit these keys use; 0 is accepted and a
    // negative time is refused.
    const auto millis = [&](const char16_t *key, std::chrono::milliseconds fallback) {
        return std::chrono::milliseconds(number(key, fallback.count(), 0));
    };
    limits.freeFailures = int(number(u"IntentosSinEspera", limits.freeFailures, 0));
    limits.firstDelay = millis(u"EsperaInicialMs", limits.firstDelay);
    limits.maxDelay = millis(u"EsperaMaximaMs", limits.maxDelay);
    // The smallest value is 1 here and for the other lock and parallel limits, while the counts of
    // free failures may be 0.
    limits.lockAfter = int(number(u"IntentosHastaBloqueo", limits.lockAfter, 1));
    // This key is in whole seconds, so the built-in time is converted before it serves as
    // fallback: BloqueoSegundos=90 locks for 90 seconds.
    limits.lockFor = std::chrono::seconds(
        number(u"BloqueoSegundos", std::chrono::duration_cast<std::chrono::seconds>(limits.lockFor).count(), 0));
    // Has to follow BloqueoSegundos, since the finer key wins when both are given: with
    // BloqueoSegundos=90 and BloqueoMs=500 the lock lasts 500 ms. Without it the value just read
    // stays.
    if (const QString ms = rtl::Trim(ini.ReadString(section, u"BloqueoMs"_s, QString())); !ms.isEmpty())
        limits.lockFor = millis(u"BloqueoMs", limits.lockFor);
    limits.peerFreeFailures = int(number(u"IntentosPorOrigenSinEspera", limits.peerFreeFailures, 0));
    limits.peerLockAfter = int(number(u"IntentosPorOrigenHastaBloqueo", limits.peerLockAfter, 1));
    limits.parallelPerUser = int(number(u"IntentosSimultaneos", limits.parallelPerUser, 1));
    limits.parallelPerPeer = int(number(u"IntentosSimultaneosPorOrigen", limits.parallelPerPeer, 1));
    limits.concurrentChecks = int(number(u"ComprobacionesSimultaneas", limits.concurrentChecks, 1));
    limits.checkWait = millis(u"EsperaComprobacionMs", limits.checkWait);
    return limits;
}

} // namespace

// Gives a copy of the settings, or nothing for a blank or unknown alias; the caller decides
// whether that is an error.
std::optional<ServerConfig::Database> ServerConfig::databaseFor(const QString &alias) const
{
    const QString wanted = rtl::Trim(alias);
    if (wanted.isEmpty())
        return std::nullopt;
    // The map orders its keys by exact case, so a find would miss "nomina" when the file says
    // "NOMINA". Hence the walk over all entries.
    for (const auto &[name, database] : databases) {
        if (rtl::SameText(name, wanted))
            return database;
    }
    return std::nullopt;
}

// Any wrong value raises, so a caller gets either a complete configuration or none. Relative paths
// are resolved against the folder of the settings file, not against the working directory of the
// process.
ServerConfig ServerConfig::fromIniFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    // A folder of that name is refused as well.
    if (!info.isFile())
        throw rtl::Exception(u"No existe el archivo de configuración del servidor: "_s + fileName);

    const rtl::TIniFile ini(fileName);
    ServerConfig config;
    // Gathered over the aliases and the mail section, and used once at the end to decide whether
    // the file's permissions matter.
    bool holdsPassword = false;
    for (const QString &section : ini.ReadSections()) {
        const QString alias = aliasOfSection(section);
        // The first section of an alias wins: after "[Alias NOMINA]" a section "[alias nomina]" is
        // skipped without being read.
        if (alias.isEmpty() || config.databaseFor(alias))
            continue;

        Database database;
        database.driverId = rtl::Trim(ini.ReadString(section, u"Driver"_s, QString()));
        if (database.driverId.isEmpty())
            database.driverId = u"SQLite"_s;
        // Checked while the file is read, so a misspelt driver shows up here with its alias and
        // file, not at the first connection.
        if (!data::Dialect::forDriver(database.driverId)) {
            throw rtl::Exception(u"El alias "_s + alias + u" del archivo "_s + fileName
                                 + u" nombra un controlador desconocido: "_s + database.driverId);
        }
        database.settings = data::ConnectionSettings::fromIniFile(fileName, section);
        // The reader takes a port that is no number for none.
        database.settings.port = int(readNumber(ini, fileName, section, u"Port"_s, 0, 0));
        // The reader resolves relative files only when it recognises the
        // driver or the file name; an SQLite alias always lives beside the
        // settings file.
        if (rtl::SameText(database.driverId, u"SQLite"_s) && !database.settings.database.isEmpty()
            && database.settings.database != u":memory:" && QFileInfo(database.settings.database).isRelative()) {
            // With the settings file in /srv/zelmar, Database=nomina.db becomes
            // /srv/zelmar/nomina.db. The name ":memory:" is left alone because SQLite takes it for
            // a database in memory, not a file.
            database.settings.database = QDir(info.absolutePath()).filePath(database.settings.database);
        }
        // The step above skips an empty name on purpose: joined with the folder it would become a
        // path, and this check would no longer notice that the database is missing.
        if (database.settings.database.isEmpty())
            throw rtl::Exception(u"El alias "_s + alias + u" del archivo "_s + fileName
                                 + u" no indica la base de datos"_s);
        // Has to come before the settings are moved into the map on the next line.
        holdsPassword = holdsPassword || !database.settings.password.isEmpty();
        config.databases.emplace(alias, std::move(database));
    }

    config.login = readLoginLimits(ini, fileName);
    const QString mail = u"Correo"_s;
    // Without the section the defaults of Mail stay as they are and none of the checks below
    // apply.
    if (ini.SectionExists(mail)) {
        const auto text = [&](const QString &key) { return rtl::Trim(ini.ReadString(mail, key, QString())); };
        // What is wrong with a value, quoting it with its file and section.
        const auto wrong = [&](const QString &key, const QString &value, const QString &expected) {
            return rtl::Exception(u"El valor "_s + key + u" de la sección ["_s + mail + u"] del archivo "_s + fileName
                                  + u" no es válido (\""_s + value + u"\"): "_s + expected);
        };
        // A blank value and "Carpeta" both keep the default, the outbox folder. Anything else but
        // SMTP is an error, so a typing mistake cannot quietly change how mail is delivered.
        const QString delivery = text(u"Entrega"_s);
        if (rtl::SameText(delivery, u"SMTP"_s))
            config.mail.delivery = Mail::Delivery::Smtp;
        else if (!delivery.isEmpty() && !rtl::SameText(delivery, u"Carpeta"_s))
            throw wrong(u"Entrega"_s, delivery, u"debe ser Carpeta o SMTP"_s);
        // A folder that is not given stays empty instead of being resolved, so that later code can
        // tell it apart and use the default, as archiveFolderOf does.
        config.mail.outboxFolder = text(u"Carpeta"_s);
        if (!config.mail.outboxFolder.isEmpty() && QFileInfo(config.mail.outboxFolder).isRelative())
            config.mail.outboxFolder = QDir(info.absolutePath()).filePath(config.mail.outboxFolder);
        config.mail.archiveFolder = text(u"Archivo"_s);
        if (!config.mail.archiveFolder.isEmpty() && QFileInfo(config.mail.archiveFolder).isRelative())
            config.mail.archiveFolder = QDir(info.absolutePath()).filePath(config.mail.archiveFolder);
        config.mail.previewFolder = text(u"VistaPrevia"_s);
        if (!config.mail.previewFolder.isEmpty() && QFileInfo(config.mail.previewFolder).isRelative())
            config.mail.previewFolder = QDir(info.absolutePath()).filePath(config.mail.previewFolder);
        config.mail.host = text(u"Servidor"_s);
        config.mail.port = int(readNumber(ini, fileName, mail, u"Puerto"_s, config.mail.port, 1));
        // readNumber checks only the lower bound, so the upper end of the port range is tested
        // here.
        if (config.mail.port > 65535)
            throw wrong(u"Puerto"_s, text(u"Puerto"_s), u"debe ser un número de puerto, de 1 a 65535"_s);
        // Follows the same pattern as the delivery: blank or "Ninguna" keeps the default, and an
        // unknown word is refused instead of falling back to an unencrypted connection.
        const QString security = text(u"Seguridad"_s);
        if (rtl::SameText(security, u"STARTTLS"_s))
            config.mail.security = Mail::Security::StartTls;
        else if (rtl::SameText(security, u"TLS"_s))
            config.mail.security = Mail::Security::Tls;
        else if (!security.isEmpty() && !rtl::SameText(security, u"Ninguna"_s))
            throw wrong(u"Seguridad"_s, security, u"debe ser Ninguna, STARTTLS o TLS"_s);
        config.mail.caFile = text(u"Certificado"_s);
        if (!config.mail.caFile.isEmpty() && QFileInfo(config.mail.caFile).isRelative())
            config.mail.caFile = QDir(info.absolutePath()).filePath(config.mail.caFile);
        config.mail.userName = text(u"Usuario"_s);
        // Read without the trimming the other values get, because a blank at either end may belong
        // to the password.
        config.mail.password = ini.ReadString(mail, u"Password"_s, QString());
        // Without a Remitente the default address stays and the name stays empty.
        if (const QString sender = text(u"Remitente"_s); !sender.isEmpty()) {
            // MAIL FROM and the message ids take the address alone; the name
            // only shows in the From header.
            const std::optional<notices::Sender> parsed = notices::parseSender(sender);
            if (!parsed) {
                throw wrong(u"Remitente"_s, sender,
                            u"escriba la dirección (avisos@empresa.com) o un nombre y la dirección entre < > "
                            u"(Gestión Humana <avisos@empresa.com>)"_s);
            }
            config.mail.sender = parsed->address;
            config.mail.senderName = parsed->name;
        }
        config.mail.timeoutSeconds = int(readNumber(ini, fileName, mail, u"Espera"_s, config.mail.timeoutSeconds, 1));
        // Tested only for SMTP, after both values are known; delivery to a folder needs no server.
        if (config.mail.delivery == Mail::Delivery::Smtp && config.mail.host.isEmpty()) {
            throw rtl::Exception(u"La entrega SMTP de la sección ["_s + mail + u"] del archivo "_s + fileName
                                 + u" no indica el Servidor"_s);
        }
        holdsPassword = holdsPassword || !config.mail.password.isEmpty();
    }

    // Needs no test for the section: if it is missing, the empty default comes back, just as for a
    // missing key.
    config.letters.pictureFolder = rtl::Trim(ini.ReadString(u"Cartas"_s, u"Imagenes"_s, QString()));
    if (!config.letters.pictureFolder.isEmpty() && QFileInfo(config.letters.pictureFolder).isRelative())
        config.letters.pictureFolder = QDir(info.absolutePath()).filePath(config.letters.pictureFolder);

    // Comes last so that a password in any alias read or in the mail section counts. A file
    // without passwords skips the permission check and may be readable by others.
    if (holdsPassword) {
        const QString refusal = rtl::PasswordFileRefusal(u"El archivo de configuración del servidor"_s, fileName);
        // The result is the reason for the refusal, and an empty text means the file is accepted.
        if (!refusal.isEmpty())
            throw rtl::Exception(refusal);
    }
    return config;
}

// With ZELMAR_HOME=/srv/zelmar/ the result is /srv/zelmar/Correo/Salida, as cleanPath drops the
// trailing slash. When the variable is unset or empty, the root is .zelmar in the user's home
// folder. The variable is read anew at each call.
QString ServerConfig::defaultOutboxFolder()
{
    const QString home = qEnvironmentVariable("ZELMAR_HOME");
    const QString root = home.isEmpty() ? QDir::homePath() + u"/.zelmar"_s : QDir::cleanPath(home);
    return root + u"/Correo/Salida"_s;
}

// The default lies beside the default outbox: Correo/Salida/../Archivo is cleaned to
// Correo/Archivo. It does not follow a configured Carpeta, so moving the outbox leaves the archive
// where it was.
QString ServerConfig::archiveFolderOf(const Mail &mail)
{
    return mail.archiveFolder.isEmpty() ? QDir::cleanPath(defaultOutboxFolder() + u"/../Archivo"_s)
                                        : mail.archiveFolder;
}

// Built from the default outbox as well, so it moves with ZELMAR_HOME but not with Carpeta.
QString ServerConfig::defaultPreviewFolder()
{
    return QDir::cleanPath(defaultOutboxFolder() + u"/../Vista previa"_s);
}

QString ServerConfig::defaultPictureFolder()
{
    const QString home = qEnvironmentVariable("ZELMAR_HOME");
    const QString root = home.isEmpty() ? QDir::homePath() + u"/.zelmar"_s : QDir::cleanPath(home);
    return root + u"/Imagenes"_s;
}

// Uses the same root as the default folders, so one variable moves the settings file, the mail
// folders and the pictures together.
QString ServerConfig::defaultFile()
{
    const QString home = qEnvironmentVariable("ZELMAR_HOME");
    const QString root = home.isEmpty() ? QDir::homePath() + u"/.zelmar"_s : QDir::cleanPath(home);
    return root + u"/Version/Servidor.ini"_s;
}

} // namespace appserver
