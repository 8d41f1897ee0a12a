// The benchmarks' real daemon: zelmar-appserverd as a child process over an alias's Servidor.ini.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTextStream>

#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

namespace bench {

// Writes `folder`/Servidor.ini (owner-only) with the one SQLite alias
// `alias` over `database`; answers its file name.
inline QString writeServerIni(const QString &folder, const QString &alias, const QString &database)
{
    const QString fileName = folder + QStringLiteral("/Servidor.ini");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write Servidor.ini");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTextStream(&file) << QStringLiteral("[Alias ") << alias << QStringLiteral("]\nDriver=SQLite\nDatabase=")
                       << database << u'\n';
    return fileName;
}

// The daemon `executable` serving the SQLite alias `alias` over `database`
// from `folder` (its Servidor.ini, its log appserverd.log, its unix socket
// appserverd.sock); it dies with the benchmark. Throws std::runtime_error
// when it does not start listening within 30 s.
class DaemonProcess
{
public:
    DaemonProcess(const QString &executable, const QString &folder, const QString &alias, const QString &database)
    {
        const QString listen = QStringLiteral("unix:") + folder + QStringLiteral("/appserverd.sock");
        const QString configFile = writeServerIni(folder, alias, database);
        const QString logFile = folder + QStringLiteral("/appserverd.log");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(executable,
                        {QStringLiteral("--listen"), listen, QStringLiteral("--config"), configFile,
                         QStringLiteral("--log"), logFile});
        if (!m_process.waitForStarted(30000))
            throw std::runtime_error("zelmar-appserverd did not start");
        const QDeadlineTimer deadline(30000);
        const QByteArray marker = "listening on ";
        QByteArray output;
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            output += m_process.readAll();
            const qsizetype at = output.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
            if (end >= 0) {
                m_address = QString::fromUtf8(output.mid(at + marker.size(), end - at - marker.size())).trimmed();
                return;
            }
        }
        throw std::runtime_error("zelmar-appserverd did not listen: " + output.toStdString());
    }

    ~DaemonProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

    DaemonProcess(const DaemonProcess &) = delete;
    DaemonProcess &operator=(const DaemonProcess &) = delete;

    const QString &address() const { return m_address; }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_address;
};

} // namespace bench
