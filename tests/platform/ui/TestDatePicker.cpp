// The date picker driven by clicks and keys: where it opens, the text it writes, Escape, the edit's enabled state.
#include "platform/ui/DatePicker.h"

#include "tests/common/TestEnvironment.h"

#include "platform/rtl/DateFormat.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using ui::TZsFecha;

namespace {

// Differs from the pinned settings in the order of day and month alone, so a different result
// comes from that order.
rtl::TFormatSettings monthFirst()
{
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.ShortDateFormat = u"mm/dd/yyyy"_s;
    return s;
}

// A window with a date edit and its picker, as the process form lays them out.
class DatePickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new window. The edit and the picker are its children and go with it, so
        // the plain pointers below must not be deleted.
        window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        picker = new TZsFecha(window.get());
        // Binds the edit that the picker reads its starting date from, writes the picked text to
        // and follows in its enabled state.
        picker->setEdit(edit);
        layout->addWidget(edit);
        layout->addWidget(picker);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Sets the text first, because the picker reads it when it opens. The ASSERT leaves this
    // helper alone, so after a failure the calling test still runs on.
    void open(const QString &text)
    {
        edit->setText(text);
        QTest::mouseClick(picker, Qt::LeftButton);
        ASSERT_TRUE(picker->isCalendarVisible());
    }

    // QCalendarWidget offers no access to its day grid, so it is looked up among its children.
    // Keys are sent to this table, mouse clicks to its viewport.
    QTableView *days() { return picker->calendar()->findChild<QTableView *>(); }

    // The cell of a day of the month shown (days 8 to 22 appear once).
    QModelIndex cellOfDay(int day)
    {
        // Searches by displayed text and takes the first match from the top. That is why days
        // outside 8 to 22 could hit a neighbouring month's cell.
        QAbstractItemModel *model = days()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int col = 0; col < model->columnCount(); ++col) {
                const QModelIndex index = model->index(row, col);
                if (model->data(index).toString() == QString::number(day))
                    return index;
            }
        }
        // Nothing matched: callers check isValid before using the cell's rectangle.
        return QModelIndex();
    }

    std::unique_ptr<QWidget> window;
    QLineEdit *edit = nullptr;
    TZsFecha *picker = nullptr;
};

struct OpenCase
{
    const char *name;
    // Chooses the settings in force while the picker opens: month before day if true, the pinned
    // ones if false.
    bool monthFirst;
    QString text;
    QDate shown; // invalid: today
};

