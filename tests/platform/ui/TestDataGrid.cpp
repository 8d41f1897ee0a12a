// The data grid on its real view: columns, rows following the dataset, the cursor moved by clicks and keys.
#include "platform/ui/DataGrid.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataSetModel.h"
#include "tests/common/TestMessageBoxes.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using data::TFieldDef;
using variant::Variant;

namespace {

// A dataset over rows given by the test.
class RowsDataSet : public data::TDataSet
{
public:
    using ResultSet = data::TDataSet::ResultSet;
    // InternalOpen hands out a copy of this, so a test fills it before Open. Edits and deletes
    // made through the dataset leave it untouched, and the next Open brings the same rows back.
    ResultSet source;

protected:
    ResultSet InternalOpen() override { return source; }
};

// Gives back a definition with these four members set and the rest at their defaults. An omitted
// size is 0 and an omitted label is empty.
TFieldDef def(const QString &name, data::TFieldType type, int size = 0, const QString &label = {})
{
    TFieldDef d;
    d.name = name;
    d.dataType = type;
    d.size = size;
    d.displayLabel = label;
    return d;
}

// Employees as the candidate lists hold them: code, name, start date.
std::vector<TFieldDef> employeeFields()
{
    // The code is a float field, so the tests can show both a whole code and one with a fraction.
    // Just the string field carries a size.
    return {def(u"cod_empl"_s, data::ftFloat, 0, u"Identificación"_s),
            def(u"nom_empl"_s, data::ftString, 25, u"Nombres"_s),
            def(u"fec_ingr"_s, data::ftDateTime, 0, u"Fecha Ingreso"_s)};
}

// ID integer and TIP "A"/"B" alternating, for the rows 1..count.
RowsDataSet::ResultSet numbered(int count)
{
    // ID equals the record number as long as nothing is edited, filtered or deleted, so a test can
    // read the position from the cell. With count 4 the rows are 1 A, 2 B, 3 A, 4 B, and a filter
    // on A keeps 1 and 3.
    RowsDataSet::ResultSet result;
    result.fields = {def(u"ID"_s, data::ftInteger), def(u"TIP"_s, data::ftString, 1)};
    for (int i = 1; i <= count; ++i)
        result.rows.push_back({Variant(i), Variant(i % 2 == 1 ? u"A"_s : u"B"_s)});
    return result;
}

class DataGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wiring is done while the dataset is closed and the grid has no columns. What the
        // grid shows later in a test therefore comes from its following the dataset's changes.
        source.setDataSet(&dataSet);
        grid.setDataSource(&source);
        grid.resize(400, 300);
    }

    // Needed before simulated clicks and keys, which depend on a laid out, active window. The
    // ASSERT returns from this helper alone: a timeout marks the test as failed, but the calling
    // test goes on.
    void showGrid()
    {
        grid.show();
        QApplication::setActiveWindow(&grid);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    }

    // Reads the model's display role. An invalid QVariant turns into an empty QString, which is
    // why the tests compare null and missing cells with QString().
    QString cell(int row, int column) const { return grid.model()->data(grid.model()->index(row, column)).toString(); }
    QString title(int column) const { return grid.model()->headerData(column, Qt::Horizontal).toString(); }
    // Collects the texts from the top row down, so one comparison checks the number of rows, their
    // order and their contents.
    std::vector<QString> column(int c) const
    {
        std::vector<QString> texts;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            texts.push_back(cell(row, c));
        return texts;
    }
    // The row must be visible in the 400 x 300 grid, because visualRect gives the cell's place on
    // screen. That rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the grid itself.
    void clickRow(int row)
    {
        const QRect rect = grid.visualRect(grid.model()->index(row, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The order of these three matters: members are destroyed in reverse, so the grid goes first,
    // then the source it is bound to, then the dataset behind that source.
    RowsDataSet dataSet;
    data::TDataSource source;
    ui::TDBGrid grid;
};

TEST_F(DataGridTest, PersistentColumnsTitledByDisplayLabelsShowDisplayText)
{
    // Fields added before Open are persistent, which lets the grid title its columns while the
    // dataset is still closed.
    for (const TFieldDef &field : employeeFields())
        dataSet.addField(field);
    dataSet.source.fields = employeeFields();
    // The rows cover a number with a fraction and one without, a date at midnight and one with a
    // time, and a record made of nulls.
    dataSet.source.rows = {
        {Variant(1001.5), Variant(u"Ana María"_s), Variant::fromDate(rtl::EncodeDate(2024, 1, 15))},
        {Variant(79500123.0), Variant(u"Luis"_s),
         Variant::fromDate(rtl::EncodeDate(2024, 1, 15) + rtl::EncodeTime(10, 30, 0, 0))},
        {Variant::Null(), Variant::Null(), Variant::Null()},
    };
    grid.Columns().Add(u"cod_empl"_s);
    // The name is given in capitals while the field is nom_empl, so the title and the cells
    // checked below prove that the lookup ignores case. The 64 is the width read back from the
    // view.
    grid.Columns().Add(u"NOM_EMPL"_s, QString(), 64);
    grid.Columns().Add(u"fec_ingr"_s, u"Ingreso"_s);
    grid.Columns().Add(u"box_mail"_s);

    // Closed: the persistent fields already title the columns.
    ASSERT_EQ(grid.model()->columnCount(), 4);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(title(0), u"Identificación"_s);

    dataSet.Open();
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(title(0), u"Identificación"_s);
    EXPECT_EQ(title(1), u"Nombres"_s);
    EXPECT_EQ(title(2), u"Ingreso"_s);
    // A column whose field the dataset lacks shows its name and no cells.
    EXPECT_EQ(title(3), u"box_mail"_s);
    EXPECT_EQ(cell(0, 3), QString());

    EXPECT_EQ(column(0), (std::vector<QString>{u"1001.5"_s, u"79500123"_s, QString()}));
    EXPECT_EQ(column(1), (std::vector<QString>{u"Ana María"_s, u"Luis"_s, QString()}));
    // The time is written when the value has one: midnight gives the date alone, 10:30 adds the
    // hours, minutes and seconds.
    EXPECT_EQ(column(2), (std::vector<QString>{u"15/01/2024"_s, u"15/01/2024 10:30:00"_s, QString()}));
    EXPECT_EQ(grid.columnWidth(1), 64);

    // The role holds a set of flags that may also carry a vertical part, so the checks test single
    // bits and do not compare the whole value.
    const auto alignment = [&](int c) {
        return grid.model()->data(grid.model()->index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    EXPECT_TRUE(alignment(0) & Qt::AlignRight);
    EXPECT_TRUE(alignment(1) & Qt::AlignLeft);
}

TEST_F(DataGridTest, WithoutColumnsEveryFieldShows)
{
    // No persistent fields and no grid columns here: both the fields and the columns arise from
    // opening the dataset.
    dataSet.source.fields = employeeFields();
    dataSet.source.rows = {{Variant(7.0), Variant(u"Eva"_s), Variant::fromDate(rtl::EncodeDate(2023, 12, 31))}};
    dataSet.Open();
    ASSERT_EQ(grid.model()->columnCount(), 3);
    EXPECT_EQ(title(1), u"Nombres"_s);
    EXPECT_EQ(cell(0, 2), u"31/12/2023"_s);

    // Fields made on open go with the closing.
    dataSet.Close();
    EXPECT_EQ(grid.model()->columnCount(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(DataGridTest, ColumnsOutOfRangeRaise)
{
    grid.Columns().Add(u"ID"_s);
    // With one column the valid index is 0, so 1 and -1 are the nearest values on either side that
    // must raise.
    EXPECT_EQ(grid.Columns().Items(0).FieldName(), u"ID"_s);
    EXPECT_EQ(grid.Columns().Items(0).Index(), 0);
    EXPECT_THROW(grid.Columns().Items(1), rtl::EIndexOutOfRange);
    EXPECT_THROW(grid.Columns().Items(-1), rtl::EIndexOutOfRange);
}

TEST_F(DataGridTest, RowsFollowOpenCloseFilterPostAndDelete)
{
    dataSet.source = numbered(4);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    dataSet.Open();
    EXPECT_EQ(column(0), (std::vector<QString>{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));

    // The filter text is set while filtering is off, and setFiltered then applies it. The later
    // change to 'B' happens with filtering on and must take effect by itself.
    dataSet.setFilter(u"TIP = 'A'"_s);
    dataSet.setFiltered(true);
    EXPECT_EQ(column(0), (std::vector<QString>{u"1"_s, u"3"_s}));
    // The same number of rows, other records.
    dataSet.setFilter(u"TIP = 'B'"_s);
    EXPECT_EQ(column(0), (std::vector<QString>{u"2"_s, u"4"_s}));
    dataSet.setFiltered(false);
    EXPECT_EQ(grid.model()->rowCount(), 4);

    // Record numbers start at 1 and model rows at 0, so record 2 is the row read as cell(1, 0).
    dataSet.setRecNo(2);
    dataSet.Edit();
    dataSet.FieldByName(u"ID"_s).setAsInteger(20);
    EXPECT_EQ(cell(1, 0), u"20"_s); // shown while editing
    dataSet.Post();
    EXPECT_EQ(cell(1, 0), u"20"_s);
    // The cursor is still on the posted record, so the row showing 20 is the one that goes.
    dataSet.Delete();
    EXPECT_EQ(column(0), (std::vector<QString>{u"1"_s, u"3"_s, u"4"_s}));

    dataSet.Close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
    // Reopening fetches the rows from source again, which the post and the delete did not change:
    // four rows, not three.
    dataSet.Open();
    EXPECT_EQ(grid.model()->rowCount(), 4);
}

TEST_F(DataGridTest, CurrentRowFollowsTheCursor)
{
    dataSet.source = numbered(6);
    dataSet.Open();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    // ID 4 is the fourth record, so the view's current row must be 3.
    ASSERT_TRUE(dataSet.Locate(u"ID"_s, Variant(4)));
    EXPECT_EQ(grid.currentIndex().row(), 3);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(3, QModelIndex()));
    dataSet.Last();
    EXPECT_EQ(grid.currentIndex().row(), 5);
    // The cursor stands on ID 6, which passes this filter as the third of 2, 4 and 6. Row 0 is
    // expected all the same: turning the filter on puts the cursor on the first record.
    dataSet.setFilter(u"TIP = 'B'"_s);
    dataSet.setFiltered(true);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    dataSet.Next();
    EXPECT_EQ(grid.currentIndex().row(), 1);
    // One selected row means that the moves left no earlier row selected.
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
}

TEST_F(DataGridTest, ClickAndKeysMoveTheCursor)
{
    dataSet.source = numbered(6);
    dataSet.Open();
    showGrid();
    clickRow(3);
    EXPECT_EQ(dataSet.RecNo(), 4);
    EXPECT_EQ(dataSet.FieldByName(u"ID"_s).AsInteger(), 4);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(3, QModelIndex()));
    // The key starts from where the click left the cursor, record 4, so Down must give 5.
    // Ctrl+Home then goes back to the first record.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(dataSet.RecNo(), 5);
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(dataSet.RecNo(), 1);
}

TEST_F(DataGridTest, ClickWhileEditingPostsThenMoves)
{
    dataSet.source = numbered(4);
    dataSet.Open();
    showGrid();
    dataSet.Edit();
    // Changes record 1 without posting. The click on another row has to post it first, so that the
    // value is kept when the cursor leaves.
    dataSet.FieldByName(u"TIP"_s).setAsString(u"C"_s);
    clickRow(2);
    // Lets work that the click may have queued finish before the state is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(dataSet.State(), data::dsBrowse);
    EXPECT_EQ(dataSet.RecNo(), 3);
    EXPECT_EQ(cell(0, 1), u"C"_s);
    EXPECT_EQ(grid.currentIndex().row(), 2);
}

TEST_F(DataGridTest, RefusedMoveShowsTheErrorAndStays)
{
    // The required flag is what makes the post fail once the field is cleared. Both fields are
    // declared, matching the two that numbered returns.
    dataSet.addField(def(u"ID"_s, data::ftInteger)).setRequired(true);
    dataSet.addField(def(u"TIP"_s, data::ftString, 1));
    dataSet.source = numbered(4);
    dataSet.Open();
    showGrid();
    dataSet.Edit();
    dataSet.FieldByName(u"ID"_s).Clear();

    // Must exist before the click, because the error is shown while the click is being handled,
    // and the text is read from it afterwards.
    const testing_env::ScopedMessageBoxes boxes(IDOK);
    clickRow(3);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"Field 'ID' must have a value."_s);
    EXPECT_EQ(dataSet.State(), data::dsEdit);
    // The view has to agree with the dataset: the click aimed at row 3, yet both stay on the first
    // record, which is still in edit.
    EXPECT_EQ(dataSet.RecNo(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 0);
}

// The selected row looks the same with and without the focus: the frame
// shows where the keys go, also on an empty grid.
TEST(DataGridFocus, TabbingInAndOutShowsOnTheFrame)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(5, 5, 100, 22);
    RowsDataSet rows;
    rows.source = numbered(3);
    data::TDataSource source;
    source.setDataSet(&rows);
    auto *grid = new ui::TDBGrid(&window);
    grid->setDataSource(&source);
    grid->setGeometry(5, 35, 300, 150);
    window.resize(320, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    rows.Open();
    edit->setFocus(Qt::OtherFocusReason);

    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    // Samples the middle of the left edge and the middle of the bottom edge. The result equals
    // focused if both pixels have the highlight colour, so the unequal checks need just one of
    // them to differ.
    const auto frame = [grid] {
        const QImage shot = grid->grab().toImage();
        return std::vector<QColor>{shot.pixelColor(0, shot.height() / 2),
                                   shot.pixelColor(shot.width() / 2, shot.height() - 1)};
    };
    const std::vector<QColor> focused(2, highlight);
    EXPECT_NE(frame(), focused);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(frame(), focused);
    rows.Close();
    EXPECT_EQ(frame(), focused);
    // Tab must leave the grid for the next widget and not step between cells, even with the
    // dataset closed.
    QTest::keyClick(grid, Qt::Key_Tab);
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_NE(frame(), focused);
}

TEST_F(DataGridTest, HundredThousandRows)
{
    constexpr int kRows = 100000;
    dataSet.source = numbered(kRows);
    grid.Columns().Add(u"ID"_s);
    grid.Columns().Add(u"TIP"_s);
    // Shown before Open, so a visible view has to take in all the rows at once.
    showGrid();
    dataSet.Open();
    ASSERT_EQ(grid.model()->rowCount(), kRows);
    EXPECT_EQ(cell(kRows - 1, 0), u"100000"_s);
    dataSet.Last();
    EXPECT_EQ(grid.currentIndex().row(), kRows - 1);
    // Draws the grid with the cursor on the last row, after the view has had to move there.
    EXPECT_FALSE(grid.grab().isNull());
    dataSet.setFilter(u"TIP = 'A'"_s);
    dataSet.setFiltered(true);
    // The odd numbers carry 'A', which is half of the even total: 50000 rows.
    EXPECT_EQ(grid.model()->rowCount(), kRows / 2);
}

} // namespace
