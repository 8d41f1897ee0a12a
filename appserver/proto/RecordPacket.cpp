// Writing and reading the binary record packet column by column, every count and value checked against the packet.
// Longer than most units on purpose: the wire format's writer and reader are kept in one file, so that a change
// to one is made beside the other.
#include "RecordPacket.h"

#include "platform/data/DataTypes.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver::proto {

namespace {

using data::TFieldDef;
using data::TFieldType;

// Turns field definitions and rows into a compact binary packet and back. A packet is a version
// byte, a zero byte, the field list, the row count and then, column by column, a bitmap of which
// rows have a value followed by those values alone. wireFieldDef reduces a field to a type the
// packet carries, and wireOf picks the encoding from that type on both sides, so writeValue and
// readValue must change together. Decoding can add a packet's rows to those of earlier ones with
// the same fields, and a packet that fails adds none.
constexpr std::uint8_t kRequired = 1;
constexpr std::uint8_t kReadOnly = 2;
constexpr std::uint8_t kFixedChar = 4;
// decodeInto refuses a field with a bit outside this mask, so a new attribute has to be added here
// as well as to the writer.
constexpr std::uint8_t kKnownAttributes = kRequired | kReadOnly | kFixedChar;
// Far beyond any list; a guard against a count that only wants memory.
constexpr std::uint64_t kMaxFields = 4096;

// How a value is laid out in the packet. The packet stores the field type and not this value, so
// the order here is free to change.
enum class Wire : std::uint8_t { Integer, Boolean, Currency, Double, Single, Date, Text, Binary };

// Strings and memos reach the default. A type newly added to `carried` would also travel as text
// unless it gets a case here.
Wire wireOf(TFieldType type)
{
    switch (type) {
    case data::ftShortint:
    case data::ftSmallint:
    case data::ftInteger:
    case data::ftAutoInc:
    case data::ftLargeint:
    case data::ftByte:
    case data::ftWord:
    case data::ftLongWord:
        return Wire::Integer;
    case data::ftBoolean:
        return Wire::Boolean;
    case data::ftCurrency:
        return Wire::Currency;
    // The decimal types travel as a double, so digits beyond a double's precision do not survive
    // the trip.
    case data::ftFloat:
    case data::ftBCD:
    case data::ftFMTBcd:
        return Wire::Double;
    case data::ftSingle:
        return Wire::Single;
    case data::ftDate:
    case data::ftTime:
    case data::ftDateTime:
    case data::ftTimeStamp:
        return Wire::Date;
    case data::ftBlob:
    case data::ftGraphic:
        return Wire::Binary;
    default:
        return Wire::Text;
    }
}

// The types a packet carries: those the XML data packet reads back.
bool carried(TFieldType type)
{
    switch (type) {
    case data::ftString:
    case data::ftWideString:
    case data::ftShortint:
    case data::ftSmallint:
    case data::ftInteger:
    case data::ftAutoInc:
    case data::ftLargeint:
    case data::ftByte:
    case data::ftWord:
    case data::ftLongWord:
    case data::ftBoolean:
    case data::ftFloat:
    case data::ftSingle:
    case data::ftCurrency:
    case data::ftBCD:
    case data::ftFMTBcd:
    case data::ftDate:
    case data::ftTime:
    case data::ftDateTime:
    case data::ftTimeStamp:
    case data::ftMemo:
    case data::ftWideMemo:
    case data::ftGraphic:
    case data::ftBlob:
        return true;
    default:
        return false;
    }
}

// Takes the limits from the C++ type of the same width, for example 0 to 65535 for ftWord. Its
// callers ignore the result and start from 0 and 0, so each type that wireOf calls Integer needs a
// case here: without one, only the value 0 would pass.
bool integerRange(TFieldType type, std::int64_t &low, std::int64_t &high)
{
    const auto set = [&](auto sample) {
        low = std::int64_t(std::numeric_limits<decltype(sample)>::min());
        high = std::int64_t(std::numeric_limits<decltype(sample)>::max());
        return true;
    };
    switch (type) {
    case data::ftShortint:
        return set(std::int8_t{});
    case data::ftSmallint:
        return set(std::int16_t{});
    case data::ftInteger:
    case data::ftAutoInc:
        return set(std::int32_t{});
    case data::ftLargeint:
        return set(std::int64_t{});
    case data::ftByte:
        return set(std::uint8_t{});
    case data::ftWord:
        return set(std::uint16_t{});
    case data::ftLongWord:
        return set(std::uint32_t{});
    default:
        return false;
    }
}

// The casts lose nothing because readValue checks integerRange first. ftInteger and ftAutoInc
// share the 32-bit default.
Variant integerVariant(TFieldType type, std::int64_t n)
{
    switch (type) {
    case data::ftShortint:
        return Variant(static_cast<std::int8_t>(n));
    case data::ftSmallint:
        return Variant(static_cast<std::int16_t>(n));
    case data::ftLargeint:
        return Variant(n);
    case data::ftByte:
        return Variant(static_cast<std::uint8_t>(n));
    case data::ftWord:
        return Variant(static_cast<std::uint16_t>(n));
    case data::ftLongWord:
        return Variant(static_cast<std::uint32_t>(n));
    default:
        return Variant(static_cast<std::int32_t>(n));
    }
}

// --- writing -------------------------------------------------------------

class Writer
{
public:
    // Holds a reference to the caller's string, which must outlive the writer, and adds after
    // whatever it already contains.
    explicit Writer(std::string &out)
        : m_out(out)
    {
    }

