// The login back-off's bookkeeping: failures per user and per peer, doubling waits, lockouts, bounded tables.
#include "LoginThrottle.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

// Past this many remembered users or peers, those with nothing left to
// remember are dropped: guesses at made-up codes must not grow the table
// for ever.
constexpr std::size_t kSweepAbove = 4096;

// Whole units left, rounded up and at least 1, so a refusal never tells the user to wait 0. In
// minutes, 60 s gives 1 and 61 s gives 2: adding one unit less one clock tick before the division
// does the rounding.
template<typename Duration>
qint64 ceilCount(std::chrono::steady_clock::duration left)
{
    const auto unit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(Duration(1));
    return std::max<qint64>(1, (left + unit - std::chrono::steady_clock::duration(1)) / unit);
}

} // namespace

// The limits are const from here on, so they can be read without holding either mutex.
LoginThrottle::LoginThrottle(LoginLimits limits)
    : m_limits(limits)
{
}

LoginThrottle::Attempt::Attempt(LoginThrottle *throttle, QString user, QString peer)
    : m_throttle(throttle)
    , m_user(std::move(user))
    , m_peer(std::move(peer))
{
}

// Takes the throttle pointer away from the source, so that only one of the two objects calls
// finish and the counts drop once per admitted attempt.
LoginThrottle::Attempt::Attempt(Attempt &&other) noexcept
    : m_throttle(std::exchange(other.m_throttle, nullptr))
    , m_user(std::move(other.m_user))
    , m_peer(std::move(other.m_peer))
    , m_outcome(other.m_outcome)
{
}

LoginThrottle::Attempt::~Attempt()
{
    // Runs on every way out of a login, an exception included. Unless an outcome was set it is
    // Void, which frees the place without counting a failure.
    if (m_throttle != nullptr)
        m_throttle->finish(m_user, m_peer, m_outcome);
}

QString LoginThrottle::busyRefusal()
{
    return u"El servidor de aplicaciones está ocupado validando otros inicios de sesión; "
           u"vuelva a intentarlo en unos segundos"_s;
}

// Drops the failures once lockFor has passed since the latest one, 15 minutes by default. An entry
// with attempts in flight is left alone until they end.
void LoginThrottle::forgetOld(Entry &entry, Clock::time_point now) const
{
    if (entry.inFlight == 0 && entry.failures > 0 && now - entry.last >= m_limits.lockFor)
        entry.failures = 0;
}

// Does nothing up to kSweepAbove entries. Above it, entries with failures still remembered or
// attempts in flight stay, so the table may remain larger than that. The caller must hold m_mutex
// and no reference to an entry that could be erased.
void LoginThrottle::sweep(std::map<QString, Entry> &entries, Clock::time_point now) const
{
    if (entries.size() <= kSweepAbove)
        return;
    for (auto it = entries.begin(); it != entries.end();) {
        forgetOld(it->second, now);
        if (it->second.failures == 0 && it->second.inFlight == 0)
            it = entries.erase(it);
        else
            ++it;
    }
}

// Checks the lockout first, then the back-off, then the attempts in flight. With lockAfter 10, 9
// failures and one attempt in flight, the next has to wait through `full`, because the running one
// may bring the lockout.
QString LoginThrottle::refusalFor(const Entry &entry, int freeFailures, int lockAfter, int parallel,
                                  Clock::time_point now, bool &full) const
{
    full = false;
    const QString wait = u"Demasiados intentos fallidos de inicio de sesión; espere "_s;
    const QString waitEnd = u" s antes de volver a intentarlo"_s;
    if (lockAfter > 0 && entry.failures >= lockAfter) {
        const Clock::time_point until = entry.last + m_limits.lockFor;
        if (now < until) {
            return u"Inicio de sesión bloqueado temporalmente por demasiados intentos fallidos; vuelva a intentarlo "
                   u"dentro de "_s
                + QString::number(ceilCount<std::chrono::minutes>(until - now)) + u" min"_s;
        }
        return QString();
    }
    if (entry.failures >= freeFailures) {
        // With the default limits, 3 failures give 1 s, 5 give 4 s, and 8 would give 32 s but are
        // cut to 30 s. The exponent stops at 30 so that the shift and the product stay within 64
        // bits before maxDelay applies.
        const int doublings = std::min(entry.failures - freeFailures, 30);
        const auto delay = std::min<std::chrono::milliseconds>(m_limits.firstDelay * (std::int64_t(1) << doublings),
                                                               m_limits.maxDelay);
        const Clock::time_point until = entry.last + delay;
        if (now < until)
            return wait + QString::number(ceilCount<std::chrono::seconds>(until - now)) + waitEnd;
    }
    // Guesses sent side by side wait for the ones in flight: they could
    // not otherwise meet the back-off.
    full = entry.inFlight >= parallel || (entry.inFlight > 0 && entry.failures + entry.inFlight >= lockAfter);
    return QString();
}

