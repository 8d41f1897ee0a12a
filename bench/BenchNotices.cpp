// Notices per second through "Procesar" (the server class in-process, the
// ledger, the progress rows, the merge and the messages) to a local mail
// server, against libcurl alone pushing the same prepared messages over
// one connection to the same server, and to the outbox folder. The mail
// server is Postfix's smtp-sink when it can run (as root), else aiosmtpd.
// Letters are switched off: the figures are of delivery and ledger.
// Repetitions in random turn; the ratio is of the medians.
#include "BenchLogin.h"
#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/demo/DemoData.h"
#include "appserver/notices/SmtpDelivery.h"
#include "platform/com/RunRequest.h"
#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace {

constexpr int kEmployeesPerCompany = 1500;
// Odd, so the median is a measured run: of five sorted values, index 2.
constexpr int kRepetitions = 5;
const QString kAlias = u"NOMINA"_s;
const QString kPassword = u"bench-clave-2026"_s;
const QString kSender = u"avisos@zelmar.bench"_s;

// Binding to port 0 lets the system choose a free port. The probe closes when the function
// returns, which leaves the number free for the mail server to bind.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The mail server, as a child process, accepting on a loopback port.
class MailSink
{
public:
    // Returns only after a test connection has succeeded, and throws otherwise, so whoever holds a
    // MailSink can send to port() at once.
    MailSink()
    {
        m_port = freePort();
        const QString address = u"127.0.0.1:"_s + QString::number(m_port);
        // aiosmtpd prints every message it takes: a pipe nobody reads would
        // fill and stall it in the middle of the run.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // Only root can switch to another user, which is what `-u nobody` asks of smtp-sink; hence
        // the check of the effective user. The last argument is the listen backlog.
        if (::geteuid() == 0 && QFile::exists(u"/usr/sbin/smtp-sink"_s)) {
            m_name = u"smtp-sink"_s;
            m_process.start(u"/usr/sbin/smtp-sink"_s, {u"-u"_s, u"nobody"_s, address, u"256"_s});
        } else {
            // `-n` stops aiosmtpd from trying to become nobody, a change that would fail for an
            // ordinary user.
            m_name = u"aiosmtpd"_s;
            m_process.start(u"/usr/bin/python3"_s, {u"-m"_s, u"aiosmtpd"_s, u"-n"_s, u"-l"_s, address});
        }
        // A started process is not yet a listening one, so the loop below keeps connecting until
        // the port answers or ten seconds have passed.
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("the mail server did not start");
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            if (probe.waitForConnected(200))
                return;
            // A refused connection fails at once instead of using up its 200 ms, so without this
            // pause the loop would spin.
            QThread::msleep(50);
        }
        throw std::runtime_error("the mail server does not accept connections");
    }
    // Asks the child to end, and kills it if it is still running after three seconds. The last
    // wait lets a killed child be reaped before QProcess is destroyed; for a child that has
    // already ended it returns immediately.
    ~MailSink()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    int port() const { return m_port; }
    const QString &name() const { return m_name; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_name;
};

Variant expiryRun()
{
    const QString statement =
        u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,c.cod_frep,c.fec_venc\r\n"
        u"from nm_contr c, bi_emple b\r\nwhere b.cod_empr=c.cod_empr and\r\nb.cod_empl=c.cod_empl and\r\n"
        u"c.ind_acti='A' and\r\nc.tip_cont='F' and\r\nb.cod_empr = :cod_empr and\r\n"
        u"c.fec_venc BETWEEN :FechaIni and :FechaFin and\r\n(c.cod_tnom= :CODTNOM or c.cod_tnom <> 1)\r\n"
        u"ORDER BY c.cod_frep,c.fec_venc\r\n"_s;
    // The window is counted from today, 400 days to each side, so the run does not depend on a
    // fixed calendar date. The statement keeps its placeholders; only the two dates are supplied
    // here.
    const com::RunRequest request{
        .statement = statement, .expiry = true, .from = rtl::Date() - 400, .to = rtl::Date() + 400, .processNumber = 1};
    return request.toArgs();
}

// Seconds for one run, and the notices it got accepted.
std::pair<double, int> timeRun(const appserver::ServerConfig &config)
{
    // A new server is built and logged in for each run, before the clock starts, so neither step
    // counts in the time.
    appserver::VIrAraduServer server(config);
    if (bench::programLogin(server, kAlias, kPassword) != 0)
        throw std::runtime_error("login refused");
    VariantArray args{expiryRun(), Variant::createArray(0), Variant::fromOleStr(QString())};
    QElapsedTimer clock;
    clock.start();
    server.Invoke(u"Procesar"_s, args);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // Procesar hands its result back through the second argument, whose element 0 is the number of
    // notices accepted. That is why args is a named variable and is read after the call.
    return {seconds, args[1].at(0).toInteger()};
}

