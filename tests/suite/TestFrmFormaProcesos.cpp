// The base process form against a real server: the server class in-process
// (installed as the local class, as the host does) on every backend, and
// once the daemon over protocol "DCOM".

#include "tests/appserver/AppServerFixture.h"

#include "appserver/VIrAraduServer.h"
#include "appserver/security/PasswordHash.h"
#include "suite/FrmFormaProcesos.h"
#include "suite/SessionGlobals.h"

#include "platform/report/Report.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using suite::SDCOMConnection;
using suite::TFrmFormaProcesos;
using variant::Variant;
using variant::VariantArray;

namespace {

// Logs the base process form in to a real server and checks the session globals, the company
// selector and the layout it ends up with. The fixture fills the globals the form reads but leaves
// FormCreate to the tests, so each can change the user, password or company first. In-process, the
// form's calls pass through a recording wrapper on their way to the server class, which shows what
// was sent and in what order; the daemon variant reads the daemon's log instead. The layout tests
// use a form that has not logged in and compare geometry as the host resizes it.
const QString kProgram = u"VIrAradu"_s;
// SetUp puts this name and the GUID below into the globals ending in Net, and other values into
// the plain ones, so the test can tell which pair the form passed to its connection.
const QString kLocalClass = u"VIrAraduBD.VIrAradu"_s;
const QString kLocalGuid = u"{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}"_s;
const QString kToken = u"0123456789abcdef"_s;
const QString kAnaPassword = u"Clave-de-Ana-31"_s;

// What reached the server, in order (method and arguments as sent).
struct SentCall
{
    QString method;
    // A copy made when the call arrives, so later changes to the caller's array do not show here.
    VariantArray args;
};

// The server class as the host installs it, keeping a record of the calls.
class RecordingServer : public com::IAppServer
{
public:
    // Takes ownership of the inner server but only borrows the list, which must outlive this
    // object.
    RecordingServer(std::unique_ptr<com::IAppServer> inner, std::vector<SentCall> *calls)
        : m_inner(std::move(inner))
        , m_calls(calls)
    {
    }
    Variant Invoke(const QString &method, VariantArray &args) override
    {
        // Recorded before forwarding: the inner call may alter the arguments, and a call that
        // throws is still on the list.
        m_calls->push_back({method, args});
        return m_inner->Invoke(method, args);
    }
    data::DataPacket GetRecords(const QString &provider, const QString &commandText,
                                const data::TParams &params) override
    {
        // Stored under the provider's name, so data reads and method calls share one sequence. The
        // query parameters are not kept.
        m_calls->push_back({provider, {Variant(commandText)}});
        return m_inner->GetRecords(provider, commandText, params);
    }

private:
    std::unique_ptr<com::IAppServer> m_inner;
    std::vector<SentCall> *m_calls;
};

// The session globals as the load call leaves them, put back afterwards.
class SessionScope
{
public:
    // Keeps the addresses and, in the same order, the values, so the destructor can pair them by
    // index. A global that FormCreate reads or fills must be in this list, or its value passes
    // from one test to the next.
    SessionScope()
        : m_saved{&gStProtocolo,      &gStAliasCnx,   &gStParSrv,     &gStParUsu,        &gStParPas,
                  &gStParEmp,         &gStServerGUID, &gStServerName, &gStServerGUIDNet, &gStServerNameNet,
                  &gStPublicKeyToken, &gStNombProg,   &gStCodiUsua,   &gStPassUsua,      &gStCodiEmpr,
                  &gStTipoUsuario,    &gStDirIP}
    {
        // The values are copied out first and cleared in a second loop, along with the session
        // number and the application tag, so a test starts from blank globals.
        for (QString *global : m_saved)
            m_values.push_back(*global);
        m_sessionId = gInSessionID;
        for (QString *global : m_saved)
            global->clear();
        gInSessionID = 0;
        m_tag = ui::Application->Tag();
        ui::Application->setTag(0);
    }
    ~SessionScope()
    {
        for (std::size_t i = 0; i < m_saved.size(); ++i)
            *m_saved[i] = m_values[i];
        gInSessionID = m_sessionId;
        ui::Application->setTag(m_tag);
    }
    // A copy would put the saved values back a second time, at some later moment.
    SessionScope(const SessionScope &) = delete;
    SessionScope &operator=(const SessionScope &) = delete;

private:
    std::vector<QString *> m_saved;
    std::vector<QString> m_values;
    std::int32_t m_sessionId = 0;
    std::int32_t m_tag = 0;
};

QStringList itemsOf(const QComboBox &box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items.append(box.itemText(i));
    return items;
}

// Sets up the globals for user DEMO and company 2 and creates the form without logging in.
class BaseFormTest : public AppServerTestBase, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        // The lambda keeps a pointer to the fixture, so TearDown has to remove it. Counting in
        // made shows whether a server was created at all, and how many.
        SDCOMConnection::setLocalServerFactory([this]() -> std::unique_ptr<com::IAppServer> {
            ++made;
            return std::make_unique<RecordingServer>(
                std::make_unique<appserver::VIrAraduServer>(database().serverConfig()), &calls);
        });
        gStProtocolo = u"COM"_s;
        gStAliasCnx = kAlias;
        gStParSrv = u"servidor-nomina"_s;
        // The blanks here and before the company are deliberate: the user travels to the server as
        // typed, while the session afterwards holds "DEMO" and "2".
        gStParUsu = u" DEMO "_s;
        gStParPas = kPassword;
        gStParEmp = u" 2"_s;
        gStServerGUID = u"{11111111-2222-3333-4444-555555555555}"_s;
        gStServerName = u"VIrAradu.VIrAraduDmr"_s;
        gStServerGUIDNet = kLocalGuid;
        gStServerNameNet = kLocalClass;
        gStPublicKeyToken = kToken;
        gStNombProg = kProgram;
        form = std::make_unique<TFrmFormaProcesos>();
        form->NotasZelmar.TituloForma = u"Proceso de Prueba"_s;
    }

    void TearDown() override
    {
        // The form goes first because its connection may hold a server that writes to calls. Left
        // to the destructor, calls would be destroyed before the form, since members go in reverse
        // order of declaration.
        form.reset();
        SDCOMConnection::setLocalServerFactory({});
        AppServerTestBase::TearDown();
    }

    // A second user who may work for company 2 and a company of her own.
    void addUserAna()
    {
        const auto connection = database().connect();
        ASSERT_TRUE(testing_db::succeeds([&] {
            connection->ExecSQL(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) "
                                u"VALUES (5, 'TALLERES DEL SUR', '5-5', 57)"_s);
            // The hash comes from the server's own function, so the login can be made with the
            // plain password. The rows in GN_USEMP decide which companies she gets: 2 and 5, but
            // not 1.
            connection->ExecSQL(u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA) "
                                u"VALUES ('ANA', 'Ana Torres', 'U', '"_s
                                + appserver::hashPassword(kAnaPassword) + u"', 'A')"_s);
            connection->ExecSQL(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('ANA', 2), ('ANA', 5)"_s);
        }));
    }

    std::vector<QString> methods() const
    {
        std::vector<QString> names;
        for (const SentCall &call : calls)
            names.push_back(call.method);
        return names;
    }

    // Declared first so that it is constructed before the other members and puts the globals back
    // after they are destroyed.
    SessionScope session;
    std::unique_ptr<TFrmFormaProcesos> form;
    std::vector<SentCall> calls;
    int made = 0;
};

