// Opening a 10 000-row statement through the dataset layer against a bare
// QSqlQuery loop over the same statement, and GenerarRMT numbers per
// second, on SQLite and (when $ZELMAR_PG_CONFIG names a cluster, see
// bench/run-data-bench.sh) PostgreSQL, against the bare read-update-commit
// of a sequence number (BEGIN IMMEDIATE on SQLite). Repetitions in random
// turn; the end prints the ratios of the medians.
#include "BenchArgs.h"

#include "library/UGnLibre.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Connection.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Query.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Number of rows prepare() inserts. The query benchmarks check their result against it and
// multiply it into the items processed, so table and checks change together.
constexpr int kRows = 10000;
const QString kStatement = u"SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_INGR, SAL_BASI FROM BENCH_EMPLE"_s;

// One database to measure: the driver name, which also becomes the benchmark's label, and the
// settings to connect with.
struct Backend
{
    QString driver;
    data::ConnectionSettings settings;
};

// A function-local static, because backendArgs() already needs the path while the benchmarks are
// being registered, before main starts. The folder and the SQLite file in it are removed at
// program exit.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Lists SQLite first and PostgreSQL second, when its file exists. The position is the benchmark's
// argument, so the order must be the same in every call: backendArgs() counts this list and
// backendAt() indexes another copy of it.
std::vector<Backend> backends()
{
    std::vector<Backend> list;
    Backend sqlite;
    sqlite.driver = u"SQLite"_s;
    sqlite.settings.database = scratch().path() + u"/bench.db"_s;
    list.push_back(sqlite);
    const QString pg = qEnvironmentVariable("ZELMAR_PG_CONFIG");
    if (!pg.isEmpty() && QFile::exists(pg))
        list.push_back({u"PG"_s, data::ConnectionSettings::fromIniFile(pg, u"PG"_s)});
    return list;
}

// Opens a new connection owned by the caller. Each caller connects before its timing loop, so
// connecting is not measured.
std::unique_ptr<data::TADConnection> connect(const Backend &backend)
{
    auto connection = std::make_unique<data::TADConnection>();
    connection->setDriverName(backend.driver);
    connection->setSettings(backend.settings);
    connection->Open();
    return connection;
}

// Drops and recreates the tables, since a PostgreSQL cluster may still hold those of an earlier
// run. GN_CORMT and BENCH_FLAG get no rows here, so the first number drawn finds no stored row and
// has to insert it.
void prepare(const Backend &backend)
{
    auto db = connect(backend);
    db->ExecSQL(u"DROP TABLE IF EXISTS BENCH_EMPLE"_s);
    db->ExecSQL(u"DROP TABLE IF EXISTS GN_CORMT"_s);
    db->ExecSQL(u"DROP TABLE IF EXISTS BENCH_FLAG"_s);
    db->ExecSQL(u"CREATE TABLE BENCH_EMPLE (COD_EMPR SMALLINT, COD_EMPL DOUBLE PRECISION, NOM_EMPL CHAR(25), "
                u"APE_EMPL CHAR(40), FEC_INGR TIMESTAMP, SAL_BASI DOUBLE PRECISION)"_s);
    db->ExecSQL(u"CREATE TABLE GN_CORMT (COD_EMPR SMALLINT NOT NULL, NOM_TABL VARCHAR(30) NOT NULL, "
                u"RMT_MAXI INTEGER, PRIMARY KEY (COD_EMPR, NOM_TABL))"_s);
    db->ExecSQL(u"CREATE TABLE BENCH_FLAG (COD_EMPR SMALLINT, RMT_FLAG INTEGER)"_s);
    // One transaction around all the inserts; a commit for each of the 10 000 rows would make the
    // preparation much slower.
    db->StartTransaction();
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(1);
    // The references taken here are used in the loop after further CreateParam() calls, so TParams
    // has to keep its parameters in place. The parameters E and F are set once and stay the same
    // for all rows.
    auto &code = params.CreateParam(data::ftFloat, u"C"_s, data::ptInput);
    auto &name = params.CreateParam(data::ftString, u"N"_s, data::ptInput);
    auto &surname = params.CreateParam(data::ftString, u"A"_s, data::ptInput);
    params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(rtl::EncodeDate(2024, 3, 5));
    auto &salary = params.CreateParam(data::ftFloat, u"S"_s, data::ptInput);
    for (int i = 0; i < kRows; ++i) {
        // Codes run from 1000000 to 1009999 and salaries rise by 10.5 a row, up to 1404989.5 for i
        // = 9999, so rows differ but every run has the same data.
        code.setAsFloat(1000000 + i);
        name.setAsString(u"NOMBRE %1"_s.arg(i));
        surname.setAsString(u"APELLIDO %1"_s.arg(i));
        salary.setAsFloat(1300000 + i * 10.5);
        db->ExecSQL(u"INSERT INTO BENCH_EMPLE VALUES (:E, :C, :N, :A, :F, :S)"_s, params);
    }
    db->Commit();
}

