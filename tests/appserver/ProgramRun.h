// The suite's programs run by the tests as an operator runs them: the session file, the wait, what they printed.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace testing_appserver {

// How a program ended and what it printed; exitCode -1 when it crashed or
// did not end.
struct CommandRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Its output, then its errors, for a failure message.
std::string shown(const CommandRun &run);

// `version`/Sesion.ini, owner-only, for the demo user of company 1 at
// alias kAlias, with `protocol`, `server` and `password`.
void writeSessionFile(const QString &version, const QString &protocol, const QString &server, const QString &password);

// `environment` as on a machine without a screen: no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM.
QProcessEnvironment withoutDisplay(QProcessEnvironment environment);

// Waits up to 120 s for the started `process` and reads what it printed;
// one that does not end is killed and the test fails ("`name` did not end").
CommandRun finishProgram(QProcess &process, const QString &name);

// `program` with `arguments` in `environment`, to its end.
CommandRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);

} // namespace testing_appserver
