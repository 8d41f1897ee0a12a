// What a run tells apart: failures for good and temporary ones, notices
// another live run has in hand and uncertain ones, the operator's decisions
// on the uncertain, and a probation list taken as of past days. In-process
// and through the daemon, on SQLite and PostgreSQL.

#include "NoticeTestSupport.h"

#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/notices/ProcessIdentity.h"
#include "suite/RemoteAppServer.h"
#include "tests/appserver/AppServerFixture.h"

#include "platform/com/RunRequest.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/WorkingDays.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;
using namespace testing_notices;
using testing_appserver::Backend;
using testing_appserver::programLogin;
using variant::Variant;

namespace {

// The counts of "Procesar", by position.
enum Count { Accepted, Skipped, Failed, Uncertain, Temporary, InProgress };

// A process of this host that has ended.
QString goneProcess()
{
    // The pid has to be read while the child still runs, because QProcess reports 0 once it has
    // ended. Killing it and then waiting reaps it, so the number names no running process unless
    // the system hands it out again.
    QProcess done;
    done.start(u"sleep"_s, {u"30"_s});
    done.waitForStarted();
    const qint64 pid = done.processId();
    done.kill();
    done.waitForFinished();
    // The same three-part form as the foreign holder "otra-maquina:4242:77" used below, but with
    // this host's name in front.
    return QSysInfo::machineHostName() + u':' + QString::number(pid) + u":1"_s;
}

// Runs every test once per database backend. The helpers read and change the ledger table NM_AVISO
// directly through check(), without going through the server, so a test can put a notice in a
// state that would otherwise take a second run or a crash, and then look at what the server makes
// of it.
class NoticeOutcomeTest : public testing_appserver::CheckedDatabaseTest
{
protected:
    NoticeOutcomeTest()
        : CheckedDatabaseTest(u"DBOutcomeCheck"_s)
    {
    }
    void SetUp() override
    {
        // The macro leaves SetUp when the base class has failed; without it the update below would
        // run without a prepared database.
        ASSERT_NO_FATAL_FAILURE(CheckedDatabaseTest::SetUp());
        // The letters are another matter here.
        check().ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
    }
    // The condition is pasted into the SQL as it stands, so pass only literals or ids the tests
    // produced. Left out, it becomes "1 = 1" and counts the whole ledger.
    int ledger(const QString &condition = u"1 = 1"_s)
    {
        return scalar(check(), u"SELECT COUNT(*) FROM NM_AVISO WHERE "_s + condition);
    }
    // Sorted by id, so front() or a fixed index picks the same notice as long as the ledger's rows
    // do not change.
    QStringList messageIds()
    {
        QStringList ids;
        const auto rows = check().selectRows(u"SELECT IDE_MENS FROM NM_AVISO ORDER BY IDE_MENS"_s, {}, QString());
        for (const auto &row : rows.rows)
            ids.append(row.front().toString());
        return ids;
    }
    // Each message handed to the outbox is one .eml file, so a rise in this count means something
    // was sent.
    int outboxCount() const { return static_cast<int>(QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files).size()); }
    // As a run that is at work (or went away) leaves a notice: handed over
    // by `holder` `minutesAgo` minutes ago, its outcome not written, its
    // message not in the outbox.
    void handingOver(const QString &messageId, const QString &holder, double minutesAgo, std::int32_t run = 90001)
    {
        // A null holder must reach the table as NULL, not as empty text, hence the Clear() after
        // the value is set. The test is isNull(), so pass QString() for "no holder"; an empty but
        // non-null string would be stored as text.
        data::TParams params;
        params.CreateParam(data::ftString, u"H"_s, data::ptInput).setAsString(holder);
        if (holder.isNull())
            params.ParamByName(u"H"_s).Clear();
        // A TDateTime counts days, so minutes are divided by 1440: 0.1 is six seconds ago, 0.05
        // three seconds, and 5 about 0.0035 of a day.
        params.CreateParam(data::ftDateTime, u"T"_s, data::ptInput).setAsDateTime(rtl::Now() - minutesAgo / (24 * 60));
        params.CreateParam(data::ftInteger, u"R"_s, data::ptInput).setAsInteger(run);
        params.CreateParam(data::ftString, u"M"_s, data::ptInput).setAsString(messageId);
        // The states that appear in EST_AVIS here are 'H' for a notice being handed over, 'A'
        // accepted, 'N' released for another try and 'R' refused. Setting 'H' with no sending date
        // undoes the accepted outcome that the earlier run wrote.
        check().ExecSQL(u"UPDATE NM_AVISO SET EST_AVIS = 'H', SER_RECL = :H, FEC_RECL = :T, RMT_IPRO = :R, "
                        u"FEC_ENVI = NULL WHERE IDE_MENS = :M"_s,
                        params);
        // The file is named after the part of the message id before the '@'. With the file gone, a
        // later resend shows as a count that goes back up; removing a file that is already gone
        // does nothing.
        QFile::remove(QDir(outbox()).filePath(messageId.left(messageId.indexOf(u'@')) + u".eml"_s));
    }

