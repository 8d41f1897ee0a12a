// The guard in front of gRPC that bounds each connection's stream resets and pings and the connections at once.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace grpc {
class Server;
}

namespace appserver {

// How much of the HTTP/2 control traffic one connection may send: more
// stream resets or pings than this within `window` close it. gRPC 1.51
// (Debian 12) keeps the call of every stream a client opens and resets at
// once ("rapid reset") and of every ping it answers, so a client that does
// nothing else could grow the daemon without bound.
struct FrameLimits
{
    std::chrono::milliseconds window = std::chrono::seconds(10);
    int maxResets = 200;
    int maxPings = 1000;
    int maxSettings = 100;
    // Connections at once; more are closed as they arrive.
    int maxConnections = 512;
};

// The daemon's own listener (TCP or unix socket): it accepts each client
// and reads the client's frame headers on the way in, closing a connection
// that floods. A plain connection is handed to gRPC whole and its frames are
// counted where gRPC reads them (ReadCounting.cpp), so that a call crosses no
// thread of the guard; over TLS, which it ends, gRPC gets one end of a
// socket pair and the guard relays the bytes both ways. Peers keep their
// real address (see peerOf). Thread-safe.
class FrameGuard
{
public:
    using Log = std::function<void(const QString &)>;

    // Binds and listens on "host:port" (port 0: a free one) or
    // "unix:/path", with TLS when both PEM texts are given (checked before:
    // Daemon). With clientCaPem, a TLS client must show a certificate that
    // authority signed. Raises rtl::Exception with the reason when it cannot.
    FrameGuard(const QString &address, FrameLimits limits, Log log, const QByteArray &certificatePem = {},
               const QByteArray &keyPem = {}, const QByteArray &clientCaPem = {});
    ~FrameGuard();
    FrameGuard(const FrameGuard &) = delete;
    FrameGuard &operator=(const FrameGuard &) = delete;

    // Serves the connections that arrive from now on with new PEM texts
    // (checked before: Daemon); those already open keep theirs. False for
    // a listener without TLS; rtl::Exception with the reason when the texts
    // make no TLS, and then the old ones stay.
    bool replaceTls(const QByteArray &certificatePem, const QByteArray &keyPem, const QByteArray &clientCaPem = {});

    // The address with the port chosen.
    const QString &address() const { return m_address; }

    // Starts accepting for `server` (built without listening ports).
    void start(grpc::Server *server);
    // Stops accepting and closes every connection.
    void stop();

    // The client's address for a peer text of gRPC ("fd:N" for a relayed
    // connection); any other text unchanged.
    QString peerOf(const QString &grpcPeer) const;

private:
    struct Connection;
    void acceptLoop();
    // Hands a plain connection to gRPC whole, its reads counted.
    void handOver(const std::shared_ptr<Connection> &connection);
    void relay(const std::shared_ptr<Connection> &connection);
    // The same over TLS; false when the handshake fails.
    void relayTls(const std::shared_ptr<Connection> &connection);
    void finish(const std::shared_ptr<Connection> &connection, const QString &why);

    const FrameLimits m_limits;
    const Log m_log;
    struct TlsContext;
    std::unique_ptr<TlsContext> m_tls;
    QString m_address;
    int m_listener = -1;
    grpc::Server *m_server = nullptr;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;

    mutable std::mutex m_mutex; // the TLS context
    // The connections open; those handed to gRPC whole leave it when gRPC
    // closes them, which may be after the guard is gone.
    struct Book;
    std::shared_ptr<Book> m_book;
};

} // namespace appserver
