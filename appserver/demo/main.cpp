// zelmar-demodata: creates the demo database of the suite and the settings
// that point the server and the host program at it.

#include "DemoData.h"

#include "appserver/schema/Schema.h"
#include "appserver/security/PasswordHash.h"

#include "platform/data/Connection.h"
#include "platform/data/Query.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/PrivateFiles.h"
#include "platform/rtl/Strings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The usage text in run() lists these three codes as exit states, so scripts can rely on them. A
// database that already exists and is left alone also ends with 0, not with an error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const QString kAlias = u"NOMINA"_s;

using IniKeys = std::vector<std::pair<QString, QString>>;

void say(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

void complain(const QString &line)
{
    QTextStream(stderr) << u"zelmar-demodata: "_s << line << Qt::endl;
}

// A non-empty ZELMAR_HOME wins and is normalised with cleanPath; when it is unset or empty, the
// folder is .zelmar in the user's home. run() derives the pictures folder, the Version folder and
// the default SQLite path from this one result, so they move together.
QString installationDir()
{
    const QString home = qEnvironmentVariable("ZELMAR_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    return QDir::homePath() + u"/.zelmar"_s;
}

// Where the demo database lives and how to reach it.
struct Target
{
    // Either "PG" or "SQLite". run() and serverKeys() branch on this exact text, so a new driver
    // needs a case in both.
    QString driverId;
    // For SQLite only the database field is filled, with an absolute file path. For PostgreSQL the
    // fields come from the connection string, and the password may come from the environment
    // instead.
    data::ConnectionSettings settings;
    QString description; // for messages: never holds the password
};

// "host=db port=5432 dbname=nomina user=zelmar", values optionally in single
// quotes, as libpq writes connection strings.
std::optional<Target> parsePgConnection(const QString &text, QString &error)
{
    Target target;
    target.driverId = u"PG"_s;
    QStringList options;
    QStringList shown;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        // Trailing blanks after the last pair end the loop here instead of being taken for a key
        // without a value.
        if (i >= n)
            break;
        // The key is everything up to the next equals sign, trimmed and lower-cased, and blanks
        // after the sign are skipped below. "Port = 5432" therefore reads the same as "port=5432".
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0) {
            error = u"la conexión de PostgreSQL se escribe con pares clave=valor"_s;
            return std::nullopt;
        }
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        // Quotes let a value hold blanks or be empty. Inside them a backslash takes the next
        // character literally, so 'it\'s' yields it's, and the escaped quote does not end the
        // value.
        if (i < n && text.at(i) == u'\'') {
            ++i;
            while (i < n && text.at(i) != u'\'') {
                if (text.at(i) == u'\\' && i + 1 < n)
                    ++i;
                value.append(text.at(i++));
            }
            // Reaching the end of the text here means no closing quote was found. The check must
            // come before the step over the quote, which would otherwise hide the missing one.
            if (i >= n) {
                error = u"falta cerrar una comilla en la conexión de PostgreSQL"_s;
                return std::nullopt;
            }
            ++i;
        } else {
            // An unquoted value ends at the first blank. Since blanks after the equals sign were
            // already skipped, an empty value has to be written as two single quotes, or the next
            // pair would be read as the value.
            while (i < n && !text.at(i).isSpace())
                value.append(text.at(i++));
        }
        if (key == u"host") {
            target.settings.server = value;
        } else if (key == u"port") {
            bool ok = false;
            target.settings.port = value.toInt(&ok);
            // toInt gives 0 for text that is no number, and the range test rejects 0, negatives
            // and anything above 65535. A port that is not given at all never gets here and keeps
            // the default of the settings.
            if (!ok || target.settings.port <= 0 || target.settings.port > 65535) {
                error = u"el puerto de PostgreSQL no es un número: "_s + value;
                return std::nullopt;
            }
        } else if (key == u"dbname") {
            target.settings.database = value;
        } else if (key == u"user") {
            target.settings.userName = value;
        } else if (key == u"password") {
            target.settings.password = value;
            // Skipping the rest of the loop body keeps the password out of `shown`, from which the
            // description printed to the user is built.
            continue;
        } else {
            // Passed on to libpq as written, quoted again.
            QString quoted = value;
            // Backslashes are doubled before the quotes are escaped. In the other order the
            // backslash added for each quote would itself be doubled, and the quote would end the
            // value early. For example it's becomes it\'s.
            quoted.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
            options.append(key + u"='"_s + quoted + u"'"_s);
        }
        shown.append(key + u'=' + value);
    }
    // dbname is the only key that must be present; host, port and user may be left out.
    if (target.settings.database.isEmpty()) {
        error = u"la conexión de PostgreSQL no indica dbname"_s;
        return std::nullopt;
    }
    // The pairs that have no field of their own travel as one text separated by semicolons, such
    // as sslmode='require';connect_timeout='5'.
    target.settings.options = options.join(u';');
    target.description = u"PostgreSQL "_s + shown.join(u' ');
    return target;
}

