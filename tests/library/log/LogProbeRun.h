// An installation of its own for the log probe program, and the runs of its copies under the names a test needs.
#pragma once

#include "platform/data/Connection.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testing_log {

// An installation of its own for the probe program (LogProbe.cpp): a
// $ZELMAR_HOME whose Conexiones.ini points DBGnLibre at the test's
// database, and copies of the probe under the executable names a test
// needs.
class ProbeInstallation
{
public:
    ProbeInstallation(const QString &driverId, const data::ConnectionSettings &settings);

    const QString &home() const { return m_home; }
    // A copy of the probe at <home>/bin/<name>; fails the test when it
    // cannot be made.
    QString probeNamed(const QString &name) const;
    // Starts a probe and leaves it running.
    std::unique_ptr<QProcess> start(const QString &executable, const QStringList &arguments) const;
    // Runs a probe to its end: its output lines; the exit code in *exitCode.
    QStringList run(const QString &executable, const QStringList &arguments, int *exitCode = nullptr) const;

    // The output lines of a finished probe.
    static QStringList linesOf(QProcess &process);

private:
    QTemporaryDir m_dir;
    QString m_home;
    QProcessEnvironment m_environment;
};

} // namespace testing_log
