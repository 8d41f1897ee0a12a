// The application server as the module reaches it: the same checks through
// the server class in-process and through the daemon over TCP and a unix
// socket, on every backend; then what only the daemon has (TLS, sessions,
// concurrent clients, malformed input, shutdown, its log).

#include "AppServerFixture.h"

#include "appserver/VIrAraduServer.h"
#include "appserver/daemon/Daemon.h"
#include "appserver/proto/RecordPacket.h"
#include "appserver/proto/VariantCodec.h"
#include "appserver/proto/appserver.grpc.pb.h"
#include "appserver/security/PasswordHash.h"
#include "suite/RemoteAppServer.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"

#include "platform/rtl/DateTime.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QProcess>
#include <QRegularExpression>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

#include <openssl/ssl.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using variant::Variant;
using variant::VariantArray;
namespace pb = appserver::proto::pb;

namespace {

// The ways a test can reach the server: the object itself in this process, or the daemon behind a
// proxy on one of two kinds of socket. RemoteServerTest takes it as a parameter together with the
// database backend.
enum class Route { InProcess, DaemonTcp, DaemonUnix };

const char *routeName(Route route)
{
    switch (route) {
    case Route::InProcess:
        return "InProcess";
    case Route::DaemonTcp:
        return "DaemonTcp";
    case Route::DaemonUnix:
        return "DaemonUnix";
    }
    return "?";
}

// googletest finds this overload through the namespace of the enumeration and uses it in its
// messages, where the plain number of the route would say little.
void PrintTo(Route route, std::ostream *os)
{
    *os << routeName(route);
}

// The statement as the server knows it. The tests send it followed by its values in the order of
// the parameters: company, log number, user and program.
const QString kLogDeletion =
    u" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    u"(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    u"UPPER(RTRIM(:PST_COD_PROG))) "_s;
// The rows that the tests insert carry this number, and the counts and deletions select by it, so
// other rows of the table do not disturb them.
constexpr std::int32_t kLogNumber = 424242;
// Accents and quotation marks outside ASCII make a wrong conversion visible anywhere between the
// database and the client.
const QString kLogText = u"Envío fallido: buzón «ñandú» lleno"_s;

// A few error-log rows of the demo user's log kLogNumber, as the library
// writes them.
void insertLogRows(data::TADConnection &connection, int count)
{
    for (int i = 0; i < count; ++i) {
        // The parameters are matched by name. U and H each stand twice in the statement, and one
        // value fills both places. No transaction is opened here; a caller that inserts thousands
        // of rows puts its own around the call.
        data::TParams params;
        params.CreateParam(data::ftString, u"U"_s, data::ptInput).setAsString(kUser);
        // Milliseconds too: the packet has to carry them both ways.
        params.CreateParam(data::ftDateTime, u"H"_s, data::ptInput)
            .setAsDateTime(rtl::EncodeDate(2026, 12, 22) + rtl::EncodeTime(10, 11, 12, 345));
        params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(1);
        params.CreateParam(data::ftInteger, u"L"_s, data::ptInput).setAsInteger(kLogNumber);
        params.CreateParam(data::ftString, u"P"_s, data::ptInput).setAsString(u"VIrAradu"_s);
        params.CreateParam(data::ftString, u"T"_s, data::ptInput).setAsString(kLogText);
        connection.ExecSQL(u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
                           u"COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (:U, :H, 'A', :E, :L, :U, :P, :H, 1, :T)"_s,
                           params);
    }
}

int countRows(data::TADConnection &connection, const QString &statement)
{
    // Gives the first column of the first row. A statement without any row yields -1, which no
    // count can equal.
    QSqlQuery query = connection.execute(statement, data::TParams());
    return query.next() ? query.value(0).toInt() : -1;
}

// A data packet has one form for a fixed-width text, read back as
// ftFixedChar (ftFixedWideChar) whether it was ftString (ftWideString)
// marked fixedChar or not.
data::TFieldType packetType(const data::TFieldDef &field)
{
    if (field.fixedChar && field.dataType == data::ftString)
        return data::ftFixedChar;
    if (field.fixedChar && field.dataType == data::ftWideString)
        return data::ftFixedWideChar;
    return field.dataType;
}

// The same packet: field names, types and sizes, and every value.
::testing::AssertionResult samePacket(const data::DataPacket &a, const data::DataPacket &b)
{
    if (a.fields.size() != b.fields.size())
        return ::testing::AssertionFailure() << a.fields.size() << " fields vs " << b.fields.size();
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].name != b.fields[i].name || packetType(a.fields[i]) != packetType(b.fields[i])
            || a.fields[i].size != b.fields[i].size)
            return ::testing::AssertionFailure()
                << "field " << a.fields[i].name.toStdString() << " differs: " << b.fields[i].name.toStdString()
                << ", type " << int(a.fields[i].dataType) << " vs " << int(b.fields[i].dataType) << ", size "
                << a.fields[i].size << " vs " << b.fields[i].size;
    }
    if (a.rows.size() != b.rows.size())
        return ::testing::AssertionFailure() << a.rows.size() << " rows vs " << b.rows.size();
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        for (std::size_t c = 0; c < a.fields.size(); ++c) {
            const Variant &x = a.rows[r][c];
            const Variant &y = b.rows[r][c];
            if (x.isNull() != y.isNull() || (!x.isNull() && !(x == y)))
                return ::testing::AssertionFailure()
                    << "row " << r << " field " << a.fields[c].name.toStdString() << ": " << x.toString().toStdString()
                    << " vs " << y.toString().toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The same client-side checks on every route and backend.

class RemoteServerTest : public AppServerTestBase, public ::testing::WithParamInterface<std::tuple<Route, Backend>>
{
protected:
    // The database has to exist before either kind of server, because both are configured from it.
    // A failed step ends the setup at once, so the proxy is never made for a daemon that did not
    // start.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(std::get<1>(GetParam())));
        switch (std::get<0>(GetParam())) {
        case Route::InProcess:
            m_server = std::make_unique<appserver::VIrAraduServer>(database().serverConfig());
            break;
        case Route::DaemonTcp:
        case Route::DaemonUnix:
            ASSERT_NO_FATAL_FAILURE(
                startDaemon(std::get<0>(GetParam()) == Route::DaemonTcp ? Listen::Tcp : Listen::Unix));
            // The address is asked for only after the start, when the daemon has one that clients
            // can use.
            m_server = std::make_unique<suite::RemoteAppServer>(daemon().address());
            break;
        }
    }

    void TearDown() override
    {
        // The server object or proxy goes first, while what the base class set up is still there,
        // and only then does the base class clean up.
        m_server.reset();
        AppServerTestBase::TearDown();
    }

    // The tests talk to this interface only and so cannot tell which route they are on.
    com::IAppServer &server() { return *m_server; }

    // The server class in this process over the same database, logged in:
    // what the module would see without the daemon.
    appserver::VIrAraduServer &reference()
    {
        // Made on first use and kept for the rest of the test. It has a login of its own, separate
        // from that of server(), so a call on one does not change the session of the other.
        if (!m_reference) {
            m_reference = std::make_unique<appserver::VIrAraduServer>(database().serverConfig());
            EXPECT_EQ(programLogin(*m_reference), 0);
        }
        return *m_reference;
    }

private:
    std::unique_ptr<com::IAppServer> m_server;
    std::unique_ptr<appserver::VIrAraduServer> m_reference;
};

TEST_P(RemoteServerTest, LoginOpensTheSessionAndAWrongPasswordIsRefused)
{
    // Before any login even a call without arguments is refused, and refusalOf returns the text of
    // the exception.
    VariantArray noArgs;
    EXPECT_EQ(refusalOf([&] { server().Invoke(u"BuscarFechaServidor"_s, noArgs); }), u"No hay una sesión iniciada"_s);

    VariantArray refused;
    // A refused login is no exception: the call returns 1. The three arguments come back filled
    // in: the login array at 0, an array of numbers at 1 and the message for the user at 2.
    EXPECT_EQ(programLogin(server(), u"not the password"_s, &refused), 1);
    // A second server in this process gives the wording to compare with, so the test does not
    // spell out the refusal and still catches a text that the daemon changes.
    appserver::VIrAraduServer local(database().serverConfig());
    VariantArray localRefused;
    EXPECT_EQ(programLogin(local, u"not the password"_s, &localRefused), 1);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[2].vType(), variant::varOleStr);
    EXPECT_FALSE(refused[2].toString().isEmpty());
    EXPECT_EQ(refused[2].toString(), localRefused[2].toString());

    VariantArray accepted;
    ASSERT_EQ(programLogin(server(), kPassword, &accepted), 0) << accepted[2].toString().toStdString();
    // The login array comes back without the password, refused or not.
    for (const VariantArray *reply : {&refused, &accepted}) {
        // Inside the login array the user stands at index 1 and the password at index 2. The user
        // must come back unchanged and the password blanked, so that it does not travel a second
        // time.
        ASSERT_TRUE((*reply)[0].isArray());
        EXPECT_EQ((*reply)[0].at(2).toString(), QString());
        EXPECT_EQ((*reply)[0].at(1).toString(), kUser);
    }
    // The by-reference arguments come back as the server left them.
    EXPECT_EQ(accepted[2].vType(), variant::varOleStr);
    EXPECT_EQ(accepted[2].toString(), QString());
    ASSERT_TRUE(accepted[1].isArray());
    ASSERT_EQ(accepted[1].arrayLength(), 3);
    // The first of the three returned numbers tells the sessions apart; the test with concurrent
    // clients collects it.
    EXPECT_GT(accepted[1].at(0).toInteger(), 0);
    EXPECT_EQ(accepted[0].arrayLength(), 9);
}

TEST_P(RemoteServerTest, BuscarFechaServidorAnswersTheServerClock)
{
    ASSERT_EQ(programLogin(server()), 0);
    // The server's clock is this computer's; TDateTime keeps milliseconds.
    const rtl::TDateTime before = rtl::Now() - 1.0 / 86400;
    VariantArray noArgs;
    const Variant now = server().Invoke(u"BuscarFechaServidor"_s, noArgs);
    const rtl::TDateTime after = rtl::Now() + 1.0 / 86400;
    ASSERT_EQ(now.vType(), variant::varDate);
    EXPECT_GE(now.toDate(), before);
    EXPECT_LE(now.toDate(), after);
    EXPECT_TRUE(noArgs.empty());
}

