// The proof of every notice: the exact bytes handed over archived before
// the hand-over (owner-only whatever the umask), their SHA-256, the time and
// the mail server's reply in the ledger; a run killed while it waits for
// the reply leaves the proof behind; "VerificarAvisos" and
// zelmar-run --verificar find a message changed or missing. On every
// backend, in-process and through the daemon, with the real mail server.

#include "NoticeTestSupport.h"

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/notices/Archive.h"
#include "appserver/notices/Message.h"
#include "appserver/notices/Proof.h"
#include "suite/RemoteAppServer.h"
#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/DaemonProcess.h"
#include "tests/appserver/ProgramRun.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace testing_notices;
using testing_appserver::Backend;
using testing_appserver::programLogin;
using variant::Variant;

namespace {

using Mail_ = appserver::ServerConfig::Mail;

// An unreadable or missing file gives an empty array, the same as an empty file. Tests that
// compare two contents therefore assert first that the bytes are not empty, or two missing files
// would count as equal.
QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lowercase hex, 64 characters, the form in which the ledger's SHA_MENS is compared below.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The mask 07777 keeps the nine permission bits plus setuid, setgid and sticky, so an unexpected
// special bit also fails a comparison with 0600 or 0700. A path that cannot be read gives -1,
// which matches no mode.
int modeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The umask of the test, restored afterwards.
struct Umask
{
    // umask() returns the mask it replaces, which is how the old value gets into saved. The mask
    // belongs to the whole process, so whatever runs while this object lives is affected, threads
    // included.
    explicit Umask(mode_t mask)
        : saved(::umask(mask))
    {
    }
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

// One row of NM_AVISO with its nulls flattened by ProofTest::ledger(): a null text becomes an
// empty string, and a null date becomes a false flag beside a zero value.
struct LedgerRow
{
    QString employee;
    QString recipient;
    QString state;
    QString messageId;
    QString hash;
    // The flags tell a null date from a real one; handedAt and acceptedAt mean something only when
    // their flag is true. handedOver comes from FEC_ENTR, accepted from FEC_ENVI.
    bool handedOver = false;
    bool accepted = false;
    // Dates are counted in days with the time as a fraction, so one second is 1.0 / 86400.
    double handedAt = 0;
    double acceptedAt = 0;
    QString reply;
};

// The -1 defaults keep a call that gave no count apart from a verification that checked zero
// messages.
struct Verification
{
    int result = -1;
    int checked = -1;
    QStringList problems; // "<message id>: <problem>"
    QString error;
};

// Calls VerificarAvisos through the common server interface, so the same helper serves the
// in-process server and the remote client. The arguments are filled by the call: the number
// checked in args[0], the problem rows in args[1], the error text in args[2].
Verification verify(com::IAppServer &server)
{
    variant::VariantArray args{Variant(), Variant(), Variant::fromOleStr(QString())};
    Verification v;
    v.result = server.Invoke(u"VerificarAvisos"_s, args).toInteger();
    v.error = args[2].toString();
    v.checked = args[0].isEmptyOrNull() ? -1 : args[0].toInteger();
    // The problems are read only when the server hands back an array; otherwise the list stays
    // empty, which the tests read as nothing wrong. Column 3 of a row is the message id and column
    // 4 the problem.
    if (args[1].isArray()) {
        for (int i = 0; i < args[1].arrayLength(); ++i) {
            const Variant row = args[1].at(i);
            v.problems.append(row.at(3).toString() + u": "_s + row.at(4).toString());
        }
    }
    return v;
}

// A ledger row's message id never takes the archive's reading elsewhere.
TEST(NoticeArchive, AMessageIdNamesAPlainFileInsideTheCompanysFolder)
{
    const notices::Archive archive(u"/srv/archivo"_s);
    // The path is the archive folder, the company number and the part of the id before the @, with
    // .eml added.
    EXPECT_EQ(archive.fileFor(3, u"5f0c2a9e-1b7d-4c3e-9a51-0d2f6e8b7c41@andina.com.co"_s),
              u"/srv/archivo/3/5f0c2a9e-1b7d-4c3e-9a51-0d2f6e8b7c41.eml"_s);
    // Climbing paths, an absolute path, bare dots and an empty id: each must still give a name
    // directly inside the company's folder.
    for (const QString &hostile : {u"../../etc/passwd@x"_s, u"/etc/shadow"_s, u"..@x"_s, u""_s, u"a/../../b"_s}) {
        const QString file = archive.fileFor(3, hostile);
        EXPECT_TRUE(file.startsWith(u"/srv/archivo/3/"_s)) << file.toStdString();
        // "/srv/archivo/3/" is 15 characters long, so mid(15) is the bare file name; a slash in it
        // would mean a further folder.
        EXPECT_FALSE(file.mid(15).contains(u'/')) << file.toStdString();
        EXPECT_FALSE(file.contains(u".."_s)) << file.toStdString();
    }
}

// The letter's text as the constancia prints it: the text part of the
// message as rendered, plain or HTML, alone or beside the letter.
TEST(NoticeArchive, TheLettersTextComesBackFromTheArchivedBytes)
{
    struct Case
    {
        const char *name;
        bool html;
        bool attachment;
    };
    // Accented letters, markup, a bracketed field and a line of 40 times 23, that is 920
    // characters: text that shows whether the encoding and line wrapping of the rendered message
    // are fully undone on reading.
    const QString body = u"Señor(a) ANA [NOM_EMPL] <b>ÑANDÚ</b>\r\n\r\n"_s
        + QString(u"Línea larga del aviso. "_s).repeated(40);
    const std::vector<Case> cases = {{"plain", false, false},
                                     {"html", true, false},
                                     {"plain with letter", false, true},
                                     {"html with letter", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices::OutgoingMessage m;
        m.from = u"avisos@zelmar.test"_s;
        m.to = u"ana@zelmar.test"_s;
        m.subject = u"Aviso"_s;
        m.body = body;
        m.html = c.html;
        m.messageId = notices::newMessageId(m.from);
        if (c.attachment)
            m.attachments.push_back({u"Carta-1.pdf"_s, "application/pdf", QByteArray(5000, 'x')});
        // Starts as the opposite of the expected value, so the check on it fails if messageText
        // leaves the flag untouched.
        bool html = !c.html;
        // Carriage returns are dropped on both sides, so the comparison covers the text and its
        // line feeds but not the style of line ending.
        EXPECT_EQ(notices::messageText(notices::renderMessage(m), &html).remove(u'\r'), QString(body).remove(u'\r'));
        EXPECT_EQ(html, c.html);
    }
    // A message with no content headers yields empty text, not its raw body.
    EXPECT_TRUE(notices::messageText("From: a@b\r\n\r\nsin partes").isEmpty());
}

// Keeps archive, outbox and received mail under the test's own folder. Tests either build a server
// in-process with config() and run(), or write the same folders into the daemon's settings with
// mailSettings(); the ledger is then read directly from the database with check(), independently
// of the server under test.
class ProofTest : public testing_appserver::CheckedDatabaseTest
{
protected:
    ProofTest()
        : CheckedDatabaseTest(u"DBProofCheck"_s)
    {
    }
    QString archive() const { return folder().filePath(u"Archivo"_s); }

    // Points at a mail server on this machine. Tests that use the outbox also start from here,
    // with port 0, and then change the delivery, so the port plays no part in them.
    Mail_ smtp(int port, int wait = 10) const
    {
        Mail_ mail;
        mail.delivery = Mail_::Delivery::Smtp;
        mail.host = u"127.0.0.1"_s;
        mail.port = port;
        mail.timeoutSeconds = wait;
        mail.sender = u"avisos@zelmar.test"_s;
        return mail;
    }
    // The folders are set after the mail settings are assigned. The other way round, the
    // assignment would overwrite them and the messages would land outside the test's folder.
    appserver::ServerConfig config(const Mail_ &mail)
    {
        appserver::ServerConfig config = database().serverConfig();
        config.mail = mail;
        config.mail.outboxFolder = outbox();
        config.mail.archiveFolder = archive();
        return config;
    }
    // Each call builds and logs in a new server, so nothing held in a server object passes from
    // one run to the next; only the database and the folders do. A failed login is recorded but
    // does not stop the call.
    Answer run(const appserver::ServerConfig &config, const Variant &dataIn)
    {
        appserver::VIrAraduServer server(config);
        EXPECT_EQ(programLogin(server), 0);
        return procesar(server, dataIn);
    }
    // The delivery text goes in front of the folder lines as it stands, so it must end with a line
    // break; without one, its last value would run into "Carpeta=".
    QString mailSettings(const QString &delivery) const
    {
        return u"[Correo]\n"_s + delivery + u"Carpeta="_s + outbox() + u"\nArchivo="_s + archive()
            + u"\nRemitente=avisos@zelmar.test\n"_s;
    }

    // Reads the whole ledger afresh on each call. The fixed order lets tests pick rows[0] or
    // front() and get the same message again while the ledger is unchanged.
    std::vector<LedgerRow> ledger()
    {
        std::vector<LedgerRow> rows;
        const data::DataPacket packet = check().selectRows(
            u"SELECT COD_EMPL, DIR_DEST, EST_AVIS, IDE_MENS, SHA_MENS, FEC_ENTR, FEC_ENVI, RES_SERV FROM NM_AVISO "
            u"ORDER BY COD_EMPL, DIR_DEST"_s,
            {}, QString());
        // The indexes follow the column order of the SELECT, so a column added there must go at
        // the end or these must move. Codes, ids and hashes are trimmed so that padding from a
        // fixed-width column does not upset the comparisons.
        for (const data::RecordValues &r : packet.rows) {
            LedgerRow row;
            row.employee = QString::number(r[0].toInteger());
            row.recipient = r[1].toString().trimmed();
            row.state = r[2].toString().trimmed();
            row.messageId = r[3].isEmptyOrNull() ? QString() : r[3].toString().trimmed();
            row.hash = r[4].isEmptyOrNull() ? QString() : r[4].toString().trimmed();
            row.handedOver = !r[5].isEmptyOrNull();
            row.handedAt = row.handedOver ? r[5].toDate() : 0;
            row.accepted = !r[6].isEmptyOrNull();
            row.acceptedAt = row.accepted ? r[6].toDate() : 0;
            row.reply = r[7].isEmptyOrNull() ? QString() : r[7].toString();
            rows.push_back(std::move(row));
        }
        return rows;
    }
    // The company is fixed at 1, the one the tests work in, so a notice of another company would
    // be looked for in the wrong folder.
    QString archived(const QString &messageId) const { return notices::Archive(archive()).fileFor(1, messageId); }
};

// What the mail server stored is, byte for byte, what the archive holds
// and what the ledger hashed; with the time of the hand-over and the
// server's reply. The archive is owner-only under a umask that would
// leave it open to everyone.
TEST_P(ProofTest, EveryMessageHandedOverIsArchivedAsSentWithItsHashTimeAndReply)
{
    // With a mask of 0 the system removes no permission bits, so the 0600 and 0700 checked below
    // can only come from the server asking for them. It must be in place before the run creates
    // the archive.
    const Umask open(0);
    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    // Taken before the run, as the lower bound for every hand-over time.
    const double before = rtl::Now();
    const Answer answer = run(config(smtp(server.port())), probationInput());
    ASSERT_EQ(answer.result, 0) << answer.text.toStdString();
    // Without this, a run that sent nothing would pass the loops below without checking a single
    // message.
    ASSERT_GT(answer.counts[0], 0);

    std::map<QString, QByteArray> received; // message id → bytes as the server stored them
    for (const QString &file : server.files()) {
        QByteArray bytes = contentOf(file);
        // The stored file starts with a line the mail server adds, which is not part of what was
        // sent. If there were no line break, indexOf would give -1 and the whole content would be
        // kept.
        bytes = bytes.mid(bytes.indexOf('\n') + 1); // the envelope line
        const Mail mail = parseMail(file, true, QString());
        // Cuts the angle brackets off the header's id, because the ledger stores it bare: from
        // "<a@b>", 5 characters, mid(1, 3) leaves "a@b".
        received[mail.messageId.mid(1, mail.messageId.size() - 2)] = bytes;
    }
    const std::vector<LedgerRow> rows = ledger();
    ASSERT_EQ(static_cast<int>(rows.size()), answer.counts[0]);
    for (const LedgerRow &r : rows) {
        SCOPED_TRACE(r.recipient.toStdString());
        EXPECT_EQ(r.state, u"A"_s);
        const QString file = archived(r.messageId);
        const QByteArray bytes = contentOf(file);
        // Fatal on purpose: the comparisons below would say nothing useful about a file that is
        // not there.
        ASSERT_FALSE(bytes.isEmpty()) << file.toStdString();
        ASSERT_TRUE(received.count(r.messageId));
        EXPECT_EQ(bytes, received[r.messageId]);
        EXPECT_EQ(r.hash, sha256(bytes));
        EXPECT_EQ(modeOf(file), 0600);
        EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), 0700);
        EXPECT_TRUE(r.handedOver);
        // One second of slack, since a stored time may have lost its fraction: a hand-over at
        // 10:00:05.7 kept as 10:00:05 would otherwise seem to precede a start at 10:00:05.4.
        EXPECT_GE(r.handedAt, before - 1.0 / 86400);
        // The hand-over is recorded before the reply arrives, so it can equal the acceptance time
        // but not follow it.
        EXPECT_LE(r.handedAt, r.acceptedAt);
        EXPECT_EQ(r.reply, u"250 2.0.0 Aceptado"_s);
    }
    EXPECT_EQ(modeOf(archive()), 0700);
    // No temporary file is left beside them.
    EXPECT_TRUE(QDir(archive() + u"/1"_s).entryList({u".*.tmp"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

// The outbox keeps the same proof: the archived bytes are the outbox file.
TEST_P(ProofTest, TheOutboxKeepsTheSameProof)
{
    Mail_ mail = smtp(0);
    mail.delivery = Mail_::Delivery::Outbox;
    const Answer answer = run(config(mail), probationInput());
    ASSERT_GT(answer.counts[0], 0) << answer.text.toStdString();
    const std::vector<LedgerRow> rows = ledger();
    ASSERT_EQ(static_cast<int>(rows.size()), answer.counts[0]);
    for (const LedgerRow &r : rows) {
        const QByteArray bytes = contentOf(archived(r.messageId));
        ASSERT_FALSE(bytes.isEmpty());
        // The outbox file is named after the same key of the message id as the archived one, which
        // is how the two copies are paired.
        EXPECT_EQ(bytes, contentOf(QDir(outbox()).filePath(notices::messageIdKey(r.messageId) + u".eml"_s)));
        EXPECT_EQ(r.hash, sha256(bytes));
        // No mail server answers here, so the ledger's reply column holds a text saying that the
        // message went to the outbox folder.
        EXPECT_TRUE(r.reply.startsWith(u"En la carpeta de salida: "_s)) << r.reply.toStdString();
    }
}

// A database of an earlier version: the ledger gets its proof columns at
// the first run, and a company setting table without the receipt column
// asks for none.
TEST_P(ProofTest, ADatabaseOfAnEarlierVersionGetsTheProofColumns)
{
    // ledger() selects both dropped columns, so the loop below can only work if the run has put
    // them back.
    for (const QString &column : {u"SHA_MENS"_s, u"FEC_ENTR"_s})
        check().ExecSQL(u"ALTER TABLE NM_AVISO DROP COLUMN "_s + column);
    check().ExecSQL(u"ALTER TABLE NM_PREAV DROP COLUMN ACU_LECT"_s);
    Mail_ mail = smtp(0);
    mail.delivery = Mail_::Delivery::Outbox;
    const Answer answer = run(config(mail), probationInput());
    EXPECT_EQ(answer.result, 0) << answer.text.toStdString();
    ASSERT_GT(answer.counts[0], 0);
    for (const LedgerRow &r : ledger()) {
        const QByteArray bytes = contentOf(archived(r.messageId));
        EXPECT_EQ(r.hash, sha256(bytes));
        // With ACU_LECT gone the setting cannot be read, and the message must go out without the
        // header instead of the run failing.
        EXPECT_FALSE(bytes.contains("Disposition-Notification-To"));
    }
}

// An archive that cannot be written sends nothing: a message without its
// proof never reaches the mail server.
TEST_P(ProofTest, NoArchiveNoHandOver)
{
    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    {
        // The inner block closes the file before the run. It stays on disk as an ordinary file
        // under the archive's name, so the folder cannot be created.
        QFile blocker(archive());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    }
    const Answer answer = run(config(smtp(server.port())), probationInput());
    EXPECT_EQ(answer.result, 1) << answer.text.toStdString();
    EXPECT_EQ(answer.counts[0], 0);
    EXPECT_TRUE(answer.text.contains(u"No se pudo archivar el mensaje"_s)) << answer.text.toStdString();
    // The result and the error text alone would not prove that nothing left; the mail server's own
    // files do.
    EXPECT_TRUE(server.files().isEmpty());
    // The failed notices stay in the ledger as F without a hash, so no row claims a proof that
    // does not exist.
    for (const LedgerRow &r : ledger()) {
        EXPECT_EQ(r.state, u"F"_s);
        EXPECT_TRUE(r.hash.isEmpty());
    }
    // Mended, the next run sends them with their proof.
    QFile::remove(archive());
    // The rows left as F do not hold the notices back: the same input sends them now, and each
    // gets a hash that matches its archived file.
    const Answer again = run(config(smtp(server.port())), probationInput());
    EXPECT_EQ(again.result, 0) << again.text.toStdString();
    for (const LedgerRow &r : ledger())
        EXPECT_EQ(r.hash, sha256(contentOf(archived(r.messageId))));
}

// A company that asks for read receipts gets the header on every message,
// over SMTP; one that does not, none.
TEST_P(ProofTest, AReadReceiptOnlyWhereTheCompanyAsksForIt)
{
    // Any existing setting row of company 1 is removed first, so the inserted one, with 30 days'
    // notice and receipts asked for, is the only one that applies.
    check().ExecSQL(u"DELETE FROM NM_PREAV WHERE COD_EMPR = 1"_s);
    check().ExecSQL(u"INSERT INTO NM_PREAV (COD_EMPR, DIA_PREA, ACU_LECT) VALUES (1, 30, 'S')"_s);
    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    const Answer asked = run(config(smtp(server.port())), probationInput());
    ASSERT_EQ(asked.result, 0) << asked.text.toStdString();
    ASSERT_GT(asked.counts[0], 0);
    // Kept for the second half of the test, where it tells the earlier messages from the new ones.
    const QStringList received = server.files();
    ASSERT_EQ(received.size(), asked.counts[0]);
    for (const QString &file : received) {
        const QByteArray bytes = contentOf(file);
        // The line breaks around the text make sure it is a complete header line of its own and
        // not a fragment inside another header.
        EXPECT_TRUE(bytes.contains("\r\nDisposition-Notification-To: <avisos@zelmar.test>\r\n"))
            << bytes.left(600).constData();
        EXPECT_TRUE(parseMail(file, true, QString()).defects.isEmpty());
    }

    // With the ledger empty, the second run sends the same notices again; the count of twice the
    // first run relies on it.
    check().ExecSQL(u"DELETE FROM NM_AVISO"_s);
    check().ExecSQL(u"UPDATE NM_PREAV SET ACU_LECT = 'N' WHERE COD_EMPR = 1"_s);
    const Answer plain = run(config(smtp(server.port())), probationInput());
    ASSERT_EQ(plain.result, 0) << plain.text.toStdString();
    const QStringList all = server.files();
    // The server's folder is not emptied between the runs: if the first sent 4, there must now be
    // 8 files, and the loop skips the 4 already seen.
    ASSERT_EQ(all.size(), 2 * asked.counts[0]);
    for (const QString &file : all) {
        if (received.contains(file))
            continue;
        EXPECT_FALSE(contentOf(file).contains("Disposition-Notification-To")) << file.toStdString();
    }
}

// The daemon killed while the mail server holds back its reply: the message
// is archived with its hash and time, and the ledger shows it unconfirmed.
TEST_P(ProofTest, AHandOverKilledBeforeTheReplyKeepsItsBytesAndHash)
{
    MailServer::Options slow;
    // Holding back the reply opens a gap between hand-over and acceptance, long enough for the
    // loop below to notice the hash and kill the daemon inside it.
    slow.delay = 25;
    MailServer server(folder().filePath(u"recibidos"_s), slow);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    // The port is known only once the mail server has started, so the settings are written after
    // that and before the daemon is launched.
    database().setExtraServerSettings(mailSettings(u"Entrega=SMTP\nServidor=127.0.0.1\nEspera=60\nPuerto="_s
                                                   + QString::number(server.port()) + u'\n'));
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    const QString address = daemon().address();
    // The call does not return while the mail server holds its reply, so it runs in a thread of
    // its own and leaves this one free to watch the ledger. The address is copied into the thread,
    // and the catch-all matters because an exception leaving a std::thread ends the whole test
    // program.
    std::thread caller([address] {
        try {
            suite::RemoteAppServer client(address);
            if (programLogin(client) == 0)
                procesar(client, expiryInput(rtl::Date() + 31, rtl::Date() + 60));
        } catch (...) {
            // The daemon is killed under it.
        }
    });
    const QDeadlineTimer deadline(20000);
    bool handedOver = false;
    // A hash in the ledger is the sign that the message has been archived and recorded while the
    // reply is still outstanding. The loop looks every 50 ms and gives up after 20 seconds.
    while (!deadline.hasExpired() && !handedOver) {
        QThread::msleep(50);
        handedOver = scalar(check(), u"SELECT COUNT(*) FROM NM_AVISO WHERE SHA_MENS IS NOT NULL"_s) > 0;
    }
    ASSERT_TRUE(handedOver);
    QThread::msleep(300); // the data on its way
    // Killed before the join: the caller is blocked inside its request, and losing the daemon is
    // what lets it finish.
    daemon().kill();
    caller.join();

    const std::vector<LedgerRow> rows = ledger();
    int kept = 0;
    // Rows without a hash are notices the run had not reached when it was killed. Messages go out
    // one at a time, so exactly one can have been waiting for its reply.
    for (const LedgerRow &r : rows) {
        if (r.hash.isEmpty())
            continue;
        ++kept;
        SCOPED_TRACE(r.recipient.toStdString());
        // H is a message handed over with no reply recorded: FEC_ENTR is filled and FEC_ENVI still
        // null.
        EXPECT_EQ(r.state, u"H"_s);
        EXPECT_FALSE(r.accepted);
        EXPECT_TRUE(r.handedOver);
        EXPECT_EQ(r.hash, sha256(contentOf(archived(r.messageId))));
    }
    EXPECT_EQ(kept, 1);
    // Fetches the key of that one message, its kind of recipient and its hash, for the constancia
    // request further down.
    const data::DataPacket unconfirmed = check().selectRows(
        u"SELECT COD_EMPL, NRO_CONT, TIP_DEST, SHA_MENS FROM NM_AVISO WHERE SHA_MENS IS NOT NULL"_s, {}, QString());
    ASSERT_EQ(unconfirmed.rows.size(), 1u);
    // The operator's list names it as unconfirmed, and the archive is whole.
    appserver::VIrAraduServer inProcess(config(smtp(server.port())));
    ASSERT_EQ(programLogin(inProcess), 0);
    variant::VariantArray args{variant::VarArrayOf({Variant::fromOleStr(u"LISTAR"_s), Variant()}), Variant(),
                               Variant::fromOleStr(QString())};
    ASSERT_EQ(inProcess.Invoke(u"AvisosInciertos"_s, args).toInteger(), 0) << args[2].toString().toStdString();
    ASSERT_EQ(args[1].arrayLength(), 1);
    const Verification v = verify(inProcess);
    EXPECT_EQ(v.result, 0) << v.error.toStdString();
    // Only the message with a hash is counted; the notices never handed over have nothing to
    // verify and are not reported as missing.
    EXPECT_EQ(v.checked, 1);
    // Its constancia shows the proof, unconfirmed.
    const data::RecordValues &u = unconfirmed.rows.front();
    // The constancia is asked for by employee code and contract number, not by message, so it may
    // list several messages.
    variant::VariantArray proof{variant::VarArrayOf({Variant(u[0].toDouble()), Variant::fromOleStr(u[1].toString())}),
                                Variant(), Variant::fromOleStr(QString())};
    ASSERT_EQ(inProcess.Invoke(u"ConstanciaAviso"_s, proof).toInteger(), 0) << proof[2].toString().toStdString();
    const Variant messages = proof[1].at(15);
    bool found = false;
    for (int i = 0; i < messages.arrayLength(); ++i) {
        const Variant m = messages.at(i);
        // The hash picks out the killed message from the others listed for the same contract.
        if (m.at(8).toString() != u[3].toString().trimmed())
            continue;
        found = true;
        EXPECT_EQ(m.at(2).toString(), u"entregado sin confirmación del servidor de correo"_s);
        // Column 4 is filled and column 5 empty, matching the ledger row: a hand-over time but no
        // acceptance.
        EXPECT_FALSE(m.at(4).isEmptyOrNull());
        EXPECT_TRUE(m.at(5).isEmptyOrNull());
        EXPECT_EQ(m.at(9).toString(), u"intacto"_s);
        EXPECT_TRUE(m.at(10).toString().contains(u"Por medio de la presente"_s)) << m.at(10).toString().toStdString();
    }
    EXPECT_TRUE(found);
    // Which recipient's message was under way is not fixed. The verdict is checked only when it
    // was the employee's own, recipient type E: without a confirmed reply the constancia must not
    // claim that notice was given.
    if (u[2].toString().trimmed() == u"E") {
        EXPECT_TRUE(proof[1].at(14).toString().startsWith(u"No consta que el preaviso se diera"_s))
            << proof[1].at(14).toString().toStdString();
    }
    EXPECT_TRUE(v.problems.isEmpty()) << v.problems.join(u'\n').toStdString();
}

// One byte changed in one archived message, another message's file gone:
// the verification names both, in-process and through the daemon.
TEST_P(ProofTest, VerificationFindsAChangedByteAndAMissingFile)
{
    // The daemon gets the same outbox and archive folders as the in-process configuration, so both
    // servers verify the same files.
    database().setExtraServerSettings(mailSettings(u"Entrega=Carpeta\n"_s));
    Mail_ mail = smtp(0);
    mail.delivery = Mail_::Delivery::Outbox;
    const Answer answer = run(config(mail), probationInput());
    // One message is altered and one removed, so at least three are needed for one to remain whole
    // and prove that it is not reported.
    ASSERT_GE(answer.counts[0], 3) << answer.text.toStdString();
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(programLogin(client), 0);
    appserver::VIrAraduServer inProcess(config(mail));
    ASSERT_EQ(programLogin(inProcess), 0);
    const std::vector<com::IAppServer *> servers = {&inProcess, &client};

    // Both servers must find everything whole first; otherwise the problems found later could not
    // be put down to the two changes made here.
    for (com::IAppServer *server : servers) {
        const Verification v = verify(*server);
        EXPECT_EQ(v.result, 0) << v.error.toStdString();
        EXPECT_EQ(v.checked, answer.counts[0]);
        EXPECT_TRUE(v.problems.isEmpty()) << v.problems.join(u'\n').toStdString();
    }

    const std::vector<LedgerRow> rows = ledger();
    const QString changed = archived(rows[0].messageId);
    {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Flips the lowest bit of the middle byte, 0x41 becoming 0x40 for example. The length
        // stays the same, so a check of the file's size would not notice it.
        const qsizetype at = bytes.size() / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        // readAll() leaves the position at the end; without going back to 0, the write would
        // append a second copy instead of replacing the first. The block then closes the file, so
        // the servers see the change.
        f.seek(0);
        f.write(bytes);
    }
    ASSERT_TRUE(QFile::remove(archived(rows[1].messageId)));
    for (com::IAppServer *server : servers) {
        const Verification v = verify(*server);
        EXPECT_EQ(v.result, 0) << v.error.toStdString();
        // The missing file still counts as checked, so the total does not shrink when proofs
        // disappear.
        EXPECT_EQ(v.checked, answer.counts[0]);
        ASSERT_EQ(v.problems.size(), 2) << v.problems.join(u'\n').toStdString();
        const QString all = v.problems.join(u'\n');
        EXPECT_TRUE(all.contains(rows[0].messageId + u": el contenido cambió: "_s + changed)) << all.toStdString();
        // The report for the altered message also gives the hash recorded in the ledger, so the
        // operator can compare it.
        EXPECT_TRUE(all.contains(rows[0].hash)) << all.toStdString();
        EXPECT_TRUE(all.contains(rows[1].messageId + u": falta el archivo "_s + archived(rows[1].messageId)))
            << all.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProofTest, testing_db::allBackends(), testing_db::backendParamName);

// ----------------------------------------------------- zelmar-run --verificar ---

using testing_appserver::CommandRun;
using testing_appserver::shown;

// Runs the real zelmar-run program against a home folder of the test's own, on top of ProofTest's
// database and folders. A test writes a session first and then runs commands; writing the session
// again switches the program from the in-process server to the daemon.
class VerifyCommandTest : public ProofTest
{
protected:
    QString home() const { return folder().filePath(u"home"_s); }
    QString version() const { return home() + u"/Version"_s; }

    // Returns void because the ASSERT macros need it. A failure here ends only this function,
    // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void writeSession(const QString &protocol, const QString &server)
    {
        ASSERT_TRUE(QDir().mkpath(version()));
        database().writeServerIni(version());
        testing_appserver::writeSessionFile(version(), protocol, server, testing_appserver::kPassword);
    }
    // Starts from the daemon's environment so that the program reaches the same database. The
    // offscreen platform lets Qt run without a display.
    CommandRun command(const QStringList &arguments)
    {
        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        return testing_appserver::runProgram(QStringLiteral(ZELMAR_RUN_EXE), arguments, environment);
    }
};

TEST_P(VerifyCommandTest, ExitsFiveAndNamesTheMessageWhenOneByteChanged)
{
    database().setExtraServerSettings(mailSettings(u"Entrega=Carpeta\n"_s));
    ASSERT_NO_FATAL_FAILURE(writeSession(u"Local"_s, QString()));
    // Without arguments the program does the ordinary sending run, which fills the ledger and the
    // archive.
    const CommandRun sent = command({});
    ASSERT_EQ(sent.exitCode, 0) << shown(sent);

    const CommandRun whole = command({u"--verificar"_s});
    EXPECT_EQ(whole.exitCode, 0) << shown(whole);
    // The expected count comes from the ledger, so the test does not depend on how many notices
    // the test data yields.
    const int count = static_cast<int>(ledger().size());
    ASSERT_GT(count, 0);
    EXPECT_TRUE(whole.output.contains(QString::number(count) + u" mensajes verificados, 0 faltan o cambiaron."_s))
        << shown(whole);

    const LedgerRow first = ledger().front();
    {
        QFile f(archived(first.messageId));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(10);
        // peek() reads without moving the position, so the write lands on the same byte 10. The
        // 0x20 bit is the one that separates upper and lower case in ASCII, 'a' 0x61 becoming 'A'
        // 0x41, so the message can still look like plain text.
        const char byte = f.peek(1).at(0);
        f.write(QByteArray(1, static_cast<char>(byte ^ 0x20)));
    }
    // Through the daemon: the hashing is the server's.
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    // The daemon has to be running first, since its address goes into the session file.
    ASSERT_NO_FATAL_FAILURE(writeSession(u"DCOM"_s, daemon().address()));
    const CommandRun changed = command({u"--verificar"_s});
    EXPECT_EQ(changed.exitCode, 5) << shown(changed);
    EXPECT_TRUE(changed.output.contains(u"destinatario "_s + first.recipient + u", mensaje <"_s + first.messageId
                                        + u">: el contenido cambió"_s))
        << shown(changed);
    // The summary changes to the singular for one problem, "1 falta o cambió", against "0 faltan o
    // cambiaron" above.
    EXPECT_TRUE(changed.output.contains(QString::number(count) + u" mensajes verificados, 1 falta o cambió."_s))
        << shown(changed);

    // A refused company exits with 2 and writes to the error output, which keeps it apart from 5,
    // a verification that ran and found a problem.
    const CommandRun foreign = command({u"--verificar"_s, u"--empresa"_s, u"99"_s});
    EXPECT_EQ(foreign.exitCode, 2) << shown(foreign);
    EXPECT_TRUE(foreign.errors.contains(u"no puede trabajar en la empresa 99"_s)) << shown(foreign);
}

// The constancia of a notice accepted in time, with its proof and the
// letter as sent; the archived copy changed shows in it; a contract without
// notice says it renews; an unknown one is refused.
TEST_P(VerifyCommandTest, ConstanciaShowsTheProofAndSaysWhetherTheNoticeWasInTime)
{
    database().setExtraServerSettings(mailSettings(u"Entrega=Carpeta\n"_s));
    ASSERT_NO_FATAL_FAILURE(writeSession(u"Local"_s, QString()));
    const double today = rtl::Date();
    // Contracts ending 31 to 60 days from now. With 30 days' notice the earliest deadline is today
    // + 31 - 30, tomorrow, so every notice sent today is in time.
    const QString from = rtl::FormatDateTime(u"yyyy-mm-dd"_s, today + 31);
    const QString to = rtl::FormatDateTime(u"yyyy-mm-dd"_s, today + 60);
    const CommandRun sent = command({u"--lista"_s, u"vencimiento"_s, u"--desde"_s, from, u"--hasta"_s, to});
    ASSERT_EQ(sent.exitCode, 0) << shown(sent);

    // Takes an accepted message to an employee, with the contract's end date and the employee's
    // name: the values the printed constancia must show, read from the database and not from the
    // program's output.
    const data::DataPacket notice = check().selectRows(
        u"SELECT A.COD_EMPL, A.NRO_CONT, A.DIR_DEST, A.IDE_MENS, A.SHA_MENS, A.RES_SERV, C.FEC_VENC, B.NOM_EMPL "
        u"FROM NM_AVISO A JOIN NM_CONTR C ON C.COD_EMPR = A.COD_EMPR AND C.COD_EMPL = A.COD_EMPL "
        u"AND C.NRO_CONT = A.NRO_CONT JOIN BI_EMPLE B ON B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL "
        u"WHERE A.TIP_PERI = 'T' AND A.TIP_DEST = 'E' AND A.EST_AVIS = 'A' ORDER BY A.COD_EMPL"_s,
        {}, QString());
    ASSERT_FALSE(notice.rows.empty()) << shown(sent);
    const data::RecordValues &n = notice.rows.front();
    const QString employee = QString::number(n[0].toInteger());
    const QString contract = n[1].toString().trimmed();
    const QString messageId = n[3].toString().trimmed();
    const QString hash = n[4].toString().trimmed();
    const double ends = n[6].toDate();
    ASSERT_EQ(hash.size(), 64);

    const QString pdf = folder().filePath(u"constancia.pdf"_s);
    const CommandRun inTime = command({u"--constancia"_s, employee, contract, u"--reporte"_s, pdf});
    EXPECT_EQ(inTime.exitCode, 0) << shown(inTime);
    EXPECT_TRUE(inTime.output.contains(u"preavisado a tiempo"_s)) << shown(inTime);
    EXPECT_EQ(modeOf(pdf), 0600);
    // ZELMAR_SCREENSHOT_DIR=folder writes its first page there (docs/screenshots).
    if (const QString shots = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QProcess::execute(u"pdftoppm"_s,
                          {u"-r"_s, u"100"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, u"-singlefile"_s, pdf,
                           QDir(shots).filePath(u"constancia-preaviso"_s)});
    }
    // simplified() turns line breaks and runs of spaces into single spaces, so a phrase the PDF
    // wraps over two lines is still found.
    const QString text = pdfText(pdf).simplified();
    // Each expected text is built from the database values. The last day for notice is the end
    // date less 30 days: a contract ending on the 31st of a month has the 1st of that month.
    for (const QString &expected : QStringList{
             u"Constancia de Preaviso"_s, u"ANDINA"_s, employee + u' ' + n[7].toString().trimmed(),
             u"Contrato "_s + contract + u" a término fijo"_s,
             u"Fecha de vencimiento: "_s + rtl::FormatDateTime(u"yyyy-mm-dd"_s, ends),
             u"Último día para preavisar: "_s + rtl::FormatDateTime(u"yyyy-mm-dd"_s, ends - 30),
             u"Estado: preavisado a tiempo"_s, u"El preaviso se dio a tiempo"_s,
             u"Destinatario: "_s + n[2].toString().trimmed() + u" (empleado)"_s,
             u"Entregado al servidor de correo: "_s + rtl::FormatDateTime(u"yyyy-mm-dd"_s, today),
             u"Respuesta del servidor: En la carpeta de salida"_s, u"Identificador del mensaje: <"_s + messageId + u'>',
             u"SHA-256 del mensaje entregado: "_s + hash, u"Copia archivada: intacto"_s,
             u"Por medio de la presente le comunicamos que su contrato a término fijo "_s + contract}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }

    // Through the daemon, after a byte of the archived copy changed.
    {
        QFile f(archived(messageId));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(20);
        const char byte = f.peek(1).at(0);
        f.write(QByteArray(1, static_cast<char>(byte ^ 0x20)));
    }
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    ASSERT_NO_FATAL_FAILURE(writeSession(u"DCOM"_s, daemon().address()));
    const CommandRun changed = command({u"--constancia"_s, employee, contract, u"--reporte"_s, pdf});
    // The altered copy does not change the exit code: it tells whether notice was given in time,
    // which the ledger decides, while the state of the copy is printed in the document.
    EXPECT_EQ(changed.exitCode, 0) << shown(changed);
    EXPECT_TRUE(pdfText(pdf).simplified().contains(u"Copia archivada: el contenido cambió"_s));

    // A contract ending within the notice period that no run notified.
    data::TParams window;
    // Ends 2 to 20 days from now, inside the 30-day notice period and outside the 31 to 60 days of
    // the run above, so that run left these contracts alone. The query also leaves out any
    // employee who has a ledger row for another reason.
    window.CreateParam(data::ftDateTime, u"DESDE"_s, data::ptInput).setAsDateTime(today + 2);
    window.CreateParam(data::ftDateTime, u"HASTA"_s, data::ptInput).setAsDateTime(today + 20);
    const data::DataPacket silent = check().selectRows(
        u"SELECT C.COD_EMPL, C.NRO_CONT FROM NM_CONTR C WHERE C.COD_EMPR = 1 AND C.TIP_CONT = 'F' "
        u"AND C.IND_ACTI = 'A' AND C.FEC_VENC >= :DESDE AND C.FEC_VENC <= :HASTA "
        u"AND NOT EXISTS (SELECT 1 FROM NM_AVISO A WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_EMPL = C.COD_EMPL) "
        u"ORDER BY C.COD_EMPL"_s,
        window, QString());
    ASSERT_FALSE(silent.rows.empty());
    {
        const CommandRun renewed = command({u"--constancia"_s, QString::number(silent.rows.front()[0].toInteger()),
                                            silent.rows.front()[1].toString().trimmed(), u"--reporte"_s, pdf});
        // Exit code 4 means that the constancia was produced but says notice was not given; the
        // PDF is still written and states that the ledger has no messages.
        EXPECT_EQ(renewed.exitCode, 4) << shown(renewed);
        EXPECT_TRUE(renewed.output.contains(u"El preaviso NO se dio"_s)) << shown(renewed);
        EXPECT_TRUE(pdfText(pdf).simplified().contains(u"La bitácora no tiene mensajes de este preaviso."_s));
    }
    const CommandRun unknown = command({u"--constancia"_s, employee, u"NO-EXISTE"_s});
    EXPECT_EQ(unknown.exitCode, 2) << shown(unknown);
    EXPECT_TRUE(unknown.errors.contains(u"no tiene un contrato a término fijo NO-EXISTE del empleado "_s + employee))
        << shown(unknown);
}

// No session file is written in this test, so the refusal has to come from reading the arguments,
// before any login or server is involved.
TEST_P(VerifyCommandTest, BadUsageIsRefusedBeforeAnySession)
{
    struct Case
    {
        QStringList arguments;
        QString error;
    };
    // Some expected texts are only the start of the full message, since the check looks for them
    // anywhere in the error output. The cases cover too few, too many and non-numeric values, two
    // modes together and a stray argument.
    const std::vector<Case> cases = {
        {{u"--constancia"_s}, u"--constancia pide el código del empleado y el número del contrato"_s},
        {{u"--constancia"_s, u"10000284"_s}, u"--constancia pide el código del empleado y el número del contrato"_s},
        {{u"--constancia"_s, u"ana"_s, u"1-26-1"_s}, u"--constancia pide el código del empleado"_s},
        {{u"--constancia"_s, u"1"_s, u"2"_s, u"3"_s}, u"--constancia pide el código del empleado"_s},
        {{u"--verificar"_s, u"--constancia"_s, u"1"_s, u"2"_s}, u"--verificar y --constancia no van juntos"_s},
        {{u"--verificar"_s, u"de-mas"_s}, u"argumento inesperado de-mas"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandRun r = command(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << shown(r);
        EXPECT_TRUE(r.errors.contains(c.error)) << shown(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, VerifyCommandTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
