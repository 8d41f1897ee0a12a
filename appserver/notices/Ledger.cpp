#include "Ledger.h"

#include "platform/rtl/Exceptions.h"

#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

const QString kKeyCondition =
    u"COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL AND NRO_CONT = :NRO_CONT AND TIP_PERI = :TIP_PERI "
    u"AND FEC_AVIS = :FEC_AVIS AND DIR_DEST = :DIR_DEST"_s;

// Runs `work` in a transaction of its own, committed when it returns.
template<typename F>
auto transaction(data::TADConnection &connection, F &&work)
{
    connection.StartTransaction();
    try {
        auto result = work();
        connection.Commit();
        return result;
    } catch (...) {
        try {
            if (connection.InTransaction())
                connection.Rollback();
        } catch (const rtl::Exception &) {
            // Closing the connection rolls back what is left.
        }
        throw;
    }
}

} // namespace

Ledger::Ledger(data::TADConnection &connection, std::int32_t run)
    : m_connection(connection)
    , m_run(run)
{
}

data::TParams Ledger::keyParams(const NoticeKey &key) const
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(key.company);
    params.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(key.employee);
    params.CreateParam(data::ftString, u"NRO_CONT"_s, data::ptInput).setAsString(key.contract);
    params.CreateParam(data::ftString, u"TIP_PERI"_s, data::ptInput).setAsString(QString(key.periodType));
    params.CreateParam(data::ftDateTime, u"FEC_AVIS"_s, data::ptInput).setAsDateTime(std::floor(key.about));
    params.CreateParam(data::ftString, u"DIR_DEST"_s, data::ptInput).setAsString(key.recipient);
    return params;
}

Ledger::ClaimResult Ledger::claim(const NoticeKey &key, QChar recipientKind, const QString &messageId)
{
    return transaction(m_connection, [&] {
        data::TParams params = keyParams(key);
        params.CreateParam(data::ftString, u"TIP_DEST"_s, data::ptInput).setAsString(QString(recipientKind));
        params.CreateParam(data::ftDateTime, u"AHORA"_s, data::ptInput).setAsDateTime(rtl::Now());
        params.CreateParam(data::ftInteger, u"RMT_IPRO"_s, data::ptInput).setAsInteger(m_run);
        params.CreateParam(data::ftString, u"IDE_MENS"_s, data::ptInput).setAsString(messageId);
        // A second run inserting the same key at the same time does nothing.
        m_connection.ExecSQL(u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, "
                             u"TIP_DEST, EST_AVIS, NUM_INTE, FEC_CREA) VALUES (:COD_EMPR, :COD_EMPL, :NRO_CONT, "
                             u":TIP_PERI, :FEC_AVIS, :DIR_DEST, :TIP_DEST, 'N', 0, :AHORA) ON CONFLICT DO NOTHING"_s,
                             params);
        const int claimed = m_connection.ExecSQL(
            u"UPDATE NM_AVISO SET EST_AVIS = 'H', IDE_MENS = :IDE_MENS, RMT_IPRO = :RMT_IPRO, FEC_RECL = :AHORA, "
            u"NUM_INTE = NUM_INTE + 1, RES_SERV = NULL WHERE "_s
                + kKeyCondition + u" AND EST_AVIS IN ('N', 'F', 'R')"_s,
            params);
        if (claimed == 1)
            return ClaimResult{Claim::Claimed, messageId};
        const data::DataPacket found = m_connection.selectRows(
            u"SELECT EST_AVIS, IDE_MENS FROM NM_AVISO WHERE "_s + kKeyCondition, keyParams(key), QString());
        if (found.rows.empty())
            throw rtl::Exception(u"El aviso no quedó registrado en la bitácora"_s);
        const QString state = found.rows.front()[0].toString().trimmed();
        const QString earlier = found.rows.front()[1].isEmptyOrNull() ? QString() : found.rows.front()[1].toString();
        return ClaimResult{state == u"A" ? Claim::AlreadyAccepted : Claim::Uncertain, earlier};
    });
}

void Ledger::record(const NoticeKey &key, NoticeState state, const QString &reply)
{
    transaction(m_connection, [&] {
        data::TParams params = keyParams(key);
        params.CreateParam(data::ftString, u"EST_AVIS"_s, data::ptInput)
            .setAsString(QString(QChar(static_cast<char16_t>(state))));
        params.CreateParam(data::ftString, u"RES_SERV"_s, data::ptInput).setAsString(reply.left(1000));
        params.CreateParam(data::ftDateTime, u"AHORA"_s, data::ptInput).setAsDateTime(rtl::Now());
        params.CreateParam(data::ftInteger, u"RMT_IPRO"_s, data::ptInput).setAsInteger(m_run);
        const QString sent = state == NoticeState::Accepted ? u", FEC_ENVI = :AHORA"_s : QString();
        const int rows = m_connection.ExecSQL(u"UPDATE NM_AVISO SET EST_AVIS = :EST_AVIS, RES_SERV = :RES_SERV"_s
                                                  + sent + u" WHERE "_s + kKeyCondition
                                                  + u" AND EST_AVIS = 'H' AND RMT_IPRO = :RMT_IPRO"_s,
                                              params);
        return rows;
    });
}

void Ledger::confirm(const NoticeKey &key, const QString &reply)
{
    transaction(m_connection, [&] {
        data::TParams params = keyParams(key);
        params.CreateParam(data::ftString, u"RES_SERV"_s, data::ptInput).setAsString(reply.left(1000));
        params.CreateParam(data::ftDateTime, u"AHORA"_s, data::ptInput).setAsDateTime(rtl::Now());
        return m_connection.ExecSQL(u"UPDATE NM_AVISO SET EST_AVIS = 'A', RES_SERV = :RES_SERV, FEC_ENVI = :AHORA "
                                    u"WHERE "_s + kKeyCondition + u" AND EST_AVIS = 'H'"_s,
                                    params);
    });
}

} // namespace notices
