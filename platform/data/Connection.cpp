// The direct connection over QtSql: opening through the dialect, transactions, statements run and reused.
#include "Connection.h"

#include "Dialect.h"
#include "SqlText.h"

#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlField>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace data {

namespace {

// Fallback for a section without a Driver key. The suffixes are compared on a lowered copy, so
// "Main.DB" counts as a file, while a bare name such as "sales" is left as a server's database
// name.
bool looksLikeFile(const QString &database)
{
    const QString lower = database.toLower();
    return database.contains(u'/') || lower.endsWith(u".db") || lower.endsWith(u".sqlite")
        || lower.endsWith(u".sqlite3");
}

// "DBGnLibre: message", or the message alone for an unnamed connection.
QString named(const QObject &object, const QString &message)
{
    const QString name = object.objectName();
    return name.isEmpty() ? message : name + u": "_s + message;
}

} // namespace

ConnectionSettings ConnectionSettings::fromIniFile(const QString &fileName, const QString &section)
{
    const rtl::TIniFile ini(fileName);
    ConnectionSettings settings;
    settings.database = ini.ReadString(section, u"Database"_s, QString());
    settings.server = ini.ReadString(section, u"Server"_s, QString());
    settings.port = ini.ReadInteger(section, u"Port"_s, 0);
    settings.userName = ini.ReadString(section, u"User_Name"_s, QString());
    settings.password = ini.ReadString(section, u"Password"_s, QString());

    // A database file named relative to the settings file lives beside it,
    // wherever the program was started from.
    const QString driver = ini.ReadString(section, u"Driver"_s, QString());
    // A Driver key decides by itself: with Driver=PG even a name ending in ".db" is kept as
    // written. The look of the name counts only when the key is empty.
    const bool sqlite = rtl::SameText(driver, u"SQLite"_s) || (driver.isEmpty() && looksLikeFile(settings.database));
    if (sqlite && !settings.database.isEmpty() && settings.database != u":memory:"
        && QFileInfo(settings.database).isRelative()) {
        // For /opt/app/app.ini and "data/main.db" this gives /opt/app/data/main.db. The special
        // name ":memory:" is excluded above because it would otherwise become a path on disk.
        settings.database = QDir(QFileInfo(fileName).absolutePath()).filePath(settings.database);
    }
    return settings;
}

