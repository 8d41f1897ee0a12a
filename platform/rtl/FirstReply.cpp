// The POSIX sockets behind ReadFirstReply: connecting without blocking, one deadline for the whole exchange.
#include "FirstReply.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace rtl {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// A socket closed with the scope.
struct SocketFd
{
    // -1 marks an empty holder, which the destructor leaves alone; connectSocket relies on this
    // when it swaps descriptors.
    int fd = -1;
    ~SocketFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Waits for `events` on `fd` until `deadline`.
bool waitFor(int fd, short events, Deadline deadline)
{
    // The remaining time is worked out anew on each pass, so a wait interrupted by a signal
    // resumes with what is left and not with the full time.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        // The cast cuts fractions, so 0.9 ms left counts as expired. A negative count must not
        // reach poll, which would take it as no time limit.
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        // Errors and hang-ups also wake poll, so true means only that the next call on the socket
        // will tell the outcome.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Connects without blocking past the deadline.
bool connectTo(SocketFd &socket, const sockaddr *address, socklen_t length, int family, Deadline deadline)
{
    socket.fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket.fd < 0)
        return false;
    if (::connect(socket.fd, address, length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    if (!waitFor(socket.fd, POLLOUT, deadline)) {
        // A poll that times out leaves errno as it was, and the callers pass errno to refused(),
        // so a stale value could be taken for a refusal.
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return false;
    // The result of a connection finished in the background goes into errno, where callers also
    // find the error of an immediate failure.
    errno = error;
    return error == 0;
}

bool refused(int error)
{
    // ENOENT comes from a unix path with no socket file.
    return error == ECONNREFUSED || error == ENOENT;
}

// Connects `socket`; otherwise gives Refused or NotConnected.
FirstReply::Status connectSocket(SocketFd &socket, const QString &unixPath, const QString &host, int port,
                                 Deadline deadline)
{
    if (!unixPath.isEmpty()) {
        const QByteArray path = QFile::encodeName(unixPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Equality is rejected too, which keeps at least one byte of the zeroed sun_path as the
        // terminator.
        if (std::size_t(path.size()) >= sizeof address.sun_path)
            return FirstReply::Status::NotConnected;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        if (!connectTo(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address, AF_UNIX, deadline))
            return refused(errno) ? FirstReply::Status::Refused : FirstReply::Status::NotConnected;
        // Here Replied means only connected; ReadFirstReply takes it as leave to go on and
        // overwrites it if a later step fails.
        return FirstReply::Status::Replied;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return FirstReply::Status::NotConnected;
    bool connected = false;
    // One other failure is enough to lose Refused: a refused address followed by one that times
    // out gives NotConnected.
    bool allRefused = true;
    for (const addrinfo *candidate = found; candidate != nullptr && !connected; candidate = candidate->ai_next) {
        SocketFd attempt;
        if (connectTo(attempt, candidate->ai_addr, candidate->ai_addrlen, candidate->ai_family, deadline)) {
            // The swap leaves -1 in attempt, so its destructor closes nothing; a failed attempt is
            // closed at the end of its pass, after errno has been read.
            std::swap(socket.fd, attempt.fd);
            connected = true;
        } else {
            allRefused = allRefused && refused(errno);
        }
    }
    ::freeaddrinfo(found);
    if (!connected)
        return allRefused ? FirstReply::Status::Refused : FirstReply::Status::NotConnected;
    return FirstReply::Status::Replied;
}

} // namespace

FirstReply ReadFirstReply(const QString &unixPath, const QString &host, int port, const QByteArray &request,
                          std::size_t replyBytes, std::chrono::milliseconds timeout)
{
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    FirstReply reply;
    SocketFd socket;
    reply.status = connectSocket(socket, unixPath, host, port, deadline);
    if (reply.status != FirstReply::Status::Replied)
        return reply;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process. A partial send counts as Failed.
    if (::send(socket.fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        reply.status = FirstReply::Status::Failed;
        return reply;
    }
    reply.bytes.resize(qsizetype(replyBytes));
    std::size_t got = 0;
    // With replyBytes of 0 nothing is read and the status stays Replied.
    while (got < replyBytes) {
        if (!waitFor(socket.fd, POLLIN, deadline)) {
            reply.status = FirstReply::Status::Silent;
            break;
        }
        const ssize_t n = ::recv(socket.fd, reply.bytes.data() + got, replyBytes - got, 0);
        if (n <= 0) {
            reply.status = n == 0 ? FirstReply::Status::HungUp : FirstReply::Status::Failed;
            break;
        }
        got += std::size_t(n);
    }
    // Cuts the unfilled tail: if 3 of 8 bytes came before the server closed, bytes holds those 3
    // and the status is HungUp.
    reply.bytes.truncate(qsizetype(got));
    return reply;
}

} // namespace rtl
