// The run from the form: the start button pressed on the real controls, the
// worker calling the real "Procesar" on the demo data (in-process and through
// the daemon, on every backend), or a stand-in answer where a test needs one
// of its choosing; the completion boxes, the "Errores" button and report,
// the process register cleared afterwards.

#include "process/DNmCcont.h"
#include "process/UNmCcont.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/process/ModuleFixture.h"
#include "tests/appserver/notices/NoticeTestSupport.h"
#include "tests/common/TestMessageBoxes.h"
#include "tests/process/StandInServer.h"

#include "appserver/VIrAraduServer.h"
#include "library/UGnLibre.h"
#include "platform/data/DataSet.h"
#include "platform/report/PreparedReport.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gauge.h"
#include "progress/UEstProc.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_env::ScopedMessageBoxes;
using variant::Variant;

namespace {

constexpr std::int16_t kCompany = 1;
const QString kTiempo = u"Tiempo Total de Liquidación: "_s;
const QString kExito = u"Proceso Terminado Exitosamente."_s;
const QString kConErrores = u"Proceso Terminado con Errores. Ver Detalle."_s;
const QString kThreadError = u"Error en la ejecución del hilo de Liquidación: "_s;

rtl::TDateTime today(int offset = 0)
{
    return rtl::fromQDate(QDate::currentDate().addDays(offset));
}

// The real message boxes of ui::Application, answered OK as they show; each
// is recorded as shown and, when the test names a file, saved.
class RealBoxes
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    RealBoxes()
    {
        ui::Application->setMessageBoxHandler({});
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answer(); });
        m_poll.start(20);
    }
    ~RealBoxes() { ui::Application->setMessageBoxHandler(testing_env::failOnMessageBox); }

    // The next box shown is saved as this PNG in ZELMAR_SCREENSHOT_DIR.
    void saveNextAs(const QString &name) { m_saveAs = name; }

    std::vector<Shown> shown;

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        shown.push_back({box->text(), box->windowTitle(), box->icon()});
        const QString folder = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR");
        if (!m_saveAs.isEmpty() && !folder.isEmpty()) {
            QDir().mkpath(folder);
            // The box as it stands, with its frame's caption painted above it.
            const QPixmap content = box->grab();
            QPixmap shot(content.width() + 2, content.height() + 26);
            shot.fill(QColor(0x80, 0x80, 0x80));
            QPainter painter(&shot);
            painter.fillRect(QRect(1, 1, content.width(), 24), QColor(0xDD, 0xE3, 0xEA));
            QFont font = box->font();
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(8, 1, content.width() - 8, 24), Qt::AlignVCenter | Qt::AlignLeft,
                             box->windowTitle());
            painter.drawPixmap(1, 25, content);
            painter.end();
            EXPECT_TRUE(shot.save(folder + u'/' + m_saveAs, "PNG"));
        }
        m_saveAs.clear();
        box->button(QMessageBox::Ok)->click();
    }

    QTimer m_poll;
    QString m_saveAs;
};