TEST_P(BaseFormTest, TheWordSimularOnTheParameterLineMakesTheRunsSimulations)
{
    // Moves the parameter list aside and returns it on leaving the test, including when an
    // assertion ends it early.
    struct KeepParams
    {
        std::unique_ptr<QStringList> saved = std::move(gSlParams);
        ~KeepParams() { gSlParams = std::move(saved); }
    } const keep;
    // The word counts in any case of letters but must be the whole entry, so "SIMULARLO" does not
    // match. The same form is used for both lines, which shows that the second FormCreate turns
    // the earlier true back to false.
    for (const auto &[line, simulate] :
         {std::pair{QStringList{u"X=1"_s, u"simular"_s}, true}, {QStringList{u"SIMULARLO"_s}, false}}) {
        SCOPED_TRACE(line.join(u' ').toStdString());
        gSlParams = std::make_unique<QStringList>(line);
        ASSERT_TRUE(testing_db::succeeds([&] { form->FormCreate(form.get()); }));
        EXPECT_EQ(form->BoSimular, simulate);
    }
}

TEST_P(BaseFormTest, FormCreateLogsInAndFillsTheSession)
{
    ASSERT_TRUE(testing_db::succeeds([&] { form->FormCreate(form.get()); }));

    // One server serves both the login and the company query.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(form->DCOMCnction->Connected());
    EXPECT_EQ(form->DCOMCnction->ComputerName(), QString());
    EXPECT_EQ(form->DCOMCnction->ProgID(), kLocalClass);
    EXPECT_EQ(form->DCOMCnction->ClassGUID(), kLocalGuid);
    EXPECT_EQ(form->DCOMCnction->PublicKeyToken(), kToken);

    // The protocol call precedes the login, and the companies are read after it, once the server
    // knows the user.
    ASSERT_EQ(methods(), (std::vector<QString>{u"Set_Appserver"_s, u"ProgramLogin"_s, u"DtsPGnEmpre"_s}));
    EXPECT_EQ(calls[0].args, (VariantArray{Variant(u"COM"_s), Variant(u"servidor-nomina"_s)}));
    const Variant &login = calls[1].args.at(0);
    ASSERT_TRUE(login.isArray());
    ASSERT_EQ(login.arrayLength(), 9);
    // The login is a single argument holding an array, so the position gives each value its
    // meaning. The address at index 6 was blank in SetUp, so what is compared here is what
    // FormCreate put there.
    const VariantArray expected{Variant(kAlias),    Variant(u" DEMO "_s),     Variant(kPassword),
                                Variant(QString()), Variant(std::int32_t(2)), Variant(kProgram),
                                Variant(gStDirIP),  Variant(u"COM"_s),        Variant(u"N"_s)};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(login.at(i), expected[static_cast<std::size_t>(i)]);
        // The company at index 4 travels as an integer although the global holds it as text; the
        // other eight are strings.
        EXPECT_EQ(login.at(i).vType(), i == 4 ? variant::varInteger : variant::varOleStr);
    }
    QHostAddress address;
    EXPECT_TRUE(address.setAddress(gStDirIP)) << gStDirIP.toStdString();
    EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);

    EXPECT_EQ(gStCodiUsua, u"DEMO"_s);
    EXPECT_EQ(gStPassUsua, kPassword);
    EXPECT_EQ(gStCodiEmpr, u"2"_s);
    EXPECT_EQ(gStTipoUsuario, u"A"_s);
    EXPECT_GT(gInSessionID, 0);
    EXPECT_FALSE(form->BoSimular) << "a run sends its notices unless the host asks for a simulation";

    EXPECT_EQ(itemsOf(*form->cmbEmpresa),
              (QStringList{u"1 - COMERCIALIZADORA ANDINA S.A.S."_s, u"2 - SERVICIOS INTEGRALES DEL CARIBE LTDA."_s}));
    // Index and company code differ: company 2 is the second entry, so its index is 1 and its item
    // data is 2. The application tag carries the code.
    EXPECT_EQ(form->cmbEmpresa->currentIndex(), 1);
    EXPECT_EQ(form->cmbEmpresa->currentData().toInt(), 2);
    EXPECT_EQ(ui::Application->Tag(), 2);
    EXPECT_EQ(form->QryEmpresa->FieldByName(u"COD_EMPR"_s).AsInteger(), 2);
    EXPECT_EQ(form->QryEmpresa->FieldByName(u"NIT_EMPR"_s).AsString(), u"800.219.654-1"_s);

    // The general query runs on the same session.
    form->QryGeneral->setSQL({u"select * from gn_paise"_s});
    // Opening without an error shows that the query has a connection that is already logged in.
    ASSERT_TRUE(testing_db::succeeds([&] { form->QryGeneral->Open(); }));
    EXPECT_FALSE(form->QryGeneral->IsEmpty());

    // The password never reaches the screen.
    for (const QLabel *label : form->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(kPassword)) << label->objectName().toStdString();

    // For the documentation: ZELMAR_SCREENSHOT_DIR=docs/screenshots.
    const QString shots = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR");
    // Runs when the variable is set, and for one backend, as the others would write over the same
    // file.
    if (!shots.isEmpty() && GetParam() == Backend::SQLite) {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->ObjectMouseEnter(form->cmbEmpresa);
        EXPECT_TRUE(form->grab().save(QDir(shots).filePath(u"base-form.png"_s)));
    }
}