class DatePickerOpens : public DatePickerTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(DatePickerOpens, OnTheEditsDateOrToday)
{
    const OpenCase &c = GetParam();
    // Must be in place before open, since the text is read under these settings. "03/10/2024"
    // gives 10 March with the month first.
    const testing_env::ScopedFormatSettings settings(c.monthFirst ? monthFirst() : testing_env::pinnedSettings());
    open(c.text);
    EXPECT_EQ(picker->calendar()->selectedDate(), c.shown.isValid() ? c.shown : QDate::currentDate());
    // Opening alone must not rewrite the edit, not even when its text is no date and the calendar
    // falls back to today.
    EXPECT_EQ(edit->text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(DatePicker, DatePickerOpens,
                         ::testing::Values(OpenCase{"day_first", false, u"10/03/2024"_s, QDate(2024, 3, 10)},
                                           OpenCase{"month_first", true, u"03/10/2024"_s, QDate(2024, 3, 10)},
                                           OpenCase{"end_of_february_leap", false, u"29/02/2024"_s, QDate(2024, 2, 29)},
                                           OpenCase{"no_such_day", false, u"31/02/2024"_s, QDate()},
                                           OpenCase{"month_first_text_under_day_first", false, u"03/25/2024"_s,
                                                    QDate()},
                                           OpenCase{"empty", false, QString(), QDate()},
                                           OpenCase{"not_a_date", false, u"mañana"_s, QDate()}),
                         [](const ::testing::TestParamInfo<OpenCase> &row) { return std::string(row.param.name); });

// What a locale without a numeric short date gave before its settings fell
// back to numbers: a month name, which StrToDate cannot read.
rtl::TFormatSettings monthName()
{
    // Starts from the pinned settings and replaces the short date format alone, so the other
    // separators and names stay as they are.
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.ShortDateFormat = u"d mmm yyyy"_s;
    return s;
}

struct PickCase
{
    const char *name;
    // A function and not a finished value, so the settings are built when the test body calls it.
    rtl::TFormatSettings (*settings)();
    QString before;
    QString picked; // a week after, by the arrow keys
};

class DatePickerKeys : public DatePickerTest, public ::testing::WithParamInterface<PickCase>
{
};

TEST_P(DatePickerKeys, EnterWritesTheRegionalTextAndFocusesTheEdit)
{
    const PickCase &c = GetParam();
    const testing_env::ScopedFormatSettings settings(c.settings());
    // Listens from before the calendar opens, so a signal sent too early would raise the count
    // above one.
    QSignalSpy picked(picker, &TZsFecha::datePicked);
    open(c.before);
    // Down moves the selection by one row of the calendar, which is seven days: 10 March becomes
    // 17 March, and 28 December 2023 becomes 4 January 2024. Enter then takes the selected day.
    QTest::keyClick(days(), Qt::Key_Down);
    QTest::keyClick(days(), Qt::Key_Enter);

    EXPECT_FALSE(picker->isCalendarVisible());
    EXPECT_EQ(edit->text(), c.picked);
    EXPECT_EQ(picker->DateText(), c.picked);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toString(), c.picked);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The text reads back as the picked day, as the date edits' checks read it.
    rtl::TDateTime value = 0;
    EXPECT_TRUE(rtl::TryStrToDateTime(edit->text(), value));
    // The edit's text is read as a date with time and the expected text as a date alone, so
    // equality also shows that no time was written.
    EXPECT_EQ(value, rtl::StrToDate(c.picked));
}

INSTANTIATE_TEST_SUITE_P(
    DatePicker, DatePickerKeys,
    ::testing::Values(PickCase{"day_first", testing_env::pinnedSettings, u"10/03/2024"_s, u"17/03/2024"_s},
                      PickCase{"month_first", monthFirst, u"03/10/2024"_s, u"03/17/2024"_s},
                      PickCase{"across_the_year_end", testing_env::pinnedSettings, u"28/12/2023"_s, u"04/01/2024"_s},
                      // Numbers in the format's order, never "17 Mar 2024".
                      PickCase{"month_name_format", monthName, u"10/03/2024"_s, u"17/03/2024"_s}),
    [](const ::testing::TestParamInfo<PickCase> &row) { return std::string(row.param.name); });

TEST_F(DatePickerTest, ClickOnADayPicksIt)
{
    QSignalSpy picked(picker, &TZsFecha::datePicked);
    open(u"10/03/2024"_s);
    const QModelIndex day = cellOfDay(15);
    ASSERT_TRUE(day.isValid());
    // visualRect is in viewport coordinates, so the click has to be sent to the viewport. A single
    // click picks and closes, without Enter.
    QTest::mouseClick(days()->viewport(), Qt::LeftButton, {}, days()->visualRect(day).center());

    EXPECT_FALSE(picker->isCalendarVisible());
    EXPECT_EQ(edit->text(), u"15/03/2024"_s);
    EXPECT_EQ(picked.count(), 1);
}

TEST_F(DatePickerTest, EscapeClosesWithoutChange)
{
    QSignalSpy picked(picker, &TZsFecha::datePicked);
    open(u"10/03/2024"_s);
    // Moves the selection to 11 March first, so Escape has a pending change to discard.
    QTest::keyClick(days(), Qt::Key_Right);
    QTest::keyClick(days(), Qt::Key_Escape);

    EXPECT_FALSE(picker->isCalendarVisible());
    EXPECT_EQ(edit->text(), u"10/03/2024"_s);
    // Nothing was picked, so the picker's own text stays empty although the edit holds a date.
    EXPECT_TRUE(picker->DateText().isEmpty());
    EXPECT_EQ(picked.count(), 0);
}

TEST_F(DatePickerTest, FollowsTheEditsEnabledState)
{
    EXPECT_TRUE(picker->isEnabled());
    // The picker is not told directly: it has to notice the change on the edit it is bound to.
    edit->setEnabled(false);
    EXPECT_FALSE(picker->isEnabled());
    // A click on a disabled button opens nothing.
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_FALSE(picker->isCalendarVisible());
    edit->setEnabled(true);
    EXPECT_TRUE(picker->isEnabled());

    // Bound to an edit that is already disabled.
    QLineEdit other(window.get());
    other.setEnabled(false);
    // No change of state follows the binding here, so setEdit itself must take over the edit's
    // current one.
    picker->setEdit(&other);
    EXPECT_FALSE(picker->isEnabled());
    // The local edit is destroyed at the end of this test, before the fixture's picker, so it is
    // unbound first.
    picker->setEdit(nullptr);
}

} // namespace
