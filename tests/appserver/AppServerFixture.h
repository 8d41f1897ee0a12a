// The application-server tests' fixture: a demo database per test, its Servidor.ini, the demo login.
#pragma once

#include "DaemonProcess.h"

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "platform/com/AppServer.h"
#include "platform/com/ClassFactory.h"
#include "platform/data/Connection.h"
#include "tests/common/DatabaseFixture.h"
#include "tests/common/Refusal.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace testing_appserver {

using testing_db::Backend;

// The login the demo data is made with; the password is the test's own.
inline const QString kAlias = QStringLiteral("NOMINA");
inline const QString kUser = QStringLiteral("DEMO");
inline const QString kPassword = QStringLiteral("Pw-prueba-4711-ñandú");

// A demo database of one test (appserver::generateDemoData, its
// smallest size): an SQLite file in the
// test's folder, or a schema of its own in the PostgreSQL test cluster,
// dropped afterwards.
class DemoDatabase
{
public:
    // Fails the test (fatally) when the database cannot be made.
    void create(Backend backend, const QString &folder);
    ~DemoDatabase();

    Backend backend() const { return m_backend; }
    const QString &driverId() const { return m_driverId; }
    std::unique_ptr<data::TADConnection> connect(const QString &name = QStringLiteral("DBCheck")) const;

    // The server's settings for alias kAlias.
    appserver::ServerConfig serverConfig() const;
    // The same as a Servidor.ini in `folder` (readable by its owner only),
    // for the daemon.
    QString writeServerIni(const QString &folder, const QString &extraSections = {}) const;
    // Before create: the demo's ledger history (DemoOptions::noticeHistory)
    // and its employees per company (30 by default).
    void setNoticeHistory(bool on, int employeesPerCompany = 30)
    {
        m_noticeHistory = on;
        m_employees = employeesPerCompany;
    }
    // Further sections for that file (the mail settings of a test).
    void setExtraServerSettings(const QString &text) { m_extraSettings = text; }
    // What the daemon needs in its environment to land in the test's schema.
    QProcessEnvironment daemonEnvironment() const;

private:
    Backend m_backend = Backend::SQLite;
    QString m_driverId;
    data::ConnectionSettings m_settings;
    QString m_schema; // PostgreSQL only
    QString m_extraSettings;
    bool m_noticeHistory = false;
    int m_employees = 30;
};

// The daemon routes: TCP on a port the daemon picks (on loopback, or on
// every interface), or a unix socket.
enum class Listen { Tcp, Unix, AllInterfaces };

// A folder, a demo database and, when asked, a running daemon over it.
class AppServerTestBase : public ::testing::Test
{
protected:
    void TearDown() override;

    // Fatal failures when something does not come up.
    void createDatabase(Backend backend);
    void startDaemon(Listen listen, const QStringList &extraArguments = {}, const QString &tlsCertificate = {},
                     const QString &tlsKey = {});
    // The same at a given address (a daemon started again where the last one was).
    void startDaemonAt(const QString &listenAddress, const QStringList &extraArguments = {},
                       const QString &tlsCertificate = {}, const QString &tlsKey = {});

    // Sections added to the daemon's Servidor.ini ("[Acceso]\n...").
    void setServerSettings(const QString &sections) { m_serverSettings = sections; }

    const QTemporaryDir &folder() const { return m_folder; }
    DemoDatabase &database() { return m_database; }
    DaemonProcess &daemon() { return *m_daemon; }
    QString daemonLogFile() const { return m_folder.filePath(QStringLiteral("appserverd.log")); }
    QString daemonLog() const;

    // Stops the daemon; a fatal failure when it does not exit with 0.
    void stopDaemon();

private:
    QTemporaryDir m_folder;
    DemoDatabase m_database;
    QString m_serverSettings;
    std::unique_ptr<DaemonProcess> m_daemon;
};

// A demo database on the backend the test is run with, a connection of the
// test's own to it (named `checkName`) for looking at what the server wrote,
// and the server's settings for a run that delivers to the outbox or by SMTP.
class CheckedDatabaseTest : public AppServerTestBase, public ::testing::WithParamInterface<Backend>
{
protected:
    explicit CheckedDatabaseTest(QString checkName)
        : m_checkName(std::move(checkName))
    {
    }
    void SetUp() override;
    void TearDown() override;

    data::TADConnection &check() { return *m_check; }
    QString outbox() const { return folder().filePath(QStringLiteral("Salida")); }

    // The demo's settings delivering to outbox() from avisos@zelmar.test.
    virtual appserver::ServerConfig outboxConfig();
    // The same delivering by SMTP to 127.0.0.1:`port`, waiting 10 s at most.
    appserver::ServerConfig smtpConfig(int port);
    // A server in this process with those settings, the demo user logged in.
    std::unique_ptr<appserver::VIrAraduServer> loggedInServer(const appserver::ServerConfig &config);

private:
    QString m_checkName;
    std::unique_ptr<data::TADConnection> m_check;
};

// The server class in-process over `config`, for registering as the
// module's server (com::CoRegisterClassObject); counts the servers it made.
class DemoServerClass : public com::IClassFactory
{
public:
    explicit DemoServerClass(appserver::ServerConfig config)
        : m_config(std::move(config))
    {
    }
    std::unique_ptr<com::IAppServer> CreateInstance() override
    {
        ++created;
        return std::make_unique<appserver::VIrAraduServer>(m_config);
    }
    int created = 0;

private:
    appserver::ServerConfig m_config;
};

// The login array of "ProgramLogin" for the demo user.
variant::Variant loginArray(const QString &password = kPassword);
// ProgramLogin's result; `args` gets the arguments as they came back.
int programLogin(com::IAppServer &server, const QString &password = kPassword, variant::VariantArray *args = nullptr);

using testing_env::refusalOf;

} // namespace testing_appserver
