// Clearing a run's error log and process register through the real
// application server: the server class in-process (with a recorder in front
// of it, to see the arguments as they leave) and the daemon over a unix
// socket, on every backend.

#include "library/UGnLibre.h"

#include "tests/appserver/AppServerFixture.h"

#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_db::succeeds;
using variant::Variant;

namespace {

// Checks that clearing a run's error log and process register deletes that run's rows and no
// others, and how failures come back. `SetUp` creates a database, connects to the application
// server by one of two routes, logs in and fills in the rows; `lib` then sends its deletions over
// `m_connection`, while `m_check` looks at the tables directly. In process, a recorder in front of
// the server notes the deletions in `m_calls` and can fake lost connections through `m_cuts`. The
// daemon route records nothing, so checks on the calls are made only in process.
constexpr std::int16_t kCompany = 1;
constexpr std::int32_t kRun = 31337;

enum class Route { InProcess, Daemon };

// One "EjecutarSQL" as it went out and the error text that came back.
struct RecordedCall
{
    // Copied before the call, so it shows the argument as it left the client.
    Variant sent;
    Variant result;
    // Taken from the third argument once the call has returned; empty when there are fewer than
    // three.
    QString errorText;
};

// The server class behind a recorder: every call goes through unchanged.
// While `cuts` is above zero, each "EjecutarSQL" runs and then fails as a
// connection lost under it would.
class RecordingServer : public com::IAppServer
{
public:
    // The call list and the cut counter belong to the fixture and are held by reference, so they
    // must outlive this server.
    RecordingServer(std::unique_ptr<com::IAppServer> server, std::vector<RecordedCall> &calls, int &cuts)
        : m_server(std::move(server))
        , m_calls(calls)
        , m_cuts(cuts)
    {
    }

    Variant Invoke(const QString &method, variant::VariantArray &args) override
    {
        // Other methods are neither recorded nor cut, so the call counts in the tests cover
        // `EjecutarSQL` alone.
        if (method != u"EjecutarSQL")
            return m_server->Invoke(method, args);
        RecordedCall call{args.empty() ? Variant() : args[0], Variant(), QString()};
        call.result = m_server->Invoke(method, args);
        call.errorText = args.size() > 2 ? args[2].toString() : QString();
        // Recorded before a cut can throw, so a cut call counts as sent.
        m_calls.push_back(call);
        // By now the server has handled the statement and only the answer is lost. Each cut uses
        // up one count: with 1, the first call fails and the next gets through.
        if (m_cuts > 0) {
            --m_cuts;
            throw com::ECallCut(u"Se perdió la conexión con el servidor de aplicaciones durante EjecutarSQL"_s);
        }
        return call.result;
    }

    data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                const data::TParams &params) override
    {
        return m_server->GetRecords(providerName, commandText, params);
    }

private:
    std::unique_ptr<com::IAppServer> m_server;
    std::vector<RecordedCall> &m_calls;
    int &m_cuts;
};

