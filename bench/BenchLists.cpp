// How long each candidate list of the notice process takes to load for a
// company of 100 000 employees: through the server class in-process,
// through the daemon started as its own process on a unix socket, and as a
// bare QSqlQuery of the same statement and values on the same database.
#include "BenchDaemon.h"
#include "BenchDemo.h"
#include "BenchLogin.h"
#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/demo/DemoData.h"
#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"
#include "process/DNmCcont.h"
#include "suite/SDCOMConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <malloc.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace {

// Builds a temporary SQLite database and loads two lists from it by three routes, printing peak
// memory, median times and their ratios. run() holds the whole sequence: generate the data, choose
// a hiring day, start the daemon, log in on both connections, give both modules the same
// parameters, measure memory, then time. The bare query takes its statement text from the
// in-process module and its values from separate lists, which must match the bound parameters.
// Failures surface as exceptions that main turns into exit code 1.
constexpr int kEmployeesPerCompany = 100000;
// At least this many timed runs of each way, and more until they took
// kTimedLength together: a list loaded in half a millisecond gets enough runs
// for a steady median on a shared machine.
constexpr int kRepetitions = 7;
// The limit covers all three ways together, not each one. LL is needed because 4,500,000,000
// doesn't fit a 32-bit int.
constexpr qint64 kTimedLengthNs = 4500LL * 1000 * 1000;
// The in-process configuration, the daemon's ini section and both logins use this one alias and
// must agree on it.
const QString kAlias = u"NOMINA"_s;
const QString kPassword = u"bench-clave-2026"_s;
const QString kBareConnection = u"bench-lists-bare"_s;

// Keeps the declared type, as the form does when it fills a parameter.
void bind(data::TClientDataSet &dataSet, const QString &name, const Variant &value)
{
    data::TParam &param = dataSet.Params().ParamByName(name);
    // Read before setValue and put back after it, so the declared type stands whatever type the
    // new value brings.
    const data::TFieldType declared = param.DataType();
    param.setValue(value);
    param.setDataType(declared);
}

// The text the SQLite layer binds for a date.
QString sqliteDate(QDate day)
{
    // SQLite compares texts character by character: a bare 2026-03-05 would sort before 2026-03-05
    // 00:00:00.000 and never equal it, so the time part has to be there.
    return day.toString(u"yyyy-MM-dd"_s) + u" 00:00:00.000"_s;
}

struct Timing
{
    double medianMs = 0;
    double minMs = 0;
    // Taken from the warm-up run; each timed run must return the same count.
    int rows = 0;
    int runs = 0;
};

// The three ways of loading one list, timed in turn (in-process, daemon,
// bare, in-process, ...) so that each sees the same machine: one untimed
// warm-up run of each, then the median and the best of the rest.
struct Timings
{
    Timing inProcess;
    Timing daemon;
    Timing bare;
};

// Each load returns its row count. Rounds are always completed, so the three ways end with equal
// numbers of runs.
Timings timeInTurn(const std::function<int()> &inProcess, const std::function<int()> &daemon,
                   const std::function<int()> &bare)
{
    // This order, in-process, daemon, bare, is the one the return statement relies on.
    const std::array<const std::function<int()> *, 3> loads{&inProcess, &daemon, &bare};
    std::array<Timing, 3> timings;
    std::array<std::vector<double>, 3> times;
    for (std::size_t i = 0; i < loads.size(); ++i)
        timings[i].rows = (*loads[i])();
    QElapsedTimer total;
    total.start();
    // Both conditions must be met. Rounds of 1 s stop after 7, although 4.5 s passed earlier;
    // rounds of 90 ms go on to about 50.
    while (times[0].size() < std::size_t(kRepetitions) || total.nsecsElapsed() < kTimedLengthNs) {
        for (std::size_t i = 0; i < loads.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            const int rows = (*loads[i])();
            times[i].push_back(double(timer.nsecsElapsed()) / 1e6);
            // A changed count means the runs didn't do the same work, so their times can't share a
            // median.
            if (rows != timings[i].rows)
                throw std::runtime_error("the row count changed between runs");
        }
    }
    for (std::size_t i = 0; i < loads.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        timings[i].runs = int(times[i].size());
        // Needs the sort above. Of 7 runs it takes index 3, the middle one; of 8 it takes index 4,
        // the upper of the two middle ones.
        timings[i].medianMs = times[i][times[i].size() / 2];
        timings[i].minMs = times[i].front();
    }
    return Timings{timings[0], timings[1], timings[2]};
}

// Closes first so that each call loads the list afresh rather than meeting a dataset that is
// already open.
int openList(suite::SClientDataSet &list)
{
    list.Close();
    list.Open();
    return list.RecordCount();
}

