// TransactionScope: a transaction for the length of a scope unless the connection is already in one.
#pragma once

namespace data {

class TADConnection;

// A transaction for the length of a scope, unless the connection is in one
// already: then the caller that opened it decides, and the scope does
// nothing. commit() ends an own transaction; leaving the scope without it
// (an exception on the way out) rolls it back, quietly, since the error on
// its way is the one worth reporting. Raises EDatabaseError when the
// transaction cannot start or commit.
class TransactionScope
{
public:
    explicit TransactionScope(TADConnection &connection);
    ~TransactionScope();
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;

    // Whether the scope started the transaction itself.
    bool ownsTransaction() const { return m_own; }
    void commit();

private:
    TADConnection &m_connection;
    bool m_own;
};

} // namespace data