    static Variant decision(const QString &action, const QString &messageId = QString())
    {
        // The request is a pair of action and message id. The id stays empty for LISTAR, which
        // concerns no single notice.
        return variant::VarArrayOf({Variant::fromOleStr(action), Variant::fromOleStr(messageId)});
    }
    struct Decided
    {
        // Starts at -1, which is neither the 0 of a decision carried out nor the 1 of a refused
        // one.
        int result = -1;
        Variant answer;
        QString error;
    };
    static Decided decide(com::IAppServer &server, const QString &action, const QString &messageId = QString())
    {
        // The arguments go by position: the request, then two places that the call fills in with
        // the answer and the error text. They are read back from the same array afterwards, so it
        // must outlive the call.
        variant::VariantArray args{decision(action, messageId), Variant(), Variant::fromOleStr(QString())};
        Decided d;
        d.result = server.Invoke(u"AvisosInciertos"_s, args).toInteger();
        d.answer = args[1];
        // An error left empty or null becomes an empty string, so callers can print it or search
        // it without checking first.
        d.error = args[2].isEmptyOrNull() ? QString() : args[2].toString();
        return d;
    }
};

TEST_P(NoticeOutcomeTest, ANoticeAnotherLiveRunHasInHandIsItsWorkNotAnError)
{
    // Who handed the notice over, and when, decides what a second run makes
    // of it.
    struct Case
    {
        const char *what;
        QString holder;
        double minutesAgo;
        bool inProgress;
    };
    // On this host what counts is whether the holder's process still runs: one that is gone makes
    // the notice uncertain even after six seconds. On another machine only the age of the claim
    // can tell: three seconds is still live, a minute is not. With no holder there is nobody to
    // wait for.
    const Case cases[] = {
        {"a run of this very process, just now", notices::thisProcess(), 0.1, true},
        {"a run on another machine, a few seconds ago", u"otra-maquina:4242:77"_s, 0.05, true},
        {"a run on another machine not heard of for a minute", u"otra-maquina:4242:77"_s, 1, false},
        {"a run whose process is gone", goneProcess(), 0.1, false},
        {"a hand-over whose answer never came (no holder)", QString(), 0.1, false},
    };
    const auto server = loggedInServer(outboxConfig());
    const Answer first = procesar(*server, probationInput());
    ASSERT_EQ(first.result, 0) << first.text.toStdString();
    ASSERT_GE(first.counts[Accepted], 1);
    const QString id = messageIds().front();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass puts the same notice back to 'H', so what the previous case's run did with it
        // does not carry over.
        handingOver(id, c.holder, c.minutesAgo);
        const Answer again = procesar(*server, probationInput());
        // Checked before any indexing; the enum above names only the first six of the eight.
        ASSERT_EQ(again.counts.size(), 8u);
        EXPECT_EQ(again.counts[Accepted], 0);
        // Only the one notice is disturbed. If the first run sent 5, each rerun skips 4 and the
        // fifth shows up either as in progress or as uncertain.
        EXPECT_EQ(again.counts[Skipped], first.counts[Accepted] - 1);
        if (c.inProgress) {
            // A notice in another run's hands does not spoil the result, while an uncertain one
            // turns it to 1 because someone has to decide on it.
            EXPECT_EQ(again.result, 0) << again.text.toStdString();
            EXPECT_EQ(again.counts[InProgress], 1);
            EXPECT_EQ(again.counts[Uncertain], 0);
            // 90001 is the default run number that handingOver writes into RMT_IPRO; the text
            // names it so the operator can find the other run.
            EXPECT_TRUE(again.text.contains(u"en curso en otra ejecución (sesión 90001)"_s))
                << again.text.toStdString();
            EXPECT_FALSE(again.text.contains(u"sin confirmación"_s)) << again.text.toStdString();
        } else {
            EXPECT_EQ(again.result, 1);
            EXPECT_EQ(again.counts[InProgress], 0);
            EXPECT_EQ(again.counts[Uncertain], 1);
            EXPECT_TRUE(again.text.contains(u"entregado sin confirmación (mensaje <"_s + id + u">)"_s))
                << again.text.toStdString();
        }
    }
    // One less than the first run sent, since handingOver removed that notice's file and none of
    // the five reruns may bring it back.
    EXPECT_EQ(outboxCount(), first.counts[Accepted] - 1) << "nothing was sent again";
}

