// The process form driven through its real controls, logged in to the
// server class in-process over a demo database, on every backend; made the
// way the module's load entry point makes it.

#include "process/DNmCcont.h"
#include "process/UNmCcont.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/process/ModuleFixture.h"
#include "tests/process/StandInServer.h"
#include "tests/common/TestMessageBoxes.h"

#include "appserver/VIrAraduServer.h"
#include "library/UGnLibre.h"
#include "platform/data/DataSet.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Gauge.h"
#include "progress/UEstProc.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QAction>
#include <QToolButton>
#include <QScrollBar>
#include <QMessageBox>
#include <QMenu>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_env::ScopedMessageBoxes;
using variant::Variant;

namespace {

// The company the session is opened on and the one the fixture's SQL filters by. It is 16 bits
// wide because it goes into the smallint parameters; tests that need a second company switch the
// selector to 2.
constexpr std::int16_t kCompany = 1;
// The background expected of a disabled date edit; the white below belongs to an enabled one. Both
// are compared in expectDates.
const QColor kGrey(0xE9, 0xE9, 0xE9);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Built from a QDate, so the value is a whole day without hours. That lets it be compared for
// equality with the hire, expiry and calendar dates in the database; negative offsets are days
// back.
rtl::TDateTime today(int offset = 0)
{
    return rtl::fromQDate(QDate::currentDate().addDays(offset));
}

// The text follows the date format in force at the moment of the call. A test that changes the
// format settings has to call this after the change, not before.
QString dateText(int offset)
{
    return rtl::DateToStr(today(offset));
}

// Starts from the pinned settings and replaces just the short date pattern, so a case using it
// differs from the day-first cases in the order of day and month and in nothing else.
rtl::TFormatSettings monthFirst()
{
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.ShortDateFormat = u"mm/dd/yyyy"_s;
    return s;
}

// Reads the colour from the palette instead of grabbing pixels, so the check does not depend on
// how the style paints the edit's frame.
QColor baseColour(const QLineEdit *edit)
{
    return edit->palette().color(QPalette::Base);
}

// The form with its protected steps in reach.
class TestForm : public TFrmNmCcont
{
public:
    using TFrmNmCcont::CapturarParametros;
};

// Each test opens the form itself with openForm, after SetUp has prepared database, session and
// server factory. Test data is changed and counted through m_direct, while the form reads through
// its own connection; what the form shows is therefore compared with an answer it had no part in.
class FrmNmCcontTest : public testing_process::ModuleTest<TestForm>
{
protected:
    void SetUp() override
    {
        // The database has to exist before its configuration can be read, so a failure here ends
        // SetUp at once. The session opens on company 1, handed over as text as the session
        // globals keep it.
        ASSERT_NO_FATAL_FAILURE(createDatabaseAndSession(QString::number(kCompany)));
        // A local copy for the factory to capture by value: the factory is called later, when a
        // connection opens, and by then SetUp has returned.
        const appserver::ServerConfig config = database().serverConfig();
        suite::SDCOMConnection::setLocalServerFactory(
            [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
    }

    // A failed statement is a fatal failure, but it returns from this helper alone. The calling
    // test goes on unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
    void exec(const QString &statement, const data::TParams &params = data::TParams())
    {
        ASSERT_TRUE(testing_db::succeeds([&] { m_direct->ExecSQL(statement, params); })) << statement.toStdString();
    }

    // The company's calendar from today on: 'S' working, 'N' not, '-' no row.
    void setCalendar(const QString &days)
    {
        // The position in the text is the day's distance from today: "NS" makes today a day off
        // and tomorrow a working day. Days beyond the end of the text keep what they had, from the
        // demo data or from an earlier case.
        for (int offset = 0; offset < days.size(); ++offset) {
            data::TParams params;
            params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(kCompany);
            params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(today(offset));
            if (days.at(offset) == u'-') {
                exec(u"DELETE FROM GN_CALEN WHERE COD_EMPR = :E AND FEC_CALE = :F"_s, params);
            } else {
                // This parameter is added in the update branch alone, because the DELETE above has
                // no :L and its parameters should match its statement.
                params.CreateParam(data::ftString, u"L"_s, data::ptInput).setAsString(QString(days.at(offset)));
                // An UPDATE changes rows that exist and adds none, so the calendar must already
                // hold the day for 'S' or 'N' to take effect.
                exec(u"UPDATE GN_CALEN SET IND_LABO = :L WHERE COD_EMPR = :E AND FEC_CALE = :F"_s, params);
            }
        }
    }

    // Sets the notice days the probation list counts with, in the row of period 'A'. A Null leaves
    // the column NULL, which is how the case without configured days is made.
    void setNoticeDays(const Variant &days)
    {
        data::TParams params;
        data::TParam &value = params.CreateParam(data::ftSmallint, u"N"_s, data::ptInput);
        // For a null the parameter is created but gets no value, so the statement writes NULL.
        // Converting the null to an integer here would blur the difference between "none
        // configured" and zero.
        if (!days.isEmptyOrNull())
            value.setAsSmallInt(static_cast<std::int16_t>(days.toInteger()));
        params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(kCompany);
        exec(u"UPDATE NM_CVCON SET NUM_DIAS = :N WHERE COD_EMPR = :E AND TIP_PERI = 'A'"_s, params);
    }

    // Removes the whole row of one period, unlike a NULL in setNoticeDays, which keeps the row
    // without a number of days. Both periods, 'A' and 'T', have to go for neither list to find a
    // configuration.
    void deleteConfiguration(const QString &period)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(kCompany);
        params.CreateParam(data::ftString, u"P"_s, data::ptInput).setAsString(period);
        exec(u"DELETE FROM NM_CVCON WHERE COD_EMPR = :E AND TIP_PERI = :P"_s, params);
    }

    // What the lists must hold, asked of the database itself.
    int probationRows(rtl::TDateTime hired)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(kCompany);
        params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(hired);
        // Counts active contracts of type 'I' hired on exactly this day. The join leaves out a
        // contract without an employee row in the same company, and a hire date one day off counts
        // as nothing.
        return count(u"SELECT COUNT(*) FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR AND "
                     u"B.COD_EMPL = C.COD_EMPL AND C.IND_ACTI = 'A' AND C.TIP_CONT = 'I' AND B.COD_EMPR = :E AND "
                     u"C.FEC_INGR = :F"_s,
                     params);
    }

    // Both ends belong to the range, so passing the same day twice counts the contracts that
    // expire on that day. Contracts of type 'F' without a COD_TNOM are left out.
    int expiryRows(rtl::TDateTime from, rtl::TDateTime to)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(kCompany);
        params.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(from);
        params.CreateParam(data::ftDateTime, u"H"_s, data::ptInput).setAsDateTime(to);
        return count(u"SELECT COUNT(*) FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR AND "
                     u"B.COD_EMPL = C.COD_EMPL AND C.IND_ACTI = 'A' AND C.TIP_CONT = 'F' AND B.COD_EMPR = :E AND "
                     u"C.FEC_VENC BETWEEN :D AND :H AND C.COD_TNOM IS NOT NULL"_s,
                     params);
    }

    int count(const QString &statement, const data::TParams &params)
    {
        QSqlQuery query = m_direct->execute(statement, params);
        // Without a row the answer is -1, which no record count can equal. A test that first
        // requires the expectation to be above zero stops there too, instead of comparing with a
        // meaningless number.
        return query.next() ? query.value(0).toInt() : -1;
    }

    // Sends a real press and release to the widget, so the handler is reached through the button's
    // signal. A disabled button ignores it, which the run lock test relies on.
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Types into a date edit that has the focus, then tabs out of it.
    void typeAndLeave(QLineEdit *edit, const QString &text)
    {
        // The check of the date hangs on the edit losing the focus, so the focus must really be
        // there first; setting the text alone would not run it. When the text is a bad date the
        // caller needs a ScopedMessageBoxes in place before calling.
        edit->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        // Deletes the selected old text before typing, so even an empty new text leaves the edit
        // empty instead of keeping what it had.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        // The Tab is what runs the exit check. The assertion after it makes sure the focus moved
        // on, because otherwise a missing message would prove nothing.
        QTest::keyClick(edit, Qt::Key_Tab);
        ASSERT_FALSE(edit->hasFocus());
    }