TEST_P(BaseFormTest, CompanySelectorHoldsTheUsersCompaniesAndTheTagFollowsIt)
{
    ASSERT_NO_FATAL_FAILURE(addUserAna());
    // Typed in lower case although the row holds 'ANA'. The login accepts it, and the session
    // keeps the user as typed.
    gStParUsu = u"ana"_s;
    gStParPas = kAnaPassword;
    gStParEmp = u"5"_s;
    ASSERT_TRUE(testing_db::succeeds([&] { form->FormCreate(form.get()); }));
    EXPECT_EQ(gStCodiUsua, u"ana"_s);
    EXPECT_EQ(gStTipoUsuario, u"U"_s);
    EXPECT_EQ(itemsOf(*form->cmbEmpresa),
              (QStringList{u"2 - SERVICIOS INTEGRALES DEL CARIBE LTDA."_s, u"5 - TALLERES DEL SUR"_s}));
    EXPECT_EQ(form->cmbEmpresa->currentIndex(), 1);
    EXPECT_EQ(ui::Application->Tag(), 5);

    form->show();
    // Key presses go to the control with the focus, which needs an active window.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Created after the login, so the tag set by FormCreate is not counted and the key press
    // accounts for the single signal.
    QSignalSpy tags(ui::Application, &ui::TApplication::tagChanged);
    form->cmbEmpresa->setFocus();
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Up);
    EXPECT_EQ(form->cmbEmpresa->currentIndex(), 0);
    EXPECT_EQ(ui::Application->Tag(), 2);
    ASSERT_EQ(tags.count(), 1);
    EXPECT_EQ(tags.at(0).at(0).toInt(), 2);
    EXPECT_EQ(form->QryEmpresa->FieldByName(u"COD_EMPR"_s).AsInteger(), 2);

    // Going back down to company 5 has to move the tag and the company query together, as the step
    // up did.
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(ui::Application->Tag(), 5);
    EXPECT_EQ(form->QryEmpresa->FieldByName(u"NOM_EMPR"_s).AsString(), u"TALLERES DEL SUR"_s);
}

