#include "ColumnStore.h"

#include <algorithm>
#include <bit>

using namespace variant;

namespace data {

namespace {

enum class Payload { none, bits, text };

Payload payloadOf(std::uint16_t type)
{
    switch (type) {
    case varSmallint:
    case varInteger:
    case varInt64:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varBoolean:
    case varCurrency:
    case varSingle:
    case varDouble:
    case varDate:
        return Payload::bits;
    case varUString:
    case varOleStr:
        return Payload::text;
    default:
        return Payload::none;
    }
}

std::uint64_t encode(const Variant &value)
{
    switch (value.vType()) {
    case varBoolean:
        return value.toBoolean() ? 1 : 0;
    case varCurrency:
        return static_cast<std::uint64_t>(value.toCurrencyUnits());
    case varSingle:
    case varDouble:
        return std::bit_cast<std::uint64_t>(value.toDouble());
    case varDate:
        return std::bit_cast<std::uint64_t>(value.toDate());
    default:
        return static_cast<std::uint64_t>(value.toInt64());
    }
}

Variant decode(std::uint16_t type, std::uint64_t bits)
{
    const auto i = static_cast<std::int64_t>(bits);
    switch (type) {
    case varSmallint: return Variant(static_cast<std::int16_t>(i));
    case varInteger: return Variant(static_cast<std::int32_t>(i));
    case varInt64: return Variant(i);
    case varShortInt: return Variant(static_cast<std::int8_t>(i));
    case varByte: return Variant(static_cast<std::uint8_t>(i));
    case varWord: return Variant(static_cast<std::uint16_t>(i));
    case varLongWord: return Variant(static_cast<std::uint32_t>(i));
    case varBoolean: return Variant(bits != 0);
    case varCurrency: return Variant::fromCurrencyUnits(i);
    case varSingle: return Variant(static_cast<float>(std::bit_cast<double>(bits)));
    case varDouble: return Variant(std::bit_cast<double>(bits));
    case varDate: return Variant::fromDate(std::bit_cast<double>(bits));
    default: return Variant::Null();
    }
}

// The state byte of a cell held in its column: its own type code (the
// 8-byte types and varOleStr are below 0x40).
constexpr std::uint8_t kUStringCell = 0x40;

std::uint8_t cellCode(std::uint16_t type)
{
    return type == varUString ? kUStringCell : static_cast<std::uint8_t>(type);
}

std::uint16_t typeOfCell(std::uint8_t code)
{
    return code == kUStringCell ? std::uint16_t(varUString) : std::uint16_t(code);
}

auto otherAt(auto &others, std::size_t row)
{
    return std::lower_bound(others.begin(), others.end(), row,
                            [](const auto &entry, std::size_t r) { return entry.first < r; });
}

} // namespace

void ColumnStore::reset(std::size_t columns)
{
    m_columns.clear();
    m_columns.resize(columns);
    m_rows = 0;
    m_reserved = 0;
}

void ColumnStore::reserve(std::size_t rows)
{
    m_reserved = std::max(m_reserved, rows);
    for (Column &column : m_columns) {
        column.state.reserve(rows);
        if (payloadOf(column.type) == Payload::text)
            column.texts.reserve(rows);
        else if (column.type != varEmpty)
            column.bits.reserve(rows);
    }
}

Variant ColumnStore::value(std::size_t row, std::size_t column) const
{
    const Column &c = m_columns[column];
    const std::uint8_t state = c.state[row];
    if (state == cellNull)
        return Variant::Null();
    if (state == cellOther)
        return otherAt(c.others, row)->second;
    const std::uint16_t type = typeOfCell(state);
    if (payloadOf(type) == Payload::text)
        return type == varOleStr ? Variant::fromOleStr(c.texts[row]) : Variant(c.texts[row]);
    return decode(type, c.bits[row]);
}

RecordValues ColumnStore::record(std::size_t row) const
{
    RecordValues values;
    values.reserve(m_columns.size());
    for (std::size_t column = 0; column < m_columns.size(); ++column)
        values.push_back(value(row, column));
    return values;
}

void ColumnStore::put(Column &column, std::size_t row, const Variant &value) const
{
    // Leave the cell Null first: its earlier contents go.
    if (column.state[row] == cellOther)
        column.others.erase(otherAt(column.others, row));
    column.state[row] = cellNull;
    if (payloadOf(column.type) == Payload::text)
        column.texts[row] = QString();
    if (value.isNull())
        return;

    const std::uint16_t type = value.vType();
    const Payload payload = payloadOf(type);
    if (column.type == varEmpty && payload != Payload::none) {
        column.type = type;
        const std::size_t capacity = std::max(m_reserved, column.state.capacity());
        if (payload == Payload::text) {
            column.texts.reserve(capacity);
            column.texts.resize(column.state.size());
        } else {
            column.bits.reserve(capacity);
            column.bits.resize(column.state.size());
        }
    }
    // Any type of the column's kind (a smallint column holding an Int64, a
    // wide string among texts) keeps its cell in the column.
    if (payload != Payload::none && payload == payloadOf(column.type)) {
        if (payload == Payload::text)
            column.texts[row] = value.toString();
        else
            column.bits[row] = encode(value);
        column.state[row] = cellCode(type);
        return;
    }
    column.others.insert(otherAt(column.others, row), {row, value});
    column.state[row] = cellOther;
}

void ColumnStore::openRow(Column &column, std::size_t row)
{
    column.state.insert(column.state.begin() + static_cast<std::ptrdiff_t>(row), cellNull);
    if (payloadOf(column.type) == Payload::text)
        column.texts.insert(column.texts.begin() + static_cast<std::ptrdiff_t>(row), QString());
    else if (column.type != varEmpty)
        column.bits.insert(column.bits.begin() + static_cast<std::ptrdiff_t>(row), 0);
    for (auto it = otherAt(column.others, row); it != column.others.end(); ++it)
        ++it->first;
}

void ColumnStore::closeRow(Column &column, std::size_t row)
{
    if (column.state[row] == cellOther)
        column.others.erase(otherAt(column.others, row));
    column.state.erase(column.state.begin() + static_cast<std::ptrdiff_t>(row));
    if (payloadOf(column.type) == Payload::text)
        column.texts.erase(column.texts.begin() + static_cast<std::ptrdiff_t>(row));
    else if (column.type != varEmpty)
        column.bits.erase(column.bits.begin() + static_cast<std::ptrdiff_t>(row));
    for (auto it = otherAt(column.others, row); it != column.others.end(); ++it)
        --it->first;
}

void ColumnStore::append(const RecordValues &values)
{
    insert(m_rows, values);
}

void ColumnStore::insert(std::size_t row, const RecordValues &values)
{
    for (Column &column : m_columns)
        openRow(column, row);
    ++m_rows;
    assign(row, values);
}

void ColumnStore::assign(std::size_t row, const RecordValues &values)
{
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        put(m_columns[c], row, c < values.size() ? values[c] : Variant::Null());
}

void ColumnStore::erase(std::size_t row)
{
    for (Column &column : m_columns)
        closeRow(column, row);
    --m_rows;
}

} // namespace data