class Limpieza : public AppServerTestBase, public ::testing::WithParamInterface<std::tuple<Backend, Route>>
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper leaves only the helper; without this wrapper `SetUp`
        // would go on with no database.
        ASSERT_NO_FATAL_FAILURE(createDatabase(std::get<0>(GetParam())));
        m_check = database().connect();
        if (inProcess()) {
            const appserver::ServerConfig config = database().serverConfig();
            // Installed before the connection is opened. The configuration is copied into the
            // factory, but the fixture is only pointed to, which is why `TearDown` takes the
            // factory out again.
            suite::SDCOMConnection::setLocalServerFactory([this, config] {
                return std::make_unique<RecordingServer>(std::make_unique<appserver::VIrAraduServer>(config), m_calls,
                                                         m_cuts);
            });
            m_connection.setProtocol(u"COM"_s);
        } else {
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
            m_connection.setProtocol(u"DCOM"_s);
            m_connection.setComputerName(daemon().address());
        }
        ASSERT_TRUE(succeeds([&] { m_connection.Open(); }));
        // The server refuses deletions from a session that has not logged in, so this has to come
        // before the test body.
        ASSERT_EQ(programLogin(m_connection.AppServer()), 0);
        fillRun();
    }

    void TearDown() override
    {
        // The connection closes while the list and counter used by the recorder still exist. The
        // factory is set on the class, not on this connection, and would otherwise keep pointing
        // to a destroyed fixture.
        m_connection.Close();
        suite::SDCOMConnection::setLocalServerFactory({});
        m_check.reset();
        AppServerTestBase::TearDown();
    }

    bool inProcess() const { return std::get<1>(GetParam()) == Route::InProcess; }

    // Runs on the direct connection, past the server and the recorder, so it adds nothing to
    // `m_calls`.
    void exec(const QString &statement)
    {
        ASSERT_TRUE(succeeds([&] { m_check->ExecSQL(statement); }));
    }

    // The run's rows (two threads in the log, two register rows), and rows
    // of another run and another company that must stay.
    void fillRun()
    {
        // The tuples are company, run and thread. Company 1 with run 31337 gets two log rows, one
        // header and two register rows. The last two tuples differ in the run alone and in the
        // company alone, so a deletion that ignored either column would be noticed.
        for (const auto &[company, run, thread] :
             {std::tuple{1, kRun, 0}, std::tuple{1, kRun, 1}, std::tuple{1, kRun + 1, 0}, std::tuple{2, kRun, 0}}) {
            exec(u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                 u"FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('DEMO', '2026-12-24 10:00:00', 'A', %1, %2, 'DEMO', "
                 u"'VIrAradu', '2026-12-24 00:00:00', %3, 'error')"_s.arg(company)
                     .arg(run)
                     .arg(thread));
            // A run has one header however many threads log, so thread 1 adds none.
            if (thread == 0) {
                exec(u"INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES (%1, %2, 'DEMO', "
                     u"'VIrAradu')"_s.arg(company)
                         .arg(run));
            }
            // Here the run comes before the company, the reverse of the statements above, and the
            // `arg` calls follow that order. The thread number also serves as NRO_REGI.
            exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG, NRO_REGI) VALUES (%1, %2, 'DEMO', "
                 u"'VIrAradu', %3)"_s.arg(run)
                     .arg(company)
                     .arg(thread));
        }
    }

    int count(const QString &table, const QString &runColumn, std::int32_t run, int company = kCompany)
    {
        data::TADQuery q;
        q.setConnection(m_check.get());
        q.setSQL({u"SELECT COUNT(*) AS N FROM %1 WHERE COD_EMPR = %2 AND %3 = %4"_s.arg(table)
                      .arg(company)
                      .arg(runColumn)
                      .arg(run)});
        EXPECT_TRUE(succeeds([&] { q.Open(); }));
        // -1 is no possible count, so a query that did not open cannot pass for an empty table.
        return q.Active() ? q.FieldByName(u"N"_s).AsInteger() : -1;
    }

    int logRows(std::int32_t run = kRun, int company = kCompany)
    {
        return count(u"GN_DLOGE"_s, u"RMT_LOGP"_s, run, company);
    }
    int headerRows(std::int32_t run = kRun, int company = kCompany)
    {
        return count(u"GN_LOGPR"_s, u"RMT_LOGP"_s, run, company);
    }
    int registerRows(std::int32_t run = kRun, int company = kCompany)
    {
        return count(u"GN_RGPRO"_s, u"RMT_IPRO"_s, run, company);
    }

    // The message the action raises, "<nothing raised>" when none.
    template<typename F>
    static QString messageOf(F &&action)
    {
        return refusalOf(std::forward<F>(action));
    }

    // On the in-process route the message must end with the text the server
    // gave; the daemon's text is the same server's.
    void expectServerText(const QString &message, const QString &prefix)
    {
        ASSERT_TRUE(message.startsWith(prefix)) << message.toStdString();
        EXPECT_GT(message.size(), prefix.size()) << "the server's text is missing";
        if (inProcess()) {
            ASSERT_FALSE(m_calls.empty());
            // The failing call is the last one recorded, so its error text is what must follow the
            // prefix.
            EXPECT_EQ(message, prefix + m_calls.back().errorText);
        }
    }

    // Prepares and inspects the tables without going through the server.
    std::unique_ptr<data::TADConnection> m_check;
    suite::SDCOMConnection m_connection;
    std::vector<RecordedCall> m_calls;
    // How many of the coming `EjecutarSQL` calls the recorder is still to cut.
    int m_cuts = 0;
    TDtmGnLibre lib;
};