TEST_P(BaseFormTest, RefusedLoginRaisesTheServersTextAndLeavesNothingOpen)
{
    gStParPas = u"no-es-la-clave"_s;
    // The error carries the server's own text. The globals below were blank before the attempt and
    // must still be so, since they are filled after a successful login.
    EXPECT_EQ(refusalOf([&] { form->FormCreate(form.get()); }), u"Usuario o contraseña incorrectos"_s);
    EXPECT_FALSE(form->DCOMCnction->Connected());
    EXPECT_EQ(gStCodiUsua, QString());
    EXPECT_EQ(gStPassUsua, QString());
    EXPECT_EQ(gInSessionID, 0);
    EXPECT_EQ(form->cmbEmpresa->count(), 0);
    EXPECT_EQ(ui::Application->Tag(), 0);

    // A company the user may not work for is the server's refusal too.
    gStParPas = kPassword;
    // The password is right this time, so the company is what gets refused. The same form is used
    // again, which also shows that a failed FormCreate can be repeated.
    gStParEmp = u"9"_s;
    EXPECT_EQ(refusalOf([&] { form->FormCreate(form.get()); }), u"El usuario DEMO no puede trabajar en la empresa 9"_s);
    EXPECT_FALSE(form->DCOMCnction->Connected());
}