struct Prepared
{
    QByteArray to;
    QByteArray content;
    // How much of content has been handed to libcurl. readPrepared advances it and timeCurl sets
    // it back to zero before each send.
    qsizetype offset = 0;
};

// Copies the next piece, at most what the buffer holds. With 40000 bytes and a buffer of 16384 the
// calls return 16384, 16384, 7232 and then 0, which tells libcurl that the message is complete.
size_t readPrepared(char *buffer, size_t size, size_t count, void *user)
{
    auto *p = static_cast<Prepared *>(user);
    const auto n = std::min(static_cast<qsizetype>(size * count), p->content.size() - p->offset);
    std::memcpy(buffer, p->content.constData() + p->offset, static_cast<size_t>(n));
    p->offset += n;
    return static_cast<size_t>(n);
}

// libcurl alone: the same messages over one reused connection.
double timeCurl(std::vector<Prepared> &messages, int port)
{
    // One handle serves the whole loop: libcurl keeps the connection open between transfers on the
    // same handle. Connecting for the first message falls inside the measured time.
    CURL *curl = curl_easy_init();
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(port);
    const QByteArray from = '<' + kSender.toUtf8() + '>';
    QElapsedTimer clock;
    clock.start();
    for (Prepared &m : messages) {
        // The same messages are sent again in each repetition. Without the reset, the second pass
        // would start at the end of the content and send empty bodies.
        m.offset = 0;
        const QByteArray to = '<' + m.to + '>';
        curl_slist *rcpt = curl_slist_append(nullptr, to.constData());
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
        // libcurl keeps the pointer to this list instead of copying it, so the list is freed only
        // after the transfer.
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readPrepared);
        curl_easy_setopt(curl, CURLOPT_READDATA, &m);
        if (curl_easy_perform(curl) != CURLE_OK)
            throw std::runtime_error("libcurl could not send a prepared message");
        curl_slist_free_all(rcpt);
    }
    // Read before the cleanup, so closing the connection is not counted.
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    curl_easy_cleanup(curl);
    return seconds;
}