// The daemon answers the clock without the session's thread: it must still
// follow the session's login, and refuse what the server class refuses.
TEST_P(RemoteServerTest, TheServerClockFollowsTheSessionsLogin)
{
    VariantArray noArgs;
    EXPECT_EQ(refusalOf([&] { server().Invoke(u"BuscarFechaServidor"_s, noArgs); }), u"No hay una sesión iniciada"_s);
    ASSERT_EQ(programLogin(server()), 0);
    // The name is all lower case here, so method names have to be found without regard to case,
    // also where the daemon answers without the session's thread.
    EXPECT_EQ(server().Invoke(u"buscarfechaservidor"_s, noArgs).vType(), variant::varDate);
    VariantArray oneArg{Variant(std::int32_t(1))};
    EXPECT_EQ(refusalOf([&] { server().Invoke(u"BuscarFechaServidor"_s, oneArg); }),
              u"Argumentos inválidos para BuscarFechaServidor"_s);
    // A refused login ends the session's login.
    EXPECT_EQ(programLogin(server(), u"Otra-Clave-9932"_s), 1);
    EXPECT_EQ(refusalOf([&] { server().Invoke(u"BuscarFechaServidor"_s, noArgs); }), u"No hay una sesión iniciada"_s);
    ASSERT_EQ(programLogin(server()), 0);
    // The same session object serves again after the refusal; a new login is enough to get the
    // clock back.
    EXPECT_EQ(server().Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
}

TEST_P(RemoteServerTest, ProvidersFillARemoteClientDataSet)
{
    ASSERT_EQ(programLogin(server()), 0);
    const std::unique_ptr<data::TADConnection> direct = database().connect();
    insertLogRows(*direct, 3);

    suite::SClientDataSet countries;
    countries.setName(u"QryGnPaise"_s);
    countries.setAppServer(&server());
    countries.setProviderName(u"DtsPTemporal"_s);
    countries.setSQL({u"select * from gn_paise"_s});
    ASSERT_TRUE(testing_db::succeeds([&] { countries.Open(); }));
    EXPECT_EQ(countries.RecordCount(), countRows(*direct, u"SELECT COUNT(*) FROM gn_paise"_s));
    EXPECT_GT(countries.RecordCount(), 0);

    // Parameters by name, typed, and texts with accents both ways.
    suite::SClientDataSet log;
    log.setName(u"QryGnDloge"_s);
    log.setAppServer(&server());
    log.setProviderName(u"DtsPGnDloge"_s);
    log.Params().CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    log.Params().CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(kLogNumber);
    log.Params().CreateParam(data::ftString, u"PST_COD_PROG"_s, data::ptInput).setAsString(u"VIrAradu"_s);
    ASSERT_TRUE(testing_db::succeeds([&] { log.Open(); }));
    ASSERT_EQ(log.RecordCount(), 3);
    EXPECT_EQ(log.FieldByName(u"TXT_ERRO"_s).AsString(), kLogText);

    // Whatever crosses the wire arrives as the server class made it.
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(kLogNumber);
    EXPECT_TRUE(samePacket(server().GetRecords(u"DtsPGnDloge"_s, QString(), params),
                           reference().GetRecords(u"DtsPGnDloge"_s, QString(), params)));
    const QString employees =
        u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.cod_ccos,c.ind_acti,\r\n"
        u"c.cod_tnom,c.cod_gpro\r\nfrom nm_contr c, bi_emple b\r\nwhere b.cod_empr=c.cod_empr and\r\n"
        u"b.cod_empl=c.cod_empl and\r\nc.ind_acti='A'\r\n"_s;
    const data::DataPacket remote = server().GetRecords(u"DtsPNmCcont"_s, employees, data::TParams());
    EXPECT_FALSE(remote.rows.empty());
    EXPECT_TRUE(samePacket(remote, reference().GetRecords(u"DtsPNmCcont"_s, employees, data::TParams())));
}

// The daemon streams a large fetch in pieces; the client puts them back
// together in order, and the session goes on as before.
TEST_P(RemoteServerTest, AFetchOfManyPiecesArrivesWhole)
{
    ASSERT_EQ(programLogin(server()), 0);
    // The daemon sends up to 1000 rows in a piece, as the abandoned fetch further down shows, so
    // 2345 rows make two full pieces and one of 345. A lost last piece or a wrong order would show
    // in the comparison.
    constexpr int kRows = 2345;
    const std::unique_ptr<data::TADConnection> direct = database().connect();
    // One transaction around the inserts spares a commit for each of the 2345 rows.
    direct->StartTransaction();
    insertLogRows(*direct, kRows);
    direct->Commit();

    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(kLogNumber);
    const data::DataPacket remote = server().GetRecords(u"DtsPGnDloge"_s, QString(), params);
    ASSERT_EQ(remote.rows.size(), std::size_t(kRows));
    EXPECT_TRUE(samePacket(remote, reference().GetRecords(u"DtsPGnDloge"_s, QString(), params)));
    VariantArray noArgs;
    EXPECT_EQ(server().Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
    // Fetching the same rows again after another call shows that nothing of the first stream was
    // left over in the session.
    EXPECT_EQ(server().GetRecords(u"DtsPGnDloge"_s, QString(), params).rows.size(), std::size_t(kRows));
}

TEST_P(RemoteServerTest, EjecutarSQLRunsARegisteredDeletionAndRefusesOthers)
{
    ASSERT_EQ(programLogin(server()), 0);
    const std::unique_ptr<data::TADConnection> direct = database().connect();
    insertLogRows(*direct, 2);
    const QString remaining = u"SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = "_s + QString::number(kLogNumber);

    VariantArray refused{variant::VarArrayOf({Variant::fromOleStr(u"DELETE FROM GN_DLOGE"_s)}), Variant(),
                         Variant::fromOleStr(QString())};
    EXPECT_EQ(server().Invoke(u"EjecutarSQL"_s, refused).toInteger(), 1);
    EXPECT_EQ(refused[2].toString(), u"Sentencia no autorizada para EjecutarSQL"_s);
    EXPECT_EQ(countRows(*direct, remaining), 2);

    VariantArray deletion{
        variant::VarArrayOf({Variant::fromOleStr(kLogDeletion), Variant(std::int16_t(1)), Variant(kLogNumber),
                             Variant::fromOleStr(kUser), Variant::fromOleStr(u"VIrAradu"_s)}),
        Variant(), Variant::fromOleStr(QString())};
    EXPECT_NE(server().Invoke(u"EjecutarSQL"_s, deletion).toInteger(), 1) << deletion[2].toString().toStdString();
    EXPECT_EQ(deletion[1].toInteger(), 2);
    EXPECT_EQ(countRows(*direct, remaining), 0);
}

TEST_P(RemoteServerTest, RefusalsCarryTheServerText)
{
    ASSERT_EQ(programLogin(server()), 0);
    // Each call takes the server as an argument, so the same code can run against the reference
    // and against the route under test.
    struct Row
    {
        const char *name;
        std::function<void(com::IAppServer &)> call;
    };
    // The rows cover each stage at which a call can fail: the method or provider name, the
    // arguments, the statement, the company, and the parameter values. The names of 8192
    // characters are there because a refusal that repeats a name must not grow with it.
    const Row rows[] = {
        {"unknown_method",
         [](com::IAppServer &s) {
             VariantArray args{Variant(std::int32_t(1))};
             s.Invoke(u"Liquidar"_s, args);
         }},
        {"wrong_arguments",
         [](com::IAppServer &s) {
             VariantArray args{Variant::fromOleStr(u"x"_s)};
             s.Invoke(u"ProgramLogin"_s, args);
         }},
        {"unknown_provider", [](com::IAppServer &s) { s.GetRecords(u"DtsPNoExiste"_s, QString(), data::TParams()); }},
        {"unregistered_statement",
         [](com::IAppServer &s) { s.GetRecords(u"DtsPTemporal"_s, u"select * from gn_usuar"_s, data::TParams()); }},
        {"unknown_method_of_8_kb",
         [](com::IAppServer &s) {
             VariantArray args;
             s.Invoke(QString(8192, u'M'), args);
         }},
        {"unknown_provider_of_8_kb", [](com::IAppServer &s) { s.GetRecords(QString(8192, u'P'), QString(), {}); }},
        {"company_the_user_may_not_work_for",
         [](com::IAppServer &s) {
             data::TParams params;
             params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(3);
             params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(kLogNumber);
             s.GetRecords(u"DtsPGnDloge"_s, QString(), params);
         }},
        {"text_holding_a_nul",
         [](com::IAppServer &s) {
             data::TParams params;
             params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
             params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(kLogNumber);
             params.CreateParam(data::ftString, u"PST_COD_PROG"_s, data::ptInput)
                 .setAsString(u"VIr"_s + QChar(u'\0') + u"Aradu' OR 1=1 --"_s);
             s.GetRecords(u"DtsPGnDloge"_s, QString(), params);
         }},
        {"value_that_does_not_convert",
         [](com::IAppServer &s) {
             data::TParams params;
             // The parameter is declared as text and holds no number, while the other rows pass a
             // smallint here, so the conversion has to fail.
             params.CreateParam(data::ftString, u"PSM_COD_EMPR"_s, data::ptInput).setAsString(u"uno"_s);
             params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(1);
             s.GetRecords(u"DtsPGnDloge"_s, QString(), params);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The in-process server supplies the expected text, so the wording can change there
        // without a change here, as long as both routes agree.
        const QString expected = refusalOf([&] { row.call(reference()); });
        // refusalOf returns this marker when the call went through, so a case that is no longer
        // refused fails even though both sides would agree.
        EXPECT_NE(expected, u"<nothing raised>"_s);
        // Holds for the long names too: of 8192 characters sent, the message may repeat only a
        // part.
        EXPECT_LT(expected.size(), 300);
        EXPECT_EQ(refusalOf([&] { row.call(server()); }), expected);
    }
    // A refusal leaves the session usable.
    VariantArray noArgs;
    EXPECT_EQ(server().Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
}

// Builds names such as DaemonTcp_ followed by the driver, so a failure tells the route and the
// backend. Both parts have to be valid in a test name.
std::string caseName(const ::testing::TestParamInfo<std::tuple<Route, Backend>> &info)
{
    return std::string(routeName(std::get<0>(info.param))) + "_"
        + testing_db::driverIdOf(std::get<1>(info.param)).toStdString();
}

// Each test of the class runs once for each pair, that is, three times the number of backends.
INSTANTIATE_TEST_SUITE_P(Routes, RemoteServerTest,
                         ::testing::Combine(::testing::Values(Route::InProcess, Route::DaemonTcp, Route::DaemonUnix),
                                            testing_db::allBackends()),
                         caseName);

// ---------------------------------------------------------------------------
// What only the daemon has, on SQLite.

class DaemonTest : public AppServerTestBase
{
protected:
    // Only the database is made here. The tests start the daemon themselves, since most of them
    // need options of their own.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(createDatabase(Backend::SQLite)); }

    // A bare channel without TLS. The limit of 64 MiB for sending lets the 9 MiB request of the
    // malformed input test leave the client, so the refusal comes from the daemon.
    static std::shared_ptr<grpc::Channel> rawChannel(const QString &address)
    {
        grpc::ChannelArguments arguments;
        arguments.SetMaxSendMessageSize(64 * 1024 * 1024);
        return grpc::CreateCustomChannel(address.toStdString(), grpc::InsecureChannelCredentials(), arguments);
    }

    static std::unique_ptr<pb::AppServer::Stub> rawStub(const QString &address)
    {
        return pb::AppServer::NewStub(rawChannel(address));
    }

    // A call whose body is the given bytes instead of a request message.
    static grpc::Status sendBytes(const QString &address, const std::string &method, const std::string &bytes)
    {
        grpc::GenericStub stub(rawChannel(address));
        grpc::CompletionQueue queue;
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        grpc::Slice slice(bytes.data(), bytes.size());
        const grpc::ByteBuffer request(&slice, 1);
        const auto call = stub.PrepareUnaryCall(&context, method, request, &queue);
        call->StartCall();
        grpc::ByteBuffer response;
        grpc::Status status;
        call->Finish(&response, &status, &queue);
        void *tag = nullptr;
        bool ok = false;
        queue.Next(&tag, &ok);
        queue.Shutdown();
        while (queue.Next(&tag, &ok)) {}
        return status;
    }

    // Opens a new session, logs in and makes one call, the shortest proof that the daemon still
    // works. A failed assertion only leaves this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    static void expectServing(const QString &address)
    {
        suite::RemoteAppServer proxy(address);
        ASSERT_EQ(programLogin(proxy), 0);
        VariantArray noArgs;
        EXPECT_EQ(proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
    }
};

TEST_F(DaemonTest, AnUnknownSessionIsUnauthenticated)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const auto stub = rawStub(daemon().address());
    // A missing token, one with the length of a real token that names no session, and one of the
    // wrong form get the same status and text, so the answer does not tell them apart.
    for (const std::string &token : {std::string(), std::string(32, '0'), std::string("not a token\n")}) {
        grpc::ClientContext context;
        pb::InvokeRequest request;
        request.set_session(token);
        request.set_method("BuscarFechaServidor");
        pb::InvokeReply reply;
        const grpc::Status status = stub->Invoke(&context, request, &reply);
        EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        EXPECT_EQ(QString::fromStdString(status.error_message()), u"No hay una sesión iniciada"_s);
    }
    // A closed session is gone too.
    suite::RemoteAppServer proxy(daemon().address());
    ASSERT_EQ(programLogin(proxy), 0);
    proxy.closeSession();
    EXPECT_FALSE(proxy.hasSession());
}

// A session spoken to over a raw stub, for what the proxy never does.
class RawSession : public com::IAppServer
{
public:
    // Keeps a reference to the stub, which therefore has to outlive the object. The session must
    // already be open; this class neither opens nor closes it.
    RawSession(pb::AppServer::Stub &stub, std::string token)
        : m_stub(stub)
        , m_token(std::move(token))
    {
    }

    Variant Invoke(const QString &method, VariantArray &args) override
    {
        grpc::ClientContext context;
        // A session that is still busy shows up as a deadline error after 20 seconds and not as a
        // test that hangs.
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        pb::InvokeRequest request;
        request.set_session(m_token);
        request.set_method(method.toStdString());
        appserver::proto::encodeArgs(args, request.mutable_args());
        pb::InvokeReply reply;
        const grpc::Status status = m_stub.Invoke(&context, request, &reply);
        // The error text of the daemon is raised as the exception that refusalOf reads, as the
        // proxy does it.
        if (!status.ok())
            throw rtl::Exception(QString::fromStdString(status.error_message()));
        // The arguments are passed by reference, so those in the reply take the place of the
        // caller's.
        args = appserver::proto::decodeArgs(reply.args());
        return appserver::proto::decodeVariant(reply.result());
    }

    // The interface asks for this method. The tests fetch through the stub itself, where they can
    // stop reading halfway.
    data::DataPacket GetRecords(const QString &, const QString &, const data::TParams &) override { return {}; }

private:
    pb::AppServer::Stub &m_stub;
    std::string m_token;
};

// A client that stops reading a long fetch and cancels it frees its
// session: the read stops, and the session's next call is answered.
TEST_F(DaemonTest, AnAbandonedFetchFreesItsSession)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    {
        const std::unique_ptr<data::TADConnection> direct = database().connect();
        direct->StartTransaction();
        insertLogRows(*direct, 30000);
        direct->Commit();
    }
    // A small receive window without growth: the daemon soon has to wait.
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 65536);
    arguments.SetMaxReceiveMessageSize(64 * 1024 * 1024);
    const auto stub = pb::AppServer::NewStub(
        grpc::CreateCustomChannel(daemon().address().toStdString(), grpc::InsecureChannelCredentials(), arguments));
    std::string token;
    {
        grpc::ClientContext context;
        pb::OpenSessionReply reply;
        ASSERT_TRUE(stub->OpenSession(&context, pb::OpenSessionRequest(), &reply).ok());
        token = reply.session();
    }
    RawSession session(*stub, token);
    ASSERT_EQ(programLogin(session), 0);

    pb::GetRecordsRequest request;
    request.set_session(token);
    request.set_provider("DtsPGnDloge");
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(kLogNumber);
    appserver::proto::encodeParams(params, request.mutable_params());
    for (int attempt = 0; attempt < 2; ++attempt) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        const auto reader = stub->GetRecords(&context, request);
        pb::GetRecordsReply reply;
        ASSERT_TRUE(reader->Read(&reply));
        EXPECT_EQ(appserver::proto::decodeRecordPacket(reply.records()).rows.size(), 1000u);
        // The daemon meanwhile fills what the connection holds, then waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        context.TryCancel();
        while (reader->Read(&reply)) {}
        EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
        // A call with an argument runs on the session's thread, behind the
        // abandoned read: it is answered (refused) instead of timing out.
        VariantArray oneArg{Variant(std::int32_t(1))};
        EXPECT_EQ(refusalOf([&] { session.Invoke(u"BuscarFechaServidor"_s, oneArg); }),
                  u"Argumentos inválidos para BuscarFechaServidor"_s);
    }
    EXPECT_TRUE(daemon().running());
}

TEST_F(DaemonTest, MalformedRequestsAreRefusedAndTheDaemonKeepsServing)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const QString address = daemon().address();

    // Bytes that are no HTTP/2 at all, straight onto the port.
    {
        const int port = address.section(u':', -1).toInt();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(std::uint16_t(port));
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer), 0);
        const char garbage[] = "\x16\x03\x01\xff\xffGET / HTTP/1.1\r\n\r\n\x00\x01\x02PRI * HTTP/2.0\r\n";
        for (int i = 0; i < 64; ++i)
            ASSERT_GT(::send(fd, garbage, sizeof garbage, MSG_NOSIGNAL), 0);
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
        ::close(fd);
    }

    // A gRPC call whose body is no protocol message.
    for (const char *method : {"/zelmar.appserver.v1.AppServer/Invoke", "/zelmar.appserver.v1.AppServer/GetRecords"}) {
        SCOPED_TRACE(method);
        const grpc::Status status = sendBytes(address, method, "\xff\xff\xff\xff\x0f garbage");
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.error_code(), grpc::StatusCode::UNAVAILABLE) << status.error_message();
    }

    const auto stub = rawStub(address);
    std::string session;
    {
        grpc::ClientContext context;
        pb::OpenSessionReply reply;
        ASSERT_TRUE(stub->OpenSession(&context, pb::OpenSessionRequest(), &reply).ok());
        session = reply.session();
        EXPECT_EQ(session.size(), 32u);
    }

    struct Row
    {
        const char *name;
        std::function<grpc::Status(grpc::ClientContext &)> call;
        grpc::StatusCode code;
        QString messageStart;
    };
    const Row rows[] = {
        {"kind_that_does_not_match_its_type",
         [&](grpc::ClientContext &context) {
             pb::InvokeRequest request;
             request.set_session(session);
             request.set_method("ProgramLogin");
             pb::Value *arg = request.add_args();
             arg->set_var_type(variant::varInteger);
             arg->set_text("1");
             pb::InvokeReply reply;
             return stub->Invoke(&context, request, &reply);
         },
         grpc::StatusCode::INVALID_ARGUMENT, u"Argumentos mal formados: Valor mal formado: "_s},
        {"type_code_no_variant_holds",
         [&](grpc::ClientContext &context) {
             pb::InvokeRequest request;
             request.set_session(session);
             request.set_method("EjecutarSQL");
             request.add_args()->set_var_type(variant::varDispatch);
             pb::InvokeReply reply;
             return stub->Invoke(&context, request, &reply);
         },
         grpc::StatusCode::INVALID_ARGUMENT, u"Argumentos mal formados: Valor mal formado: "_s},
        {"param_of_unknown_data_type",
         [&](grpc::ClientContext &context) {
             pb::GetRecordsRequest request;
             request.set_session(session);
             request.set_provider("DtsPGnRgpro");
             pb::Param *param = request.add_params();
             param->set_name("PSM_COD_EMPR");
             param->set_data_type(250);
             pb::GetRecordsReply reply;
             const auto reader = stub->GetRecords(&context, request);
             while (reader->Read(&reply)) {}
             return reader->Finish();
         },
         grpc::StatusCode::INVALID_ARGUMENT, u"Parámetros mal formados: "_s},
        {"request_larger_than_allowed",
         [&](grpc::ClientContext &context) {
             pb::InvokeRequest request;
             request.set_session(session);
             request.set_method("ProgramLogin");
             pb::Value *arg = request.add_args();
             arg->set_var_type(variant::varOleStr);
             arg->set_text(std::string(9 * 1024 * 1024, 'x'));
             pb::InvokeReply reply;
             return stub->Invoke(&context, request, &reply);
         },
         grpc::StatusCode::RESOURCE_EXHAUSTED, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        const grpc::Status status = row.call(context);
        EXPECT_EQ(status.error_code(), row.code) << status.error_message();
        EXPECT_TRUE(QString::fromStdString(status.error_message()).startsWith(row.messageStart))
            << status.error_message();
    }

    EXPECT_TRUE(daemon().running());
    ASSERT_NO_FATAL_FAILURE(expectServing(address));
}

