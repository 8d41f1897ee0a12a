// The mail message and the SMTP conversation: display names and long
// headers as a mail reader parses them, the sender setting, and a real mail
// server (aiosmtpd) that drops, stalls, stays silent or shows a certificate
// that cannot be trusted; the reasons the ledger and the answer give.

#include "NoticeTestSupport.h"

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/notices/Message.h"
#include "appserver/notices/SmtpDelivery.h"
#include "suite/RemoteAppServer.h"
#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/DaemonProcess.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace testing_notices;
using testing_appserver::Backend;
using testing_appserver::programLogin;
using variant::Variant;

namespace {

using Mail_ = appserver::ServerConfig::Mail;

Mail writeAndParse(const QTemporaryDir &folder, const notices::OutgoingMessage &m, const QString &parts = QString())
{
    const QString file = folder.filePath(u"m.eml"_s);
    QFile out(file);
    // The function returns a value, so ASSERT_TRUE would not compile here; a failed open is
    // recorded and the parse goes on.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(notices::renderMessage(m));
    // Closing flushes the buffer. The parser reads the file by its name and could otherwise find
    // it short.
    out.close();
    return parseMail(file, false, parts);
}

// A complete message without attachments or display names. Each test changes only the part it is
// about, so a failure points to that part.
notices::OutgoingMessage plainMessage(const QString &to)
{
    notices::OutgoingMessage m;
    m.from = u"avisos@andina.com.co"_s;
    m.to = to;
    m.subject = u"Aviso de vencimiento"_s;
    m.body = u"Texto del aviso"_s;
    m.messageId = notices::newMessageId(m.from);
    return m;
}

// ------------------------------------------------------------- headers ---

TEST(NoticeMessage, ADisplayNameNeverReadsAsAnAddressOrAHeader)
{
    struct Case
    {
        const char *name;
        QString display;
        QString shown; // what a mail reader shows
    };
    // Sixteen characters twenty times, less the last blank, make 319: far over one header line and
    // with accents, so the name has to be both encoded and folded.
    const QString longName = QString(u"Ana María Núñez "_s).repeated(20).trimmed();
    // A line break of any kind, CR LF or the Unicode separator, must come out as one blank, so
    // what follows it stays part of the name. Text that already looks like an encoded word must be
    // shown as typed and not decoded, and quotes, commas and brackets must not split the address.
    const std::vector<Case> cases = {
        {"line breaks", u"Ana\r\nBcc: evil01@attacker.example Ruiz\r\nX-Injected: 1"_s,
         u"Ana Bcc: evil01@attacker.example Ruiz X-Injected: 1"_s},
        {"a Unicode line separator", u"Ana\u2028Bcc: evil02@attacker.example"_s, u"Ana Bcc: evil02@attacker.example"_s},
        {"brackets, quotes and commas", u"Ana \"la jefa\" <evil03@attacker.example>, b@attacker.example"_s,
         u"Ana \"la jefa\" <evil03@attacker.example>, b@attacker.example"_s},
        {"an encoded word typed in", u"=?UTF-8?B?QmNjOiBldmlsQHguY28=?="_s, u"=?UTF-8?B?QmNjOiBldmlsQHguY28=?="_s},
        {"a backslash", u"Ana \\\" Ruiz"_s, u"Ana \\\" Ruiz"_s},
        {"accents", u"Ana María Núñez"_s, u"Ana María Núñez"_s},
        {"plain", u"Ana Ruiz"_s, u"Ana Ruiz"_s},
        {"long", longName, longName},
        {"long without blanks", QString(u'a').repeated(150), QString(u'a').repeated(150)},
    };
    const QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices::OutgoingMessage m = plainMessage(u"real@andina.com.co"_s);
        // The same name goes into both To and From, as each header is written with a name of its
        // own and either could break.
        m.toName = c.display;
        m.fromName = c.display;
        const Mail mail = writeAndParse(folder, m);
        // Exactly one recipient: a comma or bracket that got out of the name would show up here as
        // a second address.
        EXPECT_EQ(mail.toAddresses, QStringList{u"real@andina.com.co"_s}) << mail.to.toStdString();
        // A plain name is quoted and comes back exactly; Python's parser
        // shows a blank between two encoded words.
        const auto loose = [](QString text) { return text.remove(u' '); };
        // Compared without blanks, because a reader may add one where a long name was cut into two
        // encoded words. The exact comparison follows for the names that do not need encoding.
        EXPECT_EQ(loose(mail.toName), loose(c.shown));
        EXPECT_EQ(loose(mail.fromName), loose(c.shown));
        // Picks the names that must come back to the last blank: ASCII only, nothing like the
        // start of an encoded word, and under 60 characters so that they fit without being cut.
        // The two long names and the accented one are left to the loose comparison.
        const bool quoted = std::all_of(c.shown.cbegin(), c.shown.cend(), [](QChar ch) { return ch.unicode() < 0x7F; })
            && !c.shown.contains(u"=?"_s) && c.shown.size() < 60;
        if (quoted) {
            EXPECT_EQ(mail.toName, c.shown);
            EXPECT_EQ(mail.fromName, c.shown);
        }
        EXPECT_EQ(mail.fromAddresses, QStringList{u"avisos@andina.com.co"_s}) << mail.from.toStdString();
        // Header names are case-insensitive in mail, so the search must be too; a bcc in small
        // letters would work just as well as Bcc.
        EXPECT_FALSE(mail.headerNames.contains(u"Bcc"_s, Qt::CaseInsensitive))
            << mail.headerNames.join(u' ').toStdString();
        EXPECT_FALSE(mail.headerNames.contains(u"X-Injected"_s, Qt::CaseInsensitive));
        EXPECT_TRUE(mail.defects.isEmpty()) << mail.defects.join(u' ').toStdString();
        // The mail format recommends lines of at most 78 characters, not counting the line end.
        EXPECT_LE(mail.longestHeaderLine, 78);
    }
}

