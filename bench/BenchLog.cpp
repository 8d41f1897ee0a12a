// Error-log rows per second, on SQLite and (when $ZELMAR_PG_CONFIG names a
// cluster, see bench/run-log-bench.sh) PostgreSQL: GrabarLog in direct mode
// (a count and an insert per error), in cached mode (batches of 50) and a
// bare QSqlQuery inserting the same rows, prepared once, 50 to a
// transaction. Each iteration writes 50 rows. Repetitions in random turn;
// the end prints the ratios of the medians against the bare insert.
#include "BenchArgs.h"

#include "library/UGnLibre.h"

#include "appserver/schema/Schema.h"
#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Times three ways of writing error-log rows and prints how two of them compare with the third.
// Each benchmark receives a backend index from backendArgs(), and its first call to backends()
// makes the schemas, ahead of its timed loop. The driver name set as label is the key under which
// RatioReporter pairs a GrabarLog time with the bare insert's on the same backend, so all three
// must set it alike. main() prints the ratios once all benchmarks have run. The row count is the
// module's own batch size, so one iteration fills exactly one batch.
constexpr int kRowsPerIteration = TDtmGnLibre::kLoteLogCache;
const rtl::TDateTime kProcessDate = rtl::EncodeDate(2026, 12, 24);
const QString kMessage = u"[SQL Server]No se pudo enviar el aviso al empleado 1030: buzón lleno"_s;

struct Backend
{
    QString driver;
    data::ConnectionSettings settings;
};

// Created at the first call and removed at program exit, so the SQLite file outlasts all
// benchmarks.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A fresh schema per backend: an SQLite file, or a PostgreSQL schema of its
// own (remade on every run).
std::vector<Backend> makeBackends()
{
    std::vector<Backend> list;
    Backend sqlite{u"SQLite"_s, {}};
    sqlite.settings.database = scratch().path() + u"/bench-log.db"_s;
    list.push_back(sqlite);
    const QString pg = qEnvironmentVariable("ZELMAR_PG_CONFIG");
    // backendArgs() tests the same condition and the two must agree: index 1 without a second
    // entry here would make at() throw.
    if (!pg.isEmpty() && QFile::exists(pg)) {
        Backend postgres{u"PG"_s, data::ConnectionSettings::fromIniFile(pg, u"PG"_s)};
        data::TADConnection admin;
        admin.setDriverName(postgres.driver);
        admin.setSettings(postgres.settings);
        // CASCADE also drops the tables an earlier run left, which would otherwise get in the way
        // of createSchema().
        admin.ExecSQL(u"DROP SCHEMA IF EXISTS bench_log CASCADE"_s);
        admin.ExecSQL(u"CREATE SCHEMA bench_log"_s);
        // Set after `admin` took its copy of the settings: the schema does not exist until then.
        // Connections made from these settings afterwards find their tables in bench_log without
        // naming it.
        postgres.settings.options = u"options='-c search_path=bench_log'"_s;
        list.push_back(postgres);
    }
    for (const Backend &backend : list) {
        data::TADConnection db;
        db.setDriverName(backend.driver);
        db.setSettings(backend.settings);
        appserver::createSchema(db);
        // The program code that all three benchmarks write in their log rows.
        db.ExecSQL(u"INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('VIrAradu', 'Vencimiento de Contratos')"_s);
    }
    return list;
}

// The schemas are made once and shared, so the log table keeps the rows of earlier benchmarks and
// grows during the program.
const std::vector<Backend> &backends()
{
    static const std::vector<Backend> list = makeBackends();
    return list;
}

// Registration runs before main, too early to make the schemas.
void backendArgs(benchmark::internal::Benchmark *b)
{
    const QString pg = qEnvironmentVariable("ZELMAR_PG_CONFIG");
    const int count = !pg.isEmpty() && QFile::exists(pg) ? 2 : 1;
    for (int i = 0; i < count; ++i)
        b->Arg(i);
}

// A data module whose log session writes to the backend.
struct LogSession
{
    explicit LogSession(const Backend &backend)
    {
        // Set before the module is created, so that its constructor already finds this session's
        // own folder in the environment.
        qputenv("ZELMAR_HOME", QFile::encodeName(home.path()));
        database.setDriverName(backend.driver);
        database.setSettings(backend.settings);
        lib = std::make_unique<TDtmGnLibre>();
    }

    // The order of the members matters: they go in reverse, so the module is destroyed first, then
    // the database its log writes to, then the folder.
    QTemporaryDir home;
    suite::SDatabase database;
    std::unique_ptr<TDtmGnLibre> lib;
};

// Log numbers no other run of the benchmark has used.
std::int32_t nextLogNumber()
{
    // The library calls a benchmark function several times while it looks for a suitable iteration
    // count; each call takes a new number, from 1001 on. The plain counter relies on the
    // benchmarks running on one thread.
    static std::int32_t number = 1000;
    return ++number;
}

