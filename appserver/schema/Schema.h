#pragma once

#include "platform/data/Connection.h"

#include <QStringList>

namespace appserver {

// Creates every table of the suite that the module and its server use, with
// keys and identity columns, on an empty database of the connection's
// dialect ("SQLite" or "PG"). Raises data::EDatabaseError when a table
// already exists or the dialect has no schema.
void createSchema(data::TADConnection &connection);

// The tables createSchema makes, in creation order.
QStringList schemaTables();

} // namespace appserver