    // Opens the picker beside an empty edit (on today), moves the calendar's
    // cursor with a key, picks the day with Enter and tabs out of the edit.
    void pickAndLeave(ui::TZsFecha *picker, QLineEdit *edit, Qt::Key key, int presses)
    {
        edit->clear();
        edit->setFocus(Qt::OtherFocusReason);
        click(picker);
        ASSERT_TRUE(picker->isCalendarVisible());
        // QCalendarWidget keeps its days in an inner QTableView, and that view takes the keys. Up
        // and Down move by a week there: four presses are 28 days.
        auto *days = picker->calendar()->findChild<QTableView *>();
        ASSERT_NE(days, nullptr);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(days, key);
        // Enter picks the day under the cursor and closes the calendar. The focus then has to be
        // back in the edit, or the Tab that follows would leave some other control and the picked
        // date would go unchecked.
        QTest::keyClick(days, Qt::Key_Enter);
        ASSERT_FALSE(picker->isCalendarVisible());
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Tab);
        ASSERT_FALSE(edit->hasFocus());
    }

    // "&Cargar Datos"; the message boxes it raised.
    std::vector<ScopedMessageBoxes::Shown> load()
    {
        // The collector answers each box with OK and lasts until this function returns, so the
        // boxes of one load are kept apart from those of a collector in the calling test. An empty
        // result means that no message was raised.
        ScopedMessageBoxes boxes(IDOK);
        click(form().BitBtnProceso);
        return boxes.shown;
    }

    // Both lists are queries of the data module and are reached through its global pointer, so it
    // must be set, as it is while the form is open. QryNmEmple is the probation list and
    // QryNmEmple2 the contract expiry list.
    const data::TDataSet &probationList() const { return *DtmNmCcont->QryNmEmple; }
    const data::TDataSet &expiryList() const { return *DtmNmCcont->QryNmEmple2; }

    // The hire dates of the list's rows, one per row.
    static std::vector<rtl::TDateTime> hireDates(const data::TDataSet &list)
    {
        // Returns one entry per row, so comparing with a vector of n equal dates checks the number
        // of rows and every date at once. An empty list gives an empty vector.
        std::vector<rtl::TDateTime> dates;
        const int field = list.FieldByName(u"fec_ingr"_s).Index();
        // Rows are counted from 1 to RecordCount inclusive, unlike the rows of the grid's model,
        // which start at 0.
        for (int row = 1; row <= list.RecordCount(); ++row)
            dates.push_back(list.valueAt(row, field).toDate());
        return dates;
    }

    void saveScreenshot(const QString &name)
    {
        // Lets pending layout and paint events finish first, so that the picture shows the state
        // the test has just set.
        QApplication::processEvents();
        const QPixmap shot = form().grab();
        // The size is checked in every run, also when no picture is saved. A test that calls this
        // must therefore have left the form at its designed size.
        EXPECT_EQ(shot.size(), QSize(709, 467));
        // For the documentation: ZELMAR_SCREENSHOT_DIR=docs/screenshots, and one
        // backend is enough.
        const QString folder = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR");
        if (folder.isEmpty() || GetParam() != testing_db::Backend::SQLite)
            return;
        // mkpath also succeeds when the folder is there already, so repeated runs can write into
        // the same one.
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(shot.save(folder + u'/' + name, "PNG"));
    }
};

// Checks what the constructor leaves behind before any control is touched: the login, the links
// between data sources and queries, the geometry, the tab order and the grid's columns. The change
// of company comes last because it alters the state the earlier checks look at.
TEST_P(FrmNmCcontTest, CreationLogsInAndLaysOutTheDesign)
{
    // Stops the test when the form could not be made, before form() is used.
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();

    EXPECT_EQ(f.windowTitle(), u"Envío de Correos Contratos"_s);
    EXPECT_EQ(f.size(), QSize(709, 467));
    EXPECT_EQ(f.NotasZelmar.TituloForma, u"Proceso Vencimiento de Contratos"_s);
    EXPECT_EQ(f.NotasZelmar.Forma, u"FrmNmCcont"_s);
    EXPECT_EQ(gStNombProg, u"VIrAradu"_s);
    EXPECT_TRUE(f.DCOMCnction->Connected());
    // The application's Tag carries the number of the current company; after the selector changes
    // at the end of this test it is 2.
    EXPECT_EQ(ui::Application->Tag(), kCompany);
    EXPECT_EQ(f.DtsFrm->DataSet(), DtmNmCcont->QryNmCcont);
    EXPECT_EQ(f.ZSDBQbe1->DataSet(), DtmNmCcont->QryNmCcont);
    EXPECT_FALSE(f.ZSDBQbe1->Enabled);
    EXPECT_FALSE(f.ZSDBQbe1->Visible);
    EXPECT_TRUE(f.ZSDBQbe1->UpperCaseSQL);
    EXPECT_EQ(f.ZSDBQbe1->Tag, 1);
    EXPECT_EQ(DtmGnLibre->gStCodUsua, kUser);
    EXPECT_EQ(DtmGnLibre->gStCodProg, u"VIrAradu"_s);
    EXPECT_EQ(DtmGnLibre->gStTituloRpt, u"Reporte de Errores"_s);
    EXPECT_TRUE(DtmGnLibre->gStRptDefinicion.isEmpty());
    EXPECT_EQ(f.ReportComponents(), (QList<QObject *>{DtmNmCcont, DtmGnLibre}));

    // Positions as designed, on the base's containers.
    struct Placed
    {
        const char *name;
        QWidget *control;
        QWidget *parent;
        QRect geometry;
    };
    // Geometry is relative to the parent widget, which is why the parent is compared as well. Each
    // picker touches its edit: EdtFecDesd covers x 384 to 464 (384 + 81 - 1), and ZFDesde starts
    // at 464, one pixel over its edge.
    const Placed placed[] = {
        {"ChkPerAdap", f.ChkPerAdap, f.ScBFrmContent, {24, 24, 145, 17}},
        {"ChkPerVenc", f.ChkPerVenc, f.ScBFrmContent, {176, 24, 145, 17}},
        {"EdtFecDesd", f.EdtFecDesd, f.ScBFrmContent, {384, 24, 81, 22}},
        {"ZFDesde", f.ZFDesde, f.ScBFrmContent, {464, 24, 22, 22}},
        {"EdtFecHast", f.EdtFecHast, f.ScBFrmContent, {496, 24, 81, 22}},
        {"ZFHasta", f.ZFHasta, f.ScBFrmContent, {576, 24, 22, 22}},
        {"PgeProceso", f.PgeProceso, f.ScBFrmContent, {24, 55, 647, 242}},
        {"BitBtnAcepta", f.BitBtnAcepta, f.PnlOkCancel, {16, 9, 83, 28}},
        {"ChkSimular", f.ChkSimular, f.PnlOkCancel, {107, 14, 72, 18}},
        {"BitBtnProceso", f.BitBtnProceso, f.PnlOkCancel, {192, 9, 106, 28}},
        {"BitBtnErrores", f.BitBtnErrores, f.PnlOkCancel, {311, 9, 83, 28}},
        {"GroupBox2", f.GroupBox2, f.Panel1, {15, 42, 573, 94}},
        {"GgePorProc", f.GgePorProc, f.GroupBox2, {17, 67, 540, 14}},
    };
    for (const Placed &p : placed) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.control->parentWidget(), p.parent);
        EXPECT_EQ(p.control->geometry(), p.geometry);
    }
    // The labels begin at the left edges of the two date edits, x 384 and 496; their sizes are not
    // compared here.
    EXPECT_EQ(f.LBL1->pos(), QPoint(384, 8));
    EXPECT_EQ(f.LBL2->pos(), QPoint(496, 8));
    EXPECT_EQ(f.ChkPerAdap->text(), u"Periodo de &Adaptación"_s);
    EXPECT_EQ(f.ChkPerVenc->text(), u"&Vencimiento de Contrato"_s);
    EXPECT_EQ(f.BitBtnProceso->text(), u"&Cargar Datos"_s);
    EXPECT_EQ(f.BitBtnErrores->text(), u"Errores"_s);
    // Neither button has anything to work on yet: no run has produced errors and no list has been
    // loaded to start from.
    EXPECT_FALSE(f.BitBtnErrores->isEnabled());
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
    EXPECT_EQ(f.PgeProceso->currentWidget(), f.TbsGrdEmpl);

    // The designed tab order across the work area and the button panel.
    const std::vector<QWidget *> tabOrder = {f.ChkPerAdap,    f.ChkPerVenc,       f.EdtFecDesd,   f.EdtFecHast,
                                             f.TDBEmpleados,  f.BitBtnActualizar, f.BitBtnAcepta, f.ChkSimular,
                                             f.BitBtnErrores, f.BitBtnProceso};
    std::vector<QWidget *> chained;
    // The focus chain is a ring through all widgets of the window, containers and pickers
    // included, so the walk keeps just the controls named above, in the order it meets them.
    for (QWidget *w = f.ChkPerAdap; chained.size() < tabOrder.size(); w = w->nextInFocusChain()) {
        if (std::find(tabOrder.begin(), tabOrder.end(), w) != tabOrder.end())
            chained.push_back(w);
        // Ends the walk after one full round. If a control were missing from the chain, the
        // collected list would stay short and without this the loop would not end; with it, the
        // comparison below fails and shows the difference.
        if (w->nextInFocusChain() == f.ChkPerAdap)
            break;
    }
    EXPECT_EQ(chained, tabOrder);
    // The right edge of the progress count stays where the design has it.
    EXPECT_EQ(f.LblItemActual->geometry().right(), 526 + 31 - 1);
    // QRect::right() is left + width - 1, so the edge checked above is pixel 556. With the text
    // aligned right, a longer count such as "10 de 12" grows to the left and its end stays there.
    EXPECT_TRUE(f.LblItemActual->alignment().testFlag(Qt::AlignRight));

    for (QWidget *bold : std::initializer_list<QWidget *>{f.Label3, f.Label4, f.LblItemActual, f.GgePorProc}) {
        SCOPED_TRACE(bold->objectName().toStdString());
        EXPECT_TRUE(bold->font().bold());
        EXPECT_EQ(bold->font().pixelSize(), 11);
    }
    EXPECT_EQ(f.GgePorProc->ForeColor(), ui::clLime);
    // The gauge starts with a maximum of 0 because the total is known only once a run hands it to
    // InicializarEstado.
    EXPECT_EQ(f.GgePorProc->MaxValue(), 0);
    EXPECT_EQ(f.GgePorProc->Progress(), 0);
    EXPECT_EQ(f.TDBEmpleados->TitleFont().pixelSize(), 11);

    // The probation list's columns, titled by the fields' labels.
    EXPECT_EQ(f.TDBEmpleados->DataSource(), f.DtsFrm2);
    // The grid is tied to the probation list from the start, although no list is open yet. Loading
    // the expiry list switches it to DtsFrm3.
    EXPECT_EQ(f.DtsFrm2->DataSet(), DtmNmCcont->QryNmEmple);
    EXPECT_EQ(f.DtsFrm3->DataSet(), DtmNmCcont->QryNmEmple2);
    const QStringList columns = {u"cod_empl"_s, u"nom_empl"_s, u"ape_empl"_s, u"nro_cont"_s,
                                 u"tip_cont"_s, u"fec_ingr"_s, u"box_mail"_s, u"cod_frep"_s};
    ASSERT_EQ(f.TDBEmpleados->Columns().Count(), columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns.at(i).toStdString());
        const ui::TColumn &column = f.TDBEmpleados->Columns()[i];
        EXPECT_EQ(column.FieldName(), columns.at(i));
        // An empty caption makes the grid take the title from the field's label. The same columns
        // can therefore carry other titles when the grid changes to the other list.
        EXPECT_TRUE(column.TitleCaption().isEmpty());
        // The first and the last column, cod_empl and cod_frep (index 0 and 7), have width 0: they
        // are in the model with their titles but take no room on screen. The six between them are
        // 64 wide.
        EXPECT_EQ(column.Width(), i == 0 || i == columns.size() - 1 ? 0 : 64);
    }
    EXPECT_EQ(f.TDBEmpleados->model()->headerData(7, Qt::Horizontal).toString(), u"Id. Jefe Inm"_s);

    // The log's company follows the selector.
    EXPECT_EQ(DtmGnLibre->gSmCodigoEmpresa, 0);
    // findData looks the company up by its number and gives the position in the box, or -1 when it
    // is not there; the assertion keeps -1 from being set as the current index.
    const int other = f.cmbEmpresa->findData(2);
    ASSERT_GE(other, 0);
    f.cmbEmpresa->setCurrentIndex(other);
    // setCurrentIndex signals the change as a user's choice does, so the handler runs and both the
    // application's company and the library's must follow. The library's was still 0 until this
    // first change.
    EXPECT_EQ(ui::Application->Tag(), 2);
    EXPECT_EQ(DtmGnLibre->gSmCodigoEmpresa, 2);
}

