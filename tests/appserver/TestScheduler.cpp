// The daemon's daily notice runs: the real zelmar-appserverd with a
// schedule in its Servidor.ini, ticking every 100 ms instead of every
// minute, over a demo database, delivering to an outbox folder or a real
// mail server; and the scheduler in-process on a clock of the test's.

#include "appserver/daemon/Scheduler.h"
#include "appserver/notices/ProcessIdentity.h"
#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/DaemonProcess.h"
#include "tests/appserver/notices/NoticeTestSupport.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/WorkingDays.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// Checks when a schedule runs, what it sends and what it leaves behind. A test sets contract dates
// and the schedule's NM_PRGAV row through a checking connection, runs one or two daemons or a
// Scheduler in this process, and then compares the NM_AVISO ledger, the messages delivered, the
// error tables and the log text. That row is the state the runs share: FEC_ULTI for the last full
// success, FEC_HECH for the day closed, SER_BLOQ and FEC_BLOQ for the lock. The starting data and
// settings have to be in place before a daemon starts, since it ticks ten times a second.
constexpr int kDaysAhead = 30;

// Holds the helpers the tests build on: ini texts, contracts moved to a chosen distance, waits
// with a time limit, and readers for the ledger and the schedule's row. Distances count in days
// from today, so a contract at kDaysAhead has its notice day today.
class SchedulerTest : public CheckedDatabaseTest
{
protected:
    SchedulerTest()
        : CheckedDatabaseTest(u"DBSchedulerCheck"_s)
    {
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CheckedDatabaseTest::SetUp());
        // Letters need a renderer the daemon is not given here.
        check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
    }

    // Builds the whole ini. An empty mail gives delivery to the outbox folder; anything else
    // replaces the [Correo] section entirely, so it must bring its own heading. Hora=00:00 makes
    // the schedule due from the first tick of the day.
    QString settings(const QString &password = kPassword, const QString &list = u"Vencimiento"_s,
                     const QString &mail = QString()) const
    {
        const QString correo = mail.isEmpty() ? u"[Correo]\nCarpeta="_s + outbox() + u"\n"_s : mail;
        return correo + u"\n[Programacion diaria]\nEmpresa=1\nLista="_s + list + u"\n"_s + u"Hora=00:00\nDias="_s
            + QString::number(kDaysAhead) + u"\nAlias="_s + kAlias + u"\nUsuario="_s + kUser + u"\nPassword="_s
            + password + u"\n"_s;
    }
    static QString smtpSettings(int port)
    {
        return u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(port)
            + u"\nRemitente=avisos@zelmar.test\nEspera=10\n"_s;
    }
    static QStringList tickEvery100ms() { return {u"--intervalo-programacion"_s, u"100"_s}; }

    // A daemon ticking every 100 ms (listening on `listen`) whose schedule
    // last ran yesterday, with six contracts ending in its range, delivering
    // to `mail`: started, and waited for until `sent` messages arrived there.
    void startRunUntil(const testing_notices::MailServer &mail, Listen listen, qsizetype sent)
    {
        // Yesterday's success and the contracts' dates are stored before the daemon starts, since
        // its first tick may already run the schedule. On return the run is normally still going:
        // with six contracts and a wait for one or two messages, the rest is yet to be sent.
        lastSuccessfulRunWas(1);
        contractEndsIn(kDaysAhead, 6);
        setServerSettings(settings(kPassword, u"Vencimiento"_s, smtpSettings(mail.port())));
        ASSERT_NO_FATAL_FAILURE(startDaemon(listen, tickEvery100ms()));
        QElapsedTimer timer;
        timer.start();
        while (mail.files().size() < sent && !timer.hasExpired(30000))
            QThread::msleep(20);
        ASSERT_GE(mail.files().size(), sent);
    }

    // Fixed-term contracts of company 1 (of a payroll type, as the list asks)
    // that end `offset` days from today.
    void contractEndsIn(int offset, int howMany = 1)
    {
        // The order is the same in each call and m_used counts on from call to call, so
        // contractEndsIn(30, 2) after contractEndsIn(28, 2) takes the third and fourth contract
        // and leaves the first two as they are.
        const auto rows = check().selectRows(
            u"SELECT NRO_CONT FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'F' AND IND_ACTI = 'A' "
            u"AND COD_TNOM IS NOT NULL ORDER BY NRO_CONT"_s,
            {}, QString());
        for (int i = 0; i < howMany; ++i) {
            ASSERT_LT(static_cast<std::size_t>(m_used), rows.rows.size());
            const QString contract = rows.rows[static_cast<std::size_t>(m_used++)].front().toString();
            data::TParams params;
            params.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(rtl::Date() + offset);
            params.CreateParam(data::ftString, u"C"_s, data::ptInput).setAsString(contract);
            check().ExecSQL(u"UPDATE NM_CONTR SET FEC_VENC = :D WHERE COD_EMPR = 1 AND NRO_CONT = :C"_s, params);
        }
    }

    // Adds a row rather than changing one, so it is called before the schedule has run. With
    // daysAgo 3, the days after that one up to today are still owed: three notice days.
    void lastSuccessfulRunWas(int daysAgo, const QString &periodType = u"T"_s)
    {
        check().ExecSQL(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI, FEC_ULTI) VALUES ('diaria', 1, '"_s
                        + periodType + u"', '"_s + QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate)
                        + u"')"_s);
    }

    // A column of the schedule's row.
    QString scheduleColumn(const QString &column)
    {
        // No row and a null column both come back as an empty string, so a test comparing with
        // QString() cannot tell a schedule that never ran from one that ran without filling the
        // column. The column name is pasted into the statement, as names cannot be bound, and so
        // comes from literals.
        const auto row = check().selectRows(
            u"SELECT "_s + column + u" FROM NM_PRGAV WHERE NOM_PROG = 'diaria' AND COD_EMPR = 1"_s, {}, QString());
        if (row.rows.empty() || row.rows.front().front().isNull())
            return QString();
        return row.rows.front().front().toString().trimmed();
    }
    // A run with failed notices leaves FEC_ULTI alone, yet may still close the day in FEC_HECH.
    // Tests that expect failures therefore look at both.
    QString lastSuccess() { return scheduleColumn(u"FEC_ULTI"_s); }
    QString dayDone() { return scheduleColumn(u"FEC_HECH"_s); }
    static QString today() { return QDate::currentDate().toString(Qt::ISODate); }

    bool waitForLog(const QString &text, int times = 1, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(ms)) {
            // Counts over the whole log so far, so times is a total since the file began: to wait
            // for a second report, ask for 2.
            if (linesWith(daemonLog(), text) >= times)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Waits on FEC_ULTI, so it times out after a run that left failed notices, even if the day is
    // closed. Tests with failing notices wait on the log or on FEC_HECH instead.
    bool waitForTodaysRun(int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(ms)) {
            if (lastSuccess() == QDate::currentDate().toString(Qt::ISODate))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The employees whose contract ends within [from, to] days from today.
    std::set<double> endingWithin(int from, int to)
    {
        // Both ends count: endingWithin(28, 30) takes contracts ending in 28, 29 and 30 days.
        // Contracts of the demo data that happen to fall in the range are included, so
        // expectations built on it stay exact.
        data::TParams params;
        params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(rtl::Date() + from);
        params.CreateParam(data::ftDateTime, u"T"_s, data::ptInput).setAsDateTime(rtl::Date() + to);
        std::set<double> codes;
        for (const auto &row :
             check()
                 .selectRows(u"SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'F' "
                             u"AND IND_ACTI = 'A' AND COD_TNOM IS NOT NULL AND FEC_VENC BETWEEN :F AND :T"_s,
                             params, QString())
                 .rows)
            codes.insert(row.front().toDouble());
        return codes;
    }

    std::set<double> ledgerEmployees()
    {
        std::set<double> codes;
        for (const auto &row : check().selectRows(u"SELECT DISTINCT COD_EMPL FROM NM_AVISO"_s, {}, QString()).rows)
            codes.insert(row.front().toDouble());
        return codes;
    }
    int count(const QString &statement)
    {
        return check().selectRows(statement, {}, QString()).rows.front().front().toInteger();
    }
    int outboxFiles() const { return static_cast<int>(QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files).size()); }
    // Counts occurrences of the text, not lines, so the text passed should appear at most once in
    // a line.
    static int linesWith(const QString &log, const QString &text) { return static_cast<int>(log.count(text)); }

private:
    int m_used = 0;
};

