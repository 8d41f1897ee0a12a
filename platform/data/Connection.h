// TADConnection, the data-access library's direct database connection over QtSql, and where its settings come from.
#pragma once

#include "ColumnStore.h"
#include "DataPacket.h"
#include "DataTypes.h"
#include "Params.h"

#include "platform/variant/Variant.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace data {

class Dialect;

// Where a connection goes. Read from the installation's settings, never
// built in; the password is never logged or shown.
struct ConnectionSettings
{
    QString database; // SQLite: the file; PostgreSQL / ODBC: the database name
    QString server;   // host name or socket folder (PostgreSQL), ODBC server
    int port = 0;     // 0: the driver's default
    QString userName;
    QString password;
    QString options; // driver connect options, as QSqlDatabase takes them

    // Reads section `section` of an INI file: Database, Server, Port,
    // User_Name and Password (missing keys read as empty). Relative SQLite
    // paths are resolved against the file's folder; a database is taken for
    // an SQLite file when the section's Driver is SQLite or, without a
    // Driver, when its name has a '/' or ends in .db, .sqlite or .sqlite3.
    static ConnectionSettings fromIniFile(const QString &fileName, const QString &section);
};

enum TADTxIsolation : std::uint8_t { xiUnspecified, xiReadCommitted, xiRepeatableRead, xiSerializable };

// A direct database connection of the data-access library, over QtSql.
//
// DriverName is the system's driver identifier: "SQLite" (QSQLITE), "PG"
// (QPSQL), "MSSQL" and "ORA" (QODBC), compared without regard to case. It
// selects the dialect: conditional escapes, session statements, the
// functions registered on SQLite (CHR, ...).
//
// The connection opens on first use by a query (or Open) and never prompts
// for a login. After every connect the AfterConnect handler runs; an error
// there closes the connection again and propagates. Database errors raise
// EDatabaseError carrying the driver's message (never the password).
//
// A connection belongs to the thread that opened it.
class TADConnection : public QObject
{
    Q_OBJECT

public:
    explicit TADConnection(QObject *owner = nullptr);
    ~TADConnection() override;

    QString Name() const { return objectName(); }
    void setName(const QString &name) { setObjectName(name); }

    const QString &DriverName() const { return m_driverName; }
    // Raises EDatabaseError for an identifier without a driver; closes an
    // open connection first.
    void setDriverName(const QString &driverName);
    const ConnectionSettings &Settings() const { return m_settings; }
    void setSettings(const ConnectionSettings &settings);
    bool LoginPrompt() const { return false; }

    bool Connected() const;
    void setConnected(bool connected);
    void Open();
    void Close();
    void setAfterConnect(std::function<void(TADConnection &)> handler);

    // Runs one statement (no result rows expected) with the parameters by
    // name; returns the number of rows affected (-1 when unknown).
    int ExecSQL(const QString &statement);
    int ExecSQL(const QString &statement, const TParams &params);

    // Transactions at Isolation (SQLite: always serializable, and the write
    // lock is taken at the start). Nesting is not supported: a second
    // StartTransaction raises EDatabaseError, and so do Commit and Rollback
    // without one. Closing the connection rolls an open transaction back.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }
    TADTxIsolation Isolation() const { return m_isolation; }
    void setIsolation(TADTxIsolation isolation) { m_isolation = isolation; }

    // For the queries of this layer.
    QSqlDatabase database();
    // Raises EDatabaseError while no driver is set.
    const Dialect &dialect() const;

    // Runs a statement for the queries of this layer: opens the connection,
    // expands the escapes for this driver and binds every marker to the
    // parameter of its name (by the parameter's declared type; a marker
    // without a parameter raises EDatabaseError). Raises EDatabaseError with
    // the driver's message on failure.
    QSqlQuery execute(const QString &statement, const TParams &params);
    // The same for a text already in "?" form, with one value per marker.
    QSqlQuery executePositional(const QString &text, const QVariantList &values);
    // As executePositional for a statement run many times: `query` is run
    // again when `preparedText` says it holds this text prepared already,
    // and prepared anew otherwise (both are updated). Dialects that inline
    // parameters send the whole text each time.
    void executeReusing(QSqlQuery &query, QString &preparedText, const QString &text, const QVariantList &values);
    // The driver's message of a failure, the password masked.
    QString errorText(const QSqlError &error) const;

