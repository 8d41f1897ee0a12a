// The application-server fixture: demo databases on either backend, their server settings, the daemon's log waited for.
#include "AppServerFixture.h"

#include "appserver/demo/DemoData.h"
#include "platform/com/LoginRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace testing_appserver {

// Makes the test's database, an SQLite file in the given folder or a freshly named PostgreSQL
// schema, and puts a server over it, in this process or as a daemon. create fills m_settings,
// which connect, serverConfig and writeServerIni read, so it has to run first. The in-process
// server gets the schema through the connect options; the daemon gets an ini file plus PGOPTIONS.
// TearDown stops the daemon before the members go, so the schema is dropped and the folder removed
// after it has ended.
void DemoDatabase::create(Backend backend, const QString &folder)
{
    m_backend = backend;
    m_driverId = testing_db::driverIdOf(backend);
    if (backend == Backend::SQLite) {
        m_settings.database = folder + u"/demo.db"_s;
    } else {
        const QString config = qEnvironmentVariable("ZELMAR_PG_CONFIG");
        ASSERT_FALSE(config.isEmpty()) << "ZELMAR_PG_CONFIG is not set: run the PostgreSQL rows through ctest, "
                                          "which starts the test cluster (scripts/pg-cluster.sh)";
        const data::ConnectionSettings cluster = data::ConnectionSettings::fromIniFile(config, u"PG"_s);
        const QString schema = testing_db::uniqueName(u"zr"_s);
        {
            data::TADConnection admin;
            admin.setName(u"DBAdmin"_s);
            admin.setDriverName(u"PG"_s);
            admin.setSettings(cluster);
            ASSERT_TRUE(testing_db::succeeds([&] { admin.ExecSQL(u"CREATE SCHEMA "_s + schema); }));
        }
        // Set only once the schema exists: the destructor drops whatever m_schema names, and a
        // failed CREATE returns above with it still empty.
        m_schema = schema;
        m_settings = cluster;
        // Unqualified table names land in the test's schema on every connection made with these
        // settings. For a schema zr1 the text is options='-c search_path=zr1'; the quotes keep the
        // space inside one value.
        m_settings.options = u"options='-c search_path="_s + m_schema + u"'"_s;
    }

    const std::unique_ptr<data::TADConnection> connection = connect(u"DBDemo"_s);
    appserver::DemoOptions options;
    // Read here and not again, which is why setNoticeHistory has to come before create.
    options.employeesPerCompany = m_employees;
    options.noticeHistory = m_noticeHistory;
    options.userCode = kUser;
    options.password = kPassword;
    // The generator makes the schema itself.
    ASSERT_TRUE(testing_db::succeeds([&] { appserver::generateDemoData(*connection, options); }));
}

DemoDatabase::~DemoDatabase()
{
    // Empty on SQLite, and also when create stopped before its schema was made.
    if (m_schema.isEmpty())
        return;
    data::TADConnection admin;
    admin.setName(u"DBAdmin"_s);
    admin.setDriverName(u"PG"_s);
    // The same cluster and login, but without the search_path that points at the schema about to
    // go.
    data::ConnectionSettings plain = m_settings;
    plain.options.clear();
    admin.setSettings(plain);
    // EXPECT, because an ASSERT returns from the function and cannot be used in a destructor.
    EXPECT_TRUE(testing_db::succeeds([&] { admin.ExecSQL(u"DROP SCHEMA "_s + m_schema + u" CASCADE"_s); }));
}

std::unique_ptr<data::TADConnection> DemoDatabase::connect(const QString &name) const
{
    auto connection = std::make_unique<data::TADConnection>();
    connection->setName(name);
    connection->setDriverName(m_driverId);
    connection->setSettings(m_settings);
    return connection;
}

// The entry is keyed by kAlias, the alias that loginArray names, so a login finds this database.
appserver::ServerConfig DemoDatabase::serverConfig() const
{
    appserver::ServerConfig config;
    config.databases.emplace(kAlias, appserver::ServerConfig::Database{m_driverId, m_settings});
    return config;
}

QString DemoDatabase::writeServerIni(const QString &folder, const QString &extraSections) const
{
    const QString fileName = folder + u"/Servidor.ini"_s;
    QFile file(fileName);
    // Truncate lets a second call replace the whole file, as a reload test does with a running
    // daemon. EXPECT, since ASSERT needs a function returning void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fileName.toStdString();
    // Narrowed before the first line is written, as the text may hold the database password.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTextStream out(&file);
    out << u"[Alias "_s << kAlias << u"]\n"_s;
    out << u"Driver="_s << m_driverId << u'\n';
    out << u"Database="_s << m_settings.database << u'\n';
    // Server, port, user and password are written only when set; a port of 0 counts as not set.
    if (!m_settings.server.isEmpty())
        out << u"Server="_s << m_settings.server << u'\n';
    if (m_settings.port != 0)
        out << u"Port="_s << m_settings.port << u'\n';
    if (!m_settings.userName.isEmpty())
        out << u"User_Name="_s << m_settings.userName << u'\n';
    if (!m_settings.password.isEmpty())
        out << u"Password="_s << m_settings.password << u'\n';
    // Both texts follow the alias section, so each must open with a section header of its own, or
    // its keys would fall under the section before it. The stream is destroyed before the file, so
    // everything is flushed by the time the caller has the name.
    out << extraSections << m_extraSettings;
    return fileName;
}

QProcessEnvironment DemoDatabase::daemonEnvironment() const
{
    // Starts from the test's own environment, and on SQLite returns it unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The settings file has no connect options; libpq takes the schema from here.
    if (!m_schema.isEmpty())
        environment.insert(u"PGOPTIONS"_s, u"-c search_path="_s + m_schema);
    return environment;
}

