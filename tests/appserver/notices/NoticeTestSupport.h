// What the notice tests share: a real mail server on loopback, parsed messages, certificates and the run's input.
#pragma once

#include "platform/com/AppServer.h"
#include "platform/data/Connection.h"
#include "platform/variant/Variant.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

namespace testing_notices {

// A real mail server (aiosmtpd, tests/appserver/notices/smtp_server.py) on a
// loopback port, storing what it accepts in a folder of its own.
class MailServer
{
public:
    struct Options
    {
        QString refuse; // recipients containing this get 550 at RCPT
        QString drop;   // a message to such a recipient is stored, then the connection dropped
        double delay = 0;
        QString tlsCertificate; // STARTTLS required when set
        QString tlsKey;
        QString user; // AUTH required when set
        QString password;
        QString dropAtRcpt;     // the connection closed, unanswered, at such a recipient's RCPT
        bool stallData = false; // after "354" nothing more is read or answered
        bool silent = false;    // connections accepted, never a word said
    };
    MailServer(const QString &folder, const Options &options);
    ~MailServer();
    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    QString failure() const { return m_failure; }
    QStringList files() const;
    // The client connections it has had (a silent server: those accepted).
    int connections() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_folder;
    int m_port = 0;
    QString m_failure;
};

// One message read back with Python's e-mail parser.
struct Mail
{
    QString envelope; // the envelope recipient (mail server files only)
    QString to;
    QString toAddress;
    QStringList toAddresses;
    QString toName;
    QString from;
    QStringList fromAddresses;
    QString fromName;
    QStringList headerNames;
    int longestHeaderLine = 0;
    QStringList defects; // the parser's complaints about From, To and Subject
    QString subject;
    QString messageId;
    QString body;
    struct Part
    {
        QString type;
        QString name;
        QString path;
    };
    std::vector<Part> attachments;
};
Mail parseMail(const QString &file, bool withEnvelope, const QString &attachmentFolder);
std::vector<Mail> parseAll(const QStringList &files, bool withEnvelope, const QString &attachmentFolder);

// A self-signed certificate in `folder` (openssl), by default for
// 127.0.0.1 and localhost: {certificate file, key file}.
std::pair<QString, QString> makeCertificate(const QString &folder,
                                            const QString &names = QStringLiteral("IP:127.0.0.1,DNS:localhost"),
                                            const QString &commonName = QStringLiteral("localhost"));

// The text of a PDF file (pdftotext).
QString pdfText(const QString &file);

// The run's input as the process form builds it.
// Element 7 true: a simulated run.
variant::Variant probationInput(std::int32_t processNumber = 4711, bool simulate = false);
variant::Variant expiryInput(rtl::TDateTime from, rtl::TDateTime to, std::int32_t processNumber = 4711,
                             bool simulate = false);

struct Answer
{
    int result = -1;
    QString text;
    std::vector<int> counts; // accepted, skipped, failed, uncertain
};
Answer procesar(com::IAppServer &server, const variant::Variant &dataIn);

// Every probation contract of company 1 (tip_cont 'I') copied `copies`
// times with its employee, under employee codes 900000 × k higher: a
// probation list of several employees where the demo has few.
void copyProbationContracts(data::TADConnection &connection, int copies);

// The first column of the first row, as an integer.
int scalar(data::TADConnection &connection, const QString &statement);

} // namespace testing_notices