    void byte(std::uint8_t b) { m_out.push_back(static_cast<char>(b)); }
    // Seven bits to a byte, lowest first, with the high bit set while more bytes follow: 300 is
    // written as AC 02. Ten bytes are enough for 64 bits.
    void varint(std::uint64_t n)
    {
        char buffer[10];
        int size = 0;
        while (n >= 0x80) {
            buffer[size++] = static_cast<char>((n & 0x7F) | 0x80);
            n >>= 7;
        }
        buffer[size++] = static_cast<char>(n);
        m_out.append(buffer, std::size_t(size));
    }
    // Interleaves negative and positive numbers so that small ones of either sign stay short: 0,
    // -1, 1, -2 become 0, 1, 2, 3. The right shift yields all ones for a negative number, which
    // flips the doubled value.
    void signedVarint(std::int64_t n)
    {
        varint((static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
    }
    // The bytes go out lowest first on any machine; a big-endian one reverses them here, as
    // Reader::fixed does on the way in.
    template<typename T>
    void fixed(T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            std::reverse(bytes, bytes + sizeof(T));
        m_out.append(bytes, sizeof(T));
    }
    // The length counts UTF-16 units, not bytes or characters: "ñ" is 01 F1 00, and a character
    // outside the basic plane counts as two.
    void text(const QString &text)
    {
        varint(std::uint64_t(text.size()));
        if constexpr (std::endian::native == std::endian::little) {
            m_out.append(reinterpret_cast<const char *>(text.utf16()), std::size_t(text.size()) * 2);
        } else {
            for (const QChar c : text) {
                byte(static_cast<std::uint8_t>(c.unicode() & 0xFF));
                byte(static_cast<std::uint8_t>(c.unicode() >> 8));
            }
        }
    }
    std::size_t size() const { return m_out.size(); }
    // The pointer holds only until the next append, which may move the string's buffer; keep the
    // offset and ask again.
    char *at(std::size_t offset) { return m_out.data() + offset; }
    // Zero bytes matter here: in a bitmap a clear bit means null, so only rows with a value need a
    // mark.
    void grow(std::size_t count) { m_out.append(count, '\0'); }

private:
    std::string &m_out;
};

[[noreturn]] void cannotWrite(const QString &what)
{
    throw data::EDatabaseError(u"Cannot write a data packet: "_s + what);
}

// Called only for values that are neither null nor empty; the others are told by the bitmap alone.
// The errors raised here name no field, since appendRecordPacket adds the row and the field.
void writeValue(Writer &w, const TFieldDef &def, Wire wire, const Variant &value)
{
    switch (wire) {
    case Wire::Integer: {
        std::int64_t low = 0, high = 0;
        integerRange(def.dataType, low, high);
        const std::int64_t n = value.toInt64();
        // The same range that readValue applies, so an integer the reader would refuse is stopped
        // at the writer.
        if (n < low || n > high)
            throw data::EDatabaseError(u"%1 is out of range"_s.arg(n));
        w.signedVarint(n);
        return;
    }
    case Wire::Boolean:
        w.byte(value.toBoolean() ? 1 : 0);
        return;
    // A value already held as currency gives its units directly; going through a double could lose
    // the last digits of a large amount.
    case Wire::Currency:
        w.signedVarint(value.vType() == variant::varCurrency
                           ? value.toCurrencyUnits()
                           : Variant::fromCurrency(value.toDouble()).toCurrencyUnits());
        return;
    case Wire::Double:
        w.fixed(value.toDouble());
        return;
    case Wire::Single:
        w.fixed(static_cast<float>(value.toDouble()));
        return;
    case Wire::Date:
        w.fixed(static_cast<double>(value.toDate()));
        return;
    case Wire::Text:
        w.text(value.toString());
        return;
    // Binary data is held as a string with one character per byte, so the character count is the
    // byte count and a character above U+00FF has no byte to go to.
    case Wire::Binary: {
        const QString bytes = value.toString();
        w.varint(std::uint64_t(bytes.size()));
        for (const QChar c : bytes) {
            if (c.unicode() > 0xFF)
                throw data::EDatabaseError(u"a binary value holds a character beyond U+00FF"_s);
            w.byte(static_cast<std::uint8_t>(c.unicode()));
        }
        return;
    }
    }
}

// --- reading -------------------------------------------------------------

[[noreturn]] void malformed(const QString &what)
{
    throw EMalformedPacket(u"Paquete de registros mal formado: "_s + what);
}

class Reader
{
public:
    // A cursor over the caller's bytes, which it does not copy, so they must outlive it. Each
    // advance is first checked by need or length, and a packet that is too short raises
    // EMalformedPacket.
    explicit Reader(std::string_view bytes)
        : m_p(reinterpret_cast<const unsigned char *>(bytes.data()))
        , m_end(m_p + bytes.size())
    {
    }

    std::size_t left() const { return std::size_t(m_end - m_p); }
    bool atEnd() const { return m_p == m_end; }

    std::uint8_t byte()
    {
        need(1);
        return *m_p++;
    }
    std::uint64_t varint()
    {
        std::uint64_t n = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            const std::uint8_t b = byte();
            // The tenth byte starts at bit 63 and has room for one bit; anything above 1 would
            // either overflow or announce an eleventh byte.
            if (shift == 63 && b > 1)
                malformed(u"un número de más de 64 bits"_s);
            n |= std::uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return n;
        }
        malformed(u"un número de más de 64 bits"_s);
    }
    std::int64_t signedVarint()
    {
        const std::uint64_t z = varint();
        // Undoes Writer::signedVarint: the low bit gives the sign, and the second term is all ones
        // when it is set. 1 gives -1, 2 gives 1.
        return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    // A count of items of `unit` bytes each that the rest of the packet
    // must hold.
    std::size_t length(std::size_t unit, const QString &what)
    {
        const std::uint64_t n = varint();
        // Divides what is left instead of multiplying the count, since a huge count times the unit
        // could wrap round and pass. With 7 bytes left and units of 2, at most 3 are accepted.
        if (n > left() / unit)
            malformed(what + u" más largo que el paquete"_s);
        return std::size_t(n);
    }
    template<typename T>
    T fixed()
    {
        need(sizeof(T));
        // Goes through a byte array because the value may start at any address in the packet,
        // aligned or not.
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, m_p, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            std::reverse(bytes, bytes + sizeof(T));
        m_p += sizeof(T);
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    QString text(const QString &what)
    {
        // This already proves that units * 2 bytes are there, before the string is allocated, so
        // the copy below needs no further check.
        const std::size_t units = length(2, what);
        QString text(qsizetype(units), Qt::Uninitialized);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(text.data(), m_p, units * 2);
        } else {
            for (std::size_t i = 0; i < units; ++i)
                text[qsizetype(i)] = QChar(char16_t(m_p[2 * i] | (m_p[2 * i + 1] << 8)));
        }
        m_p += units * 2;
        return text;
    }
    // Gives a pointer into the packet itself, good for as long as the packet's bytes are.
    const unsigned char *take(std::size_t count)
    {
        need(count);
        const unsigned char *start = m_p;
        m_p += count;
        return start;
    }

private:
    void need(std::size_t count) const
    {
        if (left() < count)
            malformed(u"termina antes de tiempo"_s);
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
};

// The mirror of writeValue, called only for rows whose bitmap bit is set. It must consume exactly
// the bytes that writeValue produced, or the values after it are read from the wrong place.
Variant readValue(Reader &r, const TFieldDef &def, Wire wire)
{
    switch (wire) {
    case Wire::Integer: {
        std::int64_t low = 0, high = 0;
        integerRange(def.dataType, low, high);
        const std::int64_t n = r.signedVarint();
        if (n < low || n > high)
            malformed(u"un entero fuera del rango del campo '%1'"_s.arg(def.name));
        return integerVariant(def.dataType, n);
    }
    case Wire::Boolean: {
        const std::uint8_t b = r.byte();
        if (b > 1)
            malformed(u"un booleano que no es 0 ni 1 en el campo '%1'"_s.arg(def.name));
        return Variant(b == 1);
    }
    case Wire::Currency:
        return Variant::fromCurrencyUnits(r.signedVarint());
    case Wire::Double:
        return Variant(r.fixed<double>());
    case Wire::Single:
        return Variant(r.fixed<float>());
    case Wire::Date:
        return Variant::fromDate(r.fixed<double>());
    case Wire::Text:
        return Variant(r.text(u"un texto"_s));
    case Wire::Binary: {
        const std::size_t size = r.length(1, u"un valor binario"_s);
        const unsigned char *bytes = r.take(size);
        // Latin-1 maps each byte to the character of the same number (E9 to U+00E9), which is the
        // form writeValue expects.
        return Variant(QString::fromLatin1(reinterpret_cast<const char *>(bytes), qsizetype(size)));
    }
    }
    return Variant::Null();
}

// Compares names, case included, and types, in order. Size and attributes may differ between
// parts; the definitions of the first part are the ones kept.
bool sameFields(const std::vector<TFieldDef> &a, const std::vector<TFieldDef> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].dataType != b[i].dataType)
            return false;
    }
    return true;
}

} // namespace

