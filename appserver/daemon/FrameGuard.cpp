// The daemon's own listener: accepting clients, counting their HTTP/2 control frames, relaying TLS, closing floods.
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
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

// A plain connection handed to gRPC whole: its counter, fed by recvmsg
// below with what gRPC reads, and what to do when it floods or closes.
struct Watch
{
    explicit Watch(const FrameLimits &frameLimits)
        : limits(frameLimits)
    {
    }
    const FrameLimits limits;
    FrameCounter counter{limits};
    std::function<void(const QString &)> flooded;
    std::function<void()> closed;
};

// By descriptor; larger descriptors are relayed instead.
constexpr int kWatchedDescriptors = 65536;
std::atomic<Watch *> watched[kWatchedDescriptors];

} // namespace

} // namespace appserver

// gRPC 1.51 reads its sockets with recvmsg and closes them with close: these
// stand before the C library's in a program that links the daemon (the
// guard checks that they do, and relays otherwise) and pass every descriptor
// that is not watched straight to the kernel. A read that floods is not
// handed to gRPC: the connection is shut down instead.
extern "C" [[gnu::visibility("default")]] ssize_t recvmsg(int fd, msghdr *message, int flags)
{
    const auto n = ssize_t(::syscall(SYS_recvmsg, fd, message, flags));
    if (n <= 0 || fd < 0 || fd >= appserver::kWatchedDescriptors || (flags & (MSG_PEEK | MSG_ERRQUEUE)) != 0)
        return n;
    appserver::Watch *watch = appserver::watched[fd].load(std::memory_order_acquire);
    if (watch == nullptr)
        return n;
    QString why;
    std::size_t left = std::size_t(n);
    for (std::size_t i = 0; i < message->msg_iovlen && left > 0; ++i) {
        const std::size_t take = std::min(left, message->msg_iov[i].iov_len);
        if (!watch->counter.feed(static_cast<const char *>(message->msg_iov[i].iov_base), take, why))
            break;
        left -= take;
    }
    if (why.isEmpty())
        return n;
    watch->flooded(why);
    ::shutdown(fd, SHUT_RDWR);
    errno = ECONNRESET;
    return -1;
}

extern "C" [[gnu::visibility("default")]] int close(int fd)
{
    if (fd >= 0 && fd < appserver::kWatchedDescriptors) {
        if (appserver::Watch *watch = appserver::watched[fd].exchange(nullptr, std::memory_order_acq_rel)) {
            watch->closed();
            delete watch;
        }
    }
    return int(::syscall(SYS_close, fd));
}

namespace appserver {

namespace {

// Whether gRPC's reads and closes go through the functions above.
bool readsAreCounted()
{
    static const bool counted = ::dlsym(RTLD_DEFAULT, "recvmsg") == reinterpret_cast<void *>(&::recvmsg)
        && ::dlsym(RTLD_DEFAULT, "close") == reinterpret_cast<void *>(&::close);
    return counted;
}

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

// OpenSSL's and the resolver's objects, freed with the scope that made them.
template<auto Free>
struct FreeWith
{
    template<typename T>
    void operator()(T *object) const
    {
        Free(object);
    }
};
using Bio = std::unique_ptr<BIO, FreeWith<BIO_free>>;
using Certificate = std::unique_ptr<X509, FreeWith<X509_free>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using Addresses = std::unique_ptr<addrinfo, FreeWith<::freeaddrinfo>>;
using ServerContext = std::unique_ptr<SSL_CTX, FreeWith<SSL_CTX_free>>;

Bio memoryBio(const QByteArray &pem)
{
    return Bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
}

Certificate readCertificate(const Bio &pem)
{
    return Certificate(pem ? PEM_read_bio_X509(pem.get(), nullptr, noPassphrase, nullptr) : nullptr);
}

// A socket descriptor closed unless released.
class Socket
{
public:
    explicit Socket(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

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
    if (const Certificate leaf = readCertificate(chain); !leaf || SSL_CTX_use_certificate(context.get(), leaf.get()) != 1)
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
            if (X509_STORE_add_cert(store, authority.get()) == 1 && SSL_CTX_add_client_CA(context.get(), authority.get()) == 1)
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

} // namespace

struct FrameGuard::TlsContext
{
    ServerContext context;
};

struct FrameGuard::Connection
{
    int client = -1;
    int relayEnd = -1;  // ours; gRPC owns the other end (-1: gRPC owns the client's socket)
    int grpcEnd = -1;
    QString peer;
};

struct FrameGuard::Book
{
    std::mutex mutex;
    std::condition_variable relaysDone;
    std::map<int, std::shared_ptr<Connection>> connections;  // by gRPC's end
    int relays = 0;

