// Notice runs beside each other, and the operator's commands for uncertain
// notices (zelmar-avisos), as an operator meets them: the programs against a
// demo database and the real mail server (aiosmtpd), with the server
// in-process and through the daemon, on every backend.

#include "appserver/StatementRegistry.h"
#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/ProgramRun.h"
#include "tests/appserver/notices/NoticeTestSupport.h"

#include "platform/rtl/DateTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

using Param = std::tuple<testing_db::Backend, bool>; // backend, through the daemon

// Runs the notice programs as separate processes and compares three things: what they print, the
// rows they leave in NM_AVISO and the messages the mail server received. SetUp creates the
// database and the session file; each test then starts its mail server and calls serveMailAt,
// which hands over the port and, for the daemon variant, starts the daemon. That call has to come
// before the first program is started, because start() asks the daemon for its address. One test
// lets two runs overlap, the other follows an unconfirmed notice through release, resending and
// delivery.
class NoticeAdmin : public AppServerTestBase, public ::testing::WithParamInterface<Param>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(std::get<0>(GetParam())));
        ASSERT_TRUE(QDir().mkpath(version()));
        const auto connection = database().connect();
        connection->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
        // The session is written as local for both variants; the daemon variant replaces protocol
        // and server on the command line in withSession. The directory made above must exist
        // before the file is written into it.
        ASSERT_NO_FATAL_FAILURE(writeSessionFile(version(), u"Local"_s, QString(), kPassword));
    }

    bool throughTheDaemon() const { return std::get<1>(GetParam()); }
    QString home() const { return folder().filePath(u"home"_s); }
    QString version() const { return home() + u"/Version"_s; }

    // The mail settings for the server, wherever it runs.
    void serveMailAt(int port)
    {
        const QString mail = u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(port)
            + u"\nRemitente=avisos@zelmar.test\nEspera=10\n"_s;
        // The settings are needed where the server runs: the daemon is given them before it
        // starts, while the in-process server finds them in the Version directory that the program
        // uses.
        if (throughTheDaemon()) {
            setServerSettings(mail);
            // On failure this returns from the helper alone, so callers wrap serveMailAt in the
            // same macro to stop the test as well.
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
        } else {
            database().writeServerIni(version(), mail);
        }
    }

    QStringList withSession(QStringList arguments) const
    {
        // Relies on start() having filled m_address first; otherwise the server option would be
        // passed empty.
        if (throughTheDaemon())
            arguments << u"--protocolo"_s << u"DCOM"_s << u"--servidor"_s << m_address;
        return arguments;
    }

    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        auto command = std::make_unique<QProcess>();
        command->setProcessEnvironment(withoutDisplay(environment));
        // Asked for at the first start and kept, because the daemon does not exist yet when the
        // fixture is set up.
        if (throughTheDaemon() && m_address.isEmpty())
            m_address = daemon().address();
        // Does not wait for the program to end, which is what lets a test have two of them running
        // together. The caller owns the process and passes it to finish().
        command->start(program, withSession(arguments));
        return command;
    }
    static CommandRun finish(QProcess &command)
    {
        const CommandRun result = finishProgram(command, u"the command"_s);
        // Every command goes through here, so each run in these tests also checks that neither
        // output stream shows the password.
        EXPECT_FALSE(result.output.contains(kPassword) || result.errors.contains(kPassword)) << "the password came out";
        return result;
    }
    CommandRun zelmarRun(const QStringList &arguments = {})
    {
        // The temporary process lives until the end of the full expression, so it is still there
        // while finish() waits on it.
        return finish(*start(QStringLiteral(ZELMAR_RUN_EXE), arguments));
    }
    CommandRun avisos(const QStringList &arguments)
    {
        return finish(*start(QStringLiteral(ZELMAR_AVISOS_EXE), arguments));
    }

    int ledger(const QString &condition)
    {
        // Opens a connection of its own for each count, so it sees what the programs have
        // committed. The condition is pasted into the statement as it stands and must be valid
        // SQL.
        return testing_notices::scalar(*database().connect(), u"SELECT COUNT(*) FROM NM_AVISO WHERE "_s + condition);
    }

    // The employees of the default expiry list (today to today + 30).
    std::vector<double> expiryList()
    {
        // Uses the provider's own registered statement, so the list follows the same selection as
        // the application. The parameters below have to match that statement's names.
        const appserver::KnownStatement &known = appserver::providerStatements(u"DtsPNmEmple2"_s)->front();
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"cod_empr"_s, data::ptInput).setAsSmallInt(1);
        params.CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput).setAsDateTime(rtl::Date());
        params.CreateParam(data::ftDateTime, u"FechaFin"_s, data::ptInput).setAsDateTime(rtl::Date() + 30);
        params.CreateParam(data::ftSmallint, u"CODTNOM"_s, data::ptInput).setAsSmallInt(1);
        std::vector<double> codes;
        for (const auto &row : database().connect()->selectRows(known.text, params, QString()).rows)
            codes.push_back(row.front().toDouble());
        return codes;
    }

