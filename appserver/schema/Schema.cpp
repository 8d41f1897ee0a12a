// Running the schema file of the connection's dialect, and bringing tables of earlier versions up to date.
#include "Schema.h"

#include "platform/data/DataTypes.h"
#include "platform/data/Transaction.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <iterator>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

QString schemaResource(const QString &driverId)
{
    if (rtl::SameText(driverId, u"SQLite"_s))
        return u":/appserver/schema/schema_sqlite.sql"_s;
    if (rtl::SameText(driverId, u"PG"_s))
        return u":/appserver/schema/schema_pg.sql"_s;
    return QString();
}

// The statements of a schema file: each ends with ";" at the end of a line;
// comment lines are dropped.
QStringList schemaStatements(const QString &driverId)
{
    const QString resource = schemaResource(driverId);
    if (resource.isEmpty())
        throw data::EDatabaseError(u"There is no schema for the driver '"_s + driverId + u"'"_s);
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw data::EDatabaseError(u"The schema "_s + resource + u" is missing from the program"_s);

    QStringList statements;
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u"--"))
            continue;
        if (!current.isEmpty())
            current += u'\n';
        if (trimmed.endsWith(u';')) {
            current += line.left(line.lastIndexOf(u';'));
            statements.append(current);
            current.clear();
        } else {
            current += line;
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

// "CREATE TABLE NM_CONTR (" or "CREATE INDEX IX_... ON NM_CONTR": what a
// failure message names.
QString objectOf(const QString &statement)
{
    static const QRegularExpression name(uR"(^\s*CREATE\s+(?:UNIQUE\s+)?(?:TABLE|INDEX)\s+(\w+))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = name.match(statement);
    return match.hasMatch() ? match.captured(1) : statement.simplified().left(40);
}

// Tables of a later version than the suite's own, made when missing.
const char16_t *const kLaterTables[] = {u"NM_PRGAV", u"NM_PREAV"};

// Columns added to a table after its first version. Their definitions are
// the schema file's.
struct LaterColumn
{
    const char16_t *table;
    const char16_t *column;
};
const LaterColumn kLaterColumns[] = {
    {u"NM_AVISO", u"SER_RECL"}, {u"NM_AVISO", u"USU_DECI"}, {u"NM_AVISO", u"FEC_DECI"}, {u"NM_AVISO", u"SHA_MENS"},
    {u"NM_AVISO", u"FEC_ENTR"}, {u"NM_PRGAV", u"FEC_HECH"}, {u"NM_PREAV", u"ACU_LECT"},
};

// Whether the columns can be read from the table (a missing table or column
// is an error of the statement).
bool readable(data::TADConnection &connection, const QString &table, const QString &columns)
{
    try {
        connection.selectRows(u"SELECT "_s + columns + u" FROM "_s + table + u" WHERE 1 = 0"_s, {}, QString());
        return true;
    } catch (const rtl::Exception &) {
        return false;
    }
}

// The CREATE TABLE statement of `table` in the connection's schema file.
QString createStatementOf(const data::TADConnection &connection, const QString &table)
{
    const QRegularExpression create(u"^\\s*CREATE\\s+TABLE\\s+"_s + QRegularExpression::escape(table) + u"\\s*\\("_s,
                                    QRegularExpression::CaseInsensitiveOption);
    for (const QString &statement : schemaStatements(connection.DriverName())) {
        if (create.match(statement).hasMatch())
            return statement;
    }
    throw data::EDatabaseError(u"The schema has no table "_s + table);
}

// "FEC_HECH VARCHAR(10)": the column's line of the table's statement, one
// column to a line.
QString columnDefinitionOf(const QString &createStatement, const QString &column)
{
    const QRegularExpression line(u"^\\s*("_s + QRegularExpression::escape(column) + u"\\s+.+?),?\\s*$"_s,
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(createStatement);
    if (!match.hasMatch())
        throw data::EDatabaseError(u"The schema has no column "_s + column);
    return match.captured(1);
}

// Runs a statement that changes the schema; when it fails because another
// process has just done the same, `done` says so and it is no error.
void changeSchema(data::TADConnection &connection, const QString &statement, const std::function<bool()> &done)
{
    try {
        connection.ExecSQL(statement);
    } catch (const rtl::Exception &) {
        if (!done())
            throw;
    }
}

} // namespace

void createSchema(data::TADConnection &connection)
{
    const QStringList statements = schemaStatements(connection.DriverName());

    // All or nothing: both backends take DDL inside a transaction. A caller
    // that has one open (the demo-data generator) keeps it.
    data::TransactionScope transaction(connection);
    for (const QString &statement : statements) {
        try {
            connection.ExecSQL(statement);
        } catch (rtl::Exception &e) {
            e.setMessage(u"Cannot create "_s + objectOf(statement) + u": "_s + e.Message());
            throw;
        }
    }
    transaction.commit();
}

void upgradeTable(data::TADConnection &connection, const QString &table)
{
    const bool madeWhenMissing = std::any_of(
        std::begin(kLaterTables), std::end(kLaterTables),
        [&table](const char16_t *t) { return rtl::SameText(table, QString::fromUtf16(t)); });
    if (madeWhenMissing && !readable(connection, table, u"1"_s)) {
        // Made whole: nothing to add afterwards.
        changeSchema(connection, createStatementOf(connection, table),
                     [&] { return readable(connection, table, u"1"_s); });
        return;
    }
    QString createStatement;
    for (const LaterColumn &later : kLaterColumns) {
        const QString column = QString::fromUtf16(later.column);
        if (!rtl::SameText(table, QString::fromUtf16(later.table)) || readable(connection, table, column))
            continue;
        if (createStatement.isEmpty())
            createStatement = createStatementOf(connection, table);
        changeSchema(connection,
                     u"ALTER TABLE "_s + table + u" ADD COLUMN "_s + columnDefinitionOf(createStatement, column),
                     [&] { return readable(connection, table, column); });
    }
}

QStringList schemaTables()
{
    return {
        u"GN_EMPRE"_s, u"GN_USUAR"_s, u"GN_USEMP"_s, u"BI_CARGO"_s, u"BI_EMPLE"_s, u"NM_CONTR"_s, u"NM_CVCON"_s,
        u"GN_CALEN"_s, u"GN_INFNO"_s, u"GN_CORNO"_s, u"GN_RGPRO"_s, u"GN_PROGR"_s, u"GN_LOGPR"_s, u"GN_DLOGE"_s,
        u"GN_DLOGF"_s, u"GN_CORMT"_s, u"gn_paise"_s, u"gn_divip"_s, u"NM_AVISO"_s, u"NM_PRGAV"_s, u"NM_PREAV"_s,
    };
}

} // namespace appserver
