#pragma once

#include "platform/data/Connection.h"
#include "platform/data/DataTypes.h"
#include "platform/variant/Variant.h"

#include <QSqlQuery>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace notices {

// A value for a "?" marker, with the type it is bound as.
struct Bound
{
    variant::Variant value;
    data::TFieldType type;
};

// The run's own statements (fixed texts with "?" markers), each prepared
// once on the connection and run again with new values: a run executes the
// same few statements thousands of times. On a driver whose dialect writes
// the values into the text (PostgreSQL here) each run goes through the
// connection as usual. Values are converted by the connection's dialect,
// exactly as the data layer converts them.
class Statements
{
public:
    explicit Statements(data::TADConnection &connection);
    ~Statements();

    // Runs a statement that changes rows; gives how many it changed.
    // Raises data::EDatabaseError.
    int exec(const QString &text, const std::vector<Bound> &values);
    // Runs a query and gives its first row (empty when it has none).
    QVariantList firstRow(const QString &text, const std::vector<Bound> &values);

private:
    QSqlQuery &run(const QString &text, const std::vector<Bound> &values);

    data::TADConnection &m_connection;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    QSqlQuery m_last;
};

} // namespace notices
