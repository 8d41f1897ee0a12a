// The daemon's set-up and end: its listener and gRPC server, the session reaper, the reload of its TLS files.
#include "Daemon.h"

#include "FrameGuard.h"
#include "Daemon_p.h"
#include "CallStatus.h"
#include "ListenAddress.h"
#include "TlsFiles.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <grpcpp/resource_quota.h>
#include <grpcpp/security/server_credentials.h>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace appserver {

// Brings the gRPC server up behind a FrameGuard and takes it down again. start() first makes the
// checks that can refuse the options, then binds the guard, builds the server and gives it to the
// guard before the reaper thread runs. m_stateMutex covers the started and stopped flags, through
// which shutdown() acts once and ends the reaper. Shutdown keeps a fixed order: reaper, calls in
// progress, guard, server, sessions. The public Daemon forwards to Impl.
Daemon::Impl::Impl(ServerConfig config, DaemonOptions options)
    : m_config(std::move(config))
    , m_options(std::move(options))
    , m_throttle(std::make_shared<LoginThrottle>(m_config.login))
    , m_sessions(SessionBounds{m_options.loginTimeout, m_options.maxSessions, m_options.maxPendingSessions,
                               m_options.maxPendingPerPeer, m_options.maxSessionsPerUser},
                 [this](const QString &text) { m_log->event(text); })
{
}

// A refusal leaves m_started false, so a later shutdown() or the destructor does nothing and the
// members free what was opened.
void Daemon::Impl::start()
{
    {
        const std::lock_guard lock(m_stateMutex);
        if (m_started)
            throw rtl::Exception(u"El servidor de aplicaciones ya está en marcha"_s);
    }
    m_log = std::make_unique<RequestLog>(m_options.logFile);

    QByteArray certificate;
    QByteArray key;
    QByteArray clientCa;
    // Either file alone counts as asking for TLS, so that a forgotten half is refused below
    // instead of falling back to plain text.
    const bool tls = !m_options.tlsCertificateFile.isEmpty() || !m_options.tlsKeyFile.isEmpty();
    if (tls) {
        if (m_options.tlsCertificateFile.isEmpty() || m_options.tlsKeyFile.isEmpty())
            throw rtl::Exception(u"Para TLS hacen falta el certificado y su clave privada"_s);
        key = readPemFile(m_options.tlsKeyFile, u"la clave privada TLS"_s);
        certificate = readPemFile(m_options.tlsCertificateFile, u"el certificado TLS"_s);
        checkTlsFiles(m_options.tlsCertificateFile, certificate, m_options.tlsKeyFile, key);
        if (!m_options.tlsClientCaFile.isEmpty())
            clientCa = readPemFile(m_options.tlsClientCaFile, u"la autoridad de los certificados de cliente"_s);
    } else if (!m_options.tlsClientCaFile.isEmpty()) {
        throw rtl::Exception(u"Los certificados de cliente necesitan TLS: faltan el certificado y su clave"_s);
    }

    m_socketPath = unixSocketPath(m_options.listenAddress);
    if (!tls && m_socketPath.isEmpty() && !isLoopback(m_options.listenAddress) && !m_options.allowPlainNetwork) {
        throw rtl::Exception(u"Sin TLS el servidor de aplicaciones solo escucha en un socket unix o en loopback, "
                             u"no en "_s
                             + m_options.listenAddress
                             + u": indique --tls-cert y --tls-key, o --permitir-sin-tls para servirla sin cifrar."_s);
    }
    // bind() fails on a path that exists, so a leftover socket file has to go before the guard's
    // constructor binds.
    if (!m_socketPath.isEmpty())
        removeStaleSocket(m_socketPath);

    // Every connection comes through the daemon's own listener, which ends
    // TLS and closes those that flood the transport.
    m_guard = std::make_unique<FrameGuard>(
        m_options.listenAddress, m_options.frameLimits, [this](const QString &text) { m_log->event(text); },
        certificate, key, clientCa);

    // No listening port is added to the builder: connections reach this server as descriptors
    // passed in by the guard.
    grpc::ServerBuilder builder;
    builder.SetMaxReceiveMessageSize(m_options.maxRequestBytes);
    // A second daemon on the same port is an error, not a share of the calls.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // The transport's own bounds, whoever connects: its memory and threads,
    // the streams one connection may hold open, and pings. A connection that
    // pings more often than allowed is closed (GOAWAY), as is one that
    // stays idle.
    grpc::ResourceQuota quota(u"zelmar-appserverd"_s.toStdString());
    quota.Resize(m_options.transportMemoryBytes);
    quota.SetMaxThreads(m_options.transportThreads);
    builder.SetResourceQuota(quota);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, m_options.maxStreamsPerConnection);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10000);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 2);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    // A silent peer is probed after 60 s and dropped 20 s later without an answer, so a dead
    // client holds a call for about 80 s.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 60000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, 10 * 60 * 1000);
    builder.RegisterService(this);
    m_server = builder.BuildAndStart();
    if (!m_server) {
        m_server.reset();
        // The guard already holds the address; dropping it frees the address before the exception
        // leaves.
        m_guard.reset();
        throw rtl::Exception(u"No se pudo escuchar en "_s + m_options.listenAddress
                             + u" (¿dirección en uso o no válida?)"_s);
    }

    // Connections are accepted from here on, which needs the server to exist: the guard adds each
    // descriptor to it.
    m_guard->start(m_server.get());
    m_address = m_guard->address();
    {
        const std::lock_guard lock(m_stateMutex);
        m_started = true;
    }
    // Created after the last check that can refuse the start, since destroying a joinable
    // std::thread while unwinding would end the program.
    m_reaper = std::thread([this] { reaperLoop(); });
    // The program says on stdout that it listens; a log on stderr would only
    // repeat it.
    if (!m_options.logFile.isEmpty())
        m_log->event(u"listening on "_s + m_address + (tls ? u" (TLS)"_s : QString()));
    if (!tls && m_socketPath.isEmpty() && !isLoopback(m_address))
        m_log->event(u"aviso: sin TLS en una dirección de red (--permitir-sin-tls): los inicios de sesión la cruzan "
                     u"sin cifrar"_s);
}

