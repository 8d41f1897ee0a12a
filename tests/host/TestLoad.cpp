// Unit ZEzUrari linked directly: the load against the server class
// in-process over a demo database (registered as the host registers it),
// the size calls and the unload, on every backend.

#include "host/ZEzUrari.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/common/TestMessageBoxes.h"

#include "appserver/VIrAraduServer.h"
#include "library/UGnLibre.h"
#include "process/DNmCcont.h"
#include "process/UNmCcont.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

#include "platform/com/ClassFactory.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Application.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// Loads, resizes and unloads the module in-process, and checks the window handle, the global
// references and the session values after each step. SetUp creates a database and registers a
// server class under the module's server name, which load() then uses for its login; the tests
// watch the result through FrmNmCcont, DtmNmCcont, DtmGnLibre and the gSt/gIn globals. All of that
// is process-wide state, as is ui::Application, so each test has to leave it as it found it, and
// TearDown unloads whatever is still loaded.
class ModuleLoad : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_serverClass = std::make_unique<DemoServerClass>(database().serverConfig());
        com::CoRegisterClassObject(QString::fromUtf16(zezurari::kServerNameNet), m_serverClass.get());
    }

    void TearDown() override
    {
        // The module goes first, while the server class it may be connected to is still
        // registered. This is a second unload for tests that already called it, so unload() has to
        // accept that nothing is loaded. Clearing the factory keeps one installed by a test from
        // reaching the next.
        zezurari::unload();
        com::CoRevokeClassObject(QString::fromUtf16(zezurari::kServerNameNet));
        suite::SDCOMConnection::setLocalServerFactory({});
        AppServerTestBase::TearDown();
    }

    static zezurari::LoadArguments session(const QString &password = kPassword)
    {
        // A login that succeeds unless another password is passed. The quoted part of the
        // parameters ends up in gStParHpv without its quotes, the words around it, X and Y, in
        // gSlParams, and the text before the semicolon, 0.1.0, in gStVersionCliente.
        return {u"Local"_s,           kAlias, QString(), kUser, password, u"1"_s, u"X \"AND COD_CCOS = 5\" Y"_s,
                u"0.1.0;2026-12-22"_s};
    }

    // Registered by raw pointer, so it must stay alive until TearDown has revoked it. Its created
    // counter tells whether a load went through the registered class.
    std::unique_ptr<DemoServerClass> m_serverClass;
};

TEST_P(ModuleLoad, AnswersTheFormsWindowAfterTheLogin)
{
    ui::TApplication *application = ui::Application;
    // The application object is shared by all tests of the process, so components are counted from
    // here rather than from zero.
    const int before = application->ComponentCount();

    const std::uint32_t handle = zezurari::load(session());

    ASSERT_NE(handle, 0u);
    ASSERT_NE(FrmNmCcont, nullptr);
    // The handle is a window id passed as 32 bits; finding the same form through it shows that
    // nothing was lost on the way.
    EXPECT_EQ(QWidget::find(WId(handle)), FrmNmCcont);
    EXPECT_EQ(m_serverClass->created, 1);
    EXPECT_GT(gInSessionID, 0);
    EXPECT_EQ(gStCodiUsua, kUser);
    EXPECT_EQ(gStParHpv, u"AND COD_CCOS = 5"_s);
    EXPECT_EQ(gStVersionCliente, u"0.1.0"_s);

    // Owned by the application object, in the order they were made.
    ASSERT_EQ(application->ComponentCount(), before + 3);
    EXPECT_EQ(application->Components(before), DtmNmCcont);
    EXPECT_EQ(application->Components(before + 1), DtmGnLibre);
    EXPECT_EQ(application->Components(before + 2), FrmNmCcont);

    // The data module's datasets go through the form's connection.
    suite::SDCOMConnection *connection = FrmNmCcont->DCOMCnction;
    for (suite::SClientDataSet *dataSet :
         {DtmNmCcont->QryNmEmple, DtmNmCcont->QryNmEmple2, DtmNmCcont->QryNmCvcon, DtmNmCcont->QryGnCalen,
          DtmNmCcont->QryNmContr, DtmNmCcont->QryNmCcont, DtmNmCcont->QryGnUsuar, DtmNmCcont->QryBoxMail,
          DtmNmCcont->QryGnInfno, DtmNmCcont->QryGnCorno}) {
        SCOPED_TRACE(dataSet->Name().toStdString());
        EXPECT_EQ(dataSet->RemoteServer(), connection);
    }
}

