// The notice deadline list ("DtsPNmPlazo") of 25 000 fixed-term contracts
// ending in the next 60 days, with their ledger rows: through the daemon
// started as its own process on a unix socket, against one bare SQL
// statement that computes the same states on the same database (read whole
// with QSqlQuery). Runs in random turn, ratio of the medians; the states of
// both are counted and compared.
#include "BenchDaemon.h"
#include "BenchDemo.h"
#include "BenchLogin.h"
#include "appserver/demo/DemoData.h"
#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

// Builds a demo database, loads the deadline list through the daemon and through one bare SQL
// statement, and exits with status 1 if rows or states differ. run() finishes the fixture before
// the daemon starts, then logs in and opens the list as a remote dataset. viaDaemon() and
// bareStates() have the same shape, a row count returned and a map of states filled, so one loop
// can time them in shuffled order. Their untimed first results are the reference for each later
// run. bareStates() finds its connection by name, so the BareDatabase in run() must still be
// alive.
constexpr int kContracts = 25000;
constexpr int kHorizon = 60;
// Odd, so that the median is a measured run with four faster and four slower ones.
constexpr int kRepetitions = 9;
const QString kAlias = u"NOMINA"_s;
const QString kPassword = u"bench-clave-2027"_s;
const QString kBareConnection = u"bench-deadlines-bare"_s;
constexpr int kCompany = 1;

// The fraction is a part of the day: 0.375 gives 32 400 000 ms, which is 09:00:00.000. It must
// stay below 1, since QTime wraps at midnight and the day would not move on. The fixed width lets
// SQLite compare these stamps as text in date order.
QString sqliteStamp(QDate day, double fraction = 0)
{
    const int ms = static_cast<int>(fraction * 86400000.0);
    return QDateTime(day, QTime(0, 0).addMSecs(ms)).toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

// Running the query also starts the positional binding over, so the next row's addBindValue calls
// begin at the first placeholder again. A failure becomes an exception, which ends the program
// through runProgram().
void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw std::runtime_error("bench fixture: " + query.lastError().text().toStdString());
}