// Qt's own texts speak Spanish under the pinned C locale: the date edit's
// context menu, the file dialog, the overwrite question; the date picker's
// calendar names its months and days in Spanish.
TEST_P(FrmNmCcontTest, QtsOwnTextsAndTheCalendarAreSpanish)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // Checking the contract expiry box enables the date edits, so the context menu is taken from
    // an edit the user could use.
    click(f.ChkPerVenc);
    // Qt hands this menu over to the caller, so the unique_ptr has to delete it.
    const std::unique_ptr<QMenu> menu(f.EdtFecDesd->createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    ASSERT_FALSE(texts.isEmpty());
    // Compared by its beginning because Qt may append the key shortcut to the action's text.
    EXPECT_TRUE(texts.constFirst().startsWith(u"&Deshacer"_s)) << texts.join(u", "_s).toStdString();
    // Looks for one word of the translation. The English source has "exists", which does not
    // contain "existe", so an untranslated text fails the check.
    EXPECT_TRUE(QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                    .contains(u"existe"_s));
    QFileDialog dialog(&f);
    // With the platform's native dialog there would be no Qt label among the children to look for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto *look = dialog.findChild<QLabel *>(u"lookInLabel"_s);
    ASSERT_NE(look, nullptr);
    EXPECT_NE(look->text(), u"Look in:"_s);

    QCalendarWidget *calendar = f.ZFDesde->calendar();
    // A fixed day in January keeps the expected month the same whatever day the test runs on.
    calendar->setSelectedDate(QDate(2027, 1, 15));
    const QLocale spanish(QLocale::Spanish);
    EXPECT_EQ(calendar->locale().language(), QLocale::Spanish);
    const auto *month = calendar->findChild<QToolButton *>(u"qt_calendar_monthbutton"_s);
    ASSERT_NE(month, nullptr);
    // Both sides are put in lower case, so just the name counts and not how the calendar
    // capitalises it.
    EXPECT_EQ(month->text().toLower(), spanish.standaloneMonthName(1).toLower());
}

// One font for the form, its status line and Qt's own boxes and dialogs.
TEST_P(FrmNmCcontTest, OneFontForTheWholeApplication)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // Qt's own boxes and dialogs take the application's font unless told otherwise, so this is the
    // font the form's has to agree with.
    const QFont font = QApplication::font();
    EXPECT_EQ(font.family(), f.font().family());
    EXPECT_EQ(font.pixelSize(), 11);
    const auto *status = f.findChild<QLabel *>(u"LblEstado"_s);
    ASSERT_NE(status, nullptr);
    // QFontInfo gives the family actually used after font matching. Two fonts asked for under
    // different names would pass only if they come out as the same one.
    EXPECT_EQ(QFontInfo(status->font()).family(), QFontInfo(f.font()).family());
    EXPECT_EQ(status->font().pixelSize(), 11);
    QMessageBox box;
    EXPECT_EQ(box.font().family(), font.family());
    EXPECT_EQ(box.font().pixelSize(), 11);
    EXPECT_EQ(f.ZFDesde->calendar()->font().pixelSize(), 11);
}

// However small the host makes it, the selector and every button stay in
// the window; the work area scrolls.
TEST_P(FrmNmCcontTest, AtItsSmallestEveryControlCanBeReached)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // Both sizes are below the designed 709 by 467. The form may refuse to get as narrow as asked,
    // which is why its width is compared with its own minimum and not with the requested one.
    for (const QSize size : {QSize(480, 320), QSize(300, 200)}) {
        SCOPED_TRACE(size.width());
        f.CambiarTamano(size.width(), size.height());
        QApplication::processEvents();
        EXPECT_GE(f.width(), f.minimumWidth());
        for (QWidget *control : std::initializer_list<QWidget *>{f.cmbEmpresa, f.BitBtnAcepta, f.ChkSimular,
                                                                 f.BitBtnProceso, f.BitBtnErrores, f.BitBtnAvisos}) {
            // The controls sit in nested containers, so their corners are translated to the form's
            // coordinates before being compared with its rectangle.
            const QRect where(control->mapTo(&f, QPoint(0, 0)), control->size());
            EXPECT_TRUE(f.rect().contains(where)) << control->objectName().toStdString();
        }
        // Either scroll bar will do: what counts is that the work area can be scrolled to what no
        // longer fits.
        EXPECT_TRUE(f.ScBFrm->verticalScrollBar()->isVisible() || f.ScBFrm->horizontalScrollBar()->isVisible());
    }
}

// The preview's hint goes from the status line when the preview closes.
TEST_P(FrmNmCcontTest, ThePreviewsHintGoesWithIt)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // An empty list of notices is enough here, since the test needs the preview open and not its
    // contents.
    DtmGnLibre->GenerarRptAvisos({}, QString(), f.QryEmpresa);
    ASSERT_TRUE(f.PreviewShown());
    auto *close = f.RptPreview->findChild<QAbstractButton *>(u"BtnCerrar"_s);
    ASSERT_NE(close, nullptr);
    // Moving the pointer onto the button is what puts its hint on the status line; the events are
    // then processed so that the hint is there to be read.
    QTest::mouseMove(close);
    QApplication::processEvents();
    const auto *status = f.findChild<QLabel *>(u"LblEstado"_s);
    // Makes sure the hint was shown. Without this the empty status line at the end would also be
    // right for a form that shows no hints at all.
    ASSERT_EQ(status->text(), u"Cerrar la vista previa"_s);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(f.PreviewShown());
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
}

// A box of the application is centred on the window, also when no window is
// active (no window manager).
TEST_P(FrmNmCcontTest, BoxesAreCentredOnTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    f.move(40, 30);
    QApplication::setActiveWindow(nullptr);
    // Takes away the test's handler so that a real QMessageBox is shown, whose parent can be
    // looked at.
    ui::Application->setMessageBoxHandler({});
    QWidget *owner = nullptr;
    // Has to be set before the message is raised, because MessageBox waits in its own event loop
    // until the box is closed. The timer fires inside that loop, notes the parent and clicks OK,
    // which lets the call return.
    QTimer::singleShot(50, [&owner] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        }
    });
    ui::Application->MessageBox(u"No hay una impresora predeterminada."_s, f.TituloMensajes(), MB_OK);
    // The handler belongs to the application and not to this test. Putting the failing one back
    // makes an unexpected box in a later test fail instead of waiting for a click.
    ui::Application->setMessageBoxHandler(testing_env::failOnMessageBox);
    // A box centres on its parent, so the check is that the form was found as the parent although
    // no window was active.
    EXPECT_EQ(owner, &f);
}

