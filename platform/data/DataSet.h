// TDataSet and TDataSource: records held in memory and the platform's dataset protocol that every dataset follows.
#pragma once

#include "ColumnStore.h"
#include "DataTypes.h"
#include "Field.h"

#include "platform/variant/Variant.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace data {

class FilterExpression;

// A change waiting to reach its store (cached updates, a client dataset's
// change log): the record's values now and as they were read.
struct RecordChange
{
    TUpdateStatus status = usUnmodified;
    RecordValues values;
    RecordValues original;
};

// A navigable set of records held in memory, with the platform's dataset
// protocol: open/close, a current record, fields, locate, filter, editing
// states and notifications. Subclasses say where the records come from
// (InternalOpen) and where posted changes go (InternalApplyChange).
//
// Fields are either persistent (declared with addField before opening;
// opening then keeps only the source columns they name, and a data field
// whose column is missing raises EDatabaseError) or, without persistent
// fields, made from the source's columns on open and dropped on close.
//
// Navigation works on the records that pass the filter. Eof is true after
// Next on the last record, after Last and on an empty dataset; Bof after
// First or Prior on the first record. Moving (and Locate, Append, Insert,
// changing the filter) while editing posts a modified record first and
// cancels an unmodified one.
class TDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    // The component name (messages name the dataset by it).
    QString Name() const { return objectName(); }
    void setName(const QString &name) { setObjectName(name); }
    QObject *Owner() const { return parent(); }

    // Persistent fields; raises EDatabaseError while the dataset is open.
    TField &addField(const TFieldDef &def);
    int FieldCount() const;
    TField &Fields(int index) const;
    TField *FindField(const QString &name) const;
    // Raises EDatabaseError ("QryX: Field 'NAME' not found").
    TField &FieldByName(const QString &name) const;

    bool Active() const { return m_state != dsInactive; }
    void setActive(bool active);
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    // Records that pass the filter.
    int RecordCount() const;
    // 1-based position of the current record among them; 0 when empty.
    int RecNo() const;
    void setRecNo(int recNo);

    // Moves to the first record whose fields "A;B;C" equal the values (one
    // value, or an array with one element per field) by Variant equality;
    // Null matches Null, a value that does not convert matches nothing. The
    // options apply to text fields. Returns false and stays put when none
    // matches; raises EDatabaseError for an unknown field or a wrong number
    // of values.
    enum LocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
    bool Locate(const QString &keyFields, const variant::Variant &keyValues, int options = 0);

    // Client-side filter: an expression over field names such as
    // "cod_pais > 0" or "TIP = 'A' and NUM >= 3" (comparisons = <> < > <= >=
    // against numbers, quoted texts and other fields; and, or, not,
    // parentheses; "is null", "is not null"), and/or a predicate. Only
    // applied while Filtered is true. A malformed expression raises
    // EDatabaseError when it is set, an unknown field when it is applied
    // (the previous filter then stays). A Null never compares, and a text
    // that does not convert to the other side's number does not match.
    // Changing the filter goes to the first record.
    void setFilter(const QString &expression);
    const QString &Filter() const { return m_filterText; }
    void setFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }
    void setOnFilterRecord(std::function<bool(TDataSet &)> predicate);

    // Editing. Append and Insert start a new record (at the end / before the
    // current one), Edit changes the current one; Post stores it (checking
    // required fields: "Field 'X' must have a value"), Cancel drops it.
    // Delete removes the current record. All raise EDatabaseError when the
    // dataset is not open, and Edit/Delete on an empty dataset.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_modified; }

    // Calculated fields are computed for every visible record on open and on
    // a change of filter, for the current record after every move and post,
    // and for the record being edited after each field write; the handler
    // may write only calculated fields (others raise "Field 'X' cannot be
    // modified"), and they are Null until it does.
    void setOnCalcFields(std::function<void(TDataSet &)> handler);
    // Called after Append/Insert have made the new record.
    void setOnNewRecord(std::function<void(TDataSet &)> handler);

    // Read access for report engines and grids: values of any visible record
    // without moving the cursor.
    variant::Variant valueAt(int recNo, int fieldIndex) const;
    // Grows whenever the visible records may have changed as a set (open,
    // close, filter, post, delete), so that a view can tell new rows from a
    // mere cursor move or a value change when dataChanged arrives.
    quint64 ViewGeneration() const { return m_viewGeneration; }

    // Used by TField.
    variant::Variant currentValue(int fieldIndex) const;
    void setCurrentValue(int fieldIndex, const variant::Variant &value);

