// zelmar-demodata as a program on each backend: filled, kept or replaced, owner-only files, hashes of its passwords.
#include "appserver/schema/Schema.h"
#include "appserver/security/PasswordHash.h"

#include "platform/data/Query.h"
#include "platform/rtl/IniFile.h"

#include "tests/common/DatabaseFixture.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;

namespace {

// Drives the program as a child process and judges it from outside: exit code, printed text, files
// and modes under a temporary home, and rows read back from the database. runDemoData turns one
// run into an Outcome; the tests then inspect the home with modeOf, TIniFile and storedHash.
// DemoCommand gives each test a fresh home, while successive runs inside one test share it, so
// that a later run meets what an earlier one left. DemoCommandBackend repeats the fill, keep and
// replace sequence on the fixture's database, closing its own connection before each later run.
struct Outcome
{
    // Stays -1 when the program did not start, crashed or ran out of time, so it can't be mistaken
    // for the 0, 1 or 2 that the tests expect.
    int exitCode = -1;
    QString output; // stdout and stderr
};

// Blocks until the program ends. The output is filled in only after a normal exit, so a crashed or
// timed-out run reports -1 and an empty text.
Outcome runDemoData(const QString &home, const QStringList &arguments)
{
    QProcess process;
    // Starts from the test's own environment, so the child keeps its search paths, and changes
    // only the home. The test process itself is not affected.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ZELMAR_HOME"_s, home);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELMAR_DEMODATA_EXE), arguments);
    Outcome outcome;
    // The limit is in milliseconds, two minutes. waitForFinished also returns false when the
    // program could not be started, and the exit status sorts out a crash, whose exit code means
    // nothing.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    // All of stdout comes first and then all of stderr, so the text doesn't show the order in
    // which the two were written. The tests only search it for substrings.
    outcome.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return outcome;
}

// Returns 0 for a file that can't be examined, so comparing with 0600 fails for a missing file as
// well as for a wrong mode.
unsigned modeOf(const QString &fileName)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return 0;
    // The mask drops the file type and the special bits: a regular file with st_mode 0100600 gives
    // 0600.
    return static_cast<unsigned>(info.st_mode) & 0777U;
}

// Returns void because ASSERT_TRUE needs it; a failed open leaves this function only, and the
// calling test goes on with the failure recorded. The directory must exist already. The QFile
// destructor flushes and closes, so the content is on disk before the program is started.
void writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The stored hash of the user, read through a connection of its own.
QString storedHash(const QString &driverId, const data::ConnectionSettings &settings, const QString &user)
{
    // Declared before the query, so the query is destroyed first and never outlives the connection
    // it points to.
    data::TADConnection connection;
    connection.setDriverName(driverId);
    connection.setSettings(settings);
    data::TADQuery query;
    query.setConnection(&connection);
    query.setSQL({u"SELECT PAS_HASH FROM GN_USUAR WHERE COD_USUA = :U"_s});
    query.ParamByName(u"U"_s).setAsString(user);
    query.Open();
    // Trimmed so that blank padding from the column doesn't become part of the hash.
    return query.FieldByName(u"PAS_HASH"_s).AsString().trimmed();
}

// Sets nothing but the file name; the other settings keep their defaults.
data::ConnectionSettings sqliteFile(const QString &file)
{
    data::ConnectionSettings settings;
    settings.database = file;
    return settings;
}

// GoogleTest builds a new object for each test, so each one starts with an empty home, which
// QTemporaryDir removes at the end.
class DemoCommand : public ::testing::Test
{
protected:
    QString home() const { return m_home.path(); }
    QString path(const QString &relative) const { return m_home.filePath(relative); }

    QTemporaryDir m_home;
};

