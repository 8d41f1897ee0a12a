#include "DaemonProcess.h"

#include <QDeadlineTimer>

#include <csignal>

#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace testing_appserver {

namespace {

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
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies takes its daemon with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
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
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        m_output += m_process->readAll();
    }
}

DaemonProcess::~DaemonProcess()
{
    if (running())
        terminate();
}

QString DaemonProcess::failure() const
{
    return u"zelmar-appserverd did not start (state %1, exit code %2, %3): %4"_s.arg(
        QString::number(int(m_process->state())), QString::number(m_process->exitCode()), m_process->errorString(),
        QString::fromUtf8(m_output));
}

bool DaemonProcess::running() const
{
    return m_process->state() != QProcess::NotRunning;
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
