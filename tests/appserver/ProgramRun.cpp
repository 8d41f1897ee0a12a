// The suite's programs run by the tests as an operator runs them: the session file, the wait, what they printed.
#include "ProgramRun.h"

#include "AppServerFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace testing_appserver {

// Runs a program to its end and gathers exit code and output in a CommandRun, and prepares the
// session file and environment for such runs. runProgram starts the process and hands it to
// finishProgram, which also takes a process the test has started itself.
std::string shown(const CommandRun &run)
{
    return QString(run.output + run.errors).toStdString();
}

void writeSessionFile(const QString &version, const QString &protocol, const QString &server, const QString &password)
{
    QFile session(version + u"/Sesion.ini"_s);
    ASSERT_TRUE(session.open(QIODevice::WriteOnly | QIODevice::Truncate));
    session.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The temporary stream flushes at the end of this statement, before the file closes.
    QTextStream(&session) << u"[Sesion]\nProtocolo="_s << protocol << u"\nAlias="_s << kAlias << u"\nServidor="_s
                          << server << u"\nUsuario="_s << kUser << u"\nPassword="_s << password
                          << u"\nEmpresa=1\nParametros=\n"_s;
}

QProcessEnvironment withoutDisplay(QProcessEnvironment environment)
{
    // Works on the by-value copy; the caller's environment keeps its variables.
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    return environment;
}

CommandRun finishProgram(QProcess &process, const QString &name)
{
    CommandRun result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the kill to take effect; the result keeps exit code -1 and empty texts.
        process.waitForFinished();
        ADD_FAILURE() << name.toStdString() << " did not end";
        return result;
    }
    // After a crash the process has no valid exit code, so -1 stands in.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

CommandRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return finishProgram(process, QFileInfo(program).fileName());
}

} // namespace testing_appserver
