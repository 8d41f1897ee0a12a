// A float as decimal digits, the way the runtime makes them before any
// rounding, and the texts of FloatToStr and of Format's float directives.

#include "Numbers.h"
#include "Numbers_p.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace rtl {

namespace detail {

namespace {

// The runtime turns a float into decimal digits before it formats it, and
// every later rounding works on that decimal text: a value a hair below a
// half in binary (0.005, 0.35 or 1.005 as extended) still rounds up.
// FloatToStr and Format keep 18 digits of the exact value.
constexpr int kConversionDigits = 18;
// FloatToStr's general format.
constexpr int kGeneralDigits = 15;
// Format's %e and %g: default and largest precision, and the smallest one.
constexpr int kDirectiveDigits = 17;
constexpr int kDirectiveMinDigits = 2;
// Format's %f, %n and %m: default and largest number of decimals.
constexpr int kDirectiveDecimals = 2;
constexpr int kDirectiveMaxDecimals = 18;

void trimTrailingZeros(Decimal &d)
{
    while (d.size > 0 && d.digits[d.size - 1] == '0')
        --d.size;
}

__extension__ typedef unsigned __int128 UInt128;

// 5^k for every k whose power fits 128 bits.
constexpr int kMaxPowerOfFive = 55;
constexpr auto kPowersOfFive = [] {
    std::array<UInt128, kMaxPowerOfFive + 1> powers{};
    powers[0] = 1;
    for (int k = 1; k <= kMaxPowerOfFive; ++k)
        powers[static_cast<size_t>(k)] = powers[static_cast<size_t>(k - 1)] * 5;
    return powers;
}();

// 10^k for every k whose power fits 128 bits.
constexpr int kMaxPowerOfTen = 38;
constexpr auto kPowersOfTen = [] {
    std::array<UInt128, kMaxPowerOfTen + 1> powers{};
    powers[0] = 1;
    for (int k = 1; k <= kMaxPowerOfTen; ++k)
        powers[static_cast<size_t>(k)] = powers[static_cast<size_t>(k - 1)] * 10;
    return powers;
}();

// The number of decimal digits of a positive number.
int decimalDigits(UInt128 number)
{
    const auto high = static_cast<std::uint64_t>(number >> 64);
    const int bits = high != 0 ? 128 - std::countl_zero(high)
                               : 64 - std::countl_zero(static_cast<std::uint64_t>(number));
    // bits x log10(2), from below; one more when the number reaches it.
    int digits = bits * 1233 / 4096;
    if (digits <= kMaxPowerOfTen && number >= kPowersOfTen[static_cast<size_t>(digits)])
        ++digits;
    return std::max(digits, 1);
}

// Writes a number of exactly `count` digits, two at a time from the right.
void writeDigits(char *out, int count, std::uint64_t number)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    int i = count;
    while (i >= 2) {
        const auto pair = static_cast<size_t>(number % 100) * 2;
        number /= 100;
        out[--i] = kPairs[pair + 1];
        out[--i] = kPairs[pair];
    }
    if (i == 1)
        out[0] = static_cast<char>('0' + number);
}

// The first significant + 1 digits of a positive finite double m x 2^e
// whose exact value (m x 2^e, or m x 5^-e x 10^e) fits 128 bits. Such a
// value has at most 39 digits, all of which the 40-digit conversion gives
// unchanged, and rounding to `significant` digits reads no digit past the
// next one: so these are the digits that conversion would give, found with
// integer arithmetic. Money amounts and codes mostly fit; false for a value
// that does not.
bool exactDigits(double magnitude, int significant, Decimal &d)
{
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exp2 = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exp2 = biased - 1075;
    }
    if (mantissa == 0 || biased == 0x7FF || significant < 0 || significant > 18)
        return false;
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exp2 += zeros;
    UInt128 exact = 0;
    int exp10 = 0;
    if (exp2 >= 0) {
        if (std::bit_width(mantissa) + exp2 > 127)
            return false;
        exact = static_cast<UInt128>(mantissa) << exp2;
    } else {
        if (-exp2 > kMaxPowerOfFive
            || __builtin_mul_overflow(static_cast<UInt128>(mantissa), kPowersOfFive[static_cast<size_t>(-exp2)],
                                      &exact))
            return false;
        exp10 = exp2;
    }
    const int count = decimalDigits(exact);
    const int keep = std::min(count, significant + 1);
    const auto leading = static_cast<std::uint64_t>(
        keep < count ? exact / kPowersOfTen[static_cast<size_t>(count - keep)] : exact);
    writeDigits(d.digits, keep, leading);
    d.size = keep;
    d.exponent = count + exp10;
    trimTrailingZeros(d);
    return true;
}

} // namespace

