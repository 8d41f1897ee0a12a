// Field reads and writes on the current record: conversions to the field's type, text widths, dates to the millisecond.
#include "Field.h"

#include "DataSet.h"

#include "platform/rtl/DateFormat.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

// Dates are kept to the millisecond, as the platform's record buffers do, so
// that a value reads back the same after a trip through a data packet. The
// parts are encoded anew: subtracting the date would blur the time.
struct Stamp
{
    // In the both() sum this part stays whole: for 45000.75 the date is 45000 and the time 0.75.
    rtl::TDateTime date = 0;
    rtl::TDateTime time = 0;
    // Before day zero the time of day still counts away from zero: day -1 at 06:00 is -1.25, so
    // the time is subtracted. Adding it would give -0.75, which is 18:00 on day zero.
    rtl::TDateTime both() const { return date < 0 ? date - time : date + time; }
};

Stamp splitToMillisecond(rtl::TDateTime value)
{
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeDate(value, year, month, day);
    rtl::DecodeTime(value, hour, minute, second, msec);
    // No date can be encoded for year 0. The value then passes through whole as the date part with
    // a zero time, so both() gives it back unchanged.
    if (year == 0)
        return Stamp{value, 0};
    return Stamp{rtl::EncodeDate(year, month, day), rtl::EncodeTime(hour, minute, second, msec)};
}

} // namespace

// The field holds no value itself. It reads and writes through this reference, so the data set
// must outlive it.
TField::TField(TDataSet &dataSet, QString fieldName, TFieldType dataType, int size, TFieldKind kind)
    : m_dataSet(dataSet)
    , m_fieldName(std::move(fieldName))
    , m_dataType(dataType)
    , m_size(size)
    , m_kind(kind)
{
}

QString TField::DisplayLabel() const
{
    return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel;
}

bool TField::IsNull() const
{
    // Empty and Null both count as null, the same test the typed reads below use.
    return Value().isEmptyOrNull();
}

Variant TField::Value() const
{
    return m_dataSet.currentValue(m_index);
}

// Every setter of this class ends here, so the read-only check and the conversion apply to them
// all. A read-only field can still be written while the data set is in dsCalcFields.
void TField::setValue(const Variant &value)
{
    if (m_readOnly && m_dataSet.State() != dsCalcFields)
        throw EDatabaseError(u"Field '%1' cannot be modified"_s.arg(DisplayLabel()));
    // The conversion runs before the store, so a value that coerce refuses leaves the record as it
    // was.
    m_dataSet.setCurrentValue(m_index, coerce(value));
}

void TField::Clear()
{
    setValue(Variant::Null());
}

QString TField::AsString() const
{
    return displayTextOf(Value());
}

QString TField::displayTextOf(const Variant &value) const
{
    if (value.isEmptyOrNull())
        return QString();
    // The field's type picks the form, not the variant's own type, so a ftDate field shows no time
    // of day.
    switch (m_dataType) {
    case ftDate:
        return rtl::DateToStr(value.toDate());
    case ftTime:
        return rtl::TimeToStr(value.toDate());
    case ftDateTime:
    case ftTimeStamp:
        return rtl::DateTimeToStr(value.toDate());
    default:
        return value.toString();
    }
}

// Null reads as 0 here, and as zero or false in the typed reads that follow. Only IsNull tells it
// from a stored 0.
std::int32_t TField::AsInteger() const
{
    const Variant value = Value();
    return value.isEmptyOrNull() ? 0 : value.toInteger();
}

std::int64_t TField::AsLargeInt() const
{
    const Variant value = Value();
    return value.isEmptyOrNull() ? 0 : value.toInt64();
}

double TField::AsFloat() const
{
    const Variant value = Value();
    return value.isEmptyOrNull() ? 0.0 : value.toDouble();
}

rtl::TDateTime TField::AsDateTime() const
{
    const Variant value = Value();
    // A null date reads as 0.0, which is itself a valid date (30 December 1899).
    return value.isEmptyOrNull() ? 0.0 : value.toDate();
}

