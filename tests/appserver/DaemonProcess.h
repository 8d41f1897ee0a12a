// The real zelmar-appserverd as a child process of a test, stopped with it.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace testing_appserver {

// The real zelmar-appserverd, started as a child process. The constructor
// waits until it prints "listening on ADDR" (or dies); the destructor stops
// it with SIGTERM if it still runs.
class DaemonProcess
{
public:
    struct Options
    {
        QString listen;     // --listen
        QString configFile; // --config
        QString logFile;    // --log
        QString tlsCertificateFile;
        QString tlsKeyFile;
        QStringList extraArguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    explicit DaemonProcess(const Options &options);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess &) = delete;
    DaemonProcess &operator=(const DaemonProcess &) = delete;

    // The address it reported; empty when it did not start.
    const QString &address() const { return m_address; }
    bool started() const { return !m_address.isEmpty(); }
    // Why it did not start: its output and exit status.
    QString failure() const;

    // Sends SIGTERM and waits for the exit. Returns the exit code, or -1
    // when it crashed or had to be killed.
    int terminate();
    // Kills it with SIGKILL (no clean-up of any kind) and waits for the end.
    void kill();
    bool running() const;
    // Everything it printed on stdout and stderr so far.
    QString output();

    // Raw signals, for tests that freeze (SIGSTOP) or kill (SIGKILL) the
    // daemon in the middle of a call.
    void sendSignal(int signal);
    // Waits until it has exited; false when it still runs after `ms`.
    bool waitForExit(int ms);
    // Waits until every thread of it has stopped (after SIGSTOP, which a
    // busy machine may take a while to carry out); false after `ms`.
    bool waitUntilStopped(int ms);
    qint64 pid() const { return m_process->processId(); }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    QByteArray m_output;
};

// The path of the daemon executable of this build.
QString daemonExecutable();

} // namespace testing_appserver