TEST(NoticeMessage, LongHeadersAreFoldedAndComeBackWhole)
{
    struct Case
    {
        const char *name;
        QString subject;
        QString attachment;
    };
    // The subjects run to about three thousand characters, one with blanks to fold at, one without
    // a single blank and one with accents, since each calls for its own way of folding. The last
    // file name holds a quote and a semicolon followed by name=, which must stay text and not
    // start a parameter.
    const std::vector<Case> cases = {
        {"many words", QString(u"Aviso de vencimiento del contrato "_s).repeated(92).trimmed(), u"Carta-12.pdf"_s},
        {"one long word", QString(u'x').repeated(3135), QString(u'c').repeated(300) + u".pdf"_s},
        {"accents", QString(u"Año nuevo, contrato Ñ-12 "_s).repeated(120).trimmed(),
         u"Carta-"_s + QString(u"Ñandú "_s).repeated(40) + u".pdf"_s},
        {"quotes and semicolons in the file name", u"Aviso"_s, u"Carta \"12\"; name=otro.exe.pdf"_s},
    };
    const QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices::OutgoingMessage m = plainMessage(u"real@andina.com.co"_s);
        m.subject = c.subject;
        // An accented recipient goes along in each case, so that an encoded To header is present
        // while the subject and the file name are folded.
        m.toName = u"Ana María Núñez"_s;
        m.attachments.push_back({c.attachment, "application/pdf", QByteArray("%PDF-1.4")});
        const Mail mail = writeAndParse(folder, m);
        EXPECT_LE(mail.longestHeaderLine, 78);
        // Exact equality, blanks included: folding may not lose, add or double a character.
        EXPECT_EQ(mail.subject, c.subject);
        ASSERT_EQ(mail.attachments.size(), 1u);
        // The reader must put a name that was split over several lines together again, up to its
        // extension.
        EXPECT_EQ(mail.attachments[0].name, c.attachment);
        EXPECT_TRUE(mail.defects.isEmpty()) << mail.defects.join(u' ').toStdString();
    }
}

// ------------------------------------------------------------- sender ---

TEST(NoticeSettings, TheSenderMayCarryANameAndAnythingElseIsRefusedAtStart)
{
    struct Case
    {
        const char *name;
        QString value;
        QString address; // empty: refused
        QString shown;
    };
    // The forms with brackets split into address and name, and quotes round the name are dropped.
    // What cannot be read without doubt is refused: a name without brackets, a missing domain, an
    // open bracket, two addresses, or brackets within the name.
    const std::vector<Case> cases = {
        {"address", u"avisos@andina.com.co"_s, u"avisos@andina.com.co"_s, QString()},
        {"address in brackets", u"<avisos@andina.com.co>"_s, u"avisos@andina.com.co"_s, QString()},
        {"name and address", u"Gestión Humana <avisos@andina.com.co>"_s, u"avisos@andina.com.co"_s,
         u"Gestión Humana"_s},
        {"quoted name", u"\"Gestión Humana, Nómina\" <avisos@andina.com.co>"_s, u"avisos@andina.com.co"_s,
         u"Gestión Humana, Nómina"_s},
        {"no brackets", u"Gestión Humana avisos@andina.com.co"_s, QString(), QString()},
        {"no domain", u"avisos"_s, QString(), QString()},
        {"unclosed bracket", u"Gestión Humana <avisos@andina.com.co"_s, QString(), QString()},
        {"two addresses", u"avisos@andina.com.co, otro@andina.com.co"_s, QString(), QString()},
        {"brackets in the name", u"Ana <x> <avisos@andina.com.co>"_s, QString(), QString()},
    };
    const QTemporaryDir folder;
    const QString file = folder.filePath(u"Servidor.ini"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is written as UTF-8, which the accented sender names rely on when the settings
        // are read back.
        ini.write("[Correo]\nEntrega=Carpeta\nRemitente=" + c.value.toUtf8() + "\n");
        ini.close();
        // An empty address in the table marks a value that must stop the start. The whole message
        // is compared, with the file and the value as typed, since it is all an administrator gets
        // to find the line.
        if (c.address.isEmpty()) {
            try {
                appserver::ServerConfig::fromIniFile(file);
                // Reached only when fromIniFile did not raise; without this line a value wrongly
                // let through would pass unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const rtl::Exception &e) {
                EXPECT_EQ(e.Message(),
                          u"El valor Remitente de la sección [Correo] del archivo "_s + file + u" no es válido (\""_s
                              + c.value
                              + u"\"): escriba la dirección (avisos@empresa.com) o un nombre y la "
                                u"dirección entre < > (Gestión Humana <avisos@empresa.com>)"_s);
            }
            continue;
        }
        const appserver::ServerConfig config = appserver::ServerConfig::fromIniFile(file);
        EXPECT_EQ(config.mail.sender, c.address);
        EXPECT_EQ(config.mail.senderName, c.shown);
    }
}

