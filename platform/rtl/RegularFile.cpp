// The bounded, non-blocking read of a regular file, refusing devices, pipes, sockets and a final symbolic link.
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

RegularFileRead ReadRegularFile(const QString &path, qint64 maxBytes)
{
    RegularFileRead result;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: opening a pipe for reading waits for a writer otherwise.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            result.status = RegularFileRead::Status::Missing;
        else if (error == ELOOP)
            result.status = RegularFileRead::Status::NotRegular;
        else
            result.error = QString::fromLocal8Bit(std::strerror(error));
        return result;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.status = RegularFileRead::Status::NotRegular;
        return result;
    }
    result.size = info.st_size;
    if (info.st_size > maxBytes) {
        ::close(fd);
        result.status = RegularFileRead::Status::TooLarge;
        return result;
    }
    // At most one byte more than the bound: a file that grows meanwhile is
    // still refused.
    result.bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype done = 0;
    while (done < result.bytes.size()) {
        const ssize_t n = ::read(fd, result.bytes.data() + done, static_cast<size_t>(result.bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done > maxBytes) {
        result.bytes.clear();
        result.status = RegularFileRead::Status::TooLarge;
        return result;
    }
    result.bytes.truncate(done);
    result.size = done;
    result.status = RegularFileRead::Status::Read;
    return result;
}

} // namespace rtl
