// The variant's conversions, comparisons and arithmetic with the platform's rules for Empty, Null, texts and ranges.
#include "Variant.h"

#include "../rtl/DateFormat.h"
#include "../rtl/Exceptions.h"
#include "../rtl/FormatSettings.h"
#include "../rtl/Numbers.h"
#include "../rtl/Strings.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace variant {

namespace {

constexpr std::uint16_t kArrayOfVariant = varArray | varVariant;
constexpr std::int64_t kCurrencyScale = 10000;
constexpr long double kTwoPow63 = 9223372036854775808.0L;
constexpr long double kTwoPow64 = 18446744073709551616.0L;

[[noreturn]] void castError(std::uint16_t from, std::uint16_t to)
{
    throw rtl::EVariantTypeCastError(u"Could not convert variant of type (%1) into type (%2)"_s.arg(
        Variant::typeName(from), Variant::typeName(to)));
}

[[noreturn]] void overflowError(std::uint16_t from, std::uint16_t to)
{
    throw rtl::EVariantTypeCastError(u"Overflow while converting variant of type (%1) into type (%2)"_s.arg(
        Variant::typeName(from), Variant::typeName(to)));
}

[[noreturn]] void indexError()
{
    throw rtl::EIndexOutOfRange(u"Variant or safe array index out of bounds"_s);
}

bool isStringType(std::uint16_t type)
{
    return type == varOleStr || type == varString || type == varUString || type == varStrArg
        || type == varUStrArg;
}

// Ordinals held in m_value.i.
bool isSignedOrdinal(std::uint16_t type)
{
    switch (type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// The range of an integer target type.
struct IntRange
{
    std::int64_t min;
    std::uint64_t max;
};

IntRange rangeOf(std::uint16_t type)
{
    switch (type) {
    case varSmallint: return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case varInteger: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case varShortInt: return {std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()};
    case varByte: return {0, std::numeric_limits<std::uint8_t>::max()};
    case varWord: return {0, std::numeric_limits<std::uint16_t>::max()};
    case varLongWord: return {0, std::numeric_limits<std::uint32_t>::max()};
    case varUInt64: return {0, std::numeric_limits<std::uint64_t>::max()};
    default: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

// An integer of any ordinal type, exactly.
struct Whole
{
    bool negative;
    std::uint64_t magnitude;

    static Whole of(std::int64_t v)
    {
        return v < 0 ? Whole{true, 0 - static_cast<std::uint64_t>(v)} : Whole{false, static_cast<std::uint64_t>(v)};
    }
    static Whole ofUnsigned(std::uint64_t v) { return Whole{false, v}; }

    bool fits(const IntRange &r) const
    {
        if (negative)
            return r.min < 0 && magnitude <= 0 - static_cast<std::uint64_t>(r.min);
        return magnitude <= r.max;
    }
    std::int64_t toSigned() const { return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude); }

    friend int compareWholes(const Whole &a, const Whole &b)
    {
        if (a.negative != b.negative)
            return a.negative ? -1 : 1;
        if (a.magnitude == b.magnitude)
            return 0;
        const bool less = a.magnitude < b.magnitude;
        return (less != a.negative) ? -1 : 1;
    }
};

// Half to even on a currency's 1/10000 units, without going through binary
// floating point.
std::int64_t roundCurrency(std::int64_t scaled)
{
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
    if (!(value > -kTwoPow63 - 1.0L && value < kTwoPow64))
        return false;
    if (value >= kTwoPow63) {
        // Above 2^63 the extended format holds whole numbers only.
        result = Whole::ofUnsigned(static_cast<std::uint64_t>(value));
        return true;
    }
    try {
        result = Whole::of(rtl::Round(value));
    } catch (const rtl::Exception &) {
        return false;  // rounds to 2^63
    }
    return true;
}

// The runtime's numeric reading of a text: its thousands separators are
// dropped first, so "1,234" is 1234.
bool textToFloat(const QString &text, long double &value)
{
    const rtl::TFormatSettings &settings = rtl::FormatSettings();
    if (settings.ThousandSeparator != settings.DecimalSeparator && text.contains(settings.ThousandSeparator)) {
        QString plain = text;
        plain.remove(settings.ThousandSeparator);
        return rtl::TryStrToFloat(plain, value);
    }
    return rtl::TryStrToFloat(text, value);
}

// Dates run from 01/01/0001 to 31/12/9999 23:59:59.999.
bool isDateInRange(long double value)
{
    return value > rtl::kMinDateTime - 1.0 && value < std::floor(rtl::kMaxDateTime) + 1.0;
}

} // namespace

// The conversion and comparison rules, with access to the representation.
struct VariantOps
{
    static Whole toWhole(const Variant &v, std::uint16_t target);
    static long double toFloat(const Variant &v, std::uint16_t target);
    static std::int64_t toCurrencyUnits(const Variant &v);
    static double toDateValue(const Variant &v, std::uint16_t target);
    static QString toText(const Variant &v, std::uint16_t target);
    static bool toBool(const Variant &v, std::uint16_t target);
    static Variant ole(const Variant &v);

    static bool isOrdinal(const Variant &v) { return isSignedOrdinal(v.m_type) || v.m_type == varUInt64 || v.m_type == varBoolean; }
    static Whole ordinalValue(const Variant &v)
    {
        if (v.m_type == varUInt64)
            return Whole::ofUnsigned(v.m_value.u);
        if (v.m_type == varBoolean)
            return Whole::of(v.m_value.b ? -1 : 0);
        return Whole::of(v.m_value.i);
    }

    // NaN on either side is Unordered: neither equal nor less.
    enum class Order { Less, Equal, Greater, Unordered };
    static Order compare(const Variant &a, const Variant &b);
};

Whole VariantOps::toWhole(const Variant &v, std::uint16_t target)
{
    const IntRange range = rangeOf(target);
    Whole w{false, 0};
    switch (v.m_type) {
    case varEmpty:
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
        return static_cast<long double>(v.m_value.i) / kCurrencyScale;
    case varUInt64:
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
    if (v.m_type == varCurrency)
        return v.m_value.i;
    // The runtime scales in double precision: 1.00015 becomes 1.0002.
    const double scaled = static_cast<double>(toFloat(v, varCurrency)) * kCurrencyScale;
    if (!(scaled > -static_cast<double>(kTwoPow63) && scaled < static_cast<double>(kTwoPow63)))
        overflowError(v.m_type, varCurrency);
    return rtl::Round(scaled);
}

double VariantOps::toDateValue(const Variant &v, std::uint16_t target)
{
    if (v.m_type == varDate)
        return v.m_value.d;
    if (isStringType(v.m_type)) {
        rtl::TDateTime value = 0;
        if (!rtl::TryStrToDateTime(v.m_string, value))
            castError(v.m_type, target);
        return value;
    }
    const long double value = toFloat(v, target);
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

VariantOps::Order VariantOps::compare(const Variant &a, const Variant &b)
{
    // Null first: it orders even against arrays, and above Empty.
    if (a.isNull() || b.isNull()) {
        if (a.isNull() && b.isNull())
            return Order::Equal;
        if (a.isNull())
            return b.isEmpty() ? Order::Greater : Order::Less;
        return a.isEmpty() ? Order::Less : Order::Greater;
    }
    if (a.isArray() || b.isArray())
        throw rtl::EVariantTypeCastError(
            u"Invalid variant operation (%1, %2)"_s.arg(Variant::typeName(a.vType()), Variant::typeName(b.vType())));
    if (a.isEmpty() || b.isEmpty()) {
        if (a.isEmpty() && b.isEmpty())
            return Order::Equal;
        return a.isEmpty() ? Order::Less : Order::Greater;
    }

    const auto order = [](auto x, auto y) {
        if (x < y)
            return Order::Less;
        if (y < x)
            return Order::Greater;
        return x == y ? Order::Equal : Order::Unordered;
    };

    const bool aText = a.isString();
    const bool bText = b.isString();
    if (aText && bText) {
        const int c = QString::compare(a.m_string, b.m_string, Qt::CaseSensitive);
        return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
    }
    if (aText || bText) {
        const Variant &text = aText ? a : b;
        const Variant &other = aText ? b : a;
        Order o = Order::Equal;
        if (other.m_type == varBoolean) {
            const int c = QString::compare(text.m_string, toText(other, varUString), Qt::CaseSensitive);
            o = c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
        } else if (other.m_type == varDate) {
            o = order(toDateValue(text, varDate), other.m_value.d);
        } else {
            o = order(static_cast<double>(toFloat(text, varDouble)), static_cast<double>(toFloat(other, varDouble)));
        }
        if (!aText && o != Order::Equal && o != Order::Unordered)
            o = o == Order::Less ? Order::Greater : Order::Less;
        return o;
    }
    if (a.m_type == varBoolean && b.m_type == varBoolean)
        return order(a.m_value.b, b.m_value.b);
    if (isOrdinal(a) && isOrdinal(b)) {
        const int c = compareWholes(ordinalValue(a), ordinalValue(b));
        return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
    }
    if (a.m_type == varCurrency && b.m_type == varCurrency)
        return order(a.m_value.i, b.m_value.i);
    // Mixed numbers and dates meet as doubles, as on the runtime.
    return order(static_cast<double>(toFloat(a, varDouble)), static_cast<double>(toFloat(b, varDouble)));
}

Variant::Variant() noexcept
    : m_type(varEmpty)
    , m_value{}
{
}

Variant::Variant(const Variant &other) = default;

Variant::Variant(Variant &&other) noexcept
    : m_type(other.m_type)
    , m_value(other.m_value)
    , m_string(std::move(other.m_string))
    , m_array(std::move(other.m_array))
{
    other.m_type = varEmpty;
    other.m_value.i = 0;
}

Variant &Variant::operator=(const Variant &other) = default;

Variant &Variant::operator=(Variant &&other) noexcept
{
    if (this != &other) {
        m_type = other.m_type;
        m_value = other.m_value;
        m_string = std::move(other.m_string);
        m_array = std::move(other.m_array);
        other.m_type = varEmpty;
        other.m_value.i = 0;
        other.m_string.clear();
        other.m_array.reset();
    }
    return *this;
}

Variant::~Variant() = default;

Variant::Variant(bool value)
    : m_type(varBoolean)
    , m_value{}
{
    m_value.b = value;
}

Variant::Variant(std::int16_t value)
    : m_type(varSmallint)
    , m_value{value}
{
}

Variant::Variant(std::int32_t value)
    : m_type(varInteger)
    , m_value{value}
{
}

Variant::Variant(std::int64_t value)
    : m_type(varInt64)
    , m_value{value}
{
}

Variant::Variant(std::int8_t value)
    : m_type(varShortInt)
    , m_value{value}
{
}

Variant::Variant(std::uint8_t value)
    : m_type(varByte)
    , m_value{value}
{
}

Variant::Variant(std::uint16_t value)
    : m_type(varWord)
    , m_value{value}
{
}

Variant::Variant(std::uint32_t value)
    : m_type(varLongWord)
    , m_value{value}
{
}

Variant::Variant(std::uint64_t value)
    : m_type(varUInt64)
    , m_value{}
{
    m_value.u = value;
}

Variant::Variant(float value)
    : m_type(varSingle)
    , m_value{}
{
    m_value.d = value;
}

Variant::Variant(double value)
    : m_type(varDouble)
    , m_value{}
{
    m_value.d = value;
}

Variant::Variant(const QString &value)
    : m_type(varUString)
    , m_value{}
    , m_string(value)
{
}

Variant::Variant(const char16_t *value)
    : Variant(value == nullptr ? QString() : QString::fromUtf16(value))
{
}

Variant::Variant(VariantArray elements)
    : m_type(kArrayOfVariant)
    , m_value{}
    , m_array(std::make_shared<VariantArray>(std::move(elements)))
{
}

std::uint64_t Variant::bits() const noexcept
{
    if (m_type == varBoolean)
        return m_value.b ? 1 : 0;
    std::uint64_t result = 0;
    std::memcpy(&result, &m_value, sizeof result);
    return result;
}

Variant Variant::fromBits(std::uint16_t type, std::uint64_t bits) noexcept
{
    Variant v;
    v.m_type = type;
    if (type == varBoolean)
        v.m_value.b = bits != 0;
    else
        std::memcpy(&v.m_value, &bits, sizeof bits);
    return v;
}

Variant Variant::fromText(std::uint16_t type, QString text) noexcept
{
    Variant v;
    v.m_type = type;
    v.m_string = std::move(text);
    return v;
}

Variant Variant::Null()
{
    Variant v;
    v.m_type = varNull;
    return v;
}

Variant Variant::fromDate(rtl::TDateTime value)
{
    Variant v(value);
    v.m_type = varDate;
    return v;
}

Variant Variant::fromCurrency(double value)
{
    Variant v;
    v.m_value.i = VariantOps::toCurrencyUnits(Variant(value));
    v.m_type = varCurrency;
    return v;
}

Variant Variant::fromCurrencyUnits(std::int64_t units)
{
    Variant v;
    v.m_value.i = units;
    v.m_type = varCurrency;
    return v;
}

std::int64_t Variant::toCurrencyUnits() const
{
    return VariantOps::toCurrencyUnits(*this);
}

Variant Variant::fromOleStr(const QString &value)
{
    Variant v(value);
    v.m_type = varOleStr;
    return v;
}

Variant Variant::createArray(int count)
{
    if (count < 0)
        indexError();
    return Variant(VariantArray(std::size_t(count)));
}

std::uint16_t Variant::vType() const noexcept
{
    return m_type;
}

bool Variant::isEmpty() const noexcept
{
    return m_type == varEmpty;
}

bool Variant::isNull() const noexcept
{
    return m_type == varNull;
}

bool Variant::isEmptyOrNull() const noexcept
{
    return m_type == varEmpty || m_type == varNull;
}

bool Variant::isArray() const noexcept
{
    return (m_type & varArray) != 0;
}

bool Variant::isNumeric() const noexcept
{
    switch (m_type) {
    case varSingle:
    case varDouble:
    case varCurrency:
    case varBoolean:
    case varUInt64:
        return true;
    default:
        return isSignedOrdinal(m_type);
    }
}

bool Variant::isString() const noexcept
{
    return isStringType(m_type);
}

std::int16_t Variant::toSmallint() const
{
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
    const long double value = VariantOps::toFloat(*this, varDouble);
    if (std::isfinite(value) && std::fabs(value) > DBL_MAX)
        overflowError(m_type, varDouble);
    return static_cast<double>(value);
}

long double Variant::toExtended() const
{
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
    switch (type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        result.m_value.i = VariantOps::toWhole(*this, type).toSigned();
        break;
    case varUInt64:
        result.m_value.u = VariantOps::toWhole(*this, type).magnitude;
        break;
    case varSingle: {
        const long double value = VariantOps::toFloat(*this, type);
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            overflowError(m_type, type);
        result.m_value.d = static_cast<float>(value);
        break;
    }
    case varDouble: {
        const long double value = VariantOps::toFloat(*this, type);
        if (std::isfinite(value) && std::fabs(value) > DBL_MAX)
            overflowError(m_type, type);
        result.m_value.d = static_cast<double>(value);
        break;
    }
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
        castError(m_type, type);
    }
    result.m_type = type;
    return result;
}

int Variant::arrayLength() const
{
    return static_cast<int>(elements().size());
}

int Variant::arrayHighBound() const
{
    return arrayLength() - 1;
}

const Variant &Variant::at(int index) const
{
    const VariantArray &items = elements();
    if (index < 0 || std::size_t(index) >= items.size())
        indexError();
    return items[std::size_t(index)];
}

Variant &Variant::operator[](int index)
{
    at(index);
    // Copy on write: a shared array is detached before it changes.
    if (m_array.use_count() > 1)
        m_array = std::make_shared<VariantArray>(*m_array);
    return (*m_array)[std::size_t(index)];
}

const VariantArray &Variant::elements() const
{
    if (!isArray())
        castError(m_type, kArrayOfVariant);
    return *m_array;
}

bool operator==(const Variant &a, const Variant &b)
{
    return VariantOps::compare(a, b) == VariantOps::Order::Equal;
}

bool operator<(const Variant &a, const Variant &b)
{
    return VariantOps::compare(a, b) == VariantOps::Order::Less;
}

QString Variant::typeName(std::uint16_t type)
{
    QString prefix;
    if (type & varByRef)
        prefix += u"Ref to "_s;
    if (type & varArray)
        prefix += u"Array of "_s;
    const std::uint16_t base = type & varTypeMask;
    QString name;
    switch (base) {
    case varEmpty: name = u"Empty"_s; break;
    case varNull: name = u"Null"_s; break;
    case varSmallint: name = u"Smallint"_s; break;
    case varInteger: name = u"Integer"_s; break;
    case varSingle: name = u"Single"_s; break;
    case varDouble: name = u"Double"_s; break;
    case varCurrency: name = u"Currency"_s; break;
    case varDate: name = u"Date"_s; break;
    case varOleStr: name = u"OleStr"_s; break;
    case varDispatch: name = u"Dispatch"_s; break;
    case varError: name = u"Error"_s; break;
    case varBoolean: name = u"Boolean"_s; break;
    case varVariant: name = u"Variant"_s; break;
    case varUnknown: name = u"Unknown"_s; break;
    case varDecimal: name = u"Decimal"_s; break;
    case 0x000F: name = u"???"_s; break;
    case varShortInt: name = u"ShortInt"_s; break;
    case varByte: name = u"Byte"_s; break;
    case varWord: name = u"Word"_s; break;
    case varLongWord: name = u"DWord"_s; break;
    case varInt64: name = u"Int64"_s; break;
    case varUInt64: name = u"QWord"_s; break;
    case varString: name = u"String"_s; break;
    case varUString: name = u"UnicodeString"_s; break;
    default: name = u"$"_s + QString::number(base, 16).toUpper().rightJustified(4, u'0'); break;
    }
    return prefix + name;
}

OleVariant::OleVariant(const Variant &value)
    : Variant(VariantOps::ole(value))
{
}

OleVariant &OleVariant::operator=(const Variant &value)
{
    Variant::operator=(VariantOps::ole(value));
    return *this;
}

Variant VarArrayOf(VariantArray elements)
{
    return Variant(std::move(elements));
}

} // namespace variant
