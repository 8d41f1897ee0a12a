// TADConnection's selects: the rows of a result read into records, in chunks, or by column.
#include "Connection.h"

#include "Dialect.h"

#include <QSqlQuery>

#include <algorithm>
#include <bit>
#include <limits>

using namespace Qt::StringLiterals;

namespace data {

namespace {

// The commonest values (texts, whole numbers and floats in columns of their type)
// stored without a Variant in between, read as Dialect::fromDatabase reads
// them; false for anything else.
bool pushPlain(const QVariant &value, const TFieldDef &field, ColumnStore::Column &column)
{
    const int type = value.metaType().id();
    switch (field.dataType) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
        if (type != QMetaType::QString || value.isNull())
            return false;
        column.pushText(variant::varUString, *static_cast<const QString *>(value.constData()));
        return true;
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
        if ((type != QMetaType::LongLong && type != QMetaType::Int) || value.isNull())
            return false;
        const qlonglong v = value.toLongLong();
        // As integerVariant: a value wider than its column keeps a wider type.
        std::uint16_t code = variant::varInt64;
        if (field.dataType == ftSmallint && v >= std::numeric_limits<std::int16_t>::min()
            && v <= std::numeric_limits<std::int16_t>::max())
            code = variant::varSmallint;
        else if (field.dataType != ftLargeint && v >= std::numeric_limits<std::int32_t>::min()
                 && v <= std::numeric_limits<std::int32_t>::max())
            code = variant::varInteger;
        column.pushBits(code, static_cast<std::uint64_t>(v));
        return true;
    }
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
        if (type != QMetaType::Double || value.isNull())
            return false;
        column.pushBits(variant::varDouble, std::bit_cast<std::uint64_t>(value.toDouble()));
        return true;
    default:
        return false;
    }
}

// The field type of a column the driver could not type, from its first
// value; ftUnknown while it has none.
TFieldType typeOfValue(const variant::Variant &v)
{
    if (v.isEmptyOrNull())
        return ftUnknown;
    switch (v.vType() & variant::varTypeMask) {
    case variant::varSmallint:
        return ftSmallint;
    case variant::varInteger:
        return ftInteger;
    case variant::varInt64:
        return ftLargeint;
    case variant::varSingle:
    case variant::varDouble:
        return ftFloat;
    case variant::varCurrency:
        return ftCurrency;
    case variant::varDate:
        return ftDateTime;
    case variant::varBoolean:
        return ftBoolean;
    default:
        return ftMemo;
    }
}

} // namespace

DataPacket TADConnection::selectRows(const QString &statement, const TParams &params, const QString &noRowsMessage)
{
    DataPacket packet;
    selectRowsInChunks(statement, params, noRowsMessage, std::numeric_limits<std::size_t>::max(),
                       [&packet](const std::vector<TFieldDef> &fields, std::vector<RecordValues> &rows, bool) {
                           packet.fields = fields;
                           packet.rows = std::move(rows);
                       });
    return packet;
}

void TADConnection::selectRowsInChunks(const QString &statement, const TParams &params, const QString &noRowsMessage,
                                       std::size_t chunkRows, const RowChunkSink &sink)
{
    QSqlQuery query = execute(statement, params);
    if (!query.isSelect())
        throw EDatabaseError(noRowsMessage);
    const Dialect &rows = dialect();
    std::vector<TFieldDef> fields = rows.resultFields(query);
    const std::size_t columns = fields.size();
    std::vector<std::size_t> untyped;
    for (std::size_t i = 0; i < columns; ++i) {
        if (fields[i].dataType == ftUnknown)
            untyped.push_back(i);
    }
    chunkRows = std::max<std::size_t>(chunkRows, 1);
    std::vector<RecordValues> chunk;
    bool more = query.next();
    while (more) {
        RecordValues row;
        row.reserve(columns);
        for (std::size_t i = 0; i < columns; ++i)
            row.push_back(rows.fromDatabase(query.value(static_cast<int>(i)), fields[i]));
        for (auto it = untyped.begin(); it != untyped.end();) {
            const TFieldType type = typeOfValue(row[*it]);
            if (type == ftUnknown) {
                ++it;
                continue;
            }
            fields[*it].dataType = type;
            it = untyped.erase(it);
        }
        chunk.push_back(std::move(row));
        more = query.next();
        // Knowing that another row follows, this piece is not the last.
        if (more && chunk.size() >= chunkRows && untyped.empty()) {
            sink(fields, chunk, false);
            chunk.clear();
        }
    }
    if (query.lastError().type() != QSqlError::NoError)
        throw EDatabaseError(errorText(query.lastError()));
    // A column without values reads as integer, as aggregates over no rows
    // (MAX of nothing) mostly are.
    for (const std::size_t i : untyped)
        fields[i].dataType = ftInteger;
    sink(fields, chunk, true);
}

TADConnection::ColumnResult TADConnection::selectColumns(const QString &statement, const TParams &params,
                                                         const QString &noRowsMessage)
{
    QSqlQuery query = execute(statement, params);
    if (!query.isSelect())
        throw EDatabaseError(noRowsMessage);
    const Dialect &rows = dialect();
    ColumnResult result;
    std::vector<TFieldDef> &fields = result.fields;
    fields = rows.resultFields(query);
    const std::size_t columns = fields.size();
    result.columns.reset(columns);
    // Each value goes straight to its column; a column the driver could not
    // type takes the type of its first value.
    while (query.next()) {
        for (std::size_t i = 0; i < columns; ++i) {
            const QVariant read = query.value(static_cast<int>(i));
            if (pushPlain(read, fields[i], result.columns.column(i)))
                continue;
            const variant::Variant value = rows.fromDatabase(read, fields[i]);
            if (fields[i].dataType == ftUnknown)
                fields[i].dataType = typeOfValue(value);
            result.columns.column(i).push(value);
        }
    }
    result.columns.commitRows();
    if (query.lastError().type() != QSqlError::NoError)
        throw EDatabaseError(errorText(query.lastError()));
    // A column without values reads as integer, as in selectRowsInChunks.
    for (TFieldDef &field : fields) {
        if (field.dataType == ftUnknown)
            field.dataType = ftInteger;
    }
    return result;
}

} // namespace data
