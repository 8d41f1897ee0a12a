#pragma once

#include "Statements.h"

#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace notices {

// One notice to one recipient: the ledger's key.
struct NoticeKey
{
    std::int16_t company = 0;
    double employee = 0;
    QString contract;
    QChar periodType;
    rtl::TDateTime about = 0;  // the day the notice is about (whole days)
    QString recipient;         // the address, as sent
};

// The states of NM_AVISO.EST_AVIS.
enum class NoticeState : char16_t {
    New = u'N',        // recorded, never handed over
    HandingOver = u'H',
    Accepted = u'A',
    Refused = u'R',
    Failed = u'F',
};

// NM_AVISO: what was sent to whom. A run claims a notice (New, Failed or
// Refused) by moving it to HandingOver in one statement, so of two runs at
// the same time exactly one gets it; it records the outcome afterwards.
// A notice left in HandingOver by a run that went away is uncertain: it may
// have arrived, and is never claimed again by itself.
class Ledger
{
public:
    Ledger(data::TADConnection &connection, std::int32_t run);

    enum class Claim { Claimed, AlreadyAccepted, Uncertain };
    struct ClaimResult
    {
        Claim claim = Claim::Claimed;
        QString messageId;  // of the earlier hand-over, when not claimed
    };
    // Records the notice when it is new and claims it for this run with
    // `messageId`. Commits before it returns.
    ClaimResult claim(const NoticeKey &key, QChar recipientKind, const QString &messageId);
    // The outcome of a claimed notice; commits.
    void record(const NoticeKey &key, NoticeState state, const QString &reply);
    // Marks an uncertain notice accepted (it was found to have arrived).
    void confirm(const NoticeKey &key, const QString &reply);
    // The notice's state, without changing anything (a simulated run);
    // nothing when it was never recorded.
    std::optional<NoticeState> stateOf(const NoticeKey &key);

private:
    std::vector<Bound> keyValues(const NoticeKey &key) const;

    data::TADConnection &m_connection;
    Statements m_statements;
    std::int32_t m_run;
};

} // namespace notices
