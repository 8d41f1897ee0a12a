// The PostgreSQL dialect: catalogue types, advisory locks keyed by schema and name, the server's notices kept quiet.
#include "Dialect.h"
#include "Dialect_p.h"

#include "Connection.h"

#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

// Type OIDs of the PostgreSQL catalogue (pg_type), as QSqlField::typeID()
// reports them.
enum PgType : int {
    pgBool = 16,
    pgBytea = 17,
    pgChar = 18,
    pgName = 19,
    pgInt8 = 20,
    pgInt2 = 21,
    pgInt4 = 23,
    pgText = 25,
    pgOid = 26,
    pgFloat4 = 700,
    pgFloat8 = 701,
    pgMoney = 790,
    pgBpchar = 1042,
    pgVarchar = 1043,
    pgDate = 1082,
    pgTime = 1083,
    pgTimestamp = 1114,
    pgTimestampTz = 1184,
    pgNumeric = 1700,
    pgUuid = 2950,
};

// An advisory lock's key: the same in every process (qHash is seeded per
// process). Advisory locks are the database's, not the schema's: the schema
// is part of the key, so that two sets of tables in one database never
// share one.
qint64 advisoryKey(TADConnection &connection, const QString &name)
{
    const DataPacket schema = connection.selectRows(u"SELECT current_schema()"_s, {}, QString());
    const QByteArray text =
        ((schema.rows.empty() ? QString() : schema.rows.front().front().toString()) + u'|' + name).toUtf8();
    // FNV-1a, 64 bits, kept positive.
    quint64 hash = 1469598103934665603ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return static_cast<qint64>(hash & 0x7fffffffffffffffULL);
}

class PostgresDialect final : public Dialect
{
public:
    QString driverId() const override { return u"PG"_s; }
    QString qtDriver() const override { return u"QPSQL"_s; }

    void prepareSession(QSqlDatabase &db) const override
    {
        // The server's notices ("relation … already exists, skipping") would
        // reach the programs' standard error in English, for nothing to do.
        QSqlQuery(db).exec(u"SET client_min_messages = warning"_s);
        // The server's now() and current_date then agree with this
        // computer's clock. Stamps themselves travel without a zone.
        const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        const bool plain = !zone.isEmpty() && std::all_of(zone.cbegin(), zone.cend(), [](QChar c) {
            return c.isLetterOrNumber() || c == u'/' || c == u'_' || c == u'-' || c == u'+';
        });
        if (plain) {
            QSqlQuery query(db);
            // A zone the server does not know leaves its own default.
            query.exec(u"SET TIME ZONE '"_s + zone + u"'"_s);
        }
    }

    TFieldDef fieldDefOf(const QSqlField &field) const override
    {
        TFieldDef def;
        def.name = field.name();
        switch (field.typeID()) {
        case pgBool:
            def.dataType = ftBoolean;
            return def;
        case pgInt2:
            def.dataType = ftSmallint;
            return def;
        case pgInt4:
            def.dataType = ftInteger;
            return def;
        case pgInt8:
            def.dataType = ftLargeint;
            return def;
        // OIDs are unsigned 32-bit numbers, so the upper half of their range would not fit a
        // signed integer field.
        case pgOid:
            def.dataType = ftLongWord;
            return def;
        case pgFloat4:
        case pgFloat8:
        case pgNumeric:
            def.dataType = ftFloat;
            return def;
        // This type is what fromDatabase() looks for before it parses the driver's money text.
        case pgMoney:
            def.dataType = ftCurrency;
            return def;
        case pgBpchar:
            return detail::textField(def.name, field.length() > 0 ? field.length() : 1, true);
        case pgChar:
            return detail::textField(def.name, 1, true);
        // varchar(20) gives 20; a column without a limit passes 0.
        case pgVarchar:
            return detail::textField(def.name, field.length() > 0 ? field.length() : 0, false);
        // The server's name type holds at most 63 bytes.
        case pgName:
            return detail::textField(def.name, 63, false);
        // 32 hexadecimal digits and 4 hyphens make 36 characters.
        case pgUuid:
            return detail::textField(def.name, 36, true);
        case pgText:
            def.dataType = ftMemo;
            return def;
        case pgDate:
            def.dataType = ftDate;
            return def;
        case pgTime:
            def.dataType = ftTime;
            return def;
        case pgTimestamp:
        case pgTimestampTz:
            def.dataType = ftDateTime;
            return def;
        case pgBytea:
            def.dataType = ftBlob;
            return def;
        default:
            return Dialect::fieldDefOf(field);
        }
    }