// A self-signed certificate for "localhost", made by openssl in `folder`.
bool makeCertificate(const QString &folder, QString &certificate, QString &key, QString &output)
{
    certificate = folder + u"/daemon.crt"_s;
    key = folder + u"/daemon.key"_s;
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, u"/CN=localhost"_s,
                   u"-addext"_s, u"subjectAltName=DNS:localhost"_s, u"-days"_s, u"2"_s, u"-keyout"_s, key, u"-out"_s,
                   certificate});
    const bool done = openssl.waitForFinished(60000);
    output = QString::fromUtf8(openssl.readAll());
    return done && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

TEST_F(DaemonTest, TlsWithASelfSignedCertificate)
{
    QString certificate;
    QString key;
    QString output;
    ASSERT_TRUE(makeCertificate(folder().path(), certificate, key, output)) << output.toStdString();
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp, {}, certificate, key));
    const QString address = daemon().address();
    ASSERT_TRUE(address.startsWith(u"localhost:"_s)) << address.toStdString();

    {
        suite::RemoteAppServerOptions options;
        options.caCertificateFile = certificate;
        suite::RemoteAppServer proxy(address, options);
        ASSERT_EQ(programLogin(proxy), 0);
        suite::SClientDataSet countries;
        countries.setAppServer(&proxy);
        countries.setProviderName(u"DtsPTemporal"_s);
        countries.setSQL({u"select * from gn_paise"_s});
        ASSERT_TRUE(testing_db::succeeds([&] { countries.Open(); }));
        EXPECT_GT(countries.RecordCount(), 0);
    }

    // Without TLS the daemon does not talk at all, and the proxy says why.
    suite::RemoteAppServer plain(address);
    EXPECT_TRUE(refusalOf([&] {
                    programLogin(plain);
                }).startsWith(u"El servidor de aplicaciones en "_s + address + u" usa TLS y esta conexión no: "_s));
    // Nor to a client that trusts another authority.
    QString otherCertificate;
    QString otherKey;
    QDir().mkpath(folder().filePath(u"other"_s));
    ASSERT_TRUE(makeCertificate(folder().filePath(u"other"_s), otherCertificate, otherKey, output));
    suite::RemoteAppServerOptions other;
    other.caCertificateFile = otherCertificate;
    suite::RemoteAppServer untrusted(address, other);
    EXPECT_TRUE(refusalOf([&] { programLogin(untrusted); }).startsWith(u"No se pudo conectar"_s));
}

