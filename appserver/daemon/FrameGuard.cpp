// The daemon's own listener: accepting clients, handing plain ones to gRPC whole, relaying the others.
#include "FrameGuard.h"
#include "FrameGuard_p.h"
#include "FrameCounter.h"
#include "ReadCounting.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <grpcpp/server.h>
#include <grpcpp/server_posix.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

using Addresses = std::unique_ptr<addrinfo, FreeWith<::freeaddrinfo>>;

// Listens for clients and brings each accepted connection to the gRPC server as a descriptor. A
// plain one whose reads can be counted goes over whole, with a Watch on it; the others get a
// socket pair, one end for gRPC and one for a detached thread that relays the bytes. The
// constructor binds, start() runs the accept thread, and stop() ends it, shuts the sockets down
// and waits for the relays. The Book, under its mutex, maps gRPC's descriptor to the connection
// and counts the relays.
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
    // Sized for the longer IPv6 text, so one buffer serves both families.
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
    // Leaves -1 behind, which the destructor skips, so the new owner's descriptor is not closed
    // here.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

// send() may take only part of the data, so the loop goes on from where it stopped. On the relay's
// sockets a send timeout is set, and a peer that stops reading ends in false.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; the default SIGPIPE would end
        // the process.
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

// Leaves a listening socket in m_listener or throws. Until start() nobody accepts, though the
// kernel already queues clients.
FrameGuard::FrameGuard(const QString &address, FrameLimits limits, Log log, const QByteArray &certificatePem,
                       const QByteArray &keyPem, const QByteArray &clientCaPem)
    : m_limits(limits)
    , m_log(std::move(log))
    , m_book(std::make_shared<Book>())
{
    // Done before any socket is made, so certificates that cannot be used are reported without
    // taking the address.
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
        // A path exactly as long as sun_path is refused too: the zeroed structure must keep a
        // final zero byte.
        if (path.isEmpty() || std::size_t(path.size()) >= sizeof un.sun_path)
            cannotListen(address, u"ruta de socket no válida"_s);
        std::memcpy(un.sun_path, path.constData(), std::size_t(path.size()));
        // Owned by a Socket until it listens, so that the throw below closes it.
        Socket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<const sockaddr *>(&un), sizeof un) != 0
            || ::listen(listener.get(), SOMAXCONN) != 0)
            cannotListen(address, systemError());
        m_listener = listener.release();
        m_address = address;
        return;
    }

    // The last colon, since an IPv6 host has its own: "[::1]:0" gives the host "::1", without
    // brackets, and the port "0".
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
    // For an empty host, as in ":5000", the null name with AI_PASSIVE gives the wildcard address.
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
    // Stable, so the resolver's order is kept within each group.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const addrinfo *candidate) { return candidate->ai_family == AF_INET; });
    QString why;
    for (const addrinfo *candidate : candidates) {
        Socket fd(::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol));
        if (fd.get() < 0)
            continue;
        // Lets a restarted daemon bind while connections of the previous run still linger in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd.get(), candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd.get(), SOMAXCONN) == 0) {
            m_listener = fd.release();
            break;
        }
        // Read before the Socket closes at the end of this turn, which could change errno. The
        // last failure is the one reported.
        why = systemError();
    }
    if (m_listener < 0)
        cannotListen(address, why.isEmpty() ? u"dirección no válida"_s : why);

    // The kernel picks the port when 0 was asked for, so it is read back: "localhost:0" may become
    // "localhost:40123".
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&bound), &length);
    const int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                                      : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    m_address = address.left(colon + 1) + QString::number(boundPort);
}

// The accept thread is joined before the close; otherwise it could accept on a number already
// reused by another descriptor.
FrameGuard::~FrameGuard()
{
    stop();
    if (m_listener >= 0)
        ::close(m_listener);
}

// `server` is borrowed and has to outlive the accept thread, which uses it until stop() has joined
// it.
void FrameGuard::start(grpc::Server *server)
{
    m_server = server;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void FrameGuard::stop()
{
    if (m_stopping.exchange(true))
        return;
    // Wakes the thread blocked in accept4(). The flag is already set, so the loop ends instead of
    // retrying.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    // With the accept thread joined nothing more enters the book, so the loop reaches every
    // connection still open. The shutdowns end the relays' reads; each relay then needs this mutex
    // to sign off, and the wait releases it.
    std::unique_lock lock(m_book->mutex);
    for (const auto &[fd, connection] : m_book->connections) {
        ::shutdown(connection->client, SHUT_RDWR);
        if (connection->relayEnd >= 0)
            ::shutdown(connection->relayEnd, SHUT_RDWR);
    }
    // Those handed to gRPC whole it closes itself.
    m_book->relaysDone.wait(lock, [this] { return m_book->relays == 0; });
}

// gRPC names a connection added by descriptor "fd:N", and N is the book's key: "fd:42" gives the
// name stored under 42. Other texts and numbers not in the book come back unchanged.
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
            // An interrupted wait, or a client gone before it was accepted, says nothing about the
            // listener, so the retry needs no pause.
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
            // Counts relayed and handed-over connections alike. Only this thread adds to the book,
            // so the number cannot grow between this check and the insertion.
            full = int(m_book->connections.size()) >= m_limits.maxConnections;
        }
        if (full) {
            ::close(client);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->peer = peerName(from);
        // Going over whole spares a thread and the copying, but needs plain bytes and reads that
        // are counted for this descriptor; failing that, the client is relayed.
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
        // Set on both sockets the relay writes to, so a side that stops reading cannot hold its
        // thread for good.
        const timeval timeout{kSendTimeoutSeconds, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(pair[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        connection->grpcEnd = pair[0];
        connection->relayEnd = pair[1];
        {
            const std::lock_guard lock(m_book->mutex);
            // Entered before gRPC gets the descriptor, so peerOf() can name the client from the
            // first call. The relay is counted before its thread exists, so stop() cannot miss it.
            m_book->connections[pair[0]] = connection;
            ++m_book->relays;
        }
        grpc::AddInsecureChannelFromFd(m_server, pair[0]);
        // Detached, so a finished relay leaves nothing to join; stop() waits for the count
        // instead.
        std::thread([this, connection] {
            if (m_tls)
                relayTls(connection);
            else
                relay(connection);
        }).detach();
    }
}

// The client's own descriptor becomes gRPC's here, and relayEnd stays unset, which is how stop()
// knows there is no second socket to shut down.
void FrameGuard::handOver(const std::shared_ptr<Connection> &connection)
{
    const int fd = connection->client;
    connection->grpcEnd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto *watch = new Watch(m_limits);
    // The callbacks hold copies of the log function and the name, and a share of the book, but not
    // the guard, so they do not depend on its lifetime.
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
        // Entered before the watch begins, so that `closed` finds an entry to erase however soon
        // it runs.
        m_book->connections[fd] = connection;
    }
    // Counted from its first byte on.
    watchReads(fd, watch);
    grpc::AddInsecureChannelFromFd(m_server, fd);
}

// One thread serves both directions. Client bytes are counted before they are passed on, so the
// chunk that breaks a limit does not reach gRPC; what gRPC sends back is not counted.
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
        // Tests for any event, not just POLLIN: after a hang-up or an error read() returns zero or
        // less once the data is used up, and the loop ends.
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

// Closes the client and the relay's end but not grpcEnd, which belongs to gRPC and sees the end of
// the stream. An empty `why` is an ordinary end and is not logged.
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
    // Balances the increment in acceptLoop(); without it stop() would wait forever.
    --m_book->relays;
    m_book->relaysDone.notify_all();
}

} // namespace appserver