TEST(NoticeSettings, MailValuesThatCannotBeReadNameTheirValueFileAndSection)
{
    struct Case
    {
        const char *name;
        QByteArray line;
        // The %1 is filled in with the path of the ini file, which changes with each temporary
        // folder.
        QString expected;
    };
    // Each case writes a single line, so the message can only come from that value. Zero seconds
    // and a word are refused alike for the wait, and 70000 is above 65535, the highest port there
    // is.
    const std::vector<Case> cases = {
        {"delivery", "Entrega=Correo",
         u"El valor Entrega de la sección [Correo] del archivo %1 no es válido "
         u"(\"Correo\"): debe ser Carpeta o SMTP"_s},
        {"security", "Seguridad=SSL",
         u"El valor Seguridad de la sección [Correo] del archivo %1 no es válido "
         u"(\"SSL\"): debe ser Ninguna, STARTTLS o TLS"_s},
        {"wait", "Espera=0",
         u"El valor Espera=0 de la sección [Correo] del archivo %1 debe ser un número entero no "
         u"menor que 1"_s},
        {"wait not a number", "Espera=diez",
         u"El valor Espera=diez de la sección [Correo] del archivo %1 debe ser "
         u"un número entero no menor que 1"_s},
        {"port", "Puerto=70000", u"El valor Puerto de la sección [Correo] del archivo %1 no es válido (\"70000\")"_s},
    };
    const QTemporaryDir folder;
    const QString file = folder.filePath(u"Servidor.ini"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Correo]\n" + c.line + "\n");
        ini.close();
        try {
            appserver::ServerConfig::fromIniFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const rtl::Exception &e) {
            // Only the beginning is compared, which leaves the message free to go on, as the
            // port's expected text ends right after the value.
            EXPECT_TRUE(e.Message().startsWith(c.expected.arg(file))) << e.Message().toStdString();
        }
    }
}

// ------------------------------------------------------- conversation ---

Mail_ smtpSettings(int port, int wait)
{
    // Security, user and certificate file keep their defaults; tests that need them set them on
    // the returned copy. The wait is 1 second where the server is meant not to answer, so the test
    // ends soon, and 10 where an answer is expected.
    Mail_ settings;
    settings.delivery = Mail_::Delivery::Smtp;
    settings.host = u"127.0.0.1"_s;
    settings.port = port;
    settings.timeoutSeconds = wait;
    settings.sender = u"avisos@zelmar.test"_s;
    return settings;
}

