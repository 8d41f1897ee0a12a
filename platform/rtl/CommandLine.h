// The programs' command lines: options read with Spanish help and errors, and Qt's and gRPC's notices quietened.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

class QTextStream;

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

// The command line of a console program: -h/--help and --version first,
// then its own options, in the order of the help text. "-bogus" is one
// unknown option, not five.
class ProgramCommandLine
{
public:
    ProgramCommandLine(QString usage, QString description);

    const QCommandLineOption help;
    const QCommandLineOption version;

    // What --version prints; by default the application's name and version.
    void setVersionLine(const QString &line) { m_versionLine = line; }

    // Parses `arguments` (arguments[0] is the program) with help, version
    // and `options`. True when the program goes on with parser()'s values.
    // False when it answered --help or --version on `out` (`error` empty),
    // or refused the line: an unknown option, a value missing or given to an
    // option that takes none, or a positional argument unless
    // `takesArguments` (`error` says why in one Spanish line).
    bool parse(const QStringList &arguments, const QList<QCommandLineOption> &options, QTextStream &out, QString &error,
               bool takesArguments = false);

    const QCommandLineParser &parser() const { return m_parser; }

private:
    QCommandLineParser m_parser;
    QString m_usage;
    QString m_description;
    QString m_versionLine;
};

// Keeps the notices that a console or service program cannot act on off
// standard error, to be called first in main(): Qt's "XDG_RUNTIME_DIR not
// set" (the fallback folder it picks works) and gRPC's own log lines,
// unless GRPC_VERBOSITY asks for them (the programs report what failed in
// their own words).
void QuietenLibraryNotices();

} // namespace rtl
