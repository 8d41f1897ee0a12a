// TDBGrid, the platform's read-only data-aware grid over a data source's dataset.
#pragma once

#include "GridColumns.h"

#include <QFont>
#include <QTableView>

namespace data {
class TDataSource;
} // namespace data

namespace ui {

class DataSetModel;

// The platform's data-aware grid, read-only: it shows the visible records
// of its data source's dataset, one row per record, through a DataSetModel
// (cells are computed when painted, so 100 000 rows open as fast as 10).
//
// Columns are the persistent columns (field name, title, width) or, without
// any, every field of the dataset. Titles are the fields' DisplayLabel
// unless a column gives its own. The grid follows the dataset: it reloads on
// open, close, filter, post and delete, its current row follows the
// dataset's cursor, and selecting a row (click or keys) moves the cursor
// there (RecNo). A move the dataset refuses (a pending edit that cannot be
// posted) puts the grid back on the dataset's record and shows the error
// through the application object.
class TDBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    data::TDataSource *DataSource() const;
    void setDataSource(data::TDataSource *source);

    TDBGridColumns &Columns() { return m_columns; }
    const TDBGridColumns &Columns() const { return m_columns; }

    QFont TitleFont() const;
    void setTitleFont(const QFont &font);

    DataSetModel *dataSetModel() const { return m_model; }

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;
    // The frame is drawn in the highlight colour while the grid has the
    // focus: the selected row alone looks the same with and without it.
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyColumns();
    void applyWidths();
    void followCursor(int row);
    // Moves the dataset's cursor to a row the user chose.
    void moveDataSetTo(int row);
    int defaultWidth(int column) const;

    TDBGridColumns m_columns;
    DataSetModel *m_model = nullptr; // child of this grid
    bool m_following = false;        // the grid is moving to the dataset's record
    bool m_moving = false;           // the dataset is moving to the grid's row
    bool m_fieldsKnown = false;
};

} // namespace ui
