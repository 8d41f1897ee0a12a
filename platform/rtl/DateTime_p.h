// The millisecond rounding and recomposition of a stamp that the date and time units share.
#pragma once

#include "DateTime.h"

#include <cstdint>

namespace rtl::detail {

// A stamp rounded to the millisecond and split into its parts. The rounding
// can carry 23:59:59.9996 into the next day, so the date and the time must
// come from the same split.
struct DateTimeParts
{
    bool valid = false; // false outside 0001-01-01 .. 9999-12-31 or for NaN
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t msec = 0;
};

DateTimeParts splitDateTime(TDateTime value);

// A date and a time of day put together the way the runtime stores them:
// before day 0 the time is subtracted, so that it still reads as a
// magnitude (-1 and 06:00 give -1.25).
TDateTime composeDateTime(TDateTime date, TDateTime time);

} // namespace rtl::detail