class RunTest : public testing_process::ModuleTest<TFrmNmCcont>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabaseAndSession(QString::number(kCompany)));
        m_outbox = folder().filePath(u"Salida"_s);
        useServer(nullptr);
    }

    appserver::ServerConfig outboxConfig()
    {
        appserver::ServerConfig config = database().serverConfig();
        config.mail.outboxFolder = m_outbox;
        config.mail.previewFolder = folder().filePath(u"VistaPrevia"_s);
        config.mail.sender = u"avisos@zelmar.test"_s;
        return config;
    }

    // The server class of every connection made from now on: the real one
    // (delivering to the test's outbox), or one whose "Procesar" is `answer`.
    void useServer(testing_process::ProcesarStandIn::Answer answer)
    {
        const appserver::ServerConfig config = outboxConfig();
        auto calls = m_calls;
        if (!answer) {
            suite::SDCOMConnection::setLocalServerFactory(
                [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
            return;
        }
        suite::SDCOMConnection::setLocalServerFactory([config, calls, answer] {
            return std::make_unique<testing_process::ProcesarStandIn>(config, calls, answer);
        });
    }

    // As the module's unload does it.
    void closeForm()
    {
        LiberarEstado();
        ModuleTest::closeForm();
    }

    bool formOpen() const { return m_form != nullptr; }

    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    void loadProbation()
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(form().ChkPerAdap);
        click(form().BitBtnProceso);
        ASSERT_TRUE(boxes.shown.empty()) << boxes.shown.front().text.toStdString();
        ASSERT_GT(DtmNmCcont->QryNmEmple->RecordCount(), 0);
        ASSERT_TRUE(form().BitBtnAcepta->isEnabled());
    }

    void loadExpiry()
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(form().ChkPerVenc);
        form().EdtFecDesd->setText(rtl::DateToStr(today(-5)));
        form().EdtFecHast->setText(rtl::DateToStr(today(60)));
        click(form().BitBtnProceso);
        ASSERT_TRUE(boxes.shown.empty()) << boxes.shown.front().text.toStdString();
        ASSERT_GT(DtmNmCcont->QryNmEmple2->RecordCount(), 0);
        ASSERT_TRUE(form().BitBtnAcepta->isEnabled());
    }

    // A row of this session's process register, as a run leaves it.
    void insertRegisterRow()
    {
        exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, "
             u"NUM_RGPR) VALUES (%1, %2, 1, 'ANTES', 1, 'DEMO', 'VIrAradu', 1)"_s.arg(gInSessionID)
                 .arg(kCompany));
    }

    int registerRows() { return count(u"SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1"_s.arg(gInSessionID)); }

    int count(const QString &statement)
    {
        QSqlQuery query = m_direct->execute(statement, data::TParams());
        return query.next() ? query.value(0).toInt() : -1;
    }

    void exec(const QString &statement)
    {
        ASSERT_TRUE(testing_db::succeeds([&] { m_direct->ExecSQL(statement, data::TParams()); }))
            << statement.toStdString();
    }

    QStringList clientErrors()
    {
        QStringList texts;
        data::TDataSet &list = *DtmGnLibre->CdsRptErrores;
        for (list.First(); !list.Eof(); list.Next())
            texts.append(list.FieldByName(u"TXT_ERRO"_s).AsString());
        return texts;
    }

    QStringList outboxFiles() const { return QDir(m_outbox).entryList({u"*.eml"_s}, QDir::Files, QDir::Name); }

    // The form is idle again: the list page, the selection as before the
    // run, the register of the run deleted.
    void expectIdleAfterTheRun()
    {
        TFrmNmCcont &f = form();
        EXPECT_FALSE(f.EnEjecucion());
        EXPECT_EQ(f.PgeProceso->currentWidget(), f.TbsGrdEmpl);
        EXPECT_TRUE(f.BitBtnAcepta->isEnabled());
        EXPECT_TRUE(f.BitBtnProceso->isEnabled());
        EXPECT_TRUE(f.cmbEmpresa->isEnabled());
        EXPECT_TRUE(f.ChkSimular->isEnabled());
        EXPECT_EQ(registerRows(), 0);
        ASSERT_NE(EstTimer, nullptr);
        EXPECT_FALSE(EstTimer->FTimer->isActive());
    }

    // The completion box: the total time, a lone CR, the outcome.
    static void expectCompletion(const ScopedMessageBoxes::Shown &box, const QString &title, bool errors)
    {
        EXPECT_EQ(box.caption, title);
        EXPECT_EQ(box.flags, MB_OK | (errors ? MB_ICONERROR : MB_ICONINFORMATION));
        EXPECT_TRUE(box.text.startsWith(kTiempo)) << box.text.toStdString();
        EXPECT_TRUE(box.text.endsWith(u'\r' + (errors ? kConErrores : kExito))) << box.text.toStdString();
        const QString elapsed = box.text.mid(kTiempo.size()).section(u'\r', 0, 0);
        EXPECT_TRUE(QRegularExpression(u"^\\d+D:\\d+H:\\d+M:\\d+S\\.$"_s).match(elapsed).hasMatch())
            << elapsed.toStdString();
        EXPECT_FALSE(box.text.contains(u'\n'));
    }

    void saveScreenshot(QWidget &widget, const QString &name)
    {
        const QString folder = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR");
        if (folder.isEmpty() || GetParam() != testing_db::Backend::SQLite)
            return;
        QApplication::processEvents();
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(widget.grab().save(folder + u'/' + name, "PNG"));
    }

    void probationRunCompletes();
    void stopDuringTheRun(bool throughTheDaemon);

    std::shared_ptr<testing_process::Calls> m_calls = std::make_shared<testing_process::Calls>();
    QString m_outbox;
};

