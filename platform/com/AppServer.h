// IAppServer, the application server as the module reaches it: late-bound methods by name and dataset providers.
#pragma once

#include "platform/data/DataPacket.h"
#include "platform/data/Params.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/Variant.h"

#include <QString>

namespace com {

// A call the connection to the server lost while it ran: the server may or
// may not have done its work.
class ECallCut : public rtl::Exception
{
public:
    using Exception::Exception;
};

// The application server as the module reaches it: late-bound methods
// called by name, and named dataset providers. Implemented by the server
// class created in-process and by the proxy of the remote daemon, with the
// same behaviour.
class IAppServer
{
public:
    virtual ~IAppServer();

    // Calls a method by name (compared without regard to ASCII case); every
    // argument is passed by reference and may come back changed, as COM
    // does. Raises rtl::Exception with the server's text for an unknown
    // method or wrong arguments, and for transport failures (ECallCut when
    // the connection broke while the call ran).
    virtual variant::Variant Invoke(const QString &method, variant::VariantArray &args) = 0;

    // The rows of a provider for a statement and its parameters, as a data
    // packet. Raises rtl::Exception with the server's text when the provider
    // refuses or fails.
    virtual data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                        const data::TParams &params) = 0;
    // The same rows by column, as a dataset keeps them. The default takes
    // GetRecords' packet; servers that read in pieces store each piece as it
    // comes, so that the rows are never held twice.
    virtual data::ColumnPacket GetColumns(const QString &providerName, const QString &commandText,
                                          const data::TParams &params);
};

} // namespace com
