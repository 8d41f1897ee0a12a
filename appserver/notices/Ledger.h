// The ledger NM_AVISO: what was sent to whom, claimed by one run at a time so that no notice goes twice.
#pragma once

#include "Statements.h"

#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace notices {

// Whether the run that claimed a notice (its process `holder`, the claim's
// last refresh `claimedAt`) may still be handing it over at `now`: its
// process runs (this host) or might (another host), and the claim was
// refreshed lately (a run at work refreshes its hand-over's claim every few
// seconds, see Ledger::keepClaimsFresh).
bool claimLive(const QString &holder, rtl::TDateTime claimedAt, rtl::TDateTime now);

struct NoticeKey;

// One notice to one recipient: the ledger's key.
struct NoticeKey
{
    std::int16_t company = 0;
    double employee = 0;
    QString contract;
    QChar periodType;
    rtl::TDateTime about = 0; // the day the notice is about (whole days)
    QString recipient;        // the address, as sent
};

// The states of NM_AVISO.EST_AVIS.
enum class NoticeState : char16_t {
    New = u'N', // recorded, never handed over
    HandingOver = u'H',
    Accepted = u'A',
    Refused = u'R',
    Failed = u'F',
};

// NM_AVISO: what was sent to whom. A run claims a notice (New, Failed or
// Refused) by moving it to HandingOver in one statement, so of two runs at
// the same time exactly one gets it; it records the outcome afterwards.
// A claim names its run (session number, process, time); a notice in
// HandingOver whose run still lives (claimLive) is that run's work in
// progress; one left by a run that went away, or handed over without an
// answer, is uncertain: it may have arrived, and is never claimed again by
// itself (the operator settles it, see UncertainNotices.h).
class Ledger
{
public:
    // `started`: when the run began (now when 0); a run's ledgers on other
    // connections give the first one's.
    Ledger(data::TADConnection &connection, std::int32_t run, rtl::TDateTime started = 0);

    // InProgress: another run that still lives is handing it over now.
    enum class Claim { Claimed, AlreadyAccepted, Uncertain, InProgress };
    struct ClaimResult
    {
        Claim claim = Claim::Claimed;
        QString messageId;              // of the earlier hand-over, when not claimed
        std::int32_t run = 0;           // the run that claimed it last
        rtl::TDateTime claimedAt = 0;   // and when
        bool byLiveRun = false;         // that run is still at work
        bool bySimultaneousRun = false; // accepted by a run beside this one
    };
    // Records the notice when it is new and claims it for this run with
    // `messageId`. Commits before it returns.
    ClaimResult claim(const NoticeKey &key, QChar recipientKind, const QString &messageId);
    // claim() and, when it claims the notice, archived() with `sha256` and
    // `at`, in the same one statement: for a message archived before its
    // claim, about to be handed over.
    ClaimResult claimArchived(const NoticeKey &key, QChar recipientKind, const QString &messageId,
                              const QString &sha256, rtl::TDateTime at);
    // The outcome of a claimed notice; commits.
    void record(const NoticeKey &key, NoticeState state, const QString &reply);
    // The claimed notice's message is archived with this SHA-256 and is
    // handed over now (`at`): recorded before the hand-over, so a run killed
    // while it waits for the reply leaves the proof behind. Commits.
    void archived(const NoticeKey &key, const QString &sha256, rtl::TDateTime at);
    // Marks an uncertain notice accepted (it was found to have arrived).
    void confirm(const NoticeKey &key, const QString &reply);
    // A claimed notice handed over whole whose acceptance never came back:
    // it stays handing over, but no longer as this run's work in progress,
    // so that other runs report it as uncertain.
    void leaveUncertain(const NoticeKey &key, const QString &reply);
    // The run is over: its claims no longer name a run at work (what it
    // left handing over is uncertain from now on). Commits.
    void endRun();
    // From now on, while this ledger lives, the claims of this run not yet
    // recorded (the notice being handed over, and the next one, claimed
    // while it goes) are refreshed every few seconds from a connection of
    // their own (a hand-over may wait on a slow mail server), so that other
    // runs see this one at work.
    void keepClaimsFresh();
    // Whether some recipient of the notice (the key without its recipient)
    // has it accepted.
    bool anyAccepted(const NoticeKey &key);
    // Writes of ledgers of one process that share `lock` wait for each other
    // there, never in the database's busy wait (SQLite sleeps in steps of
    // milliseconds). None: each on its own.
    void shareWrites(std::mutex *lock) { m_writes = lock; }
    rtl::TDateTime started() const { return m_started; }
    // Claims made on another connection of this run (a hand-over thread's
    // ledger) are kept fresh here: from before the claim until its outcome
    // is recorded, or `unwatch` when it was not claimed.
    void watch(const NoticeKey &key);
    void unwatch(const NoticeKey &key);
    // The notice's state, without changing anything (a simulated run);
    // nothing when it was never recorded.
    std::optional<NoticeState> stateOf(const NoticeKey &key);

    ~Ledger();
    Ledger(const Ledger &) = delete;
    Ledger &operator=(const Ledger &) = delete;

private:
    class Keeper;
    std::vector<Bound> keyValues(const NoticeKey &key) const;
    ClaimResult claimWith(const NoticeKey &key, QChar recipientKind, const QString &messageId, const QString &sha256,
                          rtl::TDateTime handedOver);
    std::unique_lock<std::mutex> writing() const;

    data::TADConnection &m_connection;
    Statements m_statements;
    std::int32_t m_run;
    rtl::TDateTime m_started; // when this run began
    std::unique_ptr<Keeper> m_keeper;
    std::mutex *m_writes = nullptr;
};

} // namespace notices