// QtSql keeps its connections in a process-wide registry under their names, and adding a name
// twice replaces the first. The UUID gives each object an entry of its own.
TADConnection::TADConnection(QObject *owner)
    : QObject(owner)
    , m_connectionName(u"zelmar-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TADConnection::~TADConnection()
{
    // Unlike Close(), this emits no connectedChanged, so no slot is called for an object half
    // destroyed.
    closeQuietly();
}

void TADConnection::setDriverName(const QString &driverName)
{
    // Looked up before anything is closed: an unknown name raises with the open connection, the
    // old name and the old dialect untouched.
    std::unique_ptr<Dialect> dialect = Dialect::forDriver(driverName);
    if (!dialect)
        throw EDatabaseError(named(*this, u"unknown driver '"_s + driverName + u"' (known: SQLite, PG, MSSQL, ORA)"_s));
    Close();
    m_driverName = driverName;
    m_dialect = std::move(dialect);
}

void TADConnection::setSettings(const ConnectionSettings &settings)
{
    Close();
    m_settings = settings;
}

bool TADConnection::Connected() const
{
    // The false keeps QtSql from opening a closed connection as a side effect of asking for it.
    // The registry is checked first, since a failed Open or a Close leaves no entry.
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

void TADConnection::setConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void TADConnection::Open()
{
    if (Connected())
        return;
    // Runs ahead of dialect(), so a driver or settings changed by an override still apply to this
    // connect.
    beforeConnect();
    const Dialect &d = dialect();
    if (!QSqlDatabase::isDriverAvailable(d.qtDriver())) {
        throw EDatabaseError(
            named(*this, u"the Qt SQL driver "_s + d.qtDriver() + u" for "_s + m_driverName + u" is not installed"_s));
    }

    // A registration left closed goes first, so that the driver is the
    // current one.
    closeQuietly();
    {
        // QtSql wants no handle left when a connection is removed. Hence the block around db, and
        // on failure the empty handle assigned before removeDatabase; the message is taken first
        // because the error goes with the handle.
        QSqlDatabase db = QSqlDatabase::addDatabase(d.qtDriver(), m_connectionName);
        d.configure(db, m_settings);
        if (!db.open()) {
            const QString message = errorText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw EDatabaseError(named(*this, u"cannot connect to the database: "_s + message));
        }
    }
    m_inTransaction = false;

    try {
        {
            // The handle lives in its own block so that none is held here while the handler runs
            // or the connection is removed again.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            d.prepareSession(db);
        }
        // The connection already counts as open here, so statements the handler runs on it pass
        // through Open() at once instead of connecting again.
        if (m_afterConnect)
            m_afterConnect(*this);
    } catch (...) {
        closeQuietly();
        throw;
    }
    // Reached only when both the session setup and the handler succeeded; a connect that fails in
    // either is closed without any signal.
    Q_EMIT connectedChanged(true);
}

void TADConnection::Close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    // Read before closing, because a registration may exist without being open. Such a leftover is
    // removed too, but listeners hear only of a connection that was really open.
    const bool wasOpen = Connected();
    closeQuietly();
    if (wasOpen)
        Q_EMIT connectedChanged(false);
}

void TADConnection::closeQuietly() noexcept
{
    // Queries go before their connection.
    m_runInScope.clear();
    m_statements.clear();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // Confined to this block, like the rollback query within it, so that both are gone before
        // removeDatabase below.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen() && m_inTransaction) {
            // Work nobody committed is not kept.
            if (m_transactionByStatement) {
                // A transaction begun by the dialect's own text is unknown to the driver object,
                // so it is ended by text as well. The result is not looked at, as the close
                // follows either way.
                QSqlQuery rollback(db);
                rollback.exec(u"ROLLBACK"_s);
            } else {
                db.rollback();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_inTransaction = false;
}

void TADConnection::setAfterConnect(std::function<void(TADConnection &)> handler)
{
    m_afterConnect = std::move(handler);
}

int TADConnection::ExecSQL(const QString &statement)
{
    // With no parameters given, a statement that contains a marker raises the "not found" error of
    // execute().
    return ExecSQL(statement, TParams());
}

int TADConnection::ExecSQL(const QString &statement, const TParams &params)
{
    return execute(statement, params).numRowsAffected();
}

void TADConnection::StartTransaction()
{
    Open();
    if (m_inTransaction)
        throw EDatabaseError(named(*this, u"a transaction is already active"_s));
    const Dialect &d = dialect();
    const QString begin = d.beginTransaction(m_isolation);
    // A dialect with its own opening text uses that instead of the driver's call. The flags are
    // set only after the text has run, so a failed start leaves no transaction marked active, and
    // Commit, Rollback and closing later use the same way out.
    if (!begin.isEmpty()) {
        executePositional(begin, {});
        m_transactionByStatement = true;
        m_inTransaction = true;
        return;
    }
    QSqlDatabase db = database();
    if (!db.transaction())
        raise(u"cannot start a transaction"_s, db.lastError());
    m_transactionByStatement = false;
    m_inTransaction = true;
    const QString isolation = d.transactionIsolation(m_isolation);
    if (!isolation.isEmpty()) {
        // The isolation statement runs inside the transaction just begun. If it fails, the
        // transaction is undone, so the caller is not left in one at another level than asked for.
        try {
            executePositional(isolation, {});
        } catch (...) {
            db.rollback();
            m_inTransaction = false;
            throw;
        }
    }
}

void TADConnection::Commit()
{
    if (!m_inTransaction || !Connected())
        throw EDatabaseError(named(*this, u"no transaction is active"_s));
    // Whatever the outcome, the transaction is over: a failed COMMIT rolls
    // back on every server.
    m_inTransaction = false;
    if (m_transactionByStatement) {
        try {
            executePositional(u"COMMIT"_s, {});
        } catch (const rtl::Exception &) {
            // The cleanup swallows its own errors, so the caller gets the reason the COMMIT
            // failed.
            rollbackAfterFailedCommit();
            throw;
        }
        return;
    }
    QSqlDatabase db = database();
    if (!db.commit()) {
        // Copied before the cleanup, which may run another statement on the same connection and
        // replace the last error.
        const QSqlError error = db.lastError();
        rollbackAfterFailedCommit();
        raise(u"cannot commit"_s, error);
    }
}

void TADConnection::rollbackAfterFailedCommit() noexcept
{
    try {
        if (dialect().failedCommitKeepsTransaction())
            executePositional(u"ROLLBACK"_s, {});
    } catch (const rtl::Exception &) {
        // Closing the connection rolls back what is left.
    }
}

void TADConnection::Rollback()
{
    if (!m_inTransaction || !Connected())
        throw EDatabaseError(named(*this, u"no transaction is active"_s));
    // Cleared before the attempt, so that even after a failed rollback the object accepts a new
    // StartTransaction.
    m_inTransaction = false;
    if (m_transactionByStatement) {
        executePositional(u"ROLLBACK"_s, {});
        return;
    }
    QSqlDatabase db = database();
    if (!db.rollback())
        raise(u"cannot roll back"_s, db.lastError());
}

QSqlDatabase TADConnection::database()
{
    Open();
    return QSqlDatabase::database(m_connectionName, false);
}

const Dialect &TADConnection::dialect() const
{
    if (!m_dialect)
        throw EDatabaseError(named(*this, u"no driver is set"_s));
    return *m_dialect;
}

QSqlQuery TADConnection::execute(const QString &statement, const TParams &params)
{
    // Escapes are expanded first, so that markers inside an expanded escape are turned into "?"
    // too. The names in positional.markers then give the order of the values.
    const sql::PositionalStatement positional = sql::toPositional(sql::expandEscapes(statement, m_driverName));
    const Dialect &d = dialect();
    QVariantList values;
    values.reserve(static_cast<qsizetype>(positional.markers.size()));
    // All values are converted before anything is sent: a missing or unconvertible parameter
    // raises without opening the connection.
    for (const QString &name : positional.markers) {
        const TParam *param = params.FindParam(name);
        if (param == nullptr)
            throw EDatabaseError(u"Parameter '"_s + name + u"' not found"_s);
        try {
            values.append(d.toDatabase(param->Value(), param->DataType()));
        } catch (rtl::Exception &e) {
            // The caught object itself is changed and rethrown, so the error keeps its type and
            // gains the parameter's name.
            e.setMessage(u"Parameter '"_s + name + u"': "_s + e.Message());
            throw;
        }
    }
    return executePositional(positional.text, values);
}

QSqlQuery TADConnection::executePositional(const QString &text, const QVariantList &values)
{
    // A false from executeReused means the kept statement is busy; the text then goes on below
    // with a query of its own.
    if (m_reuseScopes > 0 && dialect().reusesPreparedStatements()) {
        QSqlQuery reused;
        if (executeReused(text, values, reused))
            return reused;
    }
    QSqlDatabase db = database();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // QtSql takes a ':' or '?' in a comment for a marker.
    QString sent = sql::blankMarkersInComments(text);
    if (!values.isEmpty() && dialect().inlinesParameters()) {
        QStringList literals;
        literals.reserve(values.size());
        for (const QVariant &value : values) {
            // The field carries the value's type, by which the driver chooses how to write the
            // literal, quoting included.
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            literals.append(db.driver()->formatValue(field));
        }
        sent = sql::substituteMarkers(sent, literals);
    }

    bool ok = false;
    // A refusing scope is also a reuse scope, so executeReused has been tried already. This branch
    // serves the text whose kept statement is busy, and has to repeat the write check for its
    // fresh query.
    if (m_refusingScopes > 0 && dialect().reusesPreparedStatements()) {
        // Prepared first, so that a write is refused before it runs.
        ok = query.prepare(sent);
        if (ok && dialect().statementChangesData(query))
            refuseWrite();
        if (ok) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
    } else if (values.isEmpty() || dialect().inlinesParameters()) {
        ok = query.exec(sent);
    } else {
        // A failed prepare would otherwise surface later as a meaningless
        // "Parameter count mismatch".
        ok = query.prepare(sent);
        if (ok) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
    }
    if (!ok)
        raise(QString(), query.lastError());
    return query;
}

bool TADConnection::executeReused(const QString &text, const QVariantList &values, QSqlQuery &result)
{
    QSqlDatabase db = database();
    auto found = m_statements.find(text);
    if (found != m_statements.end()) {
        // A result not yet read at all counts as busy too, since its position is before the first
        // row. Only one read past its last row, or finished, may be run again.
        const QSqlQuery &kept = found->second.query;
        // Rows still to be read belong to whoever ran it last.
        if (kept.isActive() && kept.isSelect() && kept.at() != QSql::AfterLastRow)
            return false;
    } else {
        if (m_statements.size() >= kMaxReusedStatements) {
            // At the limit the statement with the smallest lastUse goes: with uses numbered 5, 9
            // and 12, the one at 5. The scan is linear but never covers more than
            // kMaxReusedStatements entries.
            const auto oldest = std::min_element(
                m_statements.begin(), m_statements.end(),
                [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; });
            m_statements.erase(oldest);
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql::blankMarkersInComments(text)))
            raise(QString(), query.lastError());
        // Asked once, at preparation, and stored with the statement for all later runs.
        const bool changesData = dialect().statementChangesData(query);
        found = m_statements.emplace(text, ReusedStatement{std::move(query), 0, changesData}).first;
    }
    ReusedStatement &statement = found->second;
    // Checked at each run and not only at preparation, because the statement may have been kept by
    // an earlier scope that allowed writes.
    if (m_refusingScopes > 0 && statement.changesData)
        refuseWrite();
    statement.lastUse = ++m_useCount;
    // Binding by position overwrites the values of the previous run, so the caller must pass one
    // value for each marker.
    for (qsizetype i = 0; i < values.size(); ++i)
        statement.query.bindValue(static_cast<int>(i), values[i]);
    if (!statement.query.exec()) {
        // Copied first, because erasing the entry destroys the query the error comes from; found
        // and statement are invalid afterwards.
        const QSqlError error = statement.query.lastError();
        // Prepared anew next time.
        m_statements.erase(found);
        raise(QString(), error);
    }
    m_runInScope.push_back(text);
    // The caller's query shares the kept one's statement and result (what
    // QtSql's deprecated copy does); the scope's contract is what makes the
    // sharing safe: the caller is done with it when the scope ends.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    result = statement.query;
    QT_WARNING_POP
    return true;
}

void TADConnection::finishReused() noexcept
{
    for (const QString &text : m_runInScope) {
        const auto found = m_statements.find(text);
        // A text may be missing here: it can have been evicted for a newer one, or dropped by a
        // later failed run, after it was noted. One noted twice is simply finished twice.
        if (found != m_statements.end())
            found->second.query.finish();
    }
    m_runInScope.clear();
}

void TADConnection::refuseWrite() const
{
    // The text SQLite gives a write on a read-only connection.
    throw EDatabaseError(u"attempt to write a readonly database"_s);
}

TADConnection::StatementReuse::StatementReuse(TADConnection &connection, Writes writes)
    : m_connection(connection)
    , m_writes(writes)
{
    // Scopes nest, so both are counters and not flags. An inner refusing scope within an allowing
    // one blocks writes just until it ends.
    ++m_connection.m_reuseScopes;
    if (m_writes == Writes::Refused)
        ++m_connection.m_refusingScopes;
}

TADConnection::StatementReuse::~StatementReuse()
{
    if (m_writes == Writes::Refused)
        --m_connection.m_refusingScopes;
    // Only the outermost scope ends the reads; an inner one leaves them to the scopes around it.
    if (--m_connection.m_reuseScopes == 0)
        m_connection.finishReused();
}

void TADConnection::StatementReuse::finish()
{
    // Ends the reads of every statement noted since the outermost scope began, including those
    // started before this scope when scopes are nested.
    m_connection.finishReused();
}

void TADConnection::executeReusing(QSqlQuery &query, QString &preparedText, const QString &text,
                                   const QVariantList &values)
{
    if (values.isEmpty() || dialect().inlinesParameters()) {
        // The query is about to be replaced by one that holds no reusable preparation, so the next
        // call with values must prepare again.
        preparedText.clear();
        query = executePositional(text, values);
        return;
    }
    if (preparedText != text) {
        // Cleared before and set only after a successful prepare: if anything raises in between,
        // the next call does not take the query for a prepared one.
        preparedText.clear();
        query = QSqlQuery(database());
        query.setForwardOnly(true);
        if (!query.prepare(sql::blankMarkersInComments(text)))
            raise(QString(), query.lastError());
        preparedText = text;
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values[i]);
    if (!query.exec())
        raise(QString(), query.lastError());
}

QString TADConnection::errorText(const QSqlError &error) const
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = u"unknown database error"_s;
    // An empty password must be skipped, since replacing an empty string would put the mask
    // between all the characters.
    if (!m_settings.password.isEmpty())
        // Servers fold unquoted names, so the password may come back in
        // another case.
        text.replace(m_settings.password, u"********"_s, Qt::CaseInsensitive);
    return text;
}

void TADConnection::raise(const QString &context, const QSqlError &error) const
{
    // The text passes through errorText, so the password is masked here too. With a context the
    // message reads "cannot commit: ...", without one it is the driver's text alone.
    const QString message = errorText(error);
    throw EDatabaseError(context.isEmpty() ? message : context + u": "_s + message);
}

} // namespace data