// The server's SMTP delivery alone (no ledger, no archive): the same
// prepared messages over its one connection.
double timeDelivery(const std::vector<Prepared> &messages, const appserver::ServerConfig::Mail &settings)
{
    notices::SmtpDelivery delivery(settings);
    // The messages are converted before the clock starts, so the time covers only the calls to
    // deliver().
    std::vector<notices::OutgoingMessage> outgoing;
    for (const Prepared &p : messages) {
        notices::OutgoingMessage m;
        m.from = kSender;
        m.to = QString::fromUtf8(p.to);
        m.rendered = p.content;
        outgoing.push_back(std::move(m));
    }
    QElapsedTimer clock;
    clock.start();
    for (const notices::OutgoingMessage &m : outgoing) {
        // One message not accepted ends the benchmark, so a returned time stands for the whole
        // set.
        if (delivery.deliver(m).outcome != notices::Outcome::Accepted)
            throw std::runtime_error("the server's delivery could not send a prepared message");
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// One round on a database and outbox in `where`: every message file is
// synced and every ledger commit reaches SQLite's write-ahead log, so the
// disk under them counts.
void round(const QString &where, const QString &label)
{
    {
        // Declared first and so destroyed last: the connection and the mail server are gone before
        // the folder is deleted with the database and messages in it.
        QTemporaryDir folder(QDir(where).filePath(u"bench_notices-XXXXXX"_s));
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        appserver::ServerConfig config;
        appserver::ServerConfig::Database database;
        database.driverId = u"SQLite"_s;
        database.settings.database = folder.filePath(u"bench.db"_s);
        config.databases.emplace(kAlias, database);
        config.mail.sender = kSender;
        config.mail.outboxFolder = folder.filePath(u"Salida"_s);
        // The proof of every message stays beside the rest, on the round's disk.
        config.mail.archiveFolder = folder.filePath(u"Archivo"_s);

        // A second way into the database the server uses: it fills the tables, empties the ledger
        // between runs and reads which messages were prepared.
        data::TADConnection connection;
        connection.setDriverName(u"SQLite"_s);
        connection.setSettings(database.settings);
        appserver::DemoOptions options;
        options.employeesPerCompany = kEmployeesPerCompany;
        // Has to be the password timeRun logs in with, or the login is refused.
        options.password = kPassword;
        std::printf("\n== %s (%s): a demo database of %d employees per company\n", qPrintable(label), qPrintable(where),
                    kEmployeesPerCompany);
        std::fflush(stdout);
        appserver::generateDemoData(connection, options);
        connection.ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
        // Run before each SMTP repetition, so that all of them start from the same empty tables.
        // The first call also removes what the outbox run left.
        const auto clearLedger = [&] {
            connection.ExecSQL(u"DELETE FROM NM_AVISO"_s);
            connection.ExecSQL(u"DELETE FROM GN_RGPRO"_s);
        };

        // The outbox first: its files are the prepared messages.
        const auto [outboxSeconds, outboxCount] = timeRun(config);
        std::vector<Prepared> prepared;
        for (const auto &row :
             connection.selectRows(u"SELECT DIR_DEST, IDE_MENS FROM NM_AVISO WHERE EST_AVIS = 'A'"_s, {}, QString())
                 .rows) {
            const QString id = row[1].toString();
            // The file is named after the part of the message id before the @: an id `abc@host`
            // gives `abc.eml`. An id without @ is used whole.
            QFile file(QDir(config.mail.outboxFolder).filePath(id.left(id.indexOf(u'@')) + u".eml"_s));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("a prepared message is missing");
            // Trimmed because timeCurl puts the address between angle brackets, where padding
            // would become part of it.
            prepared.push_back({row[0].toString().trimmed().toUtf8(), file.readAll()});
        }

        MailSink sink;
        // A copy that differs only in the mail route, so the SMTP runs share the outbox run's
        // database and archive folder.
        appserver::ServerConfig smtp = config;
        smtp.mail.delivery = appserver::ServerConfig::Mail::Delivery::Smtp;
        smtp.mail.host = u"127.0.0.1"_s;
        smtp.mail.port = sink.port();
        std::vector<double> procesar;
        std::vector<double> curl;
        std::vector<double> alone;
        int sent = 0;
        // The fixed seed gives the same sequence of turns in each execution.
        std::mt19937 turn(20270104);
        for (int i = 0; i < kRepetitions; ++i) {
            // Decides whether libcurl goes before or after Procesar, so that neither gains from a
            // constant place in the order. The delivery alone comes last in each repetition.
            const bool curlFirst = turn() % 2 == 0;
            if (curlFirst)
                curl.push_back(timeCurl(prepared, sink.port()));
            clearLedger();
            const auto [seconds, count] = timeRun(smtp);
            procesar.push_back(seconds);
            sent = count;
            if (!curlFirst)
                curl.push_back(timeCurl(prepared, sink.port()));
            alone.push_back(timeDelivery(prepared, smtp.mail));
        }
        // Takes a copy, so sorting leaves the caller's order alone. Times of 3.1, 2.9, 3.4, 3.0
        // and 5.0 give 3.1; the slow outlier has no pull.
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double medianProcesar = median(procesar);
        const double medianCurl = median(curl);
        std::printf("\nnotices of one contract-expiry run: %d (%zu prepared messages)\n", sent, prepared.size());
        std::printf("%-44s %10s %14s\n", "route", "seconds", "notices/s");
        std::printf("%-44s %10.3f %14.0f\n", qPrintable(u"Procesar -> "_s + sink.name()), medianProcesar,
                    sent / medianProcesar);
        std::printf("%-44s %10.3f %14.0f\n", qPrintable(u"libcurl alone, one connection -> "_s + sink.name()),
                    medianCurl, static_cast<double>(prepared.size()) / medianCurl);
        std::printf("%-44s %10.3f %14.0f\n", qPrintable(u"its SMTP delivery alone -> "_s + sink.name()), median(alone),
                    static_cast<double>(prepared.size()) / median(alone));
        std::printf("%-44s %10.3f %14.0f\n", "Procesar -> outbox folder", outboxSeconds, outboxCount / outboxSeconds);
        // Each rate uses its own message count. With 3000 messages on both sides, 6 s against 5 s
        // is 500 against 600 per second, printed as 0.83x.
        std::printf("\nProcesar reaches %.2fx libcurl's rate (goal >= 0.8; medians of %d in random turn)\n",
                    (sent / medianProcesar) / (static_cast<double>(prepared.size()) / medianCurl), kRepetitions);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Comes before any curl handle exists; the matching cleanup waits until both rounds are over.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        // Where this folder does not exist, the memory round is left out.
        if (QFileInfo(u"/dev/shm"_s).isDir())
            round(u"/dev/shm"_s, u"in memory (tmpfs): the cost of the work itself"_s);
        // --memory-only skips the (slow) round on disk.
        if (!QCoreApplication::arguments().contains(u"--memory-only"_s))
            round(QDir::tempPath(), u"on disk: each ledger commit logged, each message synced"_s);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_notices: %s\n", e.what());
        return 1;
    }
    curl_global_cleanup();
    return 0;
}