TEST_P(FrmNmCcontTest, RefusedLoginRaisesFromTheConstructor)
{
    // The form logs in while it is being constructed, so the wrong password must be in the session
    // before that.
    gStParPas = u"no-es-la-clave"_s;
    // The test makes the two data modules itself, since openForm would treat the refusal as a
    // failure. They are assigned to the globals because the form reaches them there.
    TDtmNmCcont module;
    DtmNmCcont = &module;
    TDtmGnLibre library;
    DtmGnLibre = &library;
    // The constructor throws, so the object never comes to exist and refusalOf gets the message of
    // the exception.
    const QString refusal = refusalOf([] { TFrmNmCcont refused; });
    EXPECT_EQ(refusal, u"Usuario o contraseña incorrectos"_s);
    // The global must not be left pointing to a form whose construction was given up.
    EXPECT_EQ(FrmNmCcont, nullptr);
}

TEST_P(FrmNmCcontTest, ResizeCentresThePanelsAndStretchesTheAnchoredControls)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // The progress page is brought to the front before measuring, because the anchored controls
    // checked below are on it.
    f.PgeProceso->setCurrentWidget(f.TbsProgreso);
    QApplication::processEvents();
    // Centred on the window's outer width, as the platform measures forms;
    // the design's 416 widened for "Plazos" with its days and the
    // simulation's "Avisos" after the buttons.
    const int panel = f.PnlOkCancel->width();
    EXPECT_GT(panel, 416);
    EXPECT_TRUE(f.PnlOkCancel->rect().contains(f.SpnHorizonte->geometry()));
    EXPECT_TRUE(f.PnlOkCancel->rect().contains(f.BitBtnAvisos->geometry()));
    EXPECT_EQ(f.PnlOkCancel->x(), f.frameGeometry().width() / 2 - panel / 2);
    // The button is centred on the page with whole numbers: 647 / 2 - 94 / 2 = 323 - 47 = 276.
    // Writing the halves separately matters, since rounding once at the end can give another
    // pixel.
    EXPECT_EQ(f.BitBtnActualizar->x(), 647 / 2 - 94 / 2);

    // Makes the form 200 wider and no taller, from 709 to 909, so every change checked below is
    // the 200 added to a width or half of it.
    f.resize(909, 467);
    QApplication::processEvents();
    EXPECT_EQ(f.PnlOkCancel->x(), f.frameGeometry().width() / 2 - panel / 2);
    EXPECT_EQ(f.PgeProceso->geometry(), QRect(24, 55, 847, 242));
    // 423 - 47 = 376, one hundred to the right of the 276 before.
    EXPECT_EQ(f.BitBtnActualizar->x(), 847 / 2 - 94 / 2);
    // Controls anchored on both sides take the whole 200: the group goes from 573 to 773 and the
    // gauge from 540 to 740. The progress count moves with its right edge, from 556 to 756.
    EXPECT_EQ(f.GroupBox2->width(), 773);
    EXPECT_EQ(f.GgePorProc->width(), 740);
    EXPECT_EQ(f.LblItemActual->geometry().right(), 756);
    // Controls without a right anchor stay.
    EXPECT_EQ(f.EdtFecHast->geometry(), QRect(496, 24, 81, 22));
}

// The blocks build on each other: each starts from the boxes and dates the one before left behind,
// so they cannot be reordered.
TEST_P(FrmNmCcontTest, PeriodBoxesAreExclusiveAndSetTheDateEdits)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();

    // The state of both edits, their colours, both pickers and both texts are checked together, so
    // a handler that forgets one of them is caught at every step.
    const auto expectDates = [&f](bool enabled, const QString &from, const QString &to) {
        for (QLineEdit *edit : {f.EdtFecDesd, f.EdtFecHast}) {
            SCOPED_TRACE(edit->objectName().toStdString());
            EXPECT_EQ(edit->isEnabled(), enabled);
            EXPECT_EQ(baseColour(edit), enabled ? kWhite : kGrey);
        }
        EXPECT_EQ(f.ZFDesde->isEnabled(), enabled);
        EXPECT_EQ(f.ZFHasta->isEnabled(), enabled);
        EXPECT_EQ(f.EdtFecDesd->text(), from);
        EXPECT_EQ(f.EdtFecHast->text(), to);
    };

    {
        SCOPED_TRACE("at start");
        EXPECT_FALSE(f.ChkPerAdap->isChecked());
        EXPECT_FALSE(f.ChkPerVenc->isChecked());
        expectDates(false, QString(), QString());
    }
    {
        SCOPED_TRACE("contract expiry checked, dates typed");
        click(f.ChkPerVenc);
        EXPECT_TRUE(f.ChkPerVenc->isChecked());
        expectDates(true, QString(), QString());
        // Setting the text directly gives no focus and so runs no exit check; it merely leaves
        // something for the next step to clear.
        f.EdtFecDesd->setText(u"01/03/2024"_s);
        f.EdtFecHast->setText(u"31/03/2024"_s);
    }
    {
        SCOPED_TRACE("probation checked: dates emptied and disabled");
        click(f.ChkPerAdap);
        EXPECT_TRUE(f.ChkPerAdap->isChecked());
        EXPECT_FALSE(f.ChkPerVenc->isChecked());
        expectDates(false, QString(), QString());
    }
    {
        SCOPED_TRACE("contract expiry checked again: the other box goes");
        click(f.ChkPerVenc);
        EXPECT_FALSE(f.ChkPerAdap->isChecked());
        EXPECT_TRUE(f.ChkPerVenc->isChecked());
        expectDates(true, QString(), QString());
        f.EdtFecDesd->setText(u"01/03/2024"_s);
    }
    {
        // Unchecking the expiry box is no way to reset the dates: the edits stay enabled and
        // filled. Clearing and disabling them is done by checking the probation box.
        SCOPED_TRACE("contract expiry unchecked: the dates stay as they are");
        click(f.ChkPerVenc);
        EXPECT_FALSE(f.ChkPerAdap->isChecked());
        EXPECT_FALSE(f.ChkPerVenc->isChecked());
        expectDates(true, u"01/03/2024"_s, QString());
    }
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
}

TEST_P(FrmNmCcontTest, LeavingADateEditChecksItsText)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerVenc);

    struct Case
    {
        const char *name;
        bool monthFirst;
        QString typed;
        bool invalid;
    };
    // 2024 is a leap year, so 29/02 exists and 31/02 does not. The same digits change their
    // validity with the format: 02/29/2024 read day first asks for month 29, and 31/01/2024 read
    // month first asks for month 31.
    const Case cases[] = {
        {"no_such_day", false, u"31/02/2024"_s, true},
        {"end_of_february_leap", false, u"29/02/2024"_s, false},
        {"with_time_of_day", false, u"01/03/2024 10:30"_s, false},
        {"month_first_text_under_day_first", false, u"02/29/2024"_s, true},
        {"day_first_text_under_month_first", true, u"31/01/2024"_s, true},
        {"month_first", true, u"02/29/2024"_s, false},
        {"blanks", false, u"   "_s, false},
        {"not_a_date", false, u"hoy"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lasts for one case and then puts the former settings back, so the order of the cases
        // does not matter.
        const testing_env::ScopedFormatSettings settings(c.monthFirst ? monthFirst() : testing_env::pinnedSettings());
        for (QLineEdit *edit : {f.EdtFecDesd, f.EdtFecHast}) {
            SCOPED_TRACE(edit->objectName().toStdString());
            // A new collector for each edit, so that the count of one box belongs to this one exit
            // and not to the two edits together.
            ScopedMessageBoxes boxes(IDOK);
            ASSERT_NO_FATAL_FAILURE(typeAndLeave(edit, c.typed));
            if (c.invalid) {
                ASSERT_EQ(boxes.shown.size(), 1u);
                // The box shows a full stop that the exception does not have: its own text,
                // checked at the end of this test, is "Fecha Invalida". The stop is added on the
                // way from the exception to the box.
                EXPECT_EQ(boxes.shown[0].text, u"Fecha Invalida."_s);
                EXPECT_EQ(boxes.shown[0].flags, MB_OK | MB_ICONSTOP);
                EXPECT_TRUE(edit->text().isEmpty());
            } else {
                EXPECT_TRUE(boxes.shown.empty());
                // Valid text is left exactly as typed, the time of day and the blanks included. It
                // is the load, not the exit, that cuts a date down to its day.
                EXPECT_EQ(edit->text(), c.typed);
            }
        }
    }

    // The handlers themselves raise; only the event boundary shows it.
    f.EdtFecHast->setText(u"30/02/2024"_s);
    EXPECT_EQ(refusalOf([&f] { f.EdtFecHastExit(f.EdtFecHast); }), u"Fecha Invalida"_s);
    EXPECT_TRUE(f.EdtFecHast->text().isEmpty());
}