TEST_P(NoticeOutcomeTest, WhileAMailServerKeepsARunWaitingItsClaimIsKeptFreshAndOthersLeaveItAlone)
{
    // The server takes eight seconds to answer each message's data.
    auto mail = std::make_unique<MailServer>(folder().filePath(u"recibidos"_s), [] {
        MailServer::Options o;
        o.delay = 8;
        return o;
    }());
    ASSERT_TRUE(mail->started()) << mail->failure().toStdString();
    appserver::ServerConfig config = smtpConfig(mail->port());
    // Well above the eight seconds of delay, so the hand-over waits for its answer instead of
    // timing out.
    config.mail.timeoutSeconds = 30;
    Answer slow;
    // The slow run has its own server object and login on its own thread, while this thread
    // watches the ledger through check().
    std::thread run([&] {
        appserver::VIrAraduServer server(config);
        if (programLogin(server) == 0)
            slow = procesar(server, probationInput());
    });
    // Gives the time of the claim on a notice being handed over, or 0 when no row is in state 'H'.
    const auto claimTime = [&] {
        const auto rows =
            check().selectRows(u"SELECT FEC_RECL FROM NM_AVISO WHERE EST_AVIS = 'H'"_s, {}, QString()).rows;
        return rows.empty() ? 0.0 : rows.front().front().toDate();
    };
    // One limit of 20 seconds covers both loops: waiting for the claim to appear and then for its
    // time to move.
    QDeadlineTimer deadline(20000);
    while (claimTime() == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    const rtl::TDateTime claimed = claimTime();
    ASSERT_GT(claimed, 0);
    // Starting from the first reading makes the loop poll again. A reading of 0, when nothing is
    // in hand at that moment, is below the claim and keeps it polling.
    rtl::TDateTime refreshed = claimed;
    while (refreshed <= claimed && !deadline.hasExpired()) {
        QThread::msleep(100);
        refreshed = claimTime();
    }
    EXPECT_GT(refreshed, claimed) << "the claim is refreshed while the hand-over waits";

    // Another run meanwhile: that notice is the first run's work.
    const Answer other = procesar(*loggedInServer(config), probationInput());
    EXPECT_GE(other.counts[InProgress], 1) << other.text.toStdString();
    EXPECT_EQ(other.counts[Uncertain], 0) << other.text.toStdString();

    // The mail server goes before the join. While it is up, each message left would keep the run
    // waiting another eight seconds.
    mail.reset();
    run.join();
}

TEST_P(NoticeOutcomeTest, FailuresForGoodAreToldFromThoseWorthAnotherTry)
{
    // An employee without a mailbox and a mailbox the server refuses with
    // 550 fail for good; the rest meet a server that is not there.
    const Variant dataIn = expiryInput(rtl::Date(), rtl::Date() + 30);
    // The set puts the employee codes in order and drops repeats, so the first and second are two
    // different people.
    std::set<double> list;
    {
        // The list comes from the provider's registered statement, run for company 1 over the same
        // thirty days as dataIn, so the employees changed below are ones that the statement
        // selects.
        const appserver::KnownStatement &known = appserver::providerStatements(u"DtsPNmEmple2"_s)->front();
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"cod_empr"_s, data::ptInput).setAsSmallInt(1);
        params.CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput).setAsDateTime(rtl::Date());
        params.CreateParam(data::ftDateTime, u"FechaFin"_s, data::ptInput).setAsDateTime(rtl::Date() + 30);
        params.CreateParam(data::ftSmallint, u"CODTNOM"_s, data::ptInput).setAsSmallInt(1);
        for (const auto &row : check().selectRows(known.text, params, QString()).rows)
            list.insert(row.front().toDouble());
    }
    // One loses the mailbox, one gets the refused address, and at least one ordinary employee is
    // left.
    ASSERT_GE(list.size(), 3u);
    // Format 'f' with no decimals writes the code as a plain whole number. The default format
    // keeps six digits and would turn 1000001 into 1e+06, which matches no employee in the SQL or
    // the text.
    const QString noMailbox = QString::number(*list.begin(), 'f', 0);
    const QString refused = QString::number(*std::next(list.begin()), 'f', 0);
    check().ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = NULL WHERE COD_EMPR = 1 AND COD_EMPL = "_s + noMailbox);
    check().ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = 'rechazo@andina.com.co' WHERE COD_EMPR = 1 AND COD_EMPL = "_s
                    + refused);

    Answer answer;
    {
        MailServer mail(folder().filePath(u"recibidos"_s), [] {
            MailServer::Options o;
            o.refuse = u"rechazo"_s;
            return o;
        }());
        ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
        answer = procesar(*loggedInServer(smtpConfig(mail.port())), dataIn);
    }
    ASSERT_EQ(answer.counts.size(), 8u);
    EXPECT_EQ(answer.result, 1);
    EXPECT_GE(answer.counts[Failed], 2) << answer.text.toStdString();
    EXPECT_EQ(answer.counts[Temporary], 0) << "no address and a 5xx refusal fail for good\n"
                                           << answer.text.toStdString();

    int port = 0;
    {
        // Opening a server and closing it at once yields a port that was free a moment ago, with
        // nothing listening on it any more.
        MailServer probe(folder().filePath(u"sonda"_s), {});
        port = probe.port();
    }
    const Answer unreachable = procesar(*loggedInServer(smtpConfig(port)), dataIn);
    EXPECT_EQ(unreachable.result, 1);
    // The refused one is tried again and meets no server either: temporary
    // now; the employee without a mailbox still fails for good.
    EXPECT_GE(unreachable.counts[Temporary], 1) << unreachable.text.toStdString();
    // Temporary failures are counted among Failed as well, so the difference is the failures for
    // good: 4 failed of which 3 temporary leaves 1, the employee without a mailbox.
    EXPECT_EQ(unreachable.counts[Failed] - unreachable.counts[Temporary], 1) << unreachable.text.toStdString();
}

