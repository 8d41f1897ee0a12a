// The dataset's fields, opening and closing, value access over the column store, and TDataSource.
#include "DataSet.h"

#include "FilterExpression_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace data {

namespace {

// Makes a field from its definition. The name comes separately because openWith may have renamed a
// repeated column. The caller must still set m_index to the field's place in m_fields, since
// columns and m_buffer are addressed by it.
std::unique_ptr<TField> makeField(TDataSet &dataSet, const TFieldDef &def, const QString &name)
{
    auto field = std::make_unique<TField>(dataSet, name, def.dataType, def.size, def.kind);
    field->setRequired(def.required);
    // The fixed-length types count as fixed even when the definition's flag is off.
    field->setFixedChar(def.fixedChar || def.dataType == ftFixedChar || def.dataType == ftFixedWideChar);
    field->setDisplayLabel(def.displayLabel);
    field->setAutoGenerateValue(def.autoGenerate);
    field->setReadOnly(def.readOnly);
    return field;
}

// True for a text type with a length limit. A Size() of 0 sets no limit, so coerceColumn then
// skips the length check.
bool isCutText(const TField &field)
{
    switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
        return field.Size() > 0;
    default:
        return false;
    }
}

// A source column converted to a persistent field's type.
ColumnStore::Column coerceColumn(const TField &field, ColumnStore::Column source)
{
    // A column already of the field's type is taken as it is.
    const std::uint16_t type = field.keptType();
    // With a limit of 10, a column whose longest text is 10 is moved over whole, while one with a
    // text of 12 goes value by value through coerce.
    if (type != variant::varEmpty && source.type() == type && !source.hasOthers()
        && (!isCutText(field) || source.longestText() <= static_cast<std::size_t>(field.Size())))
        return source;
    ColumnStore::Column column;
    column.reserve(source.size());
    for (std::size_t r = 0; r < source.size(); ++r)
        column.push(field.coerce(source.value(r)));
    return column;
}

} // namespace

TDataSet::TDataSet(QObject *owner)
    : QObject(owner)
{
}

TDataSet::~TDataSet() = default;

// Puts the component name before the message, as in "QryX: Field 'A' not found". A dataset without
// a name gives the bare message.
void TDataSet::raiseError(const QString &message) const
{
    if (Name().isEmpty())
        throw EDatabaseError(message);
    throw EDatabaseError(Name() % u": "_s % message);
}

// Declares a persistent field. Names must differ by more than case, which FindField relies on.
// From the first call on, openWith converts the source to the declared fields and Close keeps
// them. The returned reference survives further additions, because the vector holds pointers to
// the fields.
TField &TDataSet::addField(const TFieldDef &def)
{
    if (Active())
        raiseError(u"Cannot perform this operation on an open dataset"_s);
    if (def.name.isEmpty())
        raiseError(u"Field name missing"_s);
    if (FindField(def.name) != nullptr)
        raiseError(u"Duplicate field name '%1'"_s.arg(def.name));
    auto field = makeField(*this, def, def.name);
    field->m_index = static_cast<int>(m_fields.size());
    m_fields.push_back(std::move(field));
    m_persistentFields = true;
    return *m_fields.back();
}

int TDataSet::FieldCount() const
{
    return static_cast<int>(m_fields.size());
}

TField &TDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(index));
    return *m_fields[static_cast<std::size_t>(index)];
}

TField *TDataSet::FindField(const QString &name) const
{
    // Callers mostly spell the name as the field does; no two fields share a
    // name in any case, so an exact match is the one SameText would find.
    for (const auto &field : m_fields) {
        if (field->FieldName() == name)
            return field.get();
    }
    for (const auto &field : m_fields) {
        if (rtl::SameText(field->FieldName(), name))
            return field.get();
    }
    return nullptr;
}

TField &TDataSet::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (field == nullptr)
        raiseError(u"Field '%1' not found"_s.arg(name));
    return *field;
}

void TDataSet::setActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

// Does nothing when already open. InternalOpen runs before openWith touches fields or records, so
// an error there leaves both as they were.
void TDataSet::Open()
{
    if (Active())
        return;
    openWith(InternalOpen());
}

