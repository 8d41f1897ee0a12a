// The daily summary of the contracts at risk of renewal by default: mailed
// by a schedule with Resumen=Si after its run to the company's further
// recipients, once a day whatever the ticks and the runs of the day, and not
// at all when nothing is at risk. In-process on a clock of the test's and
// through the real daemon, on every backend.

#include "appserver/VIrAraduServer.h"
#include "appserver/daemon/Scheduler.h"
#include "appserver/notices/RiskSummary.h"
#include "appserver/notices/Archive.h"
#include "appserver/notices/Proof.h"
#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/DaemonProcess.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// Puts one contract at a known distance from its notice deadline, lets a schedule run and reads
// back what was sent. The runs go through a Scheduler on a clock variable, through the daemon, or
// straight through sendRiskSummary(). The outcome is judged from places that must agree: the
// NM_AVISO rows of type 'R', the archived message behind an accepted row, and the run's log. The
// database has to be created before the checking connection is opened on it. The history fixture
// compares the mail with the server's own list instead.
class RiskSummaryTest : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_check = database().connect(u"DBSummaryCheck"_s);
        m_check->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
        // No contract of the demo data at risk but the test's own.
        data::TParams far;
        // 300 days leaves these contracts far outside the offsets the tests use, the largest being
        // 50, so the count of contracts at risk is that of contractEndsIn() alone.
        far.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(rtl::Date() + 300);
        m_check->ExecSQL(u"UPDATE NM_CONTR SET FEC_VENC = :D WHERE TIP_CONT = 'F'"_s, far);
    }
    // The checking connection came last in SetUp and goes first here, so that it is gone before
    // the base class takes down what it rests on.
    void TearDown() override
    {
        m_check.reset();
        AppServerTestBase::TearDown();
    }
    data::TADConnection &check() { return *m_check; }
    QString outbox() const { return folder().filePath(u"Salida"_s); }
    QString archive() const { return folder().filePath(u"Archivo"_s); }

    // One contract of company 1 (of a payroll type, as the list asks) that
    // ends `offset` days from today; its employee.
    QString contractEndsIn(int offset)
    {
        const auto rows = check().selectRows(
            u"SELECT NRO_CONT, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'F' AND IND_ACTI = 'A' "
            u"AND COD_TNOM IS NOT NULL ORDER BY NRO_CONT"_s,
            {}, QString());
        EXPECT_FALSE(rows.rows.empty());
        data::TParams params;
        params.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(rtl::Date() + offset);
        params.CreateParam(data::ftString, u"C"_s, data::ptInput).setAsString(rows.rows.front()[0].toString());
        check().ExecSQL(u"UPDATE NM_CONTR SET FEC_VENC = :D WHERE COD_EMPR = 1 AND NRO_CONT = :C"_s, params);
        return QString::number(rows.rows.front()[1].toInteger());
    }
    int count(const QString &statement)
    {
        return check().selectRows(statement, {}, QString()).rows.front().front().toInteger();
    }
    // Counts the rows of type 'R' in whatever state, so a second summary that was tried and not
    // accepted would show up here too.
    int summaries() { return count(u"SELECT COUNT(*) FROM NM_AVISO WHERE TIP_PERI = 'R'"_s); }
    // The text of each summary accepted, from the archive.
    QStringList summaryTexts()
    {
        QStringList texts;
        const notices::Archive files(archive());
        // Ordered by FEC_AVIS, the texts run from the oldest day to the newest, which lets the
        // tests take front() for the first summary and back() for the latest.
        const data::DataPacket accepted = check().selectRows(
            u"SELECT IDE_MENS, SHA_MENS, DIR_DEST FROM NM_AVISO WHERE TIP_PERI = 'R' AND EST_AVIS = 'A' "
            u"ORDER BY FEC_AVIS"_s,
            {}, QString());
        for (const auto &row : accepted.rows) {
            QFile f(files.fileFor(1, row[0].toString().trimmed()));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            const QByteArray bytes = f.readAll();
            // The hash ties the ledger to the archive: the file must hold the very bytes whose
            // hash the row recorded, not merely a message under the same name.
            EXPECT_EQ(notices::Archive::sha256(bytes), row[1].toString().trimmed());
            EXPECT_EQ(row[2].toString().trimmed(), u"nomina@andina.com.co"_s);
            texts.append(notices::messageText(bytes));
        }
        return texts;
    }
    appserver::ServerConfig config()
    {
        appserver::ServerConfig config = database().serverConfig();
        config.mail.outboxFolder = outbox();
        config.mail.archiveFolder = archive();
        config.mail.sender = u"avisos@zelmar.test"_s;
        return config;
    }
    static appserver::Schedule schedule()
    {
        appserver::Schedule s;
        s.name = u"diaria"_s;
        s.company = 1;
        // Midnight is past at whatever time of day a test ticks, so the first tick of a day
        // already finds the schedule due.
        s.time = QTime(0, 0);
        s.daysAhead = 30;
        s.alias = kAlias;
        s.user = kUser;
        s.password = kPassword;
        s.summary = true;
        return s;
    }

