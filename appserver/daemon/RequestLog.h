// The daemon's request log: one line per call, never an argument value, written in batches off the answer's path.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace appserver {

// The daemon's log: one line per request (time, peer, session prefix, what
// was called, status, duration) and a few lines about the daemon itself.
// Callers never hand it argument values or statement texts: the login array
// carries the password. Safe to use from every thread.
//
// A request only leaves its line in memory: a writer thread of the log's
// own formats and writes what has gathered, one write for many lines, every
// kFlushInterval, or sooner once kWakeAtLines lines wait (waking the writer
// costs the answer's path a system call, so a request does not wake it for
// its line alone). Events (start, stop, expiries) are written at once, and
// whatever is left when the log is destroyed (a clean stop, SIGTERM
// included).
class RequestLog
{
public:
    static constexpr std::chrono::milliseconds kFlushInterval{200};
    static constexpr std::size_t kWakeAtLines = 256;

    // Appends to `fileName`, or writes to stderr when it is empty. Raises
    // rtl::EInOutError when the file cannot be opened.
    explicit RequestLog(const QString &fileName = QString());
    ~RequestLog();
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    // `rpc` is the call ("Invoke"), `name` the method or provider; the name
    // and the peer come from the client and are cut short and stripped of
    // spaces and control characters.
    void request(const QString &peer, const QString &sessionToken, const QString &rpc, const QString &name,
                 const QString &status, std::chrono::steady_clock::duration elapsed);
    void event(const QString &text);
    // Writes what is waiting now.
    void flush();

    // The first six characters of a token, enough to follow one session
    // through the log and useless to take it over; "-" for none.
    static QString sessionPrefix(const QString &token);

private:
    struct Line
    {
        std::chrono::system_clock::time_point time;
        QString peer;
        QString token;
        QString rpc;
        QString name;
        QString status;
        std::chrono::steady_clock::duration elapsed;
        QString event; // an event's text; the other members are unused then
        bool isEvent = false;
    };

    void writerLoop();
    // Formats and writes `lines`; called with m_writeMutex held.
    void writeLines(const std::vector<Line> &lines);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Line> m_waiting;
    bool m_stopping = false;

    std::mutex m_writeMutex; // one writer of the file at a time, lines in order
    std::FILE *m_file = nullptr;
    bool m_ownsFile = false;
    std::thread m_writer;
};

} // namespace appserver