void AppServerTestBase::createDatabase(Backend backend)
{
    ASSERT_TRUE(m_folder.isValid());
    // A fatal failure inside create only leaves create; the wrapper makes it end this method as
    // well, and callers wrap this one in the same way.
    ASSERT_NO_FATAL_FAILURE(m_database.create(backend, m_folder.path()));
}

void AppServerTestBase::startDaemon(Listen listen, const QStringList &extraArguments, const QString &tlsCertificate,
                                    const QString &tlsKey)
{
    // Port 0 lets the system pick a free port, so the real address is known only from what the
    // daemon reports. The socket lies in the test's own folder, where no other test's daemon can
    // meet it.
    switch (listen) {
    case Listen::Tcp:
        startDaemonAt(u"localhost:0"_s, extraArguments, tlsCertificate, tlsKey);
        break;
    case Listen::AllInterfaces:
        startDaemonAt(u"0.0.0.0:0"_s, extraArguments, tlsCertificate, tlsKey);
        break;
    case Listen::Unix:
        startDaemonAt(u"unix:"_s + m_folder.filePath(u"appserverd.sock"_s), extraArguments, tlsCertificate, tlsKey);
        break;
    }
}

void AppServerTestBase::startDaemonAt(const QString &listenAddress, const QStringList &extraArguments,
                                      const QString &tlsCertificate, const QString &tlsKey)
{
    DaemonProcess::Options options;
    options.listen = listenAddress;
    // Written anew at each start, so setServerSettings counts only when called before it.
    options.configFile = m_database.writeServerIni(m_folder.path(), m_serverSettings);
    options.logFile = daemonLogFile();
    options.tlsCertificateFile = tlsCertificate;
    options.tlsKeyFile = tlsKey;
    options.extraArguments = extraArguments;
    options.environment = m_database.daemonEnvironment();
    // The new daemon is started and waited for before the pointer lets go of an earlier one, so
    // stop that one first when both use the same address.
    m_daemon = std::make_unique<DaemonProcess>(options);
    ASSERT_TRUE(m_daemon->started()) << m_daemon->failure().toStdString();
}

void AppServerTestBase::stopDaemon()
{
    // Nothing to do when no daemon was started or it has already ended, so TearDown may call this
    // after a test has stopped or killed it.
    if (!m_daemon || !m_daemon->running())
        return;
    ASSERT_EQ(m_daemon->terminate(), 0) << "the daemon did not end cleanly on SIGTERM";
}

QString AppServerTestBase::daemonLog() const
{
    // The daemon writes its log from a thread of its own, a moment after the
    // answer: wait until the file has not grown for longer than the writer's
    // longest pause.
    const QFileInfo info(daemonLogFile());
    QElapsedTimer timer;
    timer.start();
    // A new QFileInfo for each look, because one object keeps the size it read first. A missing
    // file counts as size 0.
    qint64 size = QFileInfo(info.filePath()).size();
    for (int quiet = 0; quiet < 6 && !timer.hasExpired(3000); ++quiet) {
        QThread::msleep(50);
        const qint64 now = QFileInfo(info.filePath()).size();
        if (now != size) {
            size = now;
            // The loop's increment makes this 0, so the count starts over: six looks in a row,
            // about 300 ms, must find the same size. A log that keeps growing is read anyway after
            // 3 s.
            quiet = -1;
        }
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void AppServerTestBase::TearDown()
{
    // Stopped here rather than left to the destructor of DaemonProcess, which drops the exit code.
    stopDaemon();
}

Variant loginArray(const QString &password)
{
    return com::LoginRequest{kAlias, kUser, password, u"U"_s, 1, com::kProgramCode, u"127.0.0.1"_s, u"DCOM"_s}.toArgs();
}

int programLogin(com::IAppServer &server, const QString &password, variant::VariantArray *args)
{
    // A named array, not a temporary, so the arguments can be handed back after the call.
    variant::VariantArray call{loginArray(password), Variant::createArray(0), Variant::fromOleStr(QString())};
    const int result = server.Invoke(u"ProgramLogin"_s, call).toInteger();
    if (args != nullptr)
        *args = std::move(call);
    return result;
}

void CheckedDatabaseTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
    // Needs the settings that create has just filled in.
    m_check = database().connect(m_checkName);
}

void CheckedDatabaseTest::TearDown()
{
    // The test's own connection goes first, so that no transaction left open on it can hold up the
    // daemon's end or the DROP SCHEMA.
    m_check.reset();
    AppServerTestBase::TearDown();
}

appserver::ServerConfig CheckedDatabaseTest::outboxConfig()
{
    appserver::ServerConfig config = database().serverConfig();
    config.mail.outboxFolder = outbox();
    config.mail.sender = QStringLiteral("avisos@zelmar.test");
    return config;
}

appserver::ServerConfig CheckedDatabaseTest::smtpConfig(int port)
{
    // outboxConfig is virtual, so what a derived test changes there reaches the SMTP settings too.
    // The outbox folder stays set; only the delivery is switched.
    appserver::ServerConfig config = outboxConfig();
    config.mail.delivery = appserver::ServerConfig::Mail::Delivery::Smtp;
    config.mail.host = QStringLiteral("127.0.0.1");
    config.mail.port = port;
    config.mail.timeoutSeconds = 10;
    return config;
}

std::unique_ptr<appserver::VIrAraduServer> CheckedDatabaseTest::loggedInServer(const appserver::ServerConfig &config)
{
    auto server = std::make_unique<appserver::VIrAraduServer>(config);
    // A result of 0 is a successful login. Any other marks the test as failed, but the server is
    // still returned.
    EXPECT_EQ(programLogin(*server), 0);
    return server;
}

} // namespace testing_appserver
