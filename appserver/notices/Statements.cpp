/*
 * Runs SQL text with typed positional values on one connection. run() converts the values to the
 * dialect's form and executes; exec() and firstRow() build on it, take what they need and finish
 * the query, leaving it ready for its next use.
 */
#include "Statements.h"

#include "platform/data/Dialect.h"

#include <QSqlError>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace notices {

Statements::Statements(data::TADConnection &connection)
    : m_connection(connection)
{
}

Statements::~Statements() = default;

QSqlQuery &Statements::run(const QString &text, const std::vector<Bound> &values)
{
    const data::Dialect &dialect = m_connection.dialect();
    QVariantList converted;
    converted.reserve(static_cast<qsizetype>(values.size()));
    for (const Bound &b : values)
        converted.append(dialect.toDatabase(b.value, b.type));
    // Such a dialect gets no prepared query: the result sits in m_last until the next call
    // replaces it.
    if (dialect.inlinesParameters()) {
        m_last = m_connection.executePositional(text, converted);
        return m_last;
    }
    auto found = m_prepared.find(text);
    if (found == m_prepared.end()) {
        auto query = std::make_unique<QSqlQuery>(m_connection.database());
        query->setForwardOnly(true);
        // A failed prepare throws before the query is stored, so the cache holds only prepared
        // ones.
        if (!query->prepare(text))
            throw data::EDatabaseError(m_connection.errorText(query->lastError()));
        found = m_prepared.emplace(text, std::move(query)).first;
    }
    QSqlQuery &query = *found->second;
    for (qsizetype i = 0; i < converted.size(); ++i)
        query.bindValue(static_cast<int>(i), converted.at(i));
    if (!query.exec())
        throw data::EDatabaseError(m_connection.errorText(query.lastError()));
    return query;
}

int Statements::exec(const QString &text, const std::vector<Bound> &values)
{
    QSqlQuery &query = run(text, values);
    const int rows = query.numRowsAffected();
    // The row count is read before finish() releases the result.
    query.finish();
    return rows;
}

// Gives an empty list when the statement finds no row.
QVariantList Statements::firstRow(const QString &text, const std::vector<Bound> &values)
{
    QSqlQuery &query = run(text, values);
    QVariantList row;
    if (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i));
    }
    // A statement left open would hold its read on SQLite.
    query.finish();
    return row;
}

} // namespace notices
