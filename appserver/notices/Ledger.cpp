/*
 * Keeps one row per notice and recipient in NM_AVISO and moves it through its states with single
 * guarded statements. A run calls claim() first, sends only if it got the claim, then calls
 * record() with the outcome. The conditions on EST_AVIS and RMT_IPRO in the SQL, not locks in
 * memory, keep two runs from handling the same notice. confirm() settles a row left in 'H' by
 * another run, and stateOf() only reads.
 */
#include "Ledger.h"

#include "platform/rtl/Exceptions.h"

#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// The six placeholders must stay in the order of keyValues(), which fills them by position.
const QString kKeyCondition =
    u"COD_EMPR = ? AND COD_EMPL = ? AND NRO_CONT = ? AND TIP_PERI = ? AND FEC_AVIS = ? AND DIR_DEST = ?"_s;

// Joins value lists in the order of the placeholders, so each sum below must follow its SQL from
// left to right.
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

} // namespace

Ledger::Ledger(data::TADConnection &connection, std::int32_t run)
    : m_connection(connection)
    , m_statements(connection)
    , m_run(run)
{
}

// The date is cut to whole days, as it is part of the key: 45000.75 and 45000.25 both become 45000
// and find the same row.
std::vector<Bound> Ledger::keyValues(const NoticeKey &key) const
{
    return {{Variant(key.company), data::ftSmallint}, {Variant(key.employee), data::ftFloat}, text(key.contract),
            text(QString(key.periodType)), stamp(std::floor(key.about)), text(key.recipient)};
}

Ledger::ClaimResult Ledger::claim(const NoticeKey &key, QChar recipientKind, const QString &messageId)
{
    // One statement, so one atomic step on both servers: a new notice is
    // inserted as handed over; a known one is taken over only from a state
    // that may be sent again. Of two runs at the same time, one changes the
    // row and the other changes nothing.
    const rtl::TDateTime now = rtl::Now();
    // ON CONFLICT needs a unique index on exactly these six columns. A first claim stores NUM_INTE
    // 1; after a failure the next claim makes it 2, takes the new message id and run, and clears
    // the old reply, while FEC_CREA keeps its first value. A row in 'A' or 'H' fails the WHERE, so
    // no row changes and the count is 0.
    const int claimed = m_statements.exec(
        u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, EST_AVIS, "
        u"IDE_MENS, NUM_INTE, RMT_IPRO, FEC_CREA, FEC_RECL) VALUES (?, ?, ?, ?, ?, ?, ?, 'H', ?, 1, ?, ?, ?) "
        u"ON CONFLICT (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST) DO UPDATE SET EST_AVIS = 'H', "
        u"IDE_MENS = excluded.IDE_MENS, RMT_IPRO = excluded.RMT_IPRO, FEC_RECL = excluded.FEC_RECL, "
        u"NUM_INTE = NM_AVISO.NUM_INTE + 1, RES_SERV = NULL WHERE NM_AVISO.EST_AVIS IN ('N', 'F', 'R')"_s,
        keyValues(key)
            + std::vector<Bound>{text(QString(recipientKind)), text(messageId), integer(m_run), stamp(now),
                                 stamp(now)});
    if (claimed == 1)
        return ClaimResult{Claim::Claimed, messageId};
    const QVariantList found =
        m_statements.firstRow(u"SELECT EST_AVIS, IDE_MENS FROM NM_AVISO WHERE "_s + kKeyCondition, keyValues(key));
    if (found.isEmpty())
        throw rtl::Exception(u"El aviso no quedó registrado en la bitácora"_s);
    const QString state = found.at(0).toString().trimmed();
    const QString earlier = found.at(1).isNull() ? QString() : found.at(1).toString();
    // Any state other than 'A' is reported as uncertain, together with the stored message id, so
    // that the caller can look for that message.
    return ClaimResult{state == u"A" ? Claim::AlreadyAccepted : Claim::Uncertain, earlier};
}

void Ledger::record(const NoticeKey &key, NoticeState state, const QString &reply)
{
    // One statement: committed on its own.
    [&] {
        // The reply is cut to its first 1000 characters.
        const std::vector<Bound> values = std::vector<Bound>{text(QString(QChar(static_cast<char16_t>(state)))),
                                                             text(reply.left(1000))};
        // Only an accepted notice gets a sending date. Both updates need 'H' and this run's
        // number, so a run cannot overwrite a row that another has claimed or already settled.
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

// Has no condition on the run, since the hand-over belongs to an earlier one; 'H' is still
// required, so a settled row stays as it is.
void Ledger::confirm(const NoticeKey &key, const QString &reply)
{
    m_statements.exec(u"UPDATE NM_AVISO SET EST_AVIS = 'A', RES_SERV = ?, FEC_ENVI = ? WHERE "_s
                                     + kKeyCondition + u" AND EST_AVIS = 'H'"_s,
                      std::vector<Bound>{text(reply.left(1000)), stamp(rtl::Now())} + keyValues(key));
}

std::optional<NoticeState> Ledger::stateOf(const NoticeKey &key)
{
    const QVariantList found =
        m_statements.firstRow(u"SELECT EST_AVIS FROM NM_AVISO WHERE "_s + kKeyCondition, keyValues(key));
    if (found.isEmpty())
        return std::nullopt;
    const QString state = found.at(0).toString().trimmed();
    // A state that is not exactly one character is read as New.
    if (state.size() != 1)
        return NoticeState::New;
    return static_cast<NoticeState>(state.at(0).unicode());
}

} // namespace notices
