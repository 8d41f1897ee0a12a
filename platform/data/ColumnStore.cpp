// The packing of a dataset's cells by column: widths per type, the text buffers and their compaction, the side list.
#include "ColumnStore.h"

#include "DataTypes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;
using namespace variant;

namespace data {

// Keeps a dataset's cells by column. A column takes the type of its first packable value; values
// of that type go into fixed-width bytes or a shared buffer of UTF-16 units, and other values
// except Null go to a side list sorted by row. One bit per row tells packed cells from the rest,
// so reads test the bit before they search the side list. A typed column keeps a cell for every
// row, Null or not, because cells are found by row number. Rows pushed straight into columns count
// in the store only after commitRows. Copying the low bytes of a value relies on little-endian
// order.
static_assert(std::endian::native == std::endian::little, "packed values are the low bytes of their bits");

namespace {

constexpr int kNotPacked = -1;
// Stored as m_width, so in a column that has its type a width of 0 means text.
constexpr int kText = 0;

// Bytes a packed value of the type takes; kText for texts, kNotPacked for
// what goes to the side list.
int widthOf(std::uint16_t type)
{
    switch (type) {
    case varShortInt:
    case varByte:
    case varBoolean:
        return 1;
    case varSmallint:
    case varWord:
        return 2;
    case varInteger:
    case varLongWord:
        return 4;
    case varInt64:
    case varUInt64:
    case varCurrency:
    case varSingle:
    case varDouble:
    case varDate:
        return 8;
    case varUString:
    case varOleStr:
    case varString:
        return kText;
    default:
        return kNotPacked;
    }
}

// The types readBits must sign-extend; varInt64 is left out because it fills all 64 bits already.
bool isSigned(std::uint16_t type)
{
    return type == varShortInt || type == varSmallint || type == varInteger;
}

// Binary search for the first entry at or after `row`, which needs the list sorted by row. The
// result may be a later row or end(), so a caller that wants this very row compares `first` as
// well.
auto otherAt(auto &others, std::size_t row)
{
    return std::lower_bound(others.begin(), others.end(), row,
                            [](const auto &entry, std::size_t r) { return entry.first < r; });
}

// Texts compact once this many units are unused and they are most of the buffer.
constexpr std::size_t kGarbageFloor = 4096;

} // namespace

// --- Column ---------------------------------------------------------------

bool ColumnStore::Column::canPack(std::uint16_t type) const
{
    // Once the column has a type, only that exact type packs: a varInteger column sends even a
    // varSmallint to the side list.
    if (m_type != varEmpty)
        return type == m_type;
    return widthOf(type) != kNotPacked;
}

// Fixes the column's type and gives the rows already there their cells: three Nulls followed by a
// varInteger get 12 zero bytes here. Callers check canPack first, as kNotPacked cast to a byte
// would become a width of 255.
void ColumnStore::Column::takeType(std::uint16_t type)
{
    if (m_type != varEmpty)
        return;
    m_type = type;
    m_width = static_cast<std::uint8_t>(widthOf(type));
    // The rows so far are Null; room for as many as the bits have.
    const std::size_t rows = size();
    // A reserve made before the type was known could only grow the bits, so their capacity carries
    // the wanted row count to this point.
    const std::size_t room = std::max(rows, m_present.capacity());
    if (m_width != 0) {
        m_fixed.reserve(room * m_width);
        m_fixed.resize(rows * m_width);
    } else {
        m_texts.reserve(room);
        m_texts.resize(rows);
    }
}

std::uint64_t ColumnStore::Column::readBits(std::size_t row) const
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, m_fixed.data() + row * m_width, m_width);
    // A varSmallint of -2 is stored as FFFE. Shifting it left by 48 and arithmetically back fills
    // the upper bits with the sign; without this it would read as 65534.
    if (m_width < 8 && isSigned(m_type)) {
        const unsigned shift = 64 - 8 * m_width;
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << shift) >> shift);
    }
    return bits;
}

