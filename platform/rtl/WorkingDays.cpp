// The walk over a company calendar that counts working days, and the probation hire date it gives.
#include "WorkingDays.h"

#include "Exceptions.h"

using namespace Qt::StringLiterals;

namespace rtl {

// Tests one day at a time from start, asks the calendar callback about each, and returns how many
// days it looked at. ProbationHireDate turns that count into a date.
std::int32_t CountCalendarDays(std::int32_t workingDays, int step, TDateTime start, const IsWorkingDay &isWorkingDay,
                               std::int32_t idleLimit)
{
    if ((step != 1 && step != -1) || workingDays <= 0)
        return 0;
    std::int32_t count = 0;
    std::int32_t idleDays = 0;
    // Only working days use up the request. From a Friday, with Saturday and Sunday off, 2 working
    // days take 4 passes, so ProbationHireDate gives today + 4 - 60.
    while (workingDays > 0) {
        const bool working = isWorkingDay(start + step * count);
        ++count;
        if (working) {
            --workingDays;
            idleDays = 0;
        } else if (++idleDays >= idleLimit) {
            throw Exception(u"El calendario de la empresa no tiene días laborables en "_s
                            + (step > 0 ? u"los próximos "_s : u"los últimos "_s) + QString::number(idleLimit)
                            + u" días"_s);
        }
    }
    return count;
}

TDateTime ProbationHireDate(std::int32_t workingDays, TDateTime today, const IsWorkingDay &isWorkingDay)
{
    return today + CountCalendarDays(workingDays, 1, today, isWorkingDay) - kProbationPeriodDays;
}

} // namespace rtl