// First line of the file, without its line end.
std::optional<QString> readPasswordFile(const QString &fileName, QString &error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = u"no se pudo leer el archivo de contraseña "_s + fileName + u": "_s + file.errorString();
        return std::nullopt;
    }
    QString line = QString::fromUtf8(file.readLine());
    // Only line-end characters are cut, so a file saved with CR LF works and blanks that belong to
    // the password survive. An empty file and an empty first line both end in the error below.
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    if (line.isEmpty()) {
        error = u"la primera línea del archivo de contraseña "_s + fileName + u" está vacía"_s;
        return std::nullopt;
    }
    return line;
}

// Writes one section of an INI file with exactly the given keys, keeping
// every other section as it is, and leaves the file readable by its owner
// only (the server's and the session's settings may hold passwords).
bool writeIniSection(const QString &fileName, const QString &section, const IniKeys &keys, QString &error)
{
    // The whole file is read into memory and edited as lines. Nothing touches the file on disk
    // until commit() at the end, so an error on the way leaves the previous settings in place.
    QStringList lines;
    {
        QFile existing(fileName);
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly)) {
                // A file that exists but cannot be read stops the write. Going on with no lines
                // would replace the other sections with nothing.
                error = u"no se pudo leer "_s + fileName + u": "_s + existing.errorString();
                return false;
            }
            lines = QString::fromUtf8(existing.readAll()).split(u'\n');
            // Splitting text that ends in a line feed leaves one empty last element: "a\nb\n"
            // gives "a", "b" and "". It is dropped because the write at the end adds the final
            // line feed again; otherwise each run would add a blank line.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            for (QString &line : lines) {
                // Files with CR LF line ends are brought to plain LF, so that the whole file comes
                // out with one kind of line end.
                if (line.endsWith(u'\r'))
                    line.chop(1);
            }
        }
    }

    const auto isHeader = [](const QString &line) {
        const QString t = line.trimmed();
        return t.startsWith(u'[') && t.endsWith(u']');
    };
    const QString header = u'[' + section + u']';
    QStringList body{header};
    for (const auto &[key, value] : keys)
        body.append(key + u'=' + value);

    // Only the first section with this header is replaced. -1 means there is none, and the section
    // is then added at the end, after a blank line if the file does not already end in one.
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isHeader(lines.at(i)) && rtl::SameText(lines.at(i).trimmed(), header)) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(body);
    } else {
        qsizetype end = start + 1;
        while (end < lines.size() && !isHeader(lines.at(end)))
            ++end;
        // Blank lines before the next section stay where they were.
        while (end > start + 1 && lines.at(end - 1).trimmed().isEmpty())
            --end;
        lines.remove(start, end - start);
        for (qsizetype i = 0; i < body.size(); ++i)
            lines.insert(start + i, body.at(i));
    }

    // The settings hold the session's password and the database the staff:
    // folders made here are the owner's alone.
    if (!rtl::MakePrivatePath(QFileInfo(fileName).absolutePath())) {
        error = u"no se pudo crear la carpeta de "_s + fileName;
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader finds the
    // old settings or the new ones, not a half-written file. The permissions are narrowed before
    // any content is written, while the file is still empty.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = u"no se pudo escribir "_s + fileName + u": "_s + file.errorString();
        return false;
    }
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    // commit() also reports errors of the write above, which is why that call's result is not
    // looked at separately.
    if (!file.commit()) {
        error = u"no se pudo escribir "_s + fileName + u": "_s + file.errorString();
        return false;
    }
    return true;
}

