// How hard the server makes guessing passwords: back-off, lockout and bounds on checks per user, peer and in all.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

namespace appserver {

// How hard the server makes guessing passwords: after `freeFailures` wrong
// passwords in a row a user must wait before the next try, `firstDelay`
// doubling with each further failure up to `maxDelay`; at `lockAfter`
// failures the user is locked out until `lockFor` has passed since the last
// one. A peer (the client's address) counts the failures of every user it
// tries, with thresholds of its own. Only wrong passwords count. At most
// `parallelPerUser` (per peer `parallelPerPeer`) attempts are checked side
// by side; more wait for their turn, and then meet the back-off of what the
// ones before them found. At most `concurrentChecks` password checks run at
// once (each argon2id check takes 64 MiB). A login that waits longer than
// `checkWait` for either turn is refused with a text that says the server
// is busy, never with the failed-attempts one.
//
// Servidor.ini, section [Acceso]: IntentosSinEspera, EsperaInicialMs,
// EsperaMaximaMs, IntentosHastaBloqueo, BloqueoSegundos (or BloqueoMs),
// IntentosPorOrigenSinEspera, IntentosPorOrigenHastaBloqueo,
// IntentosSimultaneos, IntentosSimultaneosPorOrigen,
// ComprobacionesSimultaneas, EsperaComprobacionMs.
struct LoginLimits
{
    int freeFailures = 3;
    std::chrono::milliseconds firstDelay = std::chrono::seconds(1);
    std::chrono::milliseconds maxDelay = std::chrono::seconds(30);
    int lockAfter = 10;
    std::chrono::milliseconds lockFor = std::chrono::minutes(15);
    int peerFreeFailures = 20;
    int peerLockAfter = 100;
    int parallelPerUser = 4;
    int parallelPerPeer = 16;
    int concurrentChecks = 4;
    std::chrono::milliseconds checkWait = std::chrono::seconds(30);
};

// The back-off state of every user and peer that failed a login, shared by
// all the sessions of a server. Thread-safe.
//
// A failure counts when its check ends; attempts in flight are bounded, so
// that guesses sent in parallel meet the back-off too.
// Users are keyed by the code as typed (trimmed, upper case), known or not:
// the refusals are the same for a user that does not exist.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(LoginLimits limits = {});

    const LoginLimits &limits() const { return m_limits; }

    // One admitted attempt; it counts as a failure only when wrongPassword()
    // was called before it ends.
    class Attempt
    {
    public:
        Attempt(Attempt &&other) noexcept;
        Attempt &operator=(Attempt &&) = delete;
        Attempt(const Attempt &) = delete;
        ~Attempt();
        // The password was right: the user's failures are forgotten.
        void succeeded() { m_outcome = Outcome::Success; }
        // The password (or the user) was wrong.
        void wrongPassword() { m_outcome = Outcome::Failure; }

    private:
        friend class LoginThrottle;
        enum class Outcome { Failure, Success, Void };
        Attempt(LoginThrottle *throttle, QString user, QString peer);
        LoginThrottle *m_throttle;
        QString m_user;
        QString m_peer;
        Outcome m_outcome = Outcome::Void;
    };

    // The refusal text when `user` or `peer` (empty: none) must wait or is
    // locked, or when its turn among the attempts in flight did not come
    // within checkWait; otherwise empty, and `attempt` holds the admitted
    // attempt.
    QString admit(const QString &user, const QString &peer, std::optional<Attempt> &attempt);

    // Runs `check` when its turn among the password checks comes; false when
    // it did not come within checkWait.
    template<typename F>
    bool withCheckSlot(F &&check)
    {
        if (!acquireCheck())
            return false;
        struct Release
        {
            LoginThrottle *t;
            ~Release() { t->releaseCheck(); }
        } release{this};
        check();
        return true;
    }

    // How many password checks run now (for tests and the log).
    int checksRunning() const;

    static QString busyRefusal();

private:
    struct Entry
    {
        int failures = 0;
        int inFlight = 0;
        Clock::time_point last{}; // the latest failure
    };

    // The back-off's refusal, or none; `full` when only the attempts in
    // flight stand in the way.
    QString refusalFor(const Entry &entry, int freeFailures, int lockAfter, int parallel, Clock::time_point now,
                       bool &full) const;
    void forgetOld(Entry &entry, Clock::time_point now) const;
    void finish(const QString &user, const QString &peer, Attempt::Outcome outcome);
    void sweep(std::map<QString, Entry> &entries, Clock::time_point now) const;
    bool acquireCheck();
    void releaseCheck();

    const LoginLimits m_limits;
    mutable std::mutex m_mutex;
    std::map<QString, Entry> m_users;
    std::map<QString, Entry> m_peers;
    std::condition_variable m_attemptEnded;

    mutable std::mutex m_checkMutex;
    std::condition_variable m_checkFree;
    int m_checks = 0;
};

} // namespace appserver
