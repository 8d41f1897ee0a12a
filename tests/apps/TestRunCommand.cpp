// zelmar-run as a user starts it without a screen: the session from
// $ZELMAR_HOME/Version/Sesion.ini, the server in-process (or the daemon) over
// a demo database, the notices to the outbox folder.

#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/ProgramRun.h"
#include "tests/appserver/notices/NoticeTestSupport.h"
#include "tests/common/PdfTools.h"

#include <QSqlQuery>
#include <QThread>

#include <csignal>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// The fixture behind each test here, run once per database backend. It gives every test its own
// database and home folder, with a session that logs in to the in-process server.
class RunCommand : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    // The Version folder has to exist before the two files are written into it. A fatal failure
    // inside createDatabase() returns only from that function, so the macro around it is what
    // stops SetUp from going on without a database.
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

    // With the defaults the server runs inside zelmar-run; "DCOM" with an address sends the run to
    // the daemon. Each call writes the session file anew, so the last one counts.
    void writeSession(const QString &password, const QString &protocol = u"Local"_s, const QString &server = {})
    {
        writeSessionFile(version(), protocol, server, password);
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
        // This and withoutLetters() set the same column in every row, so the later call wins.
        // Tests use that to go from a run that works to one that fails, or back.
        const auto connection = database().connect();
        connection->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'S', IMG_LOGO = 'S', RUT_LOGO = '/no/existe/logo.png'"_s);
    }

    int outboxCount() const { return static_cast<int>(QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files).size()); }

    // Starts zelmar-run with this test's home folder and returns its status and both outputs.
    // Tests that must act while the program is still running start their own QProcess instead.
    CommandRun run(const QStringList &arguments, bool withDisplayUnset = true)
    {
        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        // As on a machine without a screen.
        const CommandRun result = runProgram(QStringLiteral(ZELMAR_RUN_EXE), arguments,
                                             withDisplayUnset ? withoutDisplay(environment) : environment);
        // Checked on every run made through here, so each test also covers that the password is
        // not printed, in errors too.
        EXPECT_FALSE(result.output.contains(kPassword) || result.errors.contains(kPassword)) << "the password came out";
        return result;
    }
};

