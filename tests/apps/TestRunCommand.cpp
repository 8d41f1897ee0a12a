// zelmar-run as a user starts it without a screen: the session from
// $ZELMAR_HOME/Version/Sesion.ini, the server in-process (or the daemon) over
// a demo database, the notices to the outbox folder.

#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/notices/NoticeTestSupport.h"
#include "tests/common/PdfTools.h"

#include <QSqlQuery>
#include <QThread>

#include <csignal>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

struct CommandRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

class RunCommand : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        ASSERT_TRUE(QDir().mkpath(version()));
        database().writeServerIni(version());
        writeSession(kPassword);
    }

    QString home() const { return folder().filePath(u"home"_s); }
    QString version() const { return home() + u"/Version"_s; }
    QString outbox() const { return home() + u"/Correo/Salida"_s; }

    void writeSession(const QString &password, const QString &protocol = u"Local"_s, const QString &server = {})
    {
        QFile session(version() + u"/Sesion.ini"_s);
        ASSERT_TRUE(session.open(QIODevice::WriteOnly | QIODevice::Truncate));
        session.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QTextStream(&session) << u"[Sesion]\nProtocolo="_s << protocol << u"\nAlias="_s << kAlias << u"\nServidor="_s
                              << server << u"\nUsuario="_s << kUser << u"\nPassword="_s << password
                              << u"\nEmpresa=1\nParametros=\n"_s;
    }

    // The demo's notices without their letter, so that every one can go.
    void withoutLetters()
    {
        const auto connection = database().connect();
        connection->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
    }

    // The letters' logo is a file that does not exist: every employee fails.
    void withAMissingLogo()
    {
        const auto connection = database().connect();
        connection->ExecSQL(
            u"UPDATE NM_CVCON SET IMP_CORR = 'S', IMG_LOGO = 'S', RUT_LOGO = '/no/existe/logo.png'"_s);
    }

    int outboxCount() const
    {
        return static_cast<int>(QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files).size());
    }

    CommandRun run(const QStringList &arguments, bool withDisplayUnset = true)
    {
        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        if (withDisplayUnset) {
            // As on a machine without a screen.
            environment.remove(u"DISPLAY"_s);
            environment.remove(u"WAYLAND_DISPLAY"_s);
            environment.remove(u"QT_QPA_PLATFORM"_s);
        }
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(ZELMAR_RUN_EXE), arguments);
        CommandRun result;
        if (!command.waitForFinished(120000)) {
            command.kill();
            command.waitForFinished();
            ADD_FAILURE() << "zelmar-run did not end";
            return result;
        }
        result.exitCode = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
        result.output = QString::fromUtf8(command.readAllStandardOutput());
        result.errors = QString::fromUtf8(command.readAllStandardError());
        EXPECT_FALSE(result.output.contains(kPassword) || result.errors.contains(kPassword)) << "the password came out";
        return result;
    }

    static std::string shown(const CommandRun &r) { return QString(r.output + r.errors).toStdString(); }
};

int acceptedOf(const QString &output)
{
    const qsizetype at = output.indexOf(u"Aceptados: "_s);
    if (at < 0)
        return -1;
    return output.mid(at + 11).section(u',', 0, 0).toInt();
}

TEST_P(RunCommand, SendsTheExpiryListToTheOutboxOnceAndSaysSoTheSecondTime)
{
    withoutLetters();

    const CommandRun first = run({u"--lista"_s, u"vencimiento"_s});

    ASSERT_EQ(first.exitCode, 0) << shown(first);
    EXPECT_TRUE(first.output.contains(u"Envío de Vencimiento de Contrato del "_s)) << shown(first);
    EXPECT_TRUE(first.output.contains(u"Proceso Terminado Exitosamente."_s)) << shown(first);
    // A progress line of the register: item and total, employee, notices sent.
    EXPECT_TRUE(first.output.contains(QRegularExpression(u"\\[\\d+/\\d+\\] \\d+ .+: Avisos enviados: \\d+"_s)))
        << shown(first);
    const int sent = acceptedOf(first.output);
    EXPECT_GT(sent, 0) << shown(first);
    EXPECT_EQ(outboxCount(), sent);
    // What went, one line per notice: employee, contract, recipient.
    EXPECT_EQ(first.output.count(QRegularExpression(u"\n  Enviado: Empleado \\d+ .+, contrato \\S+, a \\S+@\\S+\n"_s)),
              sent)
        << shown(first);

    const CommandRun second = run({});

    ASSERT_EQ(second.exitCode, 0) << shown(second);
    EXPECT_EQ(acceptedOf(second.output), 0) << shown(second);
    EXPECT_TRUE(second.output.contains(u"No se envió ningún aviso nuevo."_s)) << shown(second);
    EXPECT_FALSE(second.output.contains(u"Enviado: "_s)) << shown(second);
    EXPECT_TRUE(second.output.contains(u"ya habían sido enviados en una ejecución anterior"_s)) << shown(second);
    EXPECT_EQ(outboxCount(), sent);
}

