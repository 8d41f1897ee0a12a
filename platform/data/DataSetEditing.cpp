// The dataset's editing states: new records, field writes, posting, cancelling and deleting.
#include "DataSet.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

void TDataSet::setOnNewRecord(std::function<void(TDataSet &)> handler)
{
    m_onNewRecord = std::move(handler);
}

// checkBrowse comes first because posting a pending record can change the number of records, and
// with it the insert position.
void TDataSet::Append()
{
    checkBrowse();
    beginInsert(static_cast<int>(m_records.size()));
}

void TDataSet::Insert()
{
    checkBrowse();
    // The position counts stored records, not visible ones: with m_view 0, 2, 5 and the cursor at
    // 1, the new record goes before stored record 2. Without a current record it goes to the end.
    beginInsert(m_current >= 0 ? static_cast<int>(m_view[static_cast<std::size_t>(m_current)])
                               : static_cast<int>(m_records.size()));
}

// Only m_buffer holds the new record until Post. m_current and m_view stay as they are, so Cancel
// returns to the record that was current before.
void TDataSet::beginInsert(int position)
{
    m_insertAt = position;
    m_buffer.assign(m_fields.size(), Variant::Null());
    setState(dsInsert);
    if (m_onNewRecord) {
        try {
            m_onNewRecord(*this);
        } catch (...) {
            Cancel();
            throw;
        }
    }
    // Values set by the handler pass through setCurrentValue, which marks the record modified.
    // Clearing the mark makes them defaults, so moving away from an otherwise untouched new record
    // cancels it and does not post it.
    m_modified = false;
    calculateInto(m_buffer);
    Q_EMIT dataChanged();
}

// Works on a copy, so the stored record keeps its old values for Post to hand on as original. A
// call during an edit or insert returns early, because copying again would lose the values typed
// so far.
void TDataSet::Edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (m_current < 0)
        raiseError(u"Cannot perform this operation on an empty dataset"_s);
    m_buffer = m_records.record(m_view[static_cast<std::size_t>(m_current)]);
    m_modified = false;
    setState(dsEdit);
}

// Checks required fields, offers the change to InternalApplyChange and only then touches the
// stored records. An error up to that point leaves state and buffer as they were, so the user can
// correct the record and post again.
void TDataSet::Post()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        raiseError(u"Dataset not in edit or insert mode"_s);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const TField &field = *m_fields[i];
        if (field.Required() && !field.ReadOnly() && !field.Calculated() && field.AutoGenerateValue() != arAutoInc
            && m_buffer[i].isEmptyOrNull())
            throw EDatabaseError(u"Field '%1' must have a value"_s.arg(field.DisplayLabel()));
    }

    const bool inserting = m_state == dsInsert;
    RecordChange change;
    change.status = inserting ? usInserted : usModified;
    change.values = m_buffer;
    if (!inserting)
        change.original = m_records.record(m_view[static_cast<std::size_t>(m_current)]);
    InternalApplyChange(change);
    // The subclass may have altered the list of values; the columns need one value per field.
    change.values.resize(m_fields.size(), Variant::Null());

    std::size_t record = 0;
    if (inserting) {
        // Keeps the position within 0 and the record count: with 5 records, 9 becomes 5.
        record = std::min(static_cast<std::size_t>(std::max(m_insertAt, 0)), m_records.size());
        m_records.insert(record, change.values);
    } else {
        record = m_view[static_cast<std::size_t>(m_current)];
        m_records.assign(record, change.values);
    }
    m_buffer.clear();
    m_modified = false;
    m_insertAt = -1;
    const int previous = m_current;
    m_state = dsBrowse;
    updateViewAfterPost(record, inserting);
    positionAt(record, previous);
    calculate();
    Q_EMIT stateChanged();
    Q_EMIT afterPost();
    Q_EMIT dataChanged();
}