// Reads the number between the label and the next comma: "Aceptados: 12, ..." gives 12, as the
// label is 11 characters long. Without the label it returns -1, so a missing summary cannot pass
// for zero notices.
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
    // The program's own count is held against two others: the message files in the outbox and the
    // lines that name each notice.
    const int sent = acceptedOf(first.output);
    EXPECT_GT(sent, 0) << shown(first);
    EXPECT_EQ(outboxCount(), sent);
    // What went, one line per notice: employee, contract, recipient.
    EXPECT_EQ(first.output.count(QRegularExpression(u"\n  Enviado: Empleado \\d+ .+, contrato \\S+, a \\S+@\\S+\n"_s)),
              sent)
        << shown(first);

    // Run without arguments, it must find the same notices again, which holds only if the expiry
    // list is the default.
    const CommandRun second = run({});

    ASSERT_EQ(second.exitCode, 0) << shown(second);
    // Zero has to be printed: if the summary were missing, acceptedOf() would give -1 and the
    // check would fail.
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
    // The same reading as in acceptedOf(), with another label that is also 11 characters long. The
    // position is asserted first, because mid() would otherwise start at a meaningless place.
    const qsizetype at = simulated.output.indexOf(u"Simulados: "_s);
    ASSERT_GE(at, 0) << shown(simulated);
    const int would = simulated.output.mid(at + 11).section(u',', 0, 0).toInt();
    EXPECT_GT(would, 0);
    EXPECT_EQ(simulated.output.count(u"  Se enviaría: Empleado "_s), would) << shown(simulated);
    EXPECT_TRUE(simulated.output.contains(u"Vista previa de los mensajes: "_s + home() + u"/Correo/Vista previa/"_s))
        << shown(simulated);
    // The previews are message files too, but they go to a folder of their own, so the outbox must
    // still be empty.
    EXPECT_EQ(outboxCount(), 0);
    // The ledger is read straight from the database, since a row left there could make the real
    // run below skip a notice as already sent.
    const auto connection = database().connect();
    EXPECT_EQ(
        connection->selectRows(u"SELECT COUNT(*) FROM NM_AVISO"_s, {}, QString()).rows.front().front().toInteger(), 0);

    // The real run must send exactly as many as were announced, which also shows that the
    // simulation marked nothing as sent.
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
    // The number of employees follows the first ": " of the output and ends at the next blank, so
    // ": 7 " gives 7. Another ": " earlier in the heading would break this reading.
    const qsizetype at = result.output.indexOf(u": "_s);
    const int employees = result.output.mid(at + 2).section(u' ', 0, 0).toInt();
    EXPECT_GT(employees, 0) << shown(result);
    // The server computed the same list: its progress total is the count loaded here.
    EXPECT_TRUE(
        result.output.contains(u"  ["_s + QString::number(employees) + u'/' + QString::number(employees) + u"] "_s))
        << shown(result);
    const int sent = acceptedOf(result.output);
    EXPECT_GT(sent, 0) << shown(result);
    EXPECT_EQ(outboxCount(), sent);
    // Only status 2 is ruled out. A run in which some notices failed ends with 1 and is accepted
    // here, as long as others were sent.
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
    // The report is checked through the text extracted from the PDF. An unreadable or empty one
    // stops the test here.
    const QStringList pages = testing_pdf::pageTexts(report);
    ASSERT_FALSE(pages.isEmpty());
    // Runs of blanks and line breaks become one blank, so that a sentence wrapped in the report
    // still matches.
    const QString text = pages.join(u'\n').simplified();
    EXPECT_TRUE(text.contains(u"Reporte de Errores"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"no se pudo leer la imagen de logo de la carta"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Empleado "_s)) << text.toStdString();
}

TEST_P(RunCommand, ThroughTheDaemon)
{
    withoutLetters();
    // Kept apart from the outbox under home, so that the place where a message lands tells which
    // process delivered it.
    const QString daemonOutbox = folder().filePath(u"daemon-outbox"_s);
    // Set before startDaemon(), so that the daemon is started with this folder.
    setServerSettings(u"[Correo]\nCarpeta="_s + daemonOutbox + u"\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));

    const CommandRun result = run({u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, daemon().address()});

    ASSERT_EQ(result.exitCode, 0) << shown(result);
    const int sent = acceptedOf(result.output);
    EXPECT_GT(sent, 0) << shown(result);
    EXPECT_EQ(static_cast<int>(QDir(daemonOutbox).entryList({u"*.eml"_s}, QDir::Files).size()), sent);
    // Nothing may be delivered by the client itself when the daemon does the work.
    EXPECT_EQ(outboxCount(), 0);
}

// A surname typed with a line break and what would read as another failure
// after it: every failure stays one line of the output and one entry of the
// error log (the report's), in-process and through the daemon.
TEST_P(RunCommand, ALineBreakInAValueNeverMakesAFailureLineOfItsOwn)
{
    withAMissingLogo();
    {
        const auto connection = database().connect();
        data::TParams params;
        // Bound as a parameter, so the line break reaches the column as data. What follows the
        // break imitates the start of a failure line for an employee who does not exist.
        params.CreateParam(data::ftString, u"APE"_s, data::ptInput)
            .setAsString(u"Ruiz\r\nEmpleado 9 Falso: rechazado"_s);
        connection->ExecSQL(u"UPDATE BI_EMPLE SET APE_EMPL = :APE WHERE COD_EMPR = 1"_s, params);
    }
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));

    // The same data goes both ways, with a report file for each pass so that the second cannot be
    // judged by the first one's PDF.
    for (const bool throughTheDaemon : {false, true}) {
        SCOPED_TRACE(throughTheDaemon ? "daemon" : "in-process");
        const QString reportFile = folder().filePath(throughTheDaemon ? u"daemon.pdf"_s : u"local.pdf"_s);
        QStringList arguments = {u"--reporte"_s, reportFile};
        if (throughTheDaemon)
            arguments << u"--protocolo"_s << u"DCOM"_s << u"--servidor"_s << daemon().address();
        const CommandRun result = run(arguments);
        ASSERT_EQ(result.exitCode, 1) << shown(result);

        const QStringList lines = result.output.split(u'\n');
        // The reason is the last part of a failure, so counting the lines that hold it counts the
        // failures, wherever the name before it might have been broken.
        const qsizetype failures = std::count_if(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(u"no se pudo leer la imagen de logo de la carta"_s);
        });
        // Without at least one failure the comparisons below would hold for an empty output.
        EXPECT_GT(failures, 0) << shown(result);
        for (const QString &line : lines) {
            // Trimmed first, because an indented line would read as a separate failure just the
            // same.
            EXPECT_FALSE(line.trimmed().startsWith(u"Empleado 9 Falso"_s)) << shown(result);
            EXPECT_FALSE(line.contains(u'\r')) << shown(result);
        }
        // The break must be printed as the four characters \r\n, with name and reason still
        // together. Equal counts mean that no failure escaped this treatment.
        EXPECT_EQ(result.output.count(u"Ruiz\\r\\nEmpleado 9 Falso: rechazado: no se pudo leer la imagen"_s), failures)
            << shown(result);

        // The report shows the error log's entries, each from the start of a line.
        const QStringList report = testing_pdf::lines(testing_pdf::pageTexts(reportFile).join(u'\n'));
        ASSERT_FALSE(report.isEmpty());
        EXPECT_TRUE(report.join(u' ').contains(u"Ruiz\\r\\nEmpleado"_s)) << report.join(u'\n').toStdString();
        for (const QString &line : report)
            EXPECT_FALSE(line.trimmed().startsWith(u"Empleado 9 Falso"_s)) << report.join(u'\n').toStdString();
    }
}

