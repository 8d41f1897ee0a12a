// Variant conversions: to whole numbers, floats, currency, dates, texts and booleans, VarAsType, and OLE contents.
#include "Variant.h"
#include "Variant_p.h"

#include "../rtl/DateFormat.h"
#include "../rtl/Exceptions.h"
#include "../rtl/FormatSettings.h"
#include "../rtl/Numbers.h"
#include "../rtl/Strings.h"

#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace variant {

namespace detail {

// Converts a variant to a whole number, float, currency, date, text or boolean, and rebuilds it
// under another type code. The VariantOps functions do the reading; most take a target code that
// goes into error messages, and in toWhole it also sets the allowed range. Currency and numeric
// dates build on toFloat. The public methods fix the target and narrow the result, while asType
// picks the reading from the requested code and stores it in a new variant.
[[noreturn]] void castError(std::uint16_t from, std::uint16_t to)
{
    throw rtl::EVariantTypeCastError(
        u"Could not convert variant of type (%1) into type (%2)"_s.arg(Variant::typeName(from), Variant::typeName(to)));
}

// Throws the same exception class as castError, so a handler catches both and only the message
// tells them apart.
[[noreturn]] void overflowError(std::uint16_t from, std::uint16_t to)
{
    throw rtl::EVariantTypeCastError(u"Overflow while converting variant of type (%1) into type (%2)"_s.arg(
        Variant::typeName(from), Variant::typeName(to)));
}

} // namespace detail

using detail::castError;
using detail::IntRange;
using detail::isSignedOrdinal;
using detail::isStringType;
using detail::overflowError;
using detail::Whole;