// A probation run on the demo data through the real "Procesar": the notices
// land in the outbox, the box tells the outcome the server answered.
void RunTest::probationRunCompletes()
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    const int listed = DtmNmCcont->QryNmEmple->RecordCount();
    insertRegisterRow();

    std::vector<ScopedMessageBoxes::Shown> shown;
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        shown = boxes.shown;
    }
    ASSERT_EQ(shown.size(), 1u);
    const QStringList errors = clientErrors();
    const bool withErrors = shown[0].flags & MB_ICONERROR;
    expectCompletion(shown[0], f.TituloMensajes(), withErrors);
    // Failures are the server's lines, one entry each, naming the employee;
    // the demo's failures are recipients without an address.
    EXPECT_EQ(withErrors, !errors.isEmpty()) << errors.join(u'\n').toStdString();
    for (const QString &line : errors)
        EXPECT_TRUE(line.startsWith(u"Empleado "_s) && line.contains(u"no tiene"_s)) << line.toStdString();
    EXPECT_EQ(f.BitBtnErrores->isEnabled(), withErrors);
    EXPECT_EQ(count(u"SELECT COUNT(DISTINCT COD_EMPL) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s) > 0, true);
    EXPECT_LE(count(u"SELECT COUNT(DISTINCT COD_EMPL) FROM NM_AVISO"_s), listed);
    EXPECT_EQ(static_cast<int>(outboxFiles().size()), count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s));
    {
        const std::lock_guard lock(m_calls->mutex);
        EXPECT_TRUE(m_calls->procesar.empty()) << "the real server answered";
    }
    expectIdleAfterTheRun();
}

TEST_P(RunTest, ProbationRunCompletesWithTheServersOutcome)
{
    probationRunCompletes();
}

TEST_P(RunTest, ProbationRunThroughTheDaemonCompletesWithTheServersOutcome)
{
    database().setExtraServerSettings(u"[Correo]\nEntrega=Carpeta\nCarpeta="_s + m_outbox
                                      + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    gStProtocolo = u"DCOM"_s;
    gStParSrv = daemon().address();
    probationRunCompletes();
}

// A contract-expiry run on the demo data. Every expiry notice of the demo asks
// for a letter: whether it is sent depends on the server having a letter
// renderer. What holds either way is checked strictly.
TEST_P(RunTest, ExpiryRunCompletesAndTheErroresButtonFollowsTheResult)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadExpiry());
    std::set<double> listed;
    data::TDataSet &list = *DtmNmCcont->QryNmEmple2;
    for (list.First(); !list.Eof(); list.Next())
        listed.insert(list.FieldByName(u"cod_empl"_s).AsFloat());
    // Errores on before: a clean run must turn it off.
    f.BitBtnErrores->setEnabled(true);

    std::vector<ScopedMessageBoxes::Shown> shown;
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        shown = boxes.shown;
    }
    ASSERT_EQ(shown.size(), 1u);
    const QStringList errors = clientErrors();
    const bool withErrors = shown[0].flags & MB_ICONERROR;
    expectCompletion(shown[0], f.TituloMensajes(), withErrors);
    EXPECT_EQ(withErrors, !errors.isEmpty());
    EXPECT_EQ(f.BitBtnErrores->isEnabled(), withErrors);

    // An employee whose lines do not say the letter is missing got his
    // notices: accepted in the ledger and in the outbox.
    std::set<double> withoutLetter;
    for (const QString &line : errors) {
        EXPECT_TRUE(line.startsWith(u"Empleado "_s)) << line.toStdString();
        if (line.contains(u"no tiene con qué generarla"_s))
            withoutLetter.insert(line.section(u' ', 1, 1).toDouble());
        else
            EXPECT_TRUE(line.contains(u"no tiene"_s)) << line.toStdString();
    }
    for (double employee : listed) {
        SCOPED_TRACE(employee);
        const int accepted = count(
            u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A' AND COD_EMPL = %1"_s.arg(employee, 0, 'f', 0));
        if (withoutLetter.count(employee) > 0)
            EXPECT_EQ(accepted, 0);
        else
            EXPECT_GT(accepted, 0);
    }
    EXPECT_EQ(static_cast<int>(outboxFiles().size()), count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s));
    expectIdleAfterTheRun();
}

struct AnswerCase
{
    const char *name;
    int resultado;
    QString errores;
    QStringList logged; // the client-side list afterwards
    bool errorBox;
    const char *screenshot;
};

class RunAnswerTest : public RunTest
{
};

