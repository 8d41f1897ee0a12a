// NM_AVISO's claims, hand-overs and outcomes in single statements, and the thread that keeps a claim fresh.
#include "Ledger.h"

#include "ProcessIdentity.h"

#include "platform/data/Dialect.h"
#include "platform/data/Field.h"
#include "platform/rtl/Exceptions.h"

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// The six placeholders are bound in the order keyValues() gives them, so the two must change
// together. DIR_DEST stays last because anyAccepted() drops the last value to ask about a notice
// without its recipient.
const QString kKeyCondition =
    u"COD_EMPR = ? AND COD_EMPL = ? AND NRO_CONT = ? AND TIP_PERI = ? AND FEC_AVIS = ? AND DIR_DEST = ?"_s;

// Joins bound values left to right. The order of the operands has to follow the order of the `?`
// in the statement, since nothing but position ties a value to its column.
std::vector<Bound> operator+(std::vector<Bound> a, const std::vector<Bound> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bound text(const QString &value)
{
    return {Variant(value), data::ftString};
}

Bound stamp(rtl::TDateTime value)
{
    return {Variant::fromDate(value), data::ftDateTime};
}

Bound integer(std::int32_t value)
{
    return {Variant(value), data::ftInteger};
}

// Drops the time of day on both sides, as keyValues() does: 45000.25 and 45000.75 are the same day
// and so the same notice, here as in the table.
bool sameNotice(const NoticeKey &a, const NoticeKey &b)
{
    return a.company == b.company && a.employee == b.employee && a.contract == b.contract
        && a.periodType == b.periodType && std::floor(a.about) == std::floor(b.about) && a.recipient == b.recipient;
}

// A run at work refreshes the claim it is handing over this often; one not
// refreshed for four times as long no longer belongs to a run at work.
constexpr std::chrono::seconds kRefreshEvery{5};
// Dates count in days, so 20 seconds are 20 / 86400, about 0.00023. The 5 repeats kRefreshEvery by
// hand: change both together, or a run at work may look gone between two refreshes.
constexpr double kLiveClaimDays = 4.0 * 5 / (24 * 60 * 60);

// NULL and a value that cannot be read both become 0, which claimLive() takes for no claim time at
// all, hence not live.
rtl::TDateTime dateOf(const data::TADConnection &connection, const QVariant &value)
{
    if (value.isNull())
        return 0;
    data::TFieldDef field;
    field.dataType = data::ftDateTime;
    try {
        return connection.dialect().fromDatabase(value, field).toDate();
    } catch (const rtl::Exception &) {
        return 0;
    }
}

} // namespace

// A claim refreshed 12 seconds ago is live unless its process is known to be gone; one refreshed
// 25 seconds ago is not, whatever its process does. An empty holder, as leaveUncertain() and
// endRun() leave it, ends the claim at once.
bool claimLive(const QString &holder, rtl::TDateTime claimedAt, rtl::TDateTime now)
{
    if (holder.isEmpty() || claimedAt <= 0)
        return false;
    if (livenessOf(holder) == Liveness::Gone)
        return false;
    return now - claimedAt < kLiveClaimDays;
}