void ColumnStore::Column::writeBits(std::size_t row, std::uint64_t bits)
{
    std::memcpy(m_fixed.data() + row * m_width, &bits, m_width);
}

QStringView ColumnStore::Column::textAt(std::size_t row) const
{
    const TextRef ref = m_texts[row];
    return QStringView(m_units.data() + ref.offset, static_cast<qsizetype>(ref.length));
}

// Replaces a row's text, in its old place when it fits there and at the end of the buffer
// otherwise. m_garbage counts the units no row refers to, so m_units.size() - m_garbage is the
// total length of the live texts.
void ColumnStore::Column::writeUnits(std::size_t row, const void *units, std::size_t length)
{
    TextRef &ref = m_texts[row];
    if (length <= ref.length) {
        // In place: the rest of the old text is left unused.
        if (length > 0)
            std::memcpy(m_units.data() + ref.offset, units, length * sizeof(char16_t));
        // Three units written over ten leave seven unused.
        m_garbage += ref.length - length;
        ref.length = static_cast<std::uint32_t>(length);
        return;
    }
    m_garbage += ref.length;
    // Emptied before any compaction, so the old text is not copied along.
    ref = TextRef();
    // With 10000 units, 5001 unused ones trigger this; 4000 unused of 6000 do not, being under the
    // floor.
    if (m_garbage > kGarbageFloor && m_garbage > m_units.size() / 2)
        compactTexts();
    // Offsets are 32 bits wide, so the buffer may not grow past their range; compacting regardless
    // of the floor is the last resort before giving up.
    if (m_units.size() + length > std::numeric_limits<std::uint32_t>::max()) {
        compactTexts();
        if (m_units.size() + length > std::numeric_limits<std::uint32_t>::max())
            throw EDatabaseError(u"Los textos de una columna pasan de 4 G caracteres"_s);
    }
    TextRef &placed = m_texts[row];
    placed.offset = static_cast<std::uint32_t>(m_units.size());
    placed.length = static_cast<std::uint32_t>(length);
    m_units.resize(m_units.size() + length);
    if (length > 0)
        std::memcpy(m_units.data() + placed.offset, units, length * sizeof(char16_t));
}

// Copies the live texts in row order to a new buffer and moves each offset to match. A view
// obtained from textAt earlier points into the old buffer and must not be used afterwards.
void ColumnStore::Column::compactTexts()
{
    std::vector<char16_t> units;
    units.reserve(m_units.size() - m_garbage);
    for (TextRef &ref : m_texts) {
        const std::size_t at = units.size();
        units.insert(units.end(), m_units.begin() + ref.offset, m_units.begin() + ref.offset + ref.length);
        ref.offset = static_cast<std::uint32_t>(at);
    }
    m_units = std::move(units);
    m_garbage = 0;
}

// Expects the column to have taken the value's type already, since m_width decides which buffer is
// written.
void ColumnStore::Column::writePacked(std::size_t row, const Variant &value)
{
    if (m_width == 0)
        writeText(row, value.text());
    else
        writeBits(row, value.bits());
}

void ColumnStore::Column::dropOther(std::size_t row)
{
    if (m_others.empty())
        return;
    const auto it = otherAt(m_others, row);
    if (it != m_others.end() && it->first == row)
        m_others.erase(it);
}

Variant ColumnStore::Column::value(std::size_t row) const
{
    if (m_present.test(row)) {
        // Builds a new string from the shared buffer, so the result outlives later compactions.
        if (m_width == 0)
            return Variant::fromText(m_type, textAt(row).toString());
        return Variant::fromBits(m_type, readBits(row));
    }
    if (!m_others.empty()) {
        const auto it = otherAt(m_others, row);
        if (it != m_others.end() && it->first == row)
            return it->second;
    }
    return Variant::Null();
}

