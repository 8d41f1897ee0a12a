#include "Schema.h"

#include "platform/data/DataTypes.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QRegularExpression>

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

} // namespace

void createSchema(data::TADConnection &connection)
{
    const QStringList statements = schemaStatements(connection.DriverName());

    // All or nothing: both backends take DDL inside a transaction. A caller
    // that has one open (the demo-data generator) keeps it.
    const bool ownTransaction = !connection.InTransaction();
    if (ownTransaction)
        connection.StartTransaction();
    try {
        for (const QString &statement : statements) {
            try {
                connection.ExecSQL(statement);
            } catch (rtl::Exception &e) {
                e.setMessage(u"Cannot create "_s + objectOf(statement) + u": "_s + e.Message());
                throw;
            }
        }
        if (ownTransaction)
            connection.Commit();
    } catch (...) {
        if (ownTransaction && connection.InTransaction()) {
            try {
                connection.Rollback();
            } catch (const rtl::Exception &) {
                // The first error is the one worth reporting.
            }
        }
        throw;
    }
}

QStringList schemaTables()
{
    return {
        u"GN_EMPRE"_s, u"GN_USUAR"_s, u"GN_USEMP"_s, u"BI_CARGO"_s, u"BI_EMPLE"_s, u"NM_CONTR"_s,
        u"NM_CVCON"_s, u"GN_CALEN"_s, u"GN_INFNO"_s, u"GN_CORNO"_s, u"GN_RGPRO"_s, u"GN_PROGR"_s,
        u"GN_LOGPR"_s, u"GN_DLOGE"_s, u"GN_DLOGF"_s, u"GN_CORMT"_s, u"gn_paise"_s, u"gn_divip"_s, u"NM_AVISO"_s,
        u"NM_PRGAV"_s, u"NM_PREAV"_s,
    };
}

} // namespace appserver