private:
    std::unique_ptr<data::TADConnection> m_check;
};

// Covers three repeats in turn: more ticks on one day, the same day's run done over, and the
// following day. The first two must leave one summary, the third must bring exactly one more.
TEST_P(RiskSummaryTest, OneSummaryADayWhateverTheTicksAndTheRuns)
{
    const QString employee = contractEndsIn(35); // pendiente: its last day is 5 days ahead
    QDateTime now(QDate::currentDate(), QTime(8, 0));
    QStringList log;
    // Both callbacks hold references to locals, so now and log are declared before the scheduler
    // and outlive it. Moving now is all it takes to move the scheduler's clock.
    appserver::Scheduler scheduler(
        config(), {schedule()}, [&](const QString &line) { log.append(line); }, [&] { return now; });
    for (int i = 0; i < 5; ++i) {
        scheduler.tick();
        now = now.addSecs(60);
    }
    EXPECT_EQ(summaries(), 1) << log.join(u'\n').toStdString();
    QStringList texts = summaryTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().contains(u"pendiente  vence "_s)) << texts.front().toStdString();
    // 35 days to the end less 30 of notice leaves 5. The space after the employee code keeps code
    // 12, say, from matching 123.
    EXPECT_TRUE(texts.front().contains(u"(faltan 5 días)  "_s + employee + u' ')) << texts.front().toStdString();
    EXPECT_EQ(log.filter(u"resumen de plazos de preaviso: 1 contratos en riesgo, enviado a 1"_s).size(), 1)
        << log.join(u'\n').toStdString();

    // The day's run again (a second daemon, the day's row lost): the ledger
    // keeps the summary from going twice.
    check().ExecSQL(u"DELETE FROM NM_PRGAV"_s);
    scheduler.tick();
    EXPECT_EQ(summaries(), 1);
    // Without this the count above would prove little: the row deleted before the tick is back, so
    // a run happened and it was the ledger that held the summary back.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_PRGAV"_s), 1) << "the run did take place";

    // The next day, the next summary.
    now = now.addDays(1);
    // The second tick repeats the once-a-day check on the new day. The contract's date has not
    // moved, so the days left drop from 5 to 4.
    scheduler.tick();
    scheduler.tick();
    EXPECT_EQ(summaries(), 2) << log.join(u'\n').toStdString();
    texts = summaryTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.back().contains(u"(faltan 4 días)"_s)) << texts.back().toStdString();
}

TEST_P(RiskSummaryTest, NothingAtRiskNoSummary)
{
    contractEndsIn(50); // pendiente, 20 days ahead of its last day: not yet at risk
    QDateTime now(QDate::currentDate(), QTime(8, 0));
    QStringList log;
    appserver::Scheduler scheduler(
        config(), {schedule()}, [&](const QString &line) { log.append(line); }, [&] { return now; });
    scheduler.tick();
    now = now.addDays(1);
    scheduler.tick();
    EXPECT_EQ(summaries(), 0) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(u"resumen"_s).isEmpty()) << log.join(u'\n').toStdString();
    // Two daily runs still leave one row, since the schedule's row is reused from day to day.
    // FEC_HECH being set shows that the silence came from having nothing at risk, not from a run
    // that never started.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_PRGAV WHERE FEC_HECH IS NOT NULL"_s), 1) << "the runs took place";
}