TEST_P(SchedulerTest, ThreeMissedNoticeDaysAreCaughtUpInOneRunAndTheNextTicksSendNothing)
{
    // The daemon last ran three days ago and was off since: the notice days
    // of yesterday's, the day before's and today's contracts were missed.
    lastSuccessfulRunWas(3);
    // The last run reached contracts ending 27 days from now, as three days ago they were 30 days
    // off. That leaves 28, 29 and 30 owed, while 27 and 31 stand just outside on either side.
    contractEndsIn(kDaysAhead - 3); // its notice day was that of the last run
    contractEndsIn(kDaysAhead - 2);
    contractEndsIn(kDaysAhead - 1);
    contractEndsIn(kDaysAhead);
    contractEndsIn(kDaysAhead + 1); // its notice day is tomorrow
    const std::set<double> missed = endingWithin(kDaysAhead - 2, kDaysAhead);
    ASSERT_GE(missed.size(), 3u);
    setServerSettings(settings());

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    ASSERT_TRUE(waitForTodaysRun()) << daemonLog().toStdString();

    EXPECT_EQ(ledgerEmployees(), missed) << "exactly the missed notice days, in one run\n" << daemonLog().toStdString();
    const int accepted = count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(outboxFiles(), accepted);
    // The run appears as a clerk's: under the schedule's user, its progress
    // rows cleared afterwards.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_RGPRO WHERE COD_PROG = 'VIrAradu'"_s), 0);

    // Further ticks: nothing more is sent, and the log has the one run.
    QThread::msleep(600);
    EXPECT_EQ(outboxFiles(), accepted);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO"_s), accepted);
    stopDaemon();
    const QString log = daemonLog();
    EXPECT_EQ(linesWith(log, u"programación diaria: empresa 1, Vencimiento de Contrato del "_s), 1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::number(accepted) + u" aceptados"_s)) << log.toStdString();
}