TEST_P(ModuleLoad, ResizesTheLoadedForm)
{
    ASSERT_NE(zezurari::load(session()), 0u);
    zezurari::CambiarTamano(800, 600);
    EXPECT_EQ(FrmNmCcont->size(), QSize(800, 600));
    // Changes the height alone: the width of 800 from the call before stays.
    zezurari::CambiarAltura(500);
    EXPECT_EQ(FrmNmCcont->size(), QSize(800, 500));
    zezurari::CambiarTamanoW(u"720"_s, u"480"_s);
    EXPECT_EQ(FrmNmCcont->size(), QSize(720, 480));

    struct Texts
    {
        const char *name;
        QString width;
        QString height;
    };
    // Each row must be refused as a whole. In second_text_only the width 700 is valid, so an
    // unchanged 720 shows that both texts are converted before the form is resized. 4294967296 is
    // 2^32, which would turn into 0 if it were cut to 32 bits.
    const Texts notNumbers[] = {
        {"letters_after_digits", u"12a"_s, u"480"_s}, {"decimal_point", u"700.5"_s, u"480"_s},
        {"trailing_blank", u"700 "_s, u"480"_s},      {"empty_width", QString(), u"480"_s},
        {"second_text_only", u"700"_s, u"x"_s},       {"beyond_32_bits", u"4294967296"_s, u"480"_s},
    };
    for (const Texts &row : notNumbers) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(zezurari::CambiarTamanoW(row.width, row.height), rtl::EConvertError);
        EXPECT_EQ(FrmNmCcont->size(), QSize(720, 480));
    }
}

TEST_P(ModuleLoad, UnloadsFormThenLibraryThenProcessModule)
{
    ASSERT_NE(zezurari::load(session()), 0u);
    std::vector<QString> freed;
    // The name is captured now because destroyed is emitted from the QObject destructor, when the
    // form or data module part of the instance is already gone.
    for (QObject *instance : std::initializer_list<QObject *>{DtmNmCcont, DtmGnLibre, FrmNmCcont})
        QObject::connect(instance, &QObject::destroyed,
                         [&freed, name = instance->objectName()] { freed.push_back(name); });
    const QPointer<TFrmNmCcont> form = FrmNmCcont;

    zezurari::unload();

    // The reverse of the order in which load() made them, so the form goes while both data modules
    // still exist.
    EXPECT_EQ(freed, (std::vector<QString>{u"FrmNmCcont"_s, u"DtmGnLibre"_s, u"DtmNmCcont"_s}));
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(FrmNmCcont, nullptr);
    EXPECT_EQ(DtmGnLibre, nullptr);
    EXPECT_EQ(DtmNmCcont, nullptr);
    // The size calls have nothing to reach any more.
    zezurari::CambiarTamano(800, 600);
}