    void erase(const std::shared_ptr<Connection> &connection)
    {
        const auto it = connections.find(connection->grpcEnd);
        if (it != connections.end() && it->second == connection)
            connections.erase(it);
    }
};

FrameGuard::FrameGuard(const QString &address, FrameLimits limits, Log log, const QByteArray &certificatePem,
                       const QByteArray &keyPem, const QByteArray &clientCaPem)
    : m_limits(limits)
    , m_log(std::move(log))
    , m_book(std::make_shared<Book>())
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
        Socket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<const sockaddr *>(&un), sizeof un) != 0
            || ::listen(listener.get(), SOMAXCONN) != 0)
            cannotListen(address, systemError());
        m_listener = listener.release();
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
    Addresses found;
    const QByteArray hostBytes = host.toUtf8();
    {
        addrinfo *list = nullptr;
        const int rc = ::getaddrinfo(host.isEmpty() ? nullptr : hostBytes.constData(), port.constData(), &hints, &list);
        found.reset(list);
        if (rc != 0)
            cannotListen(address, QString::fromLocal8Bit(::gai_strerror(rc)));
    }
    // IPv4 first: "localhost" then answers where clients try it first.
    std::vector<const addrinfo *> candidates;
    for (const addrinfo *candidate = found.get(); candidate != nullptr; candidate = candidate->ai_next)
        candidates.push_back(candidate);
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const addrinfo *candidate) { return candidate->ai_family == AF_INET; });
    QString why;
    for (const addrinfo *candidate : candidates) {
        Socket fd(::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol));
        if (fd.get() < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd.get(), candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd.get(), SOMAXCONN) == 0) {
            m_listener = fd.release();
            break;
        }
        why = systemError();
    }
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
    ServerContext context = serverContext(certificatePem, keyPem, clientCaPem);
    {
        const std::lock_guard lock(m_mutex);
        std::swap(context, m_tls->context);
    }
    // The old one goes here, outside the lock; open connections hold their own reference.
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
    std::unique_lock lock(m_book->mutex);
    for (const auto &[fd, connection] : m_book->connections) {
        ::shutdown(connection->client, SHUT_RDWR);
        if (connection->relayEnd >= 0)
            ::shutdown(connection->relayEnd, SHUT_RDWR);
    }
    // Those handed to gRPC whole it closes itself.
    m_book->relaysDone.wait(lock, [this] { return m_book->relays == 0; });
}

QString FrameGuard::peerOf(const QString &grpcPeer) const
{
    if (!grpcPeer.startsWith(u"fd:"_s))
        return grpcPeer;
    bool ok = false;
    const int fd = grpcPeer.mid(3).toInt(&ok);
    const std::lock_guard lock(m_book->mutex);
    const auto it = ok ? m_book->connections.find(fd) : m_book->connections.end();
    return it == m_book->connections.end() ? grpcPeer : it->second->peer;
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
        bool full = false;
        {
            const std::lock_guard lock(m_book->mutex);
            full = int(m_book->connections.size()) >= m_limits.maxConnections;
        }
        if (full) {
            ::close(client);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->peer = peerName(from);
        if (!m_tls && client < kWatchedDescriptors && readsAreCounted()) {
            handOver(connection);
            continue;
        }
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ::close(client);
            continue;
        }
        // gRPC reads its end without blocking.
        ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        const timeval timeout{kSendTimeoutSeconds, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(pair[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        connection->grpcEnd = pair[0];
        connection->relayEnd = pair[1];
        {
            const std::lock_guard lock(m_book->mutex);
            m_book->connections[pair[0]] = connection;
            ++m_book->relays;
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

void FrameGuard::handOver(const std::shared_ptr<Connection> &connection)
{
    const int fd = connection->client;
    connection->grpcEnd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto *watch = new Watch(m_limits);
    watch->flooded = [log = m_log, peer = connection->peer](const QString &why) {
        if (log)
            log(u"connection from "_s + peer + u" closed: "_s + why);
    };
    watch->closed = [book = m_book, connection] {
        const std::lock_guard lock(book->mutex);
        book->erase(connection);
    };
    {
        const std::lock_guard lock(m_book->mutex);
        m_book->connections[fd] = connection;
    }
    // Counted from its first byte on.
    watched[fd].store(watch, std::memory_order_release);
    grpc::AddInsecureChannelFromFd(m_server, fd);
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
    const std::lock_guard lock(m_book->mutex);
    m_book->erase(connection);
    --m_book->relays;
    m_book->relaysDone.notify_all();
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
    if (ssl != nullptr)
        SSL_shutdown(ssl);
    session.reset();
    ERR_clear_error();
    finish(connection, why);
}

} // namespace appserver