TEST_P(NoticeOutcomeTest, TheOperatorSettlesUncertainNoticesAndEachDecisionIsRecorded)
{
    const auto server = loggedInServer(outboxConfig());
    const Answer first = procesar(*server, probationInput());
    // Three different notices are needed, one for each fate below.
    ASSERT_GE(first.counts[Accepted], 3);
    const QStringList ids = messageIds();
    const QString arrived = ids[0];
    const QString lost = ids[1];
    const QString busy = ids[2];
    // The first two are uncertain for different reasons, a process that has ended and a holder
    // that is not known. The third belongs to this very process, which is alive, so it counts as
    // another run's work.
    handingOver(arrived, goneProcess(), 5);
    handingOver(lost, QString(), 5);
    handingOver(busy, notices::thisProcess(), 0.1);

    // The list: the three, the busy one marked as another run's.
    const Decided listed = decide(*server, u"LISTAR"_s);
    ASSERT_EQ(listed.result, 0) << listed.error.toStdString();
    ASSERT_TRUE(listed.answer.isArray());
    ASSERT_EQ(listed.answer.arrayLength(), 3);
    std::map<QString, bool> inProgress;
    for (const Variant &row : listed.answer.elements()) {
        // Of the eleven fields, 6 is the message id, used as the key here, and 9 says whether
        // another run has the notice in hand.
        ASSERT_EQ(row.arrayLength(), 11);
        inProgress[row.at(6).toString()] = row.at(9).toBoolean();
        EXPECT_FALSE(row.at(5).toString().isEmpty());
    }
    // Comparing whole maps also catches a wrong or repeated id, not just a wrong flag.
    EXPECT_EQ(inProgress, (std::map<QString, bool>{{arrived, false}, {lost, false}, {busy, true}}));

    // Refused: a notice another run is handing over, one that is not
    // uncertain, one of nothing, an unknown action.
    const Decided refusedBusy = decide(*server, u"ENTREGADO"_s, busy);
    EXPECT_EQ(refusedBusy.result, 1);
    EXPECT_TRUE(refusedBusy.error.contains(u"en curso en otra ejecución"_s)) << refusedBusy.error.toStdString();
    // The data may yield only the three notices already used; a fourth, if there is one, is still
    // accepted.
    if (ids.size() > 3) {
        EXPECT_EQ(decide(*server, u"LIBERAR"_s, ids[3]).result, 1) << "an accepted notice is not the operator's";
    }
    EXPECT_EQ(decide(*server, u"LIBERAR"_s, u"no-existe@zelmar.test"_s).result, 1);
    // This notice is still open to a decision, so only the unknown action can be the cause. The
    // refusal must leave it untouched, because the decision on it below has to succeed.
    EXPECT_EQ(decide(*server, u"BORRAR"_s, arrived).result, 1);

    const rtl::TDateTime before = rtl::Now();
    // The id is given in angle brackets, as the text of a run prints it, and must be found all the
    // same; the answer carries it bare, at position 6 as in the list.
    const Decided delivered = decide(*server, u"ENTREGADO"_s, u"<"_s + arrived + u'>');
    ASSERT_EQ(delivered.result, 0) << delivered.error.toStdString();
    EXPECT_EQ(delivered.answer.at(6).toString(), arrived);
    const Decided released = decide(*server, u"LIBERAR"_s, lost);
    ASSERT_EQ(released.result, 0) << released.error.toStdString();
    // Once settled, a second decision finds nothing.
    EXPECT_EQ(decide(*server, u"LIBERAR"_s, arrived).result, 1);

    // The ledger keeps who decided and when.
    const auto rows = check().selectRows(
        u"SELECT IDE_MENS, EST_AVIS, USU_DECI, FEC_DECI, RES_SERV FROM NM_AVISO WHERE USU_DECI IS NOT NULL "
        u"ORDER BY IDE_MENS"_s,
        {}, QString());
    // Only the two decisions that succeeded leave a user behind; the refused ones record nothing.
    ASSERT_EQ(rows.rows.size(), 2u);
    for (const auto &row : rows.rows) {
        const QString id = row[0].toString();
        // ENTREGADO turns the notice into an accepted one, LIBERAR into 'N', which the next run
        // takes up again. The trimming drops any blanks a fixed-width column adds.
        EXPECT_EQ(row[1].toString().trimmed(), id == arrived ? u"A"_s : u"N"_s);
        EXPECT_EQ(row[2].toString().trimmed(), testing_appserver::kUser);
        // The second of slack lets through a stored time that has lost its fraction of a second
        // and so falls just before the reading taken above.
        EXPECT_GE(row[3].toDate(), before - 1.0 / (24 * 3600));
        EXPECT_TRUE(row[4].toString().contains(testing_appserver::kUser)) << row[4].toString().toStdString();
    }

    // The next run: the delivered one is known, the released one goes again,
    // the busy one is still the other run's.
    const int files = outboxCount();
    const Answer rerun = procesar(*server, probationInput());
    EXPECT_EQ(rerun.counts[Accepted], 1) << rerun.text.toStdString();
    EXPECT_EQ(rerun.counts[InProgress], 1);
    EXPECT_EQ(rerun.counts[Uncertain], 0);
    EXPECT_EQ(outboxCount(), files + 1);
    // With 5 accepted at first, the delivered one is 'A' again and the released one has been sent,
    // while the busy one stays 'H', which makes 4.
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), first.counts[Accepted] - 1);
}