// Closes first, as subclasses may call it on an open dataset. Fields and columns are then built in
// locals and moved into the members once complete, so a missing column or failed conversion leaves
// the dataset closed with its persistent fields intact.
void TDataSet::openWith(ResultSet result)
{
    Close();

    // Rows given one by one go into columns first, each freed as it goes.
    if (!result.columns) {
        result.columns.emplace();
        result.columns->reset(result.fields.size());
    }
    result.columns->appendRows(std::move(result.rows));
    const std::size_t rowCount = result.columns->size();
    std::vector<ColumnStore::Column> source = result.columns->takeColumns();
    result.columns.reset();
    // Fills a field that has no source column, such as a calculated one, so that each field's
    // column has one entry per record.
    const auto nullColumn = [rowCount] {
        ColumnStore::Column column;
        column.reserve(rowCount);
        for (std::size_t r = 0; r < rowCount; ++r)
            column.pushNull();
        return column;
    };

    std::vector<std::unique_ptr<TField>> created;
    ColumnStore records;
    if (m_persistentFields) {
        // Persistent fields keep their own types: the source's columns are
        // converted to them one at a time (each freed once converted),
        // columns they do not name are dropped.
        std::vector<int> from(m_fields.size(), -1);
        // Names are matched for all fields before any column is converted. For fields A, C
        // (calculated) and B over a source with columns B, A, from becomes 1, -1, 0.
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const TField &field = *m_fields[i];
            if (field.Calculated())
                continue;
            const auto found = std::find_if(result.fields.begin(), result.fields.end(), [&](const TFieldDef &def) {
                return rtl::SameText(def.name, field.FieldName());
            });
            if (found == result.fields.end())
                raiseError(u"Field '%1' not found"_s.arg(field.FieldName()));
            from[i] = static_cast<int>(found - result.fields.begin());
        }
        std::vector<ColumnStore::Column> columns;
        columns.reserve(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const auto column = static_cast<std::size_t>(from[i]);
            // The sign is tested first because -1 turns into a huge index when cast. The second
            // test covers a source that brought fewer columns than definitions. Moving a column
            // out is possible because no two persistent fields share a name, so none is asked for
            // twice.
            if (from[i] < 0 || column >= source.size())
                columns.push_back(nullColumn());
            else
                columns.push_back(coerceColumn(*m_fields[i], std::exchange(source[column], {})));
        }
        records.setColumns(std::move(columns));
    } else {
        created.reserve(result.fields.size());
        for (const TFieldDef &def : result.fields) {
            // Two columns of one name (a join) become NAME and NAME_1.
            QString name = def.name;
            // The suffix is always added to the original name and counts up until it is free: ID,
            // ID, ID become ID, ID_1, ID_2. A source column really called ID_1 that comes after
            // two IDs becomes ID_1_1.
            for (int n = 1; std::any_of(created.begin(), created.end(),
                                        [&](const auto &f) { return rtl::SameText(f->FieldName(), name); });
                 ++n)
                name = def.name % u'_' % QString::number(n);
            auto field = makeField(*this, def, name);
            field->m_index = static_cast<int>(created.size());
            created.push_back(std::move(field));
        }
        // Surplus columns are dropped and missing ones filled with Null, so that column i belongs
        // to field i.
        source.resize(std::min(source.size(), created.size()));
        while (source.size() < created.size())
            source.push_back(nullColumn());
        records.setColumns(std::move(source));
    }

    if (!m_persistentFields)
        m_fields = std::move(created);
    m_records = std::move(records);
    m_buffer.clear();
    m_modified = false;
    m_insertAt = -1;
    // Set directly and not through setState, so that stateChanged goes out only after the view,
    // the calculated values and the cursor are ready.
    m_state = dsBrowse;
    try {
        rebuildView();
        calculateVisible();
    } catch (...) {
        // Applying the filter or calculating fields can raise, for example on a filter that names
        // an unknown field. The dataset goes back to closed; no signal is needed, as none
        // announced the opening.
        m_records.clear();
        m_view.clear();
        if (!m_persistentFields)
            m_fields.clear();
        m_state = dsInactive;
        throw;
    }
    // The cursor starts on the first visible record. With an empty view it is -1, and Bof and Eof
    // are both true.
    m_current = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    Q_EMIT stateChanged();
    Q_EMIT afterOpen();
    Q_EMIT dataChanged();
}

// Listeners of beforeClose and the subclass's InternalClose still find records and fields in
// place. What is left in m_buffer after them is dropped, not posted.
void TDataSet::Close()
{
    if (!Active())
        return;
    Q_EMIT beforeClose();
    InternalClose();
    m_records.clear();
    m_view.clear();
    ++m_viewGeneration;
    m_buffer.clear();
    m_current = -1;
    m_insertAt = -1;
    m_modified = false;
    m_bof = true;
    m_eof = true;
    // Fields made on opening are destroyed here, so pointers and references to them must not be
    // kept across a Close.
    if (!m_persistentFields)
        m_fields.clear();
    setState(dsInactive);
}

// Signals only a real change. Code that must finish its work before listeners run, such as
// openWith and Post, writes m_state itself.
void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void TDataSet::checkActive() const
{
    if (!Active())
        raiseError(u"Cannot perform this operation on a closed dataset"_s);
}

