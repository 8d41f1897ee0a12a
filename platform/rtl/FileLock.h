// Files held open exclusively, as the original platform's share modes did, through whole-file write locks.
#pragma once

#include <QString>

namespace rtl {

// Files held "open exclusively", the way the original platform's share
// modes did it, on Linux: an open-file-description lock (F_OFD_SETLK) of the
// whole file for writing. It conflicts with other such locks and with
// classic POSIX record locks, whichever process holds them, and goes away
// when the holder closes the file or ends.
//
// Holds a file open and locked for as long as the object lives.
class ExclusiveFile
{
public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile &) = delete;
    ExclusiveFile &operator=(const ExclusiveFile &) = delete;

    // Opens an existing file for reading and writing and locks it; false
    // when it does not exist, may not be opened for writing, or someone else
    // holds it.
    bool open(const QString &fileName);
    // Creates the file when missing, then as open().
    bool create(const QString &fileName);
    bool isOpen() const { return m_fd >= 0; }
    void close();

private:
    bool lockDescriptor(int fd);
    int m_fd = -1;
};

// Whether an existing file can be opened for reading and writing with the
// exclusive lock right now (it is closed again at once).
bool CanOpenExclusive(const QString &fileName);

// Opens a file for appending, creating it when missing (owner-only, as
// PrivateFiles.h makes it), and takes the
// exclusive lock on it, waiting up to waitMs milliseconds for another holder
// to let go. Returns the descriptor (the lock goes with it when it is
// closed), or -1 with errno set: EWOULDBLOCK when someone still holds the
// file, otherwise the reason the open failed.
int OpenAppendExclusive(const QString &fileName, int waitMs);

} // namespace rtl
