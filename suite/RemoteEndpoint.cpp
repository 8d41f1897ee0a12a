// Where the proxy finds the daemon, and what the daemon's address speaks when the channel does not come up.
#include "RemoteAppServer_p.h"

#include "Installation.h"

#include "platform/rtl/FirstReply.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/ssl.h>

using namespace Qt::StringLiterals;

namespace suite::remote {

namespace {

constexpr std::chrono::milliseconds kProbeTimeout{2000};

// The first flight of a TLS client: what any TLS server answers with a
// TLS record.
QByteArray clientHello()
{
    QByteArray hello;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        return hello;
    SSL *ssl = SSL_new(context);
    if (ssl != nullptr) {
        BIO *in = BIO_new(BIO_s_mem());
        BIO *out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_set_connect_state(ssl);
        (void)SSL_do_handshake(ssl);
        char *data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        if (size > 0)
            hello = QByteArray(data, qsizetype(size));
        SSL_free(ssl);
    }
    SSL_CTX_free(context);
    return hello;
}

} // namespace

bool Endpoint::onThisComputer() const
{
    if (!unixPath.isEmpty())
        return true;
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

Endpoint endpointOf(const QString &address)
{
    Endpoint endpoint;
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(u"unix:"_s)) {
        endpoint.target = trimmed;
        endpoint.unixPath = trimmed.mid(5);
        return endpoint;
    }
    // "host", "host:port", "[v6]:port", "[v6]", "v6".
    const qsizetype colon = trimmed.lastIndexOf(u':');
    const qsizetype bracket = trimmed.lastIndexOf(u']');
    const bool withPort = colon >= 0 && (bracket < 0 ? trimmed.count(u':') == 1 : colon > bracket);
    endpoint.host = withPort ? trimmed.left(colon) : trimmed;
    if (withPort)
        endpoint.port = trimmed.mid(colon + 1).toInt();
    if (endpoint.host.startsWith(u'[') && endpoint.host.endsWith(u']'))
        endpoint.host = endpoint.host.mid(1, endpoint.host.size() - 2);
    endpoint.target = (endpoint.host.contains(u':') ? u'[' + endpoint.host + u']' : endpoint.host) + u':'
        + QString::number(endpoint.port);
    return endpoint;
}

Speaks probe(const Endpoint &endpoint)
{
    const QByteArray hello = clientHello();
    if (hello.isEmpty())
        return Speaks::Unknown;
    // A record's content type and the first byte of its version.
    const rtl::FirstReply reply = rtl::ReadFirstReply(endpoint.unixPath, endpoint.host, endpoint.port, hello, 2,
                                                      kProbeTimeout);
    switch (reply.status) {
    case rtl::FirstReply::Status::Replied: {
        const auto byte = [&reply](int i) { return static_cast<unsigned char>(reply.bytes.at(i)); };
        return (byte(0) == 0x15 || byte(0) == 0x16) && byte(1) == 0x03 ? Speaks::Tls : Speaks::SomethingElse;
    }
    case rtl::FirstReply::Status::HungUp:
        return Speaks::SomethingElse;
    case rtl::FirstReply::Status::Silent:
    case rtl::FirstReply::Status::Failed:
        return reply.bytes.isEmpty() ? Speaks::Unknown : Speaks::SomethingElse;
    case rtl::FirstReply::Status::Refused:
        return Speaks::Nobody;
    case rtl::FirstReply::Status::NotConnected:
        break;
    }
    return Speaks::Unknown;
}

QString tlsAdvice(const QString &message, const RemoteAppServerOptions &options)
{
    const QString where = u" (sección ["_s + kSettingsSection + u"] de "_s + connectionsIniPath() + u')';
    if (message.contains(u"certificate verify failed"_s)) {
        return u"su certificado no lo firmó la autoridad de TLS_CA_File ("_s + options.caCertificateFile
            + u"): revise TLS_CA_File"_s + where;
    }
    static const QRegularExpression peerName(u"Peer name (\\S+) is not in peer certificate"_s);
    if (const QRegularExpressionMatch match = peerName.match(message); match.hasMatch()) {
        return u"su certificado no es para el nombre "_s + match.captured(1)
            + u": indique en TLS_Server_Name el nombre que lleva el certificado"_s + where
            + u", o conéctese con ese nombre"_s;
    }
    for (const QString &cut : {u"Endpoint read failed"_s, u"Broken pipe"_s, u"Connection reset"_s,
                               u"certificate required"_s, u"handshake failure"_s}) {
        if (!message.contains(cut, Qt::CaseInsensitive))
            continue;
        if (options.clientCertificateFile.isEmpty()) {
            return u"cortó la conexión al cifrarla; si exige un certificado de cliente, indíquelo en TLS_Cert_File "
                   u"y TLS_Key_File"_s
                + where;
        }
        return u"cortó la conexión al cifrarla; revise que el certificado de cliente de TLS_Cert_File ("_s
            + options.clientCertificateFile + u") lo firme la autoridad que el servidor acepta"_s + where;
    }
    return QString();
}

} // namespace suite::remote
