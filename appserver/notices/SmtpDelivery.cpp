#include "SmtpDelivery.h"

#include <QFile>

#include <curl/curl.h>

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

} // namespace

// What one transfer saw: the data handed over, the server's last reply.
struct SmtpDelivery::Transfer
{
    QByteArray data;
    qsizetype offset = 0;
    bool dataStarted = false;
    bool dataSent = false;     // the read callback gave its end: libcurl sends the final "."
    QByteArray lastReply;      // the last complete reply line
    QByteArray finalReply;     // a reply read after the whole data was sent
    QByteArray refusal;        // the first 4xx or 5xx reply: why the transfer stopped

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
            t->dataSent = true;
            return 0;
        }
        std::memcpy(buffer, t->data.constData() + t->offset, static_cast<size_t>(n));
        t->offset += n;
        // From here on the message may be complete on the server's side.
        if (t->offset == t->data.size())
            t->dataSent = true;
        return static_cast<size_t>(n);
    }

    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        if (type != CURLINFO_HEADER_IN || user == nullptr)
            return 0;
        auto *t = static_cast<Transfer *>(user);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
        t->lastReply = line;
        if (t->refusal.isEmpty() && (line.startsWith('4') || line.startsWith('5')))
            t->refusal = line;
        if (t->dataSent)
            t->finalReply = line;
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
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.timeoutSeconds));
    // A server silent for that long has gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.timeoutSeconds));
    if (settings.security == appserver::ServerConfig::Mail::Security::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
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
    auto *curl = static_cast<CURL *>(m_curl);
    if (curl == nullptr)
        return {Outcome::Failed, u"No se pudo iniciar libcurl"_s};
    if (!isPlainAddress(message.to))
        return {Outcome::Refused, u"Dirección de correo inválida: "_s + message.to};

    Transfer transfer;
    transfer.data = renderMessage(message);
    const QByteArray to = '<' + message.to.toUtf8() + '>';
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // What stays the same for the run is set once (constructor); libcurl
    // keeps the connection open between transfers of the same handle.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = curl_easy_perform(curl);
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    // The handle outlives this transfer's buffers (its QUIT comes at the end).
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(recipients);

    const QString reply = QString::fromUtf8(!transfer.refusal.isEmpty() ? transfer.refusal
                                            : transfer.dataSent        ? transfer.finalReply
                                                                       : transfer.lastReply);
    if (code == CURLE_OK)
        return {Outcome::Accepted, reply};
    const QString detail = reply.isEmpty() ? QString::fromUtf8(errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code))
                                           : reply;
    if (transfer.dataSent && transfer.finalReply.isEmpty() && transfer.refusal.isEmpty())
        return {Outcome::Uncertain, u"El servidor de correo no confirmó el mensaje entregado: "_s
                                        + QString::fromUtf8(errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code))};
    if (response >= 500 && response < 600)
        return {Outcome::Refused, detail};
    return {Outcome::Failed, detail};
}

} // namespace notices
