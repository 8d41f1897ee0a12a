// The probe program's installation: its home and connection settings, copies under other names, runs and output.
#include "LogProbeRun.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#ifndef LOG_PROBE
#error "LOG_PROBE must name the probe program"
#endif

using namespace Qt::StringLiterals;

namespace testing_log {

// Sets up a throwaway home directory for the probe program and runs copies of it there. The
// constructor writes the connection settings and prepares the environment that `start` hands to
// each process; `probeNamed` supplies the executable, `linesOf` waits for the end and collects the
// output, and `run` chains `start` and `linesOf`. The object must outlive its probes, because the
// temporary directory goes with it. Problems are reported as non-fatal test failures, so the calls
// carry on after one.
ProbeInstallation::ProbeInstallation(const QString &driverId, const data::ConnectionSettings &settings)
    : m_home(m_dir.path())
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    EXPECT_TRUE(QDir().mkpath(m_home + u"/Version"_s));
    EXPECT_TRUE(QDir().mkpath(m_home + u"/bin"_s));
    const QString fileName = m_home + u"/Version/Conexiones.ini"_s;
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fileName.toStdString();
    // Restricted to the owner before anything is written, since a password may follow.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTextStream out(&file);
    out << u"[DBGnLibre]\n"_s;
    out << u"Driver="_s << driverId << u'\n';
    out << u"Database="_s << settings.database << u'\n';
    // Empty or zero settings are left out altogether rather than written as blank keys.
    if (!settings.server.isEmpty())
        out << u"Server="_s << settings.server << u'\n';
    if (settings.port != 0)
        out << u"Port="_s << settings.port << u'\n';
    if (!settings.userName.isEmpty())
        out << u"User_Name="_s << settings.userName << u'\n';
    if (!settings.password.isEmpty())
        out << u"Password="_s << settings.password << u'\n';
    out.flush();

    m_environment.insert(u"ZELMAR_HOME"_s, m_home);
    // The settings file has no connect options; libpq takes the test's
    // schema from here ("options='-c search_path=...'").
    QString options = settings.options;
    // `options='` has 9 characters and the closing quote is one more: for `options='-c
    // search_path=t1'`, 27 characters long, `mid(9, 17)` yields `-c search_path=t1`.
    if (options.startsWith(u"options='"_s) && options.endsWith(u'\''))
        m_environment.insert(u"PGOPTIONS"_s, options.mid(9, options.size() - 10));
}

QString ProbeInstallation::probeNamed(const QString &name) const
{
    const QString target = m_home + u"/bin/"_s + name;
    // `QFile::copy` does not overwrite, so an earlier copy under the same name has to go first.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(QStringLiteral(LOG_PROBE), target)) << target.toStdString();
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return target;
}

std::unique_ptr<QProcess> ProbeInstallation::start(const QString &executable, const QStringList &arguments) const
{
    // The caller owns the process; destroying it while it still runs kills it.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(executable, arguments);
    EXPECT_TRUE(process->waitForStarted(10000)) << executable.toStdString();
    return process;
}

QStringList ProbeInstallation::linesOf(QProcess &process)
{
    EXPECT_TRUE(process.waitForFinished(60000)) << "the probe did not end";
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    // Whatever came on stderr becomes one last entry, so it shows up when a test compares the
    // lines.
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (!errors.isEmpty())
        lines.append(u"STDERR="_s + errors);
    return lines;
}

QStringList ProbeInstallation::run(const QString &executable, const QStringList &arguments, int *exitCode) const
{
    const std::unique_ptr<QProcess> process = start(executable, arguments);
    QStringList lines = linesOf(*process);
    // Read only after `linesOf` has waited for the end; a running process has no exit code yet.
    if (exitCode != nullptr)
        *exitCode = process->exitCode();
    return lines;
}

} // namespace testing_log