// Gives the definition as a reader will see it: a fixed-width type becomes the plain string type
// plus the fixedChar flag, so ftFixedChar of size 10 travels as ftString of size 10 with the flag
// set. Properties not copied here do not travel. A type with no carried equivalent raises.
TFieldDef wireFieldDef(const TFieldDef &def)
{
    TFieldDef wire;
    wire.name = def.name;
    wire.required = def.required;
    wire.readOnly = def.readOnly;
    switch (def.dataType) {
    case data::ftFixedChar:
        wire.dataType = data::ftString;
        wire.fixedChar = true;
        break;
    case data::ftFixedWideChar:
        wire.dataType = data::ftWideString;
        wire.fixedChar = true;
        break;
    case data::ftString:
    case data::ftWideString:
        wire.dataType = def.dataType;
        wire.fixedChar = def.fixedChar;
        break;
    case data::ftInteger:
        // The packet has no attribute bit for auto-increment, so the type itself has to tell it;
        // decodeInto sets autoGenerate again from that type.
        wire.dataType = def.autoGenerate == data::arAutoInc ? data::ftAutoInc : data::ftInteger;
        break;
    case data::ftExtended:
        wire.dataType = data::ftFloat;
        break;
    case data::ftBytes:
    case data::ftVarBytes:
        wire.dataType = data::ftBlob;
        break;
    default:
        if (!carried(def.dataType))
            cannotWrite(u"field '%1' is of type %2"_s.arg(def.name, data::fieldTypeName(def.dataType)));
        wire.dataType = def.dataType;
        break;
    }
    if (wire.dataType == data::ftAutoInc)
        wire.autoGenerate = data::arAutoInc;
    // Only strings and the BCD types keep a size. A negative one becomes 0, because the size is
    // written as an unsigned number and would otherwise turn into an enormous one.
    const bool sized = wire.dataType == data::ftString || wire.dataType == data::ftWideString
        || wire.dataType == data::ftBCD || wire.dataType == data::ftFMTBcd;
    wire.size = sized && def.size > 0 ? def.size : 0;
    return wire;
}