// The same lookup as value, without copying a text out just to learn that it is there.
bool ColumnStore::Column::isNull(std::size_t row) const
{
    if (m_present.test(row))
        return false;
    if (m_others.empty())
        return true;
    const auto it = otherAt(m_others, row);
    return it == m_others.end() || it->first != row || it->second.isNull();
}

// Lets assign skip cells that would not change. The type has to match too: an equal number of
// another type does not count as held.
bool ColumnStore::Column::holds(std::size_t row, const Variant &value) const
{
    const std::uint16_t type = value.vType();
    if (m_present.test(row)) {
        if (type != m_type)
            return false;
        return m_width == 0 ? textAt(row) == QStringView(value.text()) : readBits(row) == value.bits();
    }
    if (type == varNull)
        return isNull(row);
    // Cells of the side list are rare: writing them again costs little.
    return false;
}

void ColumnStore::Column::reserve(std::size_t rows)
{
    m_present.reserve(rows);
    if (m_type == varEmpty)
        return;
    if (m_width != 0)
        m_fixed.reserve(rows * m_width);
    else
        m_texts.reserve(rows);
}

// Adds a zeroed cell or an empty text although the row is Null; without it the cells of later rows
// would sit one place too low.
void ColumnStore::Column::pushNull()
{
    m_present.pushBack(false);
    if (m_type != varEmpty) {
        if (m_width != 0)
            m_fixed.insert(m_fixed.end(), m_width, 0);
        else
            m_texts.emplace_back();
    }
}

void ColumnStore::Column::push(const Variant &value)
{
    const std::uint16_t type = value.vType();
    if (canPack(type)) {
        // takeType gives the earlier rows their cells, pushNull adds this row's, and the value is
        // then written over it.
        takeType(type);
        pushNull();
        m_present.set(size() - 1, true);
        writePacked(size() - 1, value);
    } else {
        // size() is still the number of the new row here, so the entry goes in before pushNull.
        // Being the highest row, it keeps the list sorted.
        if (type != varNull)
            m_others.emplace_back(size(), value);
        pushNull();
    }
}

void ColumnStore::Column::pushBits(std::uint16_t type, std::uint64_t bits)
{
    if (canPack(type))
        takeType(type);
    // A value of another type, or a column of texts, takes the general path through push.
    if (type != m_type || m_width == 0) {
        push(Variant::fromBits(type, bits));
        return;
    }
    // The commonest append of a read, so without the general paths.
    const std::size_t at = m_fixed.size();
    m_fixed.resize(at + m_width);
    std::uint8_t *to = m_fixed.data() + at;
    // Copies of a constant size compile to plain stores, unlike one whose length is m_width.
    switch (m_width) {
    case 1:
        *to = static_cast<std::uint8_t>(bits);
        break;
    case 2:
        std::memcpy(to, &bits, 2);
        break;
    case 4:
        std::memcpy(to, &bits, 4);
        break;
    default:
        std::memcpy(to, &bits, 8);
        break;
    }
    m_present.pushBack(true);
}

void ColumnStore::Column::pushText(std::uint16_t type, QStringView text)
{
    pushTextUnits(type, text.utf16(), static_cast<std::size_t>(text.size()));
}

// Appends the units straight to the shared buffer when the type matches, with no QString in
// between. They are copied as bytes, so the source need not be aligned for char16_t.
void ColumnStore::Column::pushTextUnits(std::uint16_t type, const void *units, std::size_t count)
{
    if (canPack(type))
        takeType(type);
    if (type != m_type || m_width != 0) {
        QString text(static_cast<qsizetype>(count), Qt::Uninitialized);
        if (count > 0)
            std::memcpy(text.data(), units, count * sizeof(char16_t));
        push(Variant::fromText(type, std::move(text)));
        return;
    }
    const std::size_t offset = m_units.size();
    // Past the 32-bit range the row is added empty and handed to writeUnits, which compacts the
    // buffer and tries again.
    if (offset + count > std::numeric_limits<std::uint32_t>::max()) {
        pushNull();
        m_present.set(size() - 1, true);
        writeUnits(size() - 1, units, count);
        return;
    }
    m_units.resize(offset + count);
    if (count > 0)
        std::memcpy(m_units.data() + offset, units, count * sizeof(char16_t));
    m_texts.push_back(TextRef{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(count)});
    m_present.pushBack(true);
}