// Prepares all backends on the first call and keeps the list for the rest of the process.
// Benchmarks call it ahead of their loop, so the inserts are not timed. An index outside the list
// throws std::out_of_range.
const Backend &backendAt(int index)
{
    static const std::vector<Backend> list = [] {
        auto all = backends();
        for (const Backend &b : all)
            prepare(b);
        return all;
    }();
    return list.at(static_cast<std::size_t>(index));
}

void BM_BareQSqlQuery(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    auto db = connect(backend);
    QSqlDatabase handle = db->database();
    for (auto _ : state) {
        QSqlQuery query(handle);
        query.setForwardOnly(true);
        query.exec(kStatement);
        // Every value kept, as a dataset keeps them: the one baseline of the
        // data benchmarks (bench_lists reads its bare rows the same way).
        const int columns = query.record().count();
        // The vector is made anew in each iteration, so storing the values is timed too; the
        // reserve for 60 000 values (10 000 rows of six columns) keeps regrowth out of the
        // baseline.
        std::vector<QVariant> values;
        values.reserve(static_cast<std::size_t>(kRows * columns));
        long rows = 0;
        while (query.next()) {
            for (int c = 0; c < columns; ++c)
                values.push_back(query.value(c));
            ++rows;
        }
        benchmark::DoNotOptimize(values.data());
        // Guards the comparison: a failed or partial query would otherwise look like a very fast
        // one.
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetLabel(backend.driver.toStdString());
    // Turns the time into rows per second in the console report.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SQuery(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    auto db = connect(backend);
    for (auto _ : state) {
        // The query object is created and destroyed inside the loop, so its set-up and the release
        // of its rows count along with Open().
        suite::SQuery query;
        query.setConnection(db.get());
        query.setSQL({kStatement});
        query.Open();
        if (query.RecordCount() != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The path of a provider's rows to a client: the query, its data packet,
// and a client dataset loading it.
void BM_SQueryIntoClientDataSet(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    auto db = connect(backend);
    for (auto _ : state) {
        suite::SQuery query;
        query.setConnection(db.get());
        query.setSQL({kStatement});
        query.Open();
        data::TClientDataSet client;
        // The lambda is called on the spot and answers the packet's text, so reading the rows,
        // writing the packet and loading it are all inside the measured time.
        client.setXMLData(query.Active() ? [&] {
            std::vector<data::RecordValues> rows;
            rows.reserve(kRows);
            for (query.First(); !query.Eof(); query.Next()) {
                data::RecordValues row;
                for (int f = 0; f < query.FieldCount(); ++f)
                    row.push_back(query.Fields(f).Value());
                rows.push_back(std::move(row));
            }
            std::vector<data::TFieldDef> defs;
            // Definitions are collected in the same field order as the values of each row above;
            // the packet writer gets the two separately, so position f must mean the same field in
            // both.
            for (int f = 0; f < query.FieldCount(); ++f) {
                const data::TField &field = query.Fields(f);
                data::TFieldDef def;
                def.name = field.FieldName();
                def.dataType = field.DataType();
                def.size = field.Size();
                def.fixedChar = field.FixedChar();
                defs.push_back(def);
            }
            return data::writeDataPacket(defs, rows);
        }()
                                           : QString());
        if (client.RecordCount() != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GenerarRMT(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    QTemporaryDir home;
    // The variable is set before the library object is constructed, so the object already sees the
    // scratch folder. The folder is declared first and thus outlives the object.
    qputenv("ZELMAR_HOME", QFile::encodeName(home.path()));
    TDtmGnLibre lib;
    lib.DBGnLibre->setDriverName(backend.driver);
    lib.DBGnLibre->setSettings(backend.settings);
    // Company 1, the table and the column match what prepare() creates and what BareRmt::draw()
    // binds. The array is built once, outside the timed loop.
    variant::Variant input = variant::VarArrayOf(
        {variant::Variant(std::int16_t(1)), variant::Variant(u"BENCH_FLAG"_s), variant::Variant(u"RMT_FLAG"_s)});
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.GenerarRMT(input));
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations());
}

// What GenerarRMT does, written with QSqlQuery: the transaction, the read
// of the table's last number, the highest number in use, the update (the
// insert of the first number), the commit.
class BareRmt
{
public:
    // Prepares the statements on one connection, so that all of them run inside the same
    // transaction. The chain of && stops at the first failure; draw() then answers 0 without
    // running anything.
    BareRmt(QSqlDatabase handle, bool sqlite)
        : m_db(handle)
        , m_sqlite(sqlite)
        , m_begin(handle)
        , m_commit(handle)
        , m_last(handle)
        , m_maximum(handle)
        , m_update(handle)
        , m_insert(handle)
    {
        // The read and the update share this condition and so address the same row. On PostgreSQL
        // the read adds FOR UPDATE, which holds that row until the commit; on SQLite BEGIN
        // IMMEDIATE takes the write lock before the read. Either way a second connection cannot
        // read the same last number in between.
        const QString where = u" WHERE (COD_EMPR = ?) AND (UPPER (NOM_TABL) = UPPER (?))"_s;
        // PostgreSQL prepares no transaction control: the driver's calls serve.
        m_prepared = (!sqlite || (m_begin.prepare(u"BEGIN IMMEDIATE"_s) && m_commit.prepare(u"COMMIT"_s)))
            && m_last.prepare(u"SELECT RMT_MAXI FROM GN_CORMT"_s + where + (sqlite ? QString() : u" FOR UPDATE"_s))
            && m_maximum.prepare(u"SELECT MAX (RMT_FLAG) AS SECUENCIAL FROM BENCH_FLAG WHERE (COD_EMPR = ?)"_s)
            && m_update.prepare(u"UPDATE GN_CORMT SET RMT_MAXI = ?"_s + where)
            && m_insert.prepare(u"INSERT INTO GN_CORMT VALUES (?, UPPER (?), ?)"_s);
        if (!m_prepared)
            m_error = u"cannot prepare the statements"_s;
    }

    // The next number, or 0 (and error()) when a statement fails.
    int draw()
    {
        if (!m_prepared || !(m_sqlite ? run(m_begin) : transaction(m_db.transaction())))
            return 0;
        m_last.bindValue(0, 1);
        m_last.bindValue(1, u"BENCH_FLAG"_s);
        if (!run(m_last))
            return 0;
        const bool hasRow = m_last.next();
        const int stored = hasRow ? m_last.value(0).toInt() : 0;
        // The value has been copied above, because finish() gives up the result. It leaves no open
        // read on the connection when the write and the commit run, and the prepared statement
        // stays usable for the next draw.
        m_last.finish();
        m_maximum.bindValue(0, 1);
        if (!run(m_maximum))
            return 0;
        // MAX over no rows still yields one row holding NULL, which toInt() turns into 0.
        const int highest = m_maximum.next() ? m_maximum.value(0).toInt() : 0;
        m_maximum.finish();
        // Taking the larger of the two avoids numbers already in use: with 3 stored and 7 in the
        // table the next one is 8.
        const int next = std::max(stored, highest) + 1;
        if (hasRow) {
            m_update.bindValue(0, next);
            m_update.bindValue(1, 1);
            m_update.bindValue(2, u"BENCH_FLAG"_s);
        } else {
            m_insert.bindValue(0, 1);
            m_insert.bindValue(1, u"BENCH_FLAG"_s);
            m_insert.bindValue(2, next);
        }
        // The commit is tried only after the write has succeeded, and the number is handed out
        // only after the commit.
        if (!run(hasRow ? m_update : m_insert) || !(m_sqlite ? run(m_commit) : transaction(m_db.commit())))
            return 0;
        return next;
    }

    const QString &error() const { return m_error; }

private:
    // Executes a prepared statement with the values bound so far and keeps the query's error text
    // when it fails.
    bool run(QSqlQuery &query)
    {
        if (query.exec())
            return true;
        m_error = query.lastError().text();
        return false;
    }
    // Takes the outcome of a driver call that has already been made. Such a call has no query
    // object, so the error text comes from the connection.
    bool transaction(bool done)
    {
        if (!done)
            m_error = m_db.lastError().text();
        return done;
    }

    // QSqlDatabase is a shared handle, so this copy refers to the caller's connection and opens no
    // new one.
    QSqlDatabase m_db;
    bool m_sqlite;
    bool m_prepared = false;
    QString m_error;
    QSqlQuery m_begin;
    QSqlQuery m_commit;
    QSqlQuery m_last;
    QSqlQuery m_maximum;
    QSqlQuery m_update;
    QSqlQuery m_insert;
};

// The baseline of GenerarRMT: its statements prepared on every draw, as a
// function that draws one number writes them.
void BM_BareRmt(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    auto db = connect(backend);
    for (auto _ : state) {
        // Built inside the loop on purpose, so that preparing the statements is paid for on every
        // draw; BM_BareRmtKept differs in this alone.
        BareRmt bare(db->database(), backend.driver == u"SQLite");
        if (bare.draw() == 0) {
            // Reports the database's own message and leaves, since further draws would only time
            // failing statements.
            state.SkipWithError(bare.error().toStdString().c_str());
            return;
        }
    }
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations());
}

// The floor: the statements prepared once for all the draws.
void BM_BareRmtKept(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    auto db = connect(backend);
    // Declared after the connection, so the prepared queries are destroyed before the connection
    // they belong to.
    BareRmt bare(db->database(), backend.driver == u"SQLite");
    for (auto _ : state) {
        if (bare.draw() == 0) {
            state.SkipWithError(bare.error().toStdString().c_str());
            return;
        }
    }
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations());
}

// Registers one run per backend: argument 0 is SQLite and 1, if present, PostgreSQL. It runs
// during static initialisation, so ZELMAR_PG_CONFIG must be set before the program starts.
void backendArgs(benchmark::internal::Benchmark *b)
{
    for (std::size_t i = 0; i < backends().size(); ++i)
        b->Arg(static_cast<int>(i));
}

BENCHMARK(BM_BareQSqlQuery)->Apply(backendArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQuery)->Apply(backendArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQueryIntoClientDataSet)->Apply(backendArgs)->Unit(benchmark::kMillisecond);
// The number benchmarks share microseconds and the row benchmarks milliseconds. A ratio divides
// adjusted times directly, so a benchmark and its baseline need the same unit.
BENCHMARK(BM_GenerarRMT)->Apply(backendArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRmt)->Apply(backendArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRmtKept)->Apply(backendArgs)->Unit(benchmark::kMicrosecond);

// Keeps each run's time for the ratios against the bare query.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Mean, deviation and the like are skipped. Single repetitions pass and overwrite each
            // other, then the median, which the library reports after them, replaces the last.
            // With only one repetition there is no median and that one time stays.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // Keyed by function name and then by argument text, such as BM_SQuery and 0, so that
            // each backend is compared with its own baseline.
            m_times[run.run_name.function_name][run.run_name.args] = {run.GetAdjustedRealTime(), run.report_label};
        }
    }

    // Must be called after all benchmarks have run, as it reads what ReportRuns() has gathered.
    // Row benchmarks are shown as time ratios, where more than 1 is slower; number benchmarks as
    // rate ratios, where less than 1 is slower.
    void printRatios() const
    {
        std::printf("\nratios against the bare QSqlQuery keeping every value (real time)\n");
        for (const char *name : {"BM_SQuery", "BM_SQueryIntoClientDataSet"})
            printRatio(name, "BM_BareQSqlQuery", false);
        std::printf("\nnumbers per second against the bare read-update-commit\n");
        printRatio("BM_GenerarRMT", "BM_BareRmt", true);
        std::printf("\n... against the same statements prepared once for every draw\n");
        printRatio("BM_GenerarRMT", "BM_BareRmtKept", true);
    }

private:
    // Time against the baseline's, or (perSecond) the baseline's against it.
    void printRatio(const char *name, const char *baseline, bool perSecond) const
    {
        const auto bare = m_times.find(baseline);
        const auto found = m_times.find(name);
        // A benchmark left out by a filter on the command line has no entry, so its line is simply
        // not printed.
        if (bare == m_times.end() || found == m_times.end())
            return;
        for (const auto &[args, timing] : found->second) {
            const auto base = bare->second.find(args);
            if (base == bare->second.end() || base->second.first <= 0 || timing.first <= 0)
                continue;
            // 20 ms against a baseline of 10 ms gives 2.00 x. With perSecond, 50 us against 40 us
            // gives 40 / 50 = 0.80 x, which is 80 percent of the baseline's rate.
            const double ratio = perSecond ? base->second.first / timing.first : timing.first / base->second.first;
            std::printf("%-28s %-8s %6.2f x  (%.1f vs %.1f)\n", name, timing.second.c_str(), ratio, timing.first,
                        base->second.first);
        }
    }

    // Function name, then argument text, then the adjusted real time with the driver label that is
    // printed beside the ratio.
    std::map<std::string, std::map<std::string, std::pair<double, std::string>>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    bench::initializeInterleaved(argc, argv, args);
    // Only a notice: the set of backends was already fixed when the benchmarks were registered.
    if (qEnvironmentVariableIsEmpty("ZELMAR_PG_CONFIG"))
        std::printf("ZELMAR_PG_CONFIG is not set: SQLite only (bench/run-data-bench.sh starts a PostgreSQL cluster)\n");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
