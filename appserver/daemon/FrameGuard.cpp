#include "FrameGuard.h"

#include "TlsFiles.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <grpcpp/server.h>
#include <grpcpp/server_posix.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

using Clock = std::chrono::steady_clock;

// A client that does not read its replies gives up its connection after
// this long, instead of holding its relay for ever.
constexpr int kSendTimeoutSeconds = 30;
constexpr std::size_t kPrefaceBytes = 24;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void cannotListen(const QString &address, const QString &why)
{
    throw rtl::Exception(u"No se pudo escuchar en "_s + address + u": "_s + why);
}

// The peer as gRPC would name it: "ipv4:1.2.3.4:5", "ipv6:[::1]:5", "unix:".
QString peerName(const sockaddr_storage &address)
{
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        return u"ipv4:"_s + QString::fromLatin1(host) + u':' + QString::number(ntohs(in->sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return u"ipv6:["_s + QString::fromLatin1(host) + u"]:"_s + QString::number(ntohs(in6->sin6_port));
    }
    return u"unix:"_s;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The client's side of one connection read frame by frame (headers only):
// what it opens, resets and pings within the window.
class FrameCounter
{
public:
    explicit FrameCounter(const FrameLimits &limits)
        : m_limits(limits)
    {
    }

    // False, with the reason, once the connection has sent too much.
    bool feed(const char *data, std::size_t size, QString &why)
    {
        while (size > 0) {
            std::size_t take = 0;
            if (m_prefaceLeft > 0) {
                take = std::min(m_prefaceLeft, size);
                m_prefaceLeft -= take;
            } else if (m_payloadLeft > 0) {
                take = std::size_t(std::min<std::uint64_t>(m_payloadLeft, size));
                m_payloadLeft -= take;
            } else {
                take = std::min(sizeof m_header - m_headerHave, size);
                std::memcpy(m_header + m_headerHave, data, take);
                m_headerHave += take;
                if (m_headerHave == sizeof m_header) {
                    m_headerHave = 0;
                    m_payloadLeft = (std::uint64_t(m_header[0]) << 16) | (std::uint64_t(m_header[1]) << 8)
                        | std::uint64_t(m_header[2]);
                    if (!count(m_header[3], m_header[4], why))
                        return false;
                }
            }
            data += take;
            size -= take;
        }
        return true;
    }

private:
    bool count(unsigned char type, unsigned char flags, QString &why)
    {
        const Clock::time_point now = Clock::now();
        if (now - m_windowStart >= m_limits.window) {
            m_windowStart = now;
            m_resets = m_pings = m_settings = 0;
        }
        constexpr unsigned char kSettings = 4, kRstStream = 3, kPing = 6, kAck = 1;
        if (type == kRstStream && ++m_resets > m_limits.maxResets)
            why = u"too many stream resets"_s;
        else if (type == kPing && (flags & kAck) == 0 && ++m_pings > m_limits.maxPings)
            why = u"too many pings"_s;
        else if (type == kSettings && (flags & kAck) == 0 && ++m_settings > m_limits.maxSettings)
            why = u"too many settings frames"_s;
        return why.isEmpty();
    }

    const FrameLimits &m_limits;
    std::size_t m_prefaceLeft = kPrefaceBytes;
    unsigned char m_header[9] = {};
    std::size_t m_headerHave = 0;
    std::uint64_t m_payloadLeft = 0;
    Clock::time_point m_windowStart = Clock::now();
    int m_resets = 0;
    int m_pings = 0;
    int m_settings = 0;
};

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

// The TLS side of the listener from PEM texts; rtl::Exception with the
// reason when they do not make one.
SSL_CTX *serverContext(const QByteArray &certificatePem, const QByteArray &keyPem, const QByteArray &clientCaPem)
{
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    bool ok = context != nullptr && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
    // The certificate, then the chain that follows it in the file.
    BIO *chain = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    X509 *leaf = ok ? PEM_read_bio_X509(chain, nullptr, noPassphrase, nullptr) : nullptr;
    ok = leaf != nullptr && SSL_CTX_use_certificate(context, leaf) == 1;
    X509_free(leaf);
    while (ok) {
        X509 *next = PEM_read_bio_X509(chain, nullptr, noPassphrase, nullptr);
        if (next == nullptr)
            break;
        if (SSL_CTX_add_extra_chain_cert(context, next) != 1) {
            X509_free(next);
            ok = false;
        }
    }
    ERR_clear_error();
    BIO_free(chain);
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY *key = ok ? PEM_read_bio_PrivateKey(keyBio, nullptr, noPassphrase, nullptr) : nullptr;
    ok = key != nullptr && SSL_CTX_use_PrivateKey(context, key) == 1
        && SSL_CTX_check_private_key(context) == 1;
    EVP_PKEY_free(key);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(context);
        throw rtl::Exception(u"no se pudo preparar TLS con el certificado y la clave dados"_s);
    }
    if (!clientCaPem.isEmpty()) {
        // Only clients whose certificate the given authority signed get in.
        X509_STORE *store = SSL_CTX_get_cert_store(context);
        BIO *authorities = BIO_new_mem_buf(clientCaPem.constData(), int(clientCaPem.size()));
        int loaded = 0;
        while (X509 *authority = PEM_read_bio_X509(authorities, nullptr, noPassphrase, nullptr)) {
            if (X509_STORE_add_cert(store, authority) == 1
                && SSL_CTX_add_client_CA(context, authority) == 1)
                ++loaded;
            X509_free(authority);
        }
        ERR_clear_error();
        BIO_free(authorities);
        if (loaded == 0) {
            SSL_CTX_free(context);
            throw rtl::Exception(u"el archivo de la autoridad de los certificados de cliente no contiene ningún "
                                 u"certificado (PEM)"_s);
        }
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    SSL_CTX_set_alpn_select_cb(context, selectH2, nullptr);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

} // namespace

struct FrameGuard::TlsContext
{
    SSL_CTX *context = nullptr;
    ~TlsContext()
    {
        if (context != nullptr)
            SSL_CTX_free(context);
    }
};

struct FrameGuard::Connection
{
    int client = -1;
    int relayEnd = -1;  // ours; gRPC owns the other end
    int grpcEnd = -1;
    QString peer;
};

FrameGuard::FrameGuard(const QString &address, FrameLimits limits, Log log, const QByteArray &certificatePem,
                       const QByteArray &keyPem, const QByteArray &clientCaPem)
    : m_limits(limits)
    , m_log(std::move(log))
{
    if (!certificatePem.isEmpty() || !keyPem.isEmpty()) {
        m_tls = std::make_unique<TlsContext>();
        try {
            m_tls->context = serverContext(certificatePem, keyPem, clientCaPem);
        } catch (const rtl::Exception &e) {
            cannotListen(address, e.Message());
        }
    }
    if (address.startsWith(u"unix:"_s)) {
        const QByteArray path = QFile::encodeName(address.mid(5));
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        if (path.isEmpty() || std::size_t(path.size()) >= sizeof un.sun_path)
            cannotListen(address, u"ruta de socket no válida"_s);
        std::memcpy(un.sun_path, path.constData(), std::size_t(path.size()));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&un), sizeof un) != 0
            || ::listen(m_listener, SOMAXCONN) != 0) {
            const QString why = systemError();
            if (m_listener >= 0)
                ::close(m_listener);
            cannotListen(address, why);
        }
        m_address = address;
        return;
    }

    const qsizetype colon = address.lastIndexOf(u':');
    if (colon < 0)
        cannotListen(address, u"falta el puerto"_s);
    QString host = address.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QByteArray port = address.mid(colon + 1).toLatin1();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    if (const int rc = ::getaddrinfo(host.isEmpty() ? nullptr : hostBytes.constData(), port.constData(), &hints, &found);
        rc != 0) {
        cannotListen(address, QString::fromLocal8Bit(::gai_strerror(rc)));
    }
    // IPv4 first: "localhost" then answers where clients try it first.
    std::vector<addrinfo *> candidates;
    for (addrinfo *candidate = found; candidate != nullptr; candidate = candidate->ai_next)
        candidates.push_back(candidate);
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const addrinfo *candidate) { return candidate->ai_family == AF_INET; });
    QString why;
    for (addrinfo *candidate : candidates) {
        if (m_listener >= 0)
            break;
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            m_listener = fd;
        } else {
            why = systemError();
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (m_listener < 0)
        cannotListen(address, why.isEmpty() ? u"dirección no válida"_s : why);

    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&bound), &length);
    const int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                                      : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    m_address = address.left(colon + 1) + QString::number(boundPort);
}