// 25 000 contracts of company 1 ending from today to today + 60, with the
// ledger rows a year of runs leaves: in time, late, uncertain, only the
// boss's copy, nothing; some of 30 days.
void addContracts(QSqlDatabase &db, QDate today)
{
    // One transaction around all inserts; otherwise SQLite would commit each row by itself and the
    // fixture would take far longer.
    db.transaction();
    QSqlQuery employee(db), contract(db), ledger(db);
    employee.prepare(
        u"INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, BOX_MAIL) VALUES (1, ?, ?, ?, ?)"_s);
    contract.prepare(u"INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, TIP_CONT, FEC_INGR, FEC_VENC, COD_FREP, "
                     u"COD_CARG, COD_CCOS, IND_ACTI, COD_TNOM, COD_GPRO) VALUES (1, ?, ?, 'F', ?, ?, 10000001, 4, 1, "
                     u"'A', 1, 1)"_s);
    ledger.prepare(u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, "
                   u"EST_AVIS, IDE_MENS, NUM_INTE, RES_SERV, RMT_IPRO, FEC_CREA, FEC_RECL, FEC_ENVI) VALUES (1, ?, ?, "
                   u"'T', ?, ?, ?, ?, ?, 1, ?, 7, ?, ?, ?)"_s);
    // The fixed seed gives the same spread of end days in each run; only the calendar dates move
    // with today.
    std::mt19937 random(20270104);
    for (int i = 0; i < kContracts; ++i) {
        // Codes run from 90000000 to 90024999; run() uses the lower end to tell these contracts
        // from the demo's.
        const double code = 90000000 + i;
        const QString number = u"B-"_s + QString::number(i);
        const QString mailbox = u"empleado"_s + QString::number(i) + u"@bench.test"_s;
        // The remainder of 61 gives 0 to 60, so contracts ending today and on the last day of the
        // horizon both occur.
        const int endsIn = static_cast<int>(random() % (kHorizon + 1));
        const QDate ends = today.addDays(endsIn);
        // Both end days count in the statement's length: 29 days back makes 29 + 1 = 30, which is
        // state N whatever the ledger says. The others last 366 days. As 17 and 5 share no factor,
        // short contracts fall in each ledger case below.
        const QDate hired = ends.addDays(i % 17 == 0 ? -29 : -365);
        employee.addBindValue(code);
        employee.addBindValue(u"EMPLEADO"_s);
        employee.addBindValue(QString(u"DE PRUEBA "_s + QString::number(i)));
        employee.addBindValue(mailbox);
        exec(employee);
        contract.addBindValue(code);
        contract.addBindValue(number);
        contract.addBindValue(sqliteStamp(hired));
        contract.addBindValue(sqliteStamp(ends));
        exec(contract);
        // Last day for a notice given 30 days ahead, the same figure the bare statement falls back
        // to when NM_PREAV has no value for the company.
        const QDate lastDay = ends.addDays(-30);
        // Adds one ledger row; the binds must follow the order of the placeholders above. FEC_AVIS
        // receives the contract's end, not the sending day, because the statement joins the ledger
        // to the contract on that date. `day` goes into the creation, claim and sending stamps.
        const auto notice = [&](const QString &address, const QString &kind, const QString &state, QDate day) {
            ledger.addBindValue(code);
            ledger.addBindValue(number);
            ledger.addBindValue(sqliteStamp(ends));
            ledger.addBindValue(address);
            ledger.addBindValue(kind);
            ledger.addBindValue(state);
            ledger.addBindValue(QString(u"<b"_s + QString::number(i) + kind + u"@bench.test>"_s));
            ledger.addBindValue(state == u"A" ? QVariant(u"250 2.0.0 Ok: queued as B"_s + QString::number(i))
                                              : QVariant());
            ledger.addBindValue(sqliteStamp(day, 0.37));
            ledger.addBindValue(sqliteStamp(day, 0.375));
            // Only an accepted row has a sending time and a server answer; for the uncertain state
            // H both stay Null.
            ledger.addBindValue(state == u"A" ? QVariant(sqliteStamp(day, 0.376)) : QVariant());
            exec(ledger);
        };
        // A day that is both past and before the limit. With an end in 40 days the limit is today
        // + 10, so yesterday is taken; with an end in 10 days the limit is today - 20, so it is
        // today - 22.
        const QDate earlier = std::min(lastDay.addDays(-2), today.addDays(-1));
        // Each remainder covers 5000 contracts. Remainder 0 is accepted in time and gives state A,
        // except for the 30-day contracts.
        switch (i % 5) {
        case 0:
            notice(mailbox, u"E"_s, u"A"_s, earlier);
            notice(u"jefe@bench.test"_s, u"J"_s, u"A"_s, earlier);
            break;
        case 1:
            // A late notice can exist only once the limit has passed; otherwise the day after it
            // would lie in the future. An end in 10 days gives a notice at today - 19 and state T.
            // The remaining contracts of this case get no row and count as pending, P.
            if (lastDay < today) {
                notice(mailbox, u"E"_s, u"A"_s, lastDay.addDays(1));
                notice(u"jefe@bench.test"_s, u"J"_s, u"A"_s, lastDay.addDays(1));
            }
            break;
        case 2:
            // No accepted row and one in H for the employee: state D, even when the limit has
            // passed.
            notice(mailbox, u"E"_s, u"H"_s, earlier);
            break;
        case 3:
            // The statement looks only at rows of kind E, so the boss's copy does not count as
            // notice. The state is P or V by the limit, just as for contracts without a row.
            notice(u"jefe@bench.test"_s, u"J"_s, u"A"_s, earlier);
            break;
        default:
            break;
        }
    }
    db.commit();
}

// The same states in one statement, most urgent first.
const QString kBareStatement = uR"(
SELECT X.*,
  CASE X.EST WHEN 'V' THEN 0 WHEN 'D' THEN 1 WHEN 'P' THEN 2 WHEN 'T' THEN 3 WHEN 'A' THEN 4 ELSE 5 END AS ORDEN
