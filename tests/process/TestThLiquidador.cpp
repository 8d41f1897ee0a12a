// The worker thread against the real server, in-process and through the
// daemon, on every backend. Where a test needs an answer of its choosing it
// gets one from a stand-in that wraps the real server class and answers
// "Procesar" itself (in-process only).

#include "process/ThLiquidador.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/process/StandInServer.h"

#include "appserver/VIrAraduServer.h"
#include "platform/com/RunRequest.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Application.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using variant::Variant;
using variant::VariantArray;
using testing_process::Calls;
using testing_process::ProcesarStandIn;

namespace {

constexpr std::int16_t kCompany = 1;
const QString kThreadError = u"Error en la ejecución del hilo de Liquidación: "_s;

enum class Route { InProcess, Daemon };

class ThLiquidadorTest : public AppServerTestBase,
                         public ::testing::WithParamInterface<std::tuple<testing_db::Backend, Route>>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(std::get<0>(GetParam())));
        gStAliasCnx = kAlias;
        gStCodiUsua = kUser;
        gStPassUsua = kPassword;
        gStTipoUsuario = u"A"_s;
        gStCodiEmpr = QString::number(kCompany);
        gStNombProg = u"VIrAradu"_s;
        gStDirIP = u"127.0.0.1"_s;
        gStPublicKeyToken = u"b77a5c561934e089"_s;
        if (daemonRoute()) {
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
            gStProtocolo = u"DCOM"_s;
            gStParSrv = daemon().address();
        } else {
            gStProtocolo = u"Local"_s;
            gStParSrv = u"servidor-nomina"_s;
            standIn({});
        }
    }

    void TearDown() override
    {
        suite::SDCOMConnection::setLocalServerFactory({});
        AppServerTestBase::TearDown();
    }

    bool daemonRoute() const { return std::get<1>(GetParam()) == Route::Daemon; }

    // In-process: the stand-in as the local server class.
    void standIn(ProcesarStandIn::Answer procesar)
    {
        const appserver::ServerConfig config = database().serverConfig();
        auto calls = m_calls;
        suite::SDCOMConnection::setLocalServerFactory(
            [config, calls, procesar] { return std::make_unique<ProcesarStandIn>(config, calls, procesar); });
    }

    // Made, handed its input, started above normal and waited for as the
    // start handler does.
    std::unique_ptr<TThLiquidador> run(const Variant &dataIn)
    {
        auto thread = std::make_unique<TThLiquidador>(true);
        thread->setPriority(rtl::TThreadPriority::tpHigher);
        thread->SetDataIn(dataIn);
        thread->Start();
        thread->WaitForProcessingMessages();
        EXPECT_TRUE(thread->Finished());
        EXPECT_TRUE(thread->Terminated());
        return thread;
    }

    static Variant dataIn()
    {
        const com::RunRequest request{.statement = u"select 1\r\n"_s,
                                      .expiry = true,
                                      .from = rtl::EncodeDate(2024, 3, 1),
                                      .to = rtl::EncodeDate(2024, 3, 31),
                                      .processNumber = 4711,
                                      .simulate = true};
        return variant::OleVariant(request.toArgs());
    }

    // The server's own text for a login with a wrong password.
    QString refusedLoginText()
    {
        appserver::VIrAraduServer server(database().serverConfig());
        VariantArray args;
        EXPECT_NE(programLogin(server, u"no-es-la-clave"_s, &args), 0);
        return args.at(2).toString();
    }

    std::shared_ptr<Calls> m_calls = std::make_shared<Calls>();
};

TEST_P(ThLiquidadorTest, RefusedLoginEndsTheThreadWithTheServersText)
{
    gStPassUsua = u"no-es-la-clave"_s;
    const auto thread = run(dataIn());
    ASSERT_TRUE(thread->FatalException());
    EXPECT_EQ(thread->FatalMessage(), kThreadError + u"Error al iniciar sesión: "_s + refusedLoginText());
    EXPECT_EQ(thread->Resultado(), 0);
    EXPECT_TRUE(thread->Errores().isEmpty());
    if (daemonRoute()) {
        ASSERT_NO_FATAL_FAILURE(stopDaemon());
        EXPECT_FALSE(daemonLog().contains(u"Set_Appserver"_s)) << daemonLog().toStdString();
        EXPECT_TRUE(daemonLog().contains(u" Invoke ProgramLogin OK "_s)) << daemonLog().toStdString();
    }
}

