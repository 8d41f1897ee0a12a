// The model's cells read from the dataset on demand, reset or refreshed by the data source's notifications.
#include "DataSetModel.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/Exceptions.h"

namespace ui {

namespace {

// Presents a data source's dataset as table rows and columns for a view. Every notification of the
// source lands in follow, which compares the dataset with the snapshot taken by the last reload
// and either resets the model or only announces changed cells, then reports the current row. Row
// count and column bindings come from that snapshot, while cell values are read live through
// fieldAt, so both sides are checked before a cell is read. Numeric field types are told apart
// here only to align their cells right.
bool isNumericType(data::TFieldType type)
{
    switch (type) {
    case data::ftSmallint:
    case data::ftInteger:
    case data::ftWord:
    case data::ftFloat:
    case data::ftCurrency:
    case data::ftBCD:
    case data::ftAutoInc:
    case data::ftLargeint:
    case data::ftFMTBcd:
    case data::ftLongWord:
    case data::ftShortint:
    case data::ftByte:
    case data::ftExtended:
    case data::ftSingle:
        return true;
    default:
        return false;
    }
}

} // namespace

DataSetModel::DataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

DataSetModel::~DataSetModel() = default;

void DataSetModel::setDataSource(data::TDataSource *source)
{
    // Setting the same source again keeps the connections and the snapshot, so no reset disturbs
    // the view.
    if (source == m_source)
        return;
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    if (source != nullptr) {
        m_connections.push_back(connect(source, &data::TDataSource::dataChanged, this, &DataSetModel::follow));
        m_connections.push_back(connect(source, &data::TDataSource::stateChanged, this, &DataSetModel::follow));
        m_connections.push_back(connect(source, &data::TDataSource::dataSetChanged, this, &DataSetModel::follow));
        // A QPointer is already null when destroyed is emitted, so follow then finds no dataset
        // and empties the model if rows were showing.
        m_connections.push_back(connect(source, &QObject::destroyed, this, &DataSetModel::follow));
    }
    reload();
    Q_EMIT currentRowChanged(currentRow());
}

data::TDataSet *DataSetModel::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

// Resets even when the new list equals the old one, so the bindings are always looked up afresh.
void DataSetModel::setColumns(std::vector<Column> columns)
{
    m_columns = std::move(columns);
    reload();
    Q_EMIT currentRowChanged(currentRow());
}

bool DataSetModel::needsReload() const
{
    const data::TDataSet *ds = dataSet();
    const bool active = ds != nullptr && ds->Active();
    // The generation counts only while the dataset is open, as reload stores 0 for a closed one.
    // If the shown dataset is destroyed, both pointers read null, but a true m_active against the
    // new false still forces the reset.
    return ds != m_shown || active != m_active || (active && ds->ViewGeneration() != m_generation);
}

void DataSetModel::follow()
{
    if (needsReload()) {
        reload();
    } else if (m_rows > 0 && !m_bindings.empty()) {
        // A move or a changed value: the view repaints what it shows.
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_bindings.size()) - 1));
    }
    Q_EMIT currentRowChanged(currentRow());
}

void DataSetModel::reload()
{
    // The whole snapshot changes between beginResetModel and endResetModel, because views drop
    // their indexes and ask for the new counts around that pair.
    beginResetModel();
    data::TDataSet *ds = dataSet();
    m_shown = ds;
    m_active = ds != nullptr && ds->Active();
    m_generation = m_active ? ds->ViewGeneration() : 0;
    // Kept until the next reset: rowCount must not change under a view that has not been told.
    m_rows = m_active ? ds->RecordCount() : 0;
    m_bindings.clear();
    if (m_columns.empty()) {
        if (ds != nullptr) {
            for (int i = 0; i < ds->FieldCount(); ++i)
                m_bindings.push_back({ds->Fields(i).FieldName(), QString(), i});
        }
    } else {
        for (const Column &column : m_columns) {
            // Persistent fields exist while the dataset is closed: their
            // labels title the columns before the first opening.
            const data::TField *field = ds != nullptr ? ds->FindField(column.fieldName) : nullptr;
            // A column whose field is not found stays in place with index -1, so it keeps its
            // header and shows empty cells.
            m_bindings.push_back({column.fieldName, column.title, field != nullptr ? field->Index() : -1});
        }
    }
    endResetModel();
}

// Works on m_shown, not dataSet(), because the stored indexes belong to the dataset of the last
// reset. The range is checked again as the field count may have shrunk since then.
data::TField *DataSetModel::fieldAt(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_bindings.size()) || !m_shown)
        return nullptr;
    const int fieldIndex = m_bindings[static_cast<std::size_t>(column)].fieldIndex;
    if (fieldIndex < 0 || fieldIndex >= m_shown->FieldCount())
        return nullptr;
    return &m_shown->Fields(fieldIndex);
}

int DataSetModel::currentRow() const
{
    const data::TDataSet *ds = dataSet();
    if (ds == nullptr || !ds->Active() || ds->State() == data::dsInsert)
        return -1;
    // RecNo counts from 1, so record 1 is row 0, and a RecNo of 0 gives -1, the value for no row.
    return ds->RecNo() - 1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_bindings.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return QVariant();
    // A field is returned only when m_shown is not null, which the display branch below relies on.
    const data::TField *field = fieldAt(index.column());
    if (field == nullptr)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The dataset may have lost rows before its notification arrives.
        if (index.row() >= m_shown->RecordCount())
            return QVariant();
        try {
            return field->displayTextOf(m_shown->valueAt(index.row() + 1, field->Index()));
        } catch (const rtl::Exception &) {
            // A value that does not convert shows as nothing, as the grid
            // must not stop painting.
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter)
                                   | (isNumericType(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_bindings.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return QVariant();
    // The title is tried first, then the field's label, then the bound name, which is what remains
    // when the field cannot be found.
    const Binding &binding = m_bindings[static_cast<std::size_t>(section)];
    if (!binding.title.isEmpty())
        return binding.title;
    if (const data::TField *field = fieldAt(section))
        return field->DisplayLabel();
    return binding.fieldName;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without Qt::ItemIsEditable, views open no editor on these cells.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace ui
