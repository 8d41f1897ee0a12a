// The transaction scope's commit, and its quiet rollback when the scope is left without one.
#include "Transaction.h"

#include "Connection.h"

namespace data {

TransactionScope::TransactionScope(TADConnection &connection)
    : m_connection(connection)
    , m_own(!connection.InTransaction())
{
    if (m_own)
        m_connection.StartTransaction();
}

TransactionScope::~TransactionScope()
{
    if (!m_own || !m_connection.InTransaction())
        return;
    try {
        m_connection.Rollback();
    } catch (const rtl::Exception &) {
        // Closing the connection rolls back what is left.
    }
}

void TransactionScope::commit()
{
    if (!m_own)
        return;
    // A commit that fails leaves the rest to the destructor.
    m_connection.Commit();
    m_own = false;
}

} // namespace data
