#pragma once

#include <QString>
#include <QStringList>

namespace gnlibre {

// The session statements DBGnLibreAfterConnect runs for a driver name.
QStringList afterConnectStatements(const QString &driverName);

} // namespace gnlibre
