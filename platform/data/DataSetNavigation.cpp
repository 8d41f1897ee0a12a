// The dataset's cursor: moving, locating, the client-side filter and its view, calculated fields.
#include "DataSet.h"

#include "FilterExpression_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

// Keeps a cursor over m_view, the list of indexes into m_records that pass the filter; m_current
// is a position in that list, not a record index. A move first settles a pending edit through
// checkBrowse, then moveTo stores the position, recalculates the row and signals the change. A
// change of filter rebuilds the list through refilter, which puts the cursor on the first row.
// Filter and calculation handlers see a record through m_buffer and m_state, which are borrowed
// for the call and put back by scope guards.
QStringList splitFieldNames(const QString &names)
{
    QStringList result;
    for (const QString &part : names.split(u';')) {
        const QString name = rtl::Trim(part);
        if (!name.isEmpty())
            result.append(name);
    }
    return result;
}

// A null matches only a null. The options count for text fields alone: with loPartialKey and
// loCaseInsensitive the key "Ab" finds "abc", while a partial key 12 does not find the integer
// 123.
bool keyMatches(const TField &field, const Variant &value, const Variant &key, int options)
{
    const bool valueNull = value.isEmptyOrNull();
    const bool keyNull = key.isEmptyOrNull();
    if (valueNull || keyNull)
        return valueNull && keyNull;
    if (isTextType(field.DataType()) && (options & (TDataSet::loCaseInsensitive | TDataSet::loPartialKey)) != 0) {
        const Qt::CaseSensitivity cs = (options & TDataSet::loCaseInsensitive) != 0 ? Qt::CaseInsensitive
                                                                                    : Qt::CaseSensitive;
        const QString text = value.toString();
        const QString wanted = key.toString();
        return (options & TDataSet::loPartialKey) != 0 ? text.startsWith(wanted, cs) : text.compare(wanted, cs) == 0;
    }
    try {
        return value == key;
    } catch (const rtl::EVariantTypeCastError &) {
        // A key that does not convert to the field's kind matches nothing.
        return false;
    }
}

} // namespace

// An edit or insert in which nothing was modified is cancelled, not posted. Callers run this
// before they read m_view or m_current, since settling the edit comes before the move.
void TDataSet::checkBrowse()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

// Does no range check: callers pass a valid position, or -1 for an empty view. The position is
// stored before calculate, which reads it to find the row.
void TDataSet::moveTo(int viewIndex)
{
    m_current = viewIndex;
    calculate();
    Q_EMIT dataChanged();
}

void TDataSet::First()
{
    checkBrowse();
    m_bof = true;
    // On an empty view both ends are reported at once, so a loop that runs until m_eof does not
    // start.
    m_eof = m_view.empty();
    moveTo(m_view.empty() ? -1 : 0);
}

void TDataSet::Last()
{
    checkBrowse();
    m_eof = true;
    m_bof = m_view.empty();
    // The size is cast before the subtraction, so an empty view gives -1 and not a huge unsigned
    // number.
    moveTo(static_cast<int>(m_view.size()) - 1);
}

void TDataSet::Next()
{
    checkBrowse();
    if (m_eof)
        return;
    m_bof = false;
    // Stepping past the end only raises m_eof; the cursor stays on the last row and nothing is
    // signalled. With three rows, the third Next after First leaves m_current at 2.
    if (m_current + 1 < static_cast<int>(m_view.size()))
        moveTo(m_current + 1);
    else
        m_eof = true;
}

void TDataSet::Prior()
{
    checkBrowse();
    if (m_bof)
        return;
    m_eof = false;
    if (m_current > 0)
        moveTo(m_current - 1);
    else
        m_bof = true;
}

bool TDataSet::IsEmpty() const
{
    // During an insert the dataset does not count as empty, even when no row is in the view.
    return m_state != dsInsert && m_view.empty();
}

int TDataSet::RecordCount() const
{
    return static_cast<int>(m_view.size());
}

int TDataSet::RecNo() const
{
    return m_current + 1;
}

void TDataSet::setRecNo(int recNo)
{
    checkBrowse();
    // Counted from 1 and tested after checkBrowse, so the count is the one left by the settled
    // edit. A number out of range leaves the cursor where it is.
    if (recNo < 1 || recNo > RecordCount())
        return;
    m_bof = false;
    m_eof = false;
    moveTo(recNo - 1);
}

bool TDataSet::Locate(const QString &keyFields, const Variant &keyValues, int options)
{
    checkBrowse();
    const QStringList names = splitFieldNames(keyFields);
    if (names.isEmpty())
        raiseError(u"Locate needs at least one key field"_s);
    std::vector<const TField *> fields;
    for (const QString &name : names)
        fields.push_back(&FieldByName(name));

    variant::VariantArray keys;
    if (fields.size() == 1) {
        // One key field takes either a plain value or an array of one element.
        keys.push_back(keyValues.isArray() && keyValues.arrayLength() == 1 ? keyValues.at(0) : keyValues);
    } else {
        if (!keyValues.isArray() || keyValues.arrayLength() != static_cast<int>(fields.size()))
            raiseError(u"Locate on %1 fields needs an array of %1 values"_s.arg(fields.size()));
        keys = keyValues.elements();
    }

    // Searches in view order, so rows hidden by the filter are not found and the first match wins.
    // Without a match the cursor is not moved.
    for (std::size_t v = 0; v < m_view.size(); ++v) {
        const std::size_t record = m_view[v];
        bool all = true;
        for (std::size_t k = 0; k < fields.size() && all; ++k) {
            const TField &field = *fields[k];
            all = keyMatches(field, m_records.value(record, static_cast<std::size_t>(field.Index())), keys[k], options);
        }
        if (all) {
            m_bof = false;
            m_eof = false;
            moveTo(static_cast<int>(v));
            return true;
        }
    }
    return false;
}

