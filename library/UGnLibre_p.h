#pragma once

#include <QString>
#include <QStringList>

namespace data {
class Dialect;
}

namespace gnlibre {

// The session statements DBGnLibreAfterConnect runs for a driver name.
QStringList afterConnectStatements(const QString &driverName);

// The read of a company's GN_CORMT row that GenerarRMT runs in its
// transaction, written so that the dialect locks the row (and, where the
// server can, the place of a missing one) until the transaction ends.
QString sequenceRowRead(const data::Dialect &dialect);

} // namespace gnlibre
