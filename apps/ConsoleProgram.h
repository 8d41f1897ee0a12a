// The main() of the console programs zelmar-run and zelmar-avisos: the application object without a screen.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTextStream;

namespace zelmar_run {

// What a console program does once its application exists: the command
// line (arguments[0] is the program), standard output and error; answers
// the exit status.
using ConsoleCommand = std::function<int(const QStringList &arguments, QTextStream &out, QTextStream &err)>;

// Runs `command` as the program `name` of `version`: library notices kept
// off standard error, the offscreen platform where there is no display (the
// reports are laid out with the screen's fonts, which it gives; --help works
// anywhere), and the application object the module's units expect.
int runConsoleProgram(int argc, char *argv[], const QString &name, const QString &version,
                      const ConsoleCommand &command);

} // namespace zelmar_run
