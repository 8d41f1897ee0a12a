// Reading and writing the XML data packet, and its rows moved into columns.
#include "DataPacket.h"
#include "DataPacket_p.h"

#include "platform/rtl/Exceptions.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

using detail::attributeNameFor;
using detail::fieldTypeOf;
using detail::formatValue;
using detail::isXmlName;
using detail::packetTypeOf;
using detail::parseNumber;
using detail::parseValue;
using detail::xmlCanCarry;

namespace {

// The `[[noreturn]]` lets callers use a value straight after its check, as readField does with
// `*size`, because no path comes back from here.
[[noreturn]] void fail(const QString &what)
{
    throw EDatabaseError(u"Invalid data packet: "_s % what);
}

// Accepts the word in any case. An absent attribute arrives as an empty view and so counts as
// false, as does any other text, "1" included.
bool isTrue(QStringView text)
{
    return text.compare(u"true", Qt::CaseInsensitive) == 0;
}

// Gives the position the reader has reached, so it has to be asked for before the reader moves on.
QString where(const QXmlStreamReader &reader)
{
    return u"line %1, column %2"_s.arg(reader.lineNumber()).arg(reader.columnNumber());
}

// Reads one document in a single forward pass. The fields collected from METADATA, and m_columns
// that maps their attribute names to positions, are what ROWDATA is then decoded with. One
// instance serves one call of read(), which moves the packet out.
class PacketReader
{
public:
    explicit PacketReader(const QString &xml)
        : m_reader(xml)
    {
    }

    DataPacket read()
    {
        // Skips the prolog up to the root element. A parse error also ends the loop, since atEnd()
        // is true then, so the XML is checked before the document is called empty.
        while (!m_reader.atEnd() && !m_reader.isStartElement())
            m_reader.readNext();
        checkXml();
        if (!m_reader.isStartElement())
            fail(u"the document is empty"_s);
        if (m_reader.name() != u"DATAPACKET")
            fail(u"the root element is <%1>, not <DATAPACKET>"_s.arg(m_reader.name()));
        bool metadata = false;
        // readNextStartElement() returns false both at the closing tag and on an error, and the
        // check after the loop tells the two apart.
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == u"METADATA") {
                readMetadata();
                metadata = true;
            } else if (m_reader.name() == u"ROWDATA") {
                // Row attributes can only be matched and typed once the fields are known, so the
                // order of the two elements matters.
                if (!metadata)
                    fail(u"ROWDATA comes before METADATA (%1)"_s.arg(where(m_reader)));
                readRows();
            } else {
                m_reader.skipCurrentElement();
            }
        }
        checkXml();
        // Reads past the root's closing tag, so that malformed content after it is reported too
        // and does not pass unnoticed.
        while (!m_reader.atEnd())
            m_reader.readNext();
        checkXml();
        if (!metadata)
            fail(u"no METADATA element"_s);
        // A member is not moved implicitly on return; without std::move all rows would be copied.
        return std::move(m_packet);
    }

private:
    void checkXml() const
    {
        if (m_reader.hasError())
            fail(u"not well-formed XML (%1): %2"_s.arg(where(m_reader), m_reader.errorString()));
    }

    // Only FIELD elements inside FIELDS matter; other elements, such as PARAMS, are skipped whole
    // so that the reader stays at the right depth.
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

    // Turns one FIELD element into a TFieldDef and registers its attrname. Every check fails the
    // whole packet, so a field is added only when it is complete.
    void readField()
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        const QString attrName = attributes.value("attrname"_L1).toString();
        if (attrName.isEmpty())
            fail(u"a FIELD has no attrname (%1)"_s.arg(where(m_reader)));
        const QString fieldType = attributes.value("fieldtype"_L1).toString();
        const QString subType = attributes.value("SUBTYPE"_L1).toString();
        TFieldDef def;
        // The fieldname, when present, is the true name of the field, while rows still refer to it
        // by attrname. For "COD_x0020_PAIS" the field becomes "COD PAIS" but m_columns keeps the
        // escaped key.
        def.name = attributes.hasAttribute("fieldname"_L1) ? attributes.value("fieldname"_L1).toString() : attrName;
        def.dataType = fieldTypeOf(fieldType, subType);
        if (def.dataType == ftUnknown)
            fail(u"field '%1' has the unknown fieldtype \"%2\""_s.arg(def.name, fieldType));
        // BCD fields keep their scale in Size, as DECIMALS.
        const QLatin1StringView sizeName = def.dataType == ftBCD || def.dataType == ftFMTBcd ? "DECIMALS"_L1
                                                                                             : "WIDTH"_L1;
        // Without the attribute the size keeps the default of TFieldDef; a present one must be a
        // number of zero or more.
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
        // packetTypeOf tests the same mark on integer fields, so both forms are written as
        // "Autoinc".
        if (def.dataType == ftAutoInc)
            def.autoGenerate = arAutoInc;
        // Field names are compared without regard to case, whereas attrnames, being XML names, are
        // compared exactly below.
        for (const TFieldDef &other : m_packet.fields) {
            if (other.name.compare(def.name, Qt::CaseInsensitive) == 0)
                fail(u"the field '%1' appears twice"_s.arg(def.name));
        }
        if (m_columns.contains(attrName))
            fail(u"the attrname '%1' appears twice"_s.arg(attrName));
        // The size before the push_back is the index the new field is about to get, so these two
        // lines must keep their order.
        m_columns.insert(attrName, static_cast<int>(m_packet.fields.size()));
        m_packet.fields.push_back(std::move(def));
        // Moves on to the end tag of FIELD. Otherwise the next readNextStartElement() would meet
        // that tag, return false and end the loop in readMetadata after the first field.
        m_reader.skipCurrentElement();
    }

    void readRows()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() != u"ROW") {
                m_reader.skipCurrentElement();
                continue;
            }
            // Starts with Null in every column, so a field whose attribute is missing needs no
            // further handling.
            RecordValues row(m_packet.fields.size(), Variant::Null());
            const QXmlStreamAttributes attributes = m_reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                const auto column = m_columns.constFind(attribute.name().toString());
                if (column == m_columns.cend()) {
                    // The change-log marker of other writers carries no value.
                    if (attribute.name() == u"RowState")
                        continue;
                    // The current row is not stored yet, so size() + 1 is its number counted from
                    // 1.
                    fail(u"row %1 has the attribute '%2', which names no field"_s.arg(m_packet.rows.size() + 1)
                             .arg(attribute.name()));
                }
                const TFieldDef &def = m_packet.fields[static_cast<std::size_t>(*column)];
                // The field's type decides how the text is read; no value means that it does not
                // fit the type, and the packet is refused.
                auto value = parseValue(def.dataType, attribute.value());
                if (!value)
                    fail(u"row %1: \"%2\" is not a valid %3 value for field '%4'"_s.arg(m_packet.rows.size() + 1)
                             .arg(attribute.value(), fieldTypeName(def.dataType), def.name));
                row[static_cast<std::size_t>(*column)] = std::move(*value);
            }
            m_packet.rows.push_back(std::move(row));
            // As in readField, the end tag of ROW has to be consumed or the loop would stop after
            // one row.
            m_reader.skipCurrentElement();
        }
    }

    QXmlStreamReader m_reader;
    DataPacket m_packet;
    QHash<QString, int> m_columns; // attrname -> field
};

} // namespace