TEST_P(SchedulerTest, AfterALongOutageContractsThatHaveEndedGetNoNotice)
{
    // A run 40 days ago covered ends up to 10 days before today, so the owed range alone would
    // start 9 days back and take in the contract that ended 5 days ago. The expected set starts at
    // 0 instead, where the contract ending today still counts.
    lastSuccessfulRunWas(40);
    contractEndsIn(-5); // its notice day was missed, and it is over
    contractEndsIn(0);  // missed too, and it ends today
    const std::set<double> due = endingWithin(0, kDaysAhead);
    ASSERT_FALSE(due.empty());
    ASSERT_TRUE(endingWithin(-5, -5).size() >= 1u);
    setServerSettings(settings());

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    ASSERT_TRUE(waitForTodaysRun()) << daemonLog().toStdString();

    EXPECT_EQ(ledgerEmployees(), due) << daemonLog().toStdString();
}

TEST_P(SchedulerTest, TwoDaemonsOnOneDatabaseRunTheScheduleOnce)
{
    // Done for today while both start; then three days are missing, and
    // both see it at their next tick.
    lastSuccessfulRunWas(0);
    contractEndsIn(kDaysAhead - 2, 2);
    contractEndsIn(kDaysAhead, 2);
    setServerSettings(settings());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    DaemonProcess::Options second;
    second.listen = u"unix:"_s + folder().filePath(u"second.sock"_s);
    second.configFile = folder().filePath(u"Servidor.ini"_s);
    second.logFile = folder().filePath(u"second.log"_s);
    second.extraArguments = tickEvery100ms();
    second.environment = database().daemonEnvironment();
    ASSERT_TRUE(QFile::exists(second.configFile));
    DaemonProcess other(second);
    ASSERT_TRUE(other.started()) << other.failure().toStdString();
    // About three ticks for each daemon to find the day done. Setting FEC_ULTI back then makes the
    // schedule due for both at once, with the contracts at 28 and 30 days among those owed.
    QThread::msleep(300);
    check().ExecSQL(u"UPDATE NM_PRGAV SET FEC_ULTI = '"_s + QDate::currentDate().addDays(-3).toString(Qt::ISODate)
                    + u"'"_s);

    ASSERT_TRUE(waitForTodaysRun()) << daemonLog().toStdString();
    QThread::msleep(600);

    const int accepted = count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO"_s), accepted);
    EXPECT_EQ(outboxFiles(), accepted) << "no notice went twice";
    EXPECT_EQ(other.terminate(), 0);
    stopDaemon();
    QFile otherLog(second.logFile);
    ASSERT_TRUE(otherLog.open(QIODevice::ReadOnly));
    const QString logs = daemonLog() + QString::fromUtf8(otherLog.readAll());
    // Read over both logs together, since either daemon may have won. The one that lost can log a
    // line of its own, but with other words after the colon.
    EXPECT_EQ(linesWith(logs, u"programación diaria: empresa 1"_s), 1) << logs.toStdString();
}

TEST_P(SchedulerTest, ARunThatCannotStartIsTriedAgainAfterAWaitNotAtEveryTick)
{
    // The login fails, so the run never gets to its list. Such a failure is retried after a
    // minute, far longer than the 1.5 seconds of ticks watched here.
    setServerSettings(settings(u"no-es-la-clave"_s));

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    ASSERT_TRUE(waitForLog(u"programación diaria falló: "_s)) << daemonLog().toStdString();
    // Fifteen ticks more: no second attempt before its minute.
    QThread::msleep(1500);
    stopDaemon();

    const QString log = daemonLog();
    EXPECT_EQ(linesWith(log, u"programación diaria falló: Error al iniciar sesión: "_s), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(u"; se reintenta a las "_s) && log.contains(u" (en 1 minuto)"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"no-es-la-clave"_s)) << "the password is never logged";
    EXPECT_EQ(lastSuccess(), QString());
    EXPECT_EQ(outboxFiles(), 0);
}