    // While one lives, the statements this connection runs (execute,
    // executePositional, and the reads and transactions built on them) are
    // prepared once and kept, keyed by their text, for the next run of the
    // same text in a later scope: where the dialect reuses prepared
    // statements (SQLite); elsewhere nothing changes. Its owner promises
    // that no query handed out within the scope is used after it: the
    // scope's end (or finish()) ends their reads, as destroying them would.
    // A statement that fails is not kept; closing the connection drops
    // every kept one. A text whose kept statement is still being read
    // (the same text run again within one read) gets one of its own.
    //
    // With Writes::Refused, a statement that would change the database (as
    // the prepared statement itself says: SQLite) is refused before it runs,
    // with the database's own read-only error, for as long as the scope
    // lives; transaction control passes.
    class StatementReuse
    {
    public:
        enum class Writes { Allowed, Refused };
        explicit StatementReuse(TADConnection &connection, Writes writes = Writes::Allowed);
        ~StatementReuse();
        StatementReuse(const StatementReuse &) = delete;
        StatementReuse &operator=(const StatementReuse &) = delete;
        // Ends the reads of the statements run so far within the scope
        // (their locks on SQLite go), keeping them prepared.
        void finish();

    private:
        TADConnection &m_connection;
        Writes m_writes;
    };
    // How many prepared statements a connection keeps at most.
    static constexpr std::size_t kMaxReusedStatements = 64;
    // How many it keeps now (tests).
    std::size_t reusedStatementCount() const { return m_statements.size(); }
    // Runs a statement as execute() does and reads all its rows, typed by the
    // dialect; a column the driver could not type takes the type of its first
    // value (integer when it has none). Raises EDatabaseError with
    // `noRowsMessage` when the statement returns no result set.
    DataPacket selectRows(const QString &statement, const TParams &params, const QString &noRowsMessage);
    // The same, handed to `sink` in pieces of `chunkRows` rows while they are
    // read (rows the sink leaves in the vector are dropped), the last piece
    // marked; a result without rows gives one empty last piece. The fields
    // are the same for every piece: rows wait until each column the driver
    // could not type has shown a value (or the rows end). An error of the
    // sink stops the read and propagates.
    using RowChunkSink =
        std::function<void(const std::vector<TFieldDef> &fields, std::vector<RecordValues> &rows, bool last)>;
    void selectRowsInChunks(const QString &statement, const TParams &params, const QString &noRowsMessage,
                            std::size_t chunkRows, const RowChunkSink &sink);
    // As selectRows, the rows stored straight into columns (one per field)
    // as they are read, with no record held whole.
    struct ColumnResult
    {
        std::vector<TFieldDef> fields;
        ColumnStore columns;
    };
    ColumnResult selectColumns(const QString &statement, const TParams &params, const QString &noRowsMessage);

Q_SIGNALS:
    void connectedChanged(bool connected);

protected:
    // Runs each time Open is about to connect, before the driver is asked;
    // an error raised here stops the connect and propagates.
    virtual void beforeConnect() {}

private:
    [[noreturn]] void raise(const QString &context, const QSqlError &error) const;
    void closeQuietly() noexcept;
    // Where the dialect says a failed COMMIT leaves its transaction open,
    // rolls it back, as the servers do themselves.
    void rollbackAfterFailedCommit() noexcept;
    // executePositional through a kept statement; false when the text's kept
    // statement is still being read.
    bool executeReused(const QString &text, const QVariantList &values, QSqlQuery &result);
    void finishReused() noexcept;

    [[noreturn]] void refuseWrite() const;

    struct ReusedStatement
    {
        QSqlQuery query;
        std::uint64_t lastUse = 0;
        bool changesData = false;
    };
    std::unordered_map<QString, ReusedStatement> m_statements;
    std::vector<QString> m_runInScope; // texts run since the scope began
    int m_reuseScopes = 0;
    int m_refusingScopes = 0;
    std::uint64_t m_useCount = 0;

    QString m_driverName;
    ConnectionSettings m_settings;
    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    std::function<void(TADConnection &)> m_afterConnect;
    TADTxIsolation m_isolation = xiUnspecified;
    bool m_inTransaction = false;
    bool m_transactionByStatement = false; // begun by the dialect's text, not the driver's call
};

} // namespace data