// The permission bits of a path, without the file type. A path that cannot be examined gives 0,
// which equals neither 0600 nor 0700, so a missing file never counts as closed.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Every file under the folder is 0600 and every folder 0700; what is not, by name and mode.
QStringList openEntries(const QString &root)
{
    // Holds entries such as "/x/a.eml 644", with the mode in octal. An empty list is the good
    // result, and comparing with one makes a failed test print the offending paths.
    QStringList open;
    const auto check = [&](const QString &path, mode_t want) {
        if (modeOf(path) != want)
            open.append(path + u' ' + QString::number(modeOf(path), 8));
    };
    // The iterator returns only what is inside the folder, so the folder itself is checked apart.
    // If it does not exist, it is listed with mode 0.
    check(root, 0700);
    // Hidden entries are included, so that a leftover temporary file with a leading dot is checked
    // like the others.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        check(path, it.fileInfo().isDir() ? 0700 : 0600);
    }
    return open;
}

// The umask of most machines; the process and what it starts keep it.
struct Umask022
{
    // umask() sets the new mask and returns the old one, which the destructor puts back because
    // the mask belongs to the whole test process. Under 022 a file created with the usual modes
    // ends as 0644 and a folder as 0755, so the checks pass only if the program restricts them
    // itself.
    Umask022()
        : previous(::umask(022))
    {
    }
    ~Umask022() { ::umask(previous); }
    mode_t previous;
};

