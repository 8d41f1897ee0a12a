// SMTP with libcurl: one reused connection, TLS checks with the certificate named, replies read step by step.
#include "SmtpDelivery.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The certificate the server showed, read while OpenSSL checks it: libcurl
// says only that the check failed.
struct Certificate
{
    QString subject;
    QString issuer;
};
thread_local Certificate *t_certificate = nullptr;

QString nameText(const X509_NAME *name)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return QString();
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *text = nullptr;
    const long size = BIO_get_mem_data(bio, &text);
    QString result = QString::fromUtf8(text, size);
    BIO_free(bio);
    return result;
}

int verifyPeer(int ok, X509_STORE_CTX *store)
{
    const X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (t_certificate != nullptr && leaf != nullptr && t_certificate->subject.isEmpty()) {
        t_certificate->subject = nameText(X509_get_subject_name(leaf));
        t_certificate->issuer = nameText(X509_get_issuer_name(leaf));
    }
    return ok;
}

CURLcode sslContext(CURL *, void *context, void *)
{
    auto *ssl = static_cast<SSL_CTX *>(context);
    SSL_CTX_set_verify(ssl, SSL_CTX_get_verify_mode(ssl), &verifyPeer);
    return CURLE_OK;
}

// The command a reply answers, as the messages name it.
QString stepName(const QByteArray &verb)
{
    if (verb.isEmpty())
        return u"al saludo"_s;
    if (verb == "MAIL")
        return u"a MAIL FROM"_s;
    if (verb == "RCPT")
        return u"a RCPT TO"_s;
    if (verb == "END")
        return u"al final del mensaje"_s;
    return u"a "_s + QString::fromLatin1(verb);
}

} // namespace

// What one transfer saw: the data handed over, the commands sent (their
// verbs only: AUTH's arguments are never kept) and the server's replies.
struct SmtpDelivery::Transfer
{
    QByteArray data;
    qsizetype offset = 0;
    bool dataStarted = false;
    bool dataSent = false; // the read callback gave its end: libcurl sends the final "."
    QByteArray step;       // the verb of the last command sent; "END" once the data is out
    QByteArray stepReply;  // the last reply line to it
    QByteArray refusal;    // the first 4xx or 5xx reply: why the transfer stopped
    QByteArray refusalStep;
    Certificate certificate;

    static size_t read(char *buffer, size_t size, size_t count, void *user)
    {
        auto *t = static_cast<Transfer *>(user);
        if (t == nullptr)
            return 0;
        t->dataStarted = true;
        const auto room = static_cast<qsizetype>(size * count);
        const qsizetype left = t->data.size() - t->offset;
        const qsizetype n = std::min(room, left);
        if (n <= 0) {
            t->markSent();
            return 0;
        }
        std::memcpy(buffer, t->data.constData() + t->offset, static_cast<size_t>(n));
        t->offset += n;
        // From here on the message may be complete on the server's side.
        if (t->offset == t->data.size())
            t->markSent();
        return static_cast<size_t>(n);
    }

    void markSent()
    {
        if (!dataSent) {
            dataSent = true;
            step = "END";
            stepReply.clear();
        }
    }

    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        if (user == nullptr)
            return 0;
        auto *t = static_cast<Transfer *>(user);
        const QByteArray line(data, static_cast<qsizetype>(size));
        if (type == CURLINFO_HEADER_OUT && !t->dataSent) {
            static const QByteArrayList verbs = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL",
                                                 "RCPT", "DATA", "RSET",     "NOOP", "QUIT"};
            const QByteArray verb = line.left(line.indexOf(' ')).trimmed().toUpper();
            if (verbs.contains(verb)) {
                t->step = verb;
                t->stepReply.clear();
            }
            return 0;
        }
        if (type != CURLINFO_HEADER_IN)
            return 0;
        const QByteArray reply = line.trimmed();
        t->stepReply = reply;
        // A refused EHLO is no refusal: libcurl says HELO next.
        if (t->refusal.isEmpty() && t->step != "EHLO" && (reply.startsWith('4') || reply.startsWith('5'))) {
            t->refusal = reply;
            t->refusalStep = t->step;
        }
        return 0;
    }
};