TEST_P(BaseFormTest, ACompanyThatIsNoNumberFailsBeforeReachingTheServer)
{
    // The blank before " 2" in SetUp is accepted, but a blank between digits or an empty text is
    // not a number. The conversion comes before the connection is opened, so no server is created.
    for (const QString &company : {u"uno"_s, QString(), u"2 3"_s}) {
        SCOPED_TRACE(company.toStdString());
        gStParEmp = company;
        EXPECT_EQ(refusalOf([&] { form->FormCreate(form.get()); }),
                  u"La empresa de la sesión no es un número entero: '"_s + company + u"'"_s);
        EXPECT_FALSE(form->DCOMCnction->Connected());
    }
    EXPECT_EQ(made, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, BaseFormTest, testing_db::allBackends(), testing_db::backendParamName);

// A class of its own so that the daemon test can be instantiated for one backend, while the
// inherited tests' suite runs on all of them.
class RemoteBaseFormTest : public BaseFormTest
{
};

TEST_P(RemoteBaseFormTest, DcomLogsInAtTheDaemonWithoutSettingTheProtocol)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    // Replaces the "COM" of SetUp. The local factory is still installed, so made staying at 0
    // proves that the form did not fall back on it.
    gStProtocolo = u"DCOM"_s;
    gStParSrv = daemon().address();
    ASSERT_TRUE(testing_db::succeeds([&] { form->FormCreate(form.get()); }));
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(form->DCOMCnction->Connected());
    EXPECT_EQ(form->DCOMCnction->ComputerName(), daemon().address());
    // The class name identifies a local server; over DCOM the computer name takes its place and
    // this stays blank.
    EXPECT_EQ(form->DCOMCnction->ProgID(), QString());
    EXPECT_EQ(gStCodiUsua, u"DEMO"_s);
    EXPECT_GT(gInSessionID, 0);
    EXPECT_EQ(form->cmbEmpresa->count(), 2);
    EXPECT_EQ(ui::Application->Tag(), 2);

    // Closed before the log is read, so that the session has ended by then.
    form->DCOMCnction->Close();
    const QString log = daemonLog();
    EXPECT_TRUE(log.contains(u" Invoke ProgramLogin OK "_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u" GetRecords DtsPGnEmpre OK "_s)) << log.toStdString();
    // The protocol call seen in the in-process test is not made over DCOM, where the login comes
    // without it.
    EXPECT_FALSE(log.contains(u"Set_Appserver"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(kPassword));

    // The connection was closed above, so this is a new login, and the refusal reads the same as
    // it does in-process.
    gStParPas = u"no-es-la-clave"_s;
    EXPECT_EQ(refusalOf([&] { form->FormCreate(form.get()); }), u"Usuario o contraseña incorrectos"_s);
    EXPECT_FALSE(form->DCOMCnction->Connected());
}

INSTANTIATE_TEST_SUITE_P(Daemon, RemoteBaseFormTest, ::testing::Values(Backend::SQLite), testing_db::backendParamName);

// Layout needs no server.
class BaseFormLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The form is shown without FormCreate, so no server or session globals are involved.
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // The work area fills the space between the title band and the button
    // panel, which stays centred at the bottom.
    void expectArranged(int width, int height)
    {
        // The work area keeps 7 pixels free on both sides, hence width - 14. QRect::bottom() is
        // the last row inside the rectangle, so one is added to reach the panel's top. The panel
        // is centred with integer division: at width 901 its left edge is 450 - 168 = 282.
        EXPECT_EQ(form.size(), QSize(width, height));
        const QRect work = form.ScBFrm->geometry();
        const QRect panel = form.PnlOkCancel->geometry();
        EXPECT_EQ(work.left(), 7);
        EXPECT_EQ(work.width(), width - 14);
        EXPECT_EQ(work.bottom() + 1, panel.top());
        EXPECT_EQ(panel.left(), width / 2 - panel.width() / 2);
        EXPECT_EQ(panel.width(), 336);
        EXPECT_LT(panel.bottom(), height);
        // The content does not shrink below its designed 695 x 368, whatever the size of the form;
        // the scroll area makes up the difference.
        EXPECT_GE(form.ScBFrmContent->width(), 695);
        EXPECT_GE(form.ScBFrmContent->height(), 368);
    }

    TFrmFormaProcesos form;
};

