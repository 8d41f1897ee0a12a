// The demo user's login as the host sends it, for the benchmarks that talk to a server.
#pragma once

#include "platform/com/AppServer.h"
#include "platform/com/LoginRequest.h"
#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>

namespace bench {

// The demo user's login to a server, as the host program sends it; 0 when
// accepted.
inline int programLogin(com::IAppServer &server, const QString &alias, const QString &password)
{
    variant::VariantArray args = com::LoginRequest{alias,
                                                   QStringLiteral("DEMO"),
                                                   password,
                                                   QStringLiteral("U"),
                                                   1,
                                                   com::kProgramCode,
                                                   QStringLiteral("127.0.0.1"),
                                                   QStringLiteral("DCOM")}
                                     .callArgs();
    return server.Invoke(QStringLiteral("ProgramLogin"), args).toInteger();
}

} // namespace bench