// Takes the packet by value, so a caller that moves it in avoids a copy. The store is given its
// number of columns before any row is added.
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

// Works in two steps: it first settles which fields travel and under which attribute name, then
// writes FIELDS and ROWDATA from that one list, so both use the same names. The text is built
// locally, so an exception leaves the caller with no half-written packet.
QString writeDataPacket(const std::vector<TFieldDef> &fields, const std::vector<RecordValues> &rows)
{
    // Calculated fields are the reader's business: they never travel.
    struct Column
    {
        // The position in `fields` and in each row, which differs from the position in `columns`
        // once a calculated field is left out. With A, calculated B and C, the second column has
        // index 2.
        std::size_t index;
        // Points into the caller's `fields`, which outlives this list.
        const TFieldDef *def;
        QString attrName;
    };
    std::vector<Column> columns;
    // Serves as a set: only the keys count, the stored 0 is not read.
    QHash<QString, int> used;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef &def = fields[i];
        if (def.kind == fkCalculated)
            continue;
        if (def.name.isEmpty())
            throw EDatabaseError(u"Cannot write a data packet: field %1 has no name"_s.arg(i + 1));
        QString attrName = isXmlName(def.name) ? def.name : attributeNameFor(def.name);
        // An escaped name can meet one already taken. After a field literally named "A_x0020_B",
        // the field "A B" escapes to the same text and becomes "A_x0020_B_1"; the number grows
        // until the name is free.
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
            throw EDatabaseError(
                u"Cannot write a data packet: field '%1' is of type %2"_s.arg(def.name, fieldTypeName(def.dataType)));
        // Escaping covers attrname only. The name itself goes unescaped into fieldname, so it must
        // be text that XML can hold.
        if (!xmlCanCarry(def.name))
            throw EDatabaseError(
                u"Cannot write a data packet: the name of field '%1' holds a character that XML cannot carry"_s.arg(
                    def.name));
        writer.writeStartElement(u"FIELD"_s);
        writer.writeAttribute(u"attrname"_s, column.attrName);
        // readField falls back to attrname when fieldname is absent, so it is written only where
        // the two differ.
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
    writer.writeEndElement(); // FIELDS
    writer.writeEmptyElement(u"PARAMS"_s);
    writer.writeEndElement(); // METADATA

    writer.writeStartElement(u"ROWDATA"_s);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RecordValues &row = rows[r];
        // A row without a single value still gets its empty ROW element, which keeps the number of
        // rows the same on reading.
        writer.writeStartElement(u"ROW"_s);
        for (const Column &column : columns) {
            // A row shorter than the field list counts as having no value in the remaining
            // columns. Leaving the attribute out is what makes it read back as Null.
            if (column.index >= row.size() || row[column.index].isEmptyOrNull())
                continue;
            QString text;
            // formatValue knows neither the row nor the field name, so its errors and those of the
            // conversions are raised again with both added.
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
    writer.writeEndElement(); // ROWDATA
    writer.writeEndElement(); // DATAPACKET
    writer.writeEndDocument();
    return xml;
}

} // namespace data