// Turns the target into the keys of the alias section. A port of 0 or less is written as an empty
// value, and the Password key appears only when there is a password. Because writeIniSection()
// replaces the whole section, a password from an earlier run does not linger.
IniKeys serverKeys(const Target &target)
{
    if (target.driverId == u"SQLite")
        return {{u"Driver"_s, u"SQLite"_s}, {u"Database"_s, target.settings.database}};
    IniKeys keys{{u"Driver"_s, u"PG"_s},
                 {u"Database"_s, target.settings.database},
                 {u"Server"_s, target.settings.server},
                 {u"Port"_s, target.settings.port > 0 ? QString::number(target.settings.port) : QString()},
                 {u"User_Name"_s, target.settings.userName}};
    if (!target.settings.password.isEmpty())
        keys.emplace_back(u"Password"_s, target.settings.password);
    return keys;
}

// True when the database already holds any table of the suite.
bool pgHasSchema(data::TADConnection &connection)
{
    QStringList names;
    // The names are lower-cased on both sides of the comparison, since PostgreSQL folds unquoted
    // identifiers to lower case. Only the current schema is searched, so tables of the same name
    // in another schema do not count.
    for (const QString &table : appserver::schemaTables())
        names.append(u'\'' + table.toLower() + u'\'');
    data::TADQuery query;
    query.setConnection(&connection);
    query.setSQL({u"SELECT COUNT(*) AS N FROM information_schema.tables "
                  u"WHERE table_schema = current_schema() AND LOWER(table_name) IN ("_s
                  + names.join(u", "_s) + u')'});
    query.Open();
    // One table is enough: a partly created schema also counts as existing, and run() then asks
    // for --force before touching it.
    return query.FieldByName(u"N"_s).AsInteger() > 0;
}

// Tables are dropped in the reverse of schemaTables() order. IF EXISTS lets a partial schema pass,
// and CASCADE also removes what depends on a table, such as foreign keys and views. The caller has
// a transaction open, and PostgreSQL makes drops part of it.
void pgDropSchema(data::TADConnection &connection)
{
    QStringList tables = appserver::schemaTables();
    std::reverse(tables.begin(), tables.end());
    for (const QString &table : tables)
        connection.ExecSQL(u"DROP TABLE IF EXISTS "_s + table + u" CASCADE"_s);
}

// The database holds the password hashes: it is made readable by its
// owner only before SQLite opens it, and SQLite gives its journals the
// database's mode.
bool createPrivateFile(const QString &fileName, QString &error)
{
    // O_EXCL makes the call fail if anything already has this name, so the caller must remove an
    // old or empty file first. The mode is set at creation, leaving no moment in which others
    // could open the file. SQLite takes an empty file as a new database.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = u"no se pudo crear "_s + fileName;
        return false;
    }
    // The umask may only take bits away.
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
}

// Removes the database together with its side files, because a journal or WAL left behind could be
// applied to the new database of the same name. Files that are not there are passed over; the
// first one that cannot be deleted stops the loop.
bool removeSqliteFiles(const QString &database, QString &error)
{
    for (const QString &suffix : {QString(), u"-journal"_s, u"-wal"_s, u"-shm"_s}) {
        QFile file(database + suffix);
        if (file.exists() && !file.remove()) {
            error = u"no se pudo borrar "_s + file.fileName() + u": "_s + file.errorString();
            return false;
        }
    }
    return true;
}

