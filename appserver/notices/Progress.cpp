// The run's GN_RGPRO row replaced after each employee and committed at once.
#include "Progress.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace notices {

// Keeps a run's row in GN_RGPRO current by replacing it: each report deletes the row left by the
// one before and inserts a new one, in a transaction it begins and commits itself. The company,
// process number, user and program given here identify the run's row in both statements, and the
// total is repeated in every row.
Progress::Progress(data::TADConnection &connection, std::int16_t company, std::int32_t processNumber, QString userCode,
                   QString programCode, std::int32_t total)
    : m_connection(connection)
    , m_statements(connection)
    , m_company(company)
    , m_process(processNumber)
    , m_user(std::move(userCode))
    , m_program(std::move(programCode))
    , m_total(total)
{
}

void Progress::report(std::int32_t item, double employee, const QString &name, const QString &description)
{
    using variant::Variant;
    // The markers in the statements have no names, so the order here is the order of the question
    // marks. This list starts with the company and the next with the process number.
    const std::vector<Bound> run{{Variant(m_company), data::ftSmallint},
                                 {Variant(m_process), data::ftInteger},
                                 {Variant(m_user), data::ftString},
                                 {Variant(m_program), data::ftString}};
    const std::vector<Bound> row{{Variant(m_process), data::ftInteger},
                                 {Variant(m_company), data::ftSmallint},
                                 {Variant(employee), data::ftFloat},
                                 {Variant(name.left(128)), data::ftString},
                                 {Variant(item), data::ftInteger},
                                 {Variant(m_user), data::ftString},
                                 {Variant(m_program), data::ftString},
                                 {Variant(description.left(255)), data::ftString},
                                 {Variant::fromDate(rtl::Now()), data::ftDateTime},
                                 {Variant(static_cast<double>(m_total)), data::ftFloat}};
    // Delete and insert take effect together or not at all, so a failed insert does not cost the
    // run the row it had.
    m_connection.StartTransaction();
    try {
        // The NULL test is needed: the rows inserted below carry NULL in RES_RGPR, and in SQL a
        // comparison of NULL with 'D' is not true, so without it they would never be deleted.
        m_statements.exec(u"DELETE FROM GN_RGPRO WHERE COD_EMPR = ? AND RMT_IPRO = ? AND COD_USUA = ? AND COD_PROG = ? "
                          u"AND (RES_RGPR IS NULL OR RES_RGPR <> 'D')"_s,
                          run);
        m_statements.exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                          u"COD_PROG, RES_RGPR, DES_RGPR, FEC_RGPR, NUM_RGPR) "
                          u"VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)"_s,
                          row);
        m_connection.Commit();
    } catch (...) {
        // A rollback that fails with rtl::Exception is swallowed so that the caller gets the first
        // error, the one that says what went wrong.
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
