// Every dataset provider the server offers and how a provider's rows are read in a read-only transaction.
#pragma once

#include "platform/data/Connection.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Params.h"

#include <QString>
#include <QStringList>

namespace appserver {

class Session;

// Every provider the server offers: those that run a known statement of
// their client, the server's own "DtsPGnRgpro", "DtsPGnDloge" and
// "DtsPNmAviso", and "DtsPGnEmpre".
QStringList providerNames();

// The rows of a provider for a client's command text and parameters, read
// in a read-only transaction.
//
// A provider with known statements runs the one whose text equals the
// command text once white space is folded, binding the client's parameters
// by name with the statement's declared types (a parameter the client does
// not send is Null). "DtsPGnRgpro" (process register) and "DtsPGnDloge"
// (error-log rows) take no command text: they select the rows of the
// company and process or log number of their parameters, and a string
// parameter without a value (Null or Empty) matches every value.
// "DtsPNmAviso" gives the notices a run (PIN_RMT_IPRO, the number of the
// session that ran "Procesar") delivered: employee, names, contract,
// recipient address and kind.
// "DtsPNmPlazo" takes no command text: the notice deadline of every active
// fixed-term contract of the company PSM_COD_EMPR ending within PIN_DIA_HORI
// days (60 when Null), most urgent first (notices::deadlinePacket).
// "DtsPGnUsuar" never gives the mailbox password: its column reads Null.
// "DtsPGnEmpre" (the companies the logged-in user may work for, ordered by
// code) runs its one registered statement with the user taken from the
// session; a user the client names in its parameters is ignored.
//
// Raises rtl::Exception: "Proveedor desconocido: X" for a provider that does
// not exist, "Sentencia no autorizada para el proveedor X" for any other
// statement (nothing runs), "Parámetro X: ..." for a value that does not
// convert, and the database's error after the provider's name.
data::DataPacket getRecords(Session &session, const QString &provider, const QString &commandText,
                            const data::TParams &params);
// The same, handed to `sink` in pieces of `chunkRows` rows while they are
// read (data::TADConnection::selectRowsInChunks). An error of the sink stops
// the read and propagates with the provider's name before its text.
void getRecordsInChunks(Session &session, const QString &provider, const QString &commandText,
                        const data::TParams &params, std::size_t chunkRows,
                        const data::TADConnection::RowChunkSink &sink);

} // namespace appserver