// An IPv4 address of this computer other than loopback; empty when it has none.
QString networkAddress()
{
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QString();
}

// Replaces the content and then sets the permissions, which matter for files that hold secrets.
// The assertions return from this function only, so callers have to check for a fatal failure.
void writeFile(const QString &fileName, const QString &text, QFile::Permissions permissions)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fileName.toStdString();
    file.write(text.toUtf8());
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

// The module's connection takes TLS from the installation's settings: a
// daemon reached over the network needs it, and one that asks for client
// certificates gets the installation's.
TEST_F(DaemonTest, TlsFromTheInstallationSettings)
{
    const QString host = networkAddress();
    if (host.isEmpty())
        GTEST_SKIP() << "this computer has no network address besides loopback";
    const QString home = folder().filePath(u"home"_s);
    const QString version = home + u"/Version"_s;
    ASSERT_TRUE(QDir().mkpath(version));
    const QByteArray savedHome = qgetenv("ZELMAR_HOME");
    qputenv("ZELMAR_HOME", QFile::encodeName(home));
    const auto restoreHome = qScopeGuard([&] { qputenv("ZELMAR_HOME", savedHome); });

    QString certificate;
    QString key;
    QString output;
    ASSERT_TRUE(makeCertificate(folder().path(), certificate, key, output)) << output.toStdString();
    // The client's certificate and key live beside the settings file.
    QString clientCertificate;
    QString clientKey;
    ASSERT_TRUE(makeCertificate(version, clientCertificate, clientKey, output)) << output.toStdString();
    ASSERT_TRUE(QFile::rename(clientCertificate, version + u"/cliente.crt"_s));
    ASSERT_TRUE(QFile::rename(clientKey, version + u"/cliente.key"_s));
    clientCertificate = version + u"/cliente.crt"_s;
    clientKey = version + u"/cliente.key"_s;
    ASSERT_NO_FATAL_FAILURE(
        startDaemon(Listen::AllInterfaces, {u"--tls-client-ca"_s, clientCertificate}, certificate, key));
    const QString remote = host + u':' + daemon().address().section(u':', -1);
    const QString settings = version + u"/Conexiones.ini"_s;
    const QString trust = u"[ServidorAplicaciones]\nTLS_CA_File="_s + certificate + u"\nTLS_Server_Name=localhost\n"_s;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions everyone = ownerOnly | QFile::ReadGroup | QFile::ReadOther;

    const auto logIn = [](const QString &address, bool *encrypted = nullptr) {
        return refusalOf([&] {
            suite::SDCOMConnection connection;
            connection.setProtocol(u"DCOM"_s);
            connection.setComputerName(address);
            connection.Open();
            if (encrypted != nullptr)
                *encrypted = dynamic_cast<suite::RemoteAppServer &>(connection.AppServer()).usesTls();
            VariantArray login;
            if (programLogin(connection.AppServer(), kPassword, &login) != 0)
                throw rtl::Exception(login[2].toString());
        });
    };

    struct Row
    {
        const char *name;
        QString settings; // empty: no settings file
        QString outcomeStart;
    };
    const Row rows[] = {
        {"no_settings", QString(),
         u"El servidor de aplicaciones en "_s + remote + u" está en otro computador y la conexión no usa TLS"_s},
        {"plain_allowed_but_the_daemon_speaks_tls", u"[ServidorAplicaciones]\nAllow_Plain=1\n"_s,
         u"El servidor de aplicaciones en "_s + remote + u" usa TLS y esta conexión no"_s},
        {"no_client_certificate", trust, u"No se pudo conectar con el servidor de aplicaciones en "_s + remote},
        {"certificate_without_key", trust + u"TLS_Cert_File=cliente.crt\n"_s,
         u"Para el certificado de cliente hacen falta el certificado (TLS_Cert_File) y su clave privada"_s},
        {"client_certificate", trust + u"TLS_Cert_File=cliente.crt\nTLS_Key_File=cliente.key\n"_s,
         u"<nothing raised>"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(settings);
        if (!row.settings.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(writeFile(settings, row.settings, ownerOnly));
        }
        const QString outcome = logIn(remote);
        EXPECT_TRUE(outcome.startsWith(row.outcomeStart)) << outcome.toStdString();
    }
    bool encrypted = false;
    EXPECT_EQ(logIn(remote, &encrypted), u"<nothing raised>"_s);
    EXPECT_TRUE(encrypted);

    // A private key that others may read is refused before anything is sent.
    ASSERT_TRUE(QFile::setPermissions(clientKey, everyone));
    EXPECT_TRUE(logIn(remote).startsWith(u"Otros usuarios pueden leer la clave privada del cliente "_s + clientKey));
    ASSERT_TRUE(QFile::setPermissions(clientKey, ownerOnly));

    // A daemon without TLS is not spoken to in clear by a connection set up
    // for TLS, on this computer either.
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    EXPECT_TRUE(logIn(daemon().address())
                    .startsWith(u"El servidor de aplicaciones en "_s + daemon().address()
                                + u" no usa TLS y esta conexión lo exige"_s));
    QFile::remove(settings);
    EXPECT_EQ(logIn(daemon().address(), &encrypted), u"<nothing raised>"_s);
    EXPECT_FALSE(encrypted);
}

TEST_F(DaemonTest, ConcurrentClientsEachHaveTheirOwnSession)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const QString address = daemon().address();
    constexpr int kClients = 4;
    constexpr int kRounds = 5;

    // Guards the two collections below, which all client threads write to. They are read only
    // after the threads have been joined, so the checks at the end need no lock.
    std::mutex mutex;
    std::vector<std::string> failures;
    std::set<std::int32_t> sessionNumbers;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            // An exception that left a thread would end the whole test program, so each client
            // turns its failure into a text for the main thread to report.
            try {
                suite::RemoteAppServer proxy(address);
                VariantArray login;
                if (programLogin(proxy, kPassword, &login) != 0)
                    throw rtl::Exception(login[2].toString());
                {
                    const std::lock_guard lock(mutex);
                    // A set keeps equal numbers once, so clients that shared a session would leave
                    // fewer than four entries.
                    sessionNumbers.insert(login[1].at(0).toInteger());
                }
                for (int round = 0; round < kRounds; ++round) {
                    VariantArray noArgs;
                    if (proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType() != variant::varDate)
                        throw rtl::Exception(u"BuscarFechaServidor gave no date"_s);
                    // A new data set in each round makes each client fetch again, five times,
                    // while the others are doing the same.
                    suite::SClientDataSet countries;
                    countries.setAppServer(&proxy);
                    countries.setProviderName(u"DtsPTemporal"_s);
                    countries.setSQL({u"select * from gn_paise"_s});
                    countries.Open();
                    if (countries.RecordCount() == 0)
                        throw rtl::Exception(u"no countries"_s);
                }
            } catch (const rtl::Exception &e) {
                const std::lock_guard lock(mutex);
                failures.push_back(e.Message().toStdString());
            }
        });
    }
    for (std::thread &client : clients)
        client.join();

    // The text after the check is evaluated only when the check fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(sessionNumbers.size(), std::size_t(kClients));
    // The exact count also shows that no proxy lost its session and opened another on the way.
    EXPECT_EQ(daemonLog().count(u" OpenSession - OK "_s), kClients);
}

TEST_F(DaemonTest, ACallPastItsDeadlineFailsAndTheSessionGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    // Checking a password hash takes far longer than a millisecond.
    suite::RemoteAppServerOptions options;
    // Only the time for calls is cut to a millisecond. Opening the session has its own limit and
    // still works, which is why the proxy holds one after the failed login.
    options.invokeTimeout = std::chrono::milliseconds(1);
    suite::RemoteAppServer hasty(daemon().address(), options);
    EXPECT_EQ(refusalOf([&] { programLogin(hasty); }),
              u"El servidor de aplicaciones en "_s + daemon().address() + u" no respondió a tiempo (0.001 s)"_s);
    EXPECT_TRUE(hasty.hasSession());
    ASSERT_NO_FATAL_FAILURE(expectServing(daemon().address()));
}

