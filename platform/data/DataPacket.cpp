// Reading and writing the XML data packet: field types, escaped names, the characters XML 1.0 cannot carry.
#include "DataPacket.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw EDatabaseError(u"Invalid data packet: "_s % what);
}

// How a field type is written: fieldtype, SUBTYPE and whether WIDTH counts.
struct PacketType
{
    QString fieldType;
    QString subType;
    bool width = false;
};

std::optional<PacketType> packetTypeOf(const TFieldDef &def)
{
    const QString fixed = def.fixedChar ? u"FixedChar"_s : QString();
    switch (def.dataType) {
    case ftString: return PacketType{u"string"_s, fixed, true};
    case ftFixedChar: return PacketType{u"string"_s, u"FixedChar"_s, true};
    case ftWideString: return PacketType{u"string.uni"_s, fixed, true};
    case ftFixedWideChar: return PacketType{u"string.uni"_s, u"FixedChar"_s, true};
    case ftShortint: return PacketType{u"i1"_s, {}, false};
    case ftSmallint: return PacketType{u"i2"_s, {}, false};
    case ftInteger:
        if (def.autoGenerate == arAutoInc)
            return PacketType{u"i4"_s, u"Autoinc"_s, false};
        return PacketType{u"i4"_s, {}, false};
    case ftAutoInc: return PacketType{u"i4"_s, u"Autoinc"_s, false};
    case ftLargeint: return PacketType{u"i8"_s, {}, false};
    case ftByte: return PacketType{u"ui1"_s, {}, false};
    case ftWord: return PacketType{u"ui2"_s, {}, false};
    case ftLongWord: return PacketType{u"ui4"_s, {}, false};
    case ftBoolean: return PacketType{u"boolean"_s, {}, false};
    case ftFloat:
    case ftExtended: return PacketType{u"r8"_s, {}, false};
    case ftSingle: return PacketType{u"r4"_s, {}, false};
    case ftCurrency: return PacketType{u"r8"_s, u"Money"_s, false};
    case ftBCD: return PacketType{u"fixed"_s, {}, false};
    case ftFMTBcd: return PacketType{u"fixedFMT"_s, {}, false};
    case ftDate: return PacketType{u"date"_s, {}, false};
    case ftTime: return PacketType{u"time"_s, {}, false};
    case ftDateTime: return PacketType{u"dateTime"_s, {}, false};
    case ftTimeStamp: return PacketType{u"SQLdateTime"_s, {}, false};
    case ftMemo: return PacketType{u"bin.hex"_s, u"Text"_s, false};
    case ftWideMemo: return PacketType{u"bin.hex"_s, u"WideText"_s, false};
    case ftGraphic: return PacketType{u"bin.hex"_s, u"Graphics"_s, false};
    case ftBlob:
    case ftBytes:
    case ftVarBytes: return PacketType{u"bin.hex"_s, u"Binary"_s, false};
    default: return std::nullopt;
    }
}

// The field type a FIELD element names; ftUnknown when none.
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
        return ftBlob;
    }
    return ftUnknown;
}

// XML 1.0 cannot carry most control characters, even as references.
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
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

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

// A field name that is no XML name travels as attrname "_xHHHH_" escapes,
// with the real name in fieldname.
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