// Each misbehaviour of the server gives its own reason, in Spanish, with
// libcurl's text when the server said nothing; Espera bounds every wait.
TEST(SmtpConversation, EachFailureSaysWhichStepAndWhy)
{
    struct Case
    {
        const char *name;
        // Decides where in the conversation the server misbehaves; the client's settings are the
        // same in each case.
        MailServer::Options options;
        bool bigMessage;
        notices::Outcome outcome;
        // The %1 stands for the port, known only once the server has started. Texts ending in
        // libcurl: stop there because the rest is the library's own wording.
        QString reason;
    };
    MailServer::Options dropAtRcpt, stallAfterData, stallInData, silent;
    dropAtRcpt.dropAtRcpt = u"corte"_s;
    // An hour against a wait of one second: the server's answer cannot come in time, whatever the
    // speed of the machine.
    stallAfterData.delay = 3600;
    stallInData.stallData = true;
    silent.silent = true;
    // The line between failed and uncertain is the end of the message. Once all of it has been
    // handed over, the server may have kept it although no answer came, so the outcome is
    // uncertain; in the other cases the message was never complete, and it has plainly failed.
    const std::vector<Case> cases = {
        {"dropped at RCPT", dropAtRcpt, false, notices::Outcome::Failed,
         u"el servidor de correo 127.0.0.1:%1 cerró la conexión sin responder a RCPT TO (libcurl: "_s},
        {"no answer after the data", stallAfterData, false, notices::Outcome::Uncertain,
         u"El servidor de correo no confirmó el mensaje entregado: el servidor de correo 127.0.0.1:%1 no respondió "
         u"al final del mensaje en 1 s (Espera de la sección [Correo]) (libcurl: "_s},
        {"stalled in the data", stallInData, true, notices::Outcome::Failed,
         u"el servidor de correo 127.0.0.1:%1 dejó de recibir el mensaje: 1 s (Espera de la sección [Correo]) sin "
         u"avanzar (libcurl: "_s},
        {"never a greeting", silent, false, notices::Outcome::Failed,
         u"el servidor de correo 127.0.0.1:%1 no respondió al saludo en 1 s (Espera de la sección [Correo])"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir folder;
        MailServer server(folder.filePath(u"recibidos"_s), c.options);
        ASSERT_TRUE(server.started()) << server.failure().toStdString();
        notices::SmtpDelivery delivery(smtpSettings(server.port(), 1));
        // The address holds the word the drop at RCPT looks for. The other cases do not set that
        // option, so there the same address has no effect.
        notices::OutgoingMessage m = plainMessage(u"corte@andina.com.co"_s);
        // 24 << 20 is 25,165,824 bytes, 24 MiB. A small message would vanish into the system's
        // buffers and the stall would be met only at the end, as in the case before.
        if (c.bigMessage) {
            // More than the sockets hold: the client is still sending when
            // the server stops reading.
            m.attachments.push_back({u"Carta.pdf"_s, "application/pdf", QByteArray(24 << 20, 'x')});
        }
        QElapsedTimer clock;
        clock.start();
        const notices::DeliveryResult result = delivery.deliver(m);
        // Only a hang: libcurl's own default wait after the data is 120 s.
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_EQ(result.outcome, c.outcome) << result.reply.toStdString();
        EXPECT_TRUE(result.reply.contains(c.reason.arg(server.port()))) << result.reply.toStdString();
        // These are the replies of earlier steps that went well, 250 to a command and 354 to DATA.
        // The reason must be that of the step that failed, not the last thing the server happened
        // to say.
        EXPECT_FALSE(result.reply.contains(u"250"_s)) << result.reply.toStdString();
        EXPECT_FALSE(result.reply.contains(u"354"_s)) << result.reply.toStdString();
    }
}

TEST(SmtpConversation, ASilentServerIsTriedOnANewConnectionOnceAndThenGivenUp)
{
    const QTemporaryDir folder;
    MailServer::Options options;
    options.silent = true;
    MailServer server(folder.filePath(u"recibidos"_s), options);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    notices::SmtpDelivery delivery(smtpSettings(server.port(), 1));
    // The first delivery does the waiting: one second on the first connection and one on a second,
    // after which the delivery object gives up for good.
    const notices::DeliveryResult first = delivery.deliver(plainMessage(u"ana@andina.com.co"_s));
    EXPECT_EQ(first.outcome, notices::Outcome::Failed);
    EXPECT_EQ(server.connections(), 2) << "one reconnection";
    // Set once the reconnection has failed too. The object keeps it, and later deliveries answer
    // with it instead of trying.
    EXPECT_EQ(delivery.stopReason(),
              u"el servidor de correo 127.0.0.1:"_s + QString::number(server.port())
                  + u" dejó de responder (también tras reconectar); los avisos que faltaban "
                    u"quedan sin enviar y se reintentarán"_s);
    // Another recipient each time would change nothing, as the fault is the server's. These must
    // fail from the stored reason, and the connection count after the loop shows that none went to
    // the network.
    for (int i = 0; i < 5; ++i) {
        const notices::DeliveryResult later = delivery.deliver(plainMessage(u"luis@andina.com.co"_s));
        EXPECT_EQ(later.outcome, notices::Outcome::Failed);
        EXPECT_EQ(later.reply, u"no se intentó: "_s + delivery.stopReason());
    }
    EXPECT_EQ(server.connections(), 2) << "no more waiting per message";
}

// Certificates: each problem named, the certificate, the name or the file.
TEST(SmtpConversation, TlsProblemsNameTheCertificateTheNameOrTheFile)
{
    const QTemporaryDir folder;
    const auto [certificate, key] = makeCertificate(folder.path());
    // Made for another name. It serves twice: as an authority that did not sign the first
    // certificate, and as a server certificate that does not fit the host.
    const auto [other, otherKey] = makeCertificate(folder.path(), u"DNS:otro.example"_s, u"otro.example"_s);
    const QString missing = folder.filePath(u"no-esta/ca.crt"_s);
    struct Case
    {
        const char *name;
        QString serverCertificate;
        QString serverKey;
        QString caFile;
        notices::Outcome outcome;
        QString reason;
        // Tells whether the problem was met on the wire or before: the missing authority file is
        // found without connecting, so 0, while the others need the certificate the server shows.
        int connections;
    };
    // Each case has one thing wrong. For the wrong name the certificate is also given as its own
    // authority, so trust holds and only the name is left to fail. With no file given, the
    // system's authorities decide, and the test's certificate is not among them.
    const std::vector<Case> cases = {
        {"trusted", certificate, key, certificate, notices::Outcome::Accepted, u"250"_s, 1},
        {"untrusted", certificate, key, QString(), notices::Outcome::Failed,
         u"el certificado del servidor de correo (CN=localhost, emitido por CN=localhost) no es de confianza: "
         u"ninguna autoridad del sistema lo firmó; indique en Certificado de la sección [Correo] el archivo de la "
         u"autoridad que lo firmó (libcurl: "_s,
         1},
        {"signed by another authority", certificate, key, other, notices::Outcome::Failed,
         u"el certificado del servidor de correo (CN=localhost, emitido por CN=localhost) no es de confianza: no lo "
         u"firmó la autoridad del archivo "_s
             + other + u" (Certificado de la sección [Correo])"_s,
         1},
        {"another name", other, otherKey, other, notices::Outcome::Failed,
         u"el certificado del servidor de correo (CN=otro.example) no es para el nombre 127.0.0.1 (Servidor de la "
         u"sección [Correo]) (libcurl: "_s,
         1},
        {"missing file", certificate, key, missing, notices::Outcome::Failed,
         u"no se intentó: no se puede leer el archivo de la autoridad que firma el certificado del servidor de "
         u"correo, "_s
             + missing + u": el archivo no existe (Certificado de la sección [Correo])"_s,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MailServer::Options options;
        options.tlsCertificate = c.serverCertificate;
        options.tlsKey = c.serverKey;
        // A folder for each case, so that messages received in one are not there when the next
        // server starts.
        MailServer server(folder.filePath(u"recibidos-"_s + QString::fromLatin1(c.name)), options);
        ASSERT_TRUE(server.started()) << server.failure().toStdString();
        Mail_ settings = smtpSettings(server.port(), 10);
        // With STARTTLS the conversation opens in plain text and the certificate is shown only
        // after the greeting, which is why a reason could wrongly carry the greeting's reply.
        settings.security = Mail_::Security::StartTls;
        settings.caFile = c.caFile;
        notices::SmtpDelivery delivery(settings);
        const notices::DeliveryResult result = delivery.deliver(plainMessage(u"ana@andina.com.co"_s));
        EXPECT_EQ(result.outcome, c.outcome) << result.reply.toStdString();
        EXPECT_TRUE(result.reply.contains(c.reason)) << result.reply.toStdString();
        // 220 is the code of the greeting and of the go-ahead for TLS; neither explains a
        // certificate that was turned down.
        EXPECT_FALSE(result.reply.contains(u"220"_s)) << result.reply.toStdString();
        // One connection even on failure: unlike silence, a bad certificate is not tried again on
        // a second connection, since it would be shown again.
        EXPECT_EQ(server.connections(), c.connections);
        // The same for every message: the rest fail at once.
        EXPECT_EQ(delivery.stopReason().isEmpty(), c.outcome == notices::Outcome::Accepted);
    }
}

// A refused login is the settings' fault, not the notice's: failed (tried
// again once the settings are mended), the same for every message, and the
// password never in the reason.
TEST(SmtpConversation, ARefusedLoginFailsAndGivesUpWithoutThePassword)
{
    const QTemporaryDir folder;
    const auto [certificate, key] = makeCertificate(folder.path());
    MailServer::Options options;
    // The server offers TLS and the client trusts its certificate, so the conversation gets as far
    // as the login and the password is the only thing wrong.
    options.tlsCertificate = certificate;
    options.tlsKey = key;
    options.user = u"avisos"_s;
    options.password = u"Clave-correo-9"_s;
    MailServer server(folder.filePath(u"recibidos"_s), options);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    Mail_ settings = smtpSettings(server.port(), 10);
    settings.security = Mail_::Security::StartTls;
    settings.caFile = certificate;
    settings.userName = u"avisos"_s;
    // Differs from the server's password and is a text found nowhere else, so the search in the
    // reason further down cannot hit by chance.
    settings.password = u"Otra-clave-7"_s;
    notices::SmtpDelivery delivery(settings);
    const notices::DeliveryResult result = delivery.deliver(plainMessage(u"ana@andina.com.co"_s));
    EXPECT_EQ(result.outcome, notices::Outcome::Failed) << result.reply.toStdString();
    // 535 is the SMTP code for credentials that were not accepted. The Spanish text before it
    // names the two settings to look at.
    EXPECT_TRUE(result.reply.startsWith(
        u"el servidor de correo no aceptó el Usuario y la Password de la sección [Correo]: 535"_s))
        << result.reply.toStdString();
    EXPECT_FALSE(result.reply.contains(u"Otra-clave-7"_s));
    // The same text serves as the reason for the rest, so later notices report the login and not
    // some general failure.
    EXPECT_EQ(delivery.stopReason(), result.reply);
    EXPECT_TRUE(server.files().isEmpty());
}

// ------------------------------------------------------------ the runs ---

class MailRunTest : public testing_appserver::CheckedDatabaseTest
{
protected:
    MailRunTest()
        : CheckedDatabaseTest(u"DBMailCheck"_s)
    {
    }

    // Puts the given mail settings into the test database's configuration. The outbox folder is
    // set after the whole mail part has been replaced; done before, it would be overwritten and
    // the letters would go elsewhere.
    appserver::ServerConfig config(const Mail_ &mail)
    {
        appserver::ServerConfig config = database().serverConfig();
        config.mail = mail;
        config.mail.outboxFolder = outbox();
        return config;
    }
    // Each run starts a new server object, so nothing a delivery remembers, such as having given
    // up, passes from one run to the next. What does pass is the ledger, which stays in the
    // database.
    Answer run(const appserver::ServerConfig &config, const Variant &dataIn)
    {
        appserver::VIrAraduServer server(config);
        // A method that returns an Answer cannot use ASSERT, so a failed login is noted and the
        // run goes on to fail by itself.
        EXPECT_EQ(programLogin(server), 0);
        return procesar(server, dataIn);
    }
    // The condition is pasted into the statement as it stands, so it must be plain SQL; 1 = 1
    // counts the whole ledger.
    int ledger(const QString &condition)
    {
        return scalar(check(), u"SELECT COUNT(*) FROM NM_AVISO WHERE "_s + condition);
    }
    QStringList replies(const QString &condition)
    {
        QStringList list;
        for (const auto &row :
             check().selectRows(u"SELECT RES_SERV FROM NM_AVISO WHERE "_s + condition, {}, QString()).rows)
            list.append(row.front().toString());
        return list;
    }
};

TEST_P(MailRunTest, ASenderWithANameGoesFromItsAddressToTheOutboxAndTheMailServer)
{
    // The file is written in a block of its own, so the QFile is closed, and its contents are on
    // disk, before the settings are read from it.
    const QString ini = folder().filePath(u"Correo.ini"_s);
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(u"[Correo]\nRemitente=Gestión Humana <avisos@andina.com.co>\n"_s.toUtf8());
    }
    const Mail_ mail = appserver::ServerConfig::fromIniFile(ini).mail;

    // The ini names no delivery, so this run takes the default, which leaves the messages as .eml
    // files in the outbox.
    const Answer outboxRun = run(config(mail), probationInput());
    ASSERT_GT(outboxRun.counts[0], 0) << outboxRun.text.toStdString();
    QStringList files;
    for (const QString &name : QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files))
        files.append(QDir(outbox()).filePath(name));
    // One file for each notice counted as sent; a file overwritten by another of the same name
    // would show here.
    ASSERT_EQ(files.size(), outboxRun.counts[0]);
    for (const Mail &m : parseAll(files, false, QString())) {
        EXPECT_EQ(m.fromName, u"Gestión Humana"_s);
        EXPECT_EQ(m.fromAddresses, QStringList{u"avisos@andina.com.co"_s});
        EXPECT_TRUE(m.defects.isEmpty()) << m.defects.join(u' ').toStdString();
        // The id is 36 characters of hexadecimal digits and dashes, then the domain of the bare
        // address. Had the sender's name not been split off, it or the bracket would end up in the
        // id.
        EXPECT_TRUE(QRegularExpression(u"^<[0-9a-f-]{36}@andina\\.com\\.co>$"_s).match(m.messageId).hasMatch())
            << m.messageId.toStdString();
    }

    // Empties the ledger so that the second run starts as the first did and its count can be set
    // against the outbox's.
    check().ExecSQL(u"DELETE FROM NM_AVISO"_s);
    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    // A copy of the parsed settings, so both deliveries send with the very name and address read
    // from the ini.
    Mail_ smtp = mail;
    smtp.delivery = Mail_::Delivery::Smtp;
    smtp.host = u"127.0.0.1"_s;
    smtp.port = server.port();
    const Answer smtpRun = run(config(smtp), probationInput());
    EXPECT_EQ(smtpRun.result, 0) << smtpRun.text.toStdString();
    EXPECT_EQ(smtpRun.counts[0], outboxRun.counts[0]);
    EXPECT_EQ(static_cast<int>(server.files().size()), smtpRun.counts[0]);
}

