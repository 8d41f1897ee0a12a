// What the application server daemon adds to what it is made of: a
// late-bound call's round trip against a bare gRPC unary call on the same
// loopback, and a provider's ten thousand rows into the module's client
// dataset against a bare QSqlQuery over the same statement. The summary at
// the end prints both ratios.
#include "BenchArgs.h"
#include "BenchDemo.h"
#include "BenchLogin.h"

#include "BenchEcho.grpc.pb.h"

#include "appserver/VIrAraduServer.h"
#include "appserver/daemon/Daemon.h"
#include "appserver/demo/DemoData.h"
#include "suite/RemoteAppServer.h"
#include "suite/SClientDataSet.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace {

// About 10 000 active contracts with the demo data's fixed seed.
constexpr int kEmployeesPerCompany = 5460;
// The configuration and both logins use this one alias name, so a change here reaches the daemon,
// the proxy and the in-process server together.
const QString kAlias = u"NOMINA"_s;
const QString kPassword = u"bench-clave-2026"_s;
// All three contract benchmarks run this one text; changing it for a single path would make the
// ratios compare different work.
const QString kContracts =
    u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.cod_ccos,c.ind_acti,\r\n"
    u"c.cod_tnom,c.cod_gpro\r\nfrom nm_contr c, bi_emple b\r\nwhere b.cod_empr=c.cod_empr and\r\n"
    u"b.cod_empl=c.cod_empl and\r\nc.ind_acti='A'\r\n"_s;

class EchoService final : public zelmar::bench::Echo::Service
{
public:
    // Copies the request's text into the reply and touches no member, so gRPC may run it on
    // several threads at once without a lock.
    grpc::Status Echo(grpc::ServerContext *, const zelmar::bench::EchoMessage *request,
                      zelmar::bench::EchoMessage *reply) override
    {
        reply->set_text(request->text());
        return grpc::Status::OK;
    }
};

// One SQLite demo database, the daemon over it with a logged-in proxy, the
// server class in-process, and a bare echo server: made once for all runs.
struct Environment
{
    // Members are destroyed in reverse order of declaration, so this folder, which holds the
    // database and the log, goes last, after the servers that use those files. In the same way
    // echo is declared before echoServer, because the gRPC server keeps a plain pointer to the
    // service.
    QTemporaryDir folder;
    appserver::ServerConfig config;
    std::unique_ptr<appserver::Daemon> daemon;
    std::unique_ptr<suite::RemoteAppServer> proxy;
    std::unique_ptr<appserver::VIrAraduServer> inProcess;
    EchoService echo;
    std::unique_ptr<grpc::Server> echoServer;
    std::unique_ptr<zelmar::bench::Echo::Stub> echoStub;

    // Builds everything in order of need: the database, the configuration naming it, the daemon,
    // then the proxy, which needs the address of a started daemon. A failed login throws, so no
    // benchmark runs against a server that would refuse its calls.
    Environment()
    {
        const QString database = folder.filePath(u"bench.db"_s);
        const data::ConnectionSettings settings = bench::makeDemoDatabase(database, QDate::currentDate(),
                                                                          kEmployeesPerCompany, kPassword);
        config.databases.emplace(kAlias, appserver::ServerConfig::Database{u"SQLite"_s, settings});

        appserver::DaemonOptions options;
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the real
        // address is asked of the daemon after start().
        options.listenAddress = u"127.0.0.1:0"_s;
        options.logFile = folder.filePath(u"appserverd.log"_s);
        daemon = std::make_unique<appserver::Daemon>(config, options);
        daemon->start();
        proxy = std::make_unique<suite::RemoteAppServer>(daemon->address());
        inProcess = std::make_unique<appserver::VIrAraduServer>(config);
        if (bench::programLogin(*proxy, kAlias, kPassword) != 0
            || bench::programLogin(*inProcess, kAlias, kPassword) != 0)
            throw std::runtime_error("the demo user cannot log in");

        grpc::ServerBuilder builder;
        int port = 0;
        // gRPC writes the chosen port into this variable during BuildAndStart(), so the channel's
        // address may be put together only after that call.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&echo);
        echoServer = builder.BuildAndStart();
        echoStub = zelmar::bench::Echo::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    }

    ~Environment()
    {
        // The proxy is dropped while its daemon still runs; the other members follow after this
        // body.
        proxy.reset();
        daemon->shutdown();
        echoServer->Shutdown();
    }
};

// Holds the environment in a slot that main can empty, so that the servers stop inside main and
// not during the destruction of static objects.
std::unique_ptr<Environment> &environmentSlot()
{
    static std::unique_ptr<Environment> environment;
    return environment;
}

// Creates the environment on first use, so a command line that runs no benchmark starts no server.
// Benchmarks call it before their timing loop, which keeps the set-up out of the measured time. If
// the constructor throws, the slot stays empty.
Environment &environment()
{
    std::unique_ptr<Environment> &slot = environmentSlot();
    if (!slot)
        slot = std::make_unique<Environment>();
    return *slot;
}