// The thread that refreshes the claim being handed over.
class Ledger::Keeper
{
public:
    Keeper(const data::TADConnection &connection, std::int32_t run)
    {
        // Driver and settings are copied into the thread's function, so the thread works on a
        // connection of its own and never touches the run's. The thread starts in the
        // constructor's body, when the mutex, the condition and the key list already exist.
        m_thread = std::thread([this, driver = connection.DriverName(), settings = connection.Settings(), run] {
            data::TADConnection own;
            own.setName(u"DBAvisosVigentes"_s);
            own.setDriverName(driver);
            own.setSettings(settings);
            Statements statements(own);
            std::unique_lock lock(m_mutex);
            // The wait gives true only when stopping; each 5 seconds without that give false and
            // start a round. add() wakes nobody: a new claim carries a fresh time from its own
            // statement and can wait for the next round.
            while (!m_wake.wait_for(lock, kRefreshEvery, [this] { return m_stopping; })) {
                if (m_keys.empty())
                    continue;
                // Works on a copy with the mutex released, so that add() and remove() on the run's
                // thread never wait for the database. A key removed meanwhile may still get its
                // update, which the conditions of the statement then make harmless.
                const std::vector<std::pair<NoticeKey, std::vector<Bound>>> keys = m_keys;
                lock.unlock();
                for (const auto &[notice, key] : keys) {
                    try {
                        std::vector<Bound> values{stamp(rtl::Now())};
                        values.insert(values.end(), key.begin(), key.end());
                        values.push_back(integer(run));
                        values.push_back(text(thisProcess()));
                        // Touches the row only while it is still handing over under this run and
                        // this process. A key watched before its claim therefore changes nothing
                        // yet, and a settled or released notice is not brought back to life.
                        statements.exec(u"UPDATE NM_AVISO SET FEC_RECL = ? WHERE "_s + kKeyCondition
                                            + u" AND EST_AVIS = 'H' AND RMT_IPRO = ? AND SER_RECL = ?"_s,
                                        values);
                    } catch (const rtl::Exception &) {
                        // Tried again in a moment; a claim left stale only reads
                        // as uncertain, never as free to send again.
                    }
                }
                lock.lock();
            }
        });
    }
    // The flag is set under the mutex so that the thread cannot check it and fall asleep just
    // before the change. The join waits for a round in progress, and must come before the members
    // the thread uses go away.
    ~Keeper()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Duplicates are not looked for: a key added twice is refreshed twice, and remove() erases
    // every entry of the notice.
    void add(const NoticeKey &notice, std::vector<Bound> key)
    {
        const std::lock_guard lock(m_mutex);
        m_keys.emplace_back(notice, std::move(key));
    }
    void remove(const NoticeKey &notice)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_keys, [&notice](const auto &k) { return sameNotice(k.first, notice); });
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_keys.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // The claims of this run not settled yet: the one being handed over and
    // the next, claimed while it goes.
    std::vector<std::pair<NoticeKey, std::vector<Bound>>> m_keys;
    std::thread m_thread;
};

// Keeps a reference to the connection, which must outlive the ledger. The start time matters in
// claimWith(), where it tells a run beside this one from an earlier one.
Ledger::Ledger(data::TADConnection &connection, std::int32_t run, rtl::TDateTime started)
    : m_connection(connection)
    , m_statements(connection)
    , m_run(run)
    , m_started(started > 0 ? started : rtl::Now())
{
}

// Without a shared mutex the lock returned is empty and holds nothing. The mutex is not recursive,
// so a method holding this guard must not call another one that takes it.
std::unique_lock<std::mutex> Ledger::writing() const
{
    return m_writes != nullptr ? std::unique_lock(*m_writes) : std::unique_lock<std::mutex>();
}

// Defined here because destroying the unique_ptr needs the complete Keeper. The keeper's
// destructor stops and joins its thread.
Ledger::~Ledger() = default;

// A second call keeps the keeper there is. Notices claimed before the first call are not picked up
// afterwards, so it belongs before the first claim.
void Ledger::keepClaimsFresh()
{
    if (!m_keeper)
        m_keeper = std::make_unique<Keeper>(m_connection, m_run);
}

void Ledger::watch(const NoticeKey &key)
{
    if (m_keeper)
        m_keeper->add(key, keyValues(key));
}

void Ledger::unwatch(const NoticeKey &key)
{
    if (m_keeper)
        m_keeper->remove(key);
}

// The day is floored, 45123.75 to 45123, so that a notice computed at another hour finds the same
// row. These values also fill the first six columns of the INSERT in claimWith().
std::vector<Bound> Ledger::keyValues(const NoticeKey &key) const
{
    return {{Variant(key.company), data::ftSmallint},
            {Variant(key.employee), data::ftFloat},
            text(key.contract),
            text(QString(key.periodType)),
            stamp(std::floor(key.about)),
            text(key.recipient)};
}

// The empty hash makes claimWith() store NULL for the hash and the hand-over time; archived()
// fills them in later.
Ledger::ClaimResult Ledger::claim(const NoticeKey &key, QChar recipientKind, const QString &messageId)
{
    return claimWith(key, recipientKind, messageId, QString(), 0);
}