// The server's answer decides the box and the button, whatever the other
// half says: a result of 0 is a success even with lines, a non-zero one a
// failure even without. Real boxes, answered on screen.
TEST_P(RunAnswerTest, ResultDecidesTheBoxAndErrorTextGoesToTheList)
{
    const AnswerCase cases[] = {
        {"zero_with_lines",
         0,
         u"aviso: la dirección rebotó\r\nsegunda línea"_s,
         {u"aviso: la dirección rebotó"_s, u"segunda línea"_s},
         false,
         "run-exito.png"},
        {"nonzero_without_lines", 1, QString(), {}, true, nullptr},
        {"nonzero_with_lines",
         1,
         u"Empleado 10000012 ANA PÉREZ, destinatario ana@x.co: rechazado por el servidor de correo: 550 no existe\r\n"
         u"Empleado 10000013 LUIS GÓMEZ: el empleado no tiene jefe inmediato registrado"_s,
         {u"Empleado 10000012 ANA PÉREZ, destinatario ana@x.co: rechazado por el servidor de correo: 550 no existe"_s,
          u"Empleado 10000013 LUIS GÓMEZ: el empleado no tiene jefe inmediato registrado"_s},
         true,
         "run-errores.png"},
        {"zero_clean", 0, QString(), {}, false, nullptr},
    };
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        useServer([&c](variant::VariantArray &args) {
            args[2] = Variant::fromOleStr(c.errores);
            return Variant(std::int32_t(c.resultado));
        });
        insertRegisterRow();
        // The opposite of what the run must leave.
        f.BitBtnErrores->setEnabled(!c.errorBox);
        RealBoxes boxes;
        if (c.screenshot != nullptr && GetParam() == testing_db::Backend::SQLite)
            boxes.saveNextAs(QString::fromLatin1(c.screenshot));
        click(f.BitBtnAcepta);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, u"Proceso Vencimiento de Contratos"_s);
        EXPECT_EQ(boxes.shown[0].icon, c.errorBox ? QMessageBox::Critical : QMessageBox::Information);
        EXPECT_TRUE(boxes.shown[0].text.endsWith(u'\n' + (c.errorBox ? kConErrores : kExito)))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(f.BitBtnErrores->isEnabled(), c.errorBox);
        EXPECT_EQ(clientErrors(), c.logged);
        expectIdleAfterTheRun();
    }
}

// The worker's login is refused (the password changed since the form logged
// in): the clerk reads the thread's message, the list page is back, the
// register cleared, "Errores" as it was.
TEST_P(RunTest, RefusedLoginShowsTheThreadsMessageAndCleansUp)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    insertRegisterRow();
    f.BitBtnErrores->setEnabled(true);
    gStPassUsua = u"no-es-la-clave"_s;
    QString refusal;
    {
        appserver::VIrAraduServer server(database().serverConfig());
        variant::VariantArray args;
        EXPECT_NE(programLogin(server, u"no-es-la-clave"_s, &args), 0);
        refusal = args.at(2).toString();
    }

    std::vector<ScopedMessageBoxes::Shown> shown;
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        shown = boxes.shown;
    }
    ASSERT_EQ(shown.size(), 1u);
    // Shown by the application's default handling, which ends it with a period.
    EXPECT_EQ(shown[0].text, kThreadError + u"Error al iniciar sesión: "_s + refusal + u"."_s);
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_TRUE(f.BitBtnErrores->isEnabled());
    EXPECT_TRUE(clientErrors().isEmpty());
    expectIdleAfterTheRun();
}

// "Simular" checked: the server receives the switch as element 7; off by default.
TEST_P(RunTest, SimularReachesTheServerAsElementSeven)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    EXPECT_FALSE(f.ChkSimular->isChecked());
    EXPECT_FALSE(f.BoSimular);
    EXPECT_EQ(f.ChkSimular->parentWidget(), f.PnlOkCancel);
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    useServer([](variant::VariantArray &) { return Variant(std::int32_t(0)); });
    for (bool simular : {true, false}) {
        SCOPED_TRACE(simular);
        if (f.ChkSimular->isChecked() != simular)
            click(f.ChkSimular);
        EXPECT_EQ(f.BoSimular, simular);
        {
            const ScopedMessageBoxes boxes(IDOK);
            click(f.BitBtnAcepta);
            ASSERT_EQ(boxes.shown.size(), 1u);
        }
        const std::lock_guard lock(m_calls->mutex);
        ASSERT_EQ(m_calls->procesar.size(), 3u);
        const Variant &dataIn = m_calls->procesar[0];
        ASSERT_EQ(dataIn.arrayLength(), 8);
        EXPECT_EQ(dataIn.at(7).vType() & variant::varTypeMask, variant::varBoolean);
        EXPECT_EQ(dataIn.at(7).toBoolean(), simular);
        EXPECT_TRUE(dataIn.at(1).toBoolean());
        EXPECT_EQ(dataIn.at(6).vType(), variant::varByte);
    }
}