TEST_F(DaemonTest, SigtermEndsTheDaemonCleanly)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    const QString socket = daemon().address().mid(5);
    suite::RemoteAppServer proxy(daemon().address());
    ASSERT_EQ(programLogin(proxy), 0);
    EXPECT_TRUE(QFileInfo::exists(socket));

    EXPECT_EQ(daemon().terminate(), 0);
    EXPECT_TRUE(daemonLog().contains(u"stopped, 1 session(s) closed"_s)) << daemonLog().toStdString();
    EXPECT_FALSE(QFileInfo::exists(socket));
    VariantArray noArgs;
    EXPECT_TRUE(refusalOf([&] {
                    proxy.Invoke(u"BuscarFechaServidor"_s, noArgs);
                }).startsWith(u"No se pudo conectar con el servidor de aplicaciones en unix:"_s));
}

TEST_F(DaemonTest, TheLogHoldsNoPasswordHashOrValue)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const QString wrongPassword = u"Otra-Clave-9932"_s;
    {
        suite::RemoteAppServer proxy(daemon().address());
        EXPECT_EQ(programLogin(proxy, wrongPassword), 1);
        ASSERT_EQ(programLogin(proxy), 0);
        VariantArray deletion{variant::VarArrayOf({Variant::fromOleStr(kLogDeletion), Variant(std::int16_t(1)),
                                                   Variant(std::int32_t(987654)), Variant::fromOleStr(u"ZZSECRETO"_s),
                                                   Variant::fromOleStr(u"VIrAradu"_s)}),
                              Variant(), Variant::fromOleStr(QString())};
        proxy.Invoke(u"EjecutarSQL"_s, deletion);
        EXPECT_EQ(refusalOf([&] {
                      proxy.GetRecords(u"DtsPNoExiste"_s,
                                       u"select pas_mbox from gn_usuar where cod_usua = 'QQOCULTO'"_s, data::TParams());
                  }),
                  u"Proveedor desconocido: DtsPNoExiste"_s);
    }
    ASSERT_EQ(daemon().terminate(), 0);

    const QString log = daemonLog();
    EXPECT_TRUE(log.contains(u" Invoke ProgramLogin OK "_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u" GetRecords DtsPNoExiste FAILED_PRECONDITION "_s)) << log.toStdString();
    // The relay keeps the client's own address.
    EXPECT_TRUE(log.contains(u" ipv4:127.0.0.1:"_s) || log.contains(u" ipv6:[::1]:"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"fd:"_s)) << log.toStdString();
    for (const QString &secret :
         {kPassword, wrongPassword, u"$argon2"_s, u"ZZSECRETO"_s, u"987654"_s, u"QQOCULTO"_s, u"pas_mbox"_s}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(log.contains(secret, Qt::CaseInsensitive));
    }
    // Tokens appear by their first six characters only.
    const QRegularExpression longHex(u"[0-9a-f]{7,}"_s);
    EXPECT_FALSE(log.contains(longHex)) << log.toStdString();
}

// A session opened and logged in over the bare protocol, as a client that
// then dies leaves it: never closed. Empty when the login failed.
std::string rawLogin(pb::AppServer::Stub &stub, const QString &user, const QString &password)
{
    // A ClientContext serves for one call only, so the login below has its own.
    grpc::ClientContext openContext;
    pb::OpenSessionReply opened;
    if (!stub.OpenSession(&openContext, pb::OpenSessionRequest(), &opened).ok())
        return {};
    Variant login = loginArray(password);
    // The array is made for the usual user; index 1 is replaced to log in as the one that was
    // asked for.
    login[1] = Variant::fromOleStr(user);
    grpc::ClientContext context;
    pb::InvokeRequest request;
    request.set_session(opened.session());
    request.set_method("ProgramLogin");
    appserver::proto::encodeArgs({login, Variant::createArray(0), Variant::fromOleStr(QString())},
                                 request.mutable_args());
    pb::InvokeReply reply;
    if (!stub.Invoke(&context, request, &reply).ok())
        return {};
    // The token is returned only when ProgramLogin answered 0, so an empty result covers a refused
    // login as well as a failed call.
    return appserver::proto::decodeVariant(reply.result()).toInteger() == 0 ? opened.session() : std::string();
}

// Whether the token still names a session (a call that needs none).
bool sessionLives(pb::AppServer::Stub &stub, const std::string &token)
{
    // Only UNAUTHENTICATED counts as gone; any other status, even another error, counts as alive.
    // The answer therefore means something only while the daemon is running.
    grpc::ClientContext context;
    pb::InvokeRequest request;
    request.set_session(token);
    request.set_method("Set_Appserver");
    appserver::proto::encodeArgs({Variant::fromOleStr(u"DCOM"_s), Variant::fromOleStr(QString())},
                                 request.mutable_args());
    pb::InvokeReply reply;
    return stub.Invoke(&context, request, &reply).error_code() != grpc::StatusCode::UNAUTHENTICATED;
}

std::string rawOpen(pb::AppServer::Stub &stub, grpc::Status *status = nullptr)
{
    grpc::ClientContext context;
    pb::OpenSessionReply reply;
    const grpc::Status result = stub.OpenSession(&context, pb::OpenSessionRequest(), &reply);
    if (status != nullptr)
        *status = result;
    return result.ok() ? reply.session() : std::string();
}

const QString kBusyOpening = u"El servidor de aplicaciones está ocupado con otros inicios de sesión; vuelva a "
                             u"intentarlo en unos segundos"_s;

// Sessions opened without a login are bounded per address: past the bound a
// new one is refused as busy, and none still within its login timeout is
// closed for it (its login may be on its way). They end within the login
// timeout and take no one's place after it.
TEST_F(DaemonTest, SessionsWithoutALoginAreBoundedAndExpireSoon)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(
        Listen::Unix,
        {u"--login-timeout"_s, u"700"_s, u"--max-pending-per-peer"_s, u"4"_s, u"--max-sessions"_s, u"2"_s}));
    const auto stub = rawStub(daemon().address());
    std::vector<std::string> anonymous;
    int busy = 0;
    for (int i = 0; i < 300; ++i) {
        grpc::Status status;
        const std::string token = rawOpen(*stub, &status);
        if (!token.empty()) {
            anonymous.push_back(token);
        } else {
            EXPECT_EQ(status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << i;
            EXPECT_EQ(QString::fromStdString(status.error_message()), kBusyOpening) << i;
            ++busy;
        }
    }
    // The first four keep their places until their login timeout.
    ASSERT_EQ(anonymous.size(), 4u);
    EXPECT_EQ(busy, 296);
    for (const std::string &token : anonymous)
        EXPECT_TRUE(sessionLives(*stub, token));

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const std::string &token : anonymous)
        EXPECT_FALSE(sessionLives(*stub, token)) << "not logged in, gone after the login timeout";

    // Two users log in: the daemon's two places.
    suite::RemoteAppServer first(daemon().address());
    ASSERT_EQ(programLogin(first), 0);
    const std::string second = rawLogin(*stub, kUser, kPassword);
    ASSERT_FALSE(second.empty());
    // A new flood of sessions without a login leaves them alone.
    for (int i = 0; i < 50; ++i)
        rawOpen(*stub);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    VariantArray noArgs;
    EXPECT_EQ(first.Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate) << "a logged-in session stays";
    EXPECT_TRUE(sessionLives(*stub, second));
    // Both places are taken: a third login is refused with a clear text.
    suite::RemoteAppServer third(daemon().address());
    VariantArray refused;
    EXPECT_EQ(programLogin(third, kPassword, &refused), 1);
    EXPECT_EQ(refused[2].toString(), u"El servidor de aplicaciones no admite más sesiones abiertas"_s);
}

// The clerks of an office reach the daemon from one address (a terminal
// server, a NAT) and log in at once: with the daemon's own bounds every one
// of them gets in, none is told of failed attempts, and an anonymous flood
// from that address still finds its bound.
TEST_F(DaemonTest, TwoHundredClerksFromOneAddressAllLogIn)
{
    constexpr int kClerks = 200;
    {
        const std::unique_ptr<data::TADConnection> direct = database().connect();
        data::TParams params;
        params.CreateParam(data::ftString, u"H"_s, data::ptInput).setAsString(appserver::hashPassword(kPassword));
        ASSERT_TRUE(testing_db::succeeds([&] {
            for (int i = 0; i < kClerks; ++i) {
                const QString code = u"C"_s + QString::number(i);
                direct->ExecSQL(u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA) VALUES ('"_s
                                    + code + u"', 'Auxiliar', 'U', :H, 'A')"_s,
                                params);
                direct->ExecSQL(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('"_s + code + u"', 1)"_s);
            }
        }));
    }
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const QString address = daemon().address();

    std::mutex mutex;
    QStringList refusals;
    std::atomic<int> in{0};
    std::vector<std::thread> clerks;
    // Each opens its session first, then all log in together.
    std::atomic<int> opened{0};
    for (int i = 0; i < kClerks; ++i) {
        clerks.emplace_back([&, i] {
            // A connection of its own, as each clerk's program has.
            grpc::ChannelArguments own;
            own.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
            const auto stub = pb::AppServer::NewStub(
                grpc::CreateCustomChannel(address.toStdString(), grpc::InsecureChannelCredentials(), own));
            grpc::Status status;
            const std::string token = rawOpen(*stub, &status);
            ++opened;
            while (opened.load() < kClerks)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (token.empty()) {
                const std::lock_guard lock(mutex);
                refusals.append(QString::fromStdString(status.error_message()));
                return;
            }
            Variant login = loginArray(kPassword);
            login[1] = Variant::fromOleStr(u"C"_s + QString::number(i));
            grpc::ClientContext context;
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(2));
            pb::InvokeRequest request;
            request.set_session(token);
            request.set_method("ProgramLogin");
            appserver::proto::encodeArgs({login, Variant::createArray(0), Variant::fromOleStr(QString())},
                                         request.mutable_args());
            pb::InvokeReply reply;
            const grpc::Status called = stub->Invoke(&context, request, &reply);
            VariantArray args;
            Variant result;
            if (called.ok()) {
                result = appserver::proto::decodeVariant(reply.result());
                args = appserver::proto::decodeArgs(reply.args());
            }
            if (called.ok() && result.toInteger() == 0) {
                ++in;
                return;
            }
            const std::lock_guard lock(mutex);
            refusals.append(called.ok() ? args[2].toString() : QString::fromStdString(called.error_message()));
        });
    }
    for (std::thread &clerk : clerks)
        clerk.join();
    EXPECT_EQ(in.load(), kClerks) << refusals.join(u'\n').toStdString();

    // Sessions without a login from that address stop at the bound.
    const auto stub = rawStub(address);
    int anonymous = 0;
    for (int i = 0; i < 400 && !rawOpen(*stub).empty(); ++i)
        ++anonymous;
    EXPECT_EQ(anonymous, 256);
}

