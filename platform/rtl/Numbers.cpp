// The whole and fractional parts of a float: Int, Frac, Round, Trunc.

#include "Numbers.h"

#include "Exceptions.h"

#include <cmath>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

// Checks that a whole number fits a 64-bit integer.
std::int64_t toInt64(Extended whole)
{
    constexpr Extended kLimit = 9223372036854775808.0L; // 2^63
    if (!(whole >= -kLimit && whole < kLimit))
        throw Exception(u"Invalid floating point operation"_s);
    return static_cast<std::int64_t>(whole);
}

} // namespace

Extended Int(Extended value)
{
    return std::trunc(value);
}

Extended Frac(Extended value)
{
    return value - std::trunc(value);
}

std::int64_t Round(Extended value)
{
    Extended whole = std::trunc(value);
    // value - whole is exact, so the half is found without rounding error.
    const Extended rest = std::fabs(value - whole);
    if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0))
        whole += value < 0 ? -1 : 1;
    return toInt64(whole);
}

std::int64_t Trunc(Extended value)
{
    return toInt64(std::trunc(value));
}

} // namespace rtl