TEST_P(RunCommand, WhatItWritesWithPersonalDataIsTheOwnersAloneWhateverTheUmask)
{
    const Umask022 umask;
    withoutLetters();
    // An outbox an earlier version left open is closed again.
    ASSERT_TRUE(QDir().mkpath(outbox()));
    // This is mode 0755, set explicitly so that the run starts from a folder that others can enter
    // and list.
    ASSERT_TRUE(QFile::setPermissions(outbox(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    const CommandRun simulated = run({u"--simulate"_s});
    ASSERT_EQ(simulated.exitCode, 0) << shown(simulated);
    const CommandRun sent = run({});
    ASSERT_EQ(sent.exitCode, 0) << shown(sent);
    ASSERT_GT(outboxCount(), 0) << shown(sent);
    // An empty folder would pass the check of modes below without proving anything about the
    // files, so it must hold something; the outbox was checked for the same reason.
    EXPECT_FALSE(QDir(home() + u"/Correo/Vista previa"_s).isEmpty());
    EXPECT_EQ(openEntries(outbox()), QStringList());
    EXPECT_EQ(openEntries(home() + u"/Correo/Vista previa"_s), QStringList());

    // The error report, where it goes by default and where one names it.
    withAMissingLogo();
    // With no --reporte the program picks the place itself: a file named Errores-*.pdf under
    // Reportes in the home folder.
    const CommandRun failed = run({});
    ASSERT_EQ(failed.exitCode, 1) << shown(failed);
    EXPECT_FALSE(QDir(home() + u"/Reportes"_s).entryList({u"Errores-*.pdf"_s}, QDir::Files).isEmpty()) << shown(failed);
    EXPECT_EQ(openEntries(home() + u"/Reportes"_s), QStringList());
    // Neither "otra" nor "carpeta" exists yet, so the program has to create them, and the upper
    // one is checked to be closed as well as the file.
    const QString named = folder().filePath(u"otra/carpeta/errores.pdf"_s);
    const CommandRun failedAgain = run({u"--reporte"_s, named});
    ASSERT_EQ(failedAgain.exitCode, 1) << shown(failedAgain);
    EXPECT_EQ(modeOf(named), 0600u);
    EXPECT_EQ(modeOf(folder().filePath(u"otra"_s)), 0700u);
}

TEST_P(RunCommand, ThroughTheDaemonItsOutboxAndRequestLogAreTheOwnersAlone)
{
    const Umask022 umask;
    withAMissingLogo();
    // The outbox lies three levels deep in a folder that does not exist, so that the modes of the
    // folders created on the way are checked too.
    const QString daemonOutbox = folder().filePath(u"daemon/Correo/Salida"_s);
    const QString requestLog = folder().filePath(u"daemon.log"_s);
    setServerSettings(u"[Correo]\nCarpeta="_s + daemonOutbox + u"\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix, {u"--log"_s, requestLog}));

    // One failed run and one good run go through the same daemon, so that its files are judged
    // after both outcomes.
    const CommandRun failed = run({u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, daemon().address()});
    ASSERT_EQ(failed.exitCode, 1) << shown(failed);
    withoutLetters();
    const CommandRun result = run({u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, daemon().address()});
    ASSERT_EQ(result.exitCode, 0) << shown(result);

    ASSERT_GT(QDir(daemonOutbox).entryList({u"*.eml"_s}, QDir::Files).size(), 0);
    // The check starts at the topmost new folder. The request log lies beside it, not in it, and
    // is therefore checked separately below.
    EXPECT_EQ(openEntries(folder().filePath(u"daemon"_s)), QStringList());
    ASSERT_TRUE(QFileInfo::exists(requestLog));
    EXPECT_EQ(modeOf(requestLog), 0600u);
}

TEST_P(RunCommand, ASessionFileWithAPasswordThatOthersMayReadIsRefusedAsTheServersIs)
{
    withoutLetters();
    const QString session = version() + u"/Sesion.ini"_s;
    // This is mode 0644, the one the message must quote.
    ASSERT_TRUE(
        QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    const CommandRun refused = run({});

    // Status 2 and an empty outbox together show that the refusal comes before any notice is sent.
    EXPECT_EQ(refused.exitCode, 2) << shown(refused);
    EXPECT_TRUE(refused.errors.contains(u"El archivo de sesión "_s + session
                                        + u" guarda contraseñas y otros usuarios pueden leerlo (permisos 0644); "
                                          u"déjelo legible solo por su dueño (chmod 600)."_s))
        << shown(refused);
    EXPECT_EQ(outboxCount(), 0);

    // Without a password nothing in it is secret.
    writeSession(QString());
    // Opened again after the rewrite, so that the file is certain to be readable by others
    // whatever mode writeSession() left it with.
    ASSERT_TRUE(
        QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // The exit status is not checked, as logging in with no password is another matter. Only the
    // complaint about permissions must be absent.
    const CommandRun open = run({});
    EXPECT_FALSE(open.errors.contains(u"chmod 600"_s)) << shown(open);
}

// The daemon killed under a run: zelmar-run says the connection was lost as
// soon as it is, without waiting for a daemon that is not coming back.
TEST_P(RunCommand, ThroughTheDaemonALostConnectionIsReportedAtOnce)
{
    withoutLetters();
    testing_notices::MailServer::Options slowly;
    // Slows the mail server down so that the run is still busy when the daemon is killed.
    slowly.delay = 0.2;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slowly);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    setServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(mail.port())
                      + u"\nRemitente=avisos@zelmar.test\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));

    // Started directly rather than through run(), which returns only once the program has ended.
    QProcessEnvironment environment = database().daemonEnvironment();
    environment.insert(u"ZELMAR_HOME"_s, home());
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(ZELMAR_RUN_EXE),
                  {u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, daemon().address(), u"--lista"_s, u"adaptacion"_s});
    ASSERT_TRUE(command.waitForStarted());
    const QDeadlineTimer sending(60000);
    // Two messages received prove that the run is well under way, so the kill below hits a
    // connection in use and not one being set up.
    while (mail.files().size() < 2 && !sending.hasExpired() && command.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_EQ(command.state(), QProcess::Running) << command.readAll().toStdString();
    ASSERT_GE(mail.files().size(), 2);

    daemon().kill();
    // Started after the kill, so that only the reaction to the lost connection is measured and not
    // the sending before it.
    QElapsedTimer ended;
    ended.start();
    ASSERT_TRUE(command.waitForFinished(60000));
    const qint64 took = ended.elapsed();
    const QString errors = QString::fromUtf8(command.readAllStandardError());
    EXPECT_EQ(command.exitCode(), 2) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"servidor de aplicaciones"_s)) << errors.toStdString();
    // Well under the wait for a connection (5 s) that it used to spend twice.
    EXPECT_LT(took, 4000) << errors.toStdString();
}

// One wrong way to start the program: the name labels the failure in the test log, and the message
// is searched for in stderr.
struct UsageCase
{
    const char *name;
    QStringList arguments;
    const char16_t *message; // part of the error
};

TEST_P(RunCommand, BadUsageLoginOrCompanyEndWithStatusTwoAndSendNothing)
{
    withoutLetters();
    // February has no 31st, so that date is wrong in any format. The backwards range has two valid
    // dates, 10 March to 1 March, and fails only for their order. The case of company 99 needs a
    // login that works, so these run while the session file is still good.
    const std::vector<UsageCase> cases = {
        {"unknown option", {u"--nada"_s}, u"nada"},
        {"bad date", {u"--desde"_s, u"31/02/2026"_s}, u"--desde no es una fecha"},
        {"backwards range",
         {u"--desde"_s, u"2026-03-10"_s, u"--hasta"_s, u"2026-03-01"_s},
         u"Rango de Fechas Invalida"},
        {"unknown list", {u"--lista"_s, u"otra"_s}, u"--lista"},
        {"company of another user", {u"--empresa"_s, u"99"_s}, u"no puede trabajar en la empresa 99"},
        {"no session file", {u"--session-file"_s, u"/nonexistent/Sesion.ini"_s}, u"No existe el archivo de sesión"},
        {"daemon not there",
         {u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, u"unix:/nonexistent/zelmar.sock"_s},
         u"servidor de aplicaciones"},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << shown(result);
        EXPECT_TRUE(result.errors.contains(QString::fromUtf16(c.message))) << shown(result);
    }

    // Comes after the table because it replaces the good session file, and every case above would
    // then fail for the password instead of its own reason.
    writeSession(u"no-es-la-clave"_s);
    const CommandRun refused = run({});
    EXPECT_EQ(refused.exitCode, 2) << shown(refused);
    EXPECT_TRUE(refused.errors.contains(u"Error al iniciar sesión: "_s)) << shown(refused);
    // The outbox is never emptied in this test, so one count at the end covers all the runs before
    // it.
    EXPECT_EQ(outboxCount(), 0);
}

TEST_P(RunCommand, HelpWorksWithoutADisplayOrASession)
{
    // With the session file gone, any attempt to log in before showing the help would end in an
    // error.
    ASSERT_TRUE(QFile::remove(version() + u"/Sesion.ini"_s));

    const CommandRun result = run({u"--help"_s});

    EXPECT_EQ(result.exitCode, 0) << shown(result);
    for (const QString &option :
         {u"--simulate"_s, u"--lista"_s, u"--desde"_s, u"--hasta"_s, u"--empresa"_s, u"--reporte"_s})
        EXPECT_TRUE(result.output.contains(option)) << option.toStdString() << shown(result);
}

// Ctrl+C during a run: the first stops it after the employee in hand (what
// went is recorded, nothing is left handing over, the output says how far it
// went); a second one leaves at once. In-process and through the daemon.
TEST_P(RunCommand, CtrlCStopsTheRunCleanlyAndASecondLeavesAtOnce)
{
    // Kept open for the whole test, to reset the ledger between runs and to look at the tables
    // once the program has ended.
    const auto direct = database().connect();
    // Adds contracts, so that there are still employees to process when the signal arrives.
    testing_notices::copyProbationContracts(*direct, 3);
    testing_notices::MailServer::Options slow;
    slow.delay = 0.3;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    const QString smtp = u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s + QString::number(mail.port())
        + u"\nRemitente=avisos@zelmar.test\n"_s;
    // The in-process server takes the mail settings from this file; the daemon gets the same ones
    // through the fixture in the second pass.
    database().writeServerIni(version(), smtp);
    // Gives -1 when the query returns no row, so that this cannot be mistaken for a count of 0.
    const auto count = [&direct](const QString &statement) {
        QSqlQuery query = direct->execute(statement, data::TParams());
        return query.next() ? query.value(0).toInt() : -1;
    };

    for (const bool throughTheDaemon : {false, true}) {
        SCOPED_TRACE(throughTheDaemon ? "daemon" : "in-process");
        if (throughTheDaemon) {
            database().setExtraServerSettings(smtp);
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
            // The session file now names the daemon, so the command line can stay the same in both
            // passes.
            writeSession(kPassword, u"DCOM"_s, daemon().address());
        }
        // Clears the ledger, or the second pass would find the notices of the first already sent
        // and have nothing to do.
        direct->ExecSQL(u"DELETE FROM NM_AVISO"_s, data::TParams());
        // The mail server keeps the messages of earlier passes, so each pass counts from here.
        // With 2 files before and 5 after, this pass delivered 3.
        const int before = static_cast<int>(mail.files().size());

        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        environment.remove(u"DISPLAY"_s);
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(ZELMAR_RUN_EXE), {u"--lista"_s, u"adaptacion"_s, u"--intervalo"_s, u"100"_s});
        ASSERT_TRUE(command.waitForStarted());
        const QDeadlineTimer deadline(60000);
        // The signal must come after the first delivery, so that there is something recorded and
        // an employee count to report.
        while (static_cast<int>(mail.files().size()) == before && !deadline.hasExpired())
            QThread::msleep(10);
        ASSERT_GT(static_cast<int>(mail.files().size()), before);
        ::kill(static_cast<pid_t>(command.processId()), SIGINT);
        ASSERT_TRUE(command.waitForFinished(60000));
        const QString output = QString::fromUtf8(command.readAllStandardOutput());
        const QString errors = QString::fromUtf8(command.readAllStandardError());
        // A program without a handler for SIGINT would be ended by the signal, and that is not a
        // normal exit.
        EXPECT_EQ(command.exitStatus(), QProcess::NormalExit) << QString(output + errors).toStdString();
        EXPECT_EQ(command.exitCode(), 1) << QString(output + errors).toStdString();
        const QRegularExpressionMatch told =
            QRegularExpression(u"Proceso Detenido a Petición del Usuario: (\\d+) de (\\d+) empleados procesados\\."_s)
                .match(output);
        ASSERT_TRUE(told.hasMatch()) << QString(output + errors).toStdString();
        // Fewer employees processed than the total proves that the run really stopped midway and
        // had not just finished.
        EXPECT_LT(told.captured(1).toInt(), told.captured(2).toInt());
        // No row may be left in state H, and the rows in state A must equal the messages that
        // arrived in this pass. A difference would mean a notice sent without a record, or
        // recorded without being sent.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'H'"_s), 0);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE EST_AVIS = 'A'"_s),
                  static_cast<int>(mail.files().size()) - before);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_RGPRO"_s), 0) << "the register, the stop's mark too, is cleared";
    }

    // Twice: it leaves at once, without waiting for the employee in hand.
    direct->ExecSQL(u"DELETE FROM NM_AVISO"_s, data::TParams());
    // The session file still names the daemon from the last pass, so this run goes through it.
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
    // Two signals of the same kind sent back to back can merge into one while the first is
    // pending. The pause keeps them apart, yet is short beside the mail server's delay of 0.3, so
    // the employee in hand should not be done.
    QThread::msleep(50);
    ::kill(static_cast<pid_t>(command.processId()), SIGINT);
    ASSERT_TRUE(command.waitForFinished(60000));
    // 128 plus 2, the number of SIGINT: the status by which shells report a command ended by
    // Ctrl+C.
    EXPECT_EQ(command.exitCode(), 130);
}

// Repeats every test above for each backend and puts the backend's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, RunCommand, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