bool FrameGuard::replaceTls(const QByteArray &certificatePem, const QByteArray &keyPem,
                            const QByteArray &clientCaPem)
{
    if (!m_tls)
        return false;
    SSL_CTX *context = serverContext(certificatePem, keyPem, clientCaPem);
    {
        const std::lock_guard lock(m_mutex);
        std::swap(context, m_tls->context);
    }
    SSL_CTX_free(context);
    return true;
}

FrameGuard::~FrameGuard()
{
    stop();
    if (m_listener >= 0)
        ::close(m_listener);
}

void FrameGuard::start(grpc::Server *server)
{
    m_server = server;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void FrameGuard::stop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &[fd, connection] : m_connections) {
            ::shutdown(connection->client, SHUT_RDWR);
            ::shutdown(connection->relayEnd, SHUT_RDWR);
        }
    }
    std::unique_lock lock(m_mutex);
    m_relaysDone.wait(lock, [this] { return m_connections.empty(); });
}

QString FrameGuard::peerOf(const QString &grpcPeer) const
{
    if (!grpcPeer.startsWith(u"fd:"_s))
        return grpcPeer;
    bool ok = false;
    const int fd = grpcPeer.mid(3).toInt(&ok);
    const std::lock_guard lock(m_mutex);
    const auto it = ok ? m_connections.find(fd) : m_connections.end();
    return it == m_connections.end() ? grpcPeer : it->second->peer;
}

