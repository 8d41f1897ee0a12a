// Buffered UTF-8 text files with Windows line ends, raising EInOutError with the runtime's codes on every failure.
#include "TextFile.h"

#include "Exceptions.h"
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kDiskFull = 101;
constexpr int kFileNotAssigned = 102;
constexpr int kFileNotOpen = 103;

// Throws EInOutError with the code and its matching text. Any code without a case of its own gets
// the "File not open" text.
[[noreturn]] void raise(int code)
{
    QString message;
    switch (code) {
    case kFileNotFound:
        message = u"File not found"_s;
        break;
    case kPathNotFound:
        message = u"Path not found"_s;
        break;
    case kTooManyOpenFiles:
        message = u"Too many open files"_s;
        break;
    case kAccessDenied:
        message = u"Access denied"_s;
        break;
    case kSharingViolation:
        message = u"Sharing violation"_s;
        break;
    case kDiskFull:
        message = u"Disk Full"_s;
        break;
    case kFileNotAssigned:
        message = u"File not assigned"_s;
        break;
    default:
        message = u"File not open"_s;
        break;
    }
    throw EInOutError(code, message);
}

// The runtime's codes follow the original system's: a missing folder is
// "path not found", even where this system reports only "no such entry".
int openErrorCode(int error, const QString &fileName)
{
    switch (error) {
    case ENOENT:
        return QFileInfo(fileName).absoluteDir().exists() ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return kPathNotFound;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    // Any other reason, a folder in place of a file for example, counts as access denied.
    default:
        return kAccessDenied;
    }
}

struct FileCloser
{
    // The result of fclose is lost here, so the methods go through Data::close, which reports it.
    void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};

using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

struct TextFile::Data
{
    QString fileName;
    FileHandle file;

    void open(bool append);
    void openExclusive(int waitMs);
    void requireOpen() const
    {
        if (!file)
            raise(kFileNotOpen);
    }
    // Closes and reports whether everything buffered reached the file.
    bool close() noexcept
    {
        // Closing when nothing is open counts as success, so the destructor and AssignFile need no
        // test of their own.
        if (!file)
            return true;
        // Released first because the stream is gone after fclose even when that fails; the handle
        // must not close it a second time.
        std::FILE *f = file.release();
        return std::fclose(f) == 0;
    }
};

void TextFile::Data::open(bool append)
{
    if (fileName.isEmpty())
        raise(kFileNotAssigned);
    // Reopening an open file closes it first, as the runtime does.
    close();
    const QByteArray path = QFile::encodeName(fileName);
    // Append adds to an existing file only; a missing one is an error.
    if (append && !QFileInfo::exists(fileName))
        raise(openErrorCode(ENOENT, fileName));
    errno = 0;
    // Mode "wb" empties an existing file or creates a new one.
    std::FILE *f = std::fopen(path.constData(), append ? "ab" : "wb");
    if (f == nullptr)
        raise(openErrorCode(errno, fileName));
    file.reset(f);
}

void TextFile::Data::openExclusive(int waitMs)
{
    if (fileName.isEmpty())
        raise(kFileNotAssigned);
    close();
    errno = 0;
    const int fd = OpenAppendExclusive(fileName, waitMs);
    // EWOULDBLOCK becomes the sharing violation; other failures are translated as in open().
    if (fd < 0)
        raise(errno == EWOULDBLOCK ? kSharingViolation : openErrorCode(errno, fileName));
    // On success the stream takes over the descriptor and fclose will close it. On failure it is
    // still ours to close, and errno is saved first because close may change it.
    std::FILE *f = ::fdopen(fd, "ab");
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        raise(openErrorCode(error, fileName));
    }
    file.reset(f);
}

TextFile::TextFile()
    : d(std::make_unique<Data>())
{
}

// Only records the name; nothing is opened until Rewrite, Append or AppendExclusive.
TextFile::TextFile(const QString &fileName)
    : TextFile()
{
    d->fileName = fileName;
}

TextFile::~TextFile()
{
    // A failed final write goes unreported here. Call CloseFile first where that matters.
    d->close();
}

void TextFile::AssignFile(const QString &fileName)
{
    // The old file is closed before the name changes, so an open stream does not end up under
    // another file's name.
    d->close();
    d->fileName = fileName;
}

const QString &TextFile::FileName() const
{
    return d->fileName;
}

bool TextFile::IsOpen() const
{
    return d->file != nullptr;
}

void TextFile::Rewrite()
{
    d->open(false);
}

void TextFile::Append()
{
    d->open(true);
}

void TextFile::AppendExclusive(int waitMs)
{
    d->openExclusive(waitMs);
}

void TextFile::Write(const QString &text)
{
    d->requireOpen();
    const QByteArray bytes = text.toUtf8();
    // An empty text still needs an open file, but writes nothing.
    if (bytes.isEmpty())
        return;
    // Success may only mean that the bytes are in the buffer; a full disk can show up as late as
    // Flush or CloseFile.
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), d->file.get()) != std::size_t(bytes.size()))
        raise(kDiskFull);
}

void TextFile::Writeln(const QString &text)
{
    // Text and line end go out in one Write call.
    Write(text + u"\r\n"_s);
}

void TextFile::Flush()
{
    d->requireOpen();
    if (std::fflush(d->file.get()) != 0)
        raise(kDiskFull);
}

void TextFile::CloseFile()
{
    // Unlike the destructor, this raises an error when no file is open. After a "Disk Full" error
    // the file is closed all the same, since close() has already released the stream.
    d->requireOpen();
    if (!d->close())
        raise(kDiskFull);
}

} // namespace rtl