// The server refuses an input whose statement is not the expiry list's: a
// refusal of "Procesar" is its result and error text, not the thread's end.
TEST_P(ThLiquidadorTest, TheServersRefusalComesBackAsResultAndErrors)
{
    const auto thread = run(dataIn());
    EXPECT_FALSE(thread->FatalException()) << thread->FatalMessage().toStdString();
    EXPECT_NE(thread->Resultado(), 0);
    EXPECT_TRUE(thread->Errores().contains(u"Procesar"_s)) << thread->Errores().toStdString();
    if (!daemonRoute()) {
        // Not "DCOM": the protocol and the server are named first.
        const std::lock_guard lock(m_calls->mutex);
        EXPECT_EQ(m_calls->methods, (std::vector<QString>{u"Set_Appserver"_s, u"ProgramLogin"_s, u"Procesar"_s}));
        ASSERT_EQ(m_calls->setAppserver.size(), 2u);
        EXPECT_EQ(m_calls->setAppserver[0].toString(), u"Local"_s);
        EXPECT_EQ(m_calls->setAppserver[1].toString(), u"servidor-nomina"_s);
        ASSERT_EQ(m_calls->login.size(), 3u);
        const Variant &login = m_calls->login[0];
        ASSERT_EQ(login.arrayLength(), 9);
        const QString texts[] = {kAlias, kUser, kPassword, u"A"_s};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(login.at(i).toString(), texts[i]);
        EXPECT_EQ(login.at(4).vType(), variant::varInteger);
        EXPECT_EQ(login.at(4).toInteger(), kCompany);
        EXPECT_EQ(login.at(5).toString(), u"VIrAradu"_s);
        EXPECT_EQ(login.at(7).toString(), u"Local"_s);
        EXPECT_EQ(login.at(8).toString(), u"N"_s);
        for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
            EXPECT_EQ(login.at(i).vType(), variant::varOleStr) << i;
    }
}

TEST_P(ThLiquidadorTest, CompanyThatIsNoNumberFailsBeforeTheServer)
{
    gStCodiEmpr.clear();
    const auto thread = run(dataIn());
    ASSERT_TRUE(thread->FatalException());
    EXPECT_TRUE(thread->FatalMessage().startsWith(kThreadError)) << thread->FatalMessage().toStdString();
    const std::lock_guard lock(m_calls->mutex);
    EXPECT_TRUE(m_calls->methods.empty());
    if (daemonRoute()) {
        ASSERT_NO_FATAL_FAILURE(stopDaemon());
        EXPECT_FALSE(daemonLog().contains(u"OpenSession"_s)) << daemonLog().toStdString();
    }
}

// With a "Procesar" that answers: its input as the form laid it out, the
// login's error text passed on, the answer kept for the form; the user
// interface handles its events the while.
// In-process only: the daemon's server has no "Procesar" yet.
class ThLiquidadorStandInTest : public ThLiquidadorTest
{
};

