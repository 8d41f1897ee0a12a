// zelmar-avisos: the operator's commands to list uncertain notices and mark them delivered or released.
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// zelmar-avisos: the operator's commands for uncertain notices (handed over
// to the mail server, their acceptance never confirmed). It logs in with the
// session file as zelmar-run does (the server in-process, or the daemon for
// protocol "DCOM") and calls the server's "AvisosInciertos":
//   zelmar-avisos inciertos             the company's uncertain notices
//   zelmar-avisos entregado <mensaje>   it arrived (seen on the mail server)
//   zelmar-avisos liberar <mensaje>     it did not: the next run sends it
// Each decision is recorded in the ledger with the user and the time.
namespace zelmar_avisos {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1; // no such notice, or its run is still at work
constexpr int kExitUsage = 2;   // bad usage, no session, login or connection refused

// arguments[0] is the program. Output to `out`, failures to `err`.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace zelmar_avisos
