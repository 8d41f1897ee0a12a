// zelmar-run: the contract-expiry notice run without a screen, its options, exit statuses and the steps it shares.
#pragma once

#include "HostSession.h"
#include "RunSession.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QTextStream;

// zelmar-run: the contract-expiry notice run without a screen. It logs in
// with the session file as the host program does (the server in-process, or
// the daemon for protocol "DCOM"), loads the list through the process data
// module's datasets, calls "Procesar" with the form's eight-element input
// from a worker connection of its own, prints the run's progress rows
// (GN_RGPRO) as they change and the outcome, and writes the error report as
// a PDF when the run had errors.
namespace zelmar_run {

// Exit statuses.
constexpr int kExitOk = 0;       // every notice accepted (or would be, simulating)
constexpr int kExitFailures = 1; // some notices failed; the error report says which
constexpr int kExitUsage = 2;    // bad usage, no session, login or connection refused

enum class Lista { Vencimiento, Adaptacion };

struct RunOptions
{
    QString sessionFile;
    HostSessionOverrides overrides;
    Lista lista = Lista::Vencimiento;
    // The expiry list's range; today to today + 30 by default.
    QDate desde;
    QDate hasta;
    bool simular = false;
    // The error report; by default $ZELMAR_HOME/Reportes/Errores-<session>.pdf.
    QString reporte;
    // How often the progress rows are read while the server works.
    int intervaloMs = 250;
};

// Reads the command line (arguments[0] is the program). --help and
// --version print to `out` and give no options with `status` 0; a usage
// error gives none with `status` kExitUsage and `error` saying why.
std::optional<RunOptions> parseArguments(const QStringList &arguments, QTextStream &out, QString &error, int &status);

// The run; returns the exit status. Progress and outcome go to `out`,
// failures to `err`.
int runList(const RunOptions &options, QTextStream &out, QTextStream &err);

} // namespace zelmar_run
