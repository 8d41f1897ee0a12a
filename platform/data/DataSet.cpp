// The dataset protocol over the column store: fields, navigation, Locate, filters, editing, calculated fields.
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

std::unique_ptr<TField> makeField(TDataSet &dataSet, const TFieldDef &def, const QString &name)
{
    auto field = std::make_unique<TField>(dataSet, name, def.dataType, def.size, def.kind);
    field->setRequired(def.required);
    field->setFixedChar(def.fixedChar || def.dataType == ftFixedChar || def.dataType == ftFixedWideChar);
    field->setDisplayLabel(def.displayLabel);
    field->setAutoGenerateValue(def.autoGenerate);
    field->setReadOnly(def.readOnly);
    return field;
}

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
        return (options & TDataSet::loPartialKey) != 0 ? text.startsWith(wanted, cs)
                                                       : text.compare(wanted, cs) == 0;
    }
    try {
        return value == key;
    } catch (const rtl::EVariantTypeCastError &) {
        // A key that does not convert to the field's kind matches nothing.
        return false;
    }
}

bool isCutText(const TField &field)
{
    switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: return field.Size() > 0;
    default: return false;
    }
}

// A source column converted to a persistent field's type.
ColumnStore::Column coerceColumn(const TField &field, ColumnStore::Column source)
{
    // A column already of the field's type is taken as it is.
    const std::uint16_t type = field.keptType();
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

void TDataSet::raiseError(const QString &message) const
{
    if (Name().isEmpty())
        throw EDatabaseError(message);
    throw EDatabaseError(Name() % u": "_s % message);
}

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

void TDataSet::Open()
{
    if (Active())
        return;
    openWith(InternalOpen());
}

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
            for (int n = 1; std::any_of(created.begin(), created.end(),
                                        [&](const auto &f) { return rtl::SameText(f->FieldName(), name); });
                 ++n)
                name = def.name % u'_' % QString::number(n);
            auto field = makeField(*this, def, name);
            field->m_index = static_cast<int>(created.size());
            created.push_back(std::move(field));
        }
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
    m_state = dsBrowse;
    try {
        rebuildView();
        calculateVisible();
    } catch (...) {
        m_records.clear();
        m_view.clear();
        if (!m_persistentFields)
            m_fields.clear();
        m_state = dsInactive;
        throw;
    }
    m_current = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    Q_EMIT stateChanged();
    Q_EMIT afterOpen();
    Q_EMIT dataChanged();
}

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
    if (!m_persistentFields)
        m_fields.clear();
    setState(dsInactive);
}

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
    m_eof = m_view.empty();
    moveTo(m_view.empty() ? -1 : 0);
}

void TDataSet::Last()
{
    checkBrowse();
    m_eof = true;
    m_bof = m_view.empty();
    moveTo(static_cast<int>(m_view.size()) - 1);
}

void TDataSet::Next()
{
    checkBrowse();
    if (m_eof)
        return;
    m_bof = false;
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
        keys.push_back(keyValues.isArray() && keyValues.arrayLength() == 1 ? keyValues.at(0) : keyValues);
    } else {
        if (!keyValues.isArray() || keyValues.arrayLength() != static_cast<int>(fields.size()))
            raiseError(u"Locate on %1 fields needs an array of %1 values"_s.arg(fields.size()));
        keys = keyValues.elements();
    }

    for (std::size_t v = 0; v < m_view.size(); ++v) {
        const std::size_t record = m_view[v];
        bool all = true;
        for (std::size_t k = 0; k < fields.size() && all; ++k) {
            const TField &field = *fields[k];
            all = keyMatches(field, m_records.value(record, static_cast<std::size_t>(field.Index())), keys[k],
                             options);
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
    if (!rtl::Trim(expression).isEmpty())
        parsed = FilterExpression::parse(expression);
    const bool applied = Active() && m_filtered;
    if (applied)
        checkBrowse();
    QString previousText = std::exchange(m_filterText, expression);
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
    const auto restore = qScopeGuard([&] {
        m_state = saved;
        if (!ownBuffer)
            std::swap(m_buffer, values);
    });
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
    const auto writeBack = qScopeGuard([&] { m_records.assign(record, values); });
    calculateInto(values);
}

void TDataSet::calculate()
{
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

void TDataSet::setOnNewRecord(std::function<void(TDataSet &)> handler)
{
    m_onNewRecord = std::move(handler);
}

void TDataSet::Append()
{
    checkBrowse();
    beginInsert(static_cast<int>(m_records.size()));
}

void TDataSet::Insert()
{
    checkBrowse();
    beginInsert(m_current >= 0 ? static_cast<int>(m_view[static_cast<std::size_t>(m_current)])
                               : static_cast<int>(m_records.size()));
}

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
    m_modified = false;
    calculateInto(m_buffer);
    Q_EMIT dataChanged();
}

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
    change.values.resize(m_fields.size(), Variant::Null());

    std::size_t record = 0;
    if (inserting) {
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
    rebuildView();
    positionAt(record, previous);
    calculate();
    Q_EMIT stateChanged();
    Q_EMIT afterPost();
    Q_EMIT dataChanged();
}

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
    InternalApplyChange(change);
    m_records.erase(record);
    const int previous = m_current;
    rebuildView();
    m_current = m_view.empty() ? -1 : std::min(previous, static_cast<int>(m_view.size()) - 1);
    m_bof = m_view.empty();
    m_eof = m_view.empty();
    calculate();
    Q_EMIT dataChanged();
}

Variant TDataSet::valueAt(int recNo, int fieldIndex) const
{
    if (recNo < 1 || recNo > RecordCount())
        throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(recNo));
    const std::size_t field = static_cast<std::size_t>(Fields(fieldIndex).Index());
    if (m_state == dsEdit && recNo - 1 == m_current)
        return m_buffer[field];
    return m_records.value(m_view[static_cast<std::size_t>(recNo - 1)], field);
}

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

void TDataSet::setCurrentValue(int fieldIndex, const Variant &value)
{
    const TField &field = Fields(fieldIndex);
    const std::size_t index = static_cast<std::size_t>(field.Index());
    switch (m_state) {
    case dsCalcFields:
        if (!field.Calculated())
            throw EDatabaseError(u"Field '%1' cannot be modified"_s.arg(field.DisplayLabel()));
        m_buffer[index] = value;
        return;
    case dsEdit:
    case dsInsert:
        if (field.Calculated())
            throw EDatabaseError(u"Field '%1' cannot be modified"_s.arg(field.DisplayLabel()));
        m_buffer[index] = value;
        m_modified = true;
        calculateInto(m_buffer);
        Q_EMIT dataChanged();
        return;
    default:
        raiseError(u"Dataset not in edit or insert mode"_s);
    }
}

void TDataSet::InternalApplyChange(RecordChange &change)
{
    Q_UNUSED(change);
}

void TDataSet::replaceRecords(std::vector<RecordValues> rows)
{
    checkActive();
    ColumnStore records;
    records.reset(m_fields.size());
    records.appendRows(std::move(rows));
    m_buffer.clear();
    m_modified = false;
    m_insertAt = -1;
    m_records = std::move(records);
    setState(dsBrowse);
    refilter();
}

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
    if (m_current < 0 && m_state == dsBrowse) {
        m_bof = true;
        m_eof = false;
        moveTo(0);
    }
}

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
