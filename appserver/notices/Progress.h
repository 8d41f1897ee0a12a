// The run's row in the process register GN_RGPRO that the progress monitor reads.
#pragma once

#include "Statements.h"

#include "platform/data/Connection.h"

#include <QString>

#include <cstdint>

namespace notices {

// The run's row in the process register GN_RGPRO, which the form's progress
// monitor reads: replaced after each employee and committed at once. A stop
// mark of the run (RES_RGPR 'D') is another row, and stays.
class Progress
{
public:
    Progress(data::TADConnection &connection, std::int16_t company, std::int32_t processNumber, QString userCode,
             QString programCode, std::int32_t total);

    void report(std::int32_t item, double employee, const QString &name, const QString &description);

private:
    data::TADConnection &m_connection;
    Statements m_statements;
    std::int16_t m_company;
    std::int32_t m_process;
    QString m_user;
    QString m_program;
    std::int32_t m_total;
};

} // namespace notices
