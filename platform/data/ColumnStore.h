#pragma once

#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace data {

// The values of one record, one per field (calculated fields included), in
// field order.
using RecordValues = std::vector<variant::Variant>;

// The records of a dataset kept by column: per field one vector of 8-byte
// values (ordinals, booleans, currency units, floats, dates) or of texts, and
// one state byte per cell (Null, or the cell's own type code). The kind of
// the column (numbers or texts) is that of the first value stored in it; a
// cell of another kind (a text in a number column, Empty, an array) is kept
// whole in a short side list, so a cell reads back exactly as it was stored.
class ColumnStore
{
public:
    // Empties the store and gives it `columns` columns.
    void reset(std::size_t columns);
    void clear() { reset(m_columns.size()); }
    void reserve(std::size_t rows);

    std::size_t size() const { return m_rows; }
    std::size_t columnCount() const { return m_columns.size(); }

    variant::Variant value(std::size_t row, std::size_t column) const;
    RecordValues record(std::size_t row) const;

    // Values beyond the columns are ignored, missing ones are Null.
    void append(const RecordValues &values);
    void insert(std::size_t row, const RecordValues &values);
    void assign(std::size_t row, const RecordValues &values);
    void erase(std::size_t row);

private:
    enum CellState : std::uint8_t { cellNull = 0, cellOther = 0xFF };  // else the cell's type

    struct Column
    {
        std::uint16_t type = 0;            // the first value's type (its kind); varEmpty until then
        std::vector<std::uint8_t> state;   // one per row
        std::vector<std::uint64_t> bits;   // one per row once typed, for the 8-byte types
        std::vector<QString> texts;        // one per row once typed, for texts
        std::vector<std::pair<std::size_t, variant::Variant>> others;  // by row, ascending
    };

    // Writes a cell that already has its place (state and payload sized).
    void put(Column &column, std::size_t row, const variant::Variant &value) const;
    static void openRow(Column &column, std::size_t row);
    static void closeRow(Column &column, std::size_t row);

    std::vector<Column> m_columns;
    std::size_t m_rows = 0;
    std::size_t m_reserved = 0;  // rows reserve() asked for, for columns typed later
};

} // namespace data
