// Opening a 10 000-row statement through the dataset layer against a bare
// QSqlQuery loop over the same statement, and GenerarRMT numbers per
// second, on SQLite and (when $ZELMAR_PG_CONFIG names a cluster, see
// bench/run-data-bench.sh) PostgreSQL.
#include "BenchArgs.h"

#include "library/UGnLibre.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Connection.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Query.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Used for filling the table, for checking each benchmark's row count and for the items per
// second, so the three always agree.
constexpr int kRows = 10000;
const QString kStatement = u"SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_INGR, SAL_BASI FROM BENCH_EMPLE"_s;

struct Backend
{
    QString driver;
    data::ConnectionSettings settings;
};

// A function-local static, because it is first needed during static initialisation (see
// backendArgs). The folder and the SQLite file in it last until the program exits.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The position in this list is the benchmark argument: 0 is SQLite and 1, when present, is
// PostgreSQL. The list is built anew on each call, so the environment must not change between
// registration and the first run.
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

std::unique_ptr<data::TADConnection> connect(const Backend &backend)
{
    // Every call opens a separate connection that the caller owns. The benchmarks connect before
    // their loop, so connecting is not measured.
    auto connection = std::make_unique<data::TADConnection>();
    connection->setDriverName(backend.driver);
    connection->setSettings(backend.settings);
    connection->Open();
    return connection;
}

// Drops and recreates the benchmark tables, so whatever they held is lost. The SQLite file starts
// out new, but a PostgreSQL database may still have the tables of an earlier run, which would make
// the CREATE statements fail.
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
    // One transaction for all the inserts: committing each of the 10 000 rows separately would
    // make the preparation far slower.
    db->StartTransaction();
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(1);
    // These references are kept while further parameters are created, so CreateParam must leave
    // earlier parameters where they are. E and F are set once and stay the same for every row.
    auto &code = params.CreateParam(data::ftFloat, u"C"_s, data::ptInput);
    auto &name = params.CreateParam(data::ftString, u"N"_s, data::ptInput);
    auto &surname = params.CreateParam(data::ftString, u"A"_s, data::ptInput);
    params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(rtl::EncodeDate(2024, 3, 5));
    auto &salary = params.CreateParam(data::ftFloat, u"S"_s, data::ptInput);
    for (int i = 0; i < kRows; ++i) {
        code.setAsFloat(1000000 + i);
        name.setAsString(u"NOMBRE %1"_s.arg(i));
        surname.setAsString(u"APELLIDO %1"_s.arg(i));
        // Salaries rise by 10.5 a row: 1300000 for i = 0, 1300021 for i = 2 and 1404989.5 for the
        // last row, i = 9999. Codes run from 1000000 to 1009999.
        salary.setAsFloat(1300000 + i * 10.5);
        db->ExecSQL(u"INSERT INTO BENCH_EMPLE VALUES (:E, :C, :N, :A, :F, :S)"_s, params);
    }
    db->Commit();
}

