// The daemon's admission of sessions: the pending bounds in all and per peer, the bounds per user and in all
// once logged in, and which session makes room.
#pragma once

#include "SessionActor.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace appserver {

// How many sessions the daemon holds (DaemonOptions).
struct SessionBounds
{
    std::chrono::milliseconds loginTimeout{15000};
    std::size_t maxSessions = 256;
    std::size_t maxPendingSessions = 512;
    std::size_t maxPendingPerPeer = 256;
    std::size_t maxSessionsPerUser = 16;
};

// Marks a session busy for the length of one call, so that it does not
// expire under it.
class SessionCall
{
public:
    explicit SessionCall(std::shared_ptr<SessionActor> session)
        : m_session(std::move(session))
    {
    }
    ~SessionCall()
    {
        if (m_session)
            m_session->endCall();
    }
    SessionCall(const SessionCall &) = delete;
    SessionCall &operator=(const SessionCall &) = delete;
    SessionActor *operator->() const { return m_session.get(); }
    SessionActor *get() const { return m_session.get(); }
    explicit operator bool() const { return m_session != nullptr; }
    // The call goes on elsewhere, which ends it with get()->endCall().
    void release() { m_session.reset(); }

private:
    std::shared_ptr<SessionActor> m_session;
};

// The daemon's sessions by token. Those not logged in are bounded in all and
// per peer (client address without its port): past a bound only a session
// past its login timeout (not yet reaped) is closed to make room, never one
// whose login may still come. Logged-in ones are bounded per user (that
// user's session unused longest, not in a call, makes room) and in all.
// A session is closed (its thread joined) outside the lock and after its
// closing is logged. Thread-safe.
class SessionRegistry
{
public:
    using Log = std::function<void(const QString &)>;
    using Factory = std::function<std::shared_ptr<SessionActor>()>;

    SessionRegistry(SessionBounds bounds, Log log);

    // A new session of `peer`, made by `make`, under a new unguessable
    // token (128 random bits). An empty token when there is no room; then
    // `busy` tells whether the bounds refused it (or `make` raised: no
    // thread to spare).
    QString open(const QString &peer, const Factory &make, bool &busy);

    // The session of `token`, marked in a call; empty when there is none.
    SessionCall find(const std::string &token);

    // Takes the session of `token` out; null when there is none.
    std::shared_ptr<SessionActor> take(const std::string &token);

    // Admits the login of `token` as `user` (on the session's thread, just
    // logged in): the user's session unused longest makes room past the
    // bound per user; the refusal text when the daemon is full.
    QString admitLogin(const std::string &token, const QString &user);

    // Closes the logged-in sessions unused for `idleFor` and the others
    // unused for `pendingFor`, none in a call; returns how many.
    std::size_t expire(std::chrono::milliseconds idleFor, std::chrono::milliseconds pendingFor);

    // Closes every session; returns how many there were.
    std::size_t closeAll();

    std::size_t count() const;

private:
    using Map = std::unordered_map<std::string, std::shared_ptr<SessionActor>>;

    // Under the lock: room for one more session of `peer` not logged in.
    bool roomForPending(const QString &peer, std::vector<std::shared_ptr<SessionActor>> &closed);
    void logClosed(const std::vector<std::shared_ptr<SessionActor>> &closed, const QString &why);

    const SessionBounds m_bounds;
    const Log m_log;
    mutable std::mutex m_mutex;
    Map m_sessions;
};

} // namespace appserver