Ledger::ClaimResult Ledger::claimWith(const NoticeKey &key, QChar recipientKind, const QString &messageId,
                                      const QString &sha256, rtl::TDateTime handedOver)
{
    // One statement, so one atomic step on both servers: a new notice is
    // inserted as handed over; a known one is taken over only from a state
    // that may be sent again. Of two runs at the same time, one changes the
    // row and the other changes nothing.
    const auto guard = writing();
    // One reading of the clock serves the creation, the claim and the result, so the caller gets
    // the very time that was stored.
    const rtl::TDateTime now = rtl::Now();
    // A first claim stores NUM_INTE 1; claiming again after a refusal makes it 2, clears the old
    // reply and keeps FEC_CREA. A row in 'H' or 'A' fails the final WHERE and counts as no row
    // changed.
    const int claimed = m_statements.exec(
        u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, EST_AVIS, "
        u"IDE_MENS, NUM_INTE, RMT_IPRO, FEC_CREA, FEC_RECL, SER_RECL, SHA_MENS, FEC_ENTR) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, 'H', ?, 1, ?, ?, ?, ?, ?, ?) "
        u"ON CONFLICT (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST) DO UPDATE SET EST_AVIS = 'H', "
        u"IDE_MENS = excluded.IDE_MENS, RMT_IPRO = excluded.RMT_IPRO, FEC_RECL = excluded.FEC_RECL, "
        u"SER_RECL = excluded.SER_RECL, NUM_INTE = NM_AVISO.NUM_INTE + 1, RES_SERV = NULL, "
        u"SHA_MENS = excluded.SHA_MENS, FEC_ENTR = excluded.FEC_ENTR "
        u"WHERE NM_AVISO.EST_AVIS IN ('N', 'F', 'R')"_s,
        keyValues(key)
            + std::vector<Bound>{
                text(QString(recipientKind)), text(messageId), integer(m_run), stamp(now), stamp(now),
                text(thisProcess()), sha256.isEmpty() ? Bound{variant::Variant::Null(), data::ftString} : text(sha256),
                sha256.isEmpty() ? Bound{variant::Variant::Null(), data::ftDateTime} : stamp(handedOver)});
    if (claimed == 1) {
        watch(key);
        return ClaimResult{Claim::Claimed, messageId, m_run, now};
    }
    const QVariantList found = m_statements.firstRow(
        u"SELECT EST_AVIS, IDE_MENS, RMT_IPRO, FEC_RECL, SER_RECL FROM NM_AVISO WHERE "_s + kKeyCondition,
        keyValues(key));
    // The statement either inserted the row or ran into an existing one, so finding none is an
    // error and not a free notice.
    if (found.isEmpty())
        throw rtl::Exception(u"El aviso no quedó registrado en la bitácora"_s);
    ClaimResult result;
    const QString state = found.at(0).toString().trimmed();
    result.messageId = found.at(1).isNull() ? QString() : found.at(1).toString();
    result.run = found.at(2).isNull() ? 0 : found.at(2).toInt();
    result.claimedAt = dateOf(m_connection, found.at(3));
    const QString holder = found.at(4).isNull() ? QString() : found.at(4).toString().trimmed();
    // This run's own claim never counts as another live run: asking again for a notice it left
    // handing over gives Uncertain, not InProgress.
    result.byLiveRun = result.run != m_run && claimLive(holder, result.claimedAt, rtl::Now());
    if (state == u"A") {
        // For a run begun at 10:00, a notice claimed at 10:02 by another that ended at 10:03 is
        // simultaneous; one claimed at 9:50 by a run since gone is not. The time is needed because
        // endRun() clears the holder, after which byLiveRun is false.
        result.claim = Claim::AlreadyAccepted;
        // Claimed after this run began: a run beside this one sent it, even
        // when that run has ended since.
        result.bySimultaneousRun = result.run != m_run && (result.byLiveRun || result.claimedAt >= m_started);
    } else if (result.byLiveRun)
        result.claim = Claim::InProgress;
    else
        result.claim = Claim::Uncertain;
    return result;
}

Ledger::ClaimResult Ledger::claimArchived(const NoticeKey &key, QChar recipientKind, const QString &messageId,
                                          const QString &sha256, rtl::TDateTime at)
{
    return claimWith(key, recipientKind, messageId, sha256, at);
}

