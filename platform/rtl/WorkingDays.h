// Calendar days it takes to meet a number of working days, and the hire date whose probation ends then.
#pragma once

#include "platform/rtl/DateTime.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace rtl {

// A company calendar's question: is this day a working day?
using IsWorkingDay = std::function<bool(TDateTime day)>;

// How many calendar days, walked one by one from `start` (included) in
// direction `step` (+1 forwards, -1 backwards), it takes to meet
// `workingDays` working days. 0 when `workingDays` is 0 or less or `step`
// is neither. A calendar without a working day in `idleLimit` days in a row
// raises rtl::Exception ("El calendario de la empresa no tiene días
// laborables en los próximos/últimos N días"): the walk must end.
std::int32_t CountCalendarDays(std::int32_t workingDays, int step, TDateTime start, const IsWorkingDay &isWorkingDay,
                               std::int32_t idleLimit = 366);

// The probation period of a type I contract, in calendar days.
constexpr int kProbationPeriodDays = 60;

// The hire date whose probation period ends on the calendar day that
// follows the `workingDays`-th working day counted from `today` (included):
// today + CountCalendarDays(workingDays, +1, today) - 60.
TDateTime ProbationHireDate(std::int32_t workingDays, TDateTime today, const IsWorkingDay &isWorkingDay);

} // namespace rtl
