// The daemon's admission of sessions: the pending bounds in all and per peer, the bounds per user and in all
// once logged in, and which session makes room.
#include "SessionRegistry.h"

#include "CallStatus.h"
#include "RequestLog.h"

#include "platform/rtl/Strings.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

using Clock = std::chrono::steady_clock;

// Holds the open sessions in a map by token under one mutex and decides which may enter, stay or
// make room. A session enters through open() as pending, is reached through find(), and counts as
// logged in once admitLogin() has checked the bounds. Sessions removed to make room or by expiry
// move to a local list under the lock and are released after it, because destroying one joins its
// thread and would hold up every other caller.
const QString kTooManySessions = u"El servidor de aplicaciones no admite más sesiones abiertas"_s;

QString newToken()
{
    // Four 32-bit words from the system's generator make 16 bytes, so the token has 32 hexadecimal
    // digits.
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bits.data()), qsizetype(sizeof(bits))).toHex());
}

} // namespace

SessionRegistry::SessionRegistry(SessionBounds bounds, Log log)
    : m_bounds(bounds)
    , m_log(std::move(log))
{
}

QString SessionRegistry::open(const QString &peer, const Factory &make, bool &busy)
{
    busy = false;
    QString token;
    std::vector<std::shared_ptr<SessionActor>> closed;
    {
        // The bounds check and the insertion share one lock, so two simultaneous calls cannot both
        // take the last free place.
        const std::lock_guard lock(m_mutex);
        if (!roomForPending(peer, closed)) {
            busy = true;
        } else {
            try {
                do
                    token = newToken();
                while (m_sessions.count(token.toStdString()) != 0);
                // If make() raises, nothing has been inserted and busy stays false, which lets the
                // caller tell this failure from a refusal by the bounds.
                m_sessions.emplace(token.toStdString(), make());
            } catch (const std::exception &) {
                // No thread to spare.
                token.clear();
            }
        }
    }
    logClosed(closed, u"not logged in within the login timeout, room made for new ones"_s);
    closed.clear();
    return token;
}

SessionCall SessionRegistry::find(const std::string &token)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return SessionCall(nullptr);
    // Marked while the lock is held: expire() tests busy() under the same lock, so it cannot
    // remove the session between the lookup and the mark. The SessionCall returned ends the call
    // in its destructor.
    it->second->beginCall();
    return SessionCall(it->second);
}

std::shared_ptr<SessionActor> SessionRegistry::take(const std::string &token)
{
    std::shared_ptr<SessionActor> session;
    const std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it != m_sessions.end()) {
        // The reference passes to the caller, so the thread is joined wherever the last reference
        // is dropped, not under this lock. A session in a call is taken too.
        session = std::move(it->second);
        m_sessions.erase(it);
    }
    return session;
}

std::size_t SessionRegistry::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

std::size_t SessionRegistry::closeAll()
{
    Map sessions;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping empties the registry at once, and the threads are joined after the lock is
        // released. Sessions in a call are included; one still held by a SessionCall lives until
        // that reference goes.
        sessions.swap(m_sessions);
    }
    const std::size_t closed = sessions.size();
    sessions.clear();
    return closed;
}