void BM_GrabarLogDirecto(benchmark::State &state)
{
    // Fetched before the loop, because timing starts there and the making of the schemas must not
    // count.
    const Backend &backend = backends().at(static_cast<std::size_t>(state.range(0)));
    LogSession session(backend);
    session.lib->InicLog(u"VIrAradu"_s, 1, nextLogNumber(), session.database, u"DEMO"_s, kProcessDate, QString(), 0);
    std::int32_t thread = 0;
    for (auto _ : state) {
        // A thread number per error, so that each is a row of its own: one
        // count and one insert, as errors of separate writers.
        for (int i = 0; i < kRowsPerIteration; ++i) {
            // Runs on across iterations: the first uses threads 1 to 50, the second 51 to 100.
            session.lib->gInRmtThrd = ++thread;
            session.lib->GrabarLog(variant::Variant(std::int32_t(i)), kMessage);
        }
    }
    state.SetLabel(backend.driver.toStdString());
    // Counts rows, not iterations, so the rate in the report is rows per second.
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

void BM_GrabarLogCache(benchmark::State &state)
{
    const Backend &backend = backends().at(static_cast<std::size_t>(state.range(0)));
    LogSession session(backend);
    session.lib->InicLogCache(u"VIrAradu"_s, 1, nextLogNumber(), session.database, u"DEMO"_s, kProcessDate, QString(),
                              0);
    for (auto _ : state) {
        // The 50th row sends the batch.
        for (int i = 0; i < kRowsPerIteration; ++i)
            session.lib->GrabarLog(variant::Variant(std::int32_t(i)), kMessage);
    }
    // Outside the timed loop, which ends on a full batch; the cost of sending batches is therefore
    // already in the iterations.
    session.lib->AplicarLogCache();
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

void BM_BareBatchedInsert(benchmark::State &state)
{
    const Backend &backend = backends().at(static_cast<std::size_t>(state.range(0)));
    data::TADConnection connection;
    connection.setDriverName(backend.driver);
    connection.setSettings(backend.settings);
    QSqlDatabase db = connection.database();
    QSqlQuery insert(db);
    if (!insert.prepare(u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                        u"FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s)) {
        // Marks the run as failed with the driver's message; RatioReporter then leaves it out of
        // the medians.
        state.SkipWithError(insert.lastError().text().toStdString().c_str());
        return;
    }
    const std::int32_t log = nextLogNumber();
    const QDateTime processDate(QDate(2026, 12, 24), QTime(0, 0));
    for (auto _ : state) {
        // Transaction and commit are inside the timing, so the 50 rows share the cost of one
        // commit.
        db.transaction();
        for (int i = 0; i < kRowsPerIteration; ++i) {
            insert.bindValue(0, u"DEMO"_s);
            insert.bindValue(1, QDateTime::currentDateTime());
            insert.bindValue(2, u"A"_s);
            insert.bindValue(3, 1);
            insert.bindValue(4, log);
            insert.bindValue(5, u"DEMO"_s);
            insert.bindValue(6, u"VIrAradu"_s);
            insert.bindValue(7, processDate);
            insert.bindValue(8, 0);
            // Row 7 gives "<b>7:</b>", two spaces and the message.
            insert.bindValue(9, QString(u"<b>"_s + QString::number(i) + u":</b>  "_s + kMessage));
            if (!insert.exec()) {
                state.SkipWithError(insert.lastError().text().toStdString().c_str());
                return;
            }
        }
        db.commit();
    }
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

// Wall-clock time, since waiting for the disk or the database server does not show in this
// process's CPU time. Apply adds one benchmark per backend index.
BENCHMARK(BM_GrabarLogDirecto)->Apply(backendArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrabarLogCache)->Apply(backendArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareBatchedInsert)->Apply(backendArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, and each repetition's time per backend.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps the time per iteration of each good repetition, then hands the runs on for the usual
    // console output. The test on the run type leaves out the aggregates, such as mean and
    // deviation, which would distort the medians.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name][run.report_label].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Rows per second of `name` against the bare insert's, per backend.
    void printRatios(const char *what, const std::string &name) const
    {
        // A benchmark can be absent when a filter excluded it or its runs failed; no line is
        // printed then.
        const auto bare = m_times.find("BM_BareBatchedInsert");
        const auto found = m_times.find(name);
        if (bare == m_times.end() || found == m_times.end())
            return;
        for (const auto &[backend, times] : found->second) {
            const auto base = bare->second.find(backend);
            if (base == bare->second.end())
                continue;
            const double ours = median(times);
            const double theirs = median(base->second);
            // Rows per second are the inverse of the time, so the bare time is on top: 20 ms
            // against a bare 10 ms prints 0.50 x. The test also prevents a division by zero.
            if (ours > 0 && theirs > 0)
                std::printf("%-44s %-7s %6.2f x  (%.2f vs %.2f ms per 50 rows)\n", what, backend.c_str(), theirs / ours,
                            ours, theirs);
        }
    }

private:
    // Takes a copy, so sorting leaves the stored times alone. An even count yields the upper of
    // the two middle values: of four times, the third smallest.
    static double median(std::vector<double> times)
    {
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    // Times in milliseconds by function name, then by backend label.
    std::map<std::string, std::map<std::string, std::vector<double>>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    bench::initializeInterleaved(argc, argv, args);
    // Stops on a mistyped option before any schema has been made.
    if (benchmark::ReportUnrecognizedArguments(static_cast<int>(args.size()), args.data()))
        return 1;
    if (qEnvironmentVariableIsEmpty("ZELMAR_PG_CONFIG"))
        std::printf("ZELMAR_PG_CONFIG is not set: SQLite only (bench/run-log-bench.sh starts a PostgreSQL cluster)\n");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nrows per second against the bare batched insert (medians of the repetitions)\n");
    reporter.printRatios("GrabarLog cached (50-row batches) / bare", "BM_GrabarLogCache");
    reporter.printRatios("GrabarLog direct / bare", "BM_GrabarLogDirecto");
    benchmark::Shutdown();
    return 0;
}
