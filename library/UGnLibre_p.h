// What the library's units share: session statements per driver, the sequence row's locked read, the log's statements.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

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
// Whether a connection's driver identifier is `id` ("MSSQL", "ORA"); the
// connections take identifiers without regard to case.
bool isDriver(const QString &driverName, QStringView id);

// The lines of the error log's append and insert statements for a driver:
// the SQL Server form of the append only for "MSSQL", RMT_ERRO sent by the
// client only for "ORA".
QStringList logUpdateStatement(const QString &driverName);
QStringList logInsertStatement(const QString &driverName);

// `text` without any occurrence of `what`, the ASCII letters compared
// without regard to case.
QString removeIgnoringCase(const QString &text, const QString &what);
// The same for each of `what` in turn, each removal working on what the one
// before left; the text is folded once for them all.
QString removeEachIgnoringCase(const QString &text, std::span<const QString> what);

// The host executable's file name without its folder and with every
// ".exe" removed (any case): the program code of last resort.
QString programOfExecutable(const QString &executablePath);
QString hostExecutablePath();

} // namespace gnlibre