void ColumnStore::Column::set(std::size_t row, const Variant &value)
{
    // Done whatever the new value is: a packed one must leave no entry behind, and an unpacked one
    // would otherwise give the row two.
    dropOther(row);
    const std::uint16_t type = value.vType();
    if (canPack(type)) {
        takeType(type);
        m_present.set(row, true);
        writePacked(row, value);
        return;
    }
    // Fixed-width bytes of the old value may stay, since nothing reads them while the bit is
    // clear.
    m_present.set(row, false);
    // An old text has to be given up explicitly, or compactTexts would go on copying it and the
    // count of unused units would be wrong.
    if (m_type != varEmpty && m_width == 0) {
        m_garbage += m_texts[row].length;
        m_texts[row].length = 0;
    }
    if (type != varNull)
        m_others.insert(otherAt(m_others, row), {row, value});
}

// Opens a Null row at `row` in the bits and the cells, then renumbers the side list. Every entry
// from there on moves up by one, so their order holds.
void ColumnStore::Column::openSlot(std::size_t row)
{
    m_present.insert(row);
    if (m_type != varEmpty) {
        if (m_width != 0)
            m_fixed.insert(m_fixed.begin() + static_cast<std::ptrdiff_t>(row * m_width), m_width, 0);
        else
            m_texts.insert(m_texts.begin() + static_cast<std::ptrdiff_t>(row), TextRef());
    }
    for (auto it = otherAt(m_others, row); it != m_others.end(); ++it)
        ++it->first;
}

void ColumnStore::Column::insert(std::size_t row, const Variant &value)
{
    // The new slot is Null with an empty cell, so set finds no old value to give up.
    openSlot(row);
    set(row, value);
}

void ColumnStore::Column::erase(std::size_t row)
{
    // Has to come before the renumbering below, which would otherwise move this row's entry down
    // onto the row before it.
    dropOther(row);
    m_present.erase(row);
    if (m_type != varEmpty) {
        if (m_width != 0) {
            const auto begin = m_fixed.begin() + static_cast<std::ptrdiff_t>(row * m_width);
            m_fixed.erase(begin, begin + m_width);
        } else {
            // Only the reference goes; the units stay in the buffer as unused until a compaction.
            m_garbage += m_texts[row].length;
            m_texts.erase(m_texts.begin() + static_cast<std::ptrdiff_t>(row));
        }
    }
    for (auto it = otherAt(m_others, row); it != m_others.end(); ++it)
        --it->first;
}

std::size_t ColumnStore::Column::longestText() const
{
    std::size_t longest = 0;
    for (const TextRef ref : m_texts)
        longest = std::max<std::size_t>(longest, ref.length);
    return longest;
}

std::size_t ColumnStore::Column::memoryBytes() const
{
    // Counts capacity, not use, so the figure falls after squeeze. Memory that side-list values
    // hold outside their own entries is not included. The front() inside sizeof is not evaluated,
    // so an empty list does no harm.
    return sizeof(*this) + m_present.memoryBytes() + m_fixed.capacity() + m_texts.capacity() * sizeof(TextRef)
        + m_units.capacity() * sizeof(char16_t) + m_others.capacity() * sizeof(m_others.front());
}

void ColumnStore::Column::squeeze()
{
    // Compacting first lets shrink_to_fit give back the space of the unused texts as well.
    if (m_garbage > 0)
        compactTexts();
    m_present.squeeze();
    m_fixed.shrink_to_fit();
    m_texts.shrink_to_fit();
    m_units.shrink_to_fit();
    m_others.shrink_to_fit();
}

