// What a stream server answers first to a request, within one time limit: the TLS probe of the remote connection.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>

namespace rtl {

// What a stream server sends back first to `request`, sent on a connection
// of its own: to the unix socket `unixPath` when it is not empty, otherwise
// to `host`:`port` (each address the name resolves to, in turn). Reads until
// `replyBytes` bytes came back, the server hung up or `timeout` (the whole
// exchange's, connecting included) ran out; nothing waits past it.
struct FirstReply
{
    enum class Status {
        Replied,      // all `replyBytes` bytes came back
        HungUp,       // the server closed the connection first
        Silent,       // the time ran out while reading
        Failed,       // sending or reading failed
        Refused,      // nothing listens there (refused, or no such socket)
        NotConnected, // no connection for any other reason
    };
    Status status = Status::NotConnected;
    QByteArray bytes; // what came back, maybe less than asked for
};
FirstReply ReadFirstReply(const QString &unixPath, const QString &host, int port, const QByteArray &request,
                          std::size_t replyBytes, std::chrono::milliseconds timeout);

} // namespace rtl
