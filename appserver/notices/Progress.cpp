#include "Progress.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace notices {

Progress::Progress(data::TADConnection &connection, std::int16_t company, std::int32_t processNumber,
                   QString userCode, QString programCode, std::int32_t total)
    : m_connection(connection)
    , m_company(company)
    , m_process(processNumber)
    , m_user(std::move(userCode))
    , m_program(std::move(programCode))
    , m_total(total)
{
}

void Progress::report(std::int32_t item, double employee, const QString &name, const QString &description)
{
    data::TParams params;
    params.CreateParam(data::ftInteger, u"RMT_IPRO"_s, data::ptInput).setAsInteger(m_process);
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(m_company);
    params.CreateParam(data::ftString, u"COD_USUA"_s, data::ptInput).setAsString(m_user);
    params.CreateParam(data::ftString, u"COD_PROG"_s, data::ptInput).setAsString(m_program);
    data::TParams row = params;
    row.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(employee);
    row.CreateParam(data::ftString, u"NOM_EMPL"_s, data::ptInput).setAsString(name.left(128));
    row.CreateParam(data::ftInteger, u"NRO_REGI"_s, data::ptInput).setAsInteger(item);
    row.CreateParam(data::ftString, u"DES_RGPR"_s, data::ptInput).setAsString(description.left(255));
    row.CreateParam(data::ftDateTime, u"FEC_RGPR"_s, data::ptInput).setAsDateTime(rtl::Now());
    row.CreateParam(data::ftFloat, u"NUM_RGPR"_s, data::ptInput).setAsFloat(m_total);

    m_connection.StartTransaction();
    try {
        m_connection.ExecSQL(u"DELETE FROM GN_RGPRO WHERE COD_EMPR = :COD_EMPR AND RMT_IPRO = :RMT_IPRO "
                             u"AND COD_USUA = :COD_USUA AND COD_PROG = :COD_PROG"_s,
                             params);
        m_connection.ExecSQL(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                             u"COD_PROG, RES_RGPR, DES_RGPR, FEC_RGPR, NUM_RGPR) VALUES (:RMT_IPRO, :COD_EMPR, "
                             u":COD_EMPL, :NOM_EMPL, :NRO_REGI, :COD_USUA, :COD_PROG, NULL, :DES_RGPR, :FEC_RGPR, "
                             u":NUM_RGPR)"_s,
                             row);
        m_connection.Commit();
    } catch (...) {
        try {
            if (m_connection.InTransaction())
                m_connection.Rollback();
        } catch (const rtl::Exception &) {
            // Closing the connection rolls back what is left.
        }
        throw;
    }
}

} // namespace notices