TEST_P(ThLiquidadorStandInTest, ProcesarAnswerIsHandedBackAfterTheEnd)
{
    struct Case
    {
        const char *name;
        std::int32_t result;
        QString errors;
    };
    const Case cases[] = {
        {"errors_logged", 3, u"Empleado 1: sin correo\r\nEmpleado 2: sin jefe"_s},
        {"clean", 0, QString()},
        {"result_without_text", 1, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> working{true};
        standIn([&c, &working](VariantArray &args) {
            // Long enough for the user interface to run its timers meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            if (!c.errors.isEmpty())
                args[2] = Variant::fromOleStr(c.errors);
            working = false;
            return Variant(c.result);
        });
        int ticks = 0;
        QTimer ui;
        QObject::connect(&ui, &QTimer::timeout, [&ticks] { ++ticks; });
        ui.start(50);
        const auto thread = run(dataIn());
        ui.stop();
        EXPECT_FALSE(working);
        EXPECT_FALSE(thread->FatalException()) << thread->FatalMessage().toStdString();
        EXPECT_EQ(thread->Resultado(), c.result);
        EXPECT_EQ(thread->Errores(), c.errors);
        EXPECT_GE(ticks, 5) << "the user interface's timers ran during the wait";

        const std::lock_guard lock(m_calls->mutex);
        ASSERT_EQ(m_calls->procesar.size(), 3u);
        ASSERT_EQ(m_calls->procesar[0].arrayLength(), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m_calls->procesar[0].at(i), dataIn().at(i)) << i;
        EXPECT_EQ(m_calls->procesar[0].at(0).vType(), variant::varOleStr);
        EXPECT_EQ(m_calls->procesar[0].at(6).vType(), variant::varByte);
        EXPECT_EQ(m_calls->procesar[1].arrayLength(), 0);
    }
}

// The thread takes the session when it is made: the user interface may
// change the globals afterwards without the worker reading them.
TEST_P(ThLiquidadorTest, SessionIsTakenWhenTheThreadIsMade)
{
    auto thread = std::make_unique<TThLiquidador>(true);
    thread->SetDataIn(dataIn());
    gStPassUsua = u"cambiada"_s;
    gStCodiEmpr = u"no-numero"_s;
    thread->Start();
    thread->WaitForProcessingMessages();
    ASSERT_TRUE(thread->Finished());
    // Logged in with the values it took: "Procesar" itself answered.
    EXPECT_FALSE(thread->FatalException()) << thread->FatalMessage().toStdString();
    EXPECT_TRUE(thread->Errores().contains(u"Procesar"_s)) << thread->Errores().toStdString();
    EXPECT_THROW(thread->Start(), rtl::Exception);
}

std::string paramName(const ::testing::TestParamInfo<std::tuple<testing_db::Backend, Route>> &info)
{
    return testing_db::backendParamName(::testing::TestParamInfo<testing_db::Backend>(std::get<0>(info.param), 0))
        + (std::get<1>(info.param) == Route::Daemon ? "_daemon" : "_in_process");
}

INSTANTIATE_TEST_SUITE_P(Routes, ThLiquidadorTest,
                         ::testing::Combine(testing_db::allBackends(),
                                            ::testing::Values(Route::InProcess, Route::Daemon)),
                         paramName);

INSTANTIATE_TEST_SUITE_P(InProcess, ThLiquidadorStandInTest,
                         ::testing::Combine(testing_db::allBackends(), ::testing::Values(Route::InProcess)), paramName);

// The wait itself, with a stand-in thread body: it ends when the thread
// ends, handles events meanwhile, and is at once for a finished thread.
class Sleeper final : public rtl::TThread
{
public:
    explicit Sleeper(int ms, bool fail = false)
        : rtl::TThread(true)
        , m_ms(ms)
        , m_fail(fail)
    {
    }
    ~Sleeper() override { WaitFor(); }

protected:
    void Execute() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_ms));
        if (m_fail)
            throw std::runtime_error("fuera de memoria");
    }

private:
    int m_ms;
    bool m_fail;
};

TEST(TThreadWait, EndsWithTheThreadAndKeepsOtherErrorsAsTheyAre)
{
    Sleeper never(0);
    never.WaitForProcessingMessages(); // never started: at once
    EXPECT_FALSE(never.Finished());

    Sleeper sleeper(300, true);
    bool clicked = false;
    QTimer::singleShot(100, [&clicked] { clicked = true; });
    sleeper.Start();
    sleeper.WaitForProcessingMessages();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(sleeper.Finished());
    EXPECT_TRUE(sleeper.isFinished());
    ASSERT_TRUE(sleeper.FatalException());
    EXPECT_EQ(sleeper.FatalMessage(), u"fuera de memoria"_s);
    EXPECT_THROW(std::rethrow_exception(sleeper.FatalException()), std::runtime_error);
    sleeper.WaitForProcessingMessages(); // finished: at once
}

} // namespace
