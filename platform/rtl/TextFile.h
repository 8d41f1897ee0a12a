// TextFile: the runtime's assign, rewrite or append, write and close of a text file, exclusive append included.
#pragma once

#include <QString>

#include <memory>

namespace rtl {

// A text file with the runtime's write/close semantics: assign a name, open
// it for writing (Rewrite: create or truncate; Append: keep and add), write
// lines, close. Lines end in "\r\n" as the original files do; text is
// written as UTF-8. Writes are buffered and reach the file at Flush or
// CloseFile at the latest.
//
// Every failing operation raises EInOutError with the runtime's code: a write
// or close on a file that is not open is 103 ("File not open"), a missing
// folder 3, no access (or a folder in place of the file) 5, Append of a
// missing file 2, a failed write 101, opening with no file name 102, a file
// someone else holds with the exclusive lock 32 ("Sharing violation").
// Closing a file twice is 103. Rewrite, Append and AssignFile on an open
// file close it first; the destructor closes it and reports nothing.
class TextFile
{
public:
    TextFile();
    explicit TextFile(const QString &fileName);
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    void AssignFile(const QString &fileName);
    const QString &FileName() const;
    bool IsOpen() const;

    void Rewrite();
    void Append();
    // Append for a file only this writer may use while it is open: creates
    // the file when missing (0600: such files quote employees) and holds it with the exclusive lock of
    // FileLock.h until it is closed, so that other writers (and
    // ArchivoenUso) find it in use. Waits up to waitMs milliseconds for
    // another holder to close it, then raises 32.
    void AppendExclusive(int waitMs = 0);
    void Write(const QString &text);
    void Writeln(const QString &text = QString());
    void Flush();
    void CloseFile();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace rtl