// Crashed clients leave logged-in sessions behind; past the bound per user
// the oldest ones of that user go, and other users never notice.
TEST_F(DaemonTest, SessionsLeftByCrashedClientsLockNobodyOut)
{
    {
        const std::unique_ptr<data::TADConnection> direct = database().connect();
        data::TParams params;
        params.CreateParam(data::ftString, u"H"_s, data::ptInput).setAsString(appserver::hashPassword(kPassword));
        ASSERT_TRUE(testing_db::succeeds([&] {
            direct->ExecSQL(u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA) "
                            u"VALUES ('ANA', 'Ana Torres', 'U', :H, 'A')"_s,
                            params);
            direct->ExecSQL(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('ANA', 1)"_s);
        }));
    }
    ASSERT_NO_FATAL_FAILURE(
        startDaemon(Listen::Tcp, {u"--max-sessions-per-user"_s, u"3"_s, u"--max-sessions"_s, u"4"_s}));
    const auto stub = rawStub(daemon().address());
    std::vector<std::string> left;
    for (int crash = 0; crash < 8; ++crash) {
        left.push_back(rawLogin(*stub, kUser, kPassword));
        ASSERT_FALSE(left.back().empty()) << crash;
    }
    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(sessionLives(*stub, left[i]), i >= left.size() - 3) << i;

    // Another user finds a place, and the daemon counts only live sessions.
    suite::RemoteAppServer ana(daemon().address());
    VariantArray login{loginArray(), Variant::createArray(0), Variant::fromOleStr(QString())};
    login[0][1] = Variant::fromOleStr(u"ANA"_s);
    EXPECT_EQ(ana.Invoke(u"ProgramLogin"_s, login).toInteger(), 0) << login[2].toString().toStdString();
    EXPECT_TRUE(daemonLog().contains(u"session(s) closed: user over its session limit"_s)) << daemonLog().toStdString();
}

// Wrong passwords through the daemon: after the free ones every try waits,
// the right password too, and guesses sent side by side do not slip past.
TEST_F(DaemonTest, GuessingPasswordsMeetsTheBackOff)
{
    // Written before the daemon starts, so it begins with these limits. The wait of 60000 ms is
    // longer than the test takes, so it cannot run out between the guesses and the last login.
    setServerSettings(u"\n[Acceso]\nIntentosSinEspera=2\nEsperaInicialMs=60000\nIntentosSimultaneos=2\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const QString address = daemon().address();
    const QString bad = u"Usuario o contraseña incorrectos"_s;
    const QString wait = u"Demasiados intentos fallidos de inicio de sesión; espere "_s;

    std::mutex mutex;
    QStringList answers;
    std::vector<std::thread> guessers;
    // Eight connections with eight different wrong passwords, sent at about the same time, so the
    // limit has to hold across sessions.
    for (int i = 0; i < 8; ++i) {
        guessers.emplace_back([&, i] {
            suite::RemoteAppServer proxy(address);
            VariantArray reply;
            programLogin(proxy, u"mal-"_s + QString::number(i), &reply);
            // The answers are collected by all threads; the login itself stays outside the lock,
            // or the guesses would no longer run side by side.
            const std::lock_guard lock(mutex);
            answers.append(reply[2].toString());
        });
    }
    for (std::thread &t : guessers)
        t.join();
    // Only a guess whose password was really checked gets this text; the others were turned away
    // before that.
    const auto checked = answers.count(bad);
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, 4) << "at most two in flight, and then the back-off";
    // No third answer is accepted, so a guess that failed for another reason would show here.
    for (const QString &answer : answers)
        EXPECT_TRUE(answer == bad || answer.startsWith(wait)) << answer.toStdString();

    suite::RemoteAppServer proxy(address);
    VariantArray reply;
    // The right password is refused as well while the wait lasts. An answer that differed for it
    // would tell a guesser that it was right.
    EXPECT_EQ(programLogin(proxy, kPassword, &reply), 1);
    EXPECT_TRUE(reply[2].toString().startsWith(wait)) << reply[2].toString().toStdString();
}