TEST_P(MailRunTest, ThroughTheDaemonAWrongSenderStopsItAtStartAndANamedOneSends)
{
    // The sender lacks the brackets, so the daemon must stop while reading its settings, before
    // any client could connect.
    database().setExtraServerSettings(u"[Correo]\nRemitente=Gestión Humana avisos@andina.com.co\n"_s);
    {
        testing_appserver::DaemonProcess::Options options;
        // Port 0 asks the system for a free port, so tests running side by side do not collide.
        options.listen = u"localhost:0"_s;
        options.configFile = database().writeServerIni(folder().path());
        options.environment = database().daemonEnvironment();
        testing_appserver::DaemonProcess refused(options);
        EXPECT_FALSE(refused.started());
        // The operator sees only what the daemon leaves on stopping, so the file, the section and
        // the value have to be in it.
        EXPECT_TRUE(refused.failure().contains(u"El valor Remitente de la sección [Correo] del archivo "_s
                                               + options.configFile
                                               + u" no es válido (\"Gestión Humana avisos@andina.com.co\")"_s))
            << refused.failure().toStdString();
    }

    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    // Replaces the faulty settings before startDaemon runs. The mail server must be up by now,
    // because its port goes into the text.
    database().setExtraServerSettings(u"[Correo]\nEntrega=SMTP\nServidor=127.0.0.1\nPuerto="_s
                                      + QString::number(server.port())
                                      + u"\nRemitente=Gestión Humana <avisos@andina.com.co>\n"_s);
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(programLogin(client), 0);
    const Answer answer = procesar(client, probationInput());
    EXPECT_EQ(answer.result, 0) << answer.text.toStdString();
    ASSERT_GT(answer.counts[0], 0);
    // The daemon is stopped before the received messages are read, so nothing more can arrive
    // while they are counted.
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    const std::vector<Mail> mails = parseAll(server.files(), true, QString());
    ASSERT_EQ(static_cast<int>(mails.size()), answer.counts[0]);
    for (const Mail &m : mails) {
        EXPECT_EQ(m.fromName, u"Gestión Humana"_s);
        EXPECT_EQ(m.fromAddresses, QStringList{u"avisos@andina.com.co"_s});
    }
}