QString formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString formatSingle(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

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

QString formatDate(const Stamp &s)
{
    return QString::asprintf("%04d%02d%02d", int{s.year}, int{s.month}, int{s.day});
}

QString formatTime(const Stamp &s)
{
    return QString::asprintf("%02d:%02d:%02d%03d", int{s.hour}, int{s.minute}, int{s.second}, int{s.msec});
}

template <typename T>
void rangeOf(std::int64_t &low, std::int64_t &high)
{
    low = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    high = static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

bool integerRange(TFieldType type, std::int64_t &low, std::int64_t &high)
{
    switch (type) {
    case ftShortint: rangeOf<std::int8_t>(low, high); return true;
    case ftSmallint: rangeOf<std::int16_t>(low, high); return true;
    case ftInteger:
    case ftAutoInc: rangeOf<std::int32_t>(low, high); return true;
    case ftLargeint: rangeOf<std::int64_t>(low, high); return true;
    case ftByte: rangeOf<std::uint8_t>(low, high); return true;
    case ftWord: rangeOf<std::uint16_t>(low, high); return true;
    case ftLongWord: rangeOf<std::uint32_t>(low, high); return true;
    default: return false;
    }
}

QString formatValue(const TFieldDef &def, const Variant &value)
{
    std::int64_t low = 0, high = 0;
    if (integerRange(def.dataType, low, high)) {
        const std::int64_t n = value.toInt64();
        if (n < low || n > high)
            throw EDatabaseError(u"%1 is out of range"_s.arg(n));
        return QString::number(n);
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
        return formatSingle(static_cast<float>(value.toDouble()));
    case ftDate:
        return formatDate(splitStamp(value.toDate()));
    case ftTime:
        return formatTime(splitStamp(value.toDate()));
    case ftDateTime:
    case ftTimeStamp: {
        const Stamp s = splitStamp(value.toDate());
        return formatDate(s) % u'T' % formatTime(s);
    }
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes: {
        const QString bytes = value.toString();
        for (const QChar c : bytes) {
            if (c.unicode() > 0xFF)
                throw EDatabaseError(u"a binary value holds a character beyond U+00FF"_s);
        }
        return QString::fromLatin1(bytes.toLatin1().toHex());
    }
    default: {
        QString text = value.toString();
        if (!xmlCanCarry(text))
            throw EDatabaseError(u"the text holds a character that XML cannot carry"_s);
        return text;
    }
    }
}

template <typename T>
std::optional<T> parseNumber(QStringView text)
{
    const QByteArray bytes = text.toLatin1();
    T value{};
    const char *end = bytes.constData() + bytes.size();
    const auto result = std::from_chars(bytes.constData(), end, value);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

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
    if ((text.size() != 8 && text.size() != 11) || text.at(2) != u':' || text.at(5) != u':')
        return std::nullopt;
    const QStringView h = text.mid(0, 2), n = text.mid(3, 2), s = text.mid(6, 2);
    const QStringView z = text.size() == 11 ? text.mid(8, 3) : QStringView(u"000");
    if (!allDigits(h) || !allDigits(n) || !allDigits(s) || !allDigits(z))
        return std::nullopt;
    rtl::TDateTime value = 0;
    if (!rtl::TryEncodeTime(static_cast<std::uint16_t>(h.toInt()), static_cast<std::uint16_t>(n.toInt()),
                            static_cast<std::uint16_t>(s.toInt()), static_cast<std::uint16_t>(z.toInt()), value))
        return std::nullopt;
    return value;
}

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
    return *date < 0 ? *date - *time : *date + *time;
}

std::optional<Variant> parseValue(TFieldType type, QStringView text)
{
    std::int64_t low = 0, high = 0;
    if (integerRange(type, low, high)) {
        const auto n = parseNumber<std::int64_t>(text);
        if (!n || *n < low || *n > high)
            return std::nullopt;
        switch (type) {
        case ftShortint: return Variant(static_cast<std::int8_t>(*n));
        case ftSmallint: return Variant(static_cast<std::int16_t>(*n));
        case ftLargeint: return Variant(*n);
        case ftByte: return Variant(static_cast<std::uint8_t>(*n));
        case ftWord: return Variant(static_cast<std::uint16_t>(*n));
        case ftLongWord: return Variant(static_cast<std::uint32_t>(*n));
        default: return Variant(static_cast<std::int32_t>(*n));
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
        const auto stamp = type == ftDate ? parseDate(text) : type == ftTime ? parseTime(text) : parseDateTime(text);
        return stamp ? std::optional<Variant>(Variant::fromDate(*stamp)) : std::nullopt;
    }
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes: {
        if (text.size() % 2 != 0)
            return std::nullopt;
        for (const QChar c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
                return std::nullopt;
        }
        return Variant(QString::fromLatin1(QByteArray::fromHex(text.toLatin1())));
    }
    default:
        return Variant(text.toString());
    }
}

bool isTrue(QStringView text)
{
    return text.compare(u"true", Qt::CaseInsensitive) == 0;
}

QString where(const QXmlStreamReader &reader)
{
    return u"line %1, column %2"_s.arg(reader.lineNumber()).arg(reader.columnNumber());
}

class PacketReader
{
public:
    explicit PacketReader(const QString &xml)
        : m_reader(xml)
    {
    }

    DataPacket read()
    {
        while (!m_reader.atEnd() && !m_reader.isStartElement())
            m_reader.readNext();
        checkXml();
        if (!m_reader.isStartElement())
            fail(u"the document is empty"_s);
        if (m_reader.name() != u"DATAPACKET")
            fail(u"the root element is <%1>, not <DATAPACKET>"_s.arg(m_reader.name()));
        bool metadata = false;
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == u"METADATA") {
                readMetadata();
                metadata = true;
            } else if (m_reader.name() == u"ROWDATA") {
                if (!metadata)
                    fail(u"ROWDATA comes before METADATA (%1)"_s.arg(where(m_reader)));
                readRows();
            } else {
                m_reader.skipCurrentElement();
            }
        }
        checkXml();
        while (!m_reader.atEnd())
            m_reader.readNext();
        checkXml();
        if (!metadata)
            fail(u"no METADATA element"_s);
        return std::move(m_packet);
    }

