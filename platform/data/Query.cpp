// TADQuery's statement and bound parameters, ExecSQL and opening.
#include "Query.h"

#include "Connection.h"
#include "SqlText.h"

#include "platform/rtl/Strings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <utility>

using namespace Qt::StringLiterals;

namespace data {

// Ties a statement's text, its parameters and its connection to the data set's opening and
// closing. A change to the text closes the query and rebuilds the parameter list from the new
// text; running takes both as they then stand. Posted changes arrive at one place, which queues or
// sends them by the cached-updates flag.
TADQuery::TADQuery(QObject *owner)
    : TDataSet(owner)
{
}

TADQuery::~TADQuery() = default;

void TADQuery::setConnection(TADConnection *connection)
{
    if (connection == m_connection)
        return;
    Close();
    // Without this, the old connection's destruction would later clear the pointer to the new one.
    if (m_connection != nullptr)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (m_connection != nullptr)
        connect(m_connection, &QObject::destroyed, this, [this] { m_connection = nullptr; });
}

void TADQuery::setSQL(const QStringList &lines)
{
    // Replaced in one step, so parameters named in both texts keep their values.
    m_sql = lines;
    SQLChanged();
}

void TADQuery::addSQL(const QString &line)
{
    m_sql.append(line);
    SQLChanged();
}

void TADQuery::clearSQL()
{
    m_sql.clear();
    SQLChanged();
}

void TADQuery::SQLChanged()
{
    Close();
    m_params.setNames(sql::parameterNames(SQLText()));
}

QString TADQuery::SQLText() const
{
    return m_sql.join(u"\r\n"_s);
}

std::uint16_t TADQuery::ParamCount() const
{
    // Reduced modulo 65536: 65537 parameters would read as 1.
    return static_cast<std::uint16_t>(m_params.Count());
}

TADConnection &TADQuery::connection() const
{
    if (m_connection == nullptr) {
        const QString message = u"Missing Connection"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    return *m_connection;
}

void TADQuery::ExecSQL()
{
    QSqlQuery query = connection().execute(SQLText(), m_params);
    m_rowsAffected = query.numRowsAffected();
}

TDataSet::ResultSet TADQuery::InternalOpen()
{
    const QString message = u"The statement returns no rows; run it with ExecSQL"_s;
    TADConnection::ColumnResult read = connection().selectColumns(
        SQLText(), m_params, Name().isEmpty() ? message : Name() + u": "_s + message);
    ResultSet result;
    result.fields = std::move(read.fields);
    m_rowsAffected = static_cast<int>(read.columns.size());
    result.columns = std::move(read.columns);
    return result;
}

void TADQuery::InternalClose()
{
    m_pending.clear();
    forgetLastApply();
}

void TADQuery::setCachedUpdates(bool cached)
{
    // Later posts would otherwise be sent at once, ahead of the older changes still waiting.
    if (!cached && !m_pending.empty()) {
        const QString message = u"Apply or cancel the pending updates first"_s;
        throw EDatabaseError(Name().isEmpty() ? message : Name() + u": "_s + message);
    }
    m_cachedUpdates = cached;
}

int TADQuery::ChangeCount() const
{
    return static_cast<int>(m_pending.size());
}

// A change sent at once is altered in place, so the caller sees an auto-increment value read back;
// a queued one is copied and gets its value in ApplyUpdates.
void TADQuery::InternalApplyChange(RecordChange &change)
{
    if (m_cachedUpdates)
        queueChange(change);
    else
        applyOne(change);
}

} // namespace data
