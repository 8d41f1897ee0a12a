// Loopback and unix-socket addresses told apart, and the stale socket file of a daemon that did not stop cleanly.
#include "ListenAddress.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace appserver {

bool isLoopback(const QString &address)
{
    // The last colon ends the host, since an IPv6 host has colons of its own: "[::1]:8080" gives
    // "[::1]". Without a colon the index is -1, and left(-1) keeps the whole text.
    const QString host = address.left(address.lastIndexOf(u':'));
    return host == u"localhost" || host == u"[::1]" || host.startsWith(u"127."_s);
}

QString unixSocketPath(const QString &address)
{
    if (address.startsWith(u"unix:"_s))
        return address.mid(5);
    return QString();
}

void removeStaleSocket(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info = {};
    // lstat does not follow links, so a symbolic link, like a regular file or a missing path, is
    // left alone.
    if (::lstat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path would leave no room for the closing zero, which comes from the
    // zeroed struct.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return;
    // The file outlives the process that bound it, so its presence proves nothing; a connection
    // succeeds only while a socket listens there.
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    if (live)
        throw rtl::Exception(u"Otro proceso ya escucha en unix:"_s + fileName);
    ::unlink(path.constData());
}

} // namespace appserver