TEST_P(SchedulerTest, NoticesThatFailForGoodGoToTheErrorLogOnceADay)
{
    // The letters come back with a logo that cannot be read, so every
    // employee of the list fails, and will until the row is mended.
    check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'S', IMG_LOGO = 'S', RUT_LOGO = '/no/existe/logo.png'"_s);
    contractEndsIn(kDaysAhead);
    setServerSettings(settings());

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    const QString done = u"programación diaria: terminada por hoy con avisos pendientes: empresa 1, "
                         u"Vencimiento de Contrato del "_s;
    ASSERT_TRUE(waitForLog(done)) << daemonLog().toStdString();
    QThread::msleep(1500);
    EXPECT_EQ(linesWith(daemonLog(), u"programación diaria"_s), 1) << "one run today\n" << daemonLog().toStdString();
    // The day is closed although nothing was accepted: these failures need a change of data, so
    // trying again on the same day could not help. FEC_ULTI stays empty, so the day does not pass
    // for a success.
    EXPECT_EQ(dayDone(), today());
    EXPECT_EQ(lastSuccess(), QString()) << "not every notice was accepted";

    // The next day (as the row has it) the same failures are reported again.
    check().ExecSQL(u"UPDATE NM_PRGAV SET FEC_HECH = '"_s + QDate::currentDate().addDays(-1).toString(Qt::ISODate)
                    + u"'"_s);
    ASSERT_TRUE(waitForLog(done, 2)) << daemonLog().toStdString();
    stopDaemon();

    const QString log = daemonLog();
    EXPECT_TRUE(log.contains(u"fallan hasta que se corrijan sus datos"_s)) << log.toStdString();
    EXPECT_EQ(outboxFiles(), 0);
    // Each run's errors under its own log number, user and program.
    const auto rows = check().selectRows(
        u"SELECT RMT_LOGP, COD_USUA, COD_PROG, TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1 ORDER BY RMT_LOGP"_s, {},
        QString());
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_NE(rows.rows[0][0].toInteger(), rows.rows[1][0].toInteger());
    for (const auto &row : rows.rows) {
        EXPECT_EQ(row[1].toString().trimmed(), kUser);
        EXPECT_EQ(row[2].toString().trimmed().toUpper(), u"VIRARADU"_s);
        EXPECT_TRUE(row[3].toString().contains(u"no se pudo leer la imagen de logo de la carta"_s))
            << row[3].toString().toStdString();
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_LOGPR WHERE COD_EMPR = 1"_s), 2);
}

TEST_P(SchedulerTest, OneNoticeThatCannotGoTodayEndsTheDayNotEveryTick)
{
    // Any one of these used to make the schedule run again at every tick.
    struct Case
    {
        // what names the case in failures, change is SQL with %1 for the contract number where it
        // needs one, and reported is a piece of the error text the case must leave.
        const char *what;
        QString change;
        QString reported;
    };
    const Case cases[] = {
        {"an employee without a mailbox",
         u"UPDATE BI_EMPLE SET BOX_MAIL = NULL WHERE COD_EMPR = 1 AND COD_EMPL = (SELECT COD_EMPL FROM NM_CONTR "
         u"WHERE COD_EMPR = 1 AND NRO_CONT = '%1')"_s,
         u"el empleado no tiene dirección de correo"_s},
        {"an unknown merge field", u"UPDATE NM_CVCON SET TEX_CORR = 'Hola [CAMPO_RARO]' WHERE TIP_PERI = 'T'"_s,
         u"Campo de combinación desconocido: [CAMPO_RARO]"_s},
        {"a notice handed over whose answer never came",
         u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, EST_AVIS, "
         u"IDE_MENS, NUM_INTE, FEC_CREA) SELECT C.COD_EMPR, C.COD_EMPL, C.NRO_CONT, 'T', C.FEC_VENC, B.BOX_MAIL, 'E', "
         u"'H', 'perdido@zelmar.test', 1, C.FEC_VENC FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR "
         u"AND B.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = 1 AND C.NRO_CONT = '%1'"_s,
         u"entregado sin confirmación (mensaje <perdido@zelmar.test>)"_s},
    };
    // The same query and order as in contractEndsIn(), whose first call takes the first row, so
    // rows.front() is the very contract moved next.
    const auto rows = check().selectRows(
        u"SELECT NRO_CONT FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'F' AND IND_ACTI = 'A' "
        u"AND COD_TNOM IS NOT NULL ORDER BY NRO_CONT"_s,
        {}, QString());
    contractEndsIn(kDaysAhead);
    const QString contract = rows.rows.front().front().toString().trimmed();
    setServerSettings(settings());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts as on a fresh day: a row closed today would keep the daemon from
        // running, and old ledger or error rows would spoil the counts. Removing the log file does
        // the same for the text.
        check().ExecSQL(u"DELETE FROM NM_PRGAV"_s);
        check().ExecSQL(u"DELETE FROM NM_AVISO"_s);
        check().ExecSQL(u"DELETE FROM GN_DLOGE"_s);
        const auto undo = check().selectRows(u"SELECT TEX_CORR FROM NM_CVCON WHERE COD_EMPR = 1 AND TIP_PERI = 'T'"_s,
                                             {}, QString());
        // Comes after contractEndsIn(), because the third case copies FEC_VENC into FEC_AVIS and
        // has to describe the same notice the run would send.
        check().ExecSQL(c.change.arg(contract));
        QFile::remove(daemonLogFile());

        ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
        ASSERT_TRUE(waitForLog(u"programación diaria: terminada por hoy con avisos pendientes: "_s))
            << daemonLog().toStdString();
        QThread::msleep(1000);
        stopDaemon();
        const QString log = daemonLog();
        EXPECT_EQ(linesWith(log, u"programación diaria"_s), 1) << log.toStdString();
        EXPECT_EQ(dayDone(), today());
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1"_s), 1);
        const auto logged = check().selectRows(u"SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1"_s, {}, QString());
        ASSERT_EQ(logged.rows.size(), 1u);
        EXPECT_TRUE(logged.rows.front().front().toString().contains(c.reported))
            << logged.rows.front().front().toString().toStdString();

        data::TParams params;
        // The saved text goes back as a bound memo value, so quotes or line breaks in it cannot
        // upset the statement. The mailbox below gets an address made from the employee code,
        // since the next case only needs one to be there.
        params.CreateParam(data::ftMemo, u"T"_s, data::ptInput).setAsString(undo.rows.front().front().toString());
        check().ExecSQL(u"UPDATE NM_CVCON SET TEX_CORR = :T WHERE COD_EMPR = 1 AND TIP_PERI = 'T'"_s, params);
        check().ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = 'x' || COD_EMPL || '@andina.com.co' WHERE BOX_MAIL IS NULL"_s);
    }
}

