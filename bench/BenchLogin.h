/*
 * Logs a benchmark in as the demo user: it packs the alias, the password and fixed session values
 * into one array and passes it to ProgramLogin on whatever IAppServer it is given.
 */
#pragma once

#include "platform/com/AppServer.h"
#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>

namespace bench {

// The demo user's login to a server, as the host program sends it; 0 when
// accepted.
inline int programLogin(com::IAppServer &server, const QString &alias, const QString &password)
{
    using variant::Variant;
    // The nine login values travel as one array, followed by an empty array and an empty text;
    // Invoke takes the arguments by non-const reference, so they need a named variable.
    variant::VariantArray args{
        variant::VarArrayOf({Variant::fromOleStr(alias), Variant::fromOleStr(QStringLiteral("DEMO")),
                             Variant::fromOleStr(password), Variant::fromOleStr(QStringLiteral("U")),
                             Variant(std::int32_t(1)), Variant::fromOleStr(QStringLiteral("VIrAradu")),
                             Variant::fromOleStr(QStringLiteral("127.0.0.1")),
                             Variant::fromOleStr(QStringLiteral("DCOM")), Variant::fromOleStr(QStringLiteral("N"))}),
        Variant::createArray(0), Variant::fromOleStr(QString())};
    return server.Invoke(QStringLiteral("ProgramLogin"), args).toInteger();
}

} // namespace bench
