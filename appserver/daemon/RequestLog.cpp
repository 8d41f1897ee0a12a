// The request log's lines sanitised and written by a thread of their own, to an owner-only file.
#include "RequestLog.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/PrivateFiles.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

// Request lines gather in m_waiting and leave it by a swap in flush(), which the writer thread,
// event() and the destructor all call. Two locks split the work: m_mutex guards the queue and the
// stop flag, while m_writeMutex covers the swap and the write together. flush() takes m_writeMutex
// first and m_mutex inside it, so code that holds m_mutex has to let it go before calling flush().
constexpr qsizetype kMaxFieldLength = 80;

// Spaces and unprintable characters become '?' so that a value stays one field of its line: "a b"
// gives "a?b". A text of 100 characters comes out as 80 and "...", and an empty one as "-".
QString sanitized(const QString &text)
{
    QString clean;
    const QString cut = text.left(kMaxFieldLength);
    clean.reserve(cut.size());
    for (const QChar c : cut)
        clean += (c.isPrint() && !c.isSpace()) ? c : u'?';
    if (text.size() > kMaxFieldLength)
        clean += u"..."_s;
    return clean.isEmpty() ? u"-"_s : clean;
}

QString timestamp(std::chrono::system_clock::time_point time)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

RequestLog::RequestLog(const QString &fileName)
{
    if (fileName.isEmpty()) {
        m_file = stderr;
    } else {
        // Its lines name employees: the owner's alone.
        const int fd = rtl::OpenPrivateFile(fileName, O_WRONLY | O_APPEND);
        m_file = fd < 0 ? nullptr : ::fdopen(fd, "a");
        if (m_file == nullptr) {
            // Kept before close(), which may overwrite errno.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw rtl::EInOutError(error == ENOENT ? 3 : 5,
                                   u"No se pudo abrir el registro "_s + fileName + u": "_s
                                       + QString::fromLocal8Bit(std::strerror(error)));
        }
        m_ownsFile = true;
    }
    // Started last, once m_file is set: a constructor that throws above leaves no thread behind.
    m_writer = std::thread([this] { writerLoop(); });
}

RequestLog::~RequestLog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The loop may end with lines still waiting, so the flush comes after the join, and the file
    // is closed only when nobody else can write.
    m_writer.join();
    flush();
    if (m_ownsFile)
        std::fclose(m_file);
}

QString RequestLog::sessionPrefix(const QString &token)
{
    if (token.isEmpty())
        return u"-"_s;
    // Cut before sanitizing, so a longer token never gains the "...".
    return sanitized(token.left(6));
}

void RequestLog::request(const QString &peer, const QString &sessionToken, const QString &rpc, const QString &name,
                         const QString &status, std::chrono::steady_clock::duration elapsed)
{
    Line line{std::chrono::system_clock::now(), peer, sessionToken, rpc, name, status, elapsed, QString(), false};
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(line));
        // Equality wakes the writer once, as the 256th line arrives, and not again for the 257th.
        wake = m_waiting.size() == kWakeAtLines;
    }
    // Otherwise the writer's next round takes the line.
    if (wake)
        m_wake.notify_one();
}

void RequestLog::event(const QString &text)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(Line{std::chrono::system_clock::now(), {}, {}, {}, {}, {}, {}, text, true});
    }
    // Outside the block above because flush() locks m_mutex itself. Requests already waiting are
    // written before the event.
    flush();
}

void RequestLog::flush()
{
    // Held from the swap to the end of the write, or a later batch could reach the file before an
    // earlier one.
    const std::lock_guard write(m_writeMutex);
    std::vector<Line> lines;
    {
        const std::lock_guard lock(m_mutex);
        lines.swap(m_waiting);
    }
    writeLines(lines);
}

void RequestLog::writerLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, kFlushInterval, [this] { return m_stopping || m_waiting.size() >= kWakeAtLines; });
        if (m_waiting.empty())
            continue;
        // Requests can go on queueing during the write.
        lock.unlock();
        flush();
        lock.lock();
    }
}

void RequestLog::writeLines(const std::vector<Line> &lines)
{
    if (lines.empty())
        return;
    QString text;
    for (const Line &line : lines) {
        text += timestamp(line.time) + u' ';
        if (line.isEvent) {
            text += line.event;
        } else {
            const double ms = std::chrono::duration<double, std::milli>(line.elapsed).count();
            text += sanitized(line.peer) + u' ' + sessionPrefix(line.token) + u' ' + line.rpc + u' '
                + sanitized(line.name) + u' ' + line.status + u' ' + QString::number(ms, 'f', 1) + u"ms"_s;
        }
        text += u'\n';
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_file);
    std::fflush(m_file);
}

} // namespace appserver