Q_SIGNALS:
    void stateChanged();
    // The current record moved or its values changed.
    void dataChanged();
    void afterOpen();
    void beforeClose();
    void afterPost();

protected:
    struct ResultSet
    {
        ResultSet() = default;
        ResultSet(std::vector<TFieldDef> fieldDefs, std::vector<RecordValues> records)
            : fields(std::move(fieldDefs))
            , rows(std::move(records))
        {
        }

        std::vector<TFieldDef> fields;
        std::vector<RecordValues> rows;
        // Or the records already by column, one per field (rows given as well
        // come after them).
        std::optional<ColumnStore> columns;
    };

    // The records of a new opening, with the source's column definitions.
    virtual ResultSet InternalOpen() = 0;
    virtual void InternalClose() {}
    // A posted insert, edit or delete. Raising refuses the change: the
    // dataset stays in its editing state (a delete is not done). Values the
    // store assigns (auto-increment fields) may be written into change.values.
    virtual void InternalApplyChange(RecordChange &change);

    // For subclasses that load or empty records themselves while open.
    void replaceRecords(std::vector<RecordValues> rows);
    void appendRecordValues(RecordValues values);
    std::size_t storedRecordCount() const { return m_records.size(); }
    RecordValues storedRecord(std::size_t index) const { return m_records.record(index); }
    variant::Variant storedValue(std::size_t index, std::size_t field) const { return m_records.value(index, field); }
    // Writes a stored record in place; storedRecordsChanged must follow
    // before the dataset is used again.
    void assignStoredRecord(std::size_t index, const RecordValues &values) { m_records.assign(index, values); }
    // After stored records were written in place: browsing again, the view
    // rebuilt, at the first record (as replaceRecords leaves it).
    void storedRecordsChanged();
    // Opens on the given definitions and rows without calling InternalOpen.
    void openWith(ResultSet result);
    // The field definitions as the dataset now has them.
    std::vector<TFieldDef> fieldDefsOfFields() const;

private:
    void setState(TDataSetState state);
    // Starts a new record that Post will store at `position` of the records.
    void beginInsert(int position);
    void rebuildView();
    // The view after Post stored `record` (new, or edited in place): only
    // that record is tested against the filter.
    void updateViewAfterPost(std::size_t record, bool inserted);
    void moveTo(int viewIndex);
    void calculate();
    void checkActive() const;
    // Posts a modified edit, cancels an unmodified one.
    void checkBrowse();
    bool passesFilter(std::size_t record);
    // Runs OnCalcFields on the values of one record (or on m_buffer).
    void calculateInto(RecordValues &values);
    // The same on a stored record, written back to its columns.
    void calculateStored(std::size_t record);
    void calculateVisible();
    // Rebuilds the view after a change of filter and goes to the first record.
    void refilter();
    void positionAt(std::size_t record, int fallbackViewIndex);
    [[noreturn]] void raiseError(const QString &message) const;

    std::vector<std::unique_ptr<TField>> m_fields;
    bool m_persistentFields = false;
    ColumnStore m_records;
    std::vector<std::size_t> m_view; // records that pass the filter
    quint64 m_viewGeneration = 0;
    int m_current = -1;    // index into m_view
    RecordValues m_buffer; // record being edited, inserted, calculated or filtered
    int m_insertAt = -1;
    TDataSetState m_state = dsInactive;
    bool m_eof = true;
    bool m_bof = true;
    bool m_modified = false;
    QString m_filterText;
    std::unique_ptr<FilterExpression> m_filterExpression;
    std::function<bool(TDataSet &)> m_onFilterRecord;
    bool m_filtered = false;
    std::function<void(TDataSet &)> m_onCalcFields;
    std::function<void(TDataSet &)> m_onNewRecord;
};

// Links data-aware controls to a dataset and forwards its notifications.
class TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(QObject *owner = nullptr);

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    TDataSetState State() const;

Q_SIGNALS:
    void stateChanged();
    void dataChanged();
    void dataSetChanged();

private:
    TDataSet *m_dataSet = nullptr;
    QMetaObject::Connection m_state;
    QMetaObject::Connection m_data;
    QMetaObject::Connection m_destroyed;
};

} // namespace data