TEST_P(FrmNmCcontTest, PickedDateGoesIntoTheEditWithoutLeavingIt)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerVenc);
    f.EdtFecDesd->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(f.EdtFecDesd, u"31/02/2024"_s);

    // Stands before the first click so that a message raised by the calendar taking the focus
    // would be recorded.
    ScopedMessageBoxes boxes(IDOK);
    // The calendar taking the focus is no exit: the bad text waits.
    click(f.ZFDesde);
    ASSERT_TRUE(f.ZFDesde->isCalendarVisible());
    EXPECT_TRUE(boxes.shown.empty());
    auto *days = f.ZFDesde->calendar()->findChild<QTableView *>();
    ASSERT_NE(days, nullptr);
    // The edit holds no readable date, so the calendar stands on today and Enter alone picks
    // today.
    QTest::keyClick(days, Qt::Key_Enter);

    EXPECT_FALSE(f.ZFDesde->isCalendarVisible());
    EXPECT_EQ(f.EdtFecDesd->text(), dateText(0));
    EXPECT_EQ(f.ZFDesde->DateText(), dateText(0));
    // The real exit from the edit: the check now runs on the picked date and has nothing to
    // report, since the bad text is gone.
    QTest::keyClick(f.EdtFecDesd, Qt::Key_Tab);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(f.EdtFecDesd->text(), dateText(0));
}

// A fresh machine and xvfb-run give C.UTF-8, whose own short date names the
// month; a Colombian and a US desktop give their numeric forms. Under each,
// the picked dates pass the exit check, load the list, and the grid's date
// column shows the whole date.
TEST_P(FrmNmCcontTest, PickedDatesLoadTheListUnderTheUsersLocale)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerVenc);

    struct Case
    {
        const char *name;
        QLocale locale;
        QString written; // as QDate::toString writes it
    };
    const Case cases[] = {
        {"es_CO", QLocale(u"es_CO"_s), u"d/MM/yyyy"_s},
        {"en_US", QLocale(u"en_US"_s), u"M/d/yyyy"_s},
        {"C_UTF_8", QLocale(u"C.UTF-8"_s), u"dd/MM/yyyy"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are derived from the case's locale, so picker, exit check, load and grid
        // all work with the same format. For the fifth of March 2024 that is 5/03/2024 in es_CO,
        // 3/5/2024 in en_US and 05/03/2024 in C.UTF-8.
        const testing_env::ScopedFormatSettings settings(rtl::TFormatSettings::fromLocale(c.locale));
        ScopedMessageBoxes boxes(IDOK);
        // Four weeks back and four weeks on.
        ASSERT_NO_FATAL_FAILURE(pickAndLeave(f.ZFDesde, f.EdtFecDesd, Qt::Key_Up, 4));
        ASSERT_NO_FATAL_FAILURE(pickAndLeave(f.ZFHasta, f.EdtFecHast, Qt::Key_Down, 4));
        EXPECT_TRUE(boxes.shown.empty());
        // Four presses of Up are 4 x 7 = 28 days back from today; Down gives the same distance
        // forward.
        EXPECT_EQ(f.EdtFecDesd->text(), QDate::currentDate().addDays(-28).toString(c.written));
        EXPECT_EQ(f.EdtFecHast->text(), QDate::currentDate().addDays(28).toString(c.written));

        EXPECT_TRUE(load().empty());
        const int expected = expiryRows(today(-28), today(28));
        // Guards the lines below, which take the first row: with no contract in the range there
        // would be none.
        ASSERT_GT(expected, 0);
        ASSERT_EQ(f.TDBEmpleados->model()->rowCount(), expected);
        const rtl::TDateTime hired = hireDates(expiryList()).front();
        // Column 5 is fec_ingr in the grid's column order, and row 0 of the model is the list's
        // first record.
        const QString shown = f.TDBEmpleados->model()->data(f.TDBEmpleados->model()->index(0, 5)).toString();
        EXPECT_EQ(shown, rtl::toQDate(hired).toString(c.written));
        // The text must fit the column with 4 pixels to spare, because a wider one would be cut
        // short in the cell.
        EXPECT_LT(f.TDBEmpleados->fontMetrics().horizontalAdvance(shown), f.TDBEmpleados->columnWidth(5) - 4);
    }
    // The form as a fresh machine shows it, the list tabbed into.
    f.EdtFecHast->setFocus(Qt::OtherFocusReason);
    // The grid follows the second date edit in the tab order, so one Tab lands in it.
    QTest::keyClick(f.EdtFecHast, Qt::Key_Tab);
    EXPECT_TRUE(f.TDBEmpleados->hasFocus());
    saveScreenshot(u"form-fechas-elegidas.png"_s);
}

// The message of a failed exit check takes the release of the click that
// moved the focus: the click ends there, and its control is not left drawn
// pressed until it is clicked again.
TEST_P(FrmNmCcontTest, AFailedDateCheckEndsTheClickThatLeftTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerVenc);

    // One target is a check box and the other a push button, since both kinds can be left drawn
    // pressed. The second round needs the first to have changed nothing: had the click checked the
    // probation box, the edit would be disabled.
    for (QAbstractButton *target : std::initializer_list<QAbstractButton *>{f.ChkPerAdap, f.BitBtnProceso}) {
        SCOPED_TRACE(target->objectName().toStdString());
        f.EdtFecDesd->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(f.EdtFecDesd, u"31/02/2024"_s);
        ScopedMessageBoxes boxes(IDOK);
        // Just the press: it moves the focus, the edit's exit check fails and the message appears
        // while the button is held. A whole click would hide in which half the message came.
        QTest::mousePress(target, Qt::LeftButton);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, u"Fecha Invalida."_s);
        EXPECT_TRUE(f.EdtFecDesd->text().isEmpty());
        // Gives events queued during the message the chance to be handled before the button's
        // state is looked at.
        QApplication::processEvents();
        EXPECT_FALSE(target->isDown());
        // A release that still arrives clicks nothing.
        QTest::mouseRelease(target, Qt::LeftButton);
        EXPECT_FALSE(target->isDown());
        EXPECT_EQ(boxes.shown.size(), 1u);
        // The interrupted click must have had no effect: the probation box stays unchecked, so the
        // expiry selection and its edits are as before.
        EXPECT_FALSE(f.ChkPerAdap->isChecked());
        EXPECT_TRUE(f.ChkPerVenc->isChecked());
        EXPECT_TRUE(f.EdtFecDesd->isEnabled());
    }
}

// Two controls with one accelerator make Alt+letter only move the focus
// between them.
TEST_P(FrmNmCcontTest, EveryVisibleControlHasAnAcceleratorOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();

    // Groups the controls by key combination, so a combination with more than one name is a clash
    // and the message can list the controls involved.
    std::map<int, QStringList> owners;
    for (QWidget *control : f.findChildren<QWidget *>()) {
        // Counts what would show together with the form. Controls on a page that is not in front
        // are left out, since their accelerators do not compete at that moment.
        if (!control->isVisibleTo(&f))
            continue;
        QString caption;
        // A label's accelerator moves the focus to its buddy, so a label without one has none to
        // count. Buttons and group boxes act on their own.
        if (const auto *button = qobject_cast<QAbstractButton *>(control))
            caption = button->text();
        else if (const auto *label = qobject_cast<QLabel *>(control); label != nullptr && label->buddy() != nullptr)
            caption = label->text();
        else if (const auto *group = qobject_cast<QGroupBox *>(control))
            caption = group->title();
        // Turns the letter after the ampersand into its Alt combination, "&Cargar Datos" into
        // Alt+C. A caption without an ampersand gives an empty sequence and is passed over.
        const QKeySequence key = QKeySequence::mnemonic(caption);
        if (!key.isEmpty())
            owners[key[0].toCombined()].append(control->objectName());
    }
    for (const auto &[key, names] : owners)
        EXPECT_EQ(names.size(), 1) << QKeySequence(key).toString().toStdString() << ": "
                                   << names.join(u", "_s).toStdString();
    // The company, the two lists, the load, the start, the run switch, the
    // deadlines and the simulation's notices (the constancia's button shows
    // in the preview only).
    EXPECT_EQ(owners.size(), 8u);

    // Alt+A checks its box also while the start button is enabled.
    f.BitBtnAcepta->setEnabled(true);
    QTest::keyClick(&f, Qt::Key_A, Qt::AltModifier);
    // An accelerator clicks after a short press animation.
    EXPECT_TRUE(QTest::qWaitFor([&f] { return f.ChkPerAdap->isChecked(); }));
    // Checking the box disables the start button again, although the test had enabled it by hand,
    // because a new selection needs a new load.
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
}

TEST_P(FrmNmCcontTest, LoadingTheContractExpiryListChecksTheRange)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerVenc);

    struct Case
    {
        const char *name;
        QString from;
        QString to;
        QString message; // empty: loaded
    };
    const QString missing = u"Debe Ingresar las fechas Desde y Hasta del proceso."_s;
    const QString reversed = u"Rango de Fechas Invalida."_s;
    // The refused cases come first, while the expiry list has not been opened yet. That is what
    // lets them demand that it is closed and that the grid still shows the probation source.
    const Case cases[] = {
        {"both_blank", QString(), QString(), missing},
        {"from_blank", QString(), dateText(0), missing},
        {"to_only_blanks", dateText(0), u"   "_s, missing},
        {"end_before_start", dateText(1), dateText(0), reversed},
        // Whole days: the same day however the hours fall.
        {"same_day_earlier_hour", dateText(0) + u" 10:00"_s, dateText(0) + u" 09:00"_s, QString()},
        {"same_day", dateText(0), dateText(0), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the texts without focus avoids the exit check, so what answers here is the
        // load's own check of the range.
        f.EdtFecDesd->setText(c.from);
        f.EdtFecHast->setText(c.to);
        const auto shown = load();
        // A refused load leaves everything as it was: one message, the grid on its old source and
        // the start button disabled. An accepted one switches the grid and enables the button
        // because the list has rows.
        if (!c.message.isEmpty()) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(f.TDBEmpleados->DataSource(), f.DtsFrm2);
            EXPECT_FALSE(expiryList().Active());
            EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(f.TDBEmpleados->DataSource(), f.DtsFrm3);
            // Fixed-term contracts expiring today at midnight.
            const int expected = expiryRows(today(), today());
            EXPECT_GT(expected, 0);
            EXPECT_EQ(expiryList().RecordCount(), expected);
            EXPECT_TRUE(f.BitBtnAcepta->isEnabled());
        }
    }
}