TEST_P(RiskSummaryTest, TheDaemonTickingEvery100msSendsItOnce)
{
    contractEndsIn(33);
    setServerSettings(u"[Correo]\nCarpeta="_s + outbox() + u"\nArchivo="_s + archive()
                      + u"\nRemitente=avisos@zelmar.test\n\n[Programacion diaria]\nEmpresa=1\nLista=Vencimiento\n"_s
                        u"Hora=00:00\nDias=30\nResumen=Si\nAlias="_s
                      + kAlias + u"\nUsuario="_s + kUser + u"\nPassword="_s + kPassword + u"\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, {u"--intervalo-programacion"_s, u"100"_s}));
    QElapsedTimer timer;
    timer.start();
    // Waits for a row in any state, for at most 30 seconds. The row may be seen before its message
    // is accepted, so the accepted state is checked only after the daemon has stopped.
    while (!timer.hasExpired(30000) && summaries() == 0)
        QThread::msleep(50);
    ASSERT_EQ(summaries(), 1) << daemonLog().toStdString();
    QThread::msleep(1500); // fifteen more ticks
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    EXPECT_EQ(summaries(), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE TIP_PERI = 'R' AND EST_AVIS = 'A'"_s), 1);
    EXPECT_EQ(static_cast<int>(daemonLog().count(u"resumen de plazos de preaviso: 1 contratos en riesgo"_s)), 1)
        << daemonLog().toStdString();
    const QStringList texts = summaryTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().contains(u"(faltan 3 días)"_s)) << texts.front().toStdString();
}

// ResumenPara names the recipients in place of GN_CORNO's; what is not a
// list of plain addresses stops the settings.
TEST_P(RiskSummaryTest, ResumenParaTakesThePlaceOfTheFurtherRecipients)
{
    const QString ini = folder().filePath(u"Servidor.ini"_s);
    const auto write = [&ini](const QString &to) {
        QFile file(ini);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file carries the schedule's password, so only its owner gets access.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QString(u"[Programacion diaria]\nEmpresa=1\nLista=Vencimiento\nHora=00:00\nResumen=Si\n"
                           u"ResumenPara="_s
                           + to + u"\nAlias="_s + kAlias + u"\nUsuario="_s + kUser + u"\nPassword="_s + kPassword
                           + u"\n"_s)
                       .toUtf8());
    };
    write(u"rrhh@zelmar.test, gerencia@zelmar.test"_s);
    const std::vector<appserver::Schedule> schedules = appserver::readSchedules(ini);
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules.front().summaryTo, (QStringList{u"rrhh@zelmar.test"_s, u"gerencia@zelmar.test"_s}));
    // One without a domain, one with a display name, and two plain addresses parted by a semicolon
    // where a comma is expected. Each refusal has to name the ResumenPara key, so that the message
    // leads to the setting.
    for (const QString &bad : {u"rrhh"_s, u"Gestión <rrhh@zelmar.test>"_s, u"a@b.co; c@d.co"_s}) {
        write(bad);
        EXPECT_TRUE(refusalOf([&] { appserver::readSchedules(ini); }).contains(u"ResumenPara"_s)) << bad.toStdString();
    }

    contractEndsIn(34);
    appserver::Schedule s = schedule();
    s.summaryTo = schedules.front().summaryTo;
    QDateTime now(QDate::currentDate(), QTime(8, 0));
    QStringList log;
    appserver::Scheduler scheduler(
        config(), {s}, [&](const QString &line) { log.append(line); }, [&] { return now; });
    scheduler.tick();
    const data::DataPacket rows = check().selectRows(
        u"SELECT DIR_DEST FROM NM_AVISO WHERE TIP_PERI = 'R' AND EST_AVIS = 'A' ORDER BY DIR_DEST"_s, {}, QString());
    ASSERT_EQ(rows.rows.size(), 2u) << log.join(u'\n').toStdString();
    EXPECT_EQ(rows.rows[0][0].toString().trimmed(), u"gerencia@zelmar.test"_s);
    EXPECT_EQ(rows.rows[1][0].toString().trimmed(), u"rrhh@zelmar.test"_s);
}