void BM_BareUnaryEcho(benchmark::State &state)
{
    Environment &env = environment();
    zelmar::bench::EchoMessage request;
    request.set_text("BuscarFechaServidor");
    for (auto _ : state) {
        // A ClientContext serves one call only, so each iteration needs a new one; its cost is
        // part of the measured call.
        grpc::ClientContext context;
        zelmar::bench::EchoMessage reply;
        if (!env.echoStub->Echo(&context, request, &reply).ok())
            state.SkipWithError("echo failed");
    }
}
// Every benchmark here reports in microseconds, because the summary divides the adjusted times
// directly and prints them as "us".
BENCHMARK(BM_BareUnaryEcho)->Unit(benchmark::kMicrosecond);

void BM_DaemonBuscarFechaServidor(benchmark::State &state)
{
    Environment &env = environment();
    for (auto _ : state) {
        VariantArray noArgs;
        benchmark::DoNotOptimize(env.proxy->Invoke(u"BuscarFechaServidor"_s, noArgs));
    }
}
BENCHMARK(BM_DaemonBuscarFechaServidor)->Unit(benchmark::kMicrosecond);

// Shared body of the daemon and in-process runs: both servers come in as com::IAppServer, so the
// two differ only in how the calls reach the server class.
void fetchContracts(benchmark::State &state, com::IAppServer &server)
{
    suite::SClientDataSet contracts;
    contracts.setName(u"QryNmCcont"_s);
    contracts.setAppServer(&server);
    contracts.setProviderName(u"DtsPNmCcont"_s);
    contracts.setCommandText(kContracts);
    int rows = 0;
    for (auto _ : state) {
        // Closing first makes every Open() start from a closed dataset; without it, later
        // iterations would not measure a fetch.
        contracts.Close();
        contracts.Open();
        rows = contracts.RecordCount();
    }
    // Shows the row count of the last iteration, so that a reader can check that the compared
    // benchmarks handled equally many rows.
    state.counters["rows"] = rows;
}

void BM_DaemonFetchContracts(benchmark::State &state)
{
    fetchContracts(state, *environment().proxy);
}
BENCHMARK(BM_DaemonFetchContracts)->Unit(benchmark::kMicrosecond);

void BM_InProcessFetchContracts(benchmark::State &state)
{
    fetchContracts(state, *environment().inProcess);
}
BENCHMARK(BM_InProcessFetchContracts)->Unit(benchmark::kMicrosecond);

// Reads the daemon's own database file through a connection of its own, without dataset or server.
// The inner block ends the life of the connection handle and its queries before removeDatabase(),
// which Qt requires to be called with no handle or query still in use.
void BM_BareQSqlQueryContracts(benchmark::State &state)
{
    Environment &env = environment();
    int rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench-bare"_s);
        // The configuration holds exactly one alias, so begin() is the demo database.
        db.setDatabaseName(env.config.databases.begin()->second.settings.database);
        if (!db.open()) {
            state.SkipWithError("cannot open the database");
            return;
        }
        for (auto _ : state) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.exec(kContracts);
            // Every value read, as a dataset holds them.
            std::vector<QVariant> values;
            rows = 0;
            const int columns = query.record().count();
            while (query.next()) {
                for (int c = 0; c < columns; ++c)
                    values.push_back(query.value(c));
                ++rows;
            }
            benchmark::DoNotOptimize(values.data());
        }
    }
    QSqlDatabase::removeDatabase(u"bench-bare"_s);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_BareQSqlQueryContracts)->Unit(benchmark::kMicrosecond);

// The console report, and the time per iteration of each benchmark for the
// summary (all in microseconds).
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Collects the single repetitions only. Aggregate rows are left out because median() works on
    // the raw times, and failed runs because their times mean nothing.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Medians of the repetitions (bench::initializeInterleaved).
    void printRatio(const char *what, const std::string &slow, const std::string &fast) const
    {
        const double s = median(slow);
        const double f = median(fast);
        // median() answers 0 for a benchmark that was filtered out or failed, so its ratio is left
        // out instead of dividing by zero. With 300 us against 100 us the line shows 3.00 x.
        if (s <= 0 || f <= 0)
            return;
        std::printf("%-58s %8.2f x  (%.1f us vs %.1f us)\n", what, s / f, s, f);
    }

private:
    double median(const std::string &name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return 0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        // With the default nine repetitions this is index 4, the fifth smallest. An even count
        // takes the upper middle: four times give index 2.
        return times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    bench::initializeInterleaved(argc, argv, args);
    // Initialize has removed the flags it knows; anything left besides the program name is
    // reported and ends the run before a server is started.
    if (benchmark::ReportUnrecognizedArguments(static_cast<int>(args.size()), args.data()))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSummary\n");
    reporter.printRatio("BuscarFechaServidor via daemon / bare gRPC unary call", "BM_DaemonBuscarFechaServidor",
                        "BM_BareUnaryEcho");
    reporter.printRatio("contracts via daemon into SClientDataSet / bare QSqlQuery", "BM_DaemonFetchContracts",
                        "BM_BareQSqlQueryContracts");
    reporter.printRatio("contracts via daemon / server class in-process", "BM_DaemonFetchContracts",
                        "BM_InProcessFetchContracts");
    // Stops the daemon and the echo server while main is still running; no benchmark may call
    // environment() after this, or it would build a new one.
    environmentSlot().reset();
    benchmark::Shutdown();
    return 0;
}