// Relies on m_view being ascending. Inserting stored record 2 into view 0, 2, 5 first shifts the
// later entries to give 0, 3, 6, then adds the new one if it passes: 0, 2, 3, 6. An edit without a
// filter changes no entry.
void TDataSet::updateViewAfterPost(std::size_t record, bool inserted)
{
    // A predicate may look at more than the record, so it sees them all
    // again; an expression looks at the record alone.
    if (m_filtered && m_onFilterRecord) {
        rebuildView();
        return;
    }
    const auto place = std::lower_bound(m_view.begin(), m_view.end(), record);
    if (inserted) {
        // The records after the new one moved one place on.
        for (auto it = place; it != m_view.end(); ++it)
            ++*it;
        if (passesFilter(record))
            m_view.insert(place, record);
    } else if (m_filtered) {
        const bool shown = place != m_view.end() && *place == record;
        const bool passes = passesFilter(record);
        if (shown && !passes)
            m_view.erase(place);
        else if (!shown && passes)
            m_view.insert(place, record);
    }
    ++m_viewGeneration;
}

// If record 2 leaves view 0, 2, 5 while the cursor is at 1, the cursor stays at 1 and now shows
// record 5. Had the last record left, the cursor would move back to the new last one.
void TDataSet::positionAt(std::size_t record, int fallbackViewIndex)
{
    const auto found = std::lower_bound(m_view.begin(), m_view.end(), record);
    if (m_view.empty()) {
        m_current = -1;
    } else if (found != m_view.end() && *found == record) {
        m_current = static_cast<int>(found - m_view.begin());
    } else {
        // The record left the filter: stay at the same place in the view.
        m_current = std::clamp(fallbackViewIndex, 0, static_cast<int>(m_view.size()) - 1);
    }
    m_bof = m_view.empty();
    m_eof = m_view.empty();
}

void TDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    m_buffer.clear();
    m_modified = false;
    m_insertAt = -1;
    setState(dsBrowse);
    calculate();
    Q_EMIT dataChanged();
}

// During an insert this only drops the new record. During an edit the changes are dropped and the
// record is deleted as stored.
void TDataSet::Delete()
{
    checkActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    if (m_current < 0)
        raiseError(u"Cannot perform this operation on an empty dataset"_s);
    const std::size_t record = m_view[static_cast<std::size_t>(m_current)];
    RecordChange change;
    change.status = usDeleted;
    change.values = m_records.record(record);
    change.original = change.values;
    // Called before the erase, so that a refusal by exception keeps the record.
    InternalApplyChange(change);
    m_records.erase(record);
    const int previous = m_current;
    // Erasing moves later records down by one, so their indexes in the view must be renewed.
    rebuildView();
    // The cursor keeps its place and so shows the next record; deleting the last of three moves it
    // from 2 to 1.
    m_current = m_view.empty() ? -1 : std::min(previous, static_cast<int>(m_view.size()) - 1);
    m_bof = m_view.empty();
    m_eof = m_view.empty();
    calculate();
    Q_EMIT dataChanged();
}

void TDataSet::setCurrentValue(int fieldIndex, const Variant &value)
{
    const TField &field = Fields(fieldIndex);
    const std::size_t index = static_cast<std::size_t>(field.Index());
    switch (m_state) {
    case dsCalcFields:
        if (!field.Calculated())
            throw EDatabaseError(u"Field '%1' cannot be modified"_s.arg(field.DisplayLabel()));
        // Neither marks the record modified nor calls calculateInto, which would start the
        // calculation again from inside its own handler.
        m_buffer[index] = value;
        return;
    case dsEdit:
    case dsInsert:
        if (field.Calculated())
            throw EDatabaseError(u"Field '%1' cannot be modified"_s.arg(field.DisplayLabel()));
        m_buffer[index] = value;
        m_modified = true;
        // Calculated fields are renewed before dataChanged, so listeners see them agree with the
        // new value.
        calculateInto(m_buffer);
        Q_EMIT dataChanged();
        return;
    default:
        raiseError(u"Dataset not in edit or insert mode"_s);
    }
}

// The default accepts any change, so without an override posted records live in memory only.
void TDataSet::InternalApplyChange(RecordChange &change)
{
    Q_UNUSED(change);
}

} // namespace data