void roundDigits(Decimal &d, int count)
{
    if (count >= d.size)
        return;
    if (count < 0) {
        d.size = 0;
        return;
    }
    const bool up = d.digits[count] >= '5';
    d.size = count;
    if (up) {
        while (d.size > 0 && d.digits[d.size - 1] == '9')
            --d.size;
        if (d.size == 0) {
            d.digits[0] = '1';
            d.size = 1;
            ++d.exponent;
        } else {
            ++d.digits[d.size - 1];
        }
    }
    trimTrailingZeros(d);
}

// From the first kExactDigits digits. A value that is exactly a double
// (what fields, variants and most callers hold) is converted as a double:
// the same real number, correctly rounded to the same digits either way, in
// a tenth of the time or less. Digits::extended forces the extended
// conversion, so that tests can hold the two against each other.
Decimal toDecimal(Extended value, int significant, Digits digits)
{
    Decimal d;
    if (value == 0)
        return d;
    const Extended magnitude = std::fabs(value);
    const auto narrow = static_cast<double>(magnitude);
    const bool isDouble = digits == detail::Digits::fastest && static_cast<Extended>(narrow) == magnitude;
    if (!isDouble || !exactDigits(narrow, significant, d)) {
        // "d.ddd…de±x": the first digit, the point, 39 more, the exponent.
        char buffer[64];
        const auto result = isDouble
            ? std::to_chars(buffer, buffer + sizeof buffer, narrow, std::chars_format::scientific, kExactDigits - 1)
            : std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, kExactDigits - 1);
        d.digits[0] = buffer[0];
        std::memcpy(d.digits + 1, buffer + 2, kExactDigits - 1);
        d.size = kExactDigits;
        const char *expBegin = buffer + kExactDigits + 2;
        if (*expBegin == '+')
            ++expBegin;
        int exp10 = 0;
        std::from_chars(expBegin, result.ptr, exp10);
        d.exponent = exp10 + 1;
        trimTrailingZeros(d);
    }
    roundDigits(d, significant);
    trimTrailingZeros(d);
    return d;
}

void roundDecimals(Decimal &d, int decimals)
{
    if (!d.isZero())
        roundDigits(d, d.exponent + decimals);
}

QString nonFinite(Extended value)
{
    if (std::isnan(value))
        return u"NAN"_s;
    return value < 0 ? u"-INF"_s : u"INF"_s;
}

namespace {

void appendDigit(QString &out, char digit)
{
    out += QLatin1Char(digit);
}

// Appends a non-negative number's decimal digits.
void appendNumber(TextOut &out, int number)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out += QLatin1StringView(buffer, result.ptr - buffer);
}

