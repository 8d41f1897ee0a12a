// The notice tests' mail server process, mail parsed by Python, certificates made with openssl, PDF text.
#include "NoticeTestSupport.h"

#include "appserver/StatementRegistry.h"
#include "platform/com/RunRequest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace testing_notices {

namespace {

// Debian's python, which has python3-aiosmtpd; not the first on PATH.
const QString kPython = u"/usr/bin/python3"_s;

// ZELMAR_NOTICE_SCRIPTS has to be a string literal naming the scripts' folder without a closing
// slash, as one is added here.
QString script(const QString &name)
{
    return QStringLiteral(ZELMAR_NOTICE_SCRIPTS) + u'/' + name;
}

} // namespace

// Starts the script and blocks until it announces its port, up to 20 seconds. Afterwards either
// the port is set and started() is true, or failure() holds what the process printed; nothing is
// thrown, so callers have to ask started().
MailServer::MailServer(const QString &folder, const Options &options)
    : m_process(std::make_unique<QProcess>())
    , m_folder(folder)
{
    QDir().mkpath(folder);
    // An option is passed only when it is set, so a default Options gives a server with no
    // refusals, delay, TLS or login.
    QStringList arguments{script(u"smtp_server.py"_s), u"--folder"_s, folder};
    if (!options.refuse.isEmpty())
        arguments << u"--refuse"_s << options.refuse;
    if (!options.drop.isEmpty())
        arguments << u"--drop"_s << options.drop;
    if (options.delay > 0)
        arguments << u"--delay"_s << QString::number(options.delay);
    if (!options.tlsCertificate.isEmpty())
        arguments << u"--tls-cert"_s << options.tlsCertificate << u"--tls-key"_s << options.tlsKey;
    if (!options.user.isEmpty())
        arguments << u"--user"_s << options.user << u"--password"_s << options.password;
    if (!options.dropAtRcpt.isEmpty())
        arguments << u"--drop-at-rcpt"_s << options.dropAtRcpt;
    if (options.stallData)
        arguments << u"--stall-data"_s;
    if (options.silent)
        arguments << u"--silent"_s;
    // Keeps error output apart from standard output, which is searched for the port line; it is
    // read only if the start fails.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(kPython, arguments);
    QByteArray output;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // A process that has ended, or could not be started, will never announce a port, so the
        // wait stops here instead of lasting until the deadline.
        if (m_process->state() == QProcess::NotRunning)
            break;
        // The short wait lets the loop look at the process state and the deadline again every 100
        // ms.
        m_process->waitForReadyRead(100);
        output += m_process->readAllStandardOutput();
        // The line may arrive in pieces, so the search runs over all output so far and also needs
        // the newline; otherwise a port could be read with its last digits missing.
        const qsizetype at = output.indexOf("listening ");
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            // 10 is the length of "listening ". For "listening 40123" at offset 0 the newline is
            // at 15, so mid(10, 5) gives 40123.
            m_port = output.mid(at + 10, end - at - 10).trimmed().toInt();
            return;
        }
    }
    // Reached on early exit or timeout, with m_port still 0. After a timeout the process may still
    // be running; the destructor ends it.
    m_failure = QString::fromUtf8(output + m_process->readAllStandardError());
}

// Asks the server to end and kills it after 5 seconds if it has not. The last wait collects a
// killed process before the QProcess is destroyed, and returns at once if it has already finished.
MailServer::~MailServer()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

// Full paths of the stored messages, sorted by file name; empty when nothing has been stored.
QStringList MailServer::files() const
{
    QStringList list;
    for (const QString &name : QDir(m_folder).entryList({u"*.eml"_s}, QDir::Files, QDir::Name))
        list.append(QDir(m_folder).filePath(name));
    return list;
}

// The count comes from a file in the server's folder, so it is 0 as long as that file does not
// exist.
int MailServer::connections() const
{
    QFile file(QDir(m_folder).filePath(u"conexiones"_s));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Runs the Python parser on one file and copies its JSON answer. A nonzero exit is recorded as a
// test failure but does not stop the caller: keys absent from the JSON leave empty strings, empty
// lists or 0.
Mail parseMail(const QString &file, bool withEnvelope, const QString &attachmentFolder)
{
    QProcess p;
    QStringList arguments{script(u"parse_mail.py"_s), file};
    if (withEnvelope)
        arguments << u"--envelope"_s;
    if (!attachmentFolder.isEmpty())
        arguments << u"--out"_s << attachmentFolder;
    p.start(kPython, arguments);
    p.waitForFinished(30000);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << file.toStdString() << ": " << p.readAllStandardError().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    Mail m;
    m.envelope = o.value(u"envelope"_s).toString();
    m.to = o.value(u"to"_s).toString();
    m.toAddress = o.value(u"to_address"_s).toString();
    const auto strings = [&o](const QString &key) {
        QStringList list;
        for (const QJsonValue &v : o.value(key).toArray())
            list.append(v.toString());
        return list;
    };
    m.toAddresses = strings(u"to_addresses"_s);
    m.toName = o.value(u"to_name"_s).toString();
    m.from = o.value(u"from"_s).toString();
    m.fromAddresses = strings(u"from_addresses"_s);
    m.fromName = o.value(u"from_name"_s).toString();
    m.headerNames = strings(u"header_names"_s);
    m.longestHeaderLine = o.value(u"longest_header_line"_s).toInt();
    m.defects = strings(u"defects"_s);
    m.subject = o.value(u"subject"_s).toString();
    m.messageId = o.value(u"message_id"_s).toString();
    m.body = o.value(u"body"_s).toString();
    for (const QJsonValue &a : o.value(u"attachments"_s).toArray()) {
        const QJsonObject part = a.toObject();
        // Filled by position, so the order has to stay that of Mail::Part: type, name, path.
        m.attachments.push_back(
            {part.value(u"type"_s).toString(), part.value(u"name"_s).toString(), part.value(u"path"_s).toString()});
    }
    return m;
}

// Keeps the order of `files`, so mails[i] belongs to files[i]. Each message costs one Python
// process.
std::vector<Mail> parseAll(const QStringList &files, bool withEnvelope, const QString &attachmentFolder)
{
    std::vector<Mail> mails;
    for (const QString &file : files)
        mails.push_back(parseMail(file, withEnvelope, attachmentFolder));
    return mails;
}

// Both files are named after commonName, so a second certificate with the same name in the same
// folder replaces the first.
std::pair<QString, QString> makeCertificate(const QString &folder, const QString &names, const QString &commonName)
{
    const QString certificate = QDir(folder).filePath(commonName + u".crt"_s);
    const QString key = QDir(folder).filePath(commonName + u".key"_s);
    QProcess p;
    // The key is written without a passphrase (-nodes), so a server can load it unattended.
    // `names` goes as it is into subjectAltName, in openssl's syntax, the entry clients match the
    // host against.
    p.start(u"openssl"_s,
            {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
             u"/CN="_s + commonName, u"-addext"_s, u"subjectAltName="_s + names, u"-keyout"_s, key, u"-out"_s,
             certificate});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return {certificate, key};
}

// The "-" sends the text to standard output and -layout keeps it arranged as on the page. The
// result is empty if the tool yields nothing.
QString pdfText(const QString &file)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, file, u"-"_s});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