// Every value read, as a dataset holds them.
int bareQuery(const QString &text, const std::vector<std::pair<QString, QVariant>> &values)
{
    QSqlQuery query(QSqlDatabase::database(kBareConnection));
    // Has to be set before the statement is executed; it spares Qt from caching rows for moving
    // backwards.
    query.setForwardOnly(true);
    if (!query.prepare(text))
        throw std::runtime_error("bare prepare failed");
    for (const auto &[name, value] : values)
        query.bindValue(u':' + name, value);
    if (!query.exec())
        throw std::runtime_error("bare exec failed");
    // Never cleared between rows: 1000 rows of 3 columns leave 3000 values, so the time includes
    // storing the whole result and releasing it on return.
    std::vector<QVariant> row;
    const int columns = query.record().count();
    int rows = 0;
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            row.push_back(query.value(c));
        ++rows;
    }
    return rows;
}

void report(const char *list, const Timings &timings)
{
    const Timing &inProcess = timings.inProcess;
    const Timing &daemon = timings.daemon;
    const Timing &bare = timings.bare;
    std::printf("%-22s rows %6d | in-process %8.3f ms (min %8.3f) | daemon %8.3f ms (min %8.3f) | "
                "bare %8.3f ms (min %8.3f) | runs %d/%d/%d\n",
                list, inProcess.rows, inProcess.medianMs, inProcess.minMs, daemon.medianMs, daemon.minMs, bare.medianMs,
                bare.minMs, inProcess.runs, daemon.runs, bare.runs);
    if (inProcess.rows != daemon.rows || inProcess.rows != bare.rows)
        std::printf("%-22s ROW COUNTS DIFFER: daemon %d, bare %d\n", "", daemon.rows, bare.rows);
    const auto ratio = [](const Timing &a, const Timing &b) { return b.medianMs > 0 ? a.medianMs / b.medianMs : 0.0; };
    std::printf("%-22s daemon/in-process %6.2f x | in-process/bare %6.2f x | daemon/bare %6.2f x\n", "",
                ratio(daemon, inProcess), ratio(inProcess, bare), ratio(daemon, bare));
}

