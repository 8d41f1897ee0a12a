// This process as "host:pid:start" from /proc, and whether the process a claim or a lock names still runs.
#include "ProcessIdentity.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

QString hostName()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QString::fromLocal8Bit(host);
}

// Field 22 of /proc/PID/stat (after the command's closing parenthesis, which
// may itself hold spaces and parentheses); empty when the process is gone.
QString startOf(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return QString();
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Fields from the state (3rd) on: the start time is the 22nd.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

} // namespace

QString thisProcess()
{
    static const QString identity = [] {
        const qint64 pid = ::getpid();
        const QString host = hostName();
        const QString start = startOf(pid);
        return QStringList{host, QString::number(pid), start}.join(u':');
    }();
    return identity;
}

Liveness livenessOf(const QString &holder)
{
    const QStringList parts = holder.split(u':');
    if (parts.size() < 2 || parts.at(0) != hostName())
        return Liveness::Unknown;
    bool ok = false;
    const qint64 pid = parts.at(1).toLongLong(&ok);
    if (!ok || pid <= 0)
        return Liveness::Unknown;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return Liveness::Gone;
    // The same number may have been given to a later process.
    if (parts.size() >= 3 && !parts.at(2).isEmpty()) {
        const QString start = startOf(pid);
        if (!start.isEmpty() && start != parts.at(2))
            return Liveness::Gone;
    }
    return Liveness::Alive;
}

} // namespace notices