Variant probationInput(std::int32_t processNumber, bool simulate)
{
    const com::RunRequest request{.probation = true, .processNumber = processNumber, .simulate = simulate};
    return request.toArgs();
}

// Uses the text of the first statement registered for DtsPNmEmple2, so the registry must hold at
// least one for that name.
Variant expiryInput(rtl::TDateTime from, rtl::TDateTime to, std::int32_t processNumber, bool simulate)
{
    const com::RunRequest request{.statement = appserver::providerStatements(u"DtsPNmEmple2"_s)->front().text,
                                  .expiry = true,
                                  .from = from,
                                  .to = to,
                                  .processNumber = processNumber,
                                  .simulate = simulate};
    return request.toArgs();
}

// Elements 1 and 2 are placeholders that the call fills in: the counts and the text. They are read
// from `args` after Invoke, which is why the array is a named variable.
Answer procesar(com::IAppServer &server, const Variant &dataIn)
{
    variant::VariantArray args{dataIn, Variant::createArray(0), Variant::fromOleStr(QString())};
    Answer answer;
    answer.result = server.Invoke(u"Procesar"_s, args).toInteger();
    answer.text = args[2].isEmptyOrNull() ? QString() : args[2].toString();
    if (args[1].isArray()) {
        for (const Variant &n : args[1].elements())
            answer.counts.push_back(n.toInteger());
    }
    return answer;
}

// Gives 0 for no rows and for a Null as well, so a caller cannot tell these from a stored 0.
int scalar(data::TADConnection &connection, const QString &statement)
{
    const data::DataPacket packet = connection.selectRows(statement, {}, QString());
    if (packet.rows.empty() || packet.rows.front().front().isEmptyOrNull())
        return 0;
    return packet.rows.front().front().toInteger();
}

// Reads the matching rows of each table, then inserts them again with only the employee code
// changed. A second call on the same data would also select the copies made by the first.
void copyProbationContracts(data::TADConnection &connection, int copies)
{
    const QString employees = u"SELECT * FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL IN "
                              u"(SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'I')"_s;
    const QString contracts = u"SELECT * FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'I'"_s;
    // Employees come before contracts, so each copied contract finds its employee already there.
    for (const auto &[table, select] : {std::pair{u"BI_EMPLE"_s, employees}, std::pair{u"NM_CONTR"_s, contracts}}) {
        std::vector<QVariantList> rows;
        QStringList columns;
        {
            // The inner block destroys the query before the inserts start on the same connection;
            // some drivers refuse new statements while a result is still open.
            QSqlQuery query = connection.execute(select, data::TParams());
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                columns.append(record.fieldName(i));
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < record.count(); ++i)
                    row.append(query.value(i));
                rows.push_back(row);
            }
        }
        int code = -1;
        for (int i = 0; i < columns.size(); ++i) {
            // Compared without case, since databases differ in the case they report for unquoted
            // names. Both tables have this column, as the selects above use it, so `code` does not
            // stay -1.
            if (columns[i].compare(u"cod_empl"_s, Qt::CaseInsensitive) == 0)
                code = i;
        }
        // One placeholder per column, in the order of the select: three columns end in VALUES (?,
        // ?, ?).
        const QString insert = u"INSERT INTO "_s + table + u" ("_s + columns.join(u", "_s) + u") VALUES ("_s
            + QStringList(columns.size(), u"?"_s).join(u", "_s) + u")"_s;
        for (int k = 1; k <= copies; ++k) {
            // `row` is a copy, so each round starts from the original code instead of adding to
            // the last one. Employee 12 becomes 900012 for k = 1 and 1800012 for k = 2; codes
            // below 900000 therefore cannot collide.
            for (QVariantList row : rows) {
                row[code] = row[code].toDouble() + 900000.0 * k;
                connection.executePositional(insert, row);
            }
        }
    }
}

} // namespace testing_notices