FROM (
  SELECT Y.*,
    CASE WHEN julianday(date(Y.FEC_VENC)) - julianday(date(Y.FEC_INGR)) + 1 <= 30 THEN 'N'
         WHEN Y.ACEP IS NOT NULL AND Y.ACEP <= Y.LIMI THEN 'A'
         WHEN Y.ACEP IS NOT NULL THEN 'T'
         WHEN Y.DUDA = 1 THEN 'D'
         WHEN Y.LIMI >= date(:HOY) THEN 'P'
         ELSE 'V' END AS EST,
    CAST(julianday(Y.LIMI) - julianday(date(:HOY)) AS INTEGER) AS DIAS
  FROM (
    SELECT C.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, C.NRO_CONT, R.NOM_CARG, C.COD_FREP,
      J.NOM_EMPL AS NOM_JEFE, J.APE_EMPL AS APE_JEFE, C.FEC_INGR, C.FEC_VENC, P.DIAS AS DIA_PREA,
      date(C.FEC_VENC, '-' || P.DIAS || ' days') AS LIMI, L.ACEP, L.DUDA, L.N, L.DET
    FROM NM_CONTR C
    JOIN BI_EMPLE B ON B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_EMPL
    LEFT JOIN BI_CARGO R ON R.COD_EMPR = C.COD_EMPR AND R.COD_CARG = C.COD_CARG
    LEFT JOIN BI_EMPLE J ON J.COD_EMPR = C.COD_EMPR AND J.COD_EMPL = C.COD_FREP
    CROSS JOIN (SELECT COALESCE((SELECT DIA_PREA FROM NM_PREAV WHERE COD_EMPR = :E), 30) AS DIAS) P
    LEFT JOIN (
      SELECT A.COD_EMPL, A.NRO_CONT, date(A.FEC_AVIS) AS DIA,
        MIN(CASE WHEN A.TIP_DEST = 'E' AND A.EST_AVIS = 'A'
                 THEN date(COALESCE(A.FEC_ENVI, A.FEC_RECL, A.FEC_CREA)) END) AS ACEP,
        MAX(CASE WHEN A.TIP_DEST = 'E' AND A.EST_AVIS = 'H' THEN 1 ELSE 0 END) AS DUDA,
        COUNT(*) AS N,
        group_concat(A.DIR_DEST || ' ' || A.TIP_DEST || ' ' || A.EST_AVIS || ' ' || A.FEC_CREA || ' '
                     || COALESCE(A.FEC_RECL, '') || ' ' || COALESCE(A.FEC_ENVI, '') || ' ' || COALESCE(A.RES_SERV, ''),
                     char(10)) AS DET
      FROM NM_AVISO A
      WHERE A.COD_EMPR = :E AND A.TIP_PERI = 'T' AND A.FEC_AVIS >= :D AND A.FEC_AVIS < :H
      GROUP BY A.COD_EMPL, A.NRO_CONT, date(A.FEC_AVIS)
    ) L ON L.COD_EMPL = C.COD_EMPL AND L.NRO_CONT = C.NRO_CONT AND L.DIA = date(C.FEC_VENC)
    WHERE C.COD_EMPR = :E AND C.IND_ACTI = 'A' AND C.TIP_CONT = 'F' AND C.FEC_VENC >= :D AND C.FEC_VENC < :H
  ) Y
) X
ORDER BY ORDEN, DIAS, FEC_VENC, COD_EMPL, NRO_CONT
)"_s;

using Counts = std::map<QString, int>;

// Every value read, as a dataset holds them; the states counted.
int bareStates(QDate today, Counts &counts)
{
    QSqlQuery query(QSqlDatabase::database(kBareConnection));
    query.setForwardOnly(true);
    if (!query.prepare(kBareStatement))
        throw std::runtime_error("bare prepare failed: " + query.lastError().text().toStdString());
    // Binding by name fills each place where the name occurs, so :E, :D and :H are bound once
    // though the statement repeats them.
    query.bindValue(u":E"_s, kCompany);
    query.bindValue(u":HOY"_s, sqliteStamp(today));
    query.bindValue(u":D"_s, sqliteStamp(today));
    // The upper bound is exclusive: midnight of today + 61 lets in contracts ending on today + 60,
    // whatever their time of day.
    query.bindValue(u":H"_s, sqliteStamp(today.addDays(kHorizon + 1)));
    if (!query.exec())
        throw std::runtime_error("bare exec failed: " + query.lastError().text().toStdString());
    // Never cleared between rows, so the values of the whole result stay in memory until the
    // return, as in a loaded dataset.
    std::vector<QVariant> row;
    const int columns = query.record().count();
    const int state = query.record().indexOf(u"EST"_s);
    counts.clear();
    int rows = 0;
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            row.push_back(query.value(c));
        ++counts[query.value(state).toString()];
        ++rows;
    }
    return rows;
}

// The list stays open on return, so the next call closes it first in order to load again. The walk
// that counts the states lies inside the timed span, as the counting in bareStates() does.
int viaDaemon(suite::SClientDataSet &list, Counts &counts)
{
    list.Close();
    list.Open();
    counts.clear();
    data::TField &state = list.FieldByName(u"EST_PLAZ"_s);
    for (list.First(); !list.Eof(); list.Next())
        ++counts[state.AsString()];
    return list.RecordCount();
}

// `ms` holds the timed runs only; `rows` and `counts` come from the warm-up and serve as
// reference.
struct Timing
{
    std::vector<double> ms;
    int rows = 0;
    Counts counts;