TEST_P(SchedulerTest, TemporaryFailuresAreTriedAgainAfterAWaitThatDoublesUpToAnHour)
{
    // The scheduler in this process, on a clock of the test's, over a mail
    // server that is not there.
    int port = 0;
    {
        // Starting a server and letting it go at the end of the block gives a port that was free a
        // moment ago, so connections to it should be refused.
        testing_notices::MailServer probe(folder().filePath(u"sonda"_s), {});
        port = probe.port();
    }
    appserver::ServerConfig config = database().serverConfig();
    config.mail.delivery = appserver::ServerConfig::Mail::Delivery::Smtp;
    config.mail.host = u"127.0.0.1"_s;
    config.mail.port = port;
    config.mail.sender = u"avisos@zelmar.test"_s;
    contractEndsIn(kDaysAhead);
    appserver::Schedule schedule;
    schedule.name = u"diaria"_s;
    schedule.company = 1;
    schedule.time = QTime(0, 0);
    schedule.daysAhead = kDaysAhead;
    schedule.alias = kAlias;
    schedule.user = kUser;
    schedule.password = kPassword;
    std::mutex mutex;
    QDateTime now(QDate::currentDate(), QTime(6, 0));
    QStringList log;
    appserver::Scheduler scheduler(
        config, {schedule},
        [&](const QString &line) {
            const std::lock_guard lock(mutex);
            log.append(line);
        },
        [&] {
            const std::lock_guard lock(mutex);
            return now;
        });
    // Sets the clock to so many seconds after 06:00, ticks once and returns the total of log
    // lines. The lock is let go before tick() because both callbacks take the same mutex, which
    // one thread must not lock twice; holding it could hang the test.
    const auto at = [&](qint64 seconds) {
        {
            const std::lock_guard lock(mutex);
            now = QDateTime(QDate::currentDate(), QTime(6, 0)).addSecs(seconds);
        }
        scheduler.tick();
        const std::lock_guard lock(mutex);
        return log.size();
    };

    // Each attempt adds one line, so the count tells whether a tick tried. The first try at 06:00
    // fails and sets the next for 06:01; the tick at 30 seconds must do nothing.
    ASSERT_EQ(at(0), 1);
    EXPECT_TRUE(log.back().contains(u"no se pudo enviar"_s)) << log.back().toStdString();
    EXPECT_TRUE(log.back().endsWith(u"se reintenta a las 06:01:00 (en 1 minuto)"_s)) << log.back().toStdString();
    EXPECT_EQ(at(30), 1) << "not before its minute";
    // The second failure at 60 seconds asks for 2 minutes, so the next try is due at 60 + 120 =
    // 180: not yet at 179, but at 180.
    EXPECT_EQ(at(60), 2);
    EXPECT_TRUE(log.back().endsWith(u"(en 2 minutos)"_s)) << log.back().toStdString();
    EXPECT_EQ(at(179), 2);
    EXPECT_EQ(at(180), 3);
    EXPECT_TRUE(log.back().endsWith(u"(en 4 minutos)"_s)) << log.back().toStdString();
    // 8, 16, 32, then an hour each time.
    qint64 t = 180 + 4 * 60;
    // Starts at 180 + 240 = 420 seconds. The tries fall at 420, 900, 1860, 3780 and 7380; after 32
    // minutes doubling would give 64, and the limit makes it 60. Each round also ticks one second
    // before the next try to see that nothing happens.
    for (const int minutes : {8, 16, 32, 60, 60}) {
        const int before = at(t);
        EXPECT_TRUE(log.back().endsWith(u"(en "_s + QString::number(minutes) + u" minutos)"_s))
            << log.back().toStdString();
        EXPECT_EQ(at(t + 60LL * minutes - 1), before);
        t += 60LL * minutes;
    }
    EXPECT_EQ(lastSuccess(), QString());
    EXPECT_EQ(dayDone(), QString()) << "temporary failures leave the day open";
}

