// The backends every database test runs on (SQLite and the PostgreSQL test cluster) and the fixture for one.
#pragma once

#include "tests/common/TestEnvironment.h"

#include "platform/data/Connection.h"
#include "platform/rtl/Exceptions.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace testing_db {

// The databases every database test runs on: SQLite on a file of its own,
// and PostgreSQL from the test cluster that CTest starts
// (scripts/pg-cluster.sh, details in $ZELMAR_PG_CONFIG).
enum class Backend { SQLite, PG };

// "SQLite" / "PG": the system's driver identifier, and the name of the
// test's parameter row.
QString driverIdOf(Backend backend);
std::string backendParamName(const ::testing::TestParamInfo<Backend> &info);
inline void PrintTo(Backend backend, std::ostream *os)
{
    *os << driverIdOf(backend).toStdString();
}

// The rows of INSTANTIATE_TEST_SUITE_P for a suite that runs on every
// backend.
inline auto allBackends()
{
    return ::testing::Values(Backend::SQLite, Backend::PG);
}

// A test on one backend. SetUp gives it a database nobody else uses: a new
// SQLite file in a temporary folder, or a schema of its own in the
// PostgreSQL test database (search_path set by the connection options, so
// that every connection made from settings() lands there; it is dropped in
// TearDown). Without the cluster's details the PostgreSQL rows fail, saying
// how to run them.
class BackendTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override;
    void TearDown() override;

    Backend backend() const { return GetParam(); }
    QString driverId() const { return driverIdOf(GetParam()); }
    bool isSqlite() const { return GetParam() == Backend::SQLite; }
    const data::ConnectionSettings &settings() const { return m_settings; }

    // The test's connection, named "DBTest" (connects on first use).
    data::TADConnection &connection();
    // Another connection to the same database.
    std::unique_ptr<data::TADConnection> newConnection(const QString &name = QStringLiteral("DBOther")) const;

    // Runs statements on the test's connection; a failure fails the test
    // with the database's message.
    void exec(const QString &statement);

private:
    data::ConnectionSettings m_settings;
    std::optional<QTemporaryDir> m_folder;
    QString m_schema;
    std::unique_ptr<data::TADConnection> m_connection;
};

// The column type of an auto-increment key on a backend: SQLite's INTEGER
// PRIMARY KEY AUTOINCREMENT, PostgreSQL's identity column.
QString autoIncrementKey(Backend backend);

// A table with a unique name, made on construction and dropped when the
// scope ends (also when the test fails). `columns` is the column list as
// CREATE TABLE takes it.
class TableScope
{
public:
    TableScope(data::TADConnection &connection, const QString &prefix, const QString &columns);
    ~TableScope();
    TableScope(const TableScope &) = delete;
    TableScope &operator=(const TableScope &) = delete;

    const QString &name() const { return m_name; }
    // "SELECT ... FROM <name> ..." with %1 standing for the table.
    QString sql(const QString &text) const { return text.arg(m_name); }

private:
    data::TADConnection &m_connection;
    QString m_name;
};

// A name no other test uses: prefix, process id, a random part; lower case,
// as PostgreSQL folds unquoted names.
QString uniqueName(const QString &prefix);

// Success, or the exception's message as the failure: for
// ASSERT_TRUE(succeeds([&] { query.Open(); })).
template<typename F>
::testing::AssertionResult succeeds(F &&action)
{
    try {
        action();
        return ::testing::AssertionSuccess();
    } catch (const rtl::Exception &e) {
        return ::testing::AssertionFailure() << "raised: " << e.Message().toStdString();
    }
}

// The message of the rtl::Exception the action raises; a failure when it
// raises none.
template<typename F>
::testing::AssertionResult raisesDatabaseError(F &&action, QString *message = nullptr)
{
    try {
        action();
    } catch (const data::EDatabaseError &e) {
        if (message != nullptr)
            *message = e.Message();
        return ::testing::AssertionSuccess();
    } catch (const rtl::Exception &e) {
        return ::testing::AssertionFailure() << "raised another error: " << e.Message().toStdString();
    }
    return ::testing::AssertionFailure() << "raised nothing";
}

} // namespace testing_db