TEST_P(Limpieza, LogErrorsGoForEveryThreadOfTheRunAndNothingElse)
{
    ASSERT_EQ(logRows(), 2);
    // The codes are passed with blanks and in lower case on purpose. They are sent as DEMO and
    // VIRARADU and still hit the rows stored under VIrAradu, so the program is matched regardless
    // of case.
    ASSERT_TRUE(succeeds([&] { lib.LimpiarLogErrores(m_connection, kCompany, kRun, u"  demo "_s, u"viraradu"_s); }));
    EXPECT_EQ(logRows(), 0);
    EXPECT_EQ(headerRows(), 0);
    EXPECT_EQ(logRows(kRun + 1), 1);
    EXPECT_EQ(headerRows(kRun + 1), 1);
    EXPECT_EQ(logRows(kRun, 2), 1);
    EXPECT_EQ(registerRows(), 2) << "the register is not the log";

    // Nothing left to delete is no error either.
    EXPECT_TRUE(succeeds([&] { lib.LimpiarLogErrores(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }));

    if (!inProcess())
        return;
    // Two clearings of two deletions each; the second pair is sent although no rows were left. The
    // loop looks at the first pair, detail before header.
    ASSERT_EQ(m_calls.size(), 4U);
    const std::vector<appserver::KnownStatement> &known = appserver::deletions();
    for (std::size_t i = 0; i < 2; ++i) {
        const Variant &sent = m_calls[i].sent;
        SCOPED_TRACE(i);
        ASSERT_TRUE(sent.isArray());
        // The statement text followed by its four values: company, run, user and program.
        ASSERT_EQ(sent.arrayLength(), 5);
        EXPECT_EQ(sent.at(0).toString(), known[i].text) << "sent exactly as registered";
        // The variant types matter as well as the values: the company goes as a 16-bit integer,
        // the run as a 32-bit one.
        EXPECT_EQ(sent.at(1).vType(), variant::varSmallint);
        EXPECT_EQ(sent.at(1).toInteger(), kCompany);
        EXPECT_EQ(sent.at(2).vType(), variant::varInteger);
        EXPECT_EQ(sent.at(2).toInteger(), kRun);
        EXPECT_EQ(sent.at(3).toString(), u"DEMO"_s);
        EXPECT_EQ(sent.at(4).toString(), u"VIRARADU"_s);
        EXPECT_NE(m_calls[i].result.toInteger(), 1);
    }
}

TEST_P(Limpieza, TheRegisterGoesWithTheCodesAsPassed)
{
    ASSERT_TRUE(succeeds([&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }));
    EXPECT_EQ(registerRows(), 0);
    EXPECT_EQ(registerRows(kRun + 1), 1);
    EXPECT_EQ(registerRows(kRun, 2), 1);
    EXPECT_EQ(logRows(), 2);

    // Sent untrimmed, the program matches no row; the server still answers
    // done.
    exec(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG) VALUES (%1, 1, 'DEMO', 'VIrAradu')"_s.arg(
        kRun));
    EXPECT_TRUE(succeeds([&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"demo"_s, u" viraradu "_s); }));
    EXPECT_EQ(registerRows(), 1);

    if (!inProcess())
        return;
    // One deletion per clearing. The second carries both codes just as passed, whereas clearing
    // the log trims them and turns them to upper case.
    ASSERT_EQ(m_calls.size(), 2U);
    EXPECT_EQ(m_calls[0].sent.at(0).toString(), appserver::deletions()[2].text);
    EXPECT_EQ(m_calls[0].sent.at(3).toString(), u"DEMO"_s);
    EXPECT_EQ(m_calls[0].sent.at(4).toString(), u"VIrAradu"_s);
    EXPECT_EQ(m_calls[1].sent.at(3).toString(), u"demo"_s);
    EXPECT_EQ(m_calls[1].sent.at(4).toString(), u" viraradu "_s);
}