INSTANTIATE_TEST_SUITE_P(Backends, RiskSummaryTest, testing_db::allBackends(), testing_db::backendParamName);

// Over the demo data with its history of notices (contracts in every
// state): the summary lists exactly the contracts "DtsPNmPlazo" gives as
// "plazo vencido" or "pendiente" within 7 days, each once.
class RiskSummaryHistoryTest : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
};

TEST_P(RiskSummaryHistoryTest, TheSummaryAgreesWithThePlazosContractByContract)
{
    // Asked for before createDatabase(), which is what fills the database, so the history is there
    // from the start.
    database().setNoticeHistory(true, 300);
    ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
    appserver::ServerConfig config = database().serverConfig();
    config.mail.outboxFolder = folder().filePath(u"Salida"_s);
    config.mail.archiveFolder = folder().filePath(u"Archivo"_s);
    config.mail.sender = u"avisos@zelmar.test"_s;

    appserver::VIrAraduServer server(config);
    ASSERT_EQ(programLogin(server), 0);
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    params.CreateParam(data::ftInteger, u"PIN_DIA_HORI"_s, data::ptInput).setAsInteger(60);
    const data::DataPacket plazos = server.GetRecords(u"DtsPNmPlazo"_s, QString(), params);
    QStringList atRisk;
    for (const data::RecordValues &row : plazos.rows) {
        // Column 12 is the state and column 11 the days left. With a limit of 7, a 'P' row with 7
        // days counts and one with 8 does not, while 'V' counts whatever its days.
        const QString state = row.at(12).toString();
        if (state == u"V" || (state == u"P" && row.at(11).toInteger() <= notices::kSummaryAlertDays))
            atRisk.append(QString::number(row.at(0).toInteger()) + u' ' + row.at(1).toString().trimmed());
    }
    // An empty list would let the comparison below pass without comparing anything.
    ASSERT_FALSE(atRisk.isEmpty());

    const auto db = database().connect(u"DBSummary"_s);
    const notices::SummaryOutcome outcome = notices::sendRiskSummary(*db, config, 1, u"VIrAradu"_s, rtl::Date(), 4711);
    EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join(u'\n').toStdString();
    EXPECT_EQ(outcome.atRisk, atRisk.size());
    EXPECT_EQ(outcome.sent, 1);
    const data::DataPacket sent = db->selectRows(
        u"SELECT IDE_MENS FROM NM_AVISO WHERE TIP_PERI = 'R' AND EST_AVIS = 'A'"_s, {}, QString());
    ASSERT_EQ(sent.rows.size(), 1u);
    QFile file(notices::Archive(config.mail.archiveFolder).fileFor(1, sent.rows.front()[0].toString().trimmed()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = notices::messageText(file.readAll());
    // Only lines holding ", contrato " are taken as contracts. Equal counts together with one
    // match per expected entry make the two lists the same; the two blanks in front keep employee
    // 12 from matching 112.
    const QStringList lines = text.split(u"\r\n"_s).filter(u", contrato "_s);
    EXPECT_EQ(lines.size(), atRisk.size()) << text.toStdString();
    for (const QString &who : atRisk)
        EXPECT_EQ(lines.filter(u"  "_s + who).size(), 1) << who.toStdString() << "\n" << text.toStdString();

    // Called again the same day: nothing more goes.
    const notices::SummaryOutcome again = notices::sendRiskSummary(*db, config, 1, u"VIrAradu"_s, rtl::Date(), 4712);
    // A second call finds the day's message already in the ledger and reports it under already
    // rather than sent, though the last argument has changed.
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(again.already, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RiskSummaryHistoryTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