TEST_P(RunCommand, SimulateShowsEveryNoticeAndLeavesTheOutboxAndTheLedgerAlone)
{
    withoutLetters();

    const CommandRun simulated = run({u"--simulate"_s});

    ASSERT_EQ(simulated.exitCode, 0) << shown(simulated);
    EXPECT_TRUE(simulated.output.startsWith(u"Simulación de Vencimiento de Contrato"_s)) << shown(simulated);
    const qsizetype at = simulated.output.indexOf(u"Simulados: "_s);
    ASSERT_GE(at, 0) << shown(simulated);
    const int would = simulated.output.mid(at + 11).section(u',', 0, 0).toInt();
    EXPECT_GT(would, 0);
    EXPECT_EQ(simulated.output.count(u"  Se enviaría: Empleado "_s), would) << shown(simulated);
    EXPECT_TRUE(simulated.output.contains(u"Vista previa de los mensajes: "_s + home() + u"/Correo/Vista previa/"_s))
        << shown(simulated);
    EXPECT_EQ(outboxCount(), 0);
    const auto connection = database().connect();
    EXPECT_EQ(connection->selectRows(u"SELECT COUNT(*) FROM NM_AVISO"_s, {}, QString()).rows.front().front().toInteger(),
              0);

    const CommandRun real = run({});
    ASSERT_EQ(real.exitCode, 0) << shown(real);
    EXPECT_EQ(acceptedOf(real.output), would) << shown(real);
    EXPECT_EQ(outboxCount(), would);
}

TEST_P(RunCommand, TheProbationListIsLoadedWithTheModulesRuleAndSent)
{
    withoutLetters();

    const CommandRun result = run({u"--lista"_s, u"adaptacion"_s});

    EXPECT_TRUE(result.output.startsWith(u"Envío de Periodo de Adaptación, empresa 1 "_s)) << shown(result);
    const qsizetype at = result.output.indexOf(u": "_s);
    const int employees = result.output.mid(at + 2).section(u' ', 0, 0).toInt();
    EXPECT_GT(employees, 0) << shown(result);
    // The server computed the same list: its progress total is the count loaded here.
    EXPECT_TRUE(result.output.contains(u"  ["_s + QString::number(employees) + u'/' + QString::number(employees)
                                       + u"] "_s))
        << shown(result);
    const int sent = acceptedOf(result.output);
    EXPECT_GT(sent, 0) << shown(result);
    EXPECT_EQ(outboxCount(), sent);
    EXPECT_NE(result.exitCode, 2) << shown(result);
}