TEST_F(BaseFormLayout, DesignedSizeHoldsTheWorkAreaAndTheStartButton)
{
    // The designed width of 709 is the 695 of the work area plus the two margins of 7.
    ASSERT_NO_FATAL_FAILURE(expectArranged(709, 467));
    EXPECT_EQ(form.ScBFrm->size(), QSize(695, 368));
    EXPECT_EQ(form.ScBFrm->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(form.ScBFrmContent->size(), QSize(695, 368));
    EXPECT_EQ(form.BitBtnAcepta->parentWidget(), form.PnlOkCancel);
    EXPECT_EQ(form.BitBtnAcepta->geometry(), QRect(16, 9, 83, 28));
    EXPECT_EQ(form.BitBtnAcepta->text(), u"Ace&ptar"_s);
    EXPECT_FALSE(form.BitBtnAcepta->isEnabled());
}

TEST_F(BaseFormLayout, CambiarTamanoAndCambiarAlturaFollowTheHost)
{
    // At 600 the work area is 586 wide, less than the content's 695. The odd width tests the
    // rounding in the panel's position.
    const struct
    {
        const char *name;
        int width;
        int height;
    } sizes[] = {{"larger", 1024, 700}, {"narrower", 600, 467}, {"odd_width", 901, 480}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.name);
        form.CambiarTamano(size.width, size.height);
        ASSERT_NO_FATAL_FAILURE(expectArranged(size.width, size.height));
    }
    // Changes the height alone, so the width is still the 901 of the last case. The work area
    // takes up the whole difference: 520 - 467 + 368 = 421.
    form.CambiarAltura(520);
    ASSERT_NO_FATAL_FAILURE(expectArranged(901, 520));
    EXPECT_EQ(form.ScBFrm->height(), 520 - 467 + 368);

    // Smaller than designed: the process's controls scroll.
    form.CambiarTamano(500, 300);
    // Lets the scroll area handle the resize before its ranges are read. The horizontal range is
    // the part of the content that does not fit in the viewport.
    QApplication::processEvents();
    EXPECT_EQ(form.ScBFrmContent->size(), QSize(695, 368));
    EXPECT_EQ(form.ScBFrm->horizontalScrollBar()->maximum(), 695 - form.ScBFrm->viewport()->width());
    EXPECT_GT(form.ScBFrm->verticalScrollBar()->maximum(), 0);
}

TEST_F(BaseFormLayout, EnteringAControlShowsItsHint)
{
    // The button starts disabled, as the designed-size test shows, so it is enabled before the
    // pointer reaches it.
    form.BitBtnAcepta->setEnabled(true);
    QTest::mouseMove(form.BitBtnAcepta);
    QApplication::processEvents();
    const QLabel *status = form.findChild<QLabel *>(u"LblEstado"_s);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), form.BitBtnAcepta->statusTip());
    EXPECT_FALSE(status->text().isEmpty());

    // Has no status tip, so entering it must clear the previous hint instead of leaving it on
    // show.
    QLabel *plain = new QLabel(u"sin ayuda"_s, form.ScBFrmContent);
    form.ObjectMouseEnter(plain);
    EXPECT_EQ(status->text(), QString());
}

TEST_F(BaseFormLayout, ReportsOfTheAssignedModulesShowInThePreviewArea)
{
    form.show();
    QObject module;
    // Made a child of the module, because that is where the form looks for reports. The unassigned
    // report below has no parent and must stay without a preview.
    auto *rpt = new report::TReport(&module);
    rpt->setObjectName(u"RptPrueba"_s);
    report::TReportBand &band = rpt->addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 10);
    band.add<report::TReportMemo>(u"MemTitulo"_s, QRectF(0, 0, 100, 10)).text = u"Página [PAGE#]"_s;
    report::TReport unassigned;

    // A null entry is accepted and stays in the list, so the positions of the modules do not
    // shift.
    form.QmAsignarRptPreview({nullptr, &module});
    EXPECT_EQ(form.ReportComponents(), (QList<QObject *>{nullptr, &module}));
    EXPECT_EQ(rpt->Preview(), form.RptPreview);
    EXPECT_EQ(unassigned.Preview(), nullptr);
    EXPECT_FALSE(form.PreviewShown());

    // Showing the report is enough to switch the form: the preview takes the place of the work
    // area and the button panel. The one page has its [PAGE#] mark replaced by 1.
    rpt->ShowReport();
    EXPECT_TRUE(form.PreviewShown());
    EXPECT_FALSE(form.ScBFrm->isVisible());
    EXPECT_FALSE(form.PnlOkCancel->isVisible());
    EXPECT_EQ(form.RptPreview->pageCount(), 1);
    EXPECT_EQ(form.RptPreview->pages()->pageText(0), u"Página 1"_s);
    // The preview covers the form below its title band.
    EXPECT_EQ(form.PnlPreview->geometry().top(), form.ScBFrm->geometry().top());
    // Unlike the work area, the preview has no side margins and takes the full width.
    EXPECT_EQ(form.PnlPreview->width(), form.width());

    auto *close = form.RptPreview->findChild<QToolButton *>(u"BtnCerrar"_s);
    ASSERT_NE(close, nullptr);
    // Closing the preview undoes the switch, so the work area and the panel must both be visible
    // again.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(form.PreviewShown());
    EXPECT_TRUE(form.ScBFrm->isVisible());
    EXPECT_TRUE(form.PnlOkCancel->isVisible());
}

} // namespace