    // Sorts `ms` in place, so the order of the runs is lost, and needs at least one time. Nine
    // times give index 4.
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
};

int run()
{
    QTemporaryDir folder;
    const QString database = bench::databaseIn(folder);
    const QDate today = QDate::currentDate();
    bench::makeDemoDatabase(database, today, 30, kPassword);
    bench::BareDatabase bareDatabase(kBareConnection, database);
    QSqlDatabase &bare = bareDatabase.database();
    QElapsedTimer built;
    built.start();
    addContracts(bare, today);
    {
        // Only the bench's contracts in the horizon: the demo's are moved out.
        QSqlQuery move(bare);
        move.exec(u"UPDATE NM_CONTR SET IND_ACTI = 'I' WHERE COD_EMPR = 1 AND COD_EMPL < 90000000"_s);
        // Stores planner statistics in the database file, where connections opened later find them
        // too.
        move.exec(u"ANALYZE"_s);
    }
    std::printf("%d contracts and their ledger rows added in %.1f s\n", kContracts, double(built.elapsed()) / 1000.0);

    // Started only after the fixture is committed, so its first read already sees the full data.
    bench::DaemonProcess daemon(QString::fromUtf8(ZELMAR_APPSERVERD_EXE), folder.path(), kAlias, database);
    suite::SDCOMConnection remote;
    remote.setProtocol(u"DCOM"_s);
    remote.setComputerName(daemon.address());
    remote.Open();
    if (bench::programLogin(remote.AppServer(), kAlias, kPassword) != 0)
        throw std::runtime_error("the demo user cannot log in");
    suite::SClientDataSet list;
    list.setName(u"QryNmPlazo"_s);
    list.setProviderName(u"DtsPNmPlazo"_s);
    list.setRemoteServer(&remote);
    // Company and horizon must be the values bareStates() binds, or the two lists would cover
    // different contracts.
    list.Params().CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(kCompany);
    list.Params().CreateParam(data::ftInteger, u"PIN_DIA_HORI"_s, data::ptInput).setAsInteger(kHorizon);

    // Index 0 is the daemon and 1 the bare statement, here as in `ways` and `order`.
    std::array<Timing, 2> timings;
    const std::array<std::function<int(Counts &)>, 2> ways = {[&](Counts &c) { return viaDaemon(list, c); },
                                                              [&](Counts &c) { return bareStates(today, c); }};
    for (std::size_t w = 0; w < ways.size(); ++w)
        timings[w].rows = ways[w](timings[w].counts); // warm-up
    std::mt19937 turn(4711);
    for (int r = 0; r < kRepetitions; ++r) {
        // Shuffled anew in each repetition, so that neither way regularly runs first or profits
        // from what the other left in the caches. The fixed seed repeats the same sequence of
        // turns.
        std::array<std::size_t, 2> order{0, 1};
        std::shuffle(order.begin(), order.end(), turn);
        for (const std::size_t w : order) {
            Counts counts;
            QElapsedTimer timer;
            timer.start();
            const int rows = ways[w](counts);
            timings[w].ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Checked after the time is taken, so the comparison costs neither way anything.
            if (rows != timings[w].rows || counts != timings[w].counts)
                throw std::runtime_error("the list changed between runs");
        }
    }
    const double daemonMs = timings[0].median();
    const double bareMs = timings[1].median();
    std::printf("deadline list of %d contracts, median of %d runs each in random turn after one warm-up\n",
                timings[0].rows, kRepetitions);
    // The goal is only printed; the ratio has no effect on the exit status.
    std::printf("  daemon (DtsPNmPlazo)  %9.2f ms\n  bare SQL (QSqlQuery)  %9.2f ms\n  ratio daemon/bare     %9.2f "
                "(goal <= 1.3)\n",
                daemonMs, bareMs, daemonMs / bareMs);
    std::printf("  states (daemon | bare):");
    for (const char *code : {"V", "D", "P", "T", "A", "N"}) {
        const QString c = QString::fromLatin1(code);
        // Looking up a missing state inserts it with 0. Both maps get the same six keys, so this
        // cannot make them differ in the comparison below.
        std::printf(" %s %d|%d", code, timings[0].counts[c], timings[1].counts[c]);
    }
    std::printf("\n");
    // Compares the whole maps, so a code outside the six printed ones would also be noticed.
    if (timings[0].rows != timings[1].rows || timings[0].counts != timings[1].counts) {
        std::printf("  THE STATES DIFFER\n");
        return 1;
    }
    list.Close();
    remote.Close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runProgram(argc, argv, "bench_deadlines", run);
}