private:
    QString m_address;
};

// Reads the number between the label and the next comma: with the label "Aceptados: ", the text
// "Aceptados: 12, ..." gives 12. A missing label gives -1, which cannot be mistaken for a count of
// zero; text that is not a number gives 0.
int countAfter(const QString &output, const QString &label)
{
    const qsizetype at = output.indexOf(label);
    return at < 0 ? -1 : output.mid(at + label.size()).section(u',', 0, 0).toInt();
}

TEST_P(NoticeAdmin, TwoRunsOfOneListAtOnceSendEachNoticeOnceAndNeitherReportsAFalseAlarm)
{
    // A mail server slow enough that each run meets notices the other is
    // handing over.
    testing_notices::MailServer::Options slow;
    slow.delay = 0.1;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(serveMailAt(mail.port()));

    auto first = start(QStringLiteral(ZELMAR_RUN_EXE), {});
    // Both are started before either is waited for; finishing the first one here would turn this
    // into two runs in sequence.
    auto second = start(QStringLiteral(ZELMAR_RUN_EXE), {});
    const CommandRun a = finish(*first);
    const CommandRun b = finish(*second);

    for (const CommandRun *r : {&a, &b}) {
        EXPECT_EQ(r->exitCode, 0) << shown(*r);
        EXPECT_FALSE(r->output.contains(u"sin confirmación"_s)) << shown(*r);
        EXPECT_FALSE(r->output.contains(u"Proceso Terminado con Errores"_s)) << shown(*r);
        EXPECT_FALSE(r->output.contains(u"en una ejecución anterior"_s)) << "the other run is not an earlier one\n"
                                                                         << shown(*r);
    }
    const int rows = ledger(u"1 = 1"_s);
    // With an empty ledger the comparisons below could hold without a single notice having been
    // sent.
    ASSERT_GT(rows, 0);
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), rows) << shown(a) << shown(b);
    // Each notice must be counted by one run alone: with 12 rows, 7 accepted by the first run
    // leave 5 for the second. If one run lacks the label, its -1 breaks the sum.
    EXPECT_EQ(countAfter(a.output, u"Aceptados: "_s) + countAfter(b.output, u"Aceptados: "_s), rows)
        << shown(a) << shown(b);
    const std::vector<testing_notices::Mail> mails = testing_notices::parseAll(mail.files(), true, QString());
    EXPECT_EQ(static_cast<int>(mails.size()), rows);
    QSet<QString> notices;
    // Recipient and subject together identify a notice, and the set drops repeats: 12 messages
    // with one sent twice would leave 11 entries.
    for (const testing_notices::Mail &m : mails)
        notices.insert(m.envelope + u'|' + m.subject);
    EXPECT_EQ(notices.size(), static_cast<qsizetype>(mails.size())) << "a notice arrived twice";
}