// The progress page while the worker runs, and the report of the run's
// errors that "Errores" opens afterwards in the form's preview area.
TEST_P(RunTest, ProgressDuringTheRunAndTheErrorReportAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadExpiry());
    // "Actualizar" before any run does nothing.
    {
        const QString before = f.LblItemActual->text();
        f.BitBtnActualizarClick(f.BitBtnActualizar);
        EXPECT_EQ(EstTimer, nullptr);
        EXPECT_EQ(f.LblItemActual->text(), before);
    }
    const int total = DtmNmCcont->QryNmEmple2->RecordCount();
    const testing_appserver::DemoDatabase &db = database();
    const std::int32_t session = gInSessionID;
    useServer([&db, session](variant::VariantArray &args) {
        const std::unique_ptr<data::TADConnection> direct = db.connect(u"Worker"_s);
        for (int item = 1; item <= 3; ++item) {
            direct->ExecSQL(u"DELETE FROM GN_RGPRO WHERE RMT_IPRO = %1"_s.arg(session), data::TParams());
            direct->ExecSQL(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                            u"COD_PROG, NUM_RGPR) VALUES (%1, %2, 1000023%3, 'EMPLEADO %3', %3, 'DEMO', "
                            u"'VIrAradu', 0)"_s.arg(session)
                                .arg(kCompany)
                                .arg(item),
                            data::TParams());
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        }
        args[2] = Variant::fromOleStr(u"Empleado 10000231 HERNÁN SALAZAR, destinatario hernan@x.co: rechazado por "
                                      u"el servidor de correo: 550 buzón inexistente <hernan@x.co>\r\n"
                                      u"Empleado 10000273 ANDRÉS ORTIZ: el empleado no tiene jefe inmediato "
                                      u"registrado"_s);
        return Variant(std::int32_t(1));
    });

    bool grabbed = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!f.EnEjecucion() || grabbed)
            return;
        f.BitBtnActualizarClick(f.BitBtnActualizar);
        if (f.LblItemActual->text() == u"2 de %1"_s.arg(total)) {
            grabbed = true;
            EXPECT_EQ(f.PgeProceso->currentWidget(), f.TbsProgreso);
            EXPECT_FALSE(f.BitBtnAcepta->isEnabled());
            EXPECT_EQ(f.LblNomEmpl->text(), u"10000232 EMPLEADO 2"_s);
            saveScreenshot(f, u"run-progreso.png"_s);
        }
    });
    during.start(100);
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        ASSERT_EQ(boxes.shown.size(), 1u);
        expectCompletion(boxes.shown[0], f.TituloMensajes(), true);
    }
    during.stop();
    EXPECT_TRUE(grabbed) << "the progress page showed the second employee";
    expectIdleAfterTheRun();
    ASSERT_TRUE(f.BitBtnErrores->isEnabled());

    click(f.BitBtnErrores);
    ASSERT_TRUE(f.PreviewShown());
    ASSERT_NE(f.RptPreview->pages(), nullptr);
    ASSERT_GE(f.RptPreview->pageCount(), 1);
    const QString page = f.RptPreview->pages()->pageText(0);
    EXPECT_TRUE(page.contains(u"550 buzón inexistente <hernan@x.co>"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"Empleado 10000273 ANDRÉS ORTIZ"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"COMERCIALIZADORA ANDINA"_s)) << page.toStdString();
    f.RptPreview->zoomToPageWidth();
    saveScreenshot(f, u"run-reporte.png"_s);
}

// The module unloaded while the run is waited for: the handler ends without
// touching the freed form once the worker is done.
TEST_P(RunTest, UnloadDuringTheWaitLeavesTheFreedFormAlone)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    std::atomic<bool> answered{false};
    useServer([&answered](variant::VariantArray &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        answered = true;
        return Variant(std::int32_t(0));
    });
    QTimer::singleShot(200, [this] { closeForm(); });
    QPushButton *start = form().BitBtnAcepta;
    {
        // No box: there is no form to tell.
        const ScopedMessageBoxes boxes(IDOK);
        start->click();
        EXPECT_TRUE(boxes.shown.empty());
    }
    EXPECT_TRUE(answered);
    EXPECT_FALSE(formOpen());
    EXPECT_EQ(FrmNmCcont, nullptr);
}

// Through the daemon, which is killed in the middle of the run and started
// again: the clerk reads the thread's message, the register is cleared (the
// form's connection finds the new daemon), and the next run goes.
TEST_P(RunTest, DaemonKilledDuringTheRunLeavesTheFormUsable)
{
    const QString received = folder().filePath(u"recibidos"_s);
    testing_notices::MailServer::Options slow;
    slow.delay = 0.5;
    testing_notices::MailServer mail(received, slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    database().setExtraServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                      + QString::number(mail.port()) + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    const QString address = daemon().address();
    gStProtocolo = u"DCOM"_s;
    gStParSrv = address;
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadProbation());

    insertRegisterRow();
    bool killed = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        // Killed while "Procesar" is sending its notices.
        if (killed || !f.EnEjecucion() || mail.files().isEmpty())
            return;
        killed = true;
        daemon().kill();
        // Both connections see it go before it is back where they look for it.
        QThread::msleep(500);
        startDaemonAt(u"unix:"_s + folder().filePath(u"appserverd.sock"_s));
    });
    during.start(50);
    std::vector<ScopedMessageBoxes::Shown> shown;
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        shown = boxes.shown;
    }
    during.stop();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(killed) << "the run reached its first employee: " << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.startsWith(kThreadError)) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONSTOP);
    expectIdleAfterTheRun();

    // Usable again: the next run reaches the server and ends with its box.
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        ASSERT_EQ(boxes.shown.size(), 1u);
        expectCompletion(boxes.shown[0], f.TituloMensajes(), boxes.shown[0].flags & MB_ICONERROR);
    }
    expectIdleAfterTheRun();
}

