// The connection guard over TLS: the server's SSL context from PEM texts and the relay of one connection.
#include "FrameGuard_p.h"

#include "FrameCounter.h"
#include "TlsFiles.h"

#include "platform/rtl/Exceptions.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

// The ALPN protocol gRPC clients require of a TLS server.
int selectH2(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *offered,
             unsigned int offeredLength, void *)
{
    static const unsigned char h2[] = {2, 'h', '2'};
    unsigned char *chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, h2, sizeof h2, offered, offeredLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

// Waits for `events` on `fd` at most `milliseconds`; false on timeout or error.
bool waitFor(int fd, short events, int milliseconds)
{
    pollfd one{fd, events, 0};
    int rc = 0;
    do
        rc = ::poll(&one, 1, milliseconds);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

constexpr int kHandshakeMilliseconds = 10000;

using Bio = std::unique_ptr<BIO, FreeWith<BIO_free>>;
using Certificate = std::unique_ptr<X509, FreeWith<X509_free>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;

Bio memoryBio(const QByteArray &pem)
{
    return Bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
}

Certificate readCertificate(const Bio &pem)
{
    return Certificate(pem ? PEM_read_bio_X509(pem.get(), nullptr, noPassphrase, nullptr) : nullptr);
}

} // namespace

// The TLS side of the listener from PEM texts; rtl::Exception with the
// reason when they do not make one.
ServerContext serverContext(const QByteArray &certificatePem, const QByteArray &keyPem, const QByteArray &clientCaPem)
{
    const auto unusable = [] {
        ERR_clear_error();
        return rtl::Exception(u"no se pudo preparar TLS con el certificado y la clave dados"_s);
    };
    ServerContext context(SSL_CTX_new(TLS_server_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1)
        throw unusable();
    // The certificate, then the chain that follows it in the file.
    const Bio chain = memoryBio(certificatePem);
    if (const Certificate leaf = readCertificate(chain);
        !leaf || SSL_CTX_use_certificate(context.get(), leaf.get()) != 1)
        throw unusable();
    while (Certificate next = readCertificate(chain)) {
        // Taken over by the context when added.
        if (SSL_CTX_add_extra_chain_cert(context.get(), next.get()) != 1)
            throw unusable();
        next.release();
    }
    ERR_clear_error();
    const Bio keyBio = memoryBio(keyPem);
    const PrivateKey key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!key || SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1)
        throw unusable();
    if (!clientCaPem.isEmpty()) {
        // Only clients whose certificate the given authority signed get in.
        X509_STORE *store = SSL_CTX_get_cert_store(context.get());
        const Bio authorities = memoryBio(clientCaPem);
        int loaded = 0;
        while (const Certificate authority = readCertificate(authorities)) {
            if (X509_STORE_add_cert(store, authority.get()) == 1
                && SSL_CTX_add_client_CA(context.get(), authority.get()) == 1)
                ++loaded;
        }
        ERR_clear_error();
        if (loaded == 0) {
            throw rtl::Exception(u"el archivo de la autoridad de los certificados de cliente no contiene ningún "
                                 u"certificado (PEM)"_s);
        }
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    SSL_CTX_set_alpn_select_cb(context.get(), selectH2, nullptr);
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

bool FrameGuard::replaceTls(const QByteArray &certificatePem, const QByteArray &keyPem, const QByteArray &clientCaPem)
{
    if (!m_tls)
        return false;
    ServerContext context = serverContext(certificatePem, keyPem, clientCaPem);
    {
        const std::lock_guard lock(m_mutex);
        std::swap(context, m_tls->context);
    }
    // The old one goes here, outside the lock; open connections hold their own reference.
    return true;
}

void FrameGuard::relayTls(const std::shared_ptr<Connection> &connection)
{
    // TLS writes with write(2): a client gone must give EPIPE, not a signal
    // that ends the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    const int client = connection->client;
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<SSL, FreeWith<SSL_free>> session;
    {
        // The context may be replaced meanwhile; the connection keeps its own reference.
        const std::lock_guard lock(m_mutex);
        session.reset(SSL_new(m_tls->context.get()));
    }
    SSL *const ssl = session.get();
    QString why;
    bool open = ssl != nullptr && SSL_set_fd(ssl, client) == 1;
    // The handshake, within its time.
    while (open) {
        const int rc = SSL_accept(ssl);
        if (rc == 1)
            break;
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ)
            open = waitFor(client, POLLIN, kHandshakeMilliseconds);
        else if (error == SSL_ERROR_WANT_WRITE)
            open = waitFor(client, POLLOUT, kHandshakeMilliseconds);
        else
            open = false;
    }

    FrameCounter counter(m_limits);
    char buffer[64 * 1024];
    std::string pending; // from gRPC, not yet sent to the client
    while (open) {
        bool wantWrite = false;
        // Everything the client sent that TLS has ready.
        for (;;) {
            const int n = SSL_read(ssl, buffer, int(sizeof buffer));
            if (n > 0) {
                if (!counter.feed(buffer, std::size_t(n), why)
                    || !writeAll(connection->relayEnd, buffer, std::size_t(n))) {
                    open = false;
                    break;
                }
                continue;
            }
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_WRITE)
                wantWrite = true;
            else if (error != SSL_ERROR_WANT_READ)
                open = false;
            break;
        }
        while (open && !pending.empty()) {
            const int n = SSL_write(ssl, pending.data(), int(pending.size()));
            if (n > 0) {
                pending.erase(0, std::size_t(n));
                continue;
            }
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_WRITE)
                wantWrite = true;
            else if (error != SSL_ERROR_WANT_READ)
                open = false;
            break;
        }
        if (!open)
            break;

        pollfd fds[2] = {{client, short(POLLIN | (wantWrite || !pending.empty() ? POLLOUT : 0)), 0},
                         {connection->relayEnd, short(pending.empty() ? POLLIN : 0), 0}};
        // A client that stops reading its replies loses the connection.
        const int rc = ::poll(fds, 2, pending.empty() ? -1 : kSendTimeoutSeconds * 1000);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(connection->relayEnd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, std::size_t(n));
        }
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
            break;
    }
    if (ssl != nullptr)
        SSL_shutdown(ssl);
    session.reset();
    ERR_clear_error();
    finish(connection, why);
}

} // namespace appserver
