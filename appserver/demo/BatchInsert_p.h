// Rows of the demo tables sent as multi-row INSERTs with bound parameters, and the values they take.
#pragma once

#include "platform/data/Connection.h"
#include "platform/data/DataTypes.h"
#include "platform/data/Params.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/Variant.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace appserver::demo {

using namespace Qt::StringLiterals;
using variant::Variant;

// Bound markers per multi-row INSERT. Fewer statements save round trips,
// but parameters are looked up by name per marker and SQLite's driver binds
// by name too, both growing with the square of the markers; 120 was the
// fastest on both backends for 100 000 employees per company.
constexpr int kMarkersPerStatement = 120;

struct Column
{
    QString name;
    data::TFieldType type;
};

// Rows of one table sent as multi-row INSERTs with bound parameters.
class BatchInsert
{
public:
    BatchInsert(data::TADConnection &connection, const QString &table, std::vector<Column> columns)
        : m_connection(connection)
        , m_table(table)
        , m_columns(std::move(columns))
        , m_rowsPerStatement(std::max(1, kMarkersPerStatement / static_cast<int>(m_columns.size())))
    {
        for (int row = 0; row < m_rowsPerStatement; ++row) {
            for (std::size_t col = 0; col < m_columns.size(); ++col)
                m_params.CreateParam(m_columns[col].type, markerName(row, col), data::ptInput);
        }
        m_fullStatement = statementFor(m_rowsPerStatement);
    }

    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    void add(std::initializer_list<Variant> values)
    {
        if (values.size() != m_columns.size())
            throw rtl::Exception(u"Número de valores equivocado para "_s + m_table);
        int index = m_pending * static_cast<int>(m_columns.size());
        std::size_t col = 0;
        for (const Variant &value : values) {
            data::TParam &param = m_params.Items(index++);
            param.setValue(value);
            param.setDataType(m_columns[col++].type);
        }
        if (++m_pending == m_rowsPerStatement)
            flush();
    }

    // Sends the rows still waiting. Call once after the last add.
    void finish()
    {
        if (m_pending > 0)
            flush();
    }

private:
    static QString markerName(int row, std::size_t col)
    {
        return u"P"_s + QString::number(row) + u'_' + QString::number(col);
    }

    QString statementFor(int rows) const
    {
        QStringList names;
        for (const Column &column : m_columns)
            names.append(column.name);
        QString text = u"INSERT INTO "_s + m_table + u" ("_s + names.join(u", "_s) + u") VALUES "_s;
        for (int row = 0; row < rows; ++row) {
            text += row == 0 ? u"("_s : u", ("_s;
            for (std::size_t col = 0; col < m_columns.size(); ++col) {
                if (col > 0)
                    text += u", "_s;
                text += u':' + markerName(row, col);
            }
            text += u')';
        }
        return text;
    }

    void flush()
    {
        // Markers beyond the rows of a short last statement are not in its
        // text, so their stale values are never sent.
        const QString statement = m_pending == m_rowsPerStatement ? m_fullStatement : statementFor(m_pending);
        try {
            m_connection.ExecSQL(statement, m_params);
        } catch (rtl::Exception &e) {
            e.setMessage(u"Cannot fill "_s + m_table + u": "_s + e.Message());
            throw;
        }
        m_pending = 0;
    }

    data::TADConnection &m_connection;
    QString m_table;
    std::vector<Column> m_columns;
    int m_rowsPerStatement;
    int m_pending = 0;
    data::TParams m_params;
    QString m_fullStatement;
};

inline Variant smallint(int value)
{
    return Variant(static_cast<std::int16_t>(value));
}

inline Variant text(const QString &value)
{
    return Variant(value);
}

inline Variant dateValue(QDate day)
{
    return Variant::fromDate(rtl::fromQDate(day));
}

} // namespace appserver::demo
