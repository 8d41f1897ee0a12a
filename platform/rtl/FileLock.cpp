#include "FileLock.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace rtl {

ExclusiveFile::~ExclusiveFile()
{
    close();
}

bool ExclusiveFile::lockDescriptor(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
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

} // namespace rtl
