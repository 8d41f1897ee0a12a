// The demo database of the benchmarks that time the real server, opened bare as well, and their main().
#pragma once

#include "appserver/demo/DemoData.h"
#include "platform/data/Connection.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QString>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace bench {

// The database file of a benchmark in its temporary `folder`.
inline QString databaseIn(const QTemporaryDir &folder)
{
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    return folder.filePath(QStringLiteral("bench.db"));
}

// A new SQLite demo database in the file `database`, laid out around
// `today`, with `employeesPerCompany` employees in each company and the demo
// user's `password`; answers the settings that open it.
inline data::ConnectionSettings makeDemoDatabase(const QString &database, QDate today, int employeesPerCompany,
                                                 const QString &password)
{
    data::TADConnection connection;
    connection.setDriverName(QStringLiteral("SQLite"));
    data::ConnectionSettings settings;
    settings.database = database;
    connection.setSettings(settings);
    appserver::DemoOptions options;
    options.today = today;
    options.employeesPerCompany = employeesPerCompany;
    options.password = password;
    appserver::generateDemoData(connection, options);
    return settings;
}

// A plain QtSql connection named `name` to the SQLite file `database`, for
// the bare statements the server is measured against; closed and removed
// when it goes.
class BareDatabase
{
public:
    BareDatabase(const QString &name, const QString &database)
        : m_name(name)
        , m_database(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name))
    {
        m_database.setDatabaseName(database);
        if (!m_database.open())
            throw std::runtime_error("cannot open the database");
    }
    ~BareDatabase()
    {
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    BareDatabase(const BareDatabase &) = delete;
    BareDatabase &operator=(const BareDatabase &) = delete;

    QSqlDatabase &database() { return m_database; }

private:
    QString m_name;
    QSqlDatabase m_database;
};

// The benchmark `name` as a program: `run` under a core application, a
// failure printed on standard error with status 1.
template<typename Run>
int runProgram(int argc, char **argv, const char *name, Run &&run)
{
    QCoreApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

} // namespace bench