// A TLS key others may read is refused like a settings file holding a
// password; a key of another certificate says so.
TEST_F(DaemonTest, TlsKeyReadableByOthersOrOfAnotherCertificateIsRefused)
{
    QString certificate;
    QString key;
    QString output;
    ASSERT_TRUE(makeCertificate(folder().path(), certificate, key, output)) << output.toStdString();
    QString otherCertificate;
    QString otherKey;
    QDir().mkpath(folder().filePath(u"other"_s));
    ASSERT_TRUE(makeCertificate(folder().filePath(u"other"_s), otherCertificate, otherKey, output));

    const auto refusal = [&](const QString &cert, const QString &privateKey) {
        DaemonProcess::Options options;
        options.listen = u"localhost:0"_s;
        options.configFile = database().writeServerIni(folder().path());
        options.tlsCertificateFile = cert;
        options.tlsKeyFile = privateKey;
        options.environment = database().daemonEnvironment();
        DaemonProcess process(options);
        EXPECT_FALSE(process.started());
        return process.failure();
    };

    ASSERT_TRUE(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString open = refusal(certificate, key);
    EXPECT_TRUE(open.contains(u"La clave privada TLS "_s + key + u" pueden leerla otros usuarios (permisos 0644)"_s))
        << open.toStdString();
    EXPECT_TRUE(open.contains(u"chmod 600"_s));

    ASSERT_TRUE(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
    const QString mismatch = refusal(certificate, otherKey);
    EXPECT_TRUE(
        mismatch.contains(u"La clave privada TLS "_s + otherKey + u" no corresponde al certificado "_s + certificate))
        << mismatch.toStdString();
    const QString certificateAsKey = folder().filePath(u"certificate-as-key.pem"_s);
    ASSERT_TRUE(QFile::copy(certificate, certificateAsKey));
    ASSERT_TRUE(QFile::setPermissions(certificateAsKey, QFile::ReadOwner | QFile::WriteOwner));
    const QString notAKey = refusal(certificate, certificateAsKey);
    EXPECT_TRUE(notAKey.contains(u"no contiene una clave privada TLS"_s)) << notAKey.toStdString();
}

// One figure of /proc/PID/status ("VmRSS" in kB, "Threads").
qint64 processStatus(qint64 pid, const QByteArray &key)
{
    // The file is made by the kernel at the moment of reading, so each call gives a new figure.
    // The result is -1 when the process is gone or has no such line.
    QFile file(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The colon is part of the comparison, so a key does not match a longer one that begins
        // the same way. From a line such as "VmRSS: 1234 kB" the first word after the colon is
        // taken, here 1234.
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// A client of the bare HTTP/2 transport that opens streams and resets each
// at once ("rapid reset") or pings without end, reading whatever the daemon
// answers. On loopback ("localhost:PORT") or a unix socket ("unix:PATH").
class RapidReset
{
public:
    // Over TLS when `tls` is given (the daemon's certificate is not checked).
    explicit RapidReset(const QString &address, SSL_CTX *tls = nullptr)
    {
        if (address.startsWith(u"unix:"_s)) {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un peer{};
            peer.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(address.mid(5));
            std::memcpy(peer.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof peer.sun_path - 1));
            m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0;
        } else {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in peer{};
            peer.sin_family = AF_INET;
            peer.sin_port = htons(static_cast<std::uint16_t>(address.section(u':', -1).toInt()));
            peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0;
        }
        if (m_connected && tls != nullptr) {
            // Writes after the daemon has closed must fail, not end the test.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            m_ssl = SSL_new(tls);
            static const unsigned char h2[] = {2, 'h', '2'};
            SSL_set_alpn_protos(m_ssl, h2, sizeof h2);
            SSL_set_fd(m_ssl, m_fd);
            m_connected = SSL_connect(m_ssl) == 1;
        }
        // A TLS connection is read and written on one thread: the replies
        // are read between batches.
        if (m_connected && m_ssl == nullptr)
            m_reader = std::thread([this] {
                char buffer[65536];
                while (::read(m_fd, buffer, sizeof buffer) > 0) {}
            });
    }
    ~RapidReset()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        if (m_ssl != nullptr)
            SSL_free(m_ssl);
        ::close(m_fd);
    }
    RapidReset(const RapidReset &) = delete;
    RapidReset &operator=(const RapidReset &) = delete;

    bool connected() const { return m_connected; }

    // Sends the preface and `streams` HEADERS + RST_STREAM pairs; false
    // once the daemon has closed the connection.
    bool storm(int streams)
    {
        std::string out = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
        frame(out, 4, 0, 0, {}); // SETTINGS
        frame(out, 4, 1, 0, {}); // SETTINGS ACK
        const std::string path = "/zelmar.appserver.v1.AppServer/OpenSession";
        std::string headers = "\x83\x86";
        headers += '\x04';
        headers += char(path.size());
        headers += path;
        headers += "\x01\x09localhost";
        headers += "\x0f\x10\x10"
                   "application/grpc";
        headers += std::string("\x00\x02te\x08trailers", 13);
        for (int i = 0; i < streams; ++i) {
            const std::uint32_t id = m_nextStream;
            m_nextStream += 2;
            frame(out, 1, 4, id, headers);
            frame(out, 3, 0, id, std::string("\x00\x00\x00\x08", 4));
            if (out.size() > 256 * 1024 && !send(out))
                return false;
        }
        return send(out);
    }

    // The preface and `count` PING frames.
    bool pings(int count)
    {
        std::string out = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
        frame(out, 4, 0, 0, {});
        frame(out, 4, 1, 0, {});
        for (int i = 0; i < count; ++i) {
            // The payload of a PING has exactly 8 bytes. Its content only changes from frame to
            // frame and wraps after 256.
            frame(out, 6, 0, 0, std::string(8, char(i)));
            if (out.size() > 256 * 1024 && !send(out))
                return false;
        }
        return send(out);
    }

private:
    static void frame(std::string &out, char type, char flags, std::uint32_t stream, const std::string &payload)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
        out += char(n >> 16);
        out += char(n >> 8);
        out += char(n);
        out += type;
        out += flags;
        out += char(stream >> 24);
        out += char(stream >> 16);
        out += char(stream >> 8);
        out += char(stream);
        out += payload;
    }
    bool send(std::string &out)
    {
        if (m_ssl != nullptr) {
            const bool sent = SSL_write(m_ssl, out.data(), int(out.size())) == int(out.size());
            out.clear();
            // What the daemon answered so far, without waiting for more.
            char buffer[65536];
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
            while (SSL_read(m_ssl, buffer, sizeof buffer) > 0) {}
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
            return sent;
        }
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = ::send(m_fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += std::size_t(n);
        }
        out.clear();
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    SSL *m_ssl = nullptr;
    std::uint32_t m_nextStream = 1;
    std::thread m_reader;
};

// Storms of streams opened and reset at once (on loopback) and of pings (on
// the unix socket): the daemon's memory stays within bounds and returns, and
// logins keep answering within 3 seconds.
enum class Flood { RapidResetOnLoopback, RapidResetOverTls, PingsOnUnixSocket };

// Adds only the parameter to DaemonTest, so the other tests of that class are not repeated for
// each kind of flood.
class TransportFlood : public DaemonTest, public ::testing::WithParamInterface<Flood>
{
};

TEST_P(TransportFlood, LeavesTheDaemonBoundedAndAnswering)
{
    constexpr int kConnections = 4;
    constexpr int kStreams = 40000;
    constexpr int kStorms = 3;
    constexpr qint64 kMostGrowthKb = 256 * 1024;
    const Flood flood = GetParam();
    QString certificate;
    QString key;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(nullptr, SSL_CTX_free);
    if (flood == Flood::RapidResetOverTls) {
        QString output;
        ASSERT_TRUE(makeCertificate(folder().path(), certificate, key, output)) << output.toStdString();
        tls.reset(SSL_CTX_new(TLS_client_method()));
    }
    ASSERT_NO_FATAL_FAILURE(
        startDaemon(flood == Flood::PingsOnUnixSocket ? Listen::Unix : Listen::Tcp, {}, certificate, key));
    const QString address = daemon().address();
    suite::RemoteAppServerOptions clientOptions;
    clientOptions.caCertificateFile = certificate;
    {
        suite::RemoteAppServer proxy(address, clientOptions);
        ASSERT_EQ(programLogin(proxy), 0);
    }
    const qint64 before = processStatus(daemon().pid(), "VmRSS");
    ASSERT_GT(before, 0);

    std::atomic<bool> storming{true};
    std::atomic<int> logins{0};
    std::atomic<int> late{0};
    std::thread loginWatch([&] {
        while (storming) {
            suite::RemoteAppServerOptions options = clientOptions;
            options.sessionTimeout = std::chrono::seconds(3);
            options.invokeTimeout = std::chrono::seconds(3);
            suite::RemoteAppServer proxy(address, options);
            try {
                if (programLogin(proxy) == 0)
                    ++logins;
                else
                    ++late;
            } catch (const rtl::Exception &) {
                ++late;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    qint64 peak = before;
    for (int storm = 0; storm < kStorms; ++storm) {
        std::vector<std::thread> attackers;
        for (int c = 0; c < kConnections; ++c) {
            attackers.emplace_back([&address, flood, context = tls.get()] {
                RapidReset client(address, context);
                if (client.connected()) {
                    if (flood != Flood::PingsOnUnixSocket)
                        client.storm(kStreams);
                    else
                        client.pings(kStreams * 4);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            });
        }
        for (std::thread &t : attackers)
            t.join();
        peak = std::max(peak, processStatus(daemon().pid(), "VmRSS"));
    }
    // What grew comes back once the storms are over.
    qint64 after = processStatus(daemon().pid(), "VmRSS");
    for (int wait = 0; wait < 50 && after - before > kMostGrowthKb / 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = processStatus(daemon().pid(), "VmRSS");
    }
    storming = false;
    loginWatch.join();
    const qint64 threads = processStatus(daemon().pid(), "Threads");

    std::printf("%s flood: rss before %lld kB, peak %lld kB, after %lld kB, %lld threads, %d logins, %d late\n",
                flood == Flood::PingsOnUnixSocket ? "ping" : "rapid reset", static_cast<long long>(before),
                static_cast<long long>(peak), static_cast<long long>(after), static_cast<long long>(threads),
                logins.load(), late.load());
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed blocks back on purpose: its daemon's
    // memory says nothing, and the plain build checks it.
    EXPECT_LT(peak - before, kMostGrowthKb);
    EXPECT_LT(after - before, kMostGrowthKb / 2);
#endif
    EXPECT_GT(logins.load(), 0);
    EXPECT_EQ(late.load(), 0);
    {
        suite::RemoteAppServer proxy(address, clientOptions);
        EXPECT_EQ(programLogin(proxy), 0);
    }
    EXPECT_TRUE(daemonLog().contains(flood == Flood::PingsOnUnixSocket ? u"closed: too many pings"_s
                                                                       : u"closed: too many stream resets"_s));
}

INSTANTIATE_TEST_SUITE_P(Routes, TransportFlood,
                         ::testing::Values(Flood::RapidResetOnLoopback, Flood::RapidResetOverTls,
                                           Flood::PingsOnUnixSocket),
                         [](const ::testing::TestParamInfo<Flood> &param) {
                             switch (param.param) {
                             case Flood::RapidResetOnLoopback:
                                 return std::string("RapidResetOnLoopback");
                             case Flood::RapidResetOverTls:
                                 return std::string("RapidResetOverTls");
                             case Flood::PingsOnUnixSocket:
                                 return std::string("PingsOnUnixSocket");
                             }
                             return std::string();
                         });

// The daemon class in this process, with room for two connections: a third
// is closed as it arrives, one that floods with settings frames is closed
// with its reason, and those that end make room again, also when gRPC rather
// than the guard closes them (plain connections are gRPC's own).
TEST_F(DaemonTest, ConnectionsThatEndMakeRoomAndASettingsFloodIsClosed)
{
    appserver::DaemonOptions options;
    options.listenAddress = u"127.0.0.1:0"_s;
    options.logFile = daemonLogFile();
    options.frameLimits.maxConnections = 2;
    appserver::Daemon daemon(database().serverConfig(), options);
    ASSERT_TRUE(testing_db::succeeds([&] { daemon.start(); }));
    const auto port = static_cast<std::uint16_t>(daemon.address().section(u':', -1).toInt());
    const auto connectRaw = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer), 0);
        return fd;
    };
    // Whether the daemon closes `fd` within `milliseconds` (what it sends is read and dropped).
    const auto closedWithin = [](int fd, int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        char buffer[4096];
        for (;;) {
            pollfd one{fd, POLLIN, 0};
            if (::poll(&one, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) <= 0)
                return false;
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    };

    // A connection that stays open: the start's own readiness probe may
    // still hold a place until gRPC has closed it.
    const auto connectKept = [&] {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = connectRaw();
            if (!closedWithin(fd, 300))
                return fd;
            ::close(fd);
        }
        return -1;
    };
    const int first = connectKept();
    const int second = connectKept();
    ASSERT_GE(first, 0) << "no room for a first connection";
    ASSERT_GE(second, 0) << "no room for a second connection";
    const int third = connectRaw();
    EXPECT_TRUE(closedWithin(third, 5000));
    ::close(third);
    ::close(first);

    // The preface and more settings frames than allowed.
    std::string flood = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    for (int i = 0; i < options.frameLimits.maxSettings + 10; ++i)
        flood += std::string("\x00\x00\x00\x04\x00\x00\x00\x00\x00", 9);
    // Room comes back once gRPC has closed the first one.
    int flooding = -1;
    for (int attempt = 0; attempt < 200 && flooding < 0; ++attempt) {
        flooding = connectRaw();
        if (closedWithin(flooding, 100)) {
            ::close(flooding);
            flooding = -1;
        }
    }
    ASSERT_GE(flooding, 0) << "no room after a connection ended";
    ASSERT_EQ(::send(flooding, flood.data(), flood.size(), MSG_NOSIGNAL), ssize_t(flood.size()));
    EXPECT_TRUE(closedWithin(flooding, 5000));
    ::close(flooding);
    ::close(second);

    // Both gone: a client gets in and is served.
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        suite::RemoteAppServer proxy(daemon.address());
        try {
            served = programLogin(proxy) == 0;
        } catch (const rtl::Exception &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(served);
    daemon.shutdown();
    EXPECT_TRUE(daemonLog().contains(u"closed: too many settings frames"_s)) << daemonLog().toStdString();
}

// Started by hand, the daemon says once that it listens: on stdout, which
// whoever started it waits for. A log file records the start as well.
TEST_F(DaemonTest, SaysOnceThatItListens)
{
    // The process is made by hand because the test needs its options and its output, once without
    // a log file and once with one.
    DaemonProcess::Options options;
    options.listen = u"unix:"_s + folder().filePath(u"once.sock"_s);
    options.configFile = database().writeServerIni(folder().path());
    options.environment = database().daemonEnvironment();
    // Both rounds listen on the same socket path, so the first daemon has to remove its socket
    // before the second can start.
    for (const QString &logFile : {QString(), daemonLogFile()}) {
        SCOPED_TRACE(logFile.isEmpty() ? "log on stderr" : "log file");
        options.logFile = logFile;
        DaemonProcess daemon(options);
        ASSERT_TRUE(daemon.started()) << daemon.failure().toStdString();
        EXPECT_EQ(daemon.address(), options.listen);
        // The process has ended before its output is read, so a second announcement at a later
        // moment would be counted too.
        ASSERT_EQ(daemon.terminate(), 0);
        const QString output = daemon.output();
        EXPECT_EQ(output.count(u"listening"_s), 1) << output.toStdString();
    }
    // Only the second round wrote to the file, so one entry is expected for the two starts.
    EXPECT_EQ(daemonLog().count(u" listening on "_s + options.listen), 1) << daemonLog().toStdString();
}

// The daemon class itself, in this process: idle sessions expire, and the
// proxy logs in again once with the login it sent; a refused re-login ends
// the session with one clear text.
TEST_F(DaemonTest, IdleSessionsExpireAndTheProxyLogsInAgainOnce)
{
    appserver::DaemonOptions options;
    options.listenAddress = u"unix:"_s + folder().filePath(u"inproc.sock"_s);
    options.logFile = daemonLogFile();
    appserver::Daemon daemon(database().serverConfig(), options);
    ASSERT_TRUE(testing_db::succeeds([&] { daemon.start(); }));

    // Without a login there is nothing to log in again with.
    {
        suite::RemoteAppServer stranger(daemon.address());
        VariantArray noArgs;
        EXPECT_EQ(refusalOf([&] { stranger.Invoke(u"BuscarFechaServidor"_s, noArgs); }),
                  u"No hay una sesión iniciada"_s);
        EXPECT_EQ(daemon.expireIdleSessions(std::chrono::milliseconds(0)), 1u);
        EXPECT_EQ(refusalOf([&] { stranger.Invoke(u"BuscarFechaServidor"_s, noArgs); }),
                  u"No hay una sesión iniciada"_s);
    }
    EXPECT_EQ(daemon.expireIdleSessions(std::chrono::milliseconds(0)), 0u);

    suite::RemoteAppServer proxy(daemon.address());
    ASSERT_EQ(programLogin(proxy), 0);
    EXPECT_EQ(daemon.sessionCount(), 1u);
    EXPECT_EQ(daemon.expireIdleSessions(std::chrono::hours(1)), 0u);
    EXPECT_EQ(daemon.expireIdleSessions(std::chrono::milliseconds(0)), 1u);
    EXPECT_EQ(daemon.sessionCount(), 0u);

    VariantArray noArgs;
    EXPECT_EQ(proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
    EXPECT_EQ(daemon.sessionCount(), 1u);
    suite::SClientDataSet countries;
    countries.setAppServer(&proxy);
    countries.setProviderName(u"DtsPTemporal"_s);
    countries.setSQL({u"select * from gn_paise"_s});
    ASSERT_TRUE(testing_db::succeeds([&] { countries.Open(); }));
    EXPECT_GT(countries.RecordCount(), 0);
    EXPECT_EQ(daemonLog().count(u" Invoke ProgramLogin OK "_s), 2);

    // The user is switched off meanwhile: the one re-login is refused, and
    // every later call says the session ended instead of "no session".
    const std::unique_ptr<data::TADConnection> direct = database().connect();
    direct->ExecSQL(u"UPDATE GN_USUAR SET ACT_ESTA = 'I'"_s, data::TParams());
    EXPECT_EQ(daemon.expireIdleSessions(std::chrono::milliseconds(0)), 1u);
    const QString ended = u"La sesión con el servidor de aplicaciones terminó"_s;
    const QString first = refusalOf([&] { proxy.Invoke(u"BuscarFechaServidor"_s, noArgs); });
    EXPECT_TRUE(first.startsWith(ended)) << first.toStdString();
    EXPECT_TRUE(first.contains(u"inactivo"_s)) << first.toStdString();
    for (int i = 0; i < 2; ++i) {
        const QString later = refusalOf([&] {
            countries.Close();
            countries.Open();
        });
        EXPECT_TRUE(later.startsWith(ended)) << later.toStdString();
    }
    EXPECT_EQ(daemonLog().count(u" Invoke ProgramLogin "_s), 3) << daemonLog().toStdString();

    // A login of its own starts afresh.
    direct->ExecSQL(u"UPDATE GN_USUAR SET ACT_ESTA = 'A'"_s, data::TParams());
    ASSERT_EQ(programLogin(proxy), 0);
    EXPECT_EQ(proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
    daemon.shutdown();
    EXPECT_TRUE(daemonLog().contains(u" expired"_s));
}

// A restart on the same unix socket: the socket is missing for a moment and
// the daemon forgets every session. The next call waits for the socket and
// logs in again by itself.
TEST_F(DaemonTest, AfterARestartTheProxyLogsInAgainByItself)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    const QString address = daemon().address();
    suite::RemoteAppServerOptions options;
    options.connectTimeout = std::chrono::seconds(2);
    suite::RemoteAppServer proxy(address, options);
    ASSERT_EQ(programLogin(proxy), 0);
    VariantArray noArgs;
    ASSERT_EQ(proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);

    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    // Calls while it is away fail with the transport's text, and make the
    // channel back off from the missing socket.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(refusalOf([&] {
                        proxy.Invoke(u"BuscarFechaServidor"_s, noArgs);
                    }).startsWith(u"No se pudo conectar con el servidor de aplicaciones en "_s + address));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const qsizetype logBefore = daemonLog().size();
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    ASSERT_EQ(daemon().address(), address);

    const QString outcome = refusalOf([&] {
        if (proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType() != variant::varDate)
            throw rtl::Exception(u"no date"_s);
    });
    EXPECT_EQ(outcome, u"<nothing raised>"_s);
    suite::SClientDataSet countries;
    countries.setAppServer(&proxy);
    countries.setProviderName(u"DtsPTemporal"_s);
    countries.setSQL({u"select * from gn_paise"_s});
    ASSERT_TRUE(testing_db::succeeds([&] { countries.Open(); }));
    EXPECT_GT(countries.RecordCount(), 0);

    const QString after = daemonLog().mid(logBefore);
    EXPECT_EQ(after.count(u" OpenSession - OK "_s), 1) << after.toStdString();
    EXPECT_EQ(after.count(u" Invoke ProgramLogin OK "_s), 1) << after.toStdString();
    EXPECT_FALSE(after.contains(kPassword));
}

// Whether bytes wait unread in an established TCP connection of this
// computer whose local port is `port`.
bool bytesWaitAt(int port)
{
    // A connection can be listed in either table, depending on the kind of socket that accepted
    // it. A table that cannot be opened is passed over.
    for (const QString &table : {u"/proc/net/tcp"_s, u"/proc/net/tcp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Starts at 1 because the first line holds the column titles.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // The columns used are the second, local address and port, the fourth, the state, and
            // the fifth, the two queues. The state 01 is an established connection; a listening
            // socket has the same port and must not count.
            if (fields.size() < 5 || fields[3] != "01")
                continue;
            // The port is hexadecimal and follows the last colon: "0100007F:1F90" gives 0x1F90 =
            // 8080.
            const int localPort = fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt(nullptr, 16);
            // The fifth column is the bytes not yet sent and, after the colon, the bytes received
            // but not yet read; the second number is the one needed.
            const int unread = fields[4].mid(fields[4].indexOf(':') + 1).toInt(nullptr, 16);
            if (localPort == port && unread > 0)
                return true;
        }
    }
    return false;
}

// A call under way when the daemon dies (frozen with the request in its
// socket, then killed, then started again at the same address): a read is
// repeated after the new login; a call that may have changed something is
// not, and says so.
TEST_F(DaemonTest, ACallCutOffByTheDaemonIsRepeatedOnlyWhenItReads)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    const QString address = daemon().address();
    const int port = address.section(u':', -1).toInt();
    suite::RemoteAppServer proxy(address);
    ASSERT_EQ(programLogin(proxy), 0);
    const std::unique_ptr<data::TADConnection> direct = database().connect();
    insertLogRows(*direct, 2);
    const QString remaining = u"SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = "_s + QString::number(kLogNumber);

    struct Row
    {
        const char *name;
        std::function<void(com::IAppServer &)> call;
        QString outcomeStart;
        QString logged; // the call in the new daemon's log when repeated
    };
    const Row rows[] = {
        {"provider_read",
         [](com::IAppServer &s) {
             if (s.GetRecords(u"DtsPTemporal"_s, u"select * from gn_paise"_s, data::TParams()).rows.empty())
                 throw rtl::Exception(u"no countries"_s);
         },
         u"<nothing raised>"_s, u" GetRecords DtsPTemporal OK "_s},
        {"deletion",
         [](com::IAppServer &s) {
             VariantArray deletion{
                 variant::VarArrayOf({Variant::fromOleStr(kLogDeletion), Variant(std::int16_t(1)), Variant(kLogNumber),
                                      Variant::fromOleStr(kUser), Variant::fromOleStr(u"VIrAradu"_s)}),
                 Variant(), Variant::fromOleStr(QString())};
             s.Invoke(u"EjecutarSQL"_s, deletion);
         },
         u"Se perdió la conexión con el servidor de aplicaciones en "_s + address
             + u" durante EjecutarSQL; no se sabe si la operación se completó"_s,
         QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        daemon().sendSignal(SIGSTOP);
        ASSERT_TRUE(daemon().waitUntilStopped(20000));
        QString outcome;
        std::thread caller([&] { outcome = refusalOf([&] { row.call(proxy); }); });
        // The request waits in the frozen daemon's socket.
        const QDeadlineTimer deadline(20000);
        while (!bytesWaitAt(port) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(bytesWaitAt(port));
        daemon().sendSignal(SIGKILL);
        ASSERT_TRUE(daemon().waitForExit(10000));
        const qsizetype logBefore = daemonLog().size();
        ASSERT_NO_FATAL_FAILURE(startDaemonAt(address));
        caller.join();
        EXPECT_TRUE(outcome.startsWith(row.outcomeStart)) << outcome.toStdString();
        // Not run by the frozen daemon, and not repeated by the new one.
        EXPECT_EQ(countRows(*direct, remaining), 2);
        // The proxy goes on with the new daemon either way.
        VariantArray noArgs;
        EXPECT_EQ(proxy.Invoke(u"BuscarFechaServidor"_s, noArgs).vType(), variant::varDate);
        const QString after = daemonLog().mid(logBefore);
        EXPECT_EQ(after.count(u" Invoke ProgramLogin OK "_s), 1) << after.toStdString();
        EXPECT_FALSE(after.contains(u" Invoke EjecutarSQL "_s)) << after.toStdString();
        if (!row.logged.isEmpty()) {
            EXPECT_EQ(after.count(row.logged), 1) << after.toStdString();
        }
    }
}

TEST(RemoteAppServer, AnAddressNobodyListensOnGivesASpanishText)
{
    suite::RemoteAppServerOptions options;
    options.sessionTimeout = std::chrono::seconds(10);
    suite::RemoteAppServer proxy(u"unix:/nonexistent/zelmar.sock"_s, options);
    VariantArray noArgs;
    EXPECT_TRUE(
        refusalOf([&] {
            proxy.Invoke(u"BuscarFechaServidor"_s, noArgs);
        }).startsWith(u"No se pudo conectar con el servidor de aplicaciones en unix:/nonexistent/zelmar.sock: "_s));
}

} // namespace
