// The typed setters and reads of a statement parameter, and the named and positional access of the collection.
#include "Params.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

// Holds the values a statement binds and finds them by place or by name. A typed setter writes the
// value and its type together, while clearing a value leaves the type behind, so a null parameter
// can still carry a type. The collection owns its parameters through pointers, so a reference to
// one stays valid while others are added, and also when a new list of names keeps it; clearing or
// assigning the collection ends such references.
TParam::TParam(QString name, TFieldType dataType, TParamType paramType)
    : m_name(std::move(name))
    , m_dataType(dataType)
    , m_paramType(paramType)
{
}

void TParam::Clear()
{
    // m_dataType stays as it was, so a parameter set as ftInteger and then cleared is a Null of
    // type ftInteger.
    m_value = Variant();
}

void TParam::setAsString(const QString &value)
{
    m_dataType = ftString;
    m_value = Variant(value);
}

void TParam::setAsSmallInt(std::int16_t value)
{
    m_dataType = ftSmallint;
    m_value = Variant(value);
}

void TParam::setAsInteger(std::int32_t value)
{
    m_dataType = ftInteger;
    m_value = Variant(value);
}

void TParam::setAsFloat(double value)
{
    m_dataType = ftFloat;
    m_value = Variant(value);
}

void TParam::setAsDate(rtl::TDateTime value)
{
    m_dataType = ftDate;
    m_value = Variant::fromDate(value);
}

void TParam::setAsDateTime(rtl::TDateTime value)
{
    m_dataType = ftDateTime;
    m_value = Variant::fromDate(value);
}

void TParam::setAsBoolean(bool value)
{
    m_dataType = ftBoolean;
    m_value = Variant(value);
}

void TParam::setAsVariant(const Variant &value)
{
    // A date stored here ends as ftDateTime even if the parameter was ftDate, because dataTypeOf
    // knows one date type.
    m_value = value;
    // A Null carries no type: the declared one is what the statement binds.
    if (!value.isEmptyOrNull())
        m_dataType = dataTypeOf(value);
}

QString TParam::AsString() const
{
    return m_value.isEmptyOrNull() ? QString() : m_value.toString();
}

std::int32_t TParam::AsInteger() const
{
    return m_value.isEmptyOrNull() ? 0 : m_value.toInteger();
}

double TParam::AsFloat() const
{
    return m_value.isEmptyOrNull() ? 0.0 : m_value.toDouble();
}

rtl::TDateTime TParam::AsDateTime() const
{
    return m_value.isEmptyOrNull() ? 0.0 : m_value.toDate();
}

TFieldType TParam::dataTypeOf(const Variant &value)
{
    // Arrays are settled first, whatever their elements are, so the switch deals with single
    // values alone.
    if (value.isArray())
        return ftBlob;
    switch (value.vType() & variant::varTypeMask) {
    case variant::varSmallint:
        return ftSmallint;
    case variant::varInteger:
        return ftInteger;
    case variant::varSingle:
        return ftSingle;
    case variant::varDouble:
        return ftFloat;
    case variant::varCurrency:
        return ftCurrency;
    case variant::varDate:
        return ftDateTime;
    case variant::varBoolean:
        return ftBoolean;
    case variant::varShortInt:
        return ftShortint;
    case variant::varByte:
        return ftByte;
    case variant::varWord:
        return ftWord;
    case variant::varLongWord:
        return ftLongWord;
    case variant::varInt64:
    case variant::varUInt64:
        return ftLargeint;
    case variant::varString:
    case variant::varStrArg:
        return ftString;
    case variant::varOleStr:
    case variant::varUString:
    case variant::varUStrArg:
        return ftWideString;
    default:
        return ftUnknown;
    }
}

TParams::TParams() = default;
TParams::~TParams() = default;

TParams::TParams(const TParams &other)
{
    m_items.reserve(other.m_items.size());
    // Each parameter is copied into a new object: the two collections share none, and a change to
    // one leaves the other as it was.
    for (const auto &item : other.m_items)
        m_items.push_back(std::make_unique<TParam>(*item));
}

TParams &TParams::operator=(const TParams &other)
{
    if (this != &other) {
        // The copy is made before anything here changes: if it throws, the old parameters are
        // still in place. After the swap, copy holds the old ones and frees them at the end of the
        // block.
        TParams copy(other);
        m_items.swap(copy.m_items);
    }
    return *this;
}

int TParams::Count() const
{
    return static_cast<int>(m_items.size());
}

TParam &TParams::Items(int index)
{
    return const_cast<TParam &>(std::as_const(*this).Items(index));
}

const TParam &TParams::Items(int index) const
{
    // Checked while the index is still signed: cast to size_t, -1 would turn into a huge position.
    if (index < 0 || index >= Count())
        throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(index));
    return *m_items[static_cast<std::size_t>(index)];
}

TParam *TParams::FindParam(const QString &name)
{
    return const_cast<TParam *>(std::as_const(*this).FindParam(name));
}

const TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &item : m_items) {
        if (rtl::SameText(item->Name(), name))
            return item.get();
    }
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name)
{
    TParam *param = FindParam(name);
    if (param == nullptr)
        throw EDatabaseError(u"Parameter '%1' not found"_s.arg(name));
    return *param;
}

TParam &TParams::CreateParam(TFieldType dataType, const QString &name, TParamType paramType)
{
    // Names are not checked for duplicates: FindParam returns the first match, so a second one is
    // reached by position.
    m_items.push_back(std::make_unique<TParam>(name, dataType, paramType));
    return *m_items.back();
}

void TParams::Clear()
{
    m_items.clear();
}

void TParams::setNames(const QStringList &names)
{
    std::vector<std::unique_ptr<TParam>> items;
    for (const QString &name : names) {
        const bool seen = std::any_of(items.begin(), items.end(),
                                      [&](const auto &p) { return rtl::SameText(p->Name(), name); });
        if (seen)
            continue;
        // Entries already moved out are null, hence the test of p. With A and B held and the names
        // B, b, C, B is moved, b is skipped as seen, C is created, and A is freed when the new
        // list replaces the old.
        auto kept = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const auto &p) { return p && rtl::SameText(p->Name(), name); });
        if (kept != m_items.end()) {
            items.push_back(std::move(*kept));
            items.back()->setName(name);
        } else {
            items.push_back(std::make_unique<TParam>(name, ftUnknown, ptInput));
        }
    }
    m_items = std::move(items);
}

} // namespace data