// Names typed by clerks with line breaks and header text in them: each
// message goes to its one recipient, in the envelope and in the header,
// and no header of the name's appears.
TEST_P(MailRunTest, HostileNamesStayNamesInTheOutboxAndOverSmtp)
{
    // The SQL text holds real CR and LF characters inside its literals, just as a pasted name
    // would leave them in the table. The whole of company 1 is changed, so the names come up
    // whichever employees the run picks.
    check().ExecSQL(u"UPDATE BI_EMPLE SET NOM_EMPL = 'Ana\r\nBcc: e@attacker.ex', "
                    u"APE_EMPL = 'Ruiz\r\nX-Injected: 1\r\nBcc: e2@attacker.ex' WHERE COD_EMPR = 1"_s);
    MailServer server(folder().filePath(u"recibidos"_s), {});
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    const Answer sent = run(config(smtpSettings(server.port(), 10)), probationInput());
    ASSERT_GT(sent.counts[0], 0) << sent.text.toStdString();
    check().ExecSQL(u"DELETE FROM NM_AVISO"_s);
    // Only the sender matters here: the delivery is switched to the outbox on the next line, so
    // the port 0 is never used.
    Mail_ outboxMail = smtpSettings(0, 10);
    outboxMail.delivery = Mail_::Delivery::Outbox;
    const Answer written = run(config(outboxMail), probationInput());
    // The same notices must go both ways; otherwise the total of twice the count below would mean
    // nothing.
    ASSERT_EQ(written.counts[0], sent.counts[0]) << written.text.toStdString();

    // Received messages first, then the outbox's. The loop relies on this order: an index below
    // received tells that the file came over SMTP.
    QStringList files = server.files();
    for (const QString &name : QDir(outbox()).entryList({u"*.eml"_s}, QDir::Files))
        files.append(QDir(outbox()).filePath(name));
    ASSERT_EQ(files.size(), 2 * sent.counts[0]);
    int hostile = 0;
    const qsizetype received = server.files().size();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const Mail m = parseMail(files[i], i < received, QString());
        SCOPED_TRACE(m.to.toStdString());
        ASSERT_EQ(m.toAddresses.size(), 1);
        EXPECT_FALSE(m.toAddresses.front().contains(u"attacker"_s));
        // The envelope exists only for messages that went over SMTP. For an outbox file the
        // address is compared with itself, so the check holds there without saying anything.
        EXPECT_EQ(i < received ? m.envelope : m.toAddresses.front(), m.toAddresses.front());
        EXPECT_FALSE(m.headerNames.contains(u"Bcc"_s, Qt::CaseInsensitive));
        EXPECT_FALSE(m.headerNames.contains(u"X-Injected"_s, Qt::CaseInsensitive));
        EXPECT_TRUE(m.defects.isEmpty()) << m.defects.join(u' ').toStdString();
        EXPECT_LE(m.longestHeaderLine, 78);
        // Not each message has to carry such a name, so they are counted, and the check after the
        // loop makes sure that at least one did. First name and surname are joined by a blank, and
        // each line break in them has become a blank too.
        hostile += m.toName.contains(u"Ana Bcc: e@attacker.ex Ruiz X-Injected: 1 Bcc: e2@attacker.ex"_s) ? 1 : 0;
    }
    EXPECT_GT(hostile, 0) << "the hostile names were in play";
}