// Loops until the attempt is refused, admitted or out of time, judging user and peer afresh on
// each round under m_mutex. `attempt` must arrive empty: replacing a live one would run finish,
// which takes the mutex held here.
QString LoginThrottle::admit(const QString &user, const QString &peer, std::optional<Attempt> &attempt)
{
    std::unique_lock lock(m_mutex);
    // Fixed once before the loop, so being woken repeatedly does not lengthen the total wait.
    const Clock::time_point deadline = Clock::now() + m_limits.checkWait;
    for (;;) {
        const Clock::time_point now = Clock::now();
        sweep(m_users, now);
        sweep(m_peers, now);

        // Looked up again after each wait: a finished attempt may drop them.
        Entry &u = m_users[user];
        forgetOld(u, now);
        bool full = false;
        QString refusal = refusalFor(u, m_limits.freeFailures, m_limits.lockAfter, m_limits.parallelPerUser, now, full);
        Entry *p = nullptr;
        if (!peer.isEmpty()) {
            p = &m_peers[peer];
            forgetOld(*p, now);
            bool peerFull = false;
            // The user's refusal takes precedence; the peer is judged only when the user has none.
            if (refusal.isEmpty()) {
                refusal = refusalFor(*p, m_limits.peerFreeFailures, m_limits.peerLockAfter, m_limits.parallelPerPeer,
                                     now, peerFull);
            }
            full = full || peerFull;
        }
        // A refusal is answered at once; only a lack of free places makes the caller wait.
        if (!refusal.isEmpty())
            return refusal;
        if (!full) {
            // User and peer are counted together under one lock, and finish takes both back.
            ++u.inFlight;
            if (p != nullptr)
                ++p->inFlight;
            // The temporary is moved from, so its destructor does not call finish while m_mutex is
            // locked.
            attempt.emplace(Attempt(this, user, peer));
            return QString();
        }
        if (m_attemptEnded.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline)
            return busyRefusal();
    }
}

// Called from the destructor of an Attempt. Failure adds one and restarts the waiting time,
// Success clears the user's failures, and Void only gives back the place.
void LoginThrottle::finish(const QString &user, const QString &peer, Attempt::Outcome outcome)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    const auto settle = [&](std::map<QString, Entry> &entries, const QString &key, bool forgetOnSuccess) {
        const auto it = entries.find(key);
        if (it == entries.end())
            return;
        Entry &entry = it->second;
        --entry.inFlight;
        if (outcome == Attempt::Outcome::Failure) {
            ++entry.failures;
            entry.last = now;
        } else if (outcome == Attempt::Outcome::Success && forgetOnSuccess) {
            entry.failures = 0;
        }
        // An entry with nothing to remember is removed at once, which is why admit looks its
        // entries up again after waiting.
        if (entry.failures == 0 && entry.inFlight == 0)
            entries.erase(it);
    };
    settle(m_users, user, true);
    // A peer's failures stay: a right password of one user does not clear
    // guesses at the others.
    if (!peer.isEmpty())
        settle(m_peers, peer, false);
    // Waiters may be held up by different users or peers, so all are woken and each checks its own
    // case again.
    m_attemptEnded.notify_all();
}

bool LoginThrottle::acquireCheck()
{
    std::unique_lock lock(m_checkMutex);
    // A configured value of 0 or less still allows one check; otherwise no login could ever get a
    // turn.
    const int most = std::max(1, m_limits.concurrentChecks);
    if (!m_checkFree.wait_for(lock, m_limits.checkWait, [&] { return m_checks < most; }))
        return false;
    ++m_checks;
    return true;
}

// Must be paired with an acquireCheck that answered true; withCheckSlot does so even when the
// check throws.
void LoginThrottle::releaseCheck()
{
    {
        const std::lock_guard lock(m_checkMutex);
        --m_checks;
    }
    // One freed place serves one waiter, and all of them wait on the same condition, so waking one
    // is enough.
    m_checkFree.notify_one();
}

// A snapshot: the number may have changed by the time the caller uses it.
int LoginThrottle::checksRunning() const
{
    const std::lock_guard lock(m_checkMutex);
    return m_checks;
}

} // namespace appserver
