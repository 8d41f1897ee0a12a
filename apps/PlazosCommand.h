// zelmar-run --plazos: the notice deadline of every fixed-term contract within a horizon, for monitoring.
#pragma once

#include <QStringList>

class QTextStream;

// zelmar-run --plazos: the notice deadline of every fixed-term contract of
// the session's company ending within a horizon, one line per contract,
// most urgent first (the server's provider "DtsPNmPlazo", as the window's
// report "Plazos de Preaviso"), and that report as PDF on request.
namespace zelmar_run {

// Exit statuses of --plazos, for monitoring; the usage status is the run's
// (kExitUsage, 2).
constexpr int kPlazosCubiertos = 0; // every contract covered in time, or not yet due
constexpr int kPlazosAlerta = 3;    // some "pendiente" within --alerta days, or "en duda"
constexpr int kPlazosVencidos = 4;  // some "plazo vencido" or "preavisado tarde": renewed by default

// Whether the command line asks for --plazos.
bool isPlazosCommand(const QStringList &arguments);

// Parses the arguments (arguments[0] is the program), runs the command and
// answers the exit status.
int runPlazos(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace zelmar_run