// The reason kept and shown is the failing step's own, and the connection
// that dropped is replaced for the next notice.
TEST_P(MailRunTest, ADropAtRcptIsReportedWithItsOwnReasonAndTheNextNoticeGoes)
{
    // Every probation notice has its copy to the special address.
    check().ExecSQL(u"UPDATE NM_CVCON SET COR_ESPE = 'corte@andina.com.co' WHERE TIP_PERI = 'A'"_s);
    MailServer::Options options;
    options.dropAtRcpt = u"corte"_s;
    MailServer server(folder().filePath(u"recibidos"_s), options);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    Mail_ smtp = smtpSettings(server.port(), 10);
    // The drop hits one recipient only, and the wait of 10 seconds plays no part: a closed
    // connection is noticed at once.
    const Answer answer = run(config(smtp), probationInput());
    // Stops at libcurl: because the library's words after it may differ from one version to the
    // next.
    const QString reason = u"el servidor de correo 127.0.0.1:"_s + QString::number(server.port())
        + u" cerró la conexión sin responder a RCPT TO (libcurl: "_s;
    const QStringList kept = replies(u"DIR_DEST = 'corte@andina.com.co'"_s);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(answer.text.contains(u"destinatario corte@andina.com.co: no se pudo enviar: "_s + reason))
        << answer.text.toStdString();
    // Notices before it may have been answered 250 OK on the same connection, and that reply must
    // not be taken over into the reason of the one that failed.
    EXPECT_FALSE(answer.text.contains(u"250 OK"_s)) << answer.text.toStdString();
    for (const QString &reply : kept)
        EXPECT_TRUE(reply.startsWith(reason)) << reply.toStdString();
    // Each row for that address is failed, not uncertain: the connection went before the message
    // was sent, so the notice can go again without the risk of arriving twice.
    EXPECT_EQ(ledger(u"DIR_DEST = 'corte@andina.com.co' AND EST_AVIS = 'F'"_s), static_cast<int>(kept.size()));
    EXPECT_GT(answer.counts[0], 0);
    EXPECT_EQ(ledger(u"EST_AVIS = 'A'"_s), answer.counts[0]);
    // Three counts have to agree: the answer's, the accepted rows of the ledger and the messages
    // the server holds. They would not if the notices after the drop were lost with the
    // connection.
    EXPECT_EQ(static_cast<int>(server.files().size()), answer.counts[0]);
}

