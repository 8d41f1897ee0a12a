#pragma once

#include <QString>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace appserver {

// The daemon's log: one line per request (time, peer, session prefix, what
// was called, status, duration) and a few lines about the daemon itself.
// Callers never hand it argument values or statement texts: the login array
// carries the password. Safe to use from every thread.
class RequestLog
{
public:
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

    // The first six characters of a token, enough to follow one session
    // through the log and useless to take it over; "-" for none.
    static QString sessionPrefix(const QString &token);

private:
    void write(const QString &line);

    std::mutex m_mutex;
    std::FILE *m_file = nullptr;
    bool m_ownsFile = false;
};

} // namespace appserver