TEST_P(FrmNmCcontTest, CargarDatosLoadsEachListIntoTheGrid)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // With zero notice days nothing is counted in the calendar, and the list is that of the
    // contracts hired exactly 60 days ago.
    setNoticeDays(Variant(std::int16_t(0)));

    click(f.ChkPerAdap);
    EXPECT_TRUE(load().empty());
    const int probation = probationRows(today(-60));
    ASSERT_GT(probation, 0);
    EXPECT_EQ(f.TDBEmpleados->DataSource(), f.DtsFrm2);
    EXPECT_EQ(f.TDBEmpleados->model()->rowCount(), probation);
    // Every row must carry the one hire date asked for; a row of another day or a different number
    // of rows makes the vectors unequal.
    EXPECT_EQ(hireDates(probationList()), std::vector<rtl::TDateTime>(probation, today(-60)));
    EXPECT_TRUE(f.BitBtnAcepta->isEnabled());
    saveScreenshot(u"form-adaptacion.png"_s);

    // A click on a box disables the start button until the next load.
    click(f.ChkPerVenc);
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
    // Typed and left like a user's input, so the exit check sees both dates before the load does.
    typeAndLeave(f.EdtFecDesd, dateText(-30));
    typeAndLeave(f.EdtFecHast, dateText(90));
    EXPECT_TRUE(load().empty());
    const int expiry = expiryRows(today(-30), today(90));
    ASSERT_GT(expiry, 0);
    EXPECT_EQ(f.TDBEmpleados->DataSource(), f.DtsFrm3);
    EXPECT_EQ(f.TDBEmpleados->model()->rowCount(), expiry);
    // The same column was titled "Id. Jefe Inm" under the probation list: the title comes from the
    // field of the list now shown.
    EXPECT_EQ(f.TDBEmpleados->model()->headerData(7, Qt::Horizontal).toString(), u"Id. Jefe"_s);
    EXPECT_TRUE(f.BitBtnAcepta->isEnabled());
    saveScreenshot(u"form-vencimiento.png"_s);
}

TEST_P(FrmNmCcontTest, ListsLoadFromTheNewServerAfterTheConnectionReconnects)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    setNoticeDays(Variant(std::int16_t(0)));
    click(f.ChkPerAdap);
    EXPECT_TRUE(load().empty());
    const int probation = probationRows(today(-60));
    ASSERT_GT(probation, 0);
    ASSERT_EQ(probationList().RecordCount(), probation);

    // Closing frees the server object the lists were loaded from: a load
    // now says so instead of reaching it.
    f.DCOMCnction->Close();
    // The configuration query stays open between loads. Closing it forces the next load to go to
    // the server, which is where the closed connection shows.
    DtmNmCcont->QryNmCvcon->Close();
    const auto whileClosed = load();
    ASSERT_EQ(whileClosed.size(), 1u);
    EXPECT_EQ(whileClosed[0].text, u"La conexión con el servidor de aplicaciones no está abierta."_s);

    // Connected and logged in again, the lists load from the new server.
    f.DCOMCnction->Open();
    // Opening the connection makes a new server object that knows no session. The form logs in
    // while it is constructed and not here, so the test has to do it before anything is loaded.
    ASSERT_EQ(programLogin(f.DCOMCnction->AppServer()), 0);
    // Both queries still hold what they read before. Once closed they have to be read again, so
    // the rows counted below come from the new server.
    DtmNmCcont->QryNmCvcon->Close();
    DtmNmCcont->QryNmEmple->Close();
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(probationList().RecordCount(), probation);
    EXPECT_EQ(f.TDBEmpleados->model()->rowCount(), probation);

    click(f.ChkPerVenc);
    typeAndLeave(f.EdtFecDesd, dateText(-30));
    typeAndLeave(f.EdtFecHast, dateText(90));
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(expiryList().RecordCount(), expiryRows(today(-30), today(90)));
}

TEST_P(FrmNmCcontTest, ProbationListCountsWorkingDaysFromToday)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerAdap);

    struct Case
    {
        const char *name;
        Variant noticeDays;
        QString calendar; // from today: S working, N not, - no row
        int calendarDays; // hire date = today + this - 60
    };
    // The count takes in today and ends with the working day that completes the notice. "SNNS"
    // with two days counts the first and the fourth, so 4 calendar days and a hire date of today +
    // 4 - 60, 56 days ago. "-S" with one day gives 2, because a day without a row counts as not
    // working.
    const Case cases[] = {
        {"zero_days", Variant(std::int16_t(0)), u"S"_s, 0},
        {"no_days_configured", Variant::Null(), u"S"_s, 0},
        {"one_day_today_working", Variant(std::int16_t(1)), u"S"_s, 1},
        {"one_day_today_off", Variant(std::int16_t(1)), u"NS"_s, 2},
        {"two_days_both_working", Variant(std::int16_t(2)), u"SS"_s, 2},
        {"two_days_over_a_weekend", Variant(std::int16_t(2)), u"SNNS"_s, 4},
        {"holiday_before_a_weekend", Variant(std::int16_t(1)), u"NNNS"_s, 4},
        {"day_without_calendar_row", Variant(std::int16_t(1)), u"-S"_s, 2},
        {"nobody_hired_that_day", Variant(std::int16_t(25)), QString(25, u'S'), 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setNoticeDays(c.noticeDays);
        setCalendar(c.calendar);
        // The configuration stays open between loads and is read again only
        // when its parameters change.
        DtmNmCcont->QryNmCvcon->Close();
        // A day on which nobody was hired is no error: the list loads empty and no message
        // appears.
        EXPECT_TRUE(load().empty());

        // The hire date whose 60 days run out when the notice ends. For one day with "NS" it is
        // today + 2 - 60, that is 58 days ago.
        const rtl::TDateTime hired = today(c.calendarDays - 60);
        const int expected = probationRows(hired);
        EXPECT_EQ(probationList().RecordCount(), expected);
        EXPECT_EQ(hireDates(probationList()), std::vector<rtl::TDateTime>(expected, hired));
        EXPECT_EQ(f.TDBEmpleados->model()->rowCount(), expected);
        // An empty list leaves nothing to run, so the start button is enabled only when rows were
        // found.
        EXPECT_EQ(f.BitBtnAcepta->isEnabled(), expected > 0);
    }
}

TEST_P(FrmNmCcontTest, WithoutConfigurationTheListsKeepTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // Two notice days and two working days make the first load ask for today + 2 - 60; the hire
    // date checked below is therefore 58 days ago.
    setNoticeDays(Variant(std::int16_t(2)));
    setCalendar(u"SS"_s);

    click(f.ChkPerAdap);
    EXPECT_TRUE(load().empty());
    // A copy of the dates, since the list itself is loaded again later and has to be compared with
    // what it held now.
    const std::vector<rtl::TDateTime> probation = hireDates(probationList());
    ASSERT_FALSE(probation.empty());
    EXPECT_EQ(probation.front(), today(-58));

    click(f.ChkPerVenc);
    f.EdtFecDesd->setText(dateText(-30));
    f.EdtFecHast->setText(dateText(90));
    EXPECT_TRUE(load().empty());
    const int expiry = expiryList().RecordCount();
    ASSERT_GT(expiry, 0);

    // From here on neither period has a configuration row. The lists already loaded are what the
    // loads below are expected to leave in place.
    deleteConfiguration(u"A"_s);
    deleteConfiguration(u"T"_s);

    click(f.ChkPerAdap);
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(hireDates(probationList()), probation);
    EXPECT_EQ(f.TDBEmpleados->model()->rowCount(), static_cast<int>(probation.size()));
    EXPECT_TRUE(f.BitBtnAcepta->isEnabled());

    click(f.ChkPerVenc);
    // A range of one day where the list was loaded for 121 days. The count staying the same shows
    // that the rows are those of before and not a new answer for today.
    f.EdtFecDesd->setText(dateText(0));
    f.EdtFecHast->setText(dateText(0));
    EXPECT_TRUE(load().empty());
    EXPECT_TRUE(expiryList().Active());
    EXPECT_EQ(expiryList().RecordCount(), expiry);
    EXPECT_EQ(f.TDBEmpleados->DataSource(), f.DtsFrm3);
}

TEST_P(FrmNmCcontTest, CalendarWithoutWorkingDaysStopsTheCount)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    // One working day is asked for, so a single 'S' anywhere ahead would end the count.
    setNoticeDays(Variant(std::int16_t(1)));
    // The demo calendar reaches a year ahead; the days after it have no row.
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(kCompany);
    params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(today());
    // Turns the rest of the calendar into days off. Whether a day has a row with 'N' or no row at
    // all, it does not count, so the search has to end at its own limit.
    exec(u"UPDATE GN_CALEN SET IND_LABO = 'N' WHERE COD_EMPR = :E AND FEC_CALE >= :F"_s, params);

    click(f.ChkPerAdap);
    const auto shown = load();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"El calendario de la empresa no tiene días laborables en los próximos 366 días."_s);
    // The failure comes before the list is opened, so nothing is shown for a date that could not
    // be worked out.
    EXPECT_FALSE(probationList().Active());
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
}

