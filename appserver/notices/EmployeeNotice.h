// What one employee's notices are made of (merge values, recipients) and the run's list of employees.
#pragma once

#include "Merge.h"
#include "NoticeData.h"
#include "RunInput.h"

#include "platform/rtl/DateTime.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace notices {

// A date as the merge fields and the answer's lines show it (the runtime's short date).
QString dateText(rtl::TDateTime value);
// An employee's code as a whole number.
QString codeText(double code);

// One recipient of an employee's notice: one message each.
struct Recipient
{
    QChar kind; // E employee, J immediate boss, S the boss's boss, C special address, O further recipient
    QString address;
    QString name;
};

// What one employee's notices need.
struct EmployeeNotice
{
    MergeValues values;
    std::vector<Recipient> recipients;
    QStringList missing; // recipients the configuration asks for that have no address
    rtl::TDateTime about = 0;
};

// The merge values and recipients of one employee of the list: those the
// configuration asks for (deduplicated by address, case aside) and, in
// `missing`, those it asks for that have no address. Reads the bosses and
// the position through `data` (data::EDatabaseError).
EmployeeNotice prepareNotice(NoticeData &data, const RunInput &input, rtl::TDateTime today,
                             const PeriodConfiguration &period, const ProgramConfiguration &program,
                             const Candidate &c);

// An employee of a past day's probation list whose period has ended.
struct LateNotice
{
    Candidate candidate;
    rtl::TDateTime day = 0; // the day the notice was due
};

// The run's list. A probation run over past days takes each day's list as
// of that day (the module's rule with that day as today); of a past day,
// an employee whose probation has ended by now is too late for a notice
// and goes to `late`.
std::vector<Candidate> runList(NoticeData &data, const RunInput &input, const PeriodConfiguration &period,
                               rtl::TDateTime today, std::vector<LateNotice> &late);

} // namespace notices