TEST_P(SchedulerTest, ANoticeAnotherRunHasInHandKeepsTheDayOpenWithoutAnError)
{
    // A clerk's run in this very process is handing over one of the
    // schedule's notices right now.
    appserver::ServerConfig config = database().serverConfig();
    config.mail.outboxFolder = outbox();
    config.mail.sender = u"avisos@zelmar.test"_s;
    // Moved before the ledger row is made, since the row copies FEC_VENC into FEC_AVIS and must
    // match the notice the schedule will look for.
    contractEndsIn(kDaysAhead);
    const QString contract =
        check()
            .selectRows(u"SELECT NRO_CONT FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'F' AND IND_ACTI = 'A' "
                        u"AND COD_TNOM IS NOT NULL ORDER BY NRO_CONT"_s,
                        {}, QString())
            .rows.front()
            .front()
            .toString()
            .trimmed();
    data::TParams params;
    // SER_RECL names this living process as the one that claimed the row. Together with a claim
    // time of now, that sets it apart from the 'H' row of the earlier test, whose answer never
    // came and which is reported as an error.
    params.CreateParam(data::ftString, u"P"_s, data::ptInput).setAsString(notices::thisProcess());
    params.CreateParam(data::ftDateTime, u"T"_s, data::ptInput).setAsDateTime(rtl::Now());
    params.CreateParam(data::ftString, u"C"_s, data::ptInput).setAsString(contract);
    check().ExecSQL(u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, "
                    u"EST_AVIS, IDE_MENS, NUM_INTE, RMT_IPRO, FEC_CREA, FEC_RECL, SER_RECL) SELECT C.COD_EMPR, "
                    u"C.COD_EMPL, C.NRO_CONT, 'T', C.FEC_VENC, B.BOX_MAIL, 'E', 'H', 'en-curso@zelmar.test', 1, 90001, "
                    u":T, :T, :P FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_EMPL "
                    u"AND C.COD_EMPR = 1 AND C.NRO_CONT = :C"_s,
                    params);
    appserver::Schedule schedule;
    schedule.name = u"diaria"_s;
    schedule.company = 1;
    schedule.time = QTime(0, 0);
    schedule.daysAhead = kDaysAhead;
    schedule.alias = kAlias;
    schedule.user = kUser;
    schedule.password = kPassword;
    QStringList log;
    appserver::Scheduler scheduler(config, {schedule}, [&](const QString &line) { log.append(line); });

    scheduler.tick();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.back().contains(u"1 en curso en otra ejecución"_s)) << log.back().toStdString();
    EXPECT_TRUE(log.back().contains(u"se reintenta a las "_s)) << log.back().toStdString();
    EXPECT_EQ(dayDone(), QString()) << "that run may still fail it";
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 AND TXT_ERRO LIKE '%sin confirmación%'"_s), 0);
    EXPECT_GT(outboxFiles(), 0) << "the rest went";
}