// The run must process the company and list the clerk sees: a change of
// company empties the list loaded for the other one, and the session's
// company, which the worker thread logs in with, follows the selector.
TEST_P(FrmNmCcontTest, CompanyChangeClearsTheListAndTheWorkerLogsInForIt)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    setNoticeDays(Variant(std::int16_t(0)));
    click(f.ChkPerAdap);
    EXPECT_TRUE(load().empty());
    ASSERT_GT(probationList().RecordCount(), 0);
    ASSERT_TRUE(f.BitBtnAcepta->isEnabled());
    EXPECT_EQ(gStCodiEmpr, QString::number(kCompany));

    const int other = f.cmbEmpresa->findData(2);
    ASSERT_GE(other, 0);
    f.cmbEmpresa->setFocus(Qt::OtherFocusReason);
    // Walks through the box with the arrow keys as a clerk would, towards whichever side company 2
    // is on. Companies on the way are selected too, and each fires the change handler.
    while (f.cmbEmpresa->currentIndex() != other)
        QTest::keyClick(f.cmbEmpresa, other > f.cmbEmpresa->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(ui::Application->Tag(), 2);
    EXPECT_EQ(gStCodiEmpr, u"2"_s);
    // Both lists are closed, not just the one on screen: either could otherwise be shown again
    // under the new company.
    EXPECT_FALSE(probationList().Active());
    EXPECT_FALSE(expiryList().Active());
    EXPECT_EQ(f.TDBEmpleados->model()->rowCount(), 0);
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());

    // The worker's own login names the company on screen.
    auto calls = std::make_shared<testing_process::Calls>();
    const appserver::ServerConfig config = database().serverConfig();
    suite::SDCOMConnection::setLocalServerFactory(
        [config, calls] { return std::make_unique<testing_process::ProcesarStandIn>(config, calls, nullptr); });
    // Made after the company change because the thread takes the session values when it is
    // constructed; one made earlier would log in for company 1. No input is handed over, as the
    // login is all this test looks at.
    TThLiquidador thread(true);
    thread.Start();
    thread.WaitForProcessingMessages();
    EXPECT_TRUE(thread.FatalMessage().isEmpty()) << thread.FatalMessage().toStdString();
    const std::lock_guard lock(calls->mutex);
    ASSERT_FALSE(calls->login.empty());
    // Element 4 of the first login argument is the company number.
    EXPECT_EQ(calls->login[0].at(4).toInteger(), 2);
}

// A date typed with a time of day loads the list of its day, the edit shows
// that day, and the run sends it: list shown and run agree.
TEST_P(FrmNmCcontTest, DatesWithATimeOfDayLoadTheirDaysAndTheRunSendsThem)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TestForm &f = form();
    click(f.ChkPerVenc);
    // The time passes the exit check and stays in the edit until the load, which is the step that
    // removes it.
    ASSERT_NO_FATAL_FAILURE(typeAndLeave(f.EdtFecDesd, dateText(-30) + u" 10:30"_s));
    ASSERT_NO_FATAL_FAILURE(typeAndLeave(f.EdtFecHast, dateText(90) + u" 08:00"_s));
    EXPECT_TRUE(load().empty());

    EXPECT_EQ(f.EdtFecDesd->text(), dateText(-30));
    EXPECT_EQ(f.EdtFecHast->text(), dateText(90));
    const int expected = expiryRows(today(-30), today(90));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(expiryList().RecordCount(), expected);
    EXPECT_TRUE(f.BitBtnAcepta->isEnabled());

    // Copies the form's selection into its fields, from which ArmarDataIn then builds the input
    // for the worker. The call order matters: without it the array would carry the values of
    // before.
    f.CapturarParametros();
    EXPECT_FALSE(f.gBoPerAdap);
    EXPECT_TRUE(f.gBoPerVenc);
    EXPECT_EQ(f.gInCantReg, expected);
    EXPECT_EQ(f.gDtFecDesd, today(-30));
    EXPECT_EQ(f.gDtFecHast, today(90));
    const Variant dataIn = f.ArmarDataIn();
    // The array's layout is fixed by position: 0 is the statement, 1 the probation flag, 3 and 4
    // the dates, 5 the session's number. A shifted element would reach the server as something
    // else.
    ASSERT_EQ(dataIn.arrayLength(), 8);
    // The run is given the very statement that filled the list, so the server works on the
    // contracts the clerk has seen.
    EXPECT_EQ(dataIn.at(0).toString(), DtmNmCcont->QryNmEmple2->CommandText());
    EXPECT_EQ(dataIn.at(0).vType(), variant::varOleStr);
    EXPECT_EQ(dataIn.at(3).vType(), variant::varDate);
    // The dates the list was loaded with are the dates sent.
    EXPECT_EQ(dataIn.at(3).toDate(), DtmNmCcont->QryNmEmple2->Params().ParamByName(u"FechaIni"_s).Value().toDate());
    EXPECT_EQ(dataIn.at(4).toDate(), DtmNmCcont->QryNmEmple2->Params().ParamByName(u"FechaFin"_s).Value().toDate());
    EXPECT_EQ(dataIn.at(5), Variant(gInSessionID));
    EXPECT_EQ(dataIn.at(6).vType(), variant::varByte);
    EXPECT_EQ(dataIn.at(7), Variant(false));

    // Another date typed afterwards is not the list's: no start until the
    // list is loaded for it, or the date put back.
    ASSERT_NO_FATAL_FAILURE(typeAndLeave(f.EdtFecHast, dateText(91)));
    // The button follows a comparison of the edits with the dates the list was loaded for, not a
    // note that something was typed. That is why putting the old date back is enough to enable it
    // again.
    EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
    ASSERT_NO_FATAL_FAILURE(typeAndLeave(f.EdtFecHast, dateText(90)));
    EXPECT_TRUE(f.BitBtnAcepta->isEnabled());
    ASSERT_NO_FATAL_FAILURE(typeAndLeave(f.EdtFecHast, dateText(91)));
    EXPECT_TRUE(load().empty());
    EXPECT_TRUE(f.BitBtnAcepta->isEnabled());
}

// A probation run sends no statement and keeps the dates of before: the
// empty edits are no dates.
TEST_P(FrmNmCcontTest, ProbationRunParameters)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TestForm &f = form();
    setNoticeDays(Variant(std::int16_t(0)));
    click(f.ChkPerAdap);
    EXPECT_TRUE(load().empty());
    // The empty date edits cannot be converted, so the call throws. The checks after it show that
    // the flags and the row count were set before that point and that the dates were not touched.
    EXPECT_THROW(f.CapturarParametros(), rtl::EConvertError);
    EXPECT_TRUE(f.gBoPerAdap);
    EXPECT_FALSE(f.gBoPerVenc);
    EXPECT_EQ(f.gInCantReg, probationList().RecordCount());
    EXPECT_TRUE(f.gStSqlPrinc.isEmpty());
    EXPECT_EQ(f.gDtFecDesd, 0.0);
    // The input can still be built after the exception: an empty statement, the probation flag and
    // the dates at their initial zero.
    const Variant dataIn = f.ArmarDataIn();
    EXPECT_EQ(dataIn.at(0).toString(), QString());
    EXPECT_EQ(dataIn.at(1), Variant(true));
    EXPECT_EQ(dataIn.at(3).toDate(), 0.0);
}

TEST_P(FrmNmCcontTest, RunLocksTheSelectionAndRefusesASecondStart)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    click(f.ChkPerVenc);
    f.EdtFecDesd->setText(dateText(-30));
    f.EdtFecHast->setText(dateText(90));
    EXPECT_TRUE(load().empty());
    ASSERT_TRUE(f.BitBtnAcepta->isEnabled());
    const std::vector<QWidget *> locked = {f.BitBtnAcepta, f.BitBtnProceso, f.cmbEmpresa, f.ChkPerAdap, f.ChkPerVenc,
                                           f.EdtFecDesd,   f.ZFDesde,       f.EdtFecHast, f.ZFHasta};
    // Notes each control's own state first, because the lock must give back what was there and not
    // simply enable everything.
    std::vector<bool> before;
    for (QWidget *w : locked)
        before.push_back(w->isEnabled());
    {
        // The lock lasts as long as this object: its constructor disables the selection, and
        // leaving the block restores it, also when the run ends by an exception.
        const TFrmNmCcont::TEjecucion run(f);
        EXPECT_TRUE(f.EnEjecucion());
        for (QWidget *w : locked)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // Refreshing the progress has to stay possible during a run, so this button is not part of
        // the lock.
        EXPECT_TRUE(f.BitBtnActualizar->isEnabled());
        EXPECT_EQ(refusalOf([&f] { const TFrmNmCcont::TEjecucion second(f); }), u"El proceso ya está en ejecución"_s);
        // The refused second object was never fully constructed, so its destructor does not run
        // and the first run's lock stays in force.
        EXPECT_TRUE(f.EnEjecucion());
        // A click on the disabled start button does nothing.
        click(f.BitBtnAcepta);
    }
    EXPECT_FALSE(f.EnEjecucion());
    for (std::size_t i = 0; i < locked.size(); ++i)
        EXPECT_EQ(locked[i]->isEnabled(), before[i]) << locked[i]->objectName().toStdString();
}

