// The dialect of SQL Server ("MSSQL") and Oracle ("ORA") through ODBC: data sources, ODBC types, starting transactions.
#include "Dialect.h"
#include "Dialect_p.h"

#include "Connection.h"

using namespace Qt::StringLiterals;

namespace data {

namespace {

// ODBC SQL data types, as QSqlField::typeID() reports them for QODBC.
enum OdbcType : int {
    sqlGuid = -11,
    sqlWLongVarChar = -10,
    sqlWVarChar = -9,
    sqlWChar = -8,
    sqlBit = -7,
    sqlTinyInt = -6,
    sqlBigInt = -5,
    sqlLongVarBinary = -4,
    sqlVarBinary = -3,
    sqlBinary = -2,
    sqlLongVarChar = -1,
    sqlChar = 1,
    sqlNumeric = 2,
    sqlDecimal = 3,
    sqlInteger = 4,
    sqlSmallInt = 5,
    sqlFloat = 6,
    sqlReal = 7,
    sqlDouble = 8,
    sqlDate = 9,
    sqlTime = 10,
    sqlTimestamp = 11,
    sqlVarChar = 12,
    sqlTypeDate = 91,
    sqlTypeTime = 92,
    sqlTypeTimestamp = 93,
    sqlSsTimestampOffset = -155,
};

// SQL Server ("MSSQL") and Oracle ("ORA") through the ODBC driver manager.
// The database setting names the data source (or is a whole ODBC connection
// string).
class OdbcDialect final : public Dialect
{
public:
    explicit OdbcDialect(bool oracle)
        : m_oracle(oracle)
    {
    }

    QString driverId() const override { return m_oracle ? u"ORA"_s : u"MSSQL"_s; }
    QString qtDriver() const override { return u"QODBC"_s; }

    TFieldDef fieldDefOf(const QSqlField &field) const override
    {
        TFieldDef def;
        def.name = field.name();
        switch (field.typeID()) {
        case sqlChar:
        case sqlWChar:
            return detail::textField(def.name, field.length() > 0 ? field.length() : 1, true);
        case sqlVarChar:
        case sqlWVarChar:
            return detail::textField(def.name, field.length() > 0 ? field.length() : 0, false);
        case sqlLongVarChar:
        case sqlWLongVarChar:
            def.dataType = ftMemo;
            return def;
        case sqlGuid:
            return detail::textField(def.name, 38, true);
        case sqlBit:
            def.dataType = ftBoolean;
            return def;
        case sqlTinyInt:
        case sqlSmallInt:
            def.dataType = ftSmallint;
            return def;
        case sqlInteger:
            def.dataType = ftInteger;
            return def;
        case sqlBigInt:
            def.dataType = ftLargeint;
            return def;
        case sqlNumeric:
        case sqlDecimal:
            // Oracle has no integer types: NUMBER(4) and the like come as
            // decimals without scale, and read as the integer they hold.
            if (field.precision() == 0 && field.length() > 0 && field.length() <= 18) {
                def.dataType = field.length() <= 4 ? ftSmallint : field.length() <= 9 ? ftInteger : ftLargeint;
                return def;
            }
            def.dataType = ftFloat;
            return def;
        case sqlFloat:
        case sqlReal:
        case sqlDouble:
            def.dataType = ftFloat;
            return def;
        case sqlDate:
        case sqlTypeDate:
            def.dataType = ftDate;
            return def;
        case sqlTime:
        case sqlTypeTime:
            def.dataType = ftTime;
            return def;
        case sqlTimestamp:
        case sqlTypeTimestamp:
        case sqlSsTimestampOffset:
            def.dataType = ftDateTime;
            return def;
        case sqlBinary:
        case sqlVarBinary:
        case sqlLongVarBinary:
            def.dataType = ftBlob;
            return def;
        default:
            return Dialect::fieldDefOf(field);
        }
    }

    // Both start transactions through the driver (auto-commit off) and then
    // set the level: Oracle has no BEGIN, and its SET TRANSACTION must be
    // the transaction's first statement.
    QString beginTransaction(int /*isolation*/) const override { return QString(); }

    QString transactionIsolation(int isolation) const override
    {
        switch (isolation) {
        case xiReadCommitted:
            return u"SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_s;
        case xiRepeatableRead:
            // Oracle's next level up is serializable.
            return m_oracle ? u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"_s
                            : u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"_s;
        case xiSerializable:
            return u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"_s;
        default:
            return QString();
        }
    }

    // SQL Server locks what a read finds through table hints: UPDLOCK keeps
    // a second reader that means to write waiting, HOLDLOCK keeps the lock
    // (and that of a missing row's key range) to the end of the transaction,
    // whatever its isolation level. Oracle takes FOR UPDATE at the end.
    QString lockTableHint() const override { return m_oracle ? QString() : u" WITH (UPDLOCK, HOLDLOCK)"_s; }
    QString lockRowsSuffix() const override { return m_oracle ? u" FOR UPDATE"_s : QString(); }

    QString insertStatement(const QString &table, const QStringList &columns, const QString &returning) const override
    {
        if (m_oracle || returning.isEmpty())
            return Dialect::insertStatement(table, columns, returning);
        const QString output = u" OUTPUT INSERTED."_s + returning;
        if (columns.isEmpty())
            return u"INSERT INTO "_s + table + output + u" DEFAULT VALUES"_s;
        QStringList markers;
        for (qsizetype i = 0; i < columns.size(); ++i)
            markers.append(u"?"_s);
        return u"INSERT INTO "_s + table + u" ("_s + columns.join(u", "_s) + u")"_s + output + u" VALUES ("_s
            + markers.join(u", "_s) + u")"_s;
    }

private:
    bool m_oracle;
};

} // namespace

namespace detail {

std::unique_ptr<Dialect> makeOdbcDialect(const QString &driverId)
{
    return std::make_unique<OdbcDialect>(driverId == u"ORA");
}

} // namespace detail

} // namespace data
