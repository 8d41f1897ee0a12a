// Field types, attribute names and value texts of the XML data packet.
#include "DataPacket_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data::detail {

namespace {

// to_chars gives the shortest digits that read back as the same double, without regard to the
// locale. It writes no terminating zero, so the length comes from result.ptr.
QString formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Kept apart from formatDouble because the shortest form depends on the type: 0.1f gives "0.1"
// here, but widened to double it would give "0.10000000149011612".
QString formatSingle(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The parts of a date and time as 16-bit numbers, the form in which DecodeDate and DecodeTime fill
// them.
struct Stamp
{
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};

Stamp splitStamp(rtl::TDateTime value)
{
    Stamp s;
    rtl::DecodeDate(value, s.year, s.month, s.day);
    rtl::DecodeTime(value, s.hour, s.minute, s.second, s.msec);
    return s;
}

// The zero padding gives each part the fixed place where parseDate looks for it: 5 March 2024
// becomes "20240305".
QString formatDate(const Stamp &s)
{
    return QString::asprintf("%04d%02d%02d", int{s.year}, int{s.month}, int{s.day});
}

// The milliseconds follow the seconds without a separator: 9:05:07 and 45 ms becomes
// "09:05:07045", the 11-character form parseTime accepts.
QString formatTime(const Stamp &s)
{
    return QString::asprintf("%02d:%02d:%02d%03d", int{s.hour}, int{s.minute}, int{s.second}, int{s.msec});
}

// Widens the limits of T to 64 bits, so that signed and unsigned types can be compared in one way.
// The types used below all fit, the largest unsigned one being 32 bits wide.
template<typename T>
void rangeOf(std::int64_t &low, std::int64_t &high)
{
    low = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    high = static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

// Does double duty: the result tells whether the type is a whole number at all, and the limits are
// set only when it is. formatValue and parseValue both branch on it, so a type added here changes
// writing and reading together.
bool integerRange(TFieldType type, std::int64_t &low, std::int64_t &high)
{
    switch (type) {
    case ftShortint:
        rangeOf<std::int8_t>(low, high);
        return true;
    case ftSmallint:
        rangeOf<std::int16_t>(low, high);
        return true;
    case ftInteger:
    case ftAutoInc:
        rangeOf<std::int32_t>(low, high);
        return true;
    case ftLargeint:
        rangeOf<std::int64_t>(low, high);
        return true;
    case ftByte:
        rangeOf<std::uint8_t>(low, high);
        return true;
    case ftWord:
        rangeOf<std::uint16_t>(low, high);
        return true;
    case ftLongWord:
        rangeOf<std::uint32_t>(low, high);
        return true;
    default:
        return false;
    }
}

// Accepts ASCII digits only, which keeps out the signs that toInt() would take. It is true for an
// empty text, so callers settle the length themselves.
bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The exact length and the digit check come first, so the three slices always convert; whether
// such a day exists is left to TryEncodeDate.
std::optional<rtl::TDateTime> parseDate(QStringView text)
{
    if (text.size() != 8 || !allDigits(text))
        return std::nullopt;
    rtl::TDateTime value = 0;
    if (!rtl::TryEncodeDate(static_cast<std::uint16_t>(text.mid(0, 4).toInt()),
                            static_cast<std::uint16_t>(text.mid(4, 2).toInt()),
                            static_cast<std::uint16_t>(text.mid(6, 2).toInt()), value))
        return std::nullopt;
    return value;
}

// hh:nn:ss with the milliseconds optional.
std::optional<rtl::TDateTime> parseTime(QStringView text)
{
    // The length is tested first because at() needs the position to exist.
    if ((text.size() != 8 && text.size() != 11) || text.at(2) != u':' || text.at(5) != u':')
        return std::nullopt;
    const QStringView h = text.mid(0, 2), n = text.mid(3, 2), s = text.mid(6, 2);
    // Absent milliseconds are read as "000", so both lengths go through the same checks:
    // "09:05:07" and "09:05:07000" give the same time.
    const QStringView z = text.size() == 11 ? text.mid(8, 3) : QStringView(u"000");
    if (!allDigits(h) || !allDigits(n) || !allDigits(s) || !allDigits(z))
        return std::nullopt;
    rtl::TDateTime value = 0;
    if (!rtl::TryEncodeTime(static_cast<std::uint16_t>(h.toInt()), static_cast<std::uint16_t>(n.toInt()),
                            static_cast<std::uint16_t>(s.toInt()), static_cast<std::uint16_t>(z.toInt()), value))
        return std::nullopt;
    return value;
}

// Eight characters are a date alone, taken as midnight. Otherwise the 'T' must stand at index 8,
// with the time starting at index 9.
std::optional<rtl::TDateTime> parseDateTime(QStringView text)
{
    if (text.size() == 8)
        return parseDate(text);
    if (text.size() < 10 || text.at(8) != u'T')
        return std::nullopt;
    const auto date = parseDate(text.mid(0, 8));
    const auto time = parseTime(text.mid(9));
    if (!date || !time)
        return std::nullopt;
    // In a TDateTime before day zero the fraction still counts forward through the day although
    // the number is negative. Date -1 with 06:00 (0.25) must therefore give -1.25; adding would
    // give -0.75, which is another day and time.
    return *date < 0 ? *date - *time : *date + *time;
}

} // namespace

// Gives the fieldtype, the SUBTYPE and whether WIDTH applies, or nothing for a type the packet has
// no form for. Some types share a form and come back as another one: ftExtended returns as
// ftFloat, ftBytes and ftVarBytes as ftBlob, and ftFixedChar as ftString with fixedChar set.
std::optional<PacketType> packetTypeOf(const TFieldDef &def)
{
    const QString fixed = def.fixedChar ? u"FixedChar"_s : QString();
    switch (def.dataType) {
    case ftString:
        return PacketType{u"string"_s, fixed, true};
    case ftFixedChar:
        return PacketType{u"string"_s, u"FixedChar"_s, true};
    case ftWideString:
        return PacketType{u"string.uni"_s, fixed, true};
    case ftFixedWideChar:
        return PacketType{u"string.uni"_s, u"FixedChar"_s, true};
    case ftShortint:
        return PacketType{u"i1"_s, {}, false};
    case ftSmallint:
        return PacketType{u"i2"_s, {}, false};
    case ftInteger:
        // An integer field marked as auto-incrementing is written just like ftAutoInc, and so is
        // read back as ftAutoInc.
        if (def.autoGenerate == arAutoInc)
            return PacketType{u"i4"_s, u"Autoinc"_s, false};
        return PacketType{u"i4"_s, {}, false};
    case ftAutoInc:
        return PacketType{u"i4"_s, u"Autoinc"_s, false};
    case ftLargeint:
        return PacketType{u"i8"_s, {}, false};
    case ftByte:
        return PacketType{u"ui1"_s, {}, false};
    case ftWord:
        return PacketType{u"ui2"_s, {}, false};
    case ftLongWord:
        return PacketType{u"ui4"_s, {}, false};
    case ftBoolean:
        return PacketType{u"boolean"_s, {}, false};
    case ftFloat:
    case ftExtended:
        return PacketType{u"r8"_s, {}, false};
    case ftSingle:
        return PacketType{u"r4"_s, {}, false};
    case ftCurrency:
        return PacketType{u"r8"_s, u"Money"_s, false};
    case ftBCD:
        return PacketType{u"fixed"_s, {}, false};
    case ftFMTBcd:
        return PacketType{u"fixedFMT"_s, {}, false};
    case ftDate:
        return PacketType{u"date"_s, {}, false};
    case ftTime:
        return PacketType{u"time"_s, {}, false};
    case ftDateTime:
        return PacketType{u"dateTime"_s, {}, false};
    case ftTimeStamp:
        return PacketType{u"SQLdateTime"_s, {}, false};
    case ftMemo:
        return PacketType{u"bin.hex"_s, u"Text"_s, false};
    case ftWideMemo:
        return PacketType{u"bin.hex"_s, u"WideText"_s, false};
    case ftGraphic:
        return PacketType{u"bin.hex"_s, u"Graphics"_s, false};
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
        return PacketType{u"bin.hex"_s, u"Binary"_s, false};
    default:
        return std::nullopt;
    }
}

// The counterpart of packetTypeOf, comparing names exactly, case included. A subtype it does not
// know leaves the basic type, while an unknown fieldtype gives ftUnknown, which readField reports
// as an error.
TFieldType fieldTypeOf(QStringView fieldType, QStringView subType)
{
    // Fixed-width text reads as a text field marked fixed (FIELD's fixedChar),
    // the same form a query gives a CHAR column, whichever way the rows came.
    if (fieldType == u"string")
        return ftString;
    if (fieldType == u"string.uni")
        return ftWideString;
    if (fieldType == u"i1")
        return ftShortint;
    if (fieldType == u"i2")
        return ftSmallint;
    if (fieldType == u"i4")
        return subType == u"Autoinc" ? ftAutoInc : ftInteger;
    if (fieldType == u"i8")
        return ftLargeint;
    if (fieldType == u"ui1")
        return ftByte;
    if (fieldType == u"ui2")
        return ftWord;
    if (fieldType == u"ui4")
        return ftLongWord;
    if (fieldType == u"boolean")
        return ftBoolean;
    if (fieldType == u"r8")
        return subType == u"Money" ? ftCurrency : ftFloat;
    if (fieldType == u"r4")
        return ftSingle;
    if (fieldType == u"fixed")
        return ftBCD;
    if (fieldType == u"fixedFMT")
        return ftFMTBcd;
    if (fieldType == u"date")
        return ftDate;
    if (fieldType == u"time")
        return ftTime;
    if (fieldType == u"dateTime")
        return ftDateTime;
    if (fieldType == u"SQLdateTime")
        return ftTimeStamp;
    if (fieldType == u"bin.hex") {
        if (subType == u"Text")
            return ftMemo;
        if (subType == u"WideText")
            return ftWideMemo;
        if (subType == u"Graphics")
            return ftGraphic;
        // "Binary", a missing subtype and any other one all end here as plain binary data.
        return ftBlob;
    }
    return ftUnknown;
}

// Checks UTF-16 units: control characters other than tab, line feed and carriage return are
// refused, as are U+FFFE, U+FFFF and surrogates without their partner.
bool xmlCanCarry(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            // Steps over the low half of a valid pair, which would otherwise be refused as a lone
            // one on the next turn.
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Decides whether a name can serve as attrname as it stands. A digit, '-' or '.' may follow but
// not come first.
bool isXmlName(const QString &name)
{
    if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == u'_'))
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

QString attributeNameFor(const QString &name)
{
    QString result;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool ok = i == 0 ? (c.isLetter() || c == u'_') : (c.isLetterOrNumber() || c == u'_' || c == u'-');
        if (ok)
            result += c;
        else
            result += u"_x"_s % QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') % u'_';
    }
    return result;
}

// Expects a value that is present, as writeDataPacket leaves out empty and null ones beforehand.
// What cannot be written raises an exception whose text names neither row nor field; the caller
// adds them.
QString formatValue(const TFieldDef &def, const Variant &value)
{
    std::int64_t low = 0, high = 0;
    if (integerRange(def.dataType, low, high)) {
        const std::int64_t n = value.toInt64();
        // The value may be of a wider type than its field: 300 in an ftByte field is refused here,
        // not cut to 44.
        if (n < low || n > high)
            throw EDatabaseError(u"%1 is out of range"_s.arg(n));
        return QString::number(n);
    }
    if (isBinaryType(def.dataType)) {
        const QString bytes = value.toString();
        // toLatin1() below can keep one byte per character only up to U+00FF, so anything beyond
        // has to be stopped first. "AZ" is then written as "415a".
        if (!isByteText(bytes))
            throw EDatabaseError(u"a binary value holds a character beyond U+00FF"_s);
        return QString::fromLatin1(bytes.toLatin1().toHex());
    }
    switch (def.dataType) {
    case ftBoolean:
        return value.toBoolean() ? u"TRUE"_s : u"FALSE"_s;
    case ftFloat:
    case ftExtended:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return formatDouble(value.toDouble());
    case ftSingle:
        // Narrowing to float first lets formatSingle find the short form.
        return formatSingle(static_cast<float>(value.toDouble()));
    // Only the part that belongs to the type is written: a time of day in a date field is dropped,
    // as is the date in a time field.
    case ftDate:
        return formatDate(splitStamp(value.toDate()));
    case ftTime:
        return formatTime(splitStamp(value.toDate()));
    case ftDateTime:
    case ftTimeStamp: {
        const Stamp s = splitStamp(value.toDate());
        return formatDate(s) % u'T' % formatTime(s);
    }
    default: {
        QString text = value.toString();
        if (!xmlCanCarry(text))
            throw EDatabaseError(u"the text holds a character that XML cannot carry"_s);
        return text;
    }
    }
}

// Reads what formatValue writes, plus some variations such as "true" in any case. A text that does
// not fit the type gives no value instead of an exception, and readRows then words the error with
// row and field.
std::optional<Variant> parseValue(TFieldType type, QStringView text)
{
    std::int64_t low = 0, high = 0;
    if (integerRange(type, low, high)) {
        const auto n = parseNumber<std::int64_t>(text);
        if (!n || *n < low || *n > high)
            return std::nullopt;
        // The range check above makes these casts lossless. Each type gets a Variant of its own
        // width, and the default covers ftInteger and ftAutoInc.
        switch (type) {
        case ftShortint:
            return Variant(static_cast<std::int8_t>(*n));
        case ftSmallint:
            return Variant(static_cast<std::int16_t>(*n));
        case ftLargeint:
            return Variant(*n);
        case ftByte:
            return Variant(static_cast<std::uint8_t>(*n));
        case ftWord:
            return Variant(static_cast<std::uint16_t>(*n));
        case ftLongWord:
            return Variant(static_cast<std::uint32_t>(*n));
        default:
            return Variant(static_cast<std::int32_t>(*n));
        }
    }
    switch (type) {
    case ftBoolean:
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return Variant(true);
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return Variant(false);
        return std::nullopt;
    case ftFloat:
    case ftBCD:
    case ftFMTBcd: {
        const auto d = parseNumber<double>(text);
        return d ? std::optional<Variant>(Variant(*d)) : std::nullopt;
    }
    case ftCurrency: {
        const auto d = parseNumber<double>(text);
        // Builds a currency Variant, so the value keeps its kind and does not become a plain
        // double.
        return d ? std::optional<Variant>(Variant::fromCurrency(*d)) : std::nullopt;
    }
    case ftSingle: {
        const auto f = parseNumber<float>(text);
        return f ? std::optional<Variant>(Variant(*f)) : std::nullopt;
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
        // Only the two combined types go through parseDateTime; a date field therefore refuses a
        // text with a time part.
        const auto stamp = type == ftDate ? parseDate(text) : type == ftTime ? parseTime(text) : parseDateTime(text);
        return stamp ? std::optional<Variant>(Variant::fromDate(*stamp)) : std::nullopt;
    }
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes: {
        // Two digits make one byte. The length and the digits are checked here because
        // QByteArray::fromHex skips invalid characters silently, which would turn a damaged text
        // into shorter data.
        if (text.size() % 2 != 0)
            return std::nullopt;
        for (const QChar c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
                return std::nullopt;
        }
        // Each byte becomes one character from U+0000 to U+00FF, so "415a" gives "AZ" again. An
        // empty text passes the checks and gives an empty value, not Null.
        return Variant(QString::fromLatin1(QByteArray::fromHex(text.toLatin1())));
    }
    // Text and memo types take the attribute as it is, so reading them cannot fail.
    default:
        return Variant(text.toString());
    }
}

} // namespace data::detail