// The order matters: arguments are checked first, then the target and a given password are
// resolved, and only then is a database touched. The settings come last, so a failed creation
// leaves both INI files as they were.
int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-bogus" is one unknown option, not five.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QString description =
        u"Crea la base de datos de demostración de la suite (dos empresas, sus empleados, contratos, calendarios y "
        u"configuración de avisos) y la configuración que la usa: el alias NOMINA de Version/Servidor.ini y la "
        u"sesión del usuario de demostración en Version/Sesion.ini. Cada vez que crea la base, el usuario de "
        u"demostración recibe una contraseña nueva (al azar, o la de --password-file), que queda en la sesión.\n"
        u"Estado de salida: 0 creada (o ya existía y no se tocó), 1 no se pudo crear, 2 uso incorrecto."_s;
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"Muestra esta ayuda."_s);
    const QCommandLineOption sqliteOption(u"sqlite"_s,
                                          u"Archivo de la base SQLite (por omisión "
                                          u"$ZELMAR_HOME/Datos/zelmar-demo.db)."_s,
                                          u"ARCHIVO"_s);
    const QCommandLineOption pgOption(u"pg"_s,
                                      u"Conexión de PostgreSQL, \"host=... port=... dbname=... user=...\"; la "
                                      u"contraseña, de la variable PGPASSWORD (o password=..., que otros usuarios "
                                      u"ven en la lista de procesos), pasa a Servidor.ini."_s,
                                      u"CONEXIÓN"_s);
    const QCommandLineOption employeesOption(u"employees"_s, u"Empleados por empresa (por omisión 300)."_s, u"N"_s,
                                             u"300"_s);
    const QCommandLineOption userOption(u"user"_s, u"Código del usuario de demostración (por omisión DEMO)."_s,
                                        u"CÓDIGO"_s, u"DEMO"_s);
    const QCommandLineOption passwordFileOption(
        u"password-file"_s,
        u"Toma la contraseña del usuario de demostración de la primera línea de ARCHIVO; sin "
        u"ella se genera una al azar y se escribe en el archivo de sesión."_s,
        u"ARCHIVO"_s);
    const QCommandLineOption sessionFileOption(u"session-file"_s,
                                               u"Archivo de sesión (por omisión "
                                               u"$ZELMAR_HOME/Version/Sesion.ini)."_s,
                                               u"ARCHIVO"_s);
    const QCommandLineOption forceOption(u"force"_s, u"Reemplaza una base de datos que ya existe."_s);
    const QList<QCommandLineOption> all{helpOption, sqliteOption,       pgOption,          employeesOption,
                                        userOption, passwordFileOption, sessionFileOption, forceOption};
    parser.addOptions(all);

    // parse() is used rather than process(), which would print its own message and leave the
    // program. This way the wording and the exit code 2 stay in this function.
    if (!parser.parse(arguments)) {
        complain(rtl::CommandLineError(parser) + u" (vea zelmar-demodata --help)"_s);
        return kExitUsage;
    }
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << rtl::CommandLineHelp(u"zelmar-demodata [opciones]"_s, description, all);
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        complain(u"argumento inesperado: "_s + parser.positionalArguments().constFirst());
        return kExitUsage;
    }
    if (parser.isSet(sqliteOption) && parser.isSet(pgOption)) {
        complain(u"indique --sqlite o --pg, no ambos"_s);
        return kExitUsage;
    }

    bool ok = false;
    appserver::DemoOptions options;
    options.employeesPerCompany = parser.value(employeesOption).toInt(&ok);
    if (!ok) {
        complain(u"--employees espera un número entero: "_s + parser.value(employeesOption));
        return kExitUsage;
    }
    // Blanks around the code are cut here, and the same trimmed value later goes into the session
    // section, so the session names the user that was handed to the generator.
    options.userCode = parser.value(userOption).trimmed();
    // The deadlines of the demo show every state.
    options.noticeHistory = true;

    const QString home = installationDir();
    options.pictureFolder = home + u"/Imagenes"_s;
    const QString versionDir = home + u"/Version"_s;
    const QString serverIni = versionDir + u"/Servidor.ini"_s;
    const QString sessionIni = parser.isSet(sessionFileOption) ? parser.value(sessionFileOption)
                                                               : versionDir + u"/Sesion.ini"_s;

    QString error;
    Target target;
    if (parser.isSet(pgOption)) {
        std::optional<Target> pg = parsePgConnection(parser.value(pgOption), error);
        if (!pg) {
            complain(error);
            return kExitUsage;
        }
        target = *pg;
        // A password on the command line is visible to every user of the
        // machine; libpq's variable is not, and the server's settings need it.
        if (target.settings.password.isEmpty())
            target.settings.password = qEnvironmentVariable("PGPASSWORD");
    } else {
        target.driverId = u"SQLite"_s;
        // A relative path is resolved against the current folder now, since the same text is
        // written to Servidor.ini and has to stay valid for programs started from elsewhere.
        target.settings.database = QFileInfo(parser.isSet(sqliteOption) ? parser.value(sqliteOption)
                                                                        : home + u"/Datos/zelmar-demo.db"_s)
                                       .absoluteFilePath();
        target.description = target.settings.database;
    }

    // The password is generated only once the database is known to be
    // (re)made, so that a kept database keeps working with its session.
    const bool passwordFromFile = parser.isSet(passwordFileOption);
    // The file is read before any database work, so a missing or empty password file ends the run
    // while an existing database is still untouched, even with --force.
    if (passwordFromFile) {
        std::optional<QString> password = readPasswordFile(parser.value(passwordFileOption), error);
        if (!password) {
            complain(error);
            return kExitUsage;
        }
        options.password = *password;
    }

    const bool force = parser.isSet(forceOption);
    data::TADConnection connection;
    connection.setName(u"DBDemo"_s);
    bool createdFile = false;
    try {
        connection.setDriverName(target.driverId);
        connection.setSettings(target.settings);
        if (target.driverId == u"SQLite") {
            const QFileInfo file(target.settings.database);
            // A file of zero bytes does not count as a database: it skips the --force question and
            // is removed further down, before the new file is created.
            if (file.exists() && file.size() > 0) {
                if (!force) {
                    say(u"La base de datos "_s + target.description
                        + u" ya existe y no se modificó (use --force para reemplazarla)."_s);
                    return kExitOk;
                }
                if (!removeSqliteFiles(target.settings.database, error)) {
                    complain(error);
                    return kExitFailure;
                }
            }
            if (!rtl::MakePrivatePath(file.absolutePath())) {
                complain(u"no se pudo crear la carpeta "_s + file.absolutePath());
                return kExitFailure;
            }
            // Checked on disk again, since a --force removal may already have taken the file away.
            // Whatever remains must go, because createPrivateFile() refuses an existing name.
            if (QFile::exists(file.absoluteFilePath()) && !QFile::remove(file.absoluteFilePath())) {
                complain(u"no se pudo reemplazar el archivo vacío "_s + file.absoluteFilePath());
                return kExitFailure;
            }
            if (!createPrivateFile(file.absoluteFilePath(), error)) {
                complain(error);
                return kExitFailure;
            }
            // Set only after this run has made the file, so that the handler below deletes nothing
            // it did not create.
            createdFile = true;
        }

        if (!passwordFromFile)
            options.password = appserver::randomPassword();

        // The check for tables, the drops and the new data share one transaction, which is final
        // only at Commit(). On PostgreSQL the old tables therefore stay until the new ones are
        // complete.
        connection.StartTransaction();
        if (target.driverId == u"PG" && pgHasSchema(connection)) {
            if (!force) {
                connection.Rollback();
                say(u"La base de datos "_s + target.description
                    + u" ya tiene las tablas de la suite y no se modificó (use --force para reemplazarlas)."_s);
                return kExitOk;
            }
            pgDropSchema(connection);
        }
        appserver::generateDemoData(connection, options);
        connection.Commit();
        connection.Close();
    } catch (const rtl::Exception &e) {
        // The connection is closed before the files are deleted, so that SQLite no longer has them
        // open. Removing the partial database lets the next run start afresh without --force.
        connection.Close();
        if (createdFile)
            removeSqliteFiles(target.settings.database, error);
        complain(u"no se pudo crear la base de datos de demostración: "_s + e.Message());
        return kExitFailure;
    }
    say(u"Base de datos de demostración creada: "_s + target.description + u" (2 empresas, "_s
        + QString::number(options.employeesPerCompany) + u" empleados por empresa)."_s);

    // Only the section of this alias is replaced in Servidor.ini; other aliases in the same file
    // keep their keys.
    if (!writeIniSection(serverIni, u"Alias "_s + kAlias, serverKeys(target), error)) {
        complain(error);
        return kExitFailure;
    }
    say(u"Configuración del servidor: "_s + serverIni + u" [Alias "_s + kAlias + u"]"_s);

    // A generated password must be written somewhere, or nobody could log in. One taken from a
    // file is already known to the user, so it is copied to a session file only if --session-file
    // asks for that; otherwise the last branch just names the password file.
    if (!passwordFromFile || parser.isSet(sessionFileOption)) {
        const IniKeys session{{u"Protocolo"_s, u"Local"_s},      {u"Alias"_s, kAlias},
                              {u"Servidor"_s, QString()},        {u"Usuario"_s, options.userCode},
                              {u"Password"_s, options.password}, {u"Empresa"_s, u"1"_s},
                              {u"Parametros"_s, QString()}};
        if (!writeIniSection(sessionIni, u"Sesion"_s, session, error)) {
            complain(error);
            return kExitFailure;
        }
        say(u"Sesión del usuario "_s + options.userCode + u" (con su contraseña): "_s + sessionIni);
    } else {
        say(u"Contraseña del usuario "_s + options.userCode + u": la del archivo "_s
            + parser.value(passwordFileOption));
    }
    return kExitOk;
}

} // namespace

// run() handles rtl::Exception only around the database work. Any other standard exception that
// escapes it becomes a message and exit code 1 here.
int main(int argc, char *argv[])
{
    rtl::QuietenLibraryNotices();
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zelmar-demodata"_s);
    try {
        return run(QCoreApplication::arguments());
    } catch (const std::exception &e) {
        complain(QString::fromUtf8(e.what()));
        return kExitFailure;
    }
}