// "Actualizar" reads the run's row of the process register into the
// progress page; before the first run it does nothing.
TEST_P(FrmNmCcontTest, ActualizarShowsTheRunsProgress)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    f.PgeProceso->setCurrentWidget(f.TbsProgreso);
    // Kept to show that the click before any run changes nothing; the monitor does not exist until
    // InicializarEstado makes it.
    const QString untouched = f.LblItemActual->text();
    click(f.BitBtnActualizar);
    EXPECT_EQ(EstTimer, nullptr);
    EXPECT_EQ(f.LblItemActual->text(), untouched);

    // A date-time counts days, so 95 seconds are 95 / 86400. That is 1 minute 35, and the check
    // below leaves the seconds open because time passes before the text is written.
    f.gDtHorInic = rtl::Now() - (95.0 / 86400.0);
    InicializarEstado(f.GgePorProc, 12, f.LblNomEmpl, f.LblEllapsed, f.LblItemActual, nullptr, false);
    // The row is found by the session's number, so it must carry gInSessionID. It reports record 7
    // of the run.
    exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR, "
         u"DES_RGPR, NUM_RGPR) VALUES (%1, %2, 52847163, 'LAURA MARTINEZ', 7, 'DEMO', 'VIrAradu', NULL, "
         u"'Enviando', 12)"_s.arg(gInSessionID)
             .arg(kCompany));
    // As during a run: the selection locked.
    const TFrmNmCcont::TEjecucion run(f);
    click(f.BitBtnActualizar);
    EXPECT_EQ(f.LblNomEmpl->text(), u"52847163 LAURA MARTINEZ"_s);
    EXPECT_TRUE(f.LblEllapsed->text().startsWith(u"0D:0H:1M:"_s)) << f.LblEllapsed->text().toStdString();
    EXPECT_EQ(f.LblItemActual->text(), u"7 de 12"_s);
    EXPECT_EQ(f.GgePorProc->Progress(), 7);
    // 7 of 12 is 58.3 per cent, shown as the whole number 58.
    EXPECT_EQ(f.GgePorProc->PercentDone(), 58);
    EXPECT_TRUE(EstTimer->FTimer->isActive());
    saveScreenshot(u"form-progreso.png"_s);
}

// The run's pieces together: the selection locked, the monitor started with
// the list's count, the worker running a stand-in "Procesar" that writes the
// register as it goes, and the wait during which the monitor's own timer
// keeps the progress page moving.
TEST_P(FrmNmCcontTest, ProgressPageMovesWhileTheFormWaitsForTheWorker)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TestForm &f = form();
    click(f.ChkPerVenc);
    f.EdtFecDesd->setText(dateText(-30));
    f.EdtFecHast->setText(dateText(90));
    EXPECT_TRUE(load().empty());
    ASSERT_TRUE(f.BitBtnAcepta->isEnabled());

    // Declared first so that the selection stays locked until the end of the test, through the
    // start, the wait and the end of the monitor.
    const TFrmNmCcont::TEjecucion run(f);
    // The elapsed time on the progress page is counted from this value, so it is set before the
    // monitor starts.
    f.gDtHorInic = rtl::Now();
    f.CapturarParametros();
    const int total = f.gInCantReg;
    ASSERT_GT(total, 0);
    InicializarEstado(f.GgePorProc, total, f.LblNomEmpl, f.LblEllapsed, f.LblItemActual, nullptr, false);

    const testing_appserver::DemoDatabase &db = database();
    const std::int32_t session = gInSessionID;
    const auto procesar = [&db, session](variant::VariantArray &) {
        // Opened inside the call because a Qt database connection may be used only by the thread
        // that created it; m_direct belongs to the test's thread.
        const std::unique_ptr<data::TADConnection> direct = db.connect(u"Worker"_s);
        // Four records of 900 ms each keep the worker busy for about 3.6 seconds, long enough for
        // several readings of the register.
        for (int item = 1; item <= 4; ++item) {
            // Deleting before inserting keeps one row per session in the register, so the monitor
            // finds the current record and no older one.
            direct->ExecSQL(u"DELETE FROM GN_RGPRO WHERE RMT_IPRO = %1"_s.arg(session), data::TParams());
            direct->ExecSQL(
                u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                u"COD_PROG, NUM_RGPR) VALUES (%1, %2, %3, 'EMPLEADO %3', %3, 'DEMO', 'VIrAradu', 0)"_s.arg(session)
                    .arg(kCompany)
                    .arg(item),
                data::TParams());
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        }
        return Variant(std::int32_t(0));
    };
    auto calls = std::make_shared<testing_process::Calls>();
    const appserver::ServerConfig config = db.serverConfig();
    suite::SDCOMConnection::setLocalServerFactory([config, calls, procesar] {
        return std::make_unique<testing_process::ProcesarStandIn>(config, calls, procesar);
    });

    auto thread = std::make_unique<TThLiquidador>(true);
    thread->setPriority(rtl::TThreadPriority::tpHigher);
    // The input is handed over before Start, because from then on the worker may read it at any
    // moment.
    thread->SetDataIn(f.ArmarDataIn());
    thread->Start();
    f.PgeProceso->setCurrentWidget(f.TbsProgreso);
    // The first reading is asked for by hand; the later ones are left to the monitor's timer.
    f.BitBtnActualizarClick(f.BitBtnActualizar);
    // Shortens the timer to 200 ms, well below the 900 ms a record lasts, so that the changes can
    // be seen within this short run.
    EstTimer->FTimer->start(200);

    std::set<QString> seen;
    QTimer watch;
    // Collects each different text the label shows. The timer fires only because
    // WaitForProcessingMessages handles events; a wait that blocked them would leave the set
    // empty.
    QObject::connect(&watch, &QTimer::timeout, [&] { seen.insert(f.LblItemActual->text()); });
    watch.start(50);
    thread->WaitForProcessingMessages();
    watch.stop();

    EXPECT_FALSE(thread->FatalException()) << thread->FatalMessage().toStdString();
    EXPECT_EQ(thread->Resultado(), 0);
    // Refreshed by the timer during the wait, the pause between reads kept.
    EXPECT_GE(seen.size(), 3u);
    // Which records are seen depends on timing. Either 0 or 1 will do for the beginning and either
    // 3 or 4 for the end, so a reading that falls between two records does not fail the test.
    EXPECT_TRUE(seen.count(u"0 de %1"_s.arg(total)) + seen.count(u"1 de %1"_s.arg(total)) > 0);
    EXPECT_TRUE(seen.count(u"3 de %1"_s.arg(total)) + seen.count(u"4 de %1"_s.arg(total)) > 0);
    // Ends the monitor here, since nothing else in this test tells it that the run is over.
    EstTimer->FinalizarEstado();
}

// Through the daemon: the form's connection reads the register for
// "Actualizar", and the worker's own session logs in for the company on
// screen (the server answers the missing "Procesar" only after the login).
TEST_P(FrmNmCcontTest, ActualizarAndTheWorkerThroughTheDaemon)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    // Protocol and address have to be in the session before openForm, because the form connects
    // and logs in while it is constructed.
    gStProtocolo = u"DCOM"_s;
    gStParSrv = daemon().address();
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();

    f.gDtHorInic = rtl::Now();
    InicializarEstado(f.GgePorProc, 9, f.LblNomEmpl, f.LblEllapsed, f.LblItemActual, nullptr, false);
    // The last column, NUM_RGPR, is 0 here while the total given to InicializarEstado is 9. The "2
    // de 9" below shows that the total comes from the latter.
    exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, NUM_RGPR) "
         u"VALUES (%1, %2, 4455, 'ANA RUIZ', 2, 'DEMO', 'VIrAradu', 0)"_s.arg(gInSessionID)
             .arg(kCompany));
    click(f.BitBtnActualizar);
    EXPECT_EQ(f.LblNomEmpl->text(), u"4455 ANA RUIZ"_s);
    EXPECT_EQ(f.LblItemActual->text(), u"2 de 9"_s);

    f.cmbEmpresa->setCurrentIndex(f.cmbEmpresa->findData(2));
    // Confirms that the session has followed the selector before the thread is made, since the
    // thread copies the company at that moment.
    ASSERT_EQ(gStCodiEmpr, u"2"_s);
    TThLiquidador thread(true);
    thread.Start();
    thread.WaitForProcessingMessages();
    // Logged in for the company on screen; "Procesar" answered (the list of
    // this test was never loaded, so it refuses the input).
    EXPECT_TRUE(thread.FatalMessage().isEmpty()) << thread.FatalMessage().toStdString();
    // A refusal by the server comes back as a result other than zero with its text. It is not an
    // exception of the thread, so FatalMessage stays empty.
    EXPECT_NE(thread.Resultado(), 0);
    EXPECT_TRUE(thread.Errores().contains(u"Procesar"_s)) << thread.Errores().toStdString();
    // Releases the monitor, which was given this form's labels and gauge, while the form still
    // exists.
    LiberarEstado();
}

// Runs every test of the fixture once per backend, with the backend's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, FrmNmCcontTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
