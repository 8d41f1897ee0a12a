// The progress monitor on real controls, reading the process register of a
// demo database through the real server: in-process on every backend, and
// through the daemon.

#include "progress/UEstProc.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/common/TestMessageBoxes.h"

#include "appserver/VIrAraduServer.h"
#include "library/UGnLibre.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Gauge.h"
#include "suite/SDCOMConnection.h"

#include <QLabel>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_env::ScopedMessageBoxes;
using variant::Variant;

namespace {

// Runs the progress monitor against rows of GN_RGPRO that the tests write themselves, and checks
// what the bar and labels then show. A direct database connection writes the rows, while the
// monitor reads them through a logged-in server connection, so the whole path from table to
// control is covered. The monitor is reached through the module-wide pointer EstTimer: a start
// must come first, because it creates the object whose fields the helpers then fill in. Those
// settings and the controls' contents last from one step to the next within a test, and TearDown
// releases the monitor before the things it points to.
constexpr std::int16_t kCompany = 1;
// Written as RMT_IPRO in the rows and given to the monitor as its session number. The two must
// agree, or a refresh finds no row and leaves the controls as they were.
constexpr std::int32_t kRun = 900;

enum class Route { InProcess, Daemon };

// Blue is left out because colorOf checks that it is zero before it returns the other two.
struct Color
{
    int red;
    int green;
};

Color colorOf(const ui::TGauge &bar)
{
    // Red sits in the low byte, green in the next and blue in the third, so pure green 0x00FF00
    // gives red 0 and green 255. A blue part is reported as a failure, but the colour is still
    // returned.
    const ui::TColor c = bar.ForeColor();
    EXPECT_EQ((c >> 16) & 0xFF, 0) << "blue";
    return {c & 0xFF, (c >> 8) & 0xFF};
}

// Holds both ends of the path: the direct connection for writing and the server connection for
// reading. Each test gets a new database, login and set of controls.
class EstProcTest : public AppServerTestBase,
                    public ::testing::WithParamInterface<std::tuple<testing_db::Backend, Route>>
{
protected:
    void SetUp() override
    {
        // A fatal assertion returns just from the function it stands in, so the wrapper is needed
        // to end SetUp too when the database could not be made.
        ASSERT_NO_FATAL_FAILURE(createDatabase(std::get<0>(GetParam())));
        m_direct = database().connect();
        m_library = std::make_unique<TDtmGnLibre>();
        // The global only borrows the library object. TearDown clears it before m_library destroys
        // the object.
        DtmGnLibre = m_library.get();
        m_connection = std::make_unique<suite::SDCOMConnection>();
        if (std::get<1>(GetParam()) == Route::Daemon) {
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
            m_connection->setProtocol(u"DCOM"_s);
            m_connection->setComputerName(daemon().address());
        } else {
            // The lambda copies the configuration, since the factory stays installed after this
            // block and its local variable are gone.
            const appserver::ServerConfig config = database().serverConfig();
            suite::SDCOMConnection::setLocalServerFactory(
                [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
            m_connection->setProtocol(u"Local"_s);
        }
        m_connection->Open();
        // The login follows Open because it is a call on the server that the open connection
        // supplies.
        ASSERT_EQ(programLogin(m_connection->AppServer()), 0);

        // The window is the parent of the controls and deletes them, so the raw pointers below are
        // valid just as long as m_window. The "before" texts let a test tell a cleared label from
        // an untouched one.
        m_window = std::make_unique<QWidget>();
        m_bar = new ui::TGauge(m_window.get());
        m_info = new QLabel(u"before"_s, m_window.get());
        m_time = new QLabel(m_window.get());
        m_item = new QLabel(m_window.get());
        m_step = new QLabel(u"step before"_s, m_window.get());
    }

    void TearDown() override
    {
        // Released first, because the monitor holds plain pointers to the connection and the
        // controls destroyed next. The factory is static and would otherwise carry over into the
        // next test.
        LiberarEstado();
        m_window.reset();
        m_connection.reset();
        suite::SDCOMConnection::setLocalServerFactory({});
        DtmGnLibre = nullptr;
        m_library.reset();
        m_direct.reset();
        AppServerTestBase::TearDown();
    }

    void exec(const QString &statement)
    {
        ASSERT_TRUE(testing_db::succeeds([&] { m_direct->ExecSQL(statement, data::TParams()); }))
            << statement.toStdString();
    }

    // The run's register row of key `key` (blank: none) as a process writes it.
    void writeRow(int item, double employee, const QString &name, int total, const QString &step = QString(),
                  const QString &key = QString())
    {
        // Deleting first leaves one row per key, so a second call replaces the first. COALESCE
        // lets the blank key match rows whose RES_RGPR is NULL, which a plain comparison would
        // miss.
        exec(u"DELETE FROM GN_RGPRO WHERE RMT_IPRO = %1 AND COALESCE(RES_RGPR, '') = '%2'"_s.arg(kRun).arg(key));
        // The employee is formatted without decimals or exponent, so 1020304050 arrives with all
        // its digits. A blank key is written as an unquoted NULL, other keys as quoted text.
        exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR, "
             u"DES_RGPR, NUM_RGPR) VALUES (%1, %2, %3, '%4', %5, 'DEMO', 'VIrAradu', %6, '%7', %8)"_s.arg(kRun)
                 .arg(kCompany)
                 .arg(employee, 0, 'f', 0)
                 .arg(name)
                 .arg(item)
                 .arg(key.isEmpty() ? u"NULL"_s : u"'"_s + key + u"'"_s)
                 .arg(step)
                 .arg(total));
    }

    // InicializarEstado, with the settings a first RefrescarEstado gives.
    void start(int count, bool local = false, QLabel *step = nullptr)
    {
        // Must run before the assignments below, since EstTimer is null until the first start. The
        // step label given here is the one whose text is reset; FLblDesProc is set to m_step in
        // either case.
        InicializarEstado(m_bar, count, m_info, m_time, m_item, step, local);
        EstTimer->FDComCnction = m_connection.get();
        EstTimer->FCodEmpr = kCompany;
        EstTimer->FInSessionID = kRun;
        EstTimer->FLblDesProc = m_step;
    }

    // One refresh now (ActEstado), with the key and start given.
    void refresh(const QString &key = QString(), rtl::TDateTime started = rtl::Now())
    {
        // ActEstado reads at once, without the pause that RefrescarEstado keeps between reads, so
        // tests can refresh repeatedly without waiting.
        EstTimer->FStKeyPrg = key;
        EstTimer->FDtHorInic = started;
        EstTimer->ActEstado();
    }

    std::unique_ptr<data::TADConnection> m_direct;
    std::unique_ptr<TDtmGnLibre> m_library;
    std::unique_ptr<suite::SDCOMConnection> m_connection;
    std::unique_ptr<QWidget> m_window;
    ui::TGauge *m_bar = nullptr;
    QLabel *m_info = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_item = nullptr;
    QLabel *m_step = nullptr;
};

TEST_P(EstProcTest, StartShowsNothingDoneOnAGreenBar)
{
    // Before any start there is no monitor and a refresh does nothing.
    RefrescarEstado(m_connection.get(), kCompany, kRun, m_bar, m_info, m_time, m_item, rtl::Now(), m_step, QString());
    EXPECT_EQ(EstTimer, nullptr);
    EXPECT_EQ(m_info->text(), u"before"_s);

    // Passing the step label here is what puts the "Procesando..." text on it.
    start(25, false, m_step);
    ASSERT_NE(EstTimer, nullptr);
    EXPECT_EQ(m_info->text(), QString());
    EXPECT_EQ(m_time->text(), u"0D:0H:0M:0S"_s);
    EXPECT_EQ(m_item->text(), u"0 de 25"_s);
    EXPECT_EQ(m_step->text(), u"Procesando..."_s);
    EXPECT_EQ(m_bar->MaxValue(), 25);
    EXPECT_EQ(m_bar->Progress(), 0);
    EXPECT_EQ(m_bar->ForeColor(), ui::rgbColor(0, 255, 0));
    // Each half of the bar covers 25 / 2 = 12.5 items, and 255 / 12.5 = 20.4 is the colour change
    // per refresh.
    EXPECT_DOUBLE_EQ(EstTimer->FPasosDeColor, 20.4);
    // A start leaves the timer off; the first successful RefrescarEstado turns it on. The interval
    // is in milliseconds, so 10 seconds.
    EXPECT_FALSE(EstTimer->FTimer->isActive());
    EXPECT_EQ(EstTimer->FTimer->interval(), 10000);

    // One monitor for the module: the next start reuses it.
    TEstTimer *const first = EstTimer;
    start(10);
    EXPECT_EQ(EstTimer, first);
    // Without a step label the previous one stays and keeps its text.
    EXPECT_EQ(EstTimer->FLblDesProc, m_step);
    EXPECT_EQ(m_step->text(), u"Procesando..."_s);
}

// The colour follows how many refreshes showed an item in each half.
TEST_P(EstProcTest, BarColourAfterSequencesOfRefreshes)
{
    struct Step
    {
        int item;
        Color expected;
    };
    // A total and the items shown one after another, each with the colour expected after its
    // refresh.
    struct Case
    {
        const char *name;
        int count;
        std::vector<Step> steps;
    };
    // With 10 items a step is 255 / 5 = 51: item 3 raises red to 51, and item 8, past the half,
    // lowers green to 204. With 25, item 13 is past 12.5; green goes 255, 234.6, 214.2 and shows
    // as 234 and 214, so the fraction is kept between refreshes. With 1 item the step is 510 and
    // item 1 is past 0.5, so green stops at 0. In the last case item 5 still counts as first half,
    // and its repeat leaves red at 255.
    const Case cases[] = {
        {"ten_items_step_51", 10, {{3, {51, 255}}, {8, {51, 204}}}},
        {"twenty_five_items_step_20_4", 25, {{5, {20, 255}}, {12, {40, 255}}, {13, {40, 234}}, {25, {40, 214}}}},
        {"one_item_turns_black", 1, {{1, {0, 0}}}},
        {"red_full_then_green_falls",
         10,
         {{1, {51, 255}},
          {2, {102, 255}},
          {3, {153, 255}},
          {4, {204, 255}},
          {5, {255, 255}},
          {5, {255, 255}},
          {6, {255, 204}},
          {10, {255, 153}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again turns the bar back to green, so the steps counted in one case do not
        // colour the next.
        start(c.count);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.item);
            writeRow(s.item, 1000 + s.item, u"EMPLEADO %1"_s.arg(s.item), 0);
            ASSERT_NO_FATAL_FAILURE(refresh());
            const Color got = colorOf(*m_bar);
            EXPECT_EQ(got.red, s.expected.red);
            EXPECT_EQ(got.green, s.expected.green);
            EXPECT_EQ(m_bar->Progress(), s.item);
            EXPECT_EQ(m_item->text(), u"%1 de %2"_s.arg(s.item).arg(c.count));
        }
    }
}

TEST_P(EstProcTest, RegisterRowDrivesTheLabels)
{
    start(10, false, m_step);
    // TDateTime counts days, hence the division by 86400; 3725 is 3600 + 120 + 5. The seconds are
    // not compared below because they go on running during the test.
    const rtl::TDateTime started = rtl::Now() - (3725.0 / 86400.0); // 1 h 2 min 5 s ago
    writeRow(4, 1020304050, u"  MARIA DIAZ  "_s, 0, u"Enviando correo"_s);
    ASSERT_NO_FATAL_FAILURE(refresh(QString(), started));
    EXPECT_EQ(m_info->text(), u"1020304050 MARIA DIAZ"_s);
    // To the server's clock, truncated to the second.
    EXPECT_TRUE(m_time->text().startsWith(u"0D:1H:2M:"_s)) << m_time->text().toStdString();
    EXPECT_TRUE(m_time->text().endsWith(u"S."_s));
    EXPECT_EQ(m_step->text(), u"Enviando correo"_s);
    EXPECT_EQ(m_item->text(), u"4 de 10"_s);
    EXPECT_DOUBLE_EQ(EstTimer->FCodEmpl, 1020304050.0);

    {
        SCOPED_TRACE("the run's own total wins; 0 leaves it");
        // The total of 12 replaces the 10 given at the start, and the three blanks stand for a
        // step without a description.
        writeRow(5, 7, u"JUAN GOMEZ"_s, 12, u"   "_s);
        ASSERT_NO_FATAL_FAILURE(refresh());
        EXPECT_EQ(m_bar->MaxValue(), 12);
        EXPECT_EQ(m_item->text(), u"5 de 12"_s);
        EXPECT_EQ(m_step->text(), u"Enviando correo"_s) << "a blank step keeps the text";
        writeRow(6, 7, u"JUAN GOMEZ"_s, 0);
        ASSERT_NO_FATAL_FAILURE(refresh());
        EXPECT_EQ(m_bar->MaxValue(), 12);
        EXPECT_EQ(m_item->text(), u"6 de 12"_s);
    }
    {
        SCOPED_TRACE("past the total: the bar stays full, the counter says so");
        // Brings the maximum back from 12 to 10, so that item 12 lies beyond it. The bar is
        // limited to its maximum while the label shows the item as read.
        start(10);
        writeRow(12, 7, u"JUAN GOMEZ"_s, 0);
        ASSERT_NO_FATAL_FAILURE(refresh());
        EXPECT_EQ(m_bar->MaxValue(), 10);
        EXPECT_EQ(m_bar->PercentDone(), 100);
        EXPECT_EQ(m_item->text(), u"12 de 10"_s);
    }
    {
        SCOPED_TRACE("no item yet, or the rows deleted: nothing changes");
        start(10);
        // Set after the start, which clears this label; a refresh that wrote anything would
        // replace the text.
        m_info->setText(u"kept"_s);
        writeRow(0, 7, u"JUAN GOMEZ"_s, 0);
        ASSERT_NO_FATAL_FAILURE(refresh());
        exec(u"DELETE FROM GN_RGPRO WHERE RMT_IPRO = %1"_s.arg(kRun));
        ASSERT_NO_FATAL_FAILURE(refresh());
        EXPECT_EQ(m_info->text(), u"kept"_s);
        EXPECT_EQ(m_item->text(), u"0 de 10"_s);
        EXPECT_EQ(m_bar->ForeColor(), ui::rgbColor(0, 255, 0));
    }
}

// A name or a step carrying markup shows as written: as rich text, a name
// such as <img src=/dev/zero> would have the window read that file.
TEST_P(EstProcTest, NamesAndStepsShowAsWrittenNeverAsMarkup)
{
    start(10, false, m_step);
    writeRow(4, 7, u"<img src=/dev/zero>"_s, 0, u"<b>Enviando</b>"_s);
    ASSERT_NO_FATAL_FAILURE(refresh());
    EXPECT_EQ(m_info->text(), u"7 <img src=/dev/zero>"_s);
    // text() returns the same string whether the label renders markup or not, so the format has to
    // be checked as well.
    EXPECT_EQ(m_info->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_step->text(), u"<b>Enviando</b>"_s);
    EXPECT_EQ(m_step->textFormat(), Qt::PlainText);
}

TEST_P(EstProcTest, KeyPicksTheRowOfThatKey)
{
    start(10);
    // Both rows belong to the same run. The second call does not remove the first, because
    // writeRow deletes by key.
    writeRow(3, 31, u"FILA A"_s, 0, QString(), u"A"_s);
    writeRow(7, 32, u"FILA B"_s, 0, QString(), u"B"_s);
    struct Case
    {
        const char *name;
        QString key;
        QString shown;
    };
    // The key is matched without regard to case or outer blanks. When it is missing or matches
    // nothing, the row written first is shown.
    const Case cases[] = {
        {"lower_case_b", u"b"_s, u"32 FILA B"_s},
        {"blank_padded", u" A "_s, u"31 FILA A"_s},
        {"no_such_key_first_row", u"x"_s, u"31 FILA A"_s},
        {"no_key_first_row", QString(), u"31 FILA A"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(refresh(c.key));
        EXPECT_EQ(m_info->text(), c.shown);
    }
}

// A refresh asked for within the pause after a read waits for its end
// instead of holding the user interface; several such asks make one read.
TEST_P(EstProcTest, RefreshTooSoonWaitsForThePauseWithoutBlocking)
{
    start(10);
    writeRow(2, 20, u"PRIMERO"_s, 0);
    // The first call finds no pause running, so it reads immediately and then starts the timer.
    RefrescarEstado(m_connection.get(), kCompany, kRun, m_bar, m_info, m_time, m_item, rtl::Now(), nullptr, QString());
    EXPECT_EQ(m_item->text(), u"2 de 10"_s);
    EXPECT_FALSE(EstTimer->RefrescoPendiente());
    EXPECT_TRUE(EstTimer->FTimer->isActive());

    writeRow(3, 30, u"SEGUNDO"_s, 0);
    for (int i = 0; i < 3; ++i)
        RefrescarEstado(m_connection.get(), kCompany, kRun, m_bar, m_info, m_time, m_item, rtl::Now(), nullptr,
                        QString());
    EXPECT_TRUE(EstTimer->RefrescoPendiente());
    EXPECT_EQ(m_item->text(), u"2 de 10"_s) << "returned before reading";
    EXPECT_TRUE(EstTimer->FTimer->isActive());
    // The wait runs the event loop, which the postponed read needs in order to happen.
    ASSERT_TRUE(QTest::qWaitFor([] { return !EstTimer->RefrescoPendiente(); }, 5000));
    EXPECT_EQ(m_item->text(), u"3 de 10"_s);
    EXPECT_EQ(m_info->text(), u"30 SEGUNDO"_s);
    // Two refreshes showed an item, both in the first half.
    EXPECT_EQ(colorOf(*m_bar).red, 102);

    EstTimer->FinalizarEstado();
    EXPECT_FALSE(EstTimer->FTimer->isActive());
}

TEST_P(EstProcTest, FailedRefreshesAndAGoneDisplay)
{
    start(10);
    writeRow(2, 20, u"PRIMERO"_s, 0);
    // The row is already in place, so the closed connection is the sole reason for the errors
    // below.
    m_connection->Close();
    {
        SCOPED_TRACE("asked for: the error reaches the caller, the timer stays off");
        EXPECT_EQ(refusalOf([&] {
                      RefrescarEstado(m_connection.get(), kCompany, kRun, m_bar, m_info, m_time, m_item, rtl::Now(),
                                      nullptr, QString());
                  }),
                  u"La conexión con el servidor de aplicaciones no está abierta"_s);
        EXPECT_FALSE(EstTimer->FTimer->isActive());
    }
    {
        SCOPED_TRACE("from the timer: one box for the failure, the timer goes on");
        ScopedMessageBoxes boxes(IDOK);
        // Ticks every 50 ms instead of every 10 s, so several fall within the 400 ms wait. The box
        // shows the error text with a full stop added.
        EstTimer->FTimer->start(50);
        QTest::qWait(400);
        EXPECT_FALSE(boxes.shown.empty());
        EXPECT_EQ(boxes.shown.front().text, u"La conexión con el servidor de aplicaciones no está abierta."_s);
        EXPECT_TRUE(EstTimer->FTimer->isActive());
        EstTimer->FinalizarEstado();
    }
    {
        SCOPED_TRACE("the caller's controls destroyed: the timer stops, nothing is touched");
        m_connection->Open();
        ASSERT_EQ(programLogin(m_connection->AppServer()), 0);
        // Destroys the bar and the labels while the monitor still refers to them. From here on the
        // test may look at the timer alone, as its own pointers to the controls are dangling.
        m_window.reset();
        EstTimer->FTimer->start(20);
        ASSERT_TRUE(QTest::qWaitFor([] { return !EstTimer->FTimer->isActive(); }, 2000));
    }
}

TEST_P(EstProcTest, LocalModeShowsWhatTheCallerRegisters)
{
    start(8, true, m_step);
    {
        SCOPED_TRACE("nothing registered: a refresh changes nothing");
        EstTimer->ActEstado();
        EXPECT_EQ(m_item->text(), u"0 de 8"_s);
    }
    const rtl::TDateTime started = rtl::Now() - (65.0 / 86400.0);
    EstTimer->FDtHorInic = started;
    // The values go past the limits on purpose: the 200-character name is stored as 128, the key
    // "AB" as "A", and the total 0 becomes the 8 given at the start. The call also updates the
    // controls, without a separate refresh.
    EstTimer->RegistrarProceso(u"DEMO"_s, u"VIrAradu"_s, kRun, kCompany, 55, QString(200, u'N'), 3, u"AB"_s,
                               u"Paso tres"_s, rtl::Now(), 0);
    // The reference stays usable after the later start(8), because a new start reuses the same
    // monitor.
    data::TClientDataSet &row = *EstTimer->FZdsGnRgpro;
    ASSERT_EQ(row.RecordCount(), 1);
    EXPECT_EQ(row.FieldByName(u"NUM_RGPR"_s).AsInteger(), 8) << "0 stores the current total";
    EXPECT_EQ(row.FieldByName(u"NOM_EMPL"_s).AsString().size(), 128);
    EXPECT_EQ(row.FieldByName(u"RES_RGPR"_s).AsString(), u"A"_s);
    EXPECT_EQ(m_item->text(), u"3 de 8"_s);
    EXPECT_EQ(m_step->text(), u"Paso tres"_s);
    EXPECT_TRUE(m_time->text().startsWith(u"0D:0H:1M:"_s)) << m_time->text().toStdString();
    EXPECT_FALSE(EstTimer->FTimer->isActive()) << "no timer in local mode";
    EXPECT_FALSE(EstTimer->RefrescoPendiente()) << "no pause in local mode";

    EstTimer->RegistrarProceso(u"DEMO"_s, u"VIrAradu"_s, kRun, kCompany, 56, u"OTRO"_s, 9, QString(), QString(),
                               rtl::Now(), 20);
    EXPECT_EQ(row.RecordCount(), 1) << "one row, the last";
    EXPECT_EQ(m_item->text(), u"9 de 20"_s);
    EXPECT_EQ(m_bar->MaxValue(), 20);

    // Remote mode: registering does nothing at all.
    start(8);
    // The labels keep what the start wrote, and the one row counted below is left over from local
    // mode.
    EstTimer->RegistrarProceso(u"DEMO"_s, u"VIrAradu"_s, kRun, kCompany, 57, u"REMOTO"_s, 4, QString(), QString(),
                               rtl::Now(), 0);
    EXPECT_EQ(m_item->text(), u"0 de 8"_s);
    EXPECT_EQ(row.RecordCount(), 1);
}

// Wraps the backend in a parameter info of its own to reuse the shared naming function, then adds
// the route, as the same backend appears once for each route.
std::string paramName(const ::testing::TestParamInfo<std::tuple<testing_db::Backend, Route>> &info)
{
    return testing_db::backendParamName(::testing::TestParamInfo<testing_db::Backend>(std::get<0>(info.param), 0))
        + (std::get<1>(info.param) == Route::Daemon ? "_daemon" : "_in_process");
}

INSTANTIATE_TEST_SUITE_P(Routes, EstProcTest,
                         ::testing::Combine(testing_db::allBackends(),
                                            ::testing::Values(Route::InProcess, Route::Daemon)),
                         paramName);

} // namespace