// Definitions are converted and checked before the first byte is written, so a field that cannot
// travel leaves `out` as it was. A value that fails later raises with the packet's first part
// already in `out`.
void appendRecordPacket(const std::vector<TFieldDef> &fields, std::span<const data::RecordValues> rows,
                        std::string &out)
{
    struct Column
    {
        // The field's place in the source row, which differs from its place in the packet once a
        // calculated field is skipped: of A, a calculated field and C, C is the second column but
        // has index 2.
        std::size_t index;
        TFieldDef def;
        Wire wire;
    };
    std::vector<Column> columns;
    columns.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind == data::fkCalculated)
            continue;
        if (fields[i].name.isEmpty())
            cannotWrite(u"field %1 has no name"_s.arg(i + 1));
        TFieldDef def = wireFieldDef(fields[i]);
        const Wire wire = wireOf(def.dataType);
        columns.push_back(Column{i, std::move(def), wire});
    }

    Writer w(out);
    w.byte(kRecordPacketVersion);
    // decodeInto refuses a packet whose second byte is not zero.
    w.byte(0);
    w.varint(columns.size());
    for (const Column &column : columns) {
        // Name, type, size, attributes: decodeInto reads them in this same order.
        w.text(column.def.name);
        w.byte(column.def.dataType);
        w.varint(std::uint64_t(column.def.size));
        w.byte(std::uint8_t((column.def.required ? kRequired : 0) | (column.def.readOnly ? kReadOnly : 0)
                            | (column.def.fixedChar ? kFixedChar : 0)));
    }
    w.varint(rows.size());
    // One bit per row, rounded up to whole bytes: 8 rows take 1 byte, 9 take 2.
    const std::size_t bitmapSize = (rows.size() + 7) / 8;
    for (const Column &column : columns) {
        // An offset and not a pointer, because the values appended after the bitmap can move the
        // buffer. The space is reserved first and its bits are set as the values are written.
        const std::size_t bitmap = w.size();
        w.grow(bitmapSize);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const data::RecordValues &row = rows[r];
            // A row shorter than the field list counts as null in the fields it lacks. Nulls cost
            // their bitmap bit and nothing more.
            if (column.index >= row.size() || row[column.index].isEmptyOrNull())
                continue;
            *w.at(bitmap + r / 8) = static_cast<char>(static_cast<unsigned char>(*w.at(bitmap + r / 8))
                                                      | (1u << (r % 8)));
            try {
                writeValue(w, column.def, column.wire, row[column.index]);
            } catch (const rtl::Exception &e) {
                // Rows are counted from 1 in the message.
                cannotWrite(u"row %1, field '%2': %3"_s.arg(r + 1).arg(column.def.name, e.Message()));
            }
        }
    }
}