TEST_P(RunCommand, FailedNoticesEndWithStatusOneAndTheErrorReportAsPdf)
{
    // The letters' logo cannot be read: every employee fails, and nothing
    // is sent.
    withAMissingLogo();
    const QString report = folder().filePath(u"errores.pdf"_s);

    const CommandRun result = run({u"--reporte"_s, report});

    ASSERT_EQ(result.exitCode, 1) << shown(result);
    EXPECT_EQ(outboxCount(), 0);
    EXPECT_TRUE(result.output.contains(u"Proceso Terminado con Errores. Reporte de errores: "_s + report))
        << shown(result);
    const QStringList pages = testing_pdf::pageTexts(report);
    ASSERT_FALSE(pages.isEmpty());
    const QString text = pages.join(u'\n').simplified();
    EXPECT_TRUE(text.contains(u"Reporte de Errores"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"no se pudo leer la imagen de logo de la carta"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Empleado "_s)) << text.toStdString();
}

TEST_P(RunCommand, ThroughTheDaemon)
{
    withoutLetters();
    const QString daemonOutbox = folder().filePath(u"daemon-outbox"_s);
    setServerSettings(u"[Correo]\nCarpeta="_s + daemonOutbox + u"\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));

    const CommandRun result = run({u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, daemon().address()});

    ASSERT_EQ(result.exitCode, 0) << shown(result);
    const int sent = acceptedOf(result.output);
    EXPECT_GT(sent, 0) << shown(result);
    EXPECT_EQ(static_cast<int>(QDir(daemonOutbox).entryList({u"*.eml"_s}, QDir::Files).size()), sent);
    EXPECT_EQ(outboxCount(), 0);
}

struct UsageCase
{
    const char *name;
    QStringList arguments;
    const char16_t *message;  // part of the error
};

TEST_P(RunCommand, BadUsageLoginOrCompanyEndWithStatusTwoAndSendNothing)
{
    withoutLetters();
    const std::vector<UsageCase> cases = {
        {"unknown option", {u"--nada"_s}, u"nada"},
        {"bad date", {u"--desde"_s, u"31/02/2026"_s}, u"--desde no es una fecha"},
        {"backwards range", {u"--desde"_s, u"2026-03-10"_s, u"--hasta"_s, u"2026-03-01"_s}, u"Rango de Fechas Invalida"},
        {"unknown list", {u"--lista"_s, u"otra"_s}, u"--lista"},
        {"company of another user", {u"--empresa"_s, u"99"_s}, u"no puede trabajar en la empresa 99"},
        {"no session file", {u"--session-file"_s, u"/nonexistent/Sesion.ini"_s}, u"No existe el archivo de sesión"},
        {"daemon not there", {u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, u"unix:/nonexistent/zelmar.sock"_s},
         u"servidor de aplicaciones"},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << shown(result);
        EXPECT_TRUE(result.errors.contains(QString::fromUtf16(c.message))) << shown(result);
    }

    writeSession(u"no-es-la-clave"_s);
    const CommandRun refused = run({});
    EXPECT_EQ(refused.exitCode, 2) << shown(refused);
    EXPECT_TRUE(refused.errors.contains(u"Error al iniciar sesión: "_s)) << shown(refused);
    EXPECT_EQ(outboxCount(), 0);
}

TEST_P(RunCommand, HelpWorksWithoutADisplayOrASession)
{
    ASSERT_TRUE(QFile::remove(version() + u"/Sesion.ini"_s));

    const CommandRun result = run({u"--help"_s});

    EXPECT_EQ(result.exitCode, 0) << shown(result);
    for (const QString &option : {u"--simulate"_s, u"--lista"_s, u"--desde"_s, u"--hasta"_s, u"--empresa"_s,
                                  u"--reporte"_s})
        EXPECT_TRUE(result.output.contains(option)) << option.toStdString() << shown(result);
}

// Ctrl+C during a run: the first stops it after the employee in hand (what
// went is recorded, nothing is left handing over, the output says how far it
// went); a second one leaves at once. In-process and through the daemon.
TEST_P(RunCommand, CtrlCStopsTheRunCleanlyAndASecondLeavesAtOnce)
{
    const auto direct = database().connect();
    testing_notices::copyProbationContracts(*direct, 3);
    testing_notices::MailServer::Options slow;
    slow.delay = 0.3;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    const QString smtp = u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(mail.port())
        + u"\nRemitente=avisos@zelmar.test\n"_s;
    database().writeServerIni(version(), smtp);
    const auto count = [&direct](const QString &statement) {
        QSqlQuery query = direct->execute(statement, data::TParams());
        return query.next() ? query.value(0).toInt() : -1;
    };

    for (const bool throughTheDaemon : {false, true}) {
        SCOPED_TRACE(throughTheDaemon ? "daemon" : "in-process");
        if (throughTheDaemon) {
            database().setExtraServerSettings(smtp);
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
            writeSession(kPassword, u"DCOM"_s, daemon().address());
        }
        direct->ExecSQL(u"DELETE FROM NM_AVISO"_s, data::TParams());
        const int before = static_cast<int>(mail.files().size());

        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        environment.remove(u"DISPLAY"_s);
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(ZELMAR_RUN_EXE), {u"--lista"_s, u"adaptacion"_s, u"--intervalo"_s, u"100"_s});
        ASSERT_TRUE(command.waitForStarted());
        const QDeadlineTimer deadline(60000);
        while (static_cast<int>(mail.files().size()) == before && !deadline.hasExpired())
            QThread::msleep(10);
        ASSERT_GT(static_cast<int>(mail.files().size()), before);
        ::kill(static_cast<pid_t>(command.processId()), SIGINT);
        ASSERT_TRUE(command.waitForFinished(60000));
        const QString output = QString::fromUtf8(command.readAllStandardOutput());
        const QString errors = QString::fromUtf8(command.readAllStandardError());
        EXPECT_EQ(command.exitStatus(), QProcess::NormalExit) << QString(output + errors).toStdString();
        EXPECT_EQ(command.exitCode(), 1) << QString(output + errors).toStdString();
        const QRegularExpressionMatch told =
            QRegularExpression(u"Proceso Detenido a Petición del Usuario: (\\d+) de (\\d+) empleados procesados\\."_s)
                .match(output);
        ASSERT_TRUE(told.hasMatch()) << QString(output + errors).toStdString();
        EXPECT_LT(told.captured(1).toInt(), told.captured(2).toInt());
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'H'"_s), 0);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s),
                  static_cast<int>(mail.files().size()) - before);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_RGPRO"_s), 0) << "the register, the stop's mark too, is cleared";
    }

    // Twice: it leaves at once, without waiting for the employee in hand.
    direct->ExecSQL(u"DELETE FROM NM_AVISO"_s, data::TParams());
    const int before = static_cast<int>(mail.files().size());
    QProcessEnvironment environment = database().daemonEnvironment();
    environment.insert(u"ZELMAR_HOME"_s, home());
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(ZELMAR_RUN_EXE), {u"--lista"_s, u"adaptacion"_s});
    ASSERT_TRUE(command.waitForStarted());
    const QDeadlineTimer deadline(60000);
    while (static_cast<int>(mail.files().size()) == before && !deadline.hasExpired())
        QThread::msleep(10);
    ::kill(static_cast<pid_t>(command.processId()), SIGINT);
    QThread::msleep(50);
    ::kill(static_cast<pid_t>(command.processId()), SIGINT);
    ASSERT_TRUE(command.waitForFinished(60000));
    EXPECT_EQ(command.exitCode(), 130);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunCommand, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
