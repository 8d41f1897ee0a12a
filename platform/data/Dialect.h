// Dialect: everything that differs between the database kinds (SQLite, PostgreSQL, SQL Server and Oracle over ODBC).
#pragma once

#include "Field.h"

#include "platform/variant/Variant.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace data {

class TADConnection;

// What differs between the database kinds, in one place per backend:
// DialectSqlite.cpp, DialectPostgres.cpp, DialectOdbc.cpp (SQL Server and
// Oracle through ODBC).
class Dialect
{
public:
    virtual ~Dialect();

    // The system's driver identifier: "SQLite", "PG", "MSSQL", "ORA".
    virtual QString driverId() const = 0;
    // The QtSql driver that serves it.
    virtual QString qtDriver() const = 0;
    // Applies the settings to a QSqlDatabase before it opens.
    virtual void configure(QSqlDatabase &db, const struct ConnectionSettings &settings) const;
    // Runs right after the driver has connected, before the AfterConnect
    // handler: functions the system's statements need (CHR on SQLite), the
    // session's time zone and encoding.
    virtual void prepareSession(QSqlDatabase &db) const;
    // A result column as the dataset layer types it.
    virtual TFieldDef fieldDefOf(const QSqlField &field) const;
    // The statement that starts a transaction at the isolation level, or an
    // empty text to use the driver's transaction call.
    virtual QString beginTransaction(int isolation) const;
    // The statement that starts a transaction that only reads, ended by
    // "COMMIT" or "ROLLBACK": PostgreSQL "BEGIN READ ONLY", which the server
    // enforces; SQLite "BEGIN DEFERRED", which takes no write lock (the
    // connection refuses the writes, see StatementReuse). Empty: the
    // connection's ordinary transaction (StartTransaction).
    virtual QString beginReadOnlyTransaction() const;
    // A SELECT that must lock the rows it reads until the transaction ends
    // (and, on SQL Server, the range a missing row would go into) takes
    // lockTableHint() right after the locked table's name in FROM and
    // lockRowsSuffix() at its end; each dialect fills the one its server
    // takes. SQL Server: the hint " WITH (UPDLOCK, HOLDLOCK)"; PostgreSQL
    // and Oracle: the suffix " FOR UPDATE"; SQLite: neither, since its
    // transaction start takes the write lock.
    virtual QString lockTableHint() const;
    virtual QString lockRowsSuffix() const;

    // Run right after the driver's own transaction call (when
    // beginTransaction gives no text): sets the isolation level of the
    // transaction just begun. Empty for the server's default.
    virtual QString transactionIsolation(int isolation) const;
    // True where a failed statement spoils the whole transaction
    // (PostgreSQL), so that one statement that may fail runs under a
    // savepoint.
    virtual bool failedStatementAbortsTransaction() const;
    // True where a COMMIT that fails may leave its transaction open (SQLite,
    // for a deferred constraint or a busy or full database), so that the
    // connection rolls it back itself.
    virtual bool failedCommitKeepsTransaction() const;

    // True where parameter values are best written into the statement as
    // literals, quoted by the driver itself (PostgreSQL: its driver prepares
    // on the server, which takes no DDL, types a parameter only from its
    // context, and cannot free the statement in a transaction a failure
    // has spoiled). Elsewhere they are bound to a prepared statement.
    virtual bool inlinesParameters() const;
    // True where a prepared statement of any kind (transaction control and
    // pragmas too) may be kept and run again with new values, each run
    // seeing the data as it is then (SQLite): TADConnection::StatementReuse.
    virtual bool reusesPreparedStatements() const;
    // Whether a statement prepared on this dialect would change the
    // database (SQLite asks the statement); false where it cannot tell.
    virtual bool statementChangesData(const QSqlQuery &prepared) const;

    // Locks across processes that the server keeps itself, by name, held by
    // the connection until let go or closed (PostgreSQL's advisory locks,
    // per schema); see NamedLock, which keeps a lock row where there are
    // none. tryServerLock gives whether the connection holds the lock now;
    // both raise EDatabaseError where hasServerLocks is false.
    virtual bool hasServerLocks() const;
    virtual bool tryServerLock(TADConnection &connection, const QString &name) const;
    virtual void serverUnlock(TADConnection &connection, const QString &name) const;

    // The columns of the result the query has just produced, by default
    // fieldDefOf each field of its record. SQLite reads the declared column
    // types instead, since its driver types columns by their first value.
    virtual std::vector<TFieldDef> resultFields(const QSqlQuery &query) const;
    // A value as read from a result column, converted to what the dataset
    // holds for the column's type (a null value reads as Null; dates as
    // varDate). Raises EDatabaseError for a value that does not read as
    // the column's type.
    virtual variant::Variant fromDatabase(const QVariant &value, const TFieldDef &field) const;
    // A value for a parameter or a cached update, by the declared type
    // (ftUnknown: by the value's own type). Null and Empty give a null of
    // that type; an array raises EDatabaseError. PostgreSQL and SQLite take
    // date-times as text "yyyy-MM-dd HH:mm:ss.zzz" so that no time zone
    // shifts them; SQLite stores dates that way too (at 00:00:00.000), so
    // that comparisons and BETWEEN work on the stored text.
    virtual QVariant toDatabase(const variant::Variant &value, TFieldType type) const;
    // The INSERT of cached updates, with one "?" per column. With a
    // returning column the statement returns the value the database gave
    // it as a result row where the dialect can (PostgreSQL "RETURNING", SQL
    // Server "OUTPUT INSERTED"); elsewhere the driver's last insert id
    // serves (SQLite). No columns: a row of defaults.
    virtual QString insertStatement(const QString &table, const QStringList &columns, const QString &returning) const;

    // The dialect for a driver identifier (case-insensitive); nullptr when
    // there is none.
    static std::unique_ptr<Dialect> forDriver(const QString &driverId);
};

} // namespace data