// Turns a 1-based position among the visible records into a stored record: with m_view 0, 2, 5,
// recNo 2 reads stored record 2 and recNo 3 reads stored record 5.
Variant TDataSet::valueAt(int recNo, int fieldIndex) const
{
    if (recNo < 1 || recNo > RecordCount())
        throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(recNo));
    const std::size_t field = static_cast<std::size_t>(Fields(fieldIndex).Index());
    // The record being edited shows its unposted values. A record being inserted has no place in
    // m_view yet, so it cannot be reached here.
    if (m_state == dsEdit && recNo - 1 == m_current)
        return m_buffer[field];
    return m_records.value(m_view[static_cast<std::size_t>(recNo - 1)], field);
}

// While calculating or filtering, the record in question sits in m_buffer, so handlers and
// predicates read that one and not the record under the cursor. With no current record the value
// is Null.
Variant TDataSet::currentValue(int fieldIndex) const
{
    const std::size_t field = static_cast<std::size_t>(Fields(fieldIndex).Index());
    switch (m_state) {
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsFilter:
        return m_buffer[field];
    case dsBrowse:
        if (m_current >= 0)
            return m_records.value(m_view[static_cast<std::size_t>(m_current)], field);
        return Variant::Null();
    default:
        return Variant::Null();
    }
}

// The new columns are built aside, one per field including calculated ones, and replace the old
// records only when complete.
void TDataSet::replaceRecords(std::vector<RecordValues> rows)
{
    checkActive();
    ColumnStore records;
    records.reset(m_fields.size());
    records.appendRows(std::move(rows));
    m_records = std::move(records);
    storedRecordsChanged();
}

// An edit in progress is discarded, not posted: its buffer and insert position belong to the
// records as they were before.
void TDataSet::storedRecordsChanged()
{
    checkActive();
    m_buffer.clear();
    m_modified = false;
    m_insertAt = -1;
    setState(dsBrowse);
    refilter();
}

// The record is stored even when the filter hides it; only the view leaves it out. Its index is
// the highest, so adding it at the end keeps m_view ascending, as the binary searches after a post
// require.
void TDataSet::appendRecordValues(RecordValues values)
{
    checkActive();
    m_records.append(values);
    const std::size_t record = m_records.size() - 1;
    if (!passesFilter(record))
        return;
    m_view.push_back(record);
    ++m_viewGeneration;
    calculateStored(record);
    // The first record to become visible in an empty view becomes the current one.
    if (m_current < 0 && m_state == dsBrowse) {
        m_bof = true;
        m_eof = false;
        moveTo(0);
    }
}

// The counterpart of makeField: reads back each property that it sets. Names are those the fields
// now bear, so a repeated column appears as ID_1.
std::vector<TFieldDef> TDataSet::fieldDefsOfFields() const
{
    std::vector<TFieldDef> defs;
    defs.reserve(m_fields.size());
    for (const auto &field : m_fields) {
        TFieldDef def;
        def.name = field->FieldName();
        def.dataType = field->DataType();
        def.size = field->Size();
        def.required = field->Required();
        def.fixedChar = field->FixedChar();
        def.kind = field->FieldKind();
        def.displayLabel = field->m_displayLabel;
        def.autoGenerate = field->AutoGenerateValue();
        def.readOnly = field->ReadOnly();
        defs.push_back(std::move(def));
    }
    return defs;
}

TDataSource::TDataSource(QObject *owner)
    : QObject(owner)
{
}

TDataSetState TDataSource::State() const
{
    return m_dataSet != nullptr ? m_dataSet->State() : dsInactive;
}

// The old state is taken before the switch, so going from one browsing dataset to another emits
// dataSetChanged but not stateChanged.
void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    const TDataSetState before = State();
    disconnect(m_state);
    disconnect(m_data);
    disconnect(m_destroyed);
    m_dataSet = dataSet;
    if (dataSet != nullptr) {
        m_state = connect(dataSet, &TDataSet::stateChanged, this, &TDataSource::stateChanged);
        m_data = connect(dataSet, &TDataSet::dataChanged, this, &TDataSource::dataChanged);
        // QObject emits destroyed from its own destructor, when the TDataSet part is already gone.
        // The pointer is therefore cleared before any signal, so that a listener asking State()
        // gets dsInactive and does not reach into the dying object.
        m_destroyed = connect(dataSet, &QObject::destroyed, this, [this] {
            disconnect(m_state);
            disconnect(m_data);
            disconnect(m_destroyed);
            m_dataSet = nullptr;
            Q_EMIT dataSetChanged();
            Q_EMIT stateChanged();
        });
    }
    Q_EMIT dataSetChanged();
    if (State() != before)
        Q_EMIT stateChanged();
}

} // namespace data