// Runs without a user or a password file, so the program has to choose both. The password is taken
// from the session file and then checked against the stored hash, which proves that the file holds
// the one really in use.
TEST_F(DemoCommand, GeneratedPasswordGoesOnlyToTheSessionFile)
{
    const Outcome run = runDemoData(home(), {u"--employees"_s, u"30"_s});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    const QString session = path(u"Version/Sesion.ini"_s);
    EXPECT_EQ(modeOf(session), 0600U);
    EXPECT_TRUE(run.output.contains(session)) << "says where the password went";
    const rtl::TIniFile ini(session);
    const QString password = ini.ReadString(u"Sesion"_s, u"Password"_s, QString());
    // Asserted, not just expected: every string contains the empty one, so with no password the
    // next check would fail for a misleading reason.
    ASSERT_EQ(password.size(), 20);
    EXPECT_FALSE(run.output.contains(password)) << "the password is never printed";
    EXPECT_EQ(ini.ReadString(u"Sesion"_s, u"Protocolo"_s, QString()), u"Local"_s);
    EXPECT_EQ(ini.ReadString(u"Sesion"_s, u"Alias"_s, QString()), u"NOMINA"_s);
    // Only the presence of this key matters here, whatever its value.
    EXPECT_TRUE(ini.ValueExists(u"Sesion"_s, u"Servidor"_s));
    EXPECT_EQ(ini.ReadString(u"Sesion"_s, u"Usuario"_s, QString()), u"DEMO"_s);
    EXPECT_EQ(ini.ReadString(u"Sesion"_s, u"Empresa"_s, QString()), u"1"_s);
    EXPECT_TRUE(ini.ValueExists(u"Sesion"_s, u"Parametros"_s));

    const QString database = path(u"Datos/zelmar-demo.db"_s);
    const rtl::TIniFile server(path(u"Version/Servidor.ini"_s));
    EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Driver"_s, QString()), u"SQLite"_s);
    EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Database"_s, QString()), database);
    EXPECT_EQ(modeOf(path(u"Version/Servidor.ini"_s)), 0600U);

    // Declared outside the lambda so that the value survives it; the assertion ends the test if
    // the read fails, before an empty hash is verified.
    QString hash;
    ASSERT_TRUE(succeeds([&] { hash = storedHash(u"SQLite"_s, sqliteFile(database), u"DEMO"_s); }));
    EXPECT_TRUE(appserver::verifyPassword(hash, password));
}

// The database holds the password hashes: it and its write-ahead log are
// its owner's only, whatever the umask, as a fresh file and as a replaced one.
TEST_F(DemoCommand, TheDatabaseAndItsJournalAreReadableByTheirOwnerOnly)
{
    // Under this umask a file created with the usual 0666 would end up 0644, so a result of 0600
    // has to come from the program. The child inherits the mask. Both runs finish and the mask is
    // restored before the first assertion, since an early return would leave it changed for later
    // tests.
    const mode_t saved = ::umask(022);
    const Outcome fresh = runDemoData(home(), {u"--employees"_s, u"30"_s});
    const Outcome forced = runDemoData(home(), {u"--employees"_s, u"30"_s, u"--force"_s});
    ::umask(saved);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output.toStdString();
    ASSERT_EQ(forced.exitCode, 0) << forced.output.toStdString();
    const QString database = path(u"Datos/zelmar-demo.db"_s);
    EXPECT_EQ(modeOf(database), 0600U);

    // SQLite keeps its write-ahead log and its index beside the database
    // while a connection is open.
    data::TADConnection connection;
    connection.setDriverName(u"SQLite"_s);
    connection.setSettings(sqliteFile(database));
    // A write inside an open transaction makes SQLite create both side files. The transaction must
    // stay open until they have been examined.
    ASSERT_TRUE(succeeds([&] {
        connection.StartTransaction();
        connection.ExecSQL(u"DELETE FROM GN_DLOGE"_s);
    }));
    // The suffix is added to the whole file name, giving zelmar-demo.db-wal and
    // zelmar-demo.db-shm.
    for (const QString &side : {u"-wal"_s, u"-shm"_s}) {
        SCOPED_TRACE(side.toStdString());
        EXPECT_TRUE(QFile::exists(database + side));
        EXPECT_EQ(modeOf(database + side), 0600U);
    }
    // Undoes the delete, which served only to cause a write.
    EXPECT_TRUE(succeeds([&] { connection.Rollback(); }));
}

TEST_F(DemoCommand, PasswordFileIsUsedAndCopiedNowhere)
{
    const QString secret = u"Mi clave de prueba ñ"_s;
    // The password is the first line without its CR LF. Its blanks and its non-ASCII letter must
    // survive, as the hash is verified below against exactly that text; the second line must play
    // no part.
    writeFile(path(u"clave.txt"_s), (secret + u"\r\nsegunda línea\n"_s).toUtf8());
    // The test doesn't create this directory, so a successful run also shows that the program
    // makes it.
    const QString database = path(u"otra/nomina.db"_s);

    const Outcome run = runDemoData(home(),
                                    {u"--sqlite"_s, database, u"--employees"_s, u"30"_s, u"--user"_s, u"ANA"_s,
                                     u"--password-file"_s, path(u"clave.txt"_s)});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(secret));
    // The caller already has the password, so no session file is written for it.
    EXPECT_FALSE(QFile::exists(path(u"Version/Sesion.ini"_s)));

    QString hash;
    ASSERT_TRUE(succeeds([&] { hash = storedHash(u"SQLite"_s, sqliteFile(database), u"ANA"_s); }));
    EXPECT_TRUE(appserver::verifyPassword(hash, secret));
    EXPECT_EQ(rtl::TIniFile(path(u"Version/Servidor.ini"_s)).ReadString(u"Alias NOMINA"_s, u"Database"_s, QString()),
              database);
}

