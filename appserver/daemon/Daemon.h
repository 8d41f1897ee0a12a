// Daemon, the application server over gRPC: its listening address, TLS, session limits and reload of its TLS files.
#pragma once

#include "FrameGuard.h"

#include "appserver/ServerConfig.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>

namespace appserver {

struct DaemonOptions
{
    // "127.0.0.1:PORT", "localhost:0" (a free port, see Daemon::address())
    // or "unix:/path/sock".
    QString listenAddress = QStringLiteral("127.0.0.1:0");
    // PEM files; TLS when both are set, plain otherwise.
    QString tlsCertificateFile;
    QString tlsKeyFile;
    // PEM file of the authority whose client certificates are accepted:
    // with TLS, a client without such a certificate is turned away.
    QString tlsClientCaFile;
    // Without TLS the daemon serves only a unix socket or loopback; this
    // lets it serve a network address in plain text (logins then cross the
    // network readable by anyone on the way).
    bool allowPlainNetwork = false;
    // A session unused for this long is closed; its token stops working.
    std::chrono::milliseconds idleTimeout = std::chrono::hours(8);
    // A session that has not logged in is closed after this long unused.
    std::chrono::milliseconds loginTimeout = std::chrono::seconds(15);
    // Logged-in sessions open at once (each holds a thread and a database
    // connection).
    std::size_t maxSessions = 256;
    // Sessions not logged in, in all and per peer (client address): past
    // either a new one is refused as busy; only one past its login timeout
    // makes room. Room for the clerks of an office behind one address (a
    // terminal server, a NAT) logging in at once.
    std::size_t maxPendingSessions = 512;
    std::size_t maxPendingPerPeer = 256;
    // Logged-in sessions of one user: past it the user's session unused
    // longest is closed, so that sessions left behind by crashed clients do
    // not pile up.
    std::size_t maxSessionsPerUser = 16;
    // Calls of one session waiting behind the one that runs.
    std::size_t maxQueuedCalls = 8;
    // Largest request accepted, in bytes; larger ones are refused by the
    // transport before they are read.
    int maxRequestBytes = 8 * 1024 * 1024;
    // The transport's bounds: memory of its buffers, its threads, streams
    // open at once on one connection.
    std::size_t transportMemoryBytes = 256 * 1024 * 1024;
    int transportThreads = 320;
    int maxStreamsPerConnection = 16;
    // What one plain connection may send of HTTP/2 control frames.
    FrameLimits frameLimits;
    // The request log; empty for stderr. A log file also records the start
    // ("listening on ADDR"), which zelmar-appserverd prints on stdout.
    QString logFile;
};

// The application server over gRPC (appserver/proto/appserver.proto).
//
// OpenSession gives a client an unguessable token (128 random bits) and a
// VIrAraduServer of its own, which lives on a thread of its own: every
// Invoke and GetRecords of that session runs there, one at a time. An
// unknown or expired token is refused with UNAUTHENTICATED ("No hay una
// sesión iniciada"), a request that does not decode with INVALID_ARGUMENT
// (one larger than maxRequestBytes with the transport's RESOURCE_EXHAUSTED),
// the server's own refusals with FAILED_PRECONDITION and its text, and calls
// that arrive while the daemon stops with UNAVAILABLE. One log line per
// request; argument values and statement texts are never logged.
//
// Sessions are bounded (DaemonOptions): those not logged in by time, in all
// and per client address, making room by closing the one unused longest;
// logged-in ones in all (a login past it answers "El servidor de
// aplicaciones no admite más sesiones abiertas") and per user (that user's
// session unused longest is closed). The sessions share one LoginThrottle.
// Connections come through a FrameGuard.
class Daemon
{
public:
    Daemon(ServerConfig config, DaemonOptions options);
    // Shuts down if still serving.
    ~Daemon();
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Starts serving. Raises rtl::Exception when the address cannot be
    // bound, the TLS files cannot be read, the key is readable by others or
    // does not belong to the certificate, the log cannot be opened, or a
    // network address would be served without TLS and without
    // allowPlainNetwork.
    void start();

    // The address clients use: the listen address with the port chosen for
    // ":0". Empty before start().
    QString address() const;

    // Refuses new calls, lets the calls in progress finish within `grace`
    // and cancels the rest, then closes every session (queued work of a
    // session still runs to its end first). Idempotent.
    void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // Reads the TLS files again, for the connections that arrive from now
    // on (SIGHUP). False when the daemon serves without TLS. Raises
    // rtl::Exception as start() does, and then the files read before stay
    // in use.
    bool reloadTls();

    // Closes the sessions unused for at least `idleFor` and not in a call;
    // returns how many. The daemon runs it by itself with its idle timeout
    // every little while.
    std::size_t expireIdleSessions(std::chrono::milliseconds idleFor);

    std::size_t sessionCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace appserver
