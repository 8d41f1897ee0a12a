/*
 * Supplies the default GetColumns, which fetches the whole packet through GetRecords and then
 * converts it to columns.
 */
#include "AppServer.h"

namespace com {

IAppServer::~IAppServer() = default;

data::ColumnPacket IAppServer::GetColumns(const QString &providerName, const QString &commandText,
                                          const data::TParams &params)
{
    return data::toColumns(GetRecords(providerName, commandText, params));
}

} // namespace com