TEST_P(ModuleLoad, SecondLoadLeavesTheFirstInstancesWithTheirOwner)
{
    ASSERT_NE(zezurari::load(session()), 0u);
    const QPointer<TFrmNmCcont> firstForm = FrmNmCcont;
    const QPointer<TDtmNmCcont> firstModule = DtmNmCcont;
    const QPointer<TDtmGnLibre> firstLibrary = DtmGnLibre;

    // No unload in between: the globals move on to the new instances, and only the QPointers above
    // still reach the first ones.
    ASSERT_NE(zezurari::load(session()), 0u);
    EXPECT_NE(FrmNmCcont, firstForm.data());
    zezurari::CambiarTamano(800, 600);
    EXPECT_EQ(FrmNmCcont->size(), QSize(800, 600));
    EXPECT_NE(firstForm->size(), QSize(800, 600));

    // Frees only what the globals refer to, the second set. The first set remains with the
    // application object and is deleted by hand below, form first; left there, it would upset the
    // findChildren counts in RefusedLoginIsShownAndAnswersNoWindow.
    zezurari::unload();
    ASSERT_FALSE(firstForm.isNull());
    ASSERT_FALSE(firstModule.isNull());
    ASSERT_FALSE(firstLibrary.isNull());
    EXPECT_EQ(firstModule->parent(), ui::Application);
    EXPECT_EQ(firstLibrary->parent(), ui::Application);
    delete firstForm.data();
    delete firstLibrary.data();
    delete firstModule.data();
}

TEST_P(ModuleLoad, RefusedLoginIsShownAndAnswersNoWindow)
{
    const testing_env::ScopedMessageBoxes boxes(IDOK);
    // Compared with its value before the load, not with an empty text, since an earlier test in
    // the same process may have set it.
    const QString passwordBefore = gStParPas;

    // guarded() turns the exception into a message box and answers its second argument. 1234 is
    // used because it cannot be mistaken for a handle of zero.
    const std::uint32_t handle = zezurari::guarded([] { return zezurari::load(session(u"otra"_s)); }, 1234u);

    EXPECT_EQ(handle, 1234u);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"Usuario o contraseña incorrectos."_s);
    EXPECT_EQ(boxes.shown[0].flags, MB_OK | MB_ICONSTOP);
    // Nothing of the failed load is left: no references, no instances.
    EXPECT_EQ(FrmNmCcont, nullptr);
    EXPECT_EQ(DtmNmCcont, nullptr);
    EXPECT_EQ(DtmGnLibre, nullptr);
    EXPECT_EQ(ui::Application->findChildren<TDtmNmCcont *>().size(), 0);
    EXPECT_EQ(ui::Application->findChildren<TDtmGnLibre *>().size(), 0);
    EXPECT_EQ(gStParPas, passwordBefore);
    zezurari::unload();
}

TEST_P(ModuleLoad, FailedSecondLoadLeavesTheFirstFormWorking)
{
    ui::TApplication *application = ui::Application;
    const int before = application->ComponentCount();
    ASSERT_NE(zezurari::load(session()), 0u);
    const QPointer<TFrmNmCcont> firstForm = FrmNmCcont;
    const QPointer<TDtmNmCcont> firstModule = DtmNmCcont;
    const QPointer<TDtmGnLibre> firstLibrary = DtmGnLibre;
    const std::int32_t firstSession = gInSessionID;

    {
        const testing_env::ScopedMessageBoxes boxes(IDOK);
        // The parameters and version differ from the first load too, so a failed login that had
        // already overwritten them would show: gSlParams would hold OTRO instead of X and Y, and
        // gStVersionCliente 9.9 instead of 0.1.0.
        zezurari::LoadArguments wrong = session(u"otra"_s);
        wrong.parameters = u"OTRO \"AND COD_CCOS = 9\""_s;
        wrong.versionDate = u"9.9;2030-01-01"_s;
        EXPECT_EQ(zezurari::guarded([&wrong] { return zezurari::load(wrong); }, 0u), 0u);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, u"Usuario o contraseña incorrectos."_s);
    }

    // The references, the instances and the session are those of the first
    // load; the failed one left nothing behind.
    EXPECT_EQ(FrmNmCcont, firstForm.data());
    EXPECT_EQ(DtmNmCcont, firstModule.data());
    EXPECT_EQ(DtmGnLibre, firstLibrary.data());
    EXPECT_EQ(application->ComponentCount(), before + 3);
    EXPECT_EQ(gInSessionID, firstSession);
    EXPECT_EQ(gStParPas, kPassword);
    EXPECT_EQ(gStParHpv, u"AND COD_CCOS = 5"_s);
    ASSERT_NE(gSlParams, nullptr);
    EXPECT_EQ(*gSlParams, (QStringList{u"X"_s, u"Y"_s}));
    EXPECT_EQ(gStVersionCliente, u"0.1.0"_s);
    EXPECT_EQ(application->Tag(), 1);

    // "Cargar Datos" on the first form still loads through its connection.
    const testing_env::ScopedMessageBoxes boxes(IDOK);
    FrmNmCcont->ChkPerAdap->click();
    FrmNmCcont->BitBtnProceso->click();
    // The streamed text is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text.toStdString();
    EXPECT_TRUE(DtmNmCcont->QryNmCvcon->Active());
    EXPECT_TRUE(DtmNmCcont->QryNmEmple->Active());
    zezurari::CambiarTamano(800, 600);
    EXPECT_EQ(firstForm->size(), QSize(800, 600));
}

