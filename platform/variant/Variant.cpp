// The variant's construction, type tests, arrays and type names, and OleVariant's wide texts.
#include "Variant.h"
#include "Variant_p.h"

#include "../rtl/Exceptions.h"

#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace variant {

namespace {

// Builds variants from C++ values and implements their type tests, array access and type names. A
// value is a type code plus the place that code selects: the m_value union, m_string or m_array,
// so each factory must keep code and contents in step. Copies share array storage, and operator[]
// detaches a shared array before handing out a writable element. Array access passes through
// elements(), which rejects non-arrays, and at() adds the bounds check. OleVariant sends its
// source through VariantOps::ole both on construction and on assignment from a Variant.
constexpr std::uint16_t kArrayOfVariant = varArray | varVariant;

[[noreturn]] void indexError()
{
    throw rtl::EIndexOutOfRange(u"Variant or safe array index out of bounds"_s);
}

} // namespace

using detail::castError;
using detail::isSignedOrdinal;
using detail::isStringType;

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
    // The moved-from string and pointer are already empty, so resetting the code and the number
    // leaves other a valid Empty variant. A leftover array code would claim an array that is gone.
    other.m_type = varEmpty;
    other.m_value.i = 0;
}

Variant &Variant::operator=(const Variant &other) = default;

Variant &Variant::operator=(Variant &&other) noexcept
{
    // Without this test a self-move would end by clearing the value it should keep.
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

// Stores into i, the union's first member. The constructors below widen their value to 64 bits on
// the way in, so a varLongWord of 4294967295 stays positive.
Variant::Variant(std::uint16_t type, std::int64_t ordinal) noexcept
    : m_type(type)
    , m_value{ordinal}
{
}

// clang-format off
Variant::Variant(std::int16_t value) : Variant(varSmallint, value) {}
Variant::Variant(std::int32_t value) : Variant(varInteger, value) {}
Variant::Variant(std::int64_t value) : Variant(varInt64, value) {}
Variant::Variant(std::int8_t value) : Variant(varShortInt, value) {}
Variant::Variant(std::uint8_t value) : Variant(varByte, value) {}
Variant::Variant(std::uint16_t value) : Variant(varWord, value) {}
Variant::Variant(std::uint32_t value) : Variant(varLongWord, value) {}
// clang-format on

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

// A null pointer gives an empty varUString text, not Empty or Null.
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
    // A boolean sets only b, so it is turned into 1 or 0 here rather than copied with the union's
    // other bytes.
    if (m_type == varBoolean)
        return m_value.b ? 1 : 0;
    std::uint64_t result = 0;
    std::memcpy(&result, &m_value, sizeof result);
    return result;
}

// The inverse of bits(): a nonzero pattern makes a boolean true, and other types take the eight
// bytes as they are. The type must be one whose value lives in m_value; texts are rebuilt by
// fromText.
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
    // Wrapping the double as a varDouble reuses the scaling and range check there: 12.5 becomes
    // 125000 units, while NaN or too large an amount raises EVariantTypeCastError.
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

Variant Variant::fromOleStr(const QString &value)
{
    Variant v(value);
    v.m_type = varOleStr;
    return v;
}

Variant Variant::createArray(int count)
{
    // Tested before the cast to size_t, which would turn -1 into a huge length. A count of 0 is
    // allowed and gives an array whose high bound is -1.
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
    // Called only for its checks, so a wrong index or a non-array raises before a copy is made.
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

QString Variant::typeName(std::uint16_t type)
{
    // The flag bits become prefixes, by-reference first, and the low twelve bits choose the name:
    // 0x6003 gives "Ref to Array of Integer".
    QString prefix;
    if (type & varByRef)
        prefix += u"Ref to "_s;
    if (type & varArray)
        prefix += u"Array of "_s;
    const std::uint16_t base = type & varTypeMask;
    QString name;
    switch (base) {
    case varEmpty:
        name = u"Empty"_s;
        break;
    case varNull:
        name = u"Null"_s;
        break;
    case varSmallint:
        name = u"Smallint"_s;
        break;
    case varInteger:
        name = u"Integer"_s;
        break;
    case varSingle:
        name = u"Single"_s;
        break;
    case varDouble:
        name = u"Double"_s;
        break;
    case varCurrency:
        name = u"Currency"_s;
        break;
    case varDate:
        name = u"Date"_s;
        break;
    case varOleStr:
        name = u"OleStr"_s;
        break;
    case varDispatch:
        name = u"Dispatch"_s;
        break;
    case varError:
        name = u"Error"_s;
        break;
    case varBoolean:
        name = u"Boolean"_s;
        break;
    case varVariant:
        name = u"Variant"_s;
        break;
    case varUnknown:
        name = u"Unknown"_s;
        break;
    case varDecimal:
        name = u"Decimal"_s;
        break;
    case 0x000F:
        name = u"???"_s;
        break;
    case varShortInt:
        name = u"ShortInt"_s;
        break;
    case varByte:
        name = u"Byte"_s;
        break;
    case varWord:
        name = u"Word"_s;
        break;
    case varLongWord:
        name = u"DWord"_s;
        break;
    case varInt64:
        name = u"Int64"_s;
        break;
    case varUInt64:
        name = u"QWord"_s;
        break;
    case varString:
        name = u"String"_s;
        break;
    case varUString:
        name = u"UnicodeString"_s;
        break;
    default:
        // Codes without a case are written in upper-case hex padded to four digits, so varUStrArg
        // gives "$004A".
        name = u"$"_s + QString::number(base, 16).toUpper().rightJustified(4, u'0');
        break;
    }
    return prefix + name;
}

OleVariant::OleVariant(const Variant &value)
    : Variant(VariantOps::ole(value))
{
}

OleVariant &OleVariant::operator=(const Variant &value)
{
    // The converted value is complete before the assignment starts, so value may be this object or
    // one of its own array elements.
    Variant::operator=(VariantOps::ole(value));
    return *this;
}

Variant VarArrayOf(VariantArray elements)
{
    return Variant(std::move(elements));
}

} // namespace variant