std::size_t SessionRegistry::expire(std::chrono::milliseconds idleFor, std::chrono::milliseconds pendingFor)
{
    std::vector<std::shared_ptr<SessionActor>> expired;
    std::vector<std::string> tokens;
    // Read before waiting for the lock, so a session used during the wait has a later last use and
    // stays.
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            const SessionActor &session = *it->second;
            // With idleFor at 30 minutes and pendingFor at 15 seconds, a session unused for 20
            // seconds goes if it is not logged in and stays if it is.
            const Clock::time_point limit = now - (session.loggedIn() ? idleFor : pendingFor);
            if (!session.busy() && session.lastUse() <= limit) {
                tokens.push_back(it->first);
                expired.push_back(std::move(it->second));
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each one joins its thread: outside the lock.
    expired.clear();
    for (const std::string &token : tokens)
        m_log(u"session "_s + RequestLog::sessionPrefix(QString::fromStdString(token)) + u" expired"_s);
    return tokens.size();
}

void SessionRegistry::logClosed(const std::vector<std::shared_ptr<SessionActor>> &closed, const QString &why)
{
    if (!closed.empty())
        m_log(QString::number(closed.size()) + u" session(s) closed: "_s + why);
}

bool SessionRegistry::roomForPending(const QString &peer, std::vector<std::shared_ptr<SessionActor>> &closed)
{
    // Counts sessions not logged in, of one peer or, with null, of all peers; those in a call
    // count too, though closeOldest cannot close them.
    const auto pendingCount = [this](const QString *ofPeer) {
        std::size_t n = 0;
        for (const auto &[token, session] : m_sessions) {
            if (!session->loggedIn() && (ofPeer == nullptr || session->peer() == *ofPeer))
                ++n;
        }
        return n;
    };
    // The one not logged in, not in a call and unused longest, once its
    // login timeout has passed.
    const Clock::time_point expired = Clock::now() - m_bounds.loginTimeout;
    const auto closeOldest = [&](const QString *ofPeer) {
        auto oldest = m_sessions.end();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            const SessionActor &session = *it->second;
            if (session.loggedIn() || session.busy() || (ofPeer != nullptr && session.peer() != *ofPeer)
                || session.lastUse() > expired)
                continue;
            if (oldest == m_sessions.end() || session.lastUse() < oldest->second->lastUse())
                oldest = it;
        }
        if (oldest == m_sessions.end())
            return false;
        // The reference is moved out before the erase, so the session outlives its map entry and
        // is not destroyed under the lock.
        closed.push_back(std::move(oldest->second));
        m_sessions.erase(oldest);
        return true;
    };
    // The comparison leaves a place for the new session: with a bound of 256 and 256 pending, one
    // must close, leaving 255 before the new one enters. A false here or below does not undo
    // earlier closings; open() still logs and releases them.
    while (pendingCount(&peer) >= m_bounds.maxPendingPerPeer) {
        if (!closeOldest(&peer))
            return false;
    }
    while (pendingCount(nullptr) >= m_bounds.maxPendingSessions) {
        if (!closeOldest(nullptr))
            return false;
    }
    return true;
}

QString SessionRegistry::admitLogin(const std::string &token, const QString &user)
{
    std::vector<std::shared_ptr<SessionActor>> closed;
    QString refusal;
    {
        const std::lock_guard lock(m_mutex);
        const auto self = m_sessions.find(token);
        // The session may have been taken out or closed while its login was running.
        if (self == m_sessions.end())
            return kNoSession;
        // Leaves out the session logging in, so a second login on the same session does not count
        // against itself.
        const auto othersOfUser = [&] {
            std::vector<Map::iterator> list;
            for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
                if (it != self && it->second->loggedIn() && rtl::SameText(it->second->userCode(), user))
                    list.push_back(it);
            }
            return list;
        };
        // The list is rebuilt after each closing because it would still hold the erased iterator;
        // self stays valid, since erasing from an unordered_map invalidates only the erased
        // element. With a bound of 16 and 16 other sessions, one closes and this login becomes the
        // sixteenth.
        for (auto mine = othersOfUser(); mine.size() >= m_bounds.maxSessionsPerUser; mine = othersOfUser()) {
            auto oldest = m_sessions.end();
            for (auto it : mine) {
                if (!it->second->busy()
                    && (oldest == m_sessions.end() || it->second->lastUse() < oldest->second->lastUse()))
                    oldest = it;
            }
            // All the user's other sessions are in a call, so none can make room and the login is
            // refused.
            if (oldest == m_sessions.end()) {
                refusal = u"El usuario "_s + user + u" ya tiene "_s + QString::number(mine.size())
                    + u" sesiones abiertas en uso"_s;
                break;
            }
            closed.push_back(std::move(oldest->second));
            m_sessions.erase(oldest);
        }
        if (refusal.isEmpty()) {
            // Counted after the user's own closings, so a place freed above is available to this
            // login.
            std::size_t loggedIn = 0;
            for (const auto &[other, session] : m_sessions) {
                if (other != token && session->loggedIn())
                    ++loggedIn;
            }
            if (loggedIn >= m_bounds.maxSessions)
                refusal = kTooManySessions;
            else
                self->second->setLogin(true, user);
        }
    }
    logClosed(closed, u"user over its session limit"_s);
    // Joined here, on this session's thread: none of them is in a call.
    closed.clear();
    return refusal;
}

} // namespace appserver
