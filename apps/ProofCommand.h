// zelmar-run --verificar (the archive checked against the ledger) and --constancia (one contract's proof as PDF).
#pragma once

#include <QStringList>

class QTextStream;

// zelmar-run --verificar: the server re-hashes its archive of the messages
// handed over against the ledger ("VerificarAvisos") and names every
// message missing or changed.
// zelmar-run --constancia EMPLEADO CONTRATO: the "Constancia de Preaviso"
// of one contract as PDF (TRptConstancia), its verdict printed.
namespace zelmar_run {

// Exit statuses of --verificar; the usage status is the run's (kExitUsage, 2).
constexpr int kVerificarIntacto = 0;  // every archived message as the ledger recorded it
constexpr int kVerificarAlterado = 5; // some message missing or changed
// --constancia answers the statuses of --plazos for its one contract: 0 in
// time or no notice needed, 3 pending or uncertain, 4 late or renewed by
// default.

// Whether the command line asks for --verificar or --constancia.
bool isProofCommand(const QStringList &arguments);

// Parses the arguments (arguments[0] is the program), runs the command and
// answers the exit status.
int runProof(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace zelmar_run