TEST_P(NoticeOutcomeTest, ThroughTheDaemonTheOperatorSeesOnlyTheCompanysUncertainNotices)
{
    {
        // The block ends the in-process server before the daemon starts on the same database.
        const auto server = loggedInServer(outboxConfig());
        ASSERT_GE(procesar(*server, probationInput()).counts[Accepted], 1);
    }
    const QString id = messageIds().front();
    handingOver(id, goneProcess(), 5);
    // Another company's uncertain notice, with an id of its own.
    check().ExecSQL(u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, "
                    u"EST_AVIS, IDE_MENS, NUM_INTE, FEC_CREA) SELECT 2, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, "
                    u"DIR_DEST, TIP_DEST, 'H', 'otra@zelmar.test', 1, FEC_CREA FROM NM_AVISO WHERE IDE_MENS = '"_s
                    + id + u"'"_s);

    // Set before the start, so that the daemon writes to the same outbox folder as the in-process
    // server did.
    database().setExtraServerSettings(u"[Correo]\nCarpeta="_s + outbox() + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Tcp));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(programLogin(client), 0);
    const Decided listed = decide(client, u"LISTAR"_s);
    ASSERT_EQ(listed.result, 0) << listed.error.toStdString();
    // Two rows are in state 'H', but the login belongs to company 1 and must see only its own.
    ASSERT_EQ(listed.answer.arrayLength(), 1);
    EXPECT_EQ(listed.answer.at(0).at(6).toString(), id);
    EXPECT_EQ(decide(client, u"ENTREGADO"_s, u"otra@zelmar.test"_s).result, 1) << "another company's notice";
    // Both are still 'H': the refused decision changed nothing in the other company's row.
    EXPECT_EQ(ledger(u"EST_AVIS = 'H'"_s), 2);
    const Decided released = decide(client, u"LIBERAR"_s, id);
    ASSERT_EQ(released.result, 0) << released.error.toStdString();
    EXPECT_EQ(
        ledger(u"IDE_MENS = '"_s + id + u"' AND EST_AVIS = 'N' AND USU_DECI = '"_s + testing_appserver::kUser + u"'"_s),
        1);
    const Answer rerun = procesar(client, probationInput());
    // The other company's notice is still uncertain, yet this run ends with 0, because it looks
    // only at its own company.
    EXPECT_EQ(rerun.result, 0) << rerun.text.toStdString();
    EXPECT_EQ(rerun.counts[Accepted], 1);
}