TEST_P(SchedulerTest, AfterTheDaemonIsKilledMidRunTheNextOneTakesTheScheduleAtOnce)
{
    testing_notices::MailServer::Options slow;
    // The delay stretches the run so that the kill lands in the middle, with two messages in and
    // others still to go.
    slow.delay = 0.2;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(startRunUntil(mail, Listen::Tcp, 2));
    daemon().kill();
    ASSERT_FALSE(scheduleColumn(u"SER_BLOQ"_s).isEmpty()) << "the killed run's lock row stays";

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp, tickEvery100ms()));
    QElapsedTimer timer;
    timer.start();
    // Waits for FEC_HECH, not FEC_ULTI: a message in hand at the kill may stay as handed over
    // without an answer, and then the day can be closed but is no full success.
    while (dayDone() != today() && !timer.hasExpired(30000))
        QThread::msleep(50);
    stopDaemon();
    const QString log = daemonLog();
    EXPECT_EQ(dayDone(), today()) << log.toStdString();
    if (GetParam() == testing_db::Backend::SQLite) {
        // PostgreSQL ends the killed daemon's advisory lock with its connection.
        EXPECT_TRUE(log.contains(u"quedó de un proceso que ya no existe; se libera"_s)) << log.toStdString();
    }
    // Each notice has ended as accepted or as handed over; a row in another state would mean that
    // something the killed run had begun was not picked up by the next one.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS NOT IN ('A', 'H')"_s), 0);
    EXPECT_GT(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s), 0);
}

TEST_P(SchedulerTest, WhileOneDaemonRunsAScheduleItKeepsItsLockFreshAndTheOtherSaysWhyItWaits)
{
    testing_notices::MailServer::Options slow;
    slow.delay = 0.25;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(startRunUntil(mail, Listen::Unix, 1));
    // Read while the first daemon is sending, to be compared after the wait below. The holder text
    // has the process number between colons, which ties the lock to that daemon.
    const QString holder = scheduleColumn(u"SER_BLOQ"_s);
    const QString refreshed = scheduleColumn(u"FEC_BLOQ"_s);
    EXPECT_TRUE(holder.contains(u':' + QString::number(daemon().pid()) + u':')) << holder.toStdString();

    DaemonProcess::Options second;
    second.listen = u"unix:"_s + folder().filePath(u"second.sock"_s);
    second.configFile = folder().filePath(u"Servidor.ini"_s);
    second.logFile = folder().filePath(u"second.log"_s);
    second.extraArguments = tickEvery100ms();
    second.environment = database().daemonEnvironment();
    DaemonProcess other(second);
    ASSERT_TRUE(other.started()) << other.failure().toStdString();
    QThread::msleep(1500);
    ASSERT_TRUE(daemon().running());
    // The wait of 1.5 seconds is longer than one second, so a time kept to the second has moved on
    // as well. The two are compared as text, which works because the year comes first.
    EXPECT_GT(scheduleColumn(u"FEC_BLOQ"_s), refreshed) << "refreshed at every tick while it runs";
    EXPECT_EQ(scheduleColumn(u"SER_BLOQ"_s), holder);

    QElapsedTimer timer;
    timer.start();
    while (lastSuccess() != today() && !timer.hasExpired(60000))
        QThread::msleep(50);
    EXPECT_EQ(lastSuccess(), today());
    EXPECT_EQ(other.terminate(), 0);
    stopDaemon();
    QFile otherLog(second.logFile);
    ASSERT_TRUE(otherLog.open(QIODevice::ReadOnly));
    const QString waiting = QString::fromUtf8(otherLog.readAll());
    EXPECT_TRUE(waiting.contains(u"programación diaria: no se ejecuta ahora: la está ejecutando "_s + holder))
        << waiting.toStdString();
    EXPECT_EQ(linesWith(daemonLog() + waiting, u"programación diaria: empresa 1"_s), 1);
    EXPECT_EQ(static_cast<int>(mail.files().size()), count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s));
}

TEST_P(SchedulerTest, ALockRowNotRefreshedForThreeTicksIsTakenOver)
{
    lastSuccessfulRunWas(1);
    contractEndsIn(kDaysAhead);
    // The lock names another machine and was refreshed 10 seconds ago; three ticks of 100 ms are
    // 0.3 seconds, so it counts as abandoned. The update needs the row that lastSuccessfulRunWas()
    // added.
    check().ExecSQL(u"UPDATE NM_PRGAV SET SER_BLOQ = 'otra-maquina:4242:77', FEC_BLOQ = '"_s
                    + QDateTime::currentDateTime().addSecs(-10).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"'"_s);
    setServerSettings(settings());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    ASSERT_TRUE(waitForTodaysRun()) << daemonLog().toStdString();
    EXPECT_EQ(scheduleColumn(u"SER_BLOQ"_s), QString()) << "released after the run";
}

