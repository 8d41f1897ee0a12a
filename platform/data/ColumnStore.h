// The records of a dataset kept by column, each value packed at its type's width, every cell read back as stored.
#pragma once

#include "platform/data/BitVector.h"
#include "platform/variant/Variant.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

namespace data {

// The values of one record, one per field (calculated fields included), in
// field order.
using RecordValues = std::vector<variant::Variant>;

// The records of a dataset kept by column. A column takes the type of the
// first value stored in it and keeps the values of that type packed at their
// width (ordinals at 1, 2, 4 or 8 bytes; currency, floats and dates at 8;
// texts of one column in one buffer of UTF-16 units), with one bit per row
// saying whether the row has such a value. Any other cell (another type,
// Empty, an array) is kept whole in a short side list, so that every cell
// reads back exactly as it was stored, type code included. A row without
// either is Null.
class ColumnStore
{
public:
    class Column
    {
    public:
        std::size_t size() const { return m_present.size(); }
        // The type of the packed values; varEmpty until the first one.
        std::uint16_t type() const { return m_type; }

        variant::Variant value(std::size_t row) const;
        bool isNull(std::size_t row) const;
        // Whether the cell holds exactly `value` (type code included).
        bool holds(std::size_t row, const variant::Variant &value) const;

        void reserve(std::size_t rows);
        void push(const variant::Variant &value);
        void pushNull();
        // Appends for decoders, without a Variant: an ordinal, boolean (0/1)
        // or currency unit count, or the bits of a float or date, of a type
        // with a fixed width; a text of a string type.
        void pushBits(std::uint16_t type, std::uint64_t bits);
        void pushText(std::uint16_t type, QStringView text);
        // The same from `count` UTF-16 units in the machine's byte order at
        // any alignment (a packet's bytes).
        void pushTextUnits(std::uint16_t type, const void *units, std::size_t count);

        void set(std::size_t row, const variant::Variant &value);
        void insert(std::size_t row, const variant::Variant &value);
        void erase(std::size_t row);

        // Whether some cell lies in the side list; the longest packed text.
        bool hasOthers() const { return !m_others.empty(); }
        std::size_t longestText() const;

        // Bytes held, for benchmarks and tests of the layout.
        std::size_t memoryBytes() const;
        // Gives back room reserved beyond the rows.
        void squeeze();

    private:
        struct TextRef
        {
            std::uint32_t offset = 0;
            std::uint32_t length = 0;
        };

        // Whether a value of the type goes packed: the column's type, or
        // any type of a fixed width or a text while the column has none.
        bool canPack(std::uint16_t type) const;
        // Gives a column without a type that of its first packable value;
        // nothing once it has one.
        void takeType(std::uint16_t type);
        void openSlot(std::size_t row); // a Null row at `row`, the rows after it moved down
        void writePacked(std::size_t row, const variant::Variant &value);
        void writeBits(std::size_t row, std::uint64_t bits);
        void writeText(std::size_t row, QStringView text) { writeUnits(row, text.utf16(), std::size_t(text.size())); }
        void writeUnits(std::size_t row, const void *units, std::size_t length);
        std::uint64_t readBits(std::size_t row) const;
        QStringView textAt(std::size_t row) const;
        void dropOther(std::size_t row);
        void compactTexts();

        std::uint16_t m_type = variant::varEmpty;
        std::uint8_t m_width = 0;          // bytes per packed value; 0 for texts or untyped
        BitVector m_present;               // bit per row: a packed value
        std::vector<std::uint8_t> m_fixed; // m_width bytes per row once typed
        std::vector<TextRef> m_texts;      // one per row once typed as text
        std::vector<char16_t> m_units;     // the texts' units
        std::size_t m_garbage = 0;         // units no text refers to any more
        std::vector<std::pair<std::size_t, variant::Variant>> m_others; // by row, ascending
    };

    // Empties the store and gives it `columns` columns.
    void reset(std::size_t columns);
    void clear() { reset(m_columns.size()); }
    void reserve(std::size_t rows);

    std::size_t size() const { return m_rows; }
    std::size_t columnCount() const { return m_columns.size(); }

    variant::Variant value(std::size_t row, std::size_t column) const { return m_columns[column].value(row); }
    RecordValues record(std::size_t row) const;

    // Values beyond the columns are ignored, missing ones are Null.
    void append(const RecordValues &values);
    // Appends the rows, each freed once stored, so that they are never held
    // twice.
    void appendRows(std::vector<RecordValues> &&rows);
    void insert(std::size_t row, const RecordValues &values);
    // Writes only the cells that change.
    void assign(std::size_t row, const RecordValues &values);
    void set(std::size_t row, std::size_t column, const variant::Variant &value) { m_columns[column].set(row, value); }
    void erase(std::size_t row);
    // Drops the rows from `rows` on (and cells pushed but not committed).
    void truncate(std::size_t rows);

    // Filling column by column (decoders): push the same number of cells to
    // every column, then commit them as rows. Raises EDatabaseError when the
    // columns disagree.
    Column &column(std::size_t index) { return m_columns[index]; }
    const Column &column(std::size_t index) const { return m_columns[index]; }
    void commitRows();
    // Replaces the columns (they must have one size); for a change of
    // column layout made column by column.
    void setColumns(std::vector<Column> columns);
    std::vector<Column> takeColumns();

    std::size_t memoryBytes() const;
    void squeeze();

private:
    std::vector<Column> m_columns;
    std::size_t m_rows = 0;
};

} // namespace data