std::string encodeRecordPacket(const std::vector<TFieldDef> &fields, std::span<const data::RecordValues> rows)
{
    std::string out;
    appendRecordPacket(fields, rows, out);
    return out;
}

namespace {

// With `previous` set the packet must have the fields `into` already holds, and its rows go after
// the existing ones. Otherwise the columns start afresh and the packet's fields are stored, as the
// last step, once everything has been read.
void decodeInto(std::string_view bytes, data::ColumnPacket &into, bool previous)
{
    Reader r(bytes);
    const std::uint8_t version = r.byte();
    if (version != kRecordPacketVersion)
        malformed(u"la versión %1 no se admite (se espera %2)"_s.arg(version).arg(kRecordPacketVersion));
    if (r.byte() != 0)
        malformed(u"indicadores desconocidos"_s);

    // Each field takes at least four bytes.
    const std::uint64_t fieldCount = r.varint();
    // Tested before the reserve below, so that a false count cannot claim memory the packet has no
    // bytes to back.
    if (fieldCount > kMaxFields || fieldCount > r.left() / 4)
        malformed(u"%1 campos"_s.arg(fieldCount));
    std::vector<TFieldDef> fields;
    fields.reserve(std::size_t(fieldCount));
    QSet<QString> names;
    for (std::uint64_t i = 0; i < fieldCount; ++i) {
        TFieldDef def;
        def.name = r.text(u"un nombre de campo"_s);
        if (def.name.isEmpty())
            malformed(u"el campo %1 no tiene nombre"_s.arg(i + 1));
        const std::uint8_t type = r.byte();
        // The byte is compared as a number before it is cast to the enumeration and handed to
        // `carried`.
        if (type > data::ftSingle || !carried(static_cast<TFieldType>(type)))
            malformed(u"el campo '%1' es de un tipo desconocido (%2)"_s.arg(def.name).arg(type));
        def.dataType = static_cast<TFieldType>(type);
        const std::uint64_t size = r.varint();
        if (size > std::uint64_t(std::numeric_limits<int>::max()))
            malformed(u"el tamaño del campo '%1'"_s.arg(def.name));
        def.size = int(size);
        const std::uint8_t attributes = r.byte();
        if ((attributes & ~kKnownAttributes) != 0)
            malformed(u"atributos desconocidos en el campo '%1'"_s.arg(def.name));
        def.required = (attributes & kRequired) != 0;
        def.readOnly = (attributes & kReadOnly) != 0;
        def.fixedChar = (attributes & kFixedChar) != 0;
        if (def.dataType == data::ftAutoInc)
            def.autoGenerate = data::arAutoInc;
        // Field names are unique regardless of case here: "Total" and "TOTAL" in one packet are
        // refused.
        const QString key = def.name.toUpper();
        if (names.contains(key))
            malformed(u"el campo '%1' aparece dos veces"_s.arg(def.name));
        names.insert(key);
        fields.push_back(std::move(def));
    }
    if (previous && !sameFields(into.fields, fields))
        malformed(u"los campos no son los de las partes anteriores"_s);

    // Without fields there can be no rows. Otherwise the bits left are shared among the columns:
    // 10 bytes and 4 fields allow at most 20 rows. The limit is applied before the count is used
    // to size anything.
    const std::uint64_t rowCount = r.varint();
    // Every column spends a bitmap bit on each row.
    if (fields.empty() ? rowCount != 0 : rowCount > std::uint64_t(r.left()) * 8 / fields.size())
        malformed(u"%1 filas, más de las que caben en el paquete"_s.arg(rowCount));
    const std::size_t rows = std::size_t(rowCount);
    const std::size_t bitmapSize = (rows + 7) / 8;

    // Straight into the columns; a packet that fails half way leaves the
    // columns as they were.
    if (!previous || into.columns.columnCount() != fields.size())
        into.columns.reset(fields.size());
    // The rows of earlier parts; the truncate on failure returns to this size.
    const std::size_t before = into.columns.size();
    try {
        into.columns.reserve(before + rows);
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const TFieldDef &def = fields[c];
            const Wire wire = wireOf(def.dataType);
            data::ColumnStore::Column &column = into.columns.column(c);
            // Remains readable while the reader moves on through the column's values, since it
            // points into the packet.
            const unsigned char *bitmap = r.take(bitmapSize);
            for (std::size_t row = 0; row < rows; ++row) {
                // A null row still gets its entry, because the columns must all end up with the
                // same number of rows.
                if ((bitmap[row / 8] & (1u << (row % 8))) == 0) {
                    column.pushNull();
                } else if (wire == Wire::Text && std::endian::native == std::endian::little) {
                    // The units go from the packet to the column's buffer.
                    const std::size_t units = r.length(2, u"un texto"_s);
                    // Spares a temporary string for each text. It relies on the machine storing
                    // units lowest byte first, as the packet does; other machines take the
                    // readValue path.
                    column.pushTextUnits(variant::varUString, r.take(units * 2), units);
                } else {
                    column.push(readValue(r, def, wire));
                }
            }
            // With 10 rows the last byte uses only bits 0 and 1, and the rest must be clear. A
            // stray bit would mean that the bitmap and the row count disagree.
            if (rows % 8 != 0 && (bitmap[bitmapSize - 1] >> (rows % 8)) != 0)
                malformed(u"marcas de valor más allá de la última fila"_s);
        }
        // The packet must fill `bytes` exactly, so two packets cannot be passed joined in one
        // call.
        if (!r.atEnd())
            malformed(u"%1 bytes de más al final"_s.arg(r.left()));
        // Only after every column is filled and the end is checked.
        into.columns.commitRows();
    } catch (...) {
        // Takes back what the columns read so far had received, then lets the caller see the
        // original error.
        into.columns.truncate(before);
        throw;
    }
    if (!previous)
        into.fields = std::move(fields);
}

} // namespace

void decodeRecordPacket(std::string_view bytes, data::ColumnPacket &into)
{
    // Either fields or rows already present make this packet a continuation.
    decodeInto(bytes, into, !into.fields.empty() || into.columns.size() != 0);
}

void decodeRecordPacket(std::string_view bytes, data::DataPacket &into)
{
    // The rows are decoded into a separate packet and moved over only once all of it has been
    // accepted, so a malformed one leaves `into` untouched. The known fields are lent to it so
    // that decodeInto can compare them.
    data::ColumnPacket piece;
    const bool previous = !into.fields.empty() || !into.rows.empty();
    if (previous) {
        piece.fields = into.fields;
        piece.columns.reset(into.fields.size());
    }
    decodeInto(bytes, piece, previous);
    if (!previous)
        into.fields = std::move(piece.fields);
    into.rows.reserve(into.rows.size() + piece.columns.size());
    for (std::size_t row = 0; row < piece.columns.size(); ++row)
        into.rows.push_back(piece.columns.record(row));
}

data::DataPacket decodeRecordPacket(std::string_view bytes)
{
    data::DataPacket packet;
    decodeRecordPacket(bytes, packet);
    return packet;
}

} // namespace appserver::proto
