// Starting the real daemon as a child process, reading its address and output, signalling and killing it.
#include "DaemonProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace testing_appserver {

namespace {

// Runs the daemon as a child process and turns its printed text and process state into answers for
// the tests. The constructor blocks until the address line is complete, the process ends or the
// time is up; in the last two cases the address stays empty, so ask started() first. What is read
// collects in m_output, which the constructor, failure and output share. Stopping goes by SIGTERM
// first, with SIGKILL after a timeout.
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 30000;

} // namespace

QString daemonExecutable()
{
    return QString::fromUtf8(ZELMAR_APPSERVERD_EXE);
}

DaemonProcess::DaemonProcess(const Options &options)
    : m_process(std::make_unique<QProcess>())
{
    QStringList arguments{u"--listen"_s, options.listen, u"--config"_s, options.configFile};
    if (!options.logFile.isEmpty())
        arguments << u"--log"_s << options.logFile;
    if (!options.tlsCertificateFile.isEmpty())
        arguments << u"--tls-cert"_s << options.tlsCertificateFile;
    if (!options.tlsKeyFile.isEmpty())
        arguments << u"--tls-key"_s << options.tlsKeyFile;
    arguments << options.extraArguments;

    m_process->setProcessEnvironment(options.environment);
    // Errors arrive in the same stream as the address line, so failure() can show them.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies takes its daemon with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Environment, channel mode and child modifier take effect only when set before the start.
    m_process->start(daemonExecutable(), arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return;

    const QDeadlineTimer deadline(kStartTimeoutMs);
    const QByteArray marker = "listening on ";
    while (!deadline.hasExpired()) {
        const qsizetype at = m_output.indexOf(marker);
        const qsizetype end = at < 0 ? -1 : m_output.indexOf('\n', at);
        if (end >= 0) {
            m_address = QString::fromUtf8(m_output.mid(at + marker.size(), end - at - marker.size())).trimmed();
            return;
        }
        // Tested after the search, so an address printed just before the process ended is still
        // found.
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        m_output += m_process->readAll();
    }
}

DaemonProcess::~DaemonProcess()
{
    // The exit code is dropped here; a test that cares about it calls terminate itself.
    if (running())
        terminate();
}

QString DaemonProcess::failure() const
{
    // One arg call with all the values, so a percent sign in the daemon's output is not taken for
    // a placeholder.
    return u"zelmar-appserverd did not start (state %1, exit code %2, %3): %4"_s.arg(
        QString::number(int(m_process->state())), QString::number(m_process->exitCode()), m_process->errorString(),
        QString::fromUtf8(m_output));
}

bool DaemonProcess::running() const
{
    // QProcess learns of an exit while waiting or in an event loop, so after a raw signal call
    // waitForExit before relying on this.
    return m_process->state() != QProcess::NotRunning;
}

QString DaemonProcess::output()
{
    m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}

void DaemonProcess::sendSignal(int signal)
{
    // Without a process the id is 0, and kill would then signal the test's own process group.
    if (running())
        ::kill(pid_t(m_process->processId()), signal);
}

bool DaemonProcess::waitForExit(int ms)
{
    // waitForFinished returns false for a process that has already ended, hence the check before
    // it.
    return !running() || m_process->waitForFinished(ms);
}

bool DaemonProcess::waitUntilStopped(int ms)
{
    const QString tasks = u"/proc/"_s + QString::number(m_process->processId()) + u"/task"_s;
    const QDeadlineTimer deadline(ms);
    for (;;) {
        bool stopped = running();
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &thread : threads) {
            QFile stat(tasks + u'/' + thread + u"/stat"_s);
            // A thread may end between the listing and this open; it is skipped.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) S ...": the state follows the name's last ')'.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            // In "71 (app) T 1" the bracket is at 7 and the state at 9. A line cut short gives
            // '?', which counts as not stopped.
            const char state = close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
            if (state != 'T' && state != 't')
                stopped = false;
        }
        // An empty listing proves nothing, so it does not count as stopped.
        if (stopped && !threads.isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

int DaemonProcess::terminate()
{
    if (running()) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopTimeoutMs);
            return -1;
        }
    }
    // Also reached when the daemon had ended before the call; its earlier exit is then reported.
    if (m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

void DaemonProcess::kill()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
}

} // namespace testing_appserver
