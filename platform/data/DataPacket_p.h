// How fields and values are written in the XML data packet: field types, attribute names, value texts.
#pragma once

#include "Field.h"

#include "platform/variant/Variant.h"

#include <QString>
#include <QStringView>

#include <charconv>
#include <optional>

namespace data::detail {

// How a field type is written: fieldtype, SUBTYPE and whether WIDTH counts.
struct PacketType
{
    QString fieldType;
    QString subType;
    bool width = false;
};

std::optional<PacketType> packetTypeOf(const TFieldDef &def);
// The field type a FIELD element names; ftUnknown when none.
TFieldType fieldTypeOf(QStringView fieldType, QStringView subType);

// XML 1.0 cannot carry most control characters, even as references.
bool xmlCanCarry(const QString &text);
bool isXmlName(const QString &name);
// A field name that is no XML name travels as attrname "_xHHHH_" escapes,
// with the real name in fieldname.
QString attributeNameFor(const QString &name);

// A value as its field's attribute text; raises EDatabaseError (or the
// conversion's error) when it does not fit the field.
QString formatValue(const TFieldDef &def, const variant::Variant &value);
// An attribute text read as a value of the type; nothing when it is none.
std::optional<variant::Variant> parseValue(TFieldType type, QStringView text);

// A whole text in the C locale's form; nothing when any of it is no number.
template<typename T>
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

} // namespace data::detail
