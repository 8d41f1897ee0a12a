// The data grid's columns, default widths, title font, and the cursor kept in step with the dataset's.
#include "DataGrid.h"

#include "Application.h"
#include "DataSetModel.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/Exceptions.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>

namespace ui {

namespace {

// Characters a column of the field's type needs by default, as the
// platform's fields size themselves.
int defaultChars(const data::TField &field)
{
    switch (field.DataType()) {
    case data::ftString:
    case data::ftFixedChar:
    case data::ftWideString:
    case data::ftFixedWideChar:
        // A size of 0 still gives one character, and a size of 200 is cut to 30 so that one long
        // text doesn't fill the grid.
        return std::clamp(field.Size(), 1, 30);
    case data::ftDate:
    case data::ftTime:
        return 10;
    case data::ftDateTime:
    case data::ftTimeStamp:
        return 18;
    case data::ftBoolean:
        return 5;
    default:
        return 10;
    }
}

constexpr int kCellPadding = 8;
// The least width, in pixels, of a column that has neither a width of its own nor a field.
constexpr int kUnboundWidth = 64;

} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_columns([this] { applyColumns(); })
{
    m_model = new DataSetModel(this);
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One whole selected row at a time mirrors the dataset's single current record.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // Tab moves the focus on to the next control instead of the next cell.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);

    // One half of the two-way link: the dataset's moves arrive here, and the user's moves leave
    // through currentChanged. m_following and m_moving keep one from setting off the other again.
    connect(m_model, &DataSetModel::currentRowChanged, this, &TDBGrid::followCursor);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Widths are worked out once the fields are known, not again on every
        // filter, so that a user's resizing stays.
        bool known = false;
        for (int column = 0; column < m_model->columnCount() && !known; ++column)
            known = m_model->fieldAt(column) != nullptr;
        if (known && !m_fieldsKnown)
            applyWidths();
        m_fieldsKnown = known;
    });
}

TDBGrid::~TDBGrid() = default;

data::TDataSource *TDBGrid::DataSource() const
{
    return m_model->dataSource();
}

void TDBGrid::setDataSource(data::TDataSource *source)
{
    // Cleared before the model gets the source, so that the first reset with known fields works
    // out the widths again for it.
    m_fieldsKnown = false;
    m_model->setDataSource(source);
}

QFont TDBGrid::TitleFont() const
{
    return horizontalHeader()->font();
}

void TDBGrid::setTitleFont(const QFont &font)
{
    horizontalHeader()->setFont(font);
    // Titles count towards the default widths, so a new title font measures every column again and
    // replaces widths the user has dragged.
    applyWidths();
}

void TDBGrid::applyColumns()
{
    std::vector<DataSetModel::Column> columns;
    columns.reserve(static_cast<std::size_t>(m_columns.Count()));
    for (int i = 0; i < m_columns.Count(); ++i) {
        const TColumn &column = m_columns.Items(i);
        columns.push_back({column.FieldName(), column.TitleCaption()});
    }
    // The model must have the new columns before the widths are applied, since defaultWidth reads
    // titles and fields from it.
    m_model->setColumns(std::move(columns));
    applyWidths();
}

int TDBGrid::defaultWidth(int column) const
{
    const QFontMetrics cells = fontMetrics();
    const QFontMetrics titles(horizontalHeader()->font());
    const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int titleWidth = titles.horizontalAdvance(title) + kCellPadding;
    // The column's pixel width wins, then its width in characters, then the field's default. With
    // an average character of 7 pixels, 12 characters give 12 * 7 + 8 = 92. Only the field's
    // default and the unbound width are widened to fit the title.
    if (column < m_columns.Count()) {
        const TColumn &c = m_columns.Items(column);
        if (c.Width() > 0)
            return c.Width();
        if (c.WidthInChars() > 0)
            return c.WidthInChars() * cells.averageCharWidth() + kCellPadding;
    }
    const data::TField *field = m_model->fieldAt(column);
    if (field == nullptr)
        return std::max(kUnboundWidth, titleWidth);
    return std::max(defaultChars(*field) * cells.averageCharWidth() + kCellPadding, titleWidth);
}

void TDBGrid::applyWidths()
{
    for (int column = 0; column < m_model->columnCount(); ++column)
        setColumnWidth(column, defaultWidth(column));
}

void TDBGrid::followCursor(int row)
{
    // The dataset answering a move of the grid's own: the view is already
    // there and finishes its selection itself.
    if (m_moving && row == currentIndex().row())
        return;
    // While this is set, currentChanged doesn't send the row back to the dataset. The rollback
    // restores it on each return below.
    const QScopedValueRollback following(m_following, true);
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        // Without a valid row the grid shows no current cell, rather than one that stands for no
        // record.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    // Keeps the user's column while the row changes. With no current cell the column is -1 and
    // becomes 0, and one past the last column is brought back to it.
    const int column = std::max(currentIndex().column(), 0);
    if (m_model->columnCount() == 0)
        return;
    const QModelIndex target = m_model->index(row, std::min(column, m_model->columnCount() - 1));
    // A row that is already current and selected is left alone, so the view doesn't scroll
    // needlessly.
    if (currentIndex().row() != row || !selectionModel()->isRowSelected(row, QModelIndex())) {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(target);
    }
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid())
        return;
    const data::TDataSet *ds = m_model->dataSet();
    // RecNo counts from 1 and rows from 0, so row 4 is record 5. When they already agree there is
    // nothing to move.
    if (ds == nullptr || !ds->Active() || ds->RecNo() == current.row() + 1)
        return;
    if (ds->State() == data::dsEdit || ds->State() == data::dsInsert) {
        // Moving posts the pending edit, which reloads the model: not while
        // the view is still handling the click that changed the row.
        QMetaObject::invokeMethod(
            this, [this, row = current.row()] { moveDataSetTo(row); }, Qt::QueuedConnection);
        return;
    }
    moveDataSetTo(current.row());
}

void TDBGrid::moveDataSetTo(int row)
{
    // A queued call may run after the dataset was closed or lost rows, so everything is checked
    // again here.
    data::TDataSet *ds = m_model->dataSet();
    if (ds == nullptr || !ds->Active() || row >= ds->RecordCount())
        return;
    try {
        // Declared inside the try block, so m_moving is already restored when the handler calls
        // followCursor.
        const QScopedValueRollback moving(m_moving, true);
        ds->setRecNo(row + 1);
    } catch (const rtl::Exception &error) {
        // The move failed, so the grid goes back to the model's current row before the error is
        // shown.
        followCursor(m_model->currentRow());
        if (Application != nullptr)
            Application->ShowException(error);
    }
}

bool TDBGrid::event(QEvent *event)
{
    // The scroll area paints its frame here; the cells are the viewport's.
    const bool handled = QTableView::event(event);
    if (event->type() == QEvent::Paint && hasFocus() && frameWidth() > 0) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Active, QPalette::Highlight));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height; without
        // the adjustment its right and bottom edges would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return handled;
}

void TDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Repaints the grid itself, so that event draws the focus frame; focusOutEvent does the same
    // to remove it.
    update();
}

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    update();
}

void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Row height and default widths both come from the font's metrics: a font 16 pixels high
        // gives rows of 20.
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        applyWidths();
    }
}

} // namespace ui