// General format of an already rounded number: plain digits when the
// exponent fits the precision, else "1.5E20" / "1E-5".
QString generalText(const Decimal &d, bool negative, int precision, QChar decimalSeparator)
{
    if (d.isZero())
        return u"0"_s;
    TextOut out;
    const int size = d.size;
    if (negative)
        out += u'-';
    if (d.exponent > precision || d.exponent < -3) {
        appendDigit(out, d.digits[0]);
        if (size > 1) {
            out += decimalSeparator;
            out += QLatin1StringView(d.digits + 1, size - 1);
        }
        out += u'E';
        const int exp10 = d.exponent - 1;
        if (exp10 < 0)
            out += u'-';
        appendNumber(out, std::abs(exp10));
        return out.text();
    }
    if (d.exponent <= 0) {
        out += u'0';
        out += decimalSeparator;
        for (int i = 0; i < -d.exponent; ++i)
            out += u'0';
        out += QLatin1StringView(d.digits, size);
        return out.text();
    }
    for (int i = 0; i < d.exponent; ++i)
        appendDigit(out, d.at(i));
    if (size > d.exponent) {
        out += decimalSeparator;
        out += QLatin1StringView(d.digits + d.exponent, size - d.exponent);
    }
    return out.text();
}

// Integer digits of a rounded number, grouped when asked, then the decimals.
QString fixedText(const Decimal &d, bool negative, int decimals, bool grouped, const TFormatSettings &settings)
{
    QString out;
    if (negative && !d.isZero())
        out += u'-';
    const int intDigits = std::max(d.exponent, 1);
    for (int i = 0; i < intDigits; ++i) {
        appendDigit(out, d.exponent > 0 ? d.at(i) : '0');
        const int left = intDigits - 1 - i;
        if (grouped && left > 0 && left % 3 == 0 && !settings.ThousandSeparator.isNull())
            out += settings.ThousandSeparator;
    }
    if (decimals > 0) {
        out += settings.DecimalSeparator;
        for (int j = 0; j < decimals; ++j)
            appendDigit(out, d.at(d.exponent + j));
    }
    return out;
}

} // namespace

QString formatFloatDirective(char type, Extended value, int precision, const TFormatSettings &settings,
                             Digits conversion)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    const bool negative = value < 0;
    Decimal d = toDecimal(value, kConversionDigits, conversion);
    switch (type) {
    case 'e': {
        const int digits = precision < 0 ? kDirectiveDigits
                                         : std::clamp(precision, kDirectiveMinDigits, kDirectiveDigits);
        roundDigits(d, digits);
        QString out;
        if (negative && !d.isZero())
            out += u'-';
        appendDigit(out, d.isZero() ? '0' : d.at(0));
        out += settings.DecimalSeparator;
        for (int i = 1; i < digits; ++i)
            appendDigit(out, d.at(i));
        const int exp10 = d.isZero() ? 0 : d.exponent - 1;
        out += u'E';
        out += exp10 < 0 ? u'-' : u'+';
        out += QString::number(std::abs(exp10)).rightJustified(3, u'0');
        return out;
    }
    case 'g': {
        const int digits = precision < 0 ? kDirectiveDigits
                                         : std::clamp(precision, kDirectiveMinDigits, kDirectiveDigits);
        roundDigits(d, digits);
        return generalText(d, negative, digits, settings.DecimalSeparator);
    }
    case 'f':
    case 'n':
    case 'm': {
        const int decimals = precision < 0 ? kDirectiveDecimals : std::min(precision, kDirectiveMaxDecimals);
        roundDecimals(d, decimals);
        QString out = fixedText(d, negative, decimals, type != 'f', settings);
        // The currency layout of the runtime's default settings: symbol after
        // the number, minus sign in front.
        if (type == 'm')
            out += u'$';
        return out;
    }
    default:
        return QString();
    }
}

QString floatToStr(Extended value, const TFormatSettings &settings, Digits digits)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    Decimal d = toDecimal(value, kConversionDigits, digits);
    roundDigits(d, kGeneralDigits);
    return generalText(d, value < 0, kGeneralDigits, settings.DecimalSeparator);
}

} // namespace detail

QString FloatToStr(Extended value)
{
    return FloatToStr(value, FormatSettings());
}

QString FloatToStr(Extended value, const TFormatSettings &settings)
{
    return detail::floatToStr(value, settings, detail::Digits::fastest);
}

} // namespace rtl
