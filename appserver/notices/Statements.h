// The notice run's fixed statements with "?" markers, run again and again with new values.
#pragma once

#include "platform/data/Connection.h"
#include "platform/data/DataTypes.h"
#include "platform/variant/Variant.h"

#include <QString>
#include <QVariantList>

#include <vector>

namespace notices {

// A value for a "?" marker, with the type it is bound as.
struct Bound
{
    variant::Variant value;
    data::TFieldType type;
};

// The run's own statements (fixed texts with "?" markers): a run executes
// the same few statements thousands of times. Each runs in a statement-reuse
// scope of the connection (TADConnection::StatementReuse), so that where the
// dialect keeps prepared statements (SQLite) it is prepared once and run
// again with new values; elsewhere (PostgreSQL writes the values into the
// text) each run goes through the connection as usual. Values are converted
// by the connection's dialect, exactly as the data layer converts them.
class Statements
{
public:
    explicit Statements(data::TADConnection &connection);

    // Runs a statement that changes rows; gives how many it changed.
    // Raises data::EDatabaseError.
    int exec(const QString &text, const std::vector<Bound> &values);
    // Runs a query and gives its first row (empty when it has none).
    QVariantList firstRow(const QString &text, const std::vector<Bound> &values);

private:
    QVariantList converted(const std::vector<Bound> &values) const;

    data::TADConnection &m_connection;
};

} // namespace notices