TEST_P(SchedulerTest, AProbationScheduleCatchesUpEachMissedDayWithThatDaysList)
{
    // The daemon last ran 20 days ago. Of the days it was off, one
    // employee's notice was due 2 days ago (the probation still runs: sent
    // now), another's 15 days ago (the probation has ended: named as not
    // notified).
    const int days = count(u"SELECT NUM_DIAS FROM NM_CVCON WHERE COD_EMPR = 1 AND TIP_PERI = 'A'"_s);
    // Works backwards: gives the hire date for which the notice falls due on asOf, with the
    // probation days taken from NM_CVCON and the working days from the company's calendar. A day
    // without a calendar row counts as not worked.
    const auto hiredFor = [&](rtl::TDateTime asOf) {
        return rtl::ProbationHireDate(days, asOf, [&](rtl::TDateTime day) {
            data::TParams q;
            q.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(day);
            const auto found = check().selectRows(
                u"SELECT IND_LABO FROM GN_CALEN WHERE COD_EMPR = 1 AND FEC_CALE = :D"_s, q, QString());
            return !found.rows.empty() && found.rows.front().front().toString() == u"S"_s;
        });
    };
    const auto contracts = check().selectRows(
        u"SELECT NRO_CONT, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'I' AND IND_ACTI = 'A' "
        u"ORDER BY NRO_CONT"_s,
        {}, QString());
    ASSERT_GE(contracts.rows.size(), 2u);
    // Stores the hire date in the i-th contract and returns its employee, the key for the ledger
    // checks below. Indexes 0 and 1 are covered by the size check above.
    const auto hire = [&](std::size_t i, rtl::TDateTime when) {
        data::TParams p;
        p.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(when);
        p.CreateParam(data::ftString, u"C"_s, data::ptInput).setAsString(contracts.rows[i][0].toString());
        check().ExecSQL(u"UPDATE NM_CONTR SET FEC_INGR = :D WHERE COD_EMPR = 1 AND NRO_CONT = :C"_s, p);
        return contracts.rows[i][1].toDouble();
    };
    const double late = hire(0, hiredFor(rtl::Date() - 15));
    const double due = hire(1, hiredFor(rtl::Date() - 2));
    lastSuccessfulRunWas(20, u"A"_s);
    setServerSettings(settings(kPassword, u"Adaptacion"_s));

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    ASSERT_TRUE(waitForTodaysRun()) << daemonLog().toStdString();
    stopDaemon();

    const std::set<double> noticed = ledgerEmployees();
    EXPECT_TRUE(noticed.count(due)) << daemonLog().toStdString();
    EXPECT_FALSE(noticed.count(late));
    const QString log = daemonLog();
    // A last run 20 days ago makes the day 19 days ago the first one owed, and so the start of the
    // range in the log.
    EXPECT_TRUE(log.contains(u"Periodo de Adaptación de los días del "_s
                             + QDate::currentDate().addDays(-19).toString(Qt::ISODate)))
        << log.toStdString();
    const auto logged = check().selectRows(u"SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1"_s, {}, QString());
    // The run has counted as a success by now, so an employee who can no longer be told in time
    // does not hold it back and is named in the error log instead.
    ASSERT_EQ(logged.rows.size(), 1u);
    EXPECT_TRUE(logged.rows.front().front().toString().contains(u"Empleado "_s + QString::number(late, 'f', 0)))
        << logged.rows.front().front().toString().toStdString();
    EXPECT_TRUE(logged.rows.front().front().toString().contains(u"no se avisó a tiempo"_s));
}

// SIGTERM while the daily run is sending: the run ends after the employee in
// hand and the daemon soon after; what went is recorded as accepted, nothing
// is left handing over, the day is not marked done and the log says why.
TEST_P(SchedulerTest, SigtermStopsTheDailyRunAfterTheEmployeeInHand)
{
    contractEndsIn(kDaysAhead, 6);
    testing_notices::MailServer::Options slow;
    slow.delay = 0.3;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    QString smtp = settings();
    // Puts the mail server's keys right after the heading. The Carpeta line from settings() stays
    // in the section, with Entrega=SMTP choosing the delivery.
    smtp.replace(u"[Correo]\n"_s,
                 u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(mail.port())
                     + u"\nRemitente=avisos@zelmar.test\n"_s);
    setServerSettings(smtp);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    QElapsedTimer timer;
    timer.start();
    // The first message shows that the run is under way; with the server's delay on the others,
    // SIGTERM should arrive while some are still to come.
    while (mail.files().isEmpty() && !timer.hasExpired(30000))
        QThread::msleep(10);
    ASSERT_FALSE(mail.files().isEmpty()) << daemonLog().toStdString();
    EXPECT_EQ(daemon().terminate(), 0);

    const QString log = daemonLog();
    EXPECT_EQ(linesWith(log, u"programación diaria detenida con el servidor: "_s), 1) << log.toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'H'"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s), static_cast<int>(mail.files().size()));
    // Strictly fewer employees than are due shows that the run was cut short; had it finished
    // first, the test would say nothing about stopping.
    EXPECT_LT(ledgerEmployees().size(), endingWithin(0, kDaysAhead).size());
    EXPECT_EQ(lastSuccess(), QString());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_RGPRO WHERE COD_PROG = 'VIrAradu'"_s), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchedulerTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