// Changes the row only while it is in 'H' under this run, so a late outcome cannot overwrite a
// notice settled otherwise. When no row matches, nothing is reported to the caller.
void Ledger::record(const NoticeKey &key, NoticeState state, const QString &reply)
{
    unwatch(key);
    const auto guard = writing();
    // One statement: committed on its own.
    [&] {
        // The enumerator's value is the letter stored: Accepted becomes "A". The reply is cut to
        // 1000 characters.
        const std::vector<Bound> values = std::vector<Bound>{text(QString(QChar(static_cast<char16_t>(state)))),
                                                             text(reply.left(1000))};
        if (state == NoticeState::Accepted) {
            return m_statements.exec(u"UPDATE NM_AVISO SET EST_AVIS = ?, RES_SERV = ?, FEC_ENVI = ? WHERE "_s
                                         + kKeyCondition + u" AND EST_AVIS = 'H' AND RMT_IPRO = ?"_s,
                                     values + std::vector<Bound>{stamp(rtl::Now())} + keyValues(key)
                                         + std::vector<Bound>{integer(m_run)});
        }
        return m_statements.exec(u"UPDATE NM_AVISO SET EST_AVIS = ?, RES_SERV = ? WHERE "_s + kKeyCondition
                                     + u" AND EST_AVIS = 'H' AND RMT_IPRO = ?"_s,
                                 values + keyValues(key) + std::vector<Bound>{integer(m_run)});
    }();
}

void Ledger::archived(const NoticeKey &key, const QString &sha256, rtl::TDateTime at)
{
    const auto guard = writing();
    m_statements.exec(u"UPDATE NM_AVISO SET SHA_MENS = ?, FEC_ENTR = ? WHERE "_s + kKeyCondition
                          + u" AND EST_AVIS = 'H' AND RMT_IPRO = ?"_s,
                      std::vector<Bound>{text(sha256), stamp(at)} + keyValues(key)
                          + std::vector<Bound>{integer(m_run)});
}

// Unlike record(), it does not ask for this run's number: the notice may have been left by another
// run.
void Ledger::confirm(const NoticeKey &key, const QString &reply)
{
    const auto guard = writing();
    m_statements.exec(u"UPDATE NM_AVISO SET EST_AVIS = 'A', RES_SERV = ?, FEC_ENVI = ? WHERE "_s + kKeyCondition
                          + u" AND EST_AVIS = 'H'"_s,
                      std::vector<Bound>{text(reply.left(1000)), stamp(rtl::Now())} + keyValues(key));
}

// The state stays 'H', which claimWith() never takes over, while the cleared holder makes
// claimLive() false; other runs thus get Uncertain instead of InProgress.
void Ledger::leaveUncertain(const NoticeKey &key, const QString &reply)
{
    unwatch(key);
    const auto guard = writing();
    m_statements.exec(u"UPDATE NM_AVISO SET SER_RECL = NULL, RES_SERV = ? WHERE "_s + kKeyCondition
                          + u" AND EST_AVIS = 'H' AND RMT_IPRO = ?"_s,
                      std::vector<Bound>{text(reply.left(1000))} + keyValues(key) + std::vector<Bound>{integer(m_run)});
}

bool Ledger::anyAccepted(const NoticeKey &key)
{
    std::vector<Bound> values = keyValues(key);
    values.pop_back();
    return !m_statements
                .firstRow(u"SELECT 1 FROM NM_AVISO WHERE COD_EMPR = ? AND COD_EMPL = ? AND NRO_CONT = ? AND "
                          u"TIP_PERI = ? AND FEC_AVIS = ? AND EST_AVIS = 'A'"_s,
                          values)
                .isEmpty();
}

// The keys go first so that no new round refreshes them. One already under way finds the holder
// cleared and changes nothing. Run and process must both match, so other runs' claims stay as they
// are.
void Ledger::endRun()
{
    if (m_keeper)
        m_keeper->clear();
    const auto guard = writing();
    m_statements.exec(u"UPDATE NM_AVISO SET SER_RECL = NULL WHERE RMT_IPRO = ? AND SER_RECL = ?"_s,
                      {integer(m_run), text(thisProcess())});
}

std::optional<NoticeState> Ledger::stateOf(const NoticeKey &key)
{
    const QVariantList found = m_statements.firstRow(u"SELECT EST_AVIS FROM NM_AVISO WHERE "_s + kKeyCondition,
                                                     keyValues(key));
    if (found.isEmpty())
        return std::nullopt;
    const QString state = found.at(0).toString().trimmed();
    // A state that is not exactly one letter after trimming reads as New; an absent row gives
    // nullopt instead.
    if (state.size() != 1)
        return NoticeState::New;
    return static_cast<NoticeState>(state.at(0).unicode());
}

} // namespace notices