    Variant fromDatabase(const QVariant &value, const TFieldDef &field) const override
    {
        // The driver reads money as text with its currency sign.
        if (field.dataType == ftCurrency && value.metaType().id() == QMetaType::QString && !value.isNull()) {
            // Works on a copy: "$1,234.50" becomes "1234.50" and reads as 1234.5. If the rest is
            // still no number, the untouched value goes on to the base conversion.
            QString digits = value.toString();
            digits.remove(QChar(u','));
            digits.remove(QChar(u'$'));
            bool ok = false;
            const double d = digits.trimmed().toDouble(&ok);
            if (ok)
                return Variant::fromCurrency(d);
        }
        return Dialect::fromDatabase(value, field);
    }

    QVariant toDatabase(const Variant &value, TFieldType type) const override
    {
        // With ftUnknown the value's own type decides, compared without its flag bits. A Null of
        // unknown type is therefore no stamp and takes the base path, as do ftDate and ftTime.
        const bool stamp = type == ftDateTime || type == ftTimeStamp
            || (type == ftUnknown && (value.vType() & variant::varTypeMask) == variant::varDate);
        if (!stamp)
            return Dialect::toDatabase(value, type);
        // The driver would send a QDateTime as a UTC instant, which the
        // server shifts into its session zone; a plain text is taken as the
        // wall-clock stamp it is.
        if (value.isEmptyOrNull())
            return QVariant(QMetaType::fromType<QString>());
        // Null and Empty have already left as a null string, so toDate() is asked only of a value
        // that is present.
        return QVariant(detail::dateTimeText(value.toDate()));
    }

    QString beginTransaction(int isolation) const override
    {
        switch (isolation) {
        case xiReadCommitted:
            return u"BEGIN ISOLATION LEVEL READ COMMITTED"_s;
        case xiRepeatableRead:
            return u"BEGIN ISOLATION LEVEL REPEATABLE READ"_s;
        case xiSerializable:
            return u"BEGIN ISOLATION LEVEL SERIALIZABLE"_s;
        // Without a level in the text, the session's default isolation applies.
        default:
            return u"BEGIN"_s;
        }
    }

    QString beginReadOnlyTransaction() const override { return u"BEGIN READ ONLY"_s; }

    bool failedStatementAbortsTransaction() const override { return true; }

    bool hasServerLocks() const override { return true; }

    bool tryServerLock(TADConnection &connection, const QString &name) const override
    {
        const DataPacket answer = connection.selectRows(u"SELECT CASE WHEN pg_try_advisory_lock("_s
                                                            + QString::number(advisoryKey(connection, name))
                                                            + u") THEN 1 ELSE 0 END"_s,
                                                        {}, QString());
        return !answer.rows.empty() && answer.rows.front().front().toInteger() == 1;
    }

    void serverUnlock(TADConnection &connection, const QString &name) const override
    {
        connection.selectRows(u"SELECT pg_advisory_unlock("_s + QString::number(advisoryKey(connection, name)) + u')',
                              {}, QString());
    }
    bool inlinesParameters() const override { return true; }

    QString insertStatement(const QString &table, const QStringList &columns, const QString &returning) const override
    {
        // PostgreSQL takes RETURNING as the last clause, so it is added behind the complete base
        // statement: "ID" appends " RETURNING ID". The name goes in as given, without quoting.
        QString text = Dialect::insertStatement(table, columns, returning);
        if (!returning.isEmpty())
            text += u" RETURNING "_s + returning;
        return text;
    }
};

} // namespace

namespace detail {

// The class is local to this source, so other code obtains it here and owns the new object.
std::unique_ptr<Dialect> makePostgresDialect()
{
    return std::make_unique<PostgresDialect>();
}

} // namespace detail

} // namespace data
