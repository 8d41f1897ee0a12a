// The host program zelmar-host as a user starts it: the session from
// $ZELMAR_HOME/Version/Sesion.ini, the module next to it in the build tree,
// the server in-process over a demo database. Runs unattended
// (--screenshot), so message boxes come out on standard error.

#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

using HostRun = CommandRun;

class HostProgram : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        const QString version = home() + u"/Version"_s;
        ASSERT_TRUE(QDir().mkpath(version));
        database().writeServerIni(version);
        ASSERT_NO_FATAL_FAILURE(writeSessionFile(version, u"Local"_s, QString(), kPassword));
    }

    QString home() const { return folder().filePath(u"home"_s); }

    HostRun run(const QStringList &arguments)
    {
        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const HostRun result = runProgram(QStringLiteral(ZELMAR_HOST_EXE), arguments, environment);
        EXPECT_FALSE(result.errors.contains(kPassword)) << "the password came out";
        return result;
    }
};

TEST_P(HostProgram, ShowsTheModulesWindowInTheClientArea)
{
    const QString picture = folder().filePath(u"host.png"_s);

    const HostRun result = run({u"--screenshot"_s, picture});

    // Fatal, because after a failed run there is no picture worth looking at.
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_FALSE(result.errors.contains(u"zelmar-host:"_s)) << result.errors.toStdString();
    const QImage shot(picture);
    // A missing or unreadable picture loads as a null image of size 0 x 0 and fails here too.
    EXPECT_EQ(shot.size(), QSize(709, 467));
}

TEST_P(HostProgram, FailedLoadIsShownAndEndsWithStatusOne)
{
    struct Row
    {
        const char *name;
        QStringList arguments;
        QString message;
    };
    const Row rows[] = {
        {"unknown_user_from_command_line", {u"--usuario"_s, u"NADIE"_s}, u"Usuario o contraseña incorrectos"_s},
        {"company_not_a_number",
         {u"--empresa"_s, u"abc"_s},
         u"La empresa de la sesión no es un número entero: 'abc'"_s},
        {"missing_module", {u"--module"_s, folder().filePath(u"libNada.so"_s)}, u"No se pudo cargar la librería"_s},
        {"missing_session_file",
         {u"--session-file"_s, folder().filePath(u"Nada.ini"_s)},
         u"No existe el archivo de sesión"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const HostRun result = run(row.arguments + QStringList{u"--screenshot"_s, folder().filePath(u"no.png"_s)});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.contains(row.message)) << result.errors.toStdString();
        EXPECT_FALSE(QFile::exists(folder().filePath(u"no.png"_s)));
    }
}

// The title a window manager shows, read from the real window under Xvfb:
// Qt adds the application's display name to it on X11 when one is set.
TEST_P(HostProgram, TheWindowManagerSeesTheFormsCaption)
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || QStandardPaths::findExecutable(u"xprop"_s).isEmpty())
        GTEST_SKIP() << "Xvfb or xprop (x11-utils) missing";
    // A display of its own: Xvfb picks a free number and tells it.
    QProcess xvfb;
    xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s});
    QByteArray number;
    while (!number.endsWith('\n') && xvfb.waitForReadyRead(30000))
        number += xvfb.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb did not start";
    struct Stop
    {
        QProcess &process;
        ~Stop()
        {
            process.terminate();
            process.waitForFinished();
        }
    } const stop{xvfb};

    // The program's window is the one of its class; its title is read once
    // the form is in it (the title changes then), or after a minute.
    const QString script = uR"(
"$0" & host=$!
title=
for i in $(seq 1 600); do
  id=$(xwininfo -root -tree | grep '("zelmar-host" "zelmar-host")' | head -1 | awk '{print $1}')
  if [ -n "$id" ]; then
    title=$(xprop -id "$id" _NET_WM_NAME)
    case "$title" in *Env*) break ;; esac
  fi
  sleep 0.1
done
echo "$title"
kill $host
wait $host
)"_s;
    QProcessEnvironment environment = database().daemonEnvironment();
    environment.insert(u"ZELMAR_HOME"_s, home());
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.remove(u"XAUTHORITY"_s);
    environment.insert(u"DISPLAY"_s, u':' + QString::fromLatin1(number.trimmed()));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(u"/bin/sh"_s, {u"-c"_s, script, QStringLiteral(ZELMAR_HOST_EXE)});
    ASSERT_TRUE(host.waitForFinished(120000)) << "zelmar-host did not end";
    const QString output = QString::fromUtf8(host.readAllStandardOutput()).trimmed();
    EXPECT_EQ(output, u"_NET_WM_NAME(UTF8_STRING) = \"Envío de Correos Contratos\""_s)
        << QString::fromUtf8(host.readAllStandardError()).toStdString();
}

// Each test above runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, HostProgram, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
