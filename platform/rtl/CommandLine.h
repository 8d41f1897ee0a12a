// The programs' own help and option errors in Spanish, and the quieting of Qt's and gRPC's notices.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

namespace rtl {

// The programs' own help and option errors, in Spanish: QCommandLineParser
// writes "Usage:", "Options:" and its errors in English only.
//
// The help text of a program: "Uso: " and `usage`, the description, and
// one entry per option with its names, its value name and its description,
// wrapped to 80 columns. Ends with a line break.
QString CommandLineHelp(const QString &usage, const QString &description, const QList<QCommandLineOption> &options);

// One line for what QCommandLineParser::parse() refused: an unknown option,
// a missing value or one given to an option that takes none.
QString CommandLineError(const QCommandLineParser &parser);

// Keeps the notices that a console or service program cannot act on off
// standard error, to be called first in main(): Qt's "XDG_RUNTIME_DIR not
// set" (the fallback folder it picks works) and gRPC's own log lines,
// unless GRPC_VERBOSITY asks for them (the programs report what failed in
// their own words).
void QuietenLibraryNotices();

} // namespace rtl