const Backend &backendAt(int index)
{
    // The first call prepares every listed backend, even if only one is selected to run, and later
    // calls reuse the list. Callers ask for their backend ahead of the timed loop, which keeps the
    // filling out of the results.
    static const std::vector<Backend> list = [] {
        auto all = backends();
        for (const Backend &b : all)
            prepare(b);
        return all;
    }();
    // at() throws for an index beyond the list instead of reading past its end.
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
        std::vector<QVariant> values;
        // Room for 10 000 rows of six columns, 60 000 values, so that regrowing the vector does
        // not add to the baseline's time.
        values.reserve(static_cast<std::size_t>(kRows * columns));
        long rows = 0;
        while (query.next()) {
            for (int c = 0; c < columns; ++c)
                values.push_back(query.value(c));
            ++rows;
        }
        benchmark::DoNotOptimize(values.data());
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetLabel(backend.driver.toStdString());
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Runs the same statement as the bare query, with a new SQuery in each iteration, so creating and
// destroying the object and its rows is part of the cost.
void BM_SQuery(benchmark::State &state)
{
    const Backend &backend = backendAt(static_cast<int>(state.range(0)));
    auto db = connect(backend);
    for (auto _ : state) {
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
        // The lambda runs at once and its packet text goes straight to setXMLData; an inactive
        // query yields an empty string instead. Values and field definitions are both gathered by
        // field index from 0, so the nth value of a row belongs to the nth definition.
        client.setXMLData(query.Active() ? [&] {
            std::vector<data::RecordValues> rows;
            rows.reserve(kRows);
            for (query.First(); !query.Eof(); query.Next()) {
                data::RecordValues row;
                for (int f = 0; f < query.FieldCount(); ++f)
                    row.push_back(query.Fields(f).Value());
                // Moved, since the row is rebuilt on the next pass and copying its values would
                // only add to the measured time.
                rows.push_back(std::move(row));
            }
            std::vector<data::TFieldDef> defs;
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
    // Set before the library object is constructed, so that a lookup made during construction
    // already finds this run's empty folder. Being declared first, the folder also outlives the
    // object.
    qputenv("ZELMAR_HOME", QFile::encodeName(home.path()));
    TDtmGnLibre lib;
    lib.DBGnLibre->setDriverName(backend.driver);
    lib.DBGnLibre->setSettings(backend.settings);
    // Names the BENCH_FLAG table and its RMT_FLAG column, both created by prepare. The array is
    // built once and passed again in every iteration.
    variant::Variant input = variant::VarArrayOf(
        {variant::Variant(std::int16_t(1)), variant::Variant(u"BENCH_FLAG"_s), variant::Variant(u"RMT_FLAG"_s)});
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.GenerarRMT(input));
    state.SetLabel(backend.driver.toStdString());
    // One item per iteration, because each call generates one number; the reported items per
    // second are therefore numbers per second.
    state.SetItemsProcessed(state.iterations());
}

// Apply calls this while the registrations below are initialised, before main runs. The backend
// list is therefore read from the environment at that point, and nothing is connected or filled
// yet. With two backends each benchmark is registered with the arguments 0 and 1.
void backendArgs(benchmark::internal::Benchmark *b)
{
    for (std::size_t i = 0; i < backends().size(); ++i)
        b->Arg(static_cast<int>(i));
}

BENCHMARK(BM_BareQSqlQuery)->Apply(backendArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQuery)->Apply(backendArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQueryIntoClientDataSet)->Apply(backendArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerarRMT)->Apply(backendArgs)->Unit(benchmark::kMicrosecond);

// Keeps each run's time for the ratios against the bare query.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Each accepted run overwrites the one before it. The library reports aggregates after
            // the single repetitions, so the median is what remains; with just one repetition
            // there are no aggregates and that run's time stays.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // The inner key is the argument text, "0" or "1", which lets printRatios match results
            // of the same backend. The label carries the driver name for display.
            m_times[run.run_name.function_name][run.run_name.args] = {run.GetAdjustedRealTime(), run.report_label};
        }
    }

    void printRatios() const
    {
        const auto bare = m_times.find("BM_BareQSqlQuery");
        // Without the baseline, for instance when a filter excluded it, there is nothing to divide
        // by and no table is printed.
        if (bare == m_times.end())
            return;
        std::printf("\nratios against the bare QSqlQuery keeping every value (real time)\n");
        for (const char *name : {"BM_SQuery", "BM_SQueryIntoClientDataSet"}) {
            const auto found = m_times.find(name);
            if (found == m_times.end())
                continue;
            for (const auto &[args, timing] : found->second) {
                // Compares only within one backend. The units cancel because these benchmarks all
                // report milliseconds: 30 ms against a bare 12 ms prints 2.50 x.
                const auto base = bare->second.find(args);
                if (base != bare->second.end() && base->second.first > 0)
                    std::printf("%-28s %-8s %6.2f x\n", name, timing.second.c_str(),
                                timing.first / base->second.first);
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, std::pair<double, std::string>>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    bench::initializeInterleaved(argc, argv, args);
    if (qEnvironmentVariableIsEmpty("ZELMAR_PG_CONFIG"))
        std::printf("ZELMAR_PG_CONFIG is not set: SQLite only (bench/run-data-bench.sh starts a PostgreSQL cluster)\n");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios need the times of all benchmarks, so they are printed once every run has been
    // reported.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
