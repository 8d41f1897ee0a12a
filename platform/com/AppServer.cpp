// The interface's default column read: the provider's records turned into columns, for servers with no faster path.
#include "AppServer.h"

namespace com {

IAppServer::~IAppServer() = default;

data::ColumnPacket IAppServer::GetColumns(const QString &providerName, const QString &commandText,
                                          const data::TParams &params)
{
    return data::toColumns(GetRecords(providerName, commandText, params));
}

} // namespace com