private:
    void checkXml() const
    {
        if (m_reader.hasError())
            fail(u"not well-formed XML (%1): %2"_s.arg(where(m_reader), m_reader.errorString()));
    }

    void readMetadata()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == u"FIELDS") {
                while (m_reader.readNextStartElement()) {
                    if (m_reader.name() == u"FIELD")
                        readField();
                    else
                        m_reader.skipCurrentElement();
                }
            } else {
                m_reader.skipCurrentElement();
            }
        }
    }

    void readField()
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        const QString attrName = attributes.value("attrname"_L1).toString();
        if (attrName.isEmpty())
            fail(u"a FIELD has no attrname (%1)"_s.arg(where(m_reader)));
        const QString fieldType = attributes.value("fieldtype"_L1).toString();
        const QString subType = attributes.value("SUBTYPE"_L1).toString();
        TFieldDef def;
        def.name = attributes.hasAttribute("fieldname"_L1) ? attributes.value("fieldname"_L1).toString() : attrName;
        def.dataType = fieldTypeOf(fieldType, subType);
        if (def.dataType == ftUnknown)
            fail(u"field '%1' has the unknown fieldtype \"%2\""_s.arg(def.name, fieldType));
        // BCD fields keep their scale in Size, as DECIMALS.
        const QLatin1StringView sizeName = def.dataType == ftBCD || def.dataType == ftFMTBcd ? "DECIMALS"_L1 : "WIDTH"_L1;
        if (attributes.hasAttribute(sizeName)) {
            const auto size = parseNumber<int>(attributes.value(sizeName));
            if (!size || *size < 0)
                fail(u"field '%1' has the %2 \"%3\""_s.arg(def.name, QString(sizeName),
                                                         attributes.value(sizeName).toString()));
            def.size = *size;
        }
        def.required = isTrue(attributes.value("required"_L1));
        def.readOnly = isTrue(attributes.value("readonly"_L1));
        def.fixedChar = subType == u"FixedChar";
        if (def.dataType == ftAutoInc)
            def.autoGenerate = arAutoInc;
        for (const TFieldDef &other : m_packet.fields) {
            if (other.name.compare(def.name, Qt::CaseInsensitive) == 0)
                fail(u"the field '%1' appears twice"_s.arg(def.name));
        }
        if (m_columns.contains(attrName))
            fail(u"the attrname '%1' appears twice"_s.arg(attrName));
        m_columns.insert(attrName, static_cast<int>(m_packet.fields.size()));
        m_packet.fields.push_back(std::move(def));
        m_reader.skipCurrentElement();
    }

    void readRows()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() != u"ROW") {
                m_reader.skipCurrentElement();
                continue;
            }
            RecordValues row(m_packet.fields.size(), Variant::Null());
            const QXmlStreamAttributes attributes = m_reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                const auto column = m_columns.constFind(attribute.name().toString());
                if (column == m_columns.cend()) {
                    // The change-log marker of other writers carries no value.
                    if (attribute.name() == u"RowState")
                        continue;
                    fail(u"row %1 has the attribute '%2', which names no field"_s.arg(m_packet.rows.size() + 1)
                             .arg(attribute.name()));
                }
                const TFieldDef &def = m_packet.fields[static_cast<std::size_t>(*column)];
                auto value = parseValue(def.dataType, attribute.value());
                if (!value)
                    fail(u"row %1: \"%2\" is not a valid %3 value for field '%4'"_s.arg(m_packet.rows.size() + 1)
                             .arg(attribute.value(), fieldTypeName(def.dataType), def.name));
                row[static_cast<std::size_t>(*column)] = std::move(*value);
            }
            m_packet.rows.push_back(std::move(row));
            m_reader.skipCurrentElement();
        }
    }

    QXmlStreamReader m_reader;
    DataPacket m_packet;
    QHash<QString, int> m_columns;  // attrname -> field
};

} // namespace