// --- ColumnStore ----------------------------------------------------------

void ColumnStore::reset(std::size_t columns)
{
    // Resizing alone would keep the old columns with their types and cells; clearing first makes
    // them all new.
    m_columns.clear();
    m_columns.resize(columns);
    m_rows = 0;
}

void ColumnStore::reserve(std::size_t rows)
{
    for (Column &column : m_columns)
        column.reserve(rows);
}

RecordValues ColumnStore::record(std::size_t row) const
{
    RecordValues values;
    values.reserve(m_columns.size());
    for (const Column &column : m_columns)
        values.push_back(column.value(row));
    return values;
}

// Adds one cell to every column, whatever the length of `values`: missing ones become Null and
// surplus ones are ignored. With two values for three columns, the third gets a Null.
void ColumnStore::append(const RecordValues &values)
{
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (c < values.size())
            m_columns[c].push(values[c]);
        else
            m_columns[c].pushNull();
    }
    ++m_rows;
}

void ColumnStore::appendRows(std::vector<RecordValues> &&rows)
{
    reserve(m_rows + rows.size());
    for (RecordValues &row : rows) {
        append(row);
        // Frees each source row as soon as it is packed, so the two copies of the data do not both
        // exist in full at the end.
        RecordValues().swap(row);
    }
    std::vector<RecordValues>().swap(rows);
}

void ColumnStore::insert(std::size_t row, const RecordValues &values)
{
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].insert(row, c < values.size() ? values[c] : Variant::Null());
    ++m_rows;
}

void ColumnStore::assign(std::size_t row, const RecordValues &values)
{
    const Variant null = Variant::Null();
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // Binds to the value or to the shared Null without copying either. A short record
        // therefore sets the remaining columns to Null instead of leaving them as they were.
        const Variant &value = c < values.size() ? values[c] : null;
        if (!m_columns[c].holds(row, value))
            m_columns[c].set(row, value);
    }
}

void ColumnStore::erase(std::size_t row)
{
    for (Column &column : m_columns)
        column.erase(row);
    --m_rows;
}

void ColumnStore::truncate(std::size_t rows)
{
    for (Column &column : m_columns) {
        // Goes from the last row down, so no cell after the erased one has to move and side-list
        // entries go with their rows.
        while (column.size() > rows)
            column.erase(column.size() - 1);
    }
    m_rows = std::min(m_rows, rows);
}

// Takes the row count from the columns after they were filled one by one, and refuses columns of
// different lengths. The count changes only when all agree; with no columns it stays as it is.
void ColumnStore::commitRows()
{
    if (m_columns.empty())
        return;
    const std::size_t rows = m_columns.front().size();
    for (const Column &column : m_columns) {
        if (column.size() != rows)
            throw EDatabaseError(u"Las columnas de un conjunto de datos no tienen el mismo número de filas"_s);
    }
    m_rows = rows;
}

void ColumnStore::setColumns(std::vector<Column> columns)
{
    m_columns = std::move(columns);
    // Set to 0 before the check, so an empty list, or columns that commitRows refuses, leave no
    // count from the earlier contents.
    m_rows = 0;
    commitRows();
}

// Hands the columns over and leaves the store with neither columns nor rows; reset or setColumns
// gives it columns again.
std::vector<ColumnStore::Column> ColumnStore::takeColumns()
{
    std::vector<Column> columns = std::move(m_columns);
    m_columns.clear();
    m_rows = 0;
    return columns;
}

std::size_t ColumnStore::memoryBytes() const
{
    std::size_t bytes = sizeof(*this);
    for (const Column &column : m_columns)
        bytes += column.memoryBytes();
    return bytes;
}

void ColumnStore::squeeze()
{
    for (Column &column : m_columns)
        column.squeeze();
}

} // namespace data