TEST_P(ModuleLoad, LoadsWhileTheConnectionsFileIsOpenToOthers)
{
    // The library's direct connection is not needed to load and show the
    // lists, so a password file others can read is refused only when that
    // connection connects.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray previousHome = qgetenv("ZELMAR_HOME");
    // qgetenv gives an empty value both for an unset variable and for an empty one, so this flag
    // decides whether the guard sets the variable again or removes it.
    const bool hadHome = qEnvironmentVariableIsSet("ZELMAR_HOME");
    qputenv("ZELMAR_HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&] {
        if (hadHome)
            qputenv("ZELMAR_HOME", previousHome);
        else
            qunsetenv("ZELMAR_HOME");
    });
    ASSERT_TRUE(QDir(home.path()).mkpath(u"Version"_s));
    const QString file = home.filePath(u"Version/Conexiones.ini"_s);
    {
        // The inner scope closes the file, which flushes it to disk before its permissions change
        // and load() runs.
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DBGnLibre]\nDriver=SQLite\nDatabase=libre.db\nPassword=secreto\n");
    }
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    ASSERT_NE(zezurari::load(session()), 0u);
    ASSERT_NE(DtmGnLibre, nullptr);
    // The driver name shows that the section was read during the load, although the file is
    // readable by group and others; only Open() below must refuse it.
    EXPECT_EQ(DtmGnLibre->DBGnLibre->DriverName(), u"SQLite"_s);
    const QString refusal = refusalOf([] { DtmGnLibre->DBGnLibre->Open(); });
    EXPECT_TRUE(refusal.contains(u"chmod 600"_s)) << refusal.toStdString();
}

TEST_P(ModuleLoad, MakesItsOwnApplicationObjectWhenThereIsNone)
{
    // Kept aside because the other tests and the test main need this object; it is put back once
    // unload() has reset the pointer to null.
    ui::TApplication *testApplication = ui::Application;
    ui::Application = nullptr;

    const std::uint32_t handle = zezurari::load(session());
    ui::TApplication *own = ui::Application;

    EXPECT_NE(handle, 0u);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, testApplication);
    // Exactly three, with no count taken beforehand, because load() has just made this object.
    EXPECT_EQ(own->ComponentCount(), 3);
    EXPECT_EQ(own->Tag(), 1);
    zezurari::unload();
    EXPECT_EQ(ui::Application, nullptr);
    ui::Application = testApplication;
}

TEST_P(ModuleLoad, WithoutARegisteredClassKeepsTheInstalledFactory)
{
    // Undoes the registration from SetUp, so the load has to get its server from the factory
    // installed below: made becomes 1 while created stays 0.
    com::CoRevokeClassObject(QString::fromUtf16(zezurari::kServerNameNet));
    int made = 0;
    const appserver::ServerConfig config = database().serverConfig();
    // config is copied into the factory, whereas made is held by reference so that the test can
    // read the count after the load.
    suite::SDCOMConnection::setLocalServerFactory([&made, config]() -> std::unique_ptr<com::IAppServer> {
        ++made;
        return std::make_unique<appserver::VIrAraduServer>(config);
    });

    EXPECT_NE(zezurari::load(session()), 0u);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(m_serverClass->created, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ModuleLoad, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