ColumnPacket toColumns(DataPacket packet)
{
    ColumnPacket result;
    result.columns.reset(packet.fields.size());
    result.columns.appendRows(std::move(packet.rows));
    result.fields = std::move(packet.fields);
    return result;
}

DataPacket parseDataPacket(const QString &xml)
{
    PacketReader reader(xml);
    return reader.read();
}

QString writeDataPacket(const std::vector<TFieldDef> &fields, const std::vector<RecordValues> &rows)
{
    // Calculated fields are the reader's business: they never travel.
    struct Column
    {
        std::size_t index;
        const TFieldDef *def;
        QString attrName;
    };
    std::vector<Column> columns;
    QHash<QString, int> used;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef &def = fields[i];
        if (def.kind == fkCalculated)
            continue;
        if (def.name.isEmpty())
            throw EDatabaseError(u"Cannot write a data packet: field %1 has no name"_s.arg(i + 1));
        QString attrName = isXmlName(def.name) ? def.name : attributeNameFor(def.name);
        for (int n = 1; used.contains(attrName); ++n)
            attrName = attributeNameFor(def.name) % u'_' % QString::number(n);
        used.insert(attrName, 0);
        columns.push_back(Column{i, &def, attrName});
    }

    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument(u"1.0"_s, true);
    writer.writeStartElement(u"DATAPACKET"_s);
    writer.writeAttribute(u"Version"_s, u"2.0"_s);
    writer.writeStartElement(u"METADATA"_s);
    writer.writeStartElement(u"FIELDS"_s);
    for (const Column &column : columns) {
        const TFieldDef &def = *column.def;
        const auto type = packetTypeOf(def);
        if (!type)
            throw EDatabaseError(u"Cannot write a data packet: field '%1' is of type %2"_s.arg(
                def.name, fieldTypeName(def.dataType)));
        if (!xmlCanCarry(def.name))
            throw EDatabaseError(u"Cannot write a data packet: the name of field '%1' holds a character that XML cannot carry"_s.arg(def.name));
        writer.writeStartElement(u"FIELD"_s);
        writer.writeAttribute(u"attrname"_s, column.attrName);
        if (column.attrName != def.name)
            writer.writeAttribute(u"fieldname"_s, def.name);
        writer.writeAttribute(u"fieldtype"_s, type->fieldType);
        if (type->width && def.size > 0)
            writer.writeAttribute(u"WIDTH"_s, QString::number(def.size));
        if ((def.dataType == ftBCD || def.dataType == ftFMTBcd) && def.size > 0)
            writer.writeAttribute(u"DECIMALS"_s, QString::number(def.size));
        if (!type->subType.isEmpty())
            writer.writeAttribute(u"SUBTYPE"_s, type->subType);
        if (def.required)
            writer.writeAttribute(u"required"_s, u"true"_s);
        if (def.readOnly)
            writer.writeAttribute(u"readonly"_s, u"true"_s);
        writer.writeEndElement();
    }
    writer.writeEndElement();  // FIELDS
    writer.writeEmptyElement(u"PARAMS"_s);
    writer.writeEndElement();  // METADATA

    writer.writeStartElement(u"ROWDATA"_s);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RecordValues &row = rows[r];
        writer.writeStartElement(u"ROW"_s);
        for (const Column &column : columns) {
            if (column.index >= row.size() || row[column.index].isEmptyOrNull())
                continue;
            QString text;
            try {
                text = formatValue(*column.def, row[column.index]);
            } catch (const rtl::Exception &e) {
                throw EDatabaseError(u"Cannot write a data packet: row %1, field '%2': %3"_s.arg(r + 1).arg(
                    column.def->name, e.Message()));
            }
            writer.writeAttribute(column.attrName, text);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();  // ROWDATA
    writer.writeEndElement();  // DATAPACKET
    writer.writeEndDocument();
    return xml;
}

} // namespace data
