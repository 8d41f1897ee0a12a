// The suite client dataset's fetch: the provider's columns asked of the connection's current server.
#include "SClientDataSet.h"

#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace suite {

SClientDataSet::SClientDataSet(QObject *owner)
    : data::TClientDataSet(owner)
{
}

void SClientDataSet::setSQL(const QStringList &lines)
{
    if (Active())
        Close();
    m_sql = lines;
    QString text;
    // Every line gets a terminator, the last included: "SELECT 1", "FROM T" becomes "SELECT
    // 1\r\nFROM T\r\n".
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    setCommandText(text);
}

data::ColumnPacket SClientDataSet::fetchColumns()
{
    if (ProviderName().isEmpty())
        return data::TClientDataSet::fetchColumns();
    // A closed connection throws here; m_appServer is not tried instead.
    if (m_remoteServer != nullptr)
        return m_remoteServer->AppServer().GetColumns(ProviderName(), CommandText(), Params());
    if (m_appServer != nullptr)
        return m_appServer->GetColumns(ProviderName(), CommandText(), Params());
    return data::TClientDataSet::fetchColumns();
}

} // namespace suite