// Returns at once when never started or already stopped, so the destructor may follow an explicit
// call.
void Daemon::Impl::shutdown(std::chrono::milliseconds grace)
{
    {
        const std::lock_guard lock(m_stateMutex);
        if (!m_started || m_stopped)
            return;
        // Set under the mutex the reaper waits with, so the wake-up below cannot fall between its
        // test of the flag and its sleep.
        m_stopped = true;
    }
    m_reaperWake.notify_all();
    m_reaper.join();

    // gRPC's own shutdown holds idle client connections open until its
    // deadline: the calls in progress are waited for here instead, and new
    // ones turned away meanwhile.
    m_draining = true;
    // An Admission raises the counter before it reads m_draining, and here the flag is set before
    // the counter is read: a call is either turned away or waited for.
    const Clock::time_point limit = Clock::now() + grace;
    while (m_callsInProgress.load() > 0 && Clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    // Stopped before the server, because the accept thread adds connections to it until stop() has
    // joined that thread.
    if (m_guard)
        m_guard->stop();
    // Calls that outlast `grace` get 100 ms more before they are cancelled; Wait() then returns
    // once their handlers are done.
    m_server->Shutdown(std::chrono::system_clock::now() + 100ms);
    m_server->Wait();

    // Comes after Wait(), when no handler is left that could open another session.
    const std::size_t closed = m_sessions.closeAll();

    if (!m_socketPath.isEmpty())
        ::unlink(QFile::encodeName(m_socketPath).constData());
    m_log->event(u"stopped, "_s + QString::number(closed) + u" session(s) closed"_s);
}

void Daemon::Impl::reaperLoop()
{
    // With the defaults of 8 h and 15 s the shorter is 15 s, so a sweep runs every 3.75 s. The
    // bounds keep a tiny limit from spinning the thread and a long one from delaying sweeps past a
    // minute.
    const auto shortest = std::min(m_options.idleTimeout, m_options.loginTimeout);
    const auto interval = std::clamp<std::chrono::milliseconds>(shortest / 4, 50ms, 60s);
    std::unique_lock lock(m_stateMutex);
    while (!m_reaperWake.wait_for(lock, interval, [this] { return m_stopped; })) {
        // Sweeps without the mutex, since closing sessions may take a while and shutdown() needs
        // it to set m_stopped.
        lock.unlock();
        m_sessions.expire(m_options.idleTimeout, m_options.loginTimeout);
        lock.lock();
    }
}

// Resolves the peer through the guard, so a relayed client is logged under its own address and not
// as a descriptor.
void Daemon::Impl::logRequest(grpc::ServerContextBase *context, const QString &token, const QString &rpc,
                              const QString &name, const grpc::Status &status, Clock::time_point started)
{
    logRequest(peerOf(context), token, rpc, name, status, started);
}

void Daemon::Impl::logRequest(const std::string &peer, const QString &token, const QString &rpc, const QString &name,
                              const grpc::Status &status, Clock::time_point started)
{
    m_log->request(QString::fromStdString(peer), token, rpc, name, statusName(status.error_code()),
                   Clock::now() - started);
}

Daemon::Daemon(ServerConfig config, DaemonOptions options)
    : d(std::make_unique<Impl>(std::move(config), std::move(options)))
{
}

Daemon::~Daemon()
{
    d->shutdown(std::chrono::seconds(5));
}

void Daemon::start()
{
    d->start();
}

QString Daemon::address() const
{
    return d->m_address;
}

void Daemon::shutdown(std::chrono::milliseconds grace)
{
    d->shutdown(grace);
}

bool Daemon::reloadTls()
{
    return d->reloadTls();
}

// Reads and checks into locals first, so an exception on the way leaves the guard with what it
// had.
bool Daemon::Impl::reloadTls()
{
    const DaemonOptions &options = m_options;
    // Testing the certificate is enough, as start() refuses one file without the other.
    if (options.tlsCertificateFile.isEmpty() || !m_guard)
        return false;
    const QByteArray key = readPemFile(options.tlsKeyFile, u"la clave privada TLS"_s);
    const QByteArray certificate = readPemFile(options.tlsCertificateFile, u"el certificado TLS"_s);
    checkTlsFiles(options.tlsCertificateFile, certificate, options.tlsKeyFile, key);
    const QByteArray clientCa = options.tlsClientCaFile.isEmpty()
        ? QByteArray()
        : readPemFile(options.tlsClientCaFile, u"la autoridad de los certificados de cliente"_s);
    return m_guard->replaceTls(certificate, key, clientCa);
}

// One limit serves both kinds of session here, logged in or not, where the reaper passes two.
std::size_t Daemon::expireIdleSessions(std::chrono::milliseconds idleFor)
{
    return d->expireIdle(idleFor);
}

std::size_t Daemon::sessionCount() const
{
    return d->count();
}

} // namespace appserver
