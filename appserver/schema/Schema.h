// The suite's tables made on an empty database of either dialect, and earlier versions' tables upgraded.
#pragma once

#include "platform/data/Connection.h"

#include <QStringList>

namespace appserver {

// Creates every table of the suite that the module and its server use, with
// keys and identity columns, on an empty database of the connection's
// dialect ("SQLite" or "PG"). Raises data::EDatabaseError when a table
// already exists or the dialect has no schema.
void createSchema(data::TADConnection &connection);

// Brings `table` of a database made by an earlier version up to this
// version's schema, as its file for the connection's dialect defines it:
// makes the table when it is one that is made when missing (NM_PRGAV, the
// schedules' table) and adds the columns added to it since (NM_AVISO's
// claiming process and the operator's decision, NM_PRGAV's day done). A
// table that is up to date is only looked at; another process doing the
// same at once is no error. Raises data::EDatabaseError.
void upgradeTable(data::TADConnection &connection, const QString &table);

// The tables createSchema makes, in creation order.
QStringList schemaTables();

} // namespace appserver