TEST_P(Limpieza, AFailedDetailDeletionStopsBeforeTheHeader)
{
    // Without the detail table the first of the two deletions fails, which must keep the second
    // from being sent.
    exec(u"DROP TABLE GN_DLOGE"_s);
    const QString message = messageOf(
        [&] { lib.LimpiarLogErrores(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); });
    expectServerText(message, u"Error al Borrar el Detalle del Log de Errores: "_s);
    EXPECT_EQ(headerRows(), 1) << "the header must not be touched";
    if (inProcess()) {
        EXPECT_EQ(m_calls.size(), 1U);
    }
}

TEST_P(Limpieza, AFailedHeaderDeletionComesAfterTheDetailIsGone)
{
    // This time the detail deletion succeeds and the header deletion after it fails.
    exec(u"DROP TABLE GN_LOGPR"_s);
    const QString message = messageOf(
        [&] { lib.LimpiarLogErrores(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); });
    expectServerText(message, u"Error al Borrar el Log de Errores: "_s);
    // The detail rows stay deleted: a failure on the header does not bring them back.
    EXPECT_EQ(logRows(), 0);
}

TEST_P(Limpieza, AFailedRegisterDeletionCarriesTheServersText)
{
    exec(u"DROP TABLE GN_RGPRO"_s);
    const QString message = messageOf(
        [&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); });
    expectServerText(message, u"Error al Borrar el Registro del Proceso: "_s);
}

TEST_P(Limpieza, OnlyACallTheConnectionLostIsSentAgain)
{
    if (!inProcess())
        GTEST_SKIP() << "the cut is made by the recorder in front of the server class";
    // The first send deletes the rows and is then cut; the repeat finds none left, which is no
    // error. That makes two calls and an empty register.
    m_cuts = 1;
    ASSERT_TRUE(succeeds([&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }));
    EXPECT_EQ(m_calls.size(), 2U);
    EXPECT_EQ(registerRows(), 0);

    // Cut twice: the second cut reaches the caller.
    m_calls.clear();
    // The first send and its one repeat are both cut and no third follows, so the connection error
    // comes out as it is, without the deletion prefix.
    m_cuts = 2;
    EXPECT_EQ(messageOf([&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }),
              u"Se perdió la conexión con el servidor de aplicaciones durante EjecutarSQL"_s);
    EXPECT_EQ(m_calls.size(), 2U);

    // The server's own refusal runs once, and its text is the one that comes back.
    m_calls.clear();
    m_cuts = 0;
    // A failing statement comes back as an error text in the arguments, not as a cut, so it is not
    // sent again.
    exec(u"DROP TABLE GN_RGPRO"_s);
    expectServerText(
        messageOf([&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }),
        u"Error al Borrar el Registro del Proceso: "_s);
    EXPECT_EQ(m_calls.size(), 1U);
}

TEST_P(Limpieza, FailuresOfTheCallItselfPassUnchanged)
{
    // A session that never logged in: the server refuses the call itself.
    m_connection.Close();
    // Reopening starts a new session, and the login made in `SetUp` does not carry over to it.
    ASSERT_TRUE(succeeds([&] { m_connection.Open(); }));
    // The text arrives without the `Error al Borrar` prefix, which goes with a deletion that
    // failed, not with a call that was refused.
    EXPECT_EQ(messageOf([&] { lib.LimpiarLogErrores(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }),
              u"No hay una sesión iniciada"_s);
    EXPECT_EQ(messageOf([&] { lib.LimpiarRegistroProc(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }),
              u"No hay una sesión iniciada"_s);

    m_connection.Close();
    EXPECT_EQ(messageOf([&] { lib.LimpiarLogErrores(m_connection, kCompany, kRun, u"DEMO"_s, u"VIrAradu"_s); }),
              u"La conexión con el servidor de aplicaciones no está abierta"_s);
    // Neither the refused calls nor the one on the closed connection got as far as the tables.
    EXPECT_EQ(logRows(), 2);
    EXPECT_EQ(registerRows(), 2);
}

// Two backends times two routes give four instances of each test. The route suffix keeps their
// names apart, since GoogleTest requires unique ones.
INSTANTIATE_TEST_SUITE_P(Routes, Limpieza,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::PG),
                                            ::testing::Values(Route::InProcess, Route::Daemon)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, Route>> &row) {
                             return testing_db::driverIdOf(std::get<0>(row.param)).toStdString()
                                 + (std::get<1>(row.param) == Route::InProcess ? "_InProcess" : "_Daemon");
                         });

} // namespace