void FrameGuard::acceptLoop()
{
    while (!m_stopping) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int client = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&from), &length, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (m_stopping)
                break;
            // Out of descriptors: let the ones in use go first.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        int pair[2] = {-1, -1};
        bool full = false;
        {
            const std::lock_guard lock(m_mutex);
            full = int(m_connections.size()) >= m_limits.maxConnections;
        }
        if (full || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ::close(client);
            continue;
        }
        // gRPC reads its end without blocking.
        ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        const timeval timeout{kSendTimeoutSeconds, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(pair[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->grpcEnd = pair[0];
        connection->relayEnd = pair[1];
        connection->peer = peerName(from);
        {
            const std::lock_guard lock(m_mutex);
            m_connections[pair[0]] = connection;
        }
        grpc::AddInsecureChannelFromFd(m_server, pair[0]);
        std::thread([this, connection] {
            if (m_tls)
                relayTls(connection);
            else
                relay(connection);
        }).detach();
    }
}

void FrameGuard::relay(const std::shared_ptr<Connection> &connection)
{
    FrameCounter counter(m_limits);
    char buffer[64 * 1024];
    pollfd fds[2] = {{connection->client, POLLIN, 0}, {connection->relayEnd, POLLIN, 0}};
    QString why;
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(connection->client, buffer, sizeof buffer);
            if (n <= 0 || !counter.feed(buffer, std::size_t(n), why)
                || !writeAll(connection->relayEnd, buffer, std::size_t(n)))
                break;
        }
        if (fds[1].revents != 0) {
            const ssize_t n = ::read(connection->relayEnd, buffer, sizeof buffer);
            if (n <= 0 || !writeAll(connection->client, buffer, std::size_t(n)))
                break;
        }
    }
    finish(connection, why);
}

void FrameGuard::finish(const std::shared_ptr<Connection> &connection, const QString &why)
{
    if (!why.isEmpty() && m_log)
        m_log(u"connection from "_s + connection->peer + u" closed: "_s + why);
    ::shutdown(connection->client, SHUT_RDWR);
    ::close(connection->client);
    ::close(connection->relayEnd);
    // Notified under the lock: once stop() sees the last one gone, no relay
    // touches the guard again.
    const std::lock_guard lock(m_mutex);
    const auto it = m_connections.find(connection->grpcEnd);
    if (it != m_connections.end() && it->second == connection)
        m_connections.erase(it);
    m_relaysDone.notify_all();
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
    SSL *ssl = nullptr;
    {
        // The context may be replaced meanwhile; the connection keeps its own reference.
        const std::lock_guard lock(m_mutex);
        ssl = SSL_new(m_tls->context);
    }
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
    std::string pending;  // from gRPC, not yet sent to the client
    while (open) {
        bool wantWrite = false;
        // Everything the client sent that TLS has ready.
        for (;;) {
            const int n = SSL_read(ssl, buffer, int(sizeof buffer));
            if (n > 0) {
                if (!counter.feed(buffer, std::size_t(n), why) || !writeAll(connection->relayEnd, buffer, std::size_t(n))) {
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
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ERR_clear_error();
    finish(connection, why);
}

} // namespace appserver
