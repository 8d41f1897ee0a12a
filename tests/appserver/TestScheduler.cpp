// The daemon's daily notice runs: the real zelmar-appserverd with a
// schedule in its Servidor.ini, ticking every 100 ms instead of every
// minute, over a demo database, delivering to an outbox folder.

#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/DaemonProcess.h"
#include "tests/appserver/notices/NoticeTestSupport.h"

#include "platform/rtl/DateTime.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

constexpr int kDaysAhead = 30;

class SchedulerTest : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_check = database().connect(u"DBSchedulerCheck"_s);
        // Letters need a renderer the daemon is not given here.
        m_check->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
    }
    void TearDown() override
    {
        m_check.reset();
        AppServerTestBase::TearDown();
    }

    data::TADConnection &check() { return *m_check; }
    QString outbox() const { return folder().filePath(u"Salida"_s); }

    QString settings(const QString &password = kPassword) const
    {
        return u"[Correo]\nCarpeta="_s + outbox() + u"\n\n[Programacion diaria]\nEmpresa=1\nLista=Vencimiento\n"_s
            + u"Hora=00:00\nDias="_s + QString::number(kDaysAhead) + u"\nAlias="_s + kAlias + u"\nUsuario="_s + kUser
            + u"\nPassword="_s + password + u"\n"_s;
    }
    static QStringList tickEvery100ms() { return {u"--intervalo-programacion"_s, u"100"_s}; }

    // Fixed-term contracts of company 1 (of a payroll type, as the list asks)
    // that end `offset` days from today.
    void contractEndsIn(int offset, int howMany = 1)
    {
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

    void lastSuccessfulRunWas(int daysAgo)
    {
        check().ExecSQL(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI, FEC_ULTI) VALUES ('diaria', 1, 'T', '"_s
                        + QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate) + u"')"_s);
    }

    QString lastSuccess()
    {
        const auto row = check().selectRows(
            u"SELECT FEC_ULTI FROM NM_PRGAV WHERE NOM_PROG = 'diaria' AND COD_EMPR = 1 AND TIP_PERI = 'T'"_s, {},
            QString());
        if (row.rows.empty() || row.rows.front().front().isNull())
            return QString();
        return row.rows.front().front().toString().trimmed();
    }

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
        data::TParams params;
        params.CreateParam(data::ftDateTime, u"F"_s, data::ptInput).setAsDateTime(rtl::Date() + from);
        params.CreateParam(data::ftDateTime, u"T"_s, data::ptInput).setAsDateTime(rtl::Date() + to);
        std::set<double> codes;
        for (const auto &row : check()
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
    int outboxFiles() const
    {
        return static_cast<int>(QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files).size());
    }
    static int linesWith(const QString &log, const QString &text)
    {
        return static_cast<int>(log.count(text));
    }

private:
    std::unique_ptr<data::TADConnection> m_check;
    int m_used = 0;
};

TEST_P(SchedulerTest, ThreeMissedNoticeDaysAreCaughtUpInOneRunAndTheNextTicksSendNothing)
{
    // The daemon last ran three days ago and was off since: the notice days
    // of yesterday's, the day before's and today's contracts were missed.
    lastSuccessfulRunWas(3);
    contractEndsIn(kDaysAhead - 3);  // its notice day was that of the last run
    contractEndsIn(kDaysAhead - 2);
    contractEndsIn(kDaysAhead - 1);
    contractEndsIn(kDaysAhead);
    contractEndsIn(kDaysAhead + 1);  // its notice day is tomorrow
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
    EXPECT_EQ(linesWith(log, u"programación diaria: empresa 1, Vencimiento de Contrato del "_s), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::number(accepted) + u" aceptados"_s)) << log.toStdString();
}

TEST_P(SchedulerTest, AfterALongOutageContractsThatHaveEndedGetNoNotice)
{
    lastSuccessfulRunWas(40);
    contractEndsIn(-5);  // its notice day was missed, and it is over
    contractEndsIn(0);   // missed too, and it ends today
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
    EXPECT_EQ(linesWith(logs, u"programación diaria: empresa 1"_s), 1) << logs.toStdString();
}

TEST_P(SchedulerTest, AFailedRunIsRetriedAtTheNextTickAndReported)
{
    setServerSettings(settings(u"no-es-la-clave"_s));

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    QElapsedTimer timer;
    timer.start();
    while (linesWith(daemonLog(), u"programación diaria falló: "_s) < 2 && !timer.hasExpired(30000))
        QThread::msleep(50);

    const QString log = daemonLog();
    EXPECT_GE(linesWith(log, u"programación diaria falló: Error al iniciar sesión: "_s), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(u"se reintenta en el próximo ciclo"_s));
    EXPECT_FALSE(log.contains(u"no-es-la-clave"_s)) << "the password is never logged";
    EXPECT_EQ(lastSuccess(), QString());
    EXPECT_EQ(outboxFiles(), 0);
}

TEST_P(SchedulerTest, NoticesThatFailGoToTheErrorLogLikeAClerksAndTheRunIsTriedAgain)
{
    // The letters come back with a logo that cannot be read, so every
    // employee of the list fails.
    check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'S', IMG_LOGO = 'S', RUT_LOGO = '/no/existe/logo.png'"_s);
    contractEndsIn(kDaysAhead);
    setServerSettings(settings());

    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    QElapsedTimer timer;
    timer.start();
    while (linesWith(daemonLog(), u"programación diaria falló: empresa 1"_s) < 2 && !timer.hasExpired(30000))
        QThread::msleep(50);
    stopDaemon();

    const QString log = daemonLog();
    EXPECT_GE(linesWith(log, u"programación diaria falló: empresa 1, Vencimiento de Contrato del "_s), 2)
        << log.toStdString();
    EXPECT_EQ(lastSuccess(), QString());
    EXPECT_EQ(outboxFiles(), 0);
    // Each attempt's errors under its own log number, user and program.
    const auto rows = check().selectRows(
        u"SELECT RMT_LOGP, COD_USUA, COD_PROG, TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1 ORDER BY RMT_LOGP"_s, {},
        QString());
    ASSERT_GE(rows.rows.size(), 2u);
    for (const auto &row : rows.rows) {
        EXPECT_EQ(row[1].toString().trimmed(), kUser);
        EXPECT_EQ(row[2].toString().trimmed().toUpper(), u"VIRARADU"_s);
        EXPECT_TRUE(row[3].toString().contains(u"no se pudo leer la imagen de logo de la carta"_s))
            << row[3].toString().toStdString();
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_LOGPR WHERE COD_EMPR = 1"_s), static_cast<int>(rows.rows.size()));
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
    smtp.replace(u"[Correo]\n"_s, u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                       + QString::number(mail.port()) + u"\nRemitente=avisos@zelmar.test\n"_s);
    setServerSettings(smtp);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, tickEvery100ms()));
    QElapsedTimer timer;
    timer.start();
    while (mail.files().isEmpty() && !timer.hasExpired(30000))
        QThread::msleep(10);
    ASSERT_FALSE(mail.files().isEmpty()) << daemonLog().toStdString();
    EXPECT_EQ(daemon().terminate(), 0);

    const QString log = daemonLog();
    EXPECT_EQ(linesWith(log, u"programación diaria detenida con el servidor: "_s), 1) << log.toStdString();
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'H'"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s), static_cast<int>(mail.files().size()));
    EXPECT_LT(ledgerEmployees().size(), endingWithin(0, kDaysAhead).size());
    EXPECT_EQ(lastSuccess(), QString());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_RGPRO WHERE COD_PROG = 'VIrAradu'"_s), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchedulerTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