void TDataSet::setFilter(const QString &expression)
{
    std::unique_ptr<FilterExpression> parsed;
    // Parsed before any member changes, so an exception here leaves the old filter in force. Blank
    // text leaves the pointer null, meaning no expression.
    if (!rtl::Trim(expression).isEmpty())
        parsed = FilterExpression::parse(expression);
    const bool applied = Active() && m_filtered;
    if (applied)
        checkBrowse();
    QString previousText = std::exchange(m_filterText, expression);
    // After the swap, parsed holds the previous expression, which lets the handler below swap it
    // back.
    std::swap(m_filterExpression, parsed);
    if (applied) {
        try {
            refilter();
        } catch (...) {
            m_filterText = std::move(previousText);
            std::swap(m_filterExpression, parsed);
            throw;
        }
    }
}

void TDataSet::setFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    if (Active())
        checkBrowse();
    // Set before refilter, because passesFilter reads it for every record.
    m_filtered = filtered;
    if (Active()) {
        try {
            refilter();
        } catch (...) {
            m_filtered = !filtered;
            throw;
        }
    }
}

void TDataSet::setOnFilterRecord(std::function<bool(TDataSet &)> predicate)
{
    const bool applied = Active() && m_filtered;
    if (applied)
        checkBrowse();
    m_onFilterRecord = std::move(predicate);
    if (applied)
        refilter();
}

void TDataSet::refilter()
{
    rebuildView();
    calculateVisible();
    m_bof = true;
    m_eof = m_view.empty();
    moveTo(m_view.empty() ? -1 : 0);
}

void TDataSet::rebuildView()
{
    // Built aside, so a filter that throws leaves the old view and generation untouched. If record
    // 1 of four fails, the view becomes 0, 2, 3.
    std::vector<std::size_t> view;
    view.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (passesFilter(i))
            view.push_back(i);
    }
    m_view = std::move(view);
    ++m_viewGeneration;
}

bool TDataSet::passesFilter(std::size_t record)
{
    if (!m_filtered)
        return true;
    // Expression and predicate must both accept the record; the predicate is not called for one
    // the expression rejects.
    if (m_filterExpression) {
        const bool matches = m_filterExpression->matches([&](const QString &name) {
            return m_records.value(record, static_cast<std::size_t>(FieldByName(name).Index()));
        });
        if (!matches)
            return false;
    }
    if (m_onFilterRecord) {
        // The predicate reads the fields of the record under test.
        const TDataSetState saved = m_state;
        RecordValues savedBuffer = std::exchange(m_buffer, m_records.record(record));
        m_state = dsFilter;
        // Also runs when the predicate throws, so the dataset does not stay in dsFilter with
        // another record's values in m_buffer.
        const auto restore = qScopeGuard([&] {
            m_state = saved;
            m_buffer = std::move(savedBuffer);
        });
        return m_onFilterRecord(*this);
    }
    return true;
}

void TDataSet::calculateInto(RecordValues &values)
{
    if (!m_onCalcFields)
        return;
    const bool any = std::any_of(m_fields.begin(), m_fields.end(), [](const auto &f) { return f->Calculated(); });
    if (!any)
        return;
    // Field reads and writes go to m_buffer while the handler runs.
    const bool ownBuffer = &values == &m_buffer;
    if (!ownBuffer)
        std::swap(m_buffer, values);
    const TDataSetState saved = m_state;
    // Swapping back is what delivers the results to the caller's values, and it happens on an
    // exception too.
    const auto restore = qScopeGuard([&] {
        m_state = saved;
        if (!ownBuffer)
            std::swap(m_buffer, values);
    });
    // Cleared first, so a field the handler does not set ends up null instead of keeping its
    // former result.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i]->Calculated())
            m_buffer[i] = Variant::Null();
    }
    m_state = dsCalcFields;
    m_onCalcFields(*this);
}

void TDataSet::calculateStored(std::size_t record)
{
    if (!m_onCalcFields
        || std::none_of(m_fields.begin(), m_fields.end(), [](const auto &f) { return f->Calculated(); }))
        return;
    RecordValues values = m_records.record(record);
    // Runs after calculateInto's own guard has swapped the results back into values.
    const auto writeBack = qScopeGuard([&] { m_records.assign(record, values); });
    calculateInto(values);
}

void TDataSet::calculate()
{
    // Outside dsBrowse, or without a current row, nothing is calculated.
    if (m_state == dsBrowse && m_current >= 0)
        calculateStored(m_view[static_cast<std::size_t>(m_current)]);
}

void TDataSet::calculateVisible()
{
    if (!m_onCalcFields)
        return;
    for (const std::size_t record : m_view)
        calculateStored(record);
}

void TDataSet::setOnCalcFields(std::function<void(TDataSet &)> handler)
{
    m_onCalcFields = std::move(handler);
    if (m_state == dsBrowse) {
        calculateVisible();
        Q_EMIT dataChanged();
    }
}

} // namespace data
