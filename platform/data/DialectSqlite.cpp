// The SQLite dialect: the busy wait of writers, the CHR function, declared column types, immediate transactions.
#include "Dialect.h"
#include "Dialect_p.h"

#include "Connection.h"

#include "platform/rtl/Strings.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <unordered_map>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

// Writers wait this long for another connection's write lock instead of
// failing at once with "database is locked". SQLite's waiting is not fair: a
// writer among several busy ones (sequence numbers drawn by every session of
// the daemon) can be passed over for seconds on a loaded machine, and failing
// a draw costs more than waiting for it.
constexpr int kBusyTimeoutMs = 30000;

// CHR(n): the character with Unicode code point n, as on PostgreSQL and
// Oracle. NULL gives NULL; a code that is no character is an error.
void sqliteChr(sqlite3_context *context, int /*argc*/, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 code = sqlite3_value_int64(argv[0]);
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        const QByteArray message = "CHR: " + QByteArray::number(code) + " is no character code";
        sqlite3_result_error(context, message.constData(), static_cast<int>(message.size()));
        return;
    }
    const auto ucs4 = static_cast<char32_t>(code);
    const QByteArray utf8 = QString::fromUcs4(&ucs4, 1).toUtf8();
    // SQLite takes its own copy through sqlite3_malloc, so no buffer of ours
    // has to outlive the call.
    void *copy = sqlite3_malloc(static_cast<int>(utf8.size()));
    if (copy == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    std::memcpy(copy, utf8.constData(), static_cast<std::size_t>(utf8.size()));
    sqlite3_result_text(context, static_cast<const char *>(copy), static_cast<int>(utf8.size()), sqlite3_free);
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

sqlite3_stmt *statementHandle(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    if (result == nullptr)
        return nullptr;
    const QVariant handle = result->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

// A column by its declared type ("SMALLINT", "CHAR(8)", "TIMESTAMP"), in the
// order SQLite's own affinity rules use, with the standard names first.
TFieldDef fieldOfDeclaredType(const QString &name, const QString &declared)
{
    static const QRegularExpression form(uR"(^\s*([A-Z0-9_ ]*?)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"_s);
    const QString upper = rtl::UpperCase(declared);
    const QRegularExpressionMatch match = form.match(upper);
    const QString base = match.hasMatch() ? match.captured(1).simplified() : upper.simplified();
    const int width = match.hasMatch() ? match.captured(2).toInt() : 0;

    TFieldDef def;
    def.name = name;
    const auto is = [&base](std::initializer_list<const char16_t *> names) {
        return std::any_of(names.begin(), names.end(), [&base](const char16_t *n) { return base == QStringView(n); });
    };

    if (is({u"SMALLINT", u"INT2", u"TINYINT"})) {
        def.dataType = ftSmallint;
    } else if (is({u"BIGINT", u"INT8"})) {
        def.dataType = ftLargeint;
    } else if (base.contains(u"INT")) {
        def.dataType = ftInteger;
    } else if (is({u"CHAR", u"CHARACTER", u"NCHAR", u"NATIONAL CHARACTER"})) {
        // CHAR alone is CHAR(1) in SQL.
        return detail::textField(name, width > 0 ? width : 1, true);
    } else if (base.contains(u"CHAR")) {
        return detail::textField(name, width, false);
    } else if (base.contains(u"CLOB") || base.contains(u"TEXT") || base == u"MEMO") {
        def.dataType = ftMemo;
    } else if (base == u"DATE") {
        def.dataType = ftDate;
    } else if (base == u"TIME") {
        def.dataType = ftTime;
    } else if (base.startsWith(u"DATETIME") || base.startsWith(u"TIMESTAMP")) {
        def.dataType = ftDateTime;
    } else if (is({u"BOOLEAN", u"BOOL", u"BIT"})) {
        def.dataType = ftBoolean;
    } else if (base.contains(u"BLOB") || base.contains(u"BINARY") || base == u"BYTEA") {
        def.dataType = ftBlob;
    } else {
        // REAL, FLOAT, DOUBLE, NUMERIC, DECIMAL, MONEY and anything else of
        // numeric affinity.
        def.dataType = ftFloat;
    }
    return def;
}

// The same few declared types come back with every read: each one's reading
// is kept, per thread (the daemon reads on one thread per session).
TFieldDef fieldOfKnownDeclaredType(const QString &name, const char *declared)
{
    constexpr std::size_t kMostKept = 256;
    thread_local std::unordered_map<std::string, TFieldDef> known;
    auto found = known.find(declared);
    if (found == known.end()) {
        if (known.size() >= kMostKept)
            known.clear();
        found = known.emplace(declared, fieldOfDeclaredType(QString(), QString::fromUtf8(declared))).first;
    }
    TFieldDef def = found->second;
    def.name = name;
    return def;
}

class SqliteDialect final : public Dialect
{
public:
    QString driverId() const override { return u"SQLite"_s; }
    QString qtDriver() const override { return u"QSQLITE"_s; }

    void configure(QSqlDatabase &db, const ConnectionSettings &settings) const override
    {
        db.setDatabaseName(settings.database);
        QString options = settings.options;
        if (!options.contains(u"QSQLITE_BUSY_TIMEOUT", Qt::CaseInsensitive)) {
            if (!options.isEmpty())
                options += u';';
            options += u"QSQLITE_BUSY_TIMEOUT="_s + QString::number(kBusyTimeoutMs);
        }
        db.setConnectOptions(options);
    }

    void prepareSession(QSqlDatabase &db) const override
    {
        sqlite3 *handle = sqliteHandle(db);
        if (handle == nullptr)
            throw EDatabaseError(u"The SQLite driver gives no database handle"_s);
        const int rc = sqlite3_create_function_v2(handle, "CHR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                  &sqliteChr, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw EDatabaseError(u"Cannot register CHR on SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(handle)));
        // Write-ahead log: a commit is one append to the log, readers do not
        // block the writer, and with synchronous NORMAL a commit survives the
        // death of the process (what a run's ledger needs after a kill); only
        // a power cut may lose the last commits, never corrupt the file. The
        // mode stays with the file; a read-only or in-memory database keeps
        // its own, which is no error.
        sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }

    std::vector<TFieldDef> resultFields(const QSqlQuery &query) const override
    {
        const QSqlRecord record = query.record();
        sqlite3_stmt *statement = statementHandle(query);
        std::vector<TFieldDef> fields;
        fields.reserve(static_cast<std::size_t>(record.count()));
        for (int i = 0; i < record.count(); ++i) {
            const char *declared = statement != nullptr ? sqlite3_column_decltype(statement, i) : nullptr;
            if (declared != nullptr && *declared != '\0') {
                fields.push_back(fieldOfKnownDeclaredType(record.fieldName(i), declared));
            } else {
                // An expression: its type comes from its values.
                TFieldDef def;
                def.name = record.fieldName(i);
                fields.push_back(def);
            }
        }
        return fields;
    }

    QVariant toDatabase(const Variant &value, TFieldType type) const override
    {
        switch (type) {
        case ftDate:
        case ftDateTime:
        case ftTimeStamp:
            if (value.isEmptyOrNull())
                return QVariant(QMetaType::fromType<QString>());
            return QVariant(detail::dateTimeText(value.toDate()));
        case ftTime:
            if (value.isEmptyOrNull())
                return QVariant(QMetaType::fromType<QString>());
            return QVariant(detail::dateTimeText(value.toDate()).mid(11));
        case ftUnknown:
            if ((value.vType() & variant::varTypeMask) == variant::varDate)
                return toDatabase(value, ftDateTime);
            return Dialect::toDatabase(value, type);
        default:
            return Dialect::toDatabase(value, type);
        }
    }

    QString beginTransaction(int /*isolation*/) const override
    {
        // Every SQLite transaction is serializable. IMMEDIATE takes the write
        // lock at once, so that two transactions that read and then write
        // queue up instead of one failing at its first write.
        return u"BEGIN IMMEDIATE"_s;
    }

    QString beginReadOnlyTransaction() const override { return u"BEGIN DEFERRED"_s; }

    bool failedCommitKeepsTransaction() const override { return true; }

    QString lockRowsSuffix() const override { return QString(); }

    // A kept statement recompiles itself when the schema changed.
    bool reusesPreparedStatements() const override { return true; }

    bool statementChangesData(const QSqlQuery &prepared) const override
    {
        sqlite3_stmt *statement = statementHandle(prepared);
        return statement == nullptr || sqlite3_stmt_readonly(statement) == 0;
    }
};

} // namespace

namespace detail {

std::unique_ptr<Dialect> makeSqliteDialect()
{
    return std::make_unique<SqliteDialect>();
}

} // namespace detail

} // namespace data
