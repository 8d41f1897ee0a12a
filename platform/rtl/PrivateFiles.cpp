// Owner-only files and folders made without a moment of wider rights; password files others can read refused.
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

// Modes are set twice: in the creating call, and then by chmod or fchmod, which the umask does not
// touch. MakePrivateFolder builds on MakePrivatePath, and WritePrivateFile on OpenPrivateFile;
// their callers read errno after a failure, so it has to survive the clean-up. OpenToOthers and
// PasswordFileRefusal only inspect a file's mode and change nothing.
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isFolder(const QByteArray &path)
{
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool MakePrivatePath(const QString &folder)
{
    if (folder.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (isFolder(QFile::encodeName(clean)))
        return true;
    const QString parent = QFileInfo(clean).path();
    // The parents are made first: for /a/b/c with only /a present, the calls climb to /a, then b
    // is made, then c. The root is its own parent, which ends the climb.
    if (parent != clean && !MakePrivatePath(parent))
        return false;
    const QByteArray path = QFile::encodeName(clean);
    if (::mkdir(path.constData(), kPrivateFolder) != 0) {
        // Someone else made it in the meantime: it is theirs as it is.
        if (errno == EEXIST && isFolder(path))
            return true;
        return false;
    }
    // A umask such as 0277 takes the owner's own rights as well.
    return ::chmod(path.constData(), kPrivateFolder) == 0;
}

bool MakePrivateFolder(const QString &folder)
{
    if (!MakePrivatePath(folder))
        return false;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    // The mask 07777 takes in the setuid, setgid and sticky bits, so 02700 is not a match and goes
    // on to chmod.
    if ((info.st_mode & 07777) == kPrivateFolder)
        return true;
    return ::chmod(path.constData(), kPrivateFolder) == 0;
}

int OpenPrivateFile(const QString &fileName, int flags)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), flags | O_CREAT | O_CLOEXEC, kPrivateFile);
    if (fd < 0)
        return -1;
    struct stat info = {};
    // Working on the descriptor checks and changes the very file that was opened, even if the name
    // has come to mean another.
    if (::fstat(fd, &info) != 0 || ((info.st_mode & 07777) != kPrivateFile && ::fchmod(fd, kPrivateFile) != 0)) {
        // close may overwrite errno, so the first error is kept and put back for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool WritePrivateFile(const QString &fileName, const QByteArray &content)
{
    const int fd = OpenPrivateFile(fileName, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        // write may take less than it was offered: of 10000 bytes it may accept 4096, and the loop
        // goes on with the other 5904.
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            errno = error;
            return false;
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0;
}

bool OpenToOthers(const QString &fileName, QString *mode)
{
    struct stat info = {};
    // A file that cannot be examined gives false and leaves mode untouched, so PasswordFileRefusal
    // returns no text for a missing file.
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return false;
    // Padding to three digits keeps leading zeros: mode 040 prints as "40", becomes "040" and is
    // returned as "0040".
    if (mode != nullptr)
        *mode = u"0"_s + QString::number(info.st_mode & 0777, 8).rightJustified(3, u'0');
    // The mask 077 covers group and others: 0640 leaves 040 and gives true, 0600 leaves 0.
    return (info.st_mode & 077) != 0;
}

QString PasswordFileRefusal(const QString &what, const QString &fileName)
{
    QString mode;
    if (!OpenToOthers(fileName, &mode))
        return QString();
    return what + u' ' + fileName + u" guarda contraseñas y otros usuarios pueden leerlo (permisos "_s + mode
        + u"); déjelo legible solo por su dueño (chmod 600)."_s;
}

} // namespace rtl