SmtpDelivery::SmtpDelivery(const appserver::ServerConfig::Mail &settings)
    : m_settings(settings)
{
    initialiseCurl();
    const bool implicitTls = settings.security == appserver::ServerConfig::Mail::Security::Tls;
    m_url = (implicitTls ? "smtps://" : "smtp://") + settings.host.toUtf8() + ':' + QByteArray::number(settings.port);
    m_from = '<' + settings.sender.toUtf8() + '>';
    m_user = settings.userName.toUtf8();
    m_caFile = QFile::encodeName(settings.caFile);
    m_password = settings.password.toUtf8();
    if (settings.security != appserver::ServerConfig::Mail::Security::None && !settings.caFile.isEmpty()) {
        const QFileInfo ca(settings.caFile);
        if (!ca.isFile() || !ca.isReadable()) {
            m_stopReason = u"no se puede leer el archivo de la autoridad que firma el certificado del servidor de "
                           u"correo, "_s
                + settings.caFile + (ca.exists() ? u": no es un archivo legible"_s : u": el archivo no existe"_s)
                + u" (Certificado de la sección [Correo])"_s;
        }
    }
    auto *curl = curl_easy_init();
    m_curl = curl;
    if (curl == nullptr)
        return;
    curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_from.constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::read);
    // The debug hook is how the server's replies are read (only those:
    // what the client sends, the login included, is never kept).
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Transfer::debug);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Espera bounds every wait: the connection with its greeting, TLS and
    // login; each reply; the data going out (less than a byte a second for
    // that long is a stall).
    const long wait = std::max(1L, static_cast<long>(settings.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, wait);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, wait);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, wait);
    if (settings.security == appserver::ServerConfig::Mail::Security::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (settings.security != appserver::ServerConfig::Mail::Security::None)
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &sslContext);
    if (!m_caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.constData());
    if (!m_user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.constData());
    }
}

SmtpDelivery::~SmtpDelivery()
{
    if (m_curl != nullptr)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

DeliveryResult SmtpDelivery::deliver(const OutgoingMessage &message)
{
    if (!isPlainAddress(message.to))
        return {Outcome::Refused, u"Dirección de correo inválida: "_s + message.to};
    if (m_curl == nullptr)
        return {Outcome::Failed, u"No se pudo iniciar libcurl"_s};
    bool fresh = false;
    for (;;) {
        if (!m_stopReason.isEmpty())
            return {Outcome::Failed, u"no se intentó: "_s + m_stopReason};
        const Attempt a = attempt(message, fresh);
        if (!a.timedOut) {
            m_lastTimedOut = false;
            return a.result;
        }
        // The connection is dead after a timeout: one new one; when that
        // one is silent too, the server is gone for this run.
        if (m_lastTimedOut) {
            m_stopReason = u"el servidor de correo "_s + m_settings.host + u':' + QString::number(m_settings.port)
                + u" dejó de responder (también tras reconectar); los avisos que faltaban quedan sin enviar y se "
                  u"reintentarán"_s;
            return a.result;
        }
        m_lastTimedOut = true;
        // None of the message went out: it goes again at once, on a new
        // connection. Once its data started it is never sent twice.
        if (a.dataStarted)
            return a.result;
        fresh = true;
    }
}

SmtpDelivery::Attempt SmtpDelivery::attempt(const OutgoingMessage &message, bool freshConnection)
{
    auto *curl = static_cast<CURL *>(m_curl);
    Transfer transfer;
    transfer.data = messageBytes(message);
    const QByteArray to = '<' + message.to.toUtf8() + '>';
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // What stays the same for the run is set once (constructor); libcurl
    // keeps the connection open between transfers of the same handle.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
    t_certificate = &transfer.certificate;

    const CURLcode code = curl_easy_perform(curl);
    t_certificate = nullptr;
    // The handle outlives this transfer's buffers (its QUIT comes at the end).
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(recipients);

    Attempt a;
    a.dataStarted = transfer.dataStarted;
    if (code == CURLE_OK) {
        a.result = {Outcome::Accepted, QString::fromUtf8(transfer.stepReply)};
        return a;
    }
    const QString curlText = QString::fromUtf8(errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code));
    if (!transfer.refusal.isEmpty()) {
        const QString reply = QString::fromUtf8(transfer.refusal);
        // A login refused is the settings' fault, the same for every message.
        if (transfer.refusalStep == "AUTH") {
            m_stopReason = u"el servidor de correo no aceptó el Usuario y la Password de la sección [Correo]: "_s
                + reply;
            a.result = {Outcome::Failed, m_stopReason};
            return a;
        }
        a.result = {transfer.refusal.startsWith('5') ? Outcome::Refused : Outcome::Failed, reply};
        return a;
    }
    a.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    const QString why = explain(transfer, code, curlText);
    if (transfer.dataSent)
        a.result = {Outcome::Uncertain, u"El servidor de correo no confirmó el mensaje entregado: "_s + why};
    else
        a.result = {Outcome::Failed, why};
    // What no retry mends: the settings or the server's certificate.
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_USE_SSL_FAILED
        || code == CURLE_LOGIN_DENIED || code == CURLE_COULDNT_RESOLVE_HOST) {
        m_stopReason = why;
    }
    return a;
}