TEST_P(NoticeAdmin, TheOperatorListsReleasesAndMarksAsDeliveredTheUncertainNotices)
{
    const std::vector<double> list = expiryList();
    ASSERT_FALSE(list.empty());
    // Taking the mailbox of someone on the expiry list makes sure the run has a notice for it. The
    // code is formatted without decimals or exponent, since the default format would turn 1234567
    // into 1.23457e+06.
    database().connect()->ExecSQL(
        u"UPDATE BI_EMPLE SET BOX_MAIL = 'corte@andina.com.co' WHERE COD_EMPR = 1 AND COD_EMPL = "_s
        + QString::number(list.front(), 'f', 0));
    // The server keeps the message to that mailbox and drops the
    // connection before it answers.
    testing_notices::MailServer::Options dropping;
    dropping.drop = u"corte"_s;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), dropping);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(serveMailAt(mail.port()));
    // Captures the message id without its angle brackets, the form in which IDE_MENS is compared
    // below.
    const QRegularExpression messageId(u"corte@andina\\.com\\.co: .*mensaje <([^>]+)>"_s);

    const CommandRun first = zelmarRun();
    // A notice left without confirmation makes the run end with 1, although the server did keep
    // the message.
    ASSERT_EQ(first.exitCode, 1) << shown(first);
    const QString id = messageId.match(first.output).captured(1);
    ASSERT_FALSE(id.isEmpty()) << shown(first);

    const CommandRun listed = avisos({u"inciertos"_s});
    ASSERT_EQ(listed.exitCode, 0) << shown(listed);
    EXPECT_TRUE(listed.output.contains(u"destinatario corte@andina.com.co, mensaje <"_s + id + u'>')) << shown(listed);
    EXPECT_TRUE(listed.output.contains(u"1 avisos sin confirmar."_s)) << shown(listed);

    // Not found on the mail server: released, and the next run sends it.
    const CommandRun released = avisos({u"liberar"_s, id});
    ASSERT_EQ(released.exitCode, 0) << shown(released);
    EXPECT_TRUE(released.output.startsWith(u"Liberado para reenvío por "_s + kUser)) << shown(released);
    // The release must leave its trace in the row: state N, who decided and when.
    EXPECT_EQ(ledger(u"IDE_MENS = '"_s + id + u"' AND EST_AVIS = 'N' AND USU_DECI = '"_s + kUser
                     + u"' AND FEC_DECI IS NOT NULL"_s),
              1);
    EXPECT_TRUE(avisos({u"inciertos"_s}).output.contains(u"La empresa no tiene avisos sin confirmar."_s));

    const CommandRun again = zelmarRun();
    // The other notices were settled by the first run, so the released one is what remains to
    // send, and the server drops the connection on it again. It therefore counts as uncertain, not
    // accepted.
    EXPECT_EQ(countAfter(again.output, u"Aceptados: "_s), 0) << shown(again);
    const QString resent = messageId.match(again.output).captured(1);
    ASSERT_FALSE(resent.isEmpty()) << shown(again);
    // A resend gets an id of its own, so the operator can tell the two messages apart on the mail
    // server.
    EXPECT_NE(resent, id);

    // This time the operator sees it on the server: delivered.
    const CommandRun delivered = avisos({u"entregado"_s, u'<' + resent + u'>'});
    ASSERT_EQ(delivered.exitCode, 0) << shown(delivered);
    EXPECT_TRUE(delivered.output.startsWith(u"Marcado como entregado por "_s + kUser)) << shown(delivered);
    EXPECT_EQ(ledger(u"IDE_MENS = '"_s + resent + u"' AND EST_AVIS = 'A' AND USU_DECI = '"_s + kUser + u"'"_s), 1);
    // The notice is no longer uncertain after the first decision, so repeating it is refused with
    // 1 and changes nothing to a second delivery.
    const CommandRun twice = avisos({u"entregado"_s, resent});
    EXPECT_EQ(twice.exitCode, 1) << shown(twice);
    EXPECT_TRUE(twice.errors.contains(u"no tiene un aviso sin confirmar con el mensaje <"_s + resent + u'>'))
        << shown(twice);

    const CommandRun last = zelmarRun();
    EXPECT_EQ(last.exitCode, 0) << shown(last);
    EXPECT_TRUE(last.output.contains(u"Proceso Terminado Exitosamente."_s)) << shown(last);
    // What the operator decided is what the mailbox got: the notice twice,
    // once released and sent again.
    int toCorte = 0;
    for (const testing_notices::Mail &m : testing_notices::parseAll(mail.files(), true, QString()))
        toCorte += m.envelope == u"corte@andina.com.co"_s ? 1 : 0;
    // The mail server still keeps whatever reaches this mailbox, so a third message would show
    // that the last run had sent a notice already marked as delivered.
    EXPECT_EQ(toCorte, 2);

    // An unknown command ends with 2, apart from the 1 of a refused decision.
    const CommandRun usage = avisos({u"borrar"_s});
    EXPECT_EQ(usage.exitCode, 2) << shown(usage);
}

std::string paramName(const ::testing::TestParamInfo<Param> &info)
{
    // Gives names such as SQLiteInProcess or PGDaemon, with letters alone because GoogleTest does
    // not accept spaces or punctuation. Any backend other than SQLite is named PG, so a third one
    // would need a name of its own here to keep them unique.
    return std::string(std::get<0>(info.param) == testing_db::Backend::SQLite ? "SQLite" : "PG")
        + (std::get<1>(info.param) ? "Daemon" : "InProcess");
}

INSTANTIATE_TEST_SUITE_P(Backends, NoticeAdmin, ::testing::Combine(testing_db::allBackends(), ::testing::Bool()),
                         paramName);

} // namespace