// Two passwords tell which run wrote the database: after the second run the first one must still
// verify, and after the forced run the second one.
TEST_F(DemoCommand, ExistingDatabaseIsKeptUnlessForced)
{
    writeFile(path(u"uno.txt"_s), "primera-clave\n");
    writeFile(path(u"dos.txt"_s), "segunda-clave\n");
    const QString database = path(u"Datos/zelmar-demo.db"_s);
    // Ends with the option that takes a value, so each run must append the password file's path
    // first and any other option after it.
    const QStringList common{u"--employees"_s, u"30"_s, u"--password-file"_s};

    ASSERT_EQ(runDemoData(home(), common + QStringList{path(u"uno.txt"_s)}).exitCode, 0);

    const Outcome kept = runDemoData(home(), common + QStringList{path(u"dos.txt"_s)});
    // Keeping an existing database counts as success, and the message has to name the option that
    // replaces it.
    EXPECT_EQ(kept.exitCode, 0) << kept.output.toStdString();
    EXPECT_TRUE(kept.output.contains(u"--force"_s)) << kept.output.toStdString();
    EXPECT_TRUE(
        appserver::verifyPassword(storedHash(u"SQLite"_s, sqliteFile(database), u"DEMO"_s), u"primera-clave"_s));

    const Outcome forced = runDemoData(home(), common + QStringList{path(u"dos.txt"_s), u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.output.toStdString();
    EXPECT_TRUE(
        appserver::verifyPassword(storedHash(u"SQLite"_s, sqliteFile(database), u"DEMO"_s), u"segunda-clave"_s));
}

TEST_F(DemoCommand, ServerSettingsKeepTheirOtherSections)
{
    // Needed before writeFile, which creates no directories.
    QDir().mkpath(path(u"Version"_s));
    // The alias the program will write exists already, for another driver and with keys that
    // SQLite doesn't use, between two sections that must come through untouched.
    writeFile(path(u"Version/Servidor.ini"_s),
              "[Correo]\nServidor=smtp.local\nPuerto=25\n\n[Alias NOMINA]\nDriver=PG\nServer=viejo\n"
              "Password=vieja\n\n[Alias OTRA]\nDriver=SQLite\nDatabase=/tmp/otra.db\n");
    writeFile(path(u"clave.txt"_s), "clave\n");

    const Outcome run = runDemoData(home(), {u"--employees"_s, u"30"_s, u"--password-file"_s, path(u"clave.txt"_s)});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    const rtl::TIniFile server(path(u"Version/Servidor.ini"_s));
    EXPECT_EQ(server.ReadString(u"Correo"_s, u"Servidor"_s, QString()), u"smtp.local"_s);
    EXPECT_EQ(server.ReadString(u"Correo"_s, u"Puerto"_s, QString()), u"25"_s);
    EXPECT_EQ(server.ReadString(u"Alias OTRA"_s, u"Database"_s, QString()), u"/tmp/otra.db"_s);
    EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Driver"_s, QString()), u"SQLite"_s);
    // The alias section is replaced as a whole. If the new keys were merely merged in, the old
    // server and password would remain beside the SQLite driver.
    EXPECT_FALSE(server.ValueExists(u"Alias NOMINA"_s, u"Server"_s));
    EXPECT_FALSE(server.ValueExists(u"Alias NOMINA"_s, u"Password"_s));
}

// Exit code 2 stands for arguments the program can't accept and 1 for a run that failed. The cases
// share one home, so a file left by any of them would show in the checks that follow it.
TEST_F(DemoCommand, UsageErrorsChangeNothing)
{
    // A lone line ending makes the first line, and so the password, empty.
    writeFile(path(u"vacia.txt"_s), "\n");
    struct Case
    {
        const char *name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"both_backends", {u"--sqlite"_s, u"x.db"_s, u"--pg"_s, u"dbname=x"_s}},
        {"employees_not_a_number", {u"--employees"_s, u"mil"_s}},
        {"missing_password_file", {u"--password-file"_s, path(u"no-existe.txt"_s)}},
        {"empty_password_file", {u"--password-file"_s, path(u"vacia.txt"_s)}},
        {"pg_without_dbname", {u"--pg"_s, u"host=localhost"_s}},
        {"unknown_option", {u"--employes"_s, u"30"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = runDemoData(home(), c.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output.toStdString();
        EXPECT_FALSE(QFile::exists(path(u"Datos/zelmar-demo.db"_s)));
        EXPECT_FALSE(QFile::exists(path(u"Version/Servidor.ini"_s)));
    }
    // Five is a well-formed number but below the 30 employees the generator asks for, so this ends
    // as a failed run with code 1, not as a usage error.
    const Outcome tooFew = runDemoData(home(), {u"--employees"_s, u"5"_s});
    EXPECT_EQ(tooFew.exitCode, 1) << tooFew.output.toStdString();
    EXPECT_FALSE(QFile::exists(path(u"Datos/zelmar-demo.db"_s))) << "a failed run leaves no database behind";
    EXPECT_FALSE(QFile::exists(path(u"Version/Sesion.ini"_s)));
}

// The command on each backend: fills the database, keeps it on a second
// run and replaces it with --force.
class DemoCommandBackend : public BackendTest
{
protected:
    // Names the fixture's own database in the program's terms, so that both work on the same
    // tables. The PostgreSQL form is a list of key=value pairs separated by blanks and without
    // quoting, so none of these values may contain a blank.
    QStringList targetArguments() const
    {
        if (isSqlite())
            return {u"--sqlite"_s, settings().database};
        QString connection = u"host="_s + settings().server + u" dbname="_s + settings().database + u" user="_s
            + settings().userName;
        // Without a positive port the key is left out and the client library's default applies.
        if (settings().port > 0)
            connection += u" port="_s + QString::number(settings().port);
        // The test's own schema, as the fixture's connections use it. The
        // cluster trusts local connections, so the password only has to
        // reach the server's settings.
        connection += u' ' + settings().options + u" password="_s + kPgPassword;
        return {u"--pg"_s, connection};
    }

    // Runs on the fixture's connection and opens it again if it was closed; the test relies on
    // that after each run of the program.
    int count(const QString &statement)
    {
        data::TADQuery query;
        query.setConnection(&connection());
        query.setSQL({statement});
        query.Open();
        return query.Fields(0).AsInteger();
    }

    // Looked for in the server settings, where it must be, and in the output, where it must not.
    static inline const QString kPgPassword = u"secreto-pg"_s;
    // Holds the settings and the password file; the database itself is where the fixture's
    // settings say.
    QTemporaryDir m_home;
};

// Three runs with the same arguments, the last one with --force added. A marker row inserted after
// the first run shows whether the database was kept or replaced.
TEST_P(DemoCommandBackend, FillsKeepsAndReplaces)
{
    writeFile(m_home.filePath(u"clave.txt"_s), "clave-de-prueba\n");
    const QStringList arguments = targetArguments()
        + QStringList{u"--employees"_s, u"30"_s, u"--password-file"_s, m_home.filePath(u"clave.txt"_s)};

    const Outcome first = runDemoData(m_home.path(), arguments);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    // The number of employees is per company, and there are two: 2 x 30 = 60.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM BI_EMPLE"_s), 60);
    const rtl::TIniFile server(m_home.filePath(u"Version/Servidor.ini"_s));
    EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Driver"_s, QString()), driverId());
    EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Database"_s, QString()), settings().database);
    // Only the server backend has a host, a user and a password to record.
    if (!isSqlite()) {
        EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Server"_s, QString()), settings().server);
        EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"User_Name"_s, QString()), settings().userName);
        EXPECT_EQ(server.ReadString(u"Alias NOMINA"_s, u"Password"_s, QString()), kPgPassword);
        EXPECT_FALSE(first.output.contains(kPgPassword)) << first.output.toStdString();
    }

    // The program never writes this code, so the row can only come from here: it must survive the
    // second run and be gone after the forced one.
    exec(u"INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('OTRO', 'Marca de la prueba')"_s);
    // Releases the database before another process works on it. The count that follows connects
    // again, which is why the connection is closed once more before the forced run.
    connection().Close();
    const Outcome kept = runDemoData(m_home.path(), arguments);
    EXPECT_EQ(kept.exitCode, 0) << kept.output.toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG = 'OTRO'"_s), 1);

    connection().Close();
    const Outcome forced = runDemoData(m_home.path(), arguments + QStringList{u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.output.toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG = 'OTRO'"_s), 0);
    // One row in total shows that the forced run filled the table anew and didn't just delete the
    // marker.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_PROGR"_s), 1);
    EXPECT_TRUE(appserver::verifyPassword(storedHash(driverId(), settings(), u"DEMO"_s), u"clave-de-prueba"_s));
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoCommandBackend, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