// "Errores" belongs to the run that made it: off while a run waits (a report
// pressed then would be empty and stay over the completion box; "Plazos"
// is off then as well), back after
// it, and off again when the company changes (the report would put the old
// company's errors under the new company's letterhead). The date edits are
// grey while the run keeps them disabled.
TEST_P(RunTest, ErroresIsOffDuringTheRunAndAfterACompanyChange)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadExpiry());
    f.BitBtnErrores->setEnabled(true);
    useServer([](variant::VariantArray &args) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        args[2] = Variant::fromOleStr(u"Empleado 10000012 ANA PÉREZ: el empleado no tiene jefe inmediato registrado"_s);
        return Variant(std::int32_t(1));
    });
    bool checked = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!f.EnEjecucion() || checked)
            return;
        checked = true;
        EXPECT_FALSE(f.BitBtnErrores->isEnabled());
        click(f.BitBtnErrores);
        EXPECT_FALSE(f.PreviewShown());
        // "Plazos" too would cover the progress page with its report.
        EXPECT_FALSE(f.BitBtnPlazos->isEnabled());
        EXPECT_FALSE(f.SpnHorizonte->isEnabled());
        click(f.BitBtnPlazos);
        QTest::keyClick(&f, Qt::Key_Z, Qt::AltModifier);
        EXPECT_FALSE(f.PreviewShown());
        EXPECT_TRUE(f.BitBtnDetener->isEnabled());
        for (QLineEdit *edit : {f.EdtFecDesd, f.EdtFecHast}) {
            EXPECT_FALSE(edit->isEnabled());
            EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xE9, 0xE9, 0xE9));
        }
    });
    during.start(50);
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        ASSERT_EQ(boxes.shown.size(), 1u);
        expectCompletion(boxes.shown[0], f.TituloMensajes(), true);
    }
    during.stop();
    ASSERT_TRUE(checked);
    EXPECT_FALSE(f.PreviewShown());
    EXPECT_TRUE(f.BitBtnErrores->isEnabled());
    EXPECT_TRUE(f.BitBtnPlazos->isEnabled());
    EXPECT_TRUE(f.SpnHorizonte->isEnabled());
    EXPECT_FALSE(f.BitBtnDetener->isEnabled());
    EXPECT_EQ(f.EdtFecDesd->palette().color(QPalette::Base), QColor(Qt::white));

    const int other = f.cmbEmpresa->findData(2);
    ASSERT_GE(other, 0);
    f.cmbEmpresa->setCurrentIndex(other);
    EXPECT_FALSE(f.BitBtnErrores->isEnabled());
    click(f.BitBtnErrores);
    EXPECT_FALSE(f.PreviewShown());
}