TEST_P(NoticeOutcomeTest, AProbationRunOverPastDaysTakesEachDaysListAsOfThatDay)
{
    // Employees hired so that their probation notice was due 2 days ago and
    // 15 days ago (when it has ended by now).
    const int days = scalar(check(), u"SELECT NUM_DIAS FROM NM_CVCON WHERE COD_EMPR = 1 AND TIP_PERI = 'A'"_s);
    // Works backwards from the day a notice falls due to the hire date, asking the company's
    // calendar which days are worked.
    const auto hiredFor = [&](rtl::TDateTime asOf) {
        return rtl::ProbationHireDate(days, asOf, [&](rtl::TDateTime day) {
            data::TParams q;
            q.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(day);
            const auto found = check().selectRows(
                u"SELECT IND_LABO FROM GN_CALEN WHERE COD_EMPR = 1 AND FEC_CALE = :D"_s, q, QString());
            // A day missing from the calendar counts as not worked.
            return !found.rows.empty() && found.rows.front().front().toString() == u"S"_s;
        });
    };
    const rtl::TDateTime today = rtl::Date();
    const auto contracts = check().selectRows(
        u"SELECT NRO_CONT, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'I' AND IND_ACTI = 'A' "
        u"ORDER BY NRO_CONT"_s,
        {}, QString());
    ASSERT_GE(contracts.rows.size(), 2u);
    // Moves the hire date of the i-th contract and returns its employee's code, the form in which
    // the ledger and the text are searched.
    const auto hire = [&](std::size_t i, rtl::TDateTime when) {
        data::TParams p;
        p.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(when);
        p.CreateParam(data::ftString, u"C"_s, data::ptInput).setAsString(contracts.rows[i][0].toString());
        check().ExecSQL(u"UPDATE NM_CONTR SET FEC_INGR = :D WHERE COD_EMPR = 1 AND NRO_CONT = :C"_s, p);
        return contracts.rows[i][1].toDouble();
    };
    const double late = hire(0, hiredFor(today - 15));
    const double due = hire(1, hiredFor(today - 2));
    // The dates depend on today and on the calendar, so the premise is checked first: one
    // probation must be over and the other still running, or the expectations below would mean
    // nothing.
    ASSERT_LT(hiredFor(today - 15) + rtl::kProbationPeriodDays, today) << "its probation has ended";
    ASSERT_GE(hiredFor(today - 2) + rtl::kProbationPeriodDays, today);

    const auto server = loggedInServer(outboxConfig());
    // Twenty days back takes in both due days, 15 and 2 days ago.
    const com::RunRequest pastDays{.probation = true, .from = today - 20, .to = today, .processNumber = 4711};
    const Answer answer = procesar(*server, pastDays.toArgs());
    EXPECT_GT(answer.counts[Accepted], 0) << answer.text.toStdString();
    // An employee may have several rows, one per recipient, so the codes are reduced to a set.
    const std::set<double> noticed = [&] {
        std::set<double> codes;
        for (const auto &row : check().selectRows(u"SELECT DISTINCT COD_EMPL FROM NM_AVISO"_s, {}, QString()).rows)
            codes.insert(row.front().toDouble());
        return codes;
    }();
    EXPECT_TRUE(noticed.count(due)) << answer.text.toStdString();
    EXPECT_FALSE(noticed.count(late)) << "its probation has ended: no notice";
    // The missed notice must be told to the user in a line of its own. The blank after the code
    // keeps employee 12 from matching a line about 123.
    bool named = false;
    for (const QString &line : answer.text.split(u"\r\n"_s)) {
        named = named
            || (line.startsWith(u"Empleado "_s + QString::number(late, 'f', 0) + u' ')
                && line.contains(u"no se avisó a tiempo"_s));
    }
    EXPECT_TRUE(named) << answer.text.toStdString();

    // Had a run of that day sent it, there would be nothing to say.
    {
        data::TParams p;
        p.CreateParam(data::ftString, u"C"_s, data::ptInput).setAsString(contracts.rows[0][0].toString());
        p.CreateParam(data::ftFloat, u"E"_s, data::ptInput).setAsFloat(late);
        // The notice is found by the date the probation ends, hire date plus period, not by the
        // day of the run, so the row must carry exactly that date. The same value also fills
        // FEC_CREA.
        p.CreateParam(data::ftDateTime, u"D"_s, data::ptInput)
            .setAsDateTime(hiredFor(today - 15) + rtl::kProbationPeriodDays);
        check().ExecSQL(u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, "
                        u"EST_AVIS, IDE_MENS, NUM_INTE, FEC_CREA) VALUES (1, :E, :C, 'A', :D, 'jefe@andina.com.co', "
                        u"'J', 'A', 'a-tiempo@zelmar.test', 1, :D)"_s,
                        p);
    }
    const Answer onTime = procesar(*server, pastDays.toArgs());
    for (const QString &line : onTime.text.split(u"\r\n"_s)) {
        EXPECT_FALSE(line.startsWith(u"Empleado "_s + QString::number(late, 'f', 0) + u' ')
                     && line.contains(u"no se avisó a tiempo"_s))
            << line.toStdString();
    }

    // A day that has not come is refused.
    com::RunRequest tomorrow = pastDays;
    // Today itself is allowed, as the runs above show; one day more is enough to have the whole
    // request refused.
    tomorrow.from = today;
    tomorrow.to = today + 1;
    const Answer refused = procesar(*server, tomorrow.toArgs());
    EXPECT_EQ(refused.result, 1);
    EXPECT_TRUE(refused.text.contains(u"no ha llegado"_s)) << refused.text.toStdString();
}