// A process's resident memory now and at its peak, in bytes, from
// /proc/PID/status; and the peak set back to now (clear_refs 5).
qint64 statusBytes(qint64 pid, const char *key)
{
    QFile file(pid == 0 ? u"/proc/self/status"_s : u"/proc/%1/status"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Read in one go, since /proc files report a size of zero and a loop on atEnd() would stop at
    // once.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetPeak(qint64 pid)
{
    QFile file(pid == 0 ? u"/proc/self/clear_refs"_s : u"/proc/%1/clear_refs"_s.arg(pid));
    // If the file can't be opened nothing is reset, and the peak read later still includes earlier
    // growth.
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// The size of the values themselves: texts as their UTF-16, numbers and
// dates at their width, Null as nothing.
qint64 rawSize(const data::TDataSet &list)
{
    qint64 bytes = 0;
    for (int r = 1; r <= list.RecordCount(); ++r) {
        for (int f = 0; f < list.FieldCount(); ++f) {
            const Variant v = list.valueAt(r, f);
            if (v.isEmptyOrNull())
                continue;
            switch (list.Fields(f).DataType()) {
            case data::ftBoolean:
                bytes += 1;
                break;
            case data::ftShortint:
            case data::ftByte:
                bytes += 1;
                break;
            case data::ftSmallint:
            case data::ftWord:
                bytes += 2;
                break;
            case data::ftInteger:
            case data::ftAutoInc:
            case data::ftLongWord:
            case data::ftSingle:
                bytes += 4;
                break;
            case data::ftLargeint:
            case data::ftFloat:
            case data::ftCurrency:
            case data::ftBCD:
            case data::ftFMTBcd:
            case data::ftExtended:
            case data::ftDate:
            case data::ftTime:
            case data::ftDateTime:
            case data::ftTimeStamp:
                bytes += 8;
                break;
            default:
                bytes += 2 * v.toString().size();
                break;
            }
        }
    }
    return bytes;
}

// Peak memory of one load, of the client and of the daemon (0 for the
// server class in-process), against the raw size of the rows; and what the
// client still holds once loaded (the dataset itself).
void reportMemory(const char *name, suite::SClientDataSet &list, qint64 daemonPid)
{
    list.Close();
    ::malloc_trim(0);
    resetPeak(0);
    if (daemonPid != 0)
        resetPeak(daemonPid);
    const qint64 clientBefore = statusBytes(0, "VmRSS:");
    const qint64 daemonBefore = daemonPid != 0 ? statusBytes(daemonPid, "VmRSS:") : 0;
    list.Open();
    const qint64 clientPeak = statusBytes(0, "VmHWM:") - clientBefore;
    const qint64 clientHeld = statusBytes(0, "VmRSS:") - clientBefore;
    const qint64 daemonPeak = daemonPid != 0 ? statusBytes(daemonPid, "VmHWM:") - daemonBefore : 0;
    const qint64 raw = rawSize(list);
    const auto mb = [](qint64 b) { return double(b) / (1024.0 * 1024.0); };
    const auto times = [raw](qint64 b) { return raw > 0 ? double(b) / double(raw) : 0.0; };
    std::printf("%-22s rows %6d | raw data %6.2f MB | peak growth: client %6.2f MB (%5.2f x raw; %5.2f x held "
                "once loaded), daemon %6.2f MB (%5.2f x raw)\n",
                name, list.RecordCount(), mb(raw), mb(clientPeak), times(clientPeak), times(clientHeld), mb(daemonPeak),
                times(daemonPeak));
}

int run()
{
    QTemporaryDir folder;
    const QString database = bench::databaseIn(folder);
    const QDate today = QDate::currentDate();

    appserver::ServerConfig config;
    {
        QElapsedTimer timer;
        timer.start();
        const data::ConnectionSettings settings = bench::makeDemoDatabase(database, today, kEmployeesPerCompany,
                                                                          kPassword);
        std::printf("demo database of %d employees per company built in %.1f s\n", kEmployeesPerCompany,
                    double(timer.elapsed()) / 1000.0);
        config.databases.emplace(kAlias, appserver::ServerConfig::Database{u"SQLite"_s, settings});
    }

    bench::BareDatabase bareDatabase(kBareConnection, database);
    QSqlDatabase &bare = bareDatabase.database();

    // The hiring day with the most active probation contracts of company 1.
    QDate hired;
    {
        QSqlQuery query(bare);
        if (!query.exec(u"SELECT fec_ingr, COUNT(*) FROM nm_contr WHERE cod_empr = 1 AND tip_cont = 'I' AND "
                        u"ind_acti = 'A' GROUP BY fec_ingr ORDER BY 2 DESC, 1 LIMIT 1"_s)
            || !query.next())
            throw std::runtime_error("no probation contracts");
        hired = QDate::fromString(query.value(0).toString().left(10), u"yyyy-MM-dd"_s);
        std::printf("probation hiring day %s (%d contracts of type I)\n",
                    hired.toString(u"yyyy-MM-dd"_s).toUtf8().constData(), query.value(1).toInt());
    }
    const QDate from = today.addDays(-30);
    const QDate to = today.addDays(90);

    // The two connections the module makes: the server class in-process and
    // the daemon.
    suite::SDCOMConnection::setLocalServerFactory(
        [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
    bench::DaemonProcess daemon(QString::fromUtf8(ZELMAR_APPSERVERD_EXE), folder.path(), kAlias, database);
    suite::SDCOMConnection inProcess;
    inProcess.setProtocol(u"Local"_s);
    inProcess.Open();
    suite::SDCOMConnection remote;
    remote.setProtocol(u"DCOM"_s);
    remote.setComputerName(daemon.address());
    remote.Open();
    if (bench::programLogin(inProcess.AppServer(), kAlias, kPassword) != 0
        || bench::programLogin(remote.AppServer(), kAlias, kPassword) != 0)
        throw std::runtime_error("the demo user cannot log in");

    TDtmNmCcont local;
    TDtmNmCcont viaDaemon;
    local.setRemoteServer(&inProcess);
    viaDaemon.setRemoteServer(&remote);
    for (TDtmNmCcont *module : {&local, &viaDaemon}) {
        bind(*module->QryNmEmple, u"cod_empr"_s, Variant(std::int16_t(1)));
        bind(*module->QryNmEmple, u"FechaIni"_s, Variant::fromDate(rtl::fromQDate(hired)));
        bind(*module->QryNmEmple2, u"cod_empr"_s, Variant(std::int16_t(1)));
        bind(*module->QryNmEmple2, u"FechaIni"_s, Variant::fromDate(rtl::fromQDate(from)));
        bind(*module->QryNmEmple2, u"FechaFin"_s, Variant::fromDate(rtl::fromQDate(to)));
        bind(*module->QryNmEmple2, u"CODTNOM"_s, Variant(std::int16_t(1)));
    }

    // Before any timing, while the daemon has read nothing yet.
    std::printf("peak memory of one load of the expiry list, before the timings\n");
    reportMemory("daemon", *viaDaemon.QryNmEmple2, daemon.processId());
    reportMemory("in-process", *local.QryNmEmple2, 0);
    std::printf("\n");

    std::printf("median and best of at least %d runs of each way (and of %.1f s of runs), taken in turn, after one "
                "warm-up\n\n",
                kRepetitions, double(kTimedLengthNs) / 1e9);

    const std::vector<std::pair<QString, QVariant>> probation = {{u"cod_empr"_s, QVariant(1)},
                                                                 {u"FechaIni"_s, QVariant(sqliteDate(hired))}};
    report("QryNmEmple (probation)",
           timeInTurn([&] { return openList(*local.QryNmEmple); }, [&] { return openList(*viaDaemon.QryNmEmple); },
                      [&] { return bareQuery(local.QryNmEmple->CommandText(), probation); }));

    const std::vector<std::pair<QString, QVariant>> expiry = {{u"cod_empr"_s, QVariant(1)},
                                                              {u"FechaIni"_s, QVariant(sqliteDate(from))},
                                                              {u"FechaFin"_s, QVariant(sqliteDate(to))},
                                                              {u"CODTNOM"_s, QVariant(1)}};
    report("QryNmEmple2 (expiry)",
           timeInTurn([&] { return openList(*local.QryNmEmple2); }, [&] { return openList(*viaDaemon.QryNmEmple2); },
                      [&] { return bareQuery(local.QryNmEmple2->CommandText(), expiry); }));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runProgram(argc, argv, "bench_lists", run);
}