// A simulation says that nothing was sent and offers what would go, in a
// report of its own; the errors stay apart.
TEST_P(RunTest, SimulationTellsNothingWasSentAndShowsWhatWouldGo)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    click(f.ChkSimular);
    ASSERT_TRUE(f.BoSimular);
    EXPECT_FALSE(f.BitBtnAvisos->isEnabled());
    std::vector<RealBoxes::Shown> shown;
    {
        RealBoxes boxes;
        if (GetParam() == testing_db::Backend::SQLite)
            boxes.saveNextAs(u"simulacion-terminada.png"_s);
        click(f.BitBtnAcepta);
        shown = boxes.shown;
    }
    ASSERT_EQ(shown.size(), 1u);
    // As the box shows it: the lone CRs break its lines.
    const QString text = QString(shown[0].text).replace(u'\n', u'\r');
    EXPECT_TRUE(text.startsWith(kTiempo)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\rSimulación Terminada: no se envió ni se registró ningún aviso.\r"_s))
        << text.toStdString();
    EXPECT_FALSE(text.contains(kExito)) << text.toStdString();
    const QStringList avisos = f.AvisosSimulados();
    ASSERT_FALSE(avisos.isEmpty());
    EXPECT_TRUE(text.contains(QString::number(avisos.size()) + u" avisos se enviarían"_s)) << text.toStdString();
    for (const QString &line : clientErrors())
        EXPECT_FALSE(line.contains(u"Se enviaría"_s) || line.startsWith(u"Simulación"_s)) << line.toStdString();
    EXPECT_TRUE(outboxFiles().isEmpty());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO"_s), 0);
    EXPECT_EQ(f.BitBtnErrores->isEnabled(), shown[0].icon == QMessageBox::Critical);

    ASSERT_TRUE(f.BitBtnAvisos->isEnabled());
    saveScreenshot(f, u"simulacion-lista.png"_s);
    click(f.BitBtnAvisos);
    ASSERT_TRUE(f.PreviewShown());
    ASSERT_GE(f.RptPreview->pageCount(), 1);
    const QString page = f.RptPreview->pages()->pageText(0).simplified();
    EXPECT_TRUE(page.contains(u"Avisos que se Enviarían"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"Vista previa de los mensajes: "_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"destinatario "_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"sin carta"_s) || page.contains(u"con carta"_s)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"Se enviaría"_s)) << page.toStdString();
    saveScreenshot(f, u"simulacion-avisos.png"_s);

    // A search that finds nothing, then the report again: it opens clean.
    auto *search = f.RptPreview->findChild<QLineEdit *>(u"EdtBuscar"_s);
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, u"no aparece"_s);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_FALSE(search->styleSheet().isEmpty());
    saveScreenshot(f, u"vista-previa-busqueda.png"_s);
    QTest::mouseClick(f.RptPreview->findChild<QAbstractButton *>(u"BtnCerrar"_s), Qt::LeftButton);
    click(f.BitBtnAvisos);
    ASSERT_TRUE(f.PreviewShown());
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(search->styleSheet().isEmpty());
    EXPECT_EQ(f.RptPreview->findChild<QComboBox *>(u"CmbZoom"_s)->currentText(), u"Ancho de página"_s);
    saveScreenshot(f, u"vista-previa-segundo-reporte.png"_s);
    QTest::mouseClick(f.RptPreview->findChild<QAbstractButton *>(u"BtnCerrar"_s), Qt::LeftButton);

    // A company change: the simulation was the other company's.
    f.cmbEmpresa->setCurrentIndex(f.cmbEmpresa->findData(2));
    EXPECT_FALSE(f.BitBtnAvisos->isEnabled());
}

// The employee's name takes the room of a wide progress page; a name that
// still does not fit is cut with its whole text as tooltip.
TEST_P(RunTest, ProgressNameTakesTheRoomOfTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    f.resize(1200, 500);
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    const testing_appserver::DemoDatabase &db = database();
    const std::int32_t session = gInSessionID;
    const QString name = u"SANTIAGO PATRICIA GONZÁLEZ DE LA TORRE Y MALDONADO"_s;
    std::atomic<bool> longer{false};
    useServer([&db, session, &longer, name](variant::VariantArray &) {
        const std::unique_ptr<data::TADConnection> direct = db.connect(u"Worker"_s);
        for (int step = 0; step < 2; ++step) {
            const QString shown = step == 0 ? name : name + u" "_s + name;
            direct->ExecSQL(u"DELETE FROM GN_RGPRO WHERE RMT_IPRO = %1"_s.arg(session), data::TParams());
            direct->ExecSQL(
                u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                u"COD_PROG, NUM_RGPR) VALUES (%1, %2, 10000402, '%3', %4, 'DEMO', 'VIrAradu', 0)"_s.arg(session)
                    .arg(kCompany)
                    .arg(shown.left(128))
                    .arg(step + 1),
                data::TParams());
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            longer = true;
        }
        return Variant(std::int32_t(0));
    });
    bool seenWhole = false;
    bool seenCut = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!f.EnEjecucion())
            return;
        f.BitBtnActualizarClick(f.BitBtnActualizar);
        f.LblNomEmpl->grab();
        const QString full = f.LblNomEmpl->text();
        if (!seenWhole && full == u"10000402 "_s + name) {
            seenWhole = true;
            EXPECT_GT(f.LblNomEmpl->width(), 600);
            EXPECT_GE(f.LblNomEmpl->width(), f.LblNomEmpl->fontMetrics().horizontalAdvance(full));
            EXPECT_TRUE(f.LblNomEmpl->toolTip().isEmpty());
            // Clear of the item counter.
            EXPECT_LT(f.LblNomEmpl->geometry().right(),
                      f.LblItemActual->geometry().right()
                          - f.LblItemActual->fontMetrics().horizontalAdvance(f.LblItemActual->text()));
            saveScreenshot(f, u"run-progreso-ancho.png"_s);
        } else if (!seenCut && longer && full.size() > name.size() + 20) {
            // At the designed width the longest name is cut.
            f.resize(709, 467);
            QApplication::processEvents();
            f.LblNomEmpl->grab();
            seenCut = true;
            EXPECT_EQ(f.LblNomEmpl->toolTip(), full);
            EXPECT_GT(f.LblNomEmpl->width(), 180);
        }
    });
    during.start(100);
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        ASSERT_EQ(boxes.shown.size(), 1u);
    }
    during.stop();
    EXPECT_TRUE(seenWhole);
    EXPECT_TRUE(seenCut);
}