TEST_P(NoticeOutcomeTest, ALedgerOfAnEarlierVersionGetsItsNewColumns)
{
    // Dropped before the login below, so the server has to put the columns back before it can
    // claim a notice.
    for (const QString &column : {u"SER_RECL"_s, u"USU_DECI"_s, u"FEC_DECI"_s})
        check().ExecSQL(u"ALTER TABLE NM_AVISO DROP COLUMN "_s + column);
    const auto server = loggedInServer(outboxConfig());
    const Answer answer = procesar(*server, probationInput());
    EXPECT_EQ(answer.result, 0) << answer.text.toStdString();
    EXPECT_GT(answer.counts[Accepted], 0);
    // The query names two of the columns and so fails if they were not restored. The match with
    // the accepted count also shows that a finished notice keeps no holder.
    EXPECT_EQ(ledger(u"SER_RECL IS NULL AND USU_DECI IS NULL"_s), answer.counts[Accepted]);
}

// A message goes to the mail server while the next is built: its outcome
// still takes its place among the lines. The server refuses every mailbox
// (known only once the message went) and the special address is no address
// (known before anything goes): each employee's lines come together, in the
// order of the recipients (the employee, the boss, the special address, the
// further recipient of GN_CORNO).
TEST_P(NoticeOutcomeTest, EachLineKeepsItsPlaceWhileTheNextMessageIsBuilt)
{
    check().ExecSQL(u"UPDATE NM_CVCON SET TIP_DEST = 'E', COR_ESPE = 'no es una dirección' WHERE TIP_PERI = 'A'"_s);
    copyProbationContracts(check(), 3);
    MailServer::Options refuseAll;
    // Each mailbox contains an '@', so this refuses them all.
    refuseAll.refuse = u"@"_s;
    MailServer server(folder().filePath(u"recibidos"_s), refuseAll);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    const auto app = loggedInServer(smtpConfig(server.port()));
    const Answer answer = procesar(*app, probationInput());
    ASSERT_EQ(answer.result, 1);

    QStringList employees; // in the order their lines came
    std::map<QString, QStringList> kinds;
    std::map<QString, QString> firstRecipient;
    for (const QString &line : answer.text.split(u'\n')) {
        // Skips headings and totals; only lines about one recipient matter here.
        if (!line.startsWith(u"Empleado "_s) || !line.contains(u", destinatario "_s))
            continue;
        const QString employee = line.section(u' ', 1, 1);
        // A change of code opens a new group. If that code has been seen before, another
        // employee's lines came in between.
        if (employees.isEmpty() || employees.last() != employee) {
            EXPECT_FALSE(employees.contains(employee)) << "lines of " << employee.toStdString() << " apart:\n"
                                                       << answer.text.toStdString();
            employees.append(employee);
            // 15 is the length of ", destinatario ", so the address starts there and runs up to
            // the next ": ".
            const qsizetype at = line.indexOf(u", destinatario "_s) + 15;
            firstRecipient[employee] = line.mid(at, line.indexOf(u": "_s, at) - at);
        }
        // A line of neither kind is kept whole, so a failed comparison shows its text.
        kinds[employee].append(line.contains(u"rechazado por el servidor de correo: 550"_s) ? u"rechazado"_s
                                   : line.contains(u"dirección de correo inválida"_s)       ? u"inválida"_s
                                                                                            : line);
    }
    ASSERT_GE(employees.size(), 2) << answer.text.toStdString();
    for (const QString &employee : employees) {
        SCOPED_TRACE(employee.toStdString());
        // The invalid special address is known before the boss's refusal arrives, yet it must stay
        // third.
        EXPECT_EQ(kinds[employee], (QStringList{u"rechazado"_s, u"rechazado"_s, u"inválida"_s, u"rechazado"_s}))
            << answer.text.toStdString();
        // The first line of each group must be for the employee's own mailbox, which ties the
        // order to real addresses and not just to kinds of failure.
        const data::DataPacket own = check().selectRows(
            u"SELECT BOX_MAIL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = "_s + employee, {}, QString());
        ASSERT_EQ(own.rows.size(), 1u);
        EXPECT_EQ(firstRecipient[employee], own.rows.front()[0].toString().trimmed());
    }
    // The invalid address is never handed over and gets no 'R' row, but it does count as failed:
    // for 4 employees that is 12 rows here and 16 failures below.
    EXPECT_EQ(ledger(u"EST_AVIS = 'R'"_s), 3 * static_cast<int>(employees.size()));
    EXPECT_EQ(answer.counts[Failed], 4 * static_cast<int>(employees.size()));
}

