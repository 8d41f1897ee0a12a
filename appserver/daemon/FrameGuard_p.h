// What the connection guard's listener and its relays share: the book of connections, the TLS context.
#pragma once

#include "FrameGuard.h"

#include <QByteArray>
#include <QString>

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace appserver {

// A client that does not read its replies gives up its connection after
// this long, instead of holding its relay for ever.
constexpr int kSendTimeoutSeconds = 30;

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
using ServerContext = std::unique_ptr<SSL_CTX, FreeWith<SSL_CTX_free>>;

// The TLS side of the listener from PEM texts; rtl::Exception with the
// reason when they do not make one (TlsRelay.cpp).
ServerContext serverContext(const QByteArray &certificatePem, const QByteArray &keyPem, const QByteArray &clientCaPem);

// Sends all of `data`; false when the peer is gone.
bool writeAll(int fd, const char *data, std::size_t size);

struct FrameGuard::TlsContext
{
    ServerContext context;
};

struct FrameGuard::Connection
{
    int client = -1;
    int relayEnd = -1; // ours; gRPC owns the other end (-1: gRPC owns the client's socket)
    int grpcEnd = -1;
    QString peer;
};

struct FrameGuard::Book
{
    std::mutex mutex;
    std::condition_variable relaysDone;
    std::map<int, std::shared_ptr<Connection>> connections; // by gRPC's end
    int relays = 0;

    void erase(const std::shared_ptr<Connection> &connection)
    {
        const auto it = connections.find(connection->grpcEnd);
        if (it != connections.end() && it->second == connection)
            connections.erase(it);
    }
};

} // namespace appserver