QString SmtpDelivery::explain(const Transfer &transfer, int code, const QString &curlText) const
{
    const QString server = u"el servidor de correo "_s + m_settings.host + u':' + QString::number(m_settings.port);
    const QString seconds = QString::number(m_settings.timeoutSeconds) + u" s (Espera de la sección [Correo])"_s;
    const QString at = stepName(transfer.step);
    const Certificate &c = transfer.certificate;
    QString why;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        why = transfer.dataStarted && !transfer.dataSent
            ? QString(server + u" dejó de recibir el mensaje: "_s + seconds + u" sin avanzar"_s)
            : QString(server + u" no respondió "_s + at + u" en "_s + seconds);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        why = u"no se encontró el servidor de correo "_s + m_settings.host + u" (Servidor de la sección [Correo])"_s;
        break;
    case CURLE_COULDNT_CONNECT:
        why = u"no se pudo conectar con "_s + server;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (curlText.contains(u"subject name"_s) || curlText.contains(u"host name"_s)) {
            why = u"el certificado del servidor de correo"_s
                + (c.subject.isEmpty() ? QString() : u" ("_s + c.subject + u')') + u" no es para el nombre "_s
                + m_settings.host + u" (Servidor de la sección [Correo])"_s;
        } else {
            why = u"el certificado del servidor de correo"_s
                + (c.subject.isEmpty() ? QString() : u" ("_s + c.subject + u", emitido por "_s + c.issuer + u')')
                + u" no es de confianza"_s
                + (m_settings.caFile.isEmpty()
                       ? u": ninguna autoridad del sistema lo firmó; indique en Certificado de la sección [Correo] el "
                         u"archivo de la autoridad que lo firmó"_s
                       : u": no lo firmó la autoridad del archivo "_s + m_settings.caFile
                           + u" (Certificado de la sección [Correo])"_s);
        }
        break;
    case CURLE_SSL_CACERT_BADFILE:
        why = u"no se pudo leer el archivo de la autoridad de certificación "_s + m_settings.caFile
            + u" (Certificado de la sección [Correo])"_s;
        break;
    case CURLE_USE_SSL_FAILED:
        why = server + u" no ofrece STARTTLS, que pide Seguridad de la sección [Correo]"_s;
        break;
    case CURLE_LOGIN_DENIED:
        why = server + u" no aceptó el Usuario y la Password de la sección [Correo]"_s;
        break;
    case CURLE_SSL_CONNECT_ERROR:
        why = u"no se pudo establecer la conexión cifrada (TLS) con "_s + server;
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        why = server + u" cerró la conexión sin responder "_s + at;
        break;
    default:
        why = u"falló la conversación con "_s + server + u' ' + at;
        break;
    }
    return why + u" (libcurl: "_s + curlText + u')';
}

} // namespace notices
