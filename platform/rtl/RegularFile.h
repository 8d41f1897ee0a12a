// Reading a file that outside input names (pictures, letters) without ever blocking on it or reading past a bound.
#pragma once

#include <QByteArray>
#include <QString>

namespace rtl {

// The bytes of a regular file, read without ever blocking or growing past a
// bound: a folder, a device, a pipe or a socket is refused once opened (so
// never waited on), as is a symbolic link in the last part of the path, and
// a file larger than `maxBytes` is not read at all.
struct RegularFileRead
{
    enum class Status { Read, Missing, NotRegular, TooLarge, Unreadable };
    Status status = Status::Unreadable;
    QByteArray bytes;
    qint64 size = 0; // the file's size, when it is a regular file
    QString error;   // the system's reason, when Unreadable
};
RegularFileRead ReadRegularFile(const QString &path, qint64 maxBytes);

} // namespace rtl
