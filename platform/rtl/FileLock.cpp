// Open-file-description locks on Linux for the error log and the flag files, with the retried append.
#include "FileLock.h"

#include "PrivateFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace rtl {

namespace {

bool tryLock(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however it grows
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

ExclusiveFile::~ExclusiveFile()
{
    close();
}

bool ExclusiveFile::lockDescriptor(int fd)
{
    if (!tryLock(fd)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool ExclusiveFile::open(const QString &fileName)
{
    close();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CLOEXEC);
    return fd >= 0 && lockDescriptor(fd);
}

bool ExclusiveFile::create(const QString &fileName)
{
    close();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 && lockDescriptor(fd);
}

void ExclusiveFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CanOpenExclusive(const QString &fileName)
{
    ExclusiveFile file;
    return file.open(fileName);
}

int OpenAppendExclusive(const QString &fileName, int waitMs)
{
    // Such files (the error log, the flags) quote employees: the owner's alone.
    const int fd = OpenPrivateFile(fileName, O_WRONLY | O_APPEND);
    if (fd < 0)
        return -1;
    // The lock has no blocking form with a time limit: try again until the
    // holder lets go or the time is up.
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        if (tryLock(fd))
            return fd;
        const int error = errno;
        if ((error != EAGAIN && error != EACCES) || deadline.hasExpired()) {
            ::close(fd);
            errno = (error == EACCES) ? EWOULDBLOCK : error;
            return -1;
        }
        const qint64 pause = std::min<qint64>(20, std::max<qint64>(1, deadline.remainingTime()));
        QThread::msleep(static_cast<unsigned long>(pause));
    }
}

} // namespace rtl