bool TField::AsBoolean() const
{
    const Variant value = Value();
    return value.isEmptyOrNull() ? false : value.toBoolean();
}

void TField::setAsString(const QString &value)
{
    // An empty text is no number, date or boolean: it clears the field.
    if (value.isEmpty() && !isTextType(m_dataType) && !isBinaryType(m_dataType))
        Clear();
    else
        setValue(Variant(value));
}

void TField::setAsInteger(std::int32_t value)
{
    setValue(Variant(value));
}

void TField::setAsFloat(double value)
{
    setValue(Variant(value));
}

void TField::setAsDateTime(rtl::TDateTime value)
{
    setValue(Variant::fromDate(value));
}

void TField::setAsBoolean(bool value)
{
    setValue(Variant(value));
}

QString TField::DisplayText() const
{
    return displayTextOf(Value());
}

// Brings a value to the form the field stores. Null and Empty both become Null before the type is
// looked at, so no conversion meets them.
Variant TField::coerce(const Variant &value) const
{
    if (value.isEmptyOrNull())
        return Variant::Null();
    switch (m_dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: {
        QString text = value.toString();
        // The excess is dropped without an error: with size 5, "ABCDEFG" is kept as "ABCDE". A
        // size of 0 sets no limit. The width counts UTF-16 units, not bytes.
        if (m_size > 0 && text.size() > m_size)
            text.truncate(m_size);
        return Variant(text);
    }
    case ftMemo:
    case ftWideMemo:
        return Variant(value.toString());
    case ftDate:
        // Only the day is kept: 45000.75 is stored as 45000, while a ftTime field would store
        // 0.75.
        return Variant::fromDate(splitToMillisecond(value.toDate()).date);
    case ftTime:
        return Variant::fromDate(splitToMillisecond(value.toDate()).time);
    case ftDateTime:
    case ftTimeStamp:
        return Variant::fromDate(splitToMillisecond(value.toDate()).both());
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes: {
        // Binary values are byte strings: one character per byte.
        const QString bytes = value.toString();
        if (!isByteText(bytes))
            throw EDatabaseError(u"Field '%1' holds bytes, not text beyond U+00FF"_s.arg(m_fieldName));
        return Variant(bytes);
    }
    default: {
        const std::uint16_t type = keptType();
        // varEmpty from keptType means no fixed type, and the value is stored as it came.
        return type != variant::varEmpty ? value.asType(type) : value;
    }
    }
}

// Gives the variant type that coerce converts to in its default branch. Date, time and binary
// types fall to varEmpty here because coerce handles them in cases of their own. A field type
// added without a case in either switch is stored unconverted.
std::uint16_t TField::keptType() const
{
    switch (m_dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
        return variant::varUString;
    case ftSmallint:
        return variant::varSmallint;
    case ftInteger:
    case ftAutoInc:
        return variant::varInteger;
    case ftWord:
        return variant::varWord;
    case ftLongWord:
        return variant::varLongWord;
    case ftShortint:
        return variant::varShortInt;
    case ftByte:
        return variant::varByte;
    case ftLargeint:
        return variant::varInt64;
    case ftBoolean:
        return variant::varBoolean;
    // Decimal and extended types are kept as doubles too, so they hold about 15 significant
    // digits. Currency has its own type below.
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
        return variant::varDouble;
    case ftSingle:
        return variant::varSingle;
    case ftCurrency:
        return variant::varCurrency;
    default:
        return variant::varEmpty;
    }
}

// Fills a definition in one call. The values are taken as given, with no check of the size against
// the type.
TFieldDef fieldDef(const QString &name, TFieldType type, int size, bool fixedChar, bool required,
                   const QString &displayLabel)
{
    TFieldDef def;
    def.name = name;
    def.dataType = type;
    def.size = size;
    def.fixedChar = fixedChar;
    def.required = required;
    def.displayLabel = displayLabel;
    return def;
}

} // namespace data