// Two runs at once over the mail server: each builds and archives its next
// message before claiming it, so the one that loses a claim has archived a
// message it never sends; that file goes. The archive holds exactly what the
// ledger names, and a rerun sends and archives nothing.
TEST_P(NoticeOutcomeTest, TwoRunsAtOnceLeaveInTheArchiveOnlyWhatTheLedgerNames)
{
    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    appserver::ServerConfig config = smtpConfig(server.port());
    const QString archive = folder().filePath(u"Archivo"_s);
    config.mail.archiveFolder = archive;
    const Variant dataIn = probationInput();
    // Sized before the threads start, so the elements do not move. Each thread writes only its own
    // and they are read after the joins, so no lock is needed.
    std::vector<Answer> answers(2);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value, because the loop goes on changing it while the thread
        // runs.
        runs.emplace_back([&, i] {
            // Each server and its connection live on the run's own thread.
            appserver::VIrAraduServer app(config);
            if (programLogin(app) == 0)
                answers[i] = procesar(app, dataIn);
        });
    }
    for (std::thread &t : runs)
        t.join();
    const auto app = loggedInServer(config);
    const Answer rerun = procesar(*app, dataIn);

    const int rows = ledger();
    ASSERT_GT(rows, 0);
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), rows) << answers[0].text.toStdString() << answers[1].text.toStdString();
    // Each notice was sent by exactly one of the two runs; a double claim would push the sum above
    // the number of rows.
    EXPECT_EQ(answers[0].counts[Accepted] + answers[1].counts[Accepted], rows);
    EXPECT_EQ(rerun.counts[Accepted], 0);
    EXPECT_EQ(rerun.counts[Skipped], rows);
    // The mail server's own count, taken after the rerun, confirms that no message arrived twice.
    EXPECT_EQ(static_cast<int>(server.files().size()), rows);
    QStringList named;
    for (const QString &id : messageIds())
        named.append(id.left(id.indexOf(u'@')) + u".eml"_s);
    // Sorted again in Qt's order, since the database's collation may differ from the order in
    // which QDir lists names.
    named.sort();
    // The archive keeps one folder per company, named by its number.
    const QDir company(QDir(archive).filePath(u"1"_s));
    EXPECT_EQ(company.entryList({u"*.eml"_s}, QDir::Files, QDir::Name), named);
    // Messages are first written under a name that starts with a dot and ends in .tmp; none may be
    // left over. Without QDir::Hidden such files would not be listed and the check would pass
    // regardless.
    EXPECT_TRUE(company.entryList({u".*.tmp"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

// The generator puts the backend's name in the test name, so a failure shows which database it
// happened on.
INSTANTIATE_TEST_SUITE_P(Backends, NoticeOutcomeTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