// "Detener" during a run with a slow mail server: the run ends after the
// employee in hand, what it sent is recorded as accepted and nothing is left
// handing over; the box tells it was stopped and how far it went, "Errores"
// shows what it reported.
void RunTest::stopDuringTheRun(bool throughTheDaemon)
{
    const QString received = folder().filePath(u"recibidos"_s);
    testing_notices::MailServer::Options slow;
    slow.delay = 0.3;
    testing_notices::MailServer mail(received, slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    const QString smtp = u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(mail.port())
        + u"\nRemitente=avisos@zelmar.test\n"_s;
    if (throughTheDaemon) {
        database().setExtraServerSettings(smtp);
        ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
        gStProtocolo = u"DCOM"_s;
        gStParSrv = daemon().address();
    } else {
        appserver::ServerConfig config = outboxConfig();
        config.mail.delivery = appserver::ServerConfig::Mail::Delivery::Smtp;
        config.mail.host = u"127.0.0.1"_s;
        config.mail.port = mail.port();
        suite::SDCOMConnection::setLocalServerFactory(
            [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
    }
    testing_notices::copyProbationContracts(*m_direct, 3);
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = form();
    ASSERT_NO_FATAL_FAILURE(loadProbation());
    const int listed = DtmNmCcont->QryNmEmple->RecordCount();
    ASSERT_GE(listed, 2);

    // Alt+D is Detener's alone.
    EXPECT_EQ(f.BitBtnDetener->text(), u"&Detener"_s);
    for (const QAbstractButton *other : f.findChildren<QAbstractButton *>()) {
        if (other != f.BitBtnDetener) {
            EXPECT_FALSE(other->text().contains(u"&D"_s, Qt::CaseInsensitive)) << other->text().toStdString();
        }
    }
    EXPECT_FALSE(f.BitBtnDetener->isEnabled());

    bool pressed = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (pressed || !f.EnEjecucion() || mail.files().isEmpty())
            return;
        pressed = true;
        click(f.BitBtnDetener);
        EXPECT_FALSE(f.BitBtnDetener->isEnabled());
        if (!throughTheDaemon)
            saveScreenshot(f, u"run-deteniendo.png"_s);
    });
    during.start(20);
    std::vector<RealBoxes::Shown> shown;
    {
        RealBoxes boxes;
        if (!throughTheDaemon && GetParam() == testing_db::Backend::SQLite)
            boxes.saveNextAs(u"run-detenido.png"_s);
        click(f.BitBtnAcepta);
        shown = boxes.shown;
    }
    during.stop();
    ASSERT_TRUE(pressed);
    ASSERT_EQ(shown.size(), 1u);
    const QString &text = shown[0].text;
    const QRegularExpression told(
        u"\nProceso Detenido a Petición del Usuario: (\\d+) de (\\d+) empleados procesados\\.$"_s);
    const QRegularExpressionMatch match = told.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.startsWith(kTiempo));
    EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
    const int done = match.captured(1).toInt();
    EXPECT_EQ(match.captured(2).toInt(), listed);
    EXPECT_GE(done, 1);
    EXPECT_LT(done, listed);

    // The ledger is exact: nothing handing over, every accepted notice in the
    // mail server and only those of the employees done.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'H'"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s), static_cast<int>(mail.files().size()));
    EXPECT_LE(count(u"SELECT COUNT(DISTINCT COD_EMPL) FROM NM_AVISO"_s), done);
    expectIdleAfterTheRun();

    ASSERT_TRUE(f.BitBtnErrores->isEnabled());
    click(f.BitBtnErrores);
    ASSERT_TRUE(f.PreviewShown());
    const QString page = f.RptPreview->pages()->pageText(0);
    EXPECT_TRUE(page.contains(u"Proceso detenido a petición: "_s + QString::number(done))) << page.toStdString();
    QTest::mouseClick(f.RptPreview->findChild<QAbstractButton *>(u"BtnCerrar"_s), Qt::LeftButton);

    // The next run is not stopped by the last one's request.
    const int before = count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s);
    {
        const ScopedMessageBoxes boxes(IDOK);
        click(f.BitBtnAcepta);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_FALSE(boxes.shown[0].text.contains(u"Detenido"_s)) << boxes.shown[0].text.toStdString();
    }
    EXPECT_GT(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s), before);
    expectIdleAfterTheRun();
}

TEST_P(RunTest, DetenerStopsTheRunAfterTheEmployeeInHand)
{
    stopDuringTheRun(false);
}

TEST_P(RunTest, DetenerStopsTheRunThroughTheDaemon)
{
    stopDuringTheRun(true);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunTest, testing_db::allBackends(), testing_db::backendParamName);
INSTANTIATE_TEST_SUITE_P(Backends, RunAnswerTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
