// A read-only table model over a dataset's visible records that copies nothing, so any size shows at the same cost.
#pragma once

#include "platform/data/DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <vector>

namespace ui {

// A read-only table model over the visible records of a data source's
// dataset: one row per record that passes the filter, one column per bound
// field, cells as the field's DisplayText. Nothing is copied: cells are read
// from the dataset when the view asks for them, so a dataset of any size
// costs the same to show.
//
// The model follows the data source: a new dataset, open, close, a change of
// filter, a post or a delete reset it; a cursor move or a changed value only
// refreshes the cells; after each notification currentRowChanged tells the
// row of the dataset's current record.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A bound field; an empty title shows the field's DisplayLabel.
    struct Column
    {
        QString fieldName;
        QString title;
    };

    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    data::TDataSource *dataSource() const { return m_source; }
    void setDataSource(data::TDataSource *source);
    // The data source's dataset, or none.
    data::TDataSet *dataSet() const;

    // The columns to show; none shows every field of the dataset.
    void setColumns(std::vector<Column> columns);
    // The field a column shows, or none (no dataset, or no field of that
    // name: a closed dataset has only its persistent fields).
    data::TField *fieldAt(int column) const;
    // The dataset's current record as a row, -1 when there is none.
    int currentRow() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    void follow();
    void reload();
    bool needsReload() const;

    struct Binding
    {
        QString fieldName;
        QString title;
        int fieldIndex = -1; // into the dataset's fields, -1 when missing
    };

    QPointer<data::TDataSource> m_source;
    std::vector<Column> m_columns;
    // What the model shows, fixed at the last reset.
    std::vector<Binding> m_bindings;
    QPointer<data::TDataSet> m_shown;
    bool m_active = false;
    quint64 m_generation = 0;
    int m_rows = 0;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace ui