namespace {

constexpr std::int64_t kCurrencyScale = 10000;
constexpr long double kTwoPow63 = 9223372036854775808.0L;
constexpr long double kTwoPow64 = 18446744073709551616.0L;

// varInt64 has no case of its own and takes the full signed range from the default.
IntRange rangeOf(std::uint16_t type)
{
    switch (type) {
    case varSmallint:
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case varInteger:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case varShortInt:
        return {std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()};
    case varByte:
        return {0, std::numeric_limits<std::uint8_t>::max()};
    case varWord:
        return {0, std::numeric_limits<std::uint16_t>::max()};
    case varLongWord:
        return {0, std::numeric_limits<std::uint32_t>::max()};
    case varUInt64:
        return {0, std::numeric_limits<std::uint64_t>::max()};
    default:
        return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

// Half to even on a currency's 1/10000 units, without going through binary
// floating point.
std::int64_t roundCurrency(std::int64_t scaled)
{
    // Division truncates toward zero and the remainder keeps the sign of scaled, hence the
    // mirrored tests. 25000 gives 2 with rest 5000 and stays 2, as 2 is even; 35000 gives 3 with
    // rest 5000 and goes up to 4; -35000 goes to -4.
    std::int64_t whole = scaled / kCurrencyScale;
    const std::int64_t rest = scaled % kCurrencyScale;
    const std::int64_t half = kCurrencyScale / 2;
    if (rest > half || (rest == half && whole % 2 != 0))
        ++whole;
    else if (rest < -half || (rest == -half && whole % 2 != 0))
        --whole;
    return whole;
}

// A floating-point value rounded half to even into a whole number, or
// nothing when it lies beyond 64 bits (or is no number).
bool roundToWhole(long double value, Whole &result)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
    // well.
    if (!(value > -kTwoPow63 - 1.0L && value < kTwoPow64))
        return false;
    // Values from here up do not fit a signed 64-bit integer but are still valid for varUInt64, so
    // they skip Round.
    if (value >= kTwoPow63) {
        // Above 2^63 the extended format holds whole numbers only.
        result = Whole::ofUnsigned(static_cast<std::uint64_t>(value));
        return true;
    }
    try {
        result = Whole::of(rtl::Round(value));
    } catch (const rtl::Exception &) {
        return false; // rounds to 2^63
    }
    return true;
}

// The runtime's numeric reading of a text: its thousands separators are
// dropped first, so "1,234" is 1234.
bool textToFloat(const QString &text, long double &value)
{
    const rtl::TFormatSettings &settings = rtl::FormatSettings();
    // If both separators were the same character, removing it would also drop the decimal point.
    // Separators are removed wherever they stand, so with a comma "1,2,3" reads as 123.
    if (settings.ThousandSeparator != settings.DecimalSeparator && text.contains(settings.ThousandSeparator)) {
        QString plain = text;
        plain.remove(settings.ThousandSeparator);
        return rtl::TryStrToFloat(plain, value);
    }
    return rtl::TryStrToFloat(text, value);
}

// A floating-point value as the narrower type T; a finite value beyond T's
// range overflows.
template<typename T>
T narrowFloat(long double value, std::uint16_t from, std::uint16_t to)
{
    // Checked before the cast, because converting a finite value beyond T's range is undefined in
    // C++. Infinity and NaN pass through; 1e300 as a float overflows.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<T>::max())
        overflowError(from, to);
    return static_cast<T>(value);
}

// Dates run from 01/01/0001 to 31/12/9999 23:59:59.999.
bool isDateInRange(long double value)
{
    // Both bounds are exclusive and leave room for a time of day. Before day 0 the fraction of a
    // TDateTime counts away from zero, so the first day reaches down to just above kMinDateTime -
    // 1. NaN fails both tests.
    return value > rtl::kMinDateTime - 1.0 && value < std::floor(rtl::kMaxDateTime) + 1.0;
}

} // namespace

Whole VariantOps::toWhole(const Variant &v, std::uint16_t target)
{
    const IntRange range = rangeOf(target);
    Whole w{false, 0};
    switch (v.m_type) {
    case varEmpty:
        // Zero lies in the range of each target, so Empty can skip the check at the end.
        return w;
    case varSingle:
    case varDouble:
    case varDate:
        if (!roundToWhole(v.m_value.d, w))
            overflowError(v.m_type, target);
        break;
    case varCurrency:
        w = Whole::of(roundCurrency(v.m_value.i));
        break;
    case varOleStr:
    case varString:
    case varUString:
    case varStrArg:
    case varUStrArg: {
        // Strict integers only: "12.7" is no integer.
        std::int32_t narrow = 0;
        std::int64_t wide = 0;
        // A text that fails the 32-bit reading is tried again as 64 bits. "3000000000" is thus
        // accepted for varLongWord, and for varInteger it is reported as an overflow rather than
        // as no integer.
        if (target != varInt64 && target != varUInt64 && rtl::TryStrToInt(v.m_string, narrow))
            w = Whole::of(narrow);
        else if (rtl::TryStrToInt64(v.m_string, wide))
            w = Whole::of(wide);
        else
            castError(v.m_type, target);
        break;
    }
    default:
        if (!isOrdinal(v))
            castError(v.m_type, target);
        w = ordinalValue(v);
        break;
    }
    // The value is range-checked after rounding, so a double of 32767.4 still fits varSmallint
    // while 32767.5 rounds to 32768 and overflows.
    if (!w.fits(range))
        overflowError(v.m_type, target);
    return w;
}

long double VariantOps::toFloat(const Variant &v, std::uint16_t target)
{
    switch (v.m_type) {
    case varEmpty:
        return 0;
    case varSingle:
    case varDouble:
    case varDate:
        return v.m_value.d;
    case varCurrency:
        // The cast comes before the division; in integers 12345 units would give 1 instead of
        // 1.2345.
        return static_cast<long double>(v.m_value.i) / kCurrencyScale;
    case varUInt64:
        // Read from u, since through i the largest value would come out as -1.
        return static_cast<long double>(v.m_value.u);
    case varBoolean:
        return v.m_value.b ? -1 : 0;
    case varOleStr:
    case varString:
    case varUString:
    case varStrArg:
    case varUStrArg: {
        long double value = 0;
        if (!textToFloat(v.m_string, value))
            castError(v.m_type, target);
        return value;
    }
    default:
        if (!isSignedOrdinal(v.m_type))
            castError(v.m_type, target);
        return static_cast<long double>(v.m_value.i);
    }
}

std::int64_t VariantOps::toCurrencyUnits(const Variant &v)
{
    // Returned as stored, so a large amount does not lose its last units in a double.
    if (v.m_type == varCurrency)
        return v.m_value.i;
    // The runtime scales in double precision: 1.00015 becomes 1.0002.
    const double scaled = static_cast<double>(toFloat(v, varCurrency)) * kCurrencyScale;
    // NaN fails this test too, so Round gets only finite values inside the signed 64-bit range.
    if (!(scaled > -static_cast<double>(kTwoPow63) && scaled < static_cast<double>(kTwoPow63)))
        overflowError(v.m_type, varCurrency);
    return rtl::Round(scaled);
}

double VariantOps::toDateValue(const Variant &v, std::uint16_t target)
{
    if (v.m_type == varDate)
        return v.m_value.d;
    // A text is read as a date only, with no second try as a plain number.
    if (isStringType(v.m_type)) {
        rtl::TDateTime value = 0;
        if (!rtl::TryStrToDateTime(v.m_string, value))
            castError(v.m_type, target);
        return value;
    }
    const long double value = toFloat(v, target);
    // Only numbers are range-checked here; stored dates and parsed texts have already returned.
    // Empty arrives as 0 and passes as date 0.
    if (!isDateInRange(value))
        castError(v.m_type, target);
    return static_cast<double>(value);
}

QString VariantOps::toText(const Variant &v, std::uint16_t target)
{
    switch (v.m_type) {
    case varEmpty:
        return QString();
    case varBoolean:
        return v.m_value.b ? u"True"_s : u"False"_s;
    case varSingle:
    case varDouble:
        return rtl::FloatToStr(v.m_value.d);
    case varCurrency:
        return rtl::FloatToStr(static_cast<long double>(v.m_value.i) / kCurrencyScale);
    case varDate:
        return rtl::DateTimeToStr(v.m_value.d);
    case varUInt64:
        return QString::number(v.m_value.u);
    default:
        if (isStringType(v.m_type))
            return v.m_string;
        // Null ends here and raises, whereas Empty has already given an empty text.
        if (!isSignedOrdinal(v.m_type))
            castError(v.m_type, target);
        return QString::number(v.m_value.i);
    }
}

bool VariantOps::toBool(const Variant &v, std::uint16_t target)
{
    switch (v.m_type) {
    case varEmpty:
        return false;
    case varBoolean:
        return v.m_value.b;
    case varSingle:
    case varDouble:
    case varDate:
        // Tested without rounding, so 0.4 is true although toInteger makes it 0.
        return v.m_value.d != 0;
    case varCurrency:
        return v.m_value.i != 0;
    case varUInt64:
        return v.m_value.u != 0;
    default:
        if (isStringType(v.m_type)) {
            if (rtl::SameText(v.m_string, u"True"_s))
                return true;
            if (rtl::SameText(v.m_string, u"False"_s))
                return false;
            // Unlike the numeric conversions this one keeps thousands
            // separators an error, as the runtime does.
            long double value = 0;
            if (!rtl::TryStrToFloat(v.m_string, value))
                castError(v.m_type, target);
            return value != 0;
        }
        if (!isSignedOrdinal(v.m_type))
            castError(v.m_type, target);
        return v.m_value.i != 0;
    }
}

Variant VariantOps::ole(const Variant &v)
{
    // Builds a new array, leaving the one that v may share with other variants untouched. The
    // recursion also converts texts inside nested arrays.
    if (v.isArray()) {
        VariantArray items;
        items.reserve(v.m_array->size());
        for (const Variant &element : *v.m_array)
            items.push_back(ole(element));
        return Variant(std::move(items));
    }
    if (isStringType(v.m_type) && v.m_type != varOleStr)
        return Variant::fromOleStr(v.m_string);
    return v;
}

std::int64_t Variant::toCurrencyUnits() const
{
    return VariantOps::toCurrencyUnits(*this);
}

std::int16_t Variant::toSmallint() const
{
    // The cast cannot lose digits, because toWhole has already raised for values outside 16 bits.
    return static_cast<std::int16_t>(VariantOps::toWhole(*this, varSmallint).toSigned());
}

std::int32_t Variant::toInteger() const
{
    return static_cast<std::int32_t>(VariantOps::toWhole(*this, varInteger).toSigned());
}

std::int64_t Variant::toInt64() const
{
    return VariantOps::toWhole(*this, varInt64).toSigned();
}

double Variant::toDouble() const
{
    return narrowFloat<double>(VariantOps::toFloat(*this, varDouble), m_type, varDouble);
}

long double Variant::toExtended() const
{
    // There is no type code for the extended format, so errors name Double as the target.
    return VariantOps::toFloat(*this, varDouble);
}

rtl::TDateTime Variant::toDate() const
{
    return VariantOps::toDateValue(*this, varDate);
}

QString Variant::toString() const
{
    return VariantOps::toText(*this, varUString);
}

bool Variant::toBoolean() const
{
    return VariantOps::toBool(*this, varBoolean);
}

Variant Variant::asType(std::uint16_t type) const
{
    // The order of these first tests decides what an array can become: its own type, Null or
    // Empty. The array check below refuses the rest, along with by-reference and other array codes
    // as targets.
    if (type == m_type)
        return *this;
    if (type == varNull)
        return Null();
    if (type == varEmpty) {
        if (isNull())
            castError(m_type, type);
        return Variant();
    }
    if (isArray() || (type & ~varTypeMask) != 0)
        castError(m_type, type);

    Variant result;
    result.m_type = type;
    if (isSignedOrdinal(type)) {
        result.m_value.i = VariantOps::toWhole(*this, type).toSigned();
        return result;
    }
    switch (type) {
    case varUInt64:
        // The range for varUInt64 starts at 0, so a negative value has already raised and the
        // magnitude is the whole value.
        result.m_value.u = VariantOps::toWhole(*this, type).magnitude;
        break;
    case varSingle:
        // Passing through float drops the digits a single cannot hold before the value is widened
        // again: 0.1 is stored as about 0.10000000149.
        result.m_value.d = narrowFloat<float>(VariantOps::toFloat(*this, type), m_type, type);
        break;
    case varDouble:
        result.m_value.d = narrowFloat<double>(VariantOps::toFloat(*this, type), m_type, type);
        break;
    case varCurrency:
        result.m_value.i = VariantOps::toCurrencyUnits(*this);
        break;
    case varDate:
        result.m_value.d = VariantOps::toDateValue(*this, type);
        break;
    case varOleStr:
    case varString:
    case varUString:
        result.m_string = VariantOps::toText(*this, type);
        break;
    case varBoolean:
        result.m_value.b = VariantOps::toBool(*this, type);
        break;
    default:
        // varStrArg and varUStrArg end here as targets, although values of those types can be read
        // as texts.
        castError(m_type, type);
    }
    return result;
}

} // namespace variant
