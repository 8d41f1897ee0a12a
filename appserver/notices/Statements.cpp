// The run's statements converted by the dialect and run in the connection's statement-reuse scope.
#include "Statements.h"

#include "platform/data/Dialect.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace notices {

Statements::Statements(data::TADConnection &connection)
    : m_connection(connection)
{
}

QVariantList Statements::converted(const std::vector<Bound> &values) const
{
    const data::Dialect &dialect = m_connection.dialect();
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const Bound &b : values)
        list.append(dialect.toDatabase(b.value, b.type));
    return list;
}

int Statements::exec(const QString &text, const std::vector<Bound> &values)
{
    const data::TADConnection::StatementReuse reuse(m_connection);
    QSqlQuery query = m_connection.executePositional(text, converted(values));
    return query.numRowsAffected();
}

QVariantList Statements::firstRow(const QString &text, const std::vector<Bound> &values)
{
    // The scope's end ends the read (a statement left open would hold its
    // read on SQLite).
    const data::TADConnection::StatementReuse reuse(m_connection);
    QSqlQuery query = m_connection.executePositional(text, converted(values));
    QVariantList row;
    if (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i));
    }
    return row;
}

} // namespace notices