// A server that never answers costs two waits, not one per notice: the
// rest of the run fails at once, each notice recorded as failed (to be
// retried), and the run ends saying why.
TEST_P(MailRunTest, ADeadMailServerCostsTwoWaitsAndTheRestFailAtOnce)
{
    MailServer::Options options;
    options.silent = true;
    MailServer server(folder().filePath(u"recibidos"_s), options);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    // With a wait of one second the whole run takes about two; one wait for each notice would grow
    // with the list.
    const Answer answer = run(config(smtpSettings(server.port(), 1)), probationInput());
    const int notices = ledger(u"1 = 1"_s);
    // More than two, since the first notice uses up both waits: only with others after it can the
    // test show that the rest cost nothing.
    ASSERT_GT(notices, 2);
    EXPECT_NE(answer.result, 0);
    EXPECT_EQ(answer.counts[0], 0);
    EXPECT_EQ(answer.counts[3], 0);
    EXPECT_EQ(ledger(u"EST_AVIS = 'F'"_s), notices) << "all of them retried later";
    EXPECT_EQ(server.connections(), 2);
    // All but one carry this text. The first notice was really tried and has the reason of its own
    // attempt; with five notices, four would say that they were not tried.
    EXPECT_EQ(answer.text.count(u"no se pudo enviar: no se intentó: el servidor de correo 127.0.0.1:"_s), notices - 1)
        << answer.text.toStdString();
    // The reason closes the answer, so whoever reads only its end still learns that the run was
    // cut short and that the notices left will be tried again.
    EXPECT_TRUE(answer.text.endsWith(u"Envío interrumpido: el servidor de correo 127.0.0.1:"_s
                                     + QString::number(server.port())
                                     + u" dejó de responder (también tras reconectar); los avisos que faltaban "
                                       u"quedan sin enviar y se reintentarán"_s))
        << answer.text.toStdString();
}

// Once the server is given up, the notices left are failed at once: no
// letter is laid out for them.
TEST_P(MailRunTest, AfterGivingUpNoLetterIsLaidOut)
{
    MailServer::Options options;
    options.silent = true;
    MailServer server(folder().filePath(u"recibidos"_s), options);
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    // Built here rather than through run(), because the renderer has to be put in place before the
    // notices are processed.
    appserver::VIrAraduServer appServer(config(smtpSettings(server.port(), 1)));
    int letters = 0;
    // Stands in for the real layout: it counts its calls and returns a few bytes as the letter.
    // The counter is captured by reference, so it must outlive the server's use of the renderer,
    // as it does within this test.
    appServer.setLetterRenderer([&letters](const notices::LetterSettings &, const notices::MergeValues &) {
        ++letters;
        return QByteArray("%PDF-1.4");
    });
    ASSERT_EQ(programLogin(appServer), 0);
    const Answer answer = procesar(appServer, expiryInput(rtl::Date() - 5, rtl::Date() + 60));
    ASSERT_GT(ledger(u"1 = 1"_s), 2);
    EXPECT_EQ(ledger(u"EST_AVIS = 'F'"_s), ledger(u"1 = 1"_s));
    // One letter, for the notice that met the silent server. It has to be ready before the
    // delivery can find out that nobody answers; after that the run asks whether delivery was
    // given up before it lays out the next.
    EXPECT_EQ(letters, 1) << answer.text.toStdString();
    EXPECT_EQ(server.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, MailRunTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
