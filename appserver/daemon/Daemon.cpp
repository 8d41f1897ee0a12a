// The daemon's gRPC service: sessions opened, admitted and expired, calls and streamed provider reads, their statuses.
#include "Daemon.h"

#include "FrameGuard.h"
#include "ListenAddress.h"
#include "RequestLog.h"
#include "SessionActor.h"
#include "TlsFiles.h"

#include "appserver/proto/RecordPacket.h"
#include "appserver/proto/VariantCodec.h"
#include "appserver/proto/appserver.grpc.pb.h"

#include "platform/com/LoginRequest.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QRandomGenerator>

#include <grpcpp/grpcpp.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/server_credentials.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace appserver {

namespace {

namespace pb = proto::pb;
using Clock = std::chrono::steady_clock;

const QString kNoSession = u"No hay una sesión iniciada"_s;
const QString kInternalError = u"Error interno del servidor de aplicaciones"_s;
const QString kStopping = u"El servidor de aplicaciones se está deteniendo"_s;
const QString kTooManySessions = u"El servidor de aplicaciones no admite más sesiones abiertas"_s;
const QString kBusyOpening = u"El servidor de aplicaciones está ocupado con otros inicios de sesión; vuelva a "
                             u"intentarlo en unos segundos"_s;
// A status message travels in a header; past a few kilobytes the transport
// drops the whole reply.
constexpr qsizetype kLongestStatusMessage = 2000;
// Rows per piece of a streamed fetch: small enough that the client starts
// decoding early and the last piece is quick, large enough that the cost of
// a message does not count.
constexpr std::size_t kRowsPerPiece = 1000;

QString statusName(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::OK: return u"OK"_s;
    case grpc::StatusCode::CANCELLED: return u"CANCELLED"_s;
    case grpc::StatusCode::INVALID_ARGUMENT: return u"INVALID_ARGUMENT"_s;
    case grpc::StatusCode::DEADLINE_EXCEEDED: return u"DEADLINE_EXCEEDED"_s;
    case grpc::StatusCode::FAILED_PRECONDITION: return u"FAILED_PRECONDITION"_s;
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return u"RESOURCE_EXHAUSTED"_s;
    case grpc::StatusCode::UNAUTHENTICATED: return u"UNAUTHENTICATED"_s;
    case grpc::StatusCode::UNAVAILABLE: return u"UNAVAILABLE"_s;
    case grpc::StatusCode::INTERNAL: return u"INTERNAL"_s;
    default: return u"CODE_"_s + QString::number(int(code));
    }
}

grpc::Status failure(grpc::StatusCode code, const QString &message)
{
    QString text = message;
    if (text.size() > kLongestStatusMessage) {
        qsizetype cut = kLongestStatusMessage;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + u"…"_s;
    }
    return grpc::Status(code, text.toStdString());
}

const QString kCancelled = u"La llamada se canceló"_s;

// The answer for what a call's work raised.
grpc::Status statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const proto::EMalformedValue &) {
        // Only a reply can fail to encode here, and that is the server's fault.
        return failure(grpc::StatusCode::INTERNAL, kInternalError);
    } catch (const rtl::Exception &e) {
        return failure(grpc::StatusCode::FAILED_PRECONDITION, e.Message());
    } catch (...) {
        return failure(grpc::StatusCode::INTERNAL, kInternalError);
    }
}

// The client's address without its port ("ipv4:127.0.0.1", "unix"): one
// client opens many connections, each from a port of its own.
QString peerHost(const std::string &peer)
{
    const QString text = QString::fromStdString(peer);
    if (text.startsWith(u"unix:"_s))
        return u"unix"_s;
    const qsizetype colon = text.lastIndexOf(u':');
    const qsizetype kind = text.indexOf(u':');
    return colon > kind ? text.left(colon) : text;
}

QString newToken()
{
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bits.data()), qsizetype(sizeof(bits))).toHex());
}

} // namespace

// GetRecords through gRPC's callback API (the session's thread sends the
// rows itself); the other calls through its synchronous one.
class Daemon::Impl final : public pb::AppServer::WithCallbackMethod_GetRecords<pb::AppServer::Service>
{
public:
    Impl(ServerConfig config, DaemonOptions options)
        : m_config(std::move(config))
        , m_options(std::move(options))
        , m_throttle(std::make_shared<LoginThrottle>(m_config.login))
    {
    }

    void start();
    bool reloadTls();
    void shutdown(std::chrono::milliseconds grace);
    std::size_t expireIdle(std::chrono::milliseconds idleFor) { return expire(idleFor, idleFor); }
    // Closes the logged-in sessions unused for `idleFor` and the others
    // unused for `pendingFor`, none in a call.
    std::size_t expire(std::chrono::milliseconds idleFor, std::chrono::milliseconds pendingFor);
    std::size_t count() const
    {
        const std::lock_guard lock(m_sessionsMutex);
        return m_sessions.size();
    }

    grpc::Status OpenSession(grpc::ServerContext *context, const pb::OpenSessionRequest *request,
                             pb::OpenSessionReply *reply) override;
    grpc::Status CloseSession(grpc::ServerContext *context, const pb::CloseSessionRequest *request,
                              pb::CloseSessionReply *reply) override;
    grpc::Status Invoke(grpc::ServerContext *context, const pb::InvokeRequest *request,
                        pb::InvokeReply *reply) override;
    grpc::ServerWriteReactor<pb::GetRecordsReply> *GetRecords(grpc::CallbackServerContext *context,
                                                              const pb::GetRecordsRequest *request) override;

    QString m_address;

private:
    // Marks a session busy for the length of one call, so that it does not
    // expire under it.
    class CallScope
    {
    public:
        explicit CallScope(std::shared_ptr<SessionActor> session)
            : m_session(std::move(session))
        {
        }
        ~CallScope()
        {
            if (m_session)
                m_session->endCall();
        }
        CallScope(const CallScope &) = delete;
        CallScope &operator=(const CallScope &) = delete;
        SessionActor *operator->() const { return m_session.get(); }
        SessionActor *get() const { return m_session.get(); }
        explicit operator bool() const { return m_session != nullptr; }
        // The call goes on elsewhere, which ends it with get()->endCall().
        void release() { m_session.reset(); }

    private:
        std::shared_ptr<SessionActor> m_session;
    };

    // Counts a call in progress for the shutdown; a call that arrives while
    // the daemon stops is not admitted.
    class Admission
    {
    public:
        explicit Admission(Impl &daemon)
            : m_calls(daemon.m_callsInProgress)
        {
            ++m_calls;
            m_admitted = !daemon.m_draining.load();
        }
        ~Admission() { --m_calls; }
        Admission(const Admission &) = delete;
        Admission &operator=(const Admission &) = delete;
        bool admitted() const { return m_admitted; }

    private:
        std::atomic<int> &m_calls;
        bool m_admitted = false;
    };

    CallScope findSession(const std::string &token);
    // The client's address (the relayed connection's real peer).
    std::string peerOf(grpc::ServerContextBase *context) const
    {
        const std::string peer = context->peer();
        return m_guard ? m_guard->peerOf(QString::fromStdString(peer)).toStdString() : peer;
    }
    // Makes room for a new session of `peer` that has not logged in when
    // either bound is reached: only sessions past their login timeout (not
    // yet reaped) are closed for it, never one whose login may still come.
    // False when there is no such room: the server is busy.
    bool roomForPending(const QString &peer, std::vector<std::shared_ptr<SessionActor>> &closed);
    // Admits the login of `token` as `user` (on the session's thread, just
    // logged in): the user's session unused longest makes room past the
    // bound per user; the refusal text when the daemon is full.
    QString admitLogin(const std::string &token, const QString &user);
    void logClosed(const std::vector<std::shared_ptr<SessionActor>> &closed, const QString &why);
    void logRequest(grpc::ServerContextBase *context, const QString &token, const QString &rpc, const QString &name,
                    const grpc::Status &status, Clock::time_point started);
    void logRequest(const std::string &peer, const QString &token, const QString &rpc, const QString &name,
                    const grpc::Status &status, Clock::time_point started);
    void reaperLoop();

    // Waits for the session's thread to finish the call; gives up when the
    // client cancels or its deadline passes (the call still completes on the
    // session's thread, and its result is dropped).
    template<typename R>
    static bool await(std::future<R> &future, grpc::ServerContext *context)
    {
        while (future.wait_for(20ms) != std::future_status::ready) {
            if (context->IsCancelled())
                return false;
        }
        return true;
    }

    template<typename R, typename Fill>
    static grpc::Status finishCall(grpc::ServerContext *context, std::future<R> future, Fill fill);
    class RecordsCall;

    const ServerConfig m_config;
    const DaemonOptions m_options;
    const std::shared_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<grpc::Server> m_server;
    std::unique_ptr<FrameGuard> m_guard;
    QString m_socketPath;

    mutable std::mutex m_sessionsMutex;
    std::unordered_map<std::string, std::shared_ptr<SessionActor>> m_sessions;

    std::mutex m_stateMutex;
    std::condition_variable m_reaperWake;
    bool m_started = false;
    bool m_stopped = false;
    std::atomic<bool> m_draining{false};
    std::atomic<int> m_callsInProgress{0};
    std::thread m_reaper;
};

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
                             u"no en "_s + m_options.listenAddress
                             + u": indique --tls-cert y --tls-key, o --permitir-sin-tls para servirla sin cifrar."_s);
    }
    if (!m_socketPath.isEmpty())
        removeStaleSocket(m_socketPath);

    // Every connection comes through the daemon's own listener, which ends
    // TLS and closes those that flood the transport.
    m_guard = std::make_unique<FrameGuard>(
        m_options.listenAddress, m_options.frameLimits, [this](const QString &text) { m_log->event(text); },
        certificate, key, clientCa);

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
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 60000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, 10 * 60 * 1000);
    builder.RegisterService(this);
    m_server = builder.BuildAndStart();
    if (!m_server) {
        m_server.reset();
        m_guard.reset();
        throw rtl::Exception(u"No se pudo escuchar en "_s + m_options.listenAddress
                             + u" (¿dirección en uso o no válida?)"_s);
    }

    m_guard->start(m_server.get());
    m_address = m_guard->address();
    {
        const std::lock_guard lock(m_stateMutex);
        m_started = true;
    }
    m_reaper = std::thread([this] { reaperLoop(); });
    // The program says on stdout that it listens; a log on stderr would only
    // repeat it.
    if (!m_options.logFile.isEmpty())
        m_log->event(u"listening on "_s + m_address + (tls ? u" (TLS)"_s : QString()));
    if (!tls && m_socketPath.isEmpty() && !isLoopback(m_address))
        m_log->event(u"aviso: sin TLS en una dirección de red (--permitir-sin-tls): los inicios de sesión la cruzan "
                     u"sin cifrar"_s);
}

void Daemon::Impl::shutdown(std::chrono::milliseconds grace)
{
    {
        const std::lock_guard lock(m_stateMutex);
        if (!m_started || m_stopped)
            return;
        m_stopped = true;
    }
    m_reaperWake.notify_all();
    m_reaper.join();

    // gRPC's own shutdown holds idle client connections open until its
    // deadline: the calls in progress are waited for here instead, and new
    // ones turned away meanwhile.
    m_draining = true;
    const Clock::time_point limit = Clock::now() + grace;
    while (m_callsInProgress.load() > 0 && Clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    if (m_guard)
        m_guard->stop();
    m_server->Shutdown(std::chrono::system_clock::now() + 100ms);
    m_server->Wait();

    std::unordered_map<std::string, std::shared_ptr<SessionActor>> sessions;
    {
        const std::lock_guard lock(m_sessionsMutex);
        sessions.swap(m_sessions);
    }
    const std::size_t closed = sessions.size();
    sessions.clear();

    if (!m_socketPath.isEmpty())
        ::unlink(QFile::encodeName(m_socketPath).constData());
    m_log->event(u"stopped, "_s + QString::number(closed) + u" session(s) closed"_s);
}

std::size_t Daemon::Impl::expire(std::chrono::milliseconds idleFor, std::chrono::milliseconds pendingFor)
{
    std::vector<std::shared_ptr<SessionActor>> expired;
    std::vector<std::string> tokens;
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard lock(m_sessionsMutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            const SessionActor &session = *it->second;
            const Clock::time_point limit = now - (session.loggedIn() ? idleFor : pendingFor);
            if (!session.busy() && session.lastUse() <= limit) {
                tokens.push_back(it->first);
                expired.push_back(std::move(it->second));
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each one joins its thread: outside the lock.
    expired.clear();
    for (const std::string &token : tokens)
        m_log->event(u"session "_s + RequestLog::sessionPrefix(QString::fromStdString(token)) + u" expired"_s);
    return tokens.size();
}

void Daemon::Impl::reaperLoop()
{
    const auto shortest = std::min(m_options.idleTimeout, m_options.loginTimeout);
    const auto interval = std::clamp<std::chrono::milliseconds>(shortest / 4, 50ms, 60s);
    std::unique_lock lock(m_stateMutex);
    while (!m_reaperWake.wait_for(lock, interval, [this] { return m_stopped; })) {
        lock.unlock();
        expire(m_options.idleTimeout, m_options.loginTimeout);
        lock.lock();
    }
}

void Daemon::Impl::logClosed(const std::vector<std::shared_ptr<SessionActor>> &closed, const QString &why)
{
    if (!closed.empty())
        m_log->event(QString::number(closed.size()) + u" session(s) closed: "_s + why);
}

bool Daemon::Impl::roomForPending(const QString &peer, std::vector<std::shared_ptr<SessionActor>> &closed)
{
    const auto pendingCount = [this](const QString *ofPeer) {
        std::size_t n = 0;
        for (const auto &[token, session] : m_sessions) {
            if (!session->loggedIn() && (ofPeer == nullptr || session->peer() == *ofPeer))
                ++n;
        }
        return n;
    };
    // The one not logged in, not in a call and unused longest, once its
    // login timeout has passed.
    const Clock::time_point expired = Clock::now() - m_options.loginTimeout;
    const auto closeOldest = [&](const QString *ofPeer) {
        auto oldest = m_sessions.end();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            const SessionActor &session = *it->second;
            if (session.loggedIn() || session.busy() || (ofPeer != nullptr && session.peer() != *ofPeer)
                || session.lastUse() > expired)
                continue;
            if (oldest == m_sessions.end() || session.lastUse() < oldest->second->lastUse())
                oldest = it;
        }
        if (oldest == m_sessions.end())
            return false;
        closed.push_back(std::move(oldest->second));
        m_sessions.erase(oldest);
        return true;
    };
    while (pendingCount(&peer) >= m_options.maxPendingPerPeer) {
        if (!closeOldest(&peer))
            return false;
    }
    while (pendingCount(nullptr) >= m_options.maxPendingSessions) {
        if (!closeOldest(nullptr))
            return false;
    }
    return true;
}

QString Daemon::Impl::admitLogin(const std::string &token, const QString &user)
{
    std::vector<std::shared_ptr<SessionActor>> closed;
    QString refusal;
    {
        const std::lock_guard lock(m_sessionsMutex);
        const auto self = m_sessions.find(token);
        if (self == m_sessions.end())
            return kNoSession;
        const auto othersOfUser = [&] {
            std::vector<decltype(m_sessions)::iterator> list;
            for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
                if (it != self && it->second->loggedIn() && rtl::SameText(it->second->userCode(), user))
                    list.push_back(it);
            }
            return list;
        };
        for (auto mine = othersOfUser(); mine.size() >= m_options.maxSessionsPerUser; mine = othersOfUser()) {
            auto oldest = m_sessions.end();
            for (auto it : mine) {
                if (!it->second->busy() && (oldest == m_sessions.end() || it->second->lastUse() < oldest->second->lastUse()))
                    oldest = it;
            }
            if (oldest == m_sessions.end()) {
                refusal = u"El usuario "_s + user + u" ya tiene "_s + QString::number(mine.size())
                    + u" sesiones abiertas en uso"_s;
                break;
            }
            closed.push_back(std::move(oldest->second));
            m_sessions.erase(oldest);
        }
        if (refusal.isEmpty()) {
            std::size_t loggedIn = 0;
            for (const auto &[other, session] : m_sessions) {
                if (other != token && session->loggedIn())
                    ++loggedIn;
            }
            if (loggedIn >= m_options.maxSessions)
                refusal = kTooManySessions;
            else
                self->second->setLogin(true, user);
        }
    }
    logClosed(closed, u"user over its session limit"_s);
    // Joined here, on this session's thread: none of them is in a call.
    closed.clear();
    return refusal;
}

Daemon::Impl::CallScope Daemon::Impl::findSession(const std::string &token)
{
    const std::lock_guard lock(m_sessionsMutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return CallScope(nullptr);
    it->second->beginCall();
    return CallScope(it->second);
}

void Daemon::Impl::logRequest(grpc::ServerContextBase *context, const QString &token, const QString &rpc,
                              const QString &name, const grpc::Status &status, Clock::time_point started)
{
    logRequest(peerOf(context), token, rpc, name, status, started);
}

void Daemon::Impl::logRequest(const std::string &peer, const QString &token, const QString &rpc,
                              const QString &name, const grpc::Status &status, Clock::time_point started)
{
    m_log->request(QString::fromStdString(peer), token, rpc, name, statusName(status.error_code()),
                   Clock::now() - started);
}

template<typename R, typename Fill>
grpc::Status Daemon::Impl::finishCall(grpc::ServerContext *context, std::future<R> future, Fill fill)
{
    if (!await(future, context))
        return failure(grpc::StatusCode::CANCELLED, kCancelled);
    try {
        fill(future.get());
        return grpc::Status::OK;
    } catch (...) {
        return statusOf(std::current_exception());
    }
}

grpc::Status Daemon::Impl::OpenSession(grpc::ServerContext *context, const pb::OpenSessionRequest *,
                                       pb::OpenSessionReply *reply)
{
    const Clock::time_point started = Clock::now();
    const Admission admission(*this);
    grpc::Status status;
    QString token;
    if (!admission.admitted()) {
        status = failure(grpc::StatusCode::UNAVAILABLE, kStopping);
    } else {
        const QString peer = peerHost(peerOf(context));
        std::vector<std::shared_ptr<SessionActor>> closed;
        {
            const std::lock_guard lock(m_sessionsMutex);
            if (!roomForPending(peer, closed)) {
                status = failure(grpc::StatusCode::RESOURCE_EXHAUSTED, kBusyOpening);
            } else {
                try {
                    do
                        token = newToken();
                    while (m_sessions.count(token.toStdString()) != 0);
                    m_sessions.emplace(token.toStdString(), std::make_shared<SessionActor>(
                                                                m_config, m_options.maxQueuedCalls, m_throttle, peer));
                    reply->set_session(token.toStdString());
                } catch (const std::exception &) {
                    // No thread to spare.
                    status = failure(grpc::StatusCode::RESOURCE_EXHAUSTED, kInternalError);
                    token.clear();
                }
            }
        }
        logClosed(closed, u"not logged in within the login timeout, room made for new ones"_s);
        closed.clear();
    }
    logRequest(context, token, u"OpenSession"_s, QString(), status, started);
    return status;
}

grpc::Status Daemon::Impl::CloseSession(grpc::ServerContext *context, const pb::CloseSessionRequest *request,
                                        pb::CloseSessionReply *)
{
    const Clock::time_point started = Clock::now();
    const Admission admission(*this);
    std::shared_ptr<SessionActor> session;
    if (admission.admitted()) {
        const std::lock_guard lock(m_sessionsMutex);
        const auto it = m_sessions.find(request->session());
        if (it != m_sessions.end()) {
            session = std::move(it->second);
            m_sessions.erase(it);
        }
    }
    const grpc::Status status = !admission.admitted() ? failure(grpc::StatusCode::UNAVAILABLE, kStopping)
        : session                                     ? grpc::Status::OK
                                                      : failure(grpc::StatusCode::UNAUTHENTICATED, kNoSession);
    // Waits for the session's queued work and closes its connection.
    session.reset();
    logRequest(context, QString::fromStdString(request->session()), u"CloseSession"_s, QString(), status, started);
    return status;
}

grpc::Status Daemon::Impl::Invoke(grpc::ServerContext *context, const pb::InvokeRequest *request,
                                  pb::InvokeReply *reply)
{
    const Clock::time_point started = Clock::now();
    const QString token = QString::fromStdString(request->session());
    const QString method = QString::fromStdString(request->method());
    const Admission admission(*this);
    const grpc::Status status = [&] {
        if (!admission.admitted())
            return failure(grpc::StatusCode::UNAVAILABLE, kStopping);
        CallScope session = findSession(request->session());
        if (!session)
            return failure(grpc::StatusCode::UNAUTHENTICATED, kNoSession);
        variant::VariantArray args;
        try {
            args = proto::decodeArgs(request->args());
        } catch (const rtl::Exception &e) {
            return failure(grpc::StatusCode::INVALID_ARGUMENT, u"Argumentos mal formados: "_s + e.Message());
        }
        // The server's clock needs no hop to the session's thread.
        if (session->idleAndLoggedIn()) {
            if (const std::optional<variant::Variant> answer = VIrAraduServer::InvokeWithoutDatabase(method, args)) {
                proto::encodeVariant(*answer, reply->mutable_result());
                proto::encodeArgs(args, reply->mutable_args());
                return grpc::Status::OK;
            }
        }
        struct Outcome
        {
            variant::Variant result;
            variant::VariantArray args;
        };
        std::future<Outcome> future;
        try {
            const bool login = rtl::SameText(method, u"ProgramLogin"_s);
            future = session->post([this, login, token = request->session(), method,
                                    args = std::move(args)](VIrAraduServer &server) mutable {
                Outcome outcome;
                outcome.result = server.Invoke(method, args);
                if (login && server.loggedIn()) {
                    if (const QString refusal = admitLogin(token, server.userCode()); !refusal.isEmpty()) {
                        server.logout();
                        outcome.result = variant::Variant(std::int32_t(1));
                        com::LoginRequest::refuse(args, refusal);
                    }
                }
                outcome.args = std::move(args);
                return outcome;
            });
        } catch (const rtl::Exception &e) {
            return failure(grpc::StatusCode::RESOURCE_EXHAUSTED, e.Message());
        }
        return finishCall(context, std::move(future), [reply](Outcome outcome) {
            proto::encodeVariant(outcome.result, reply->mutable_result());
            proto::encodeArgs(outcome.args, reply->mutable_args());
        });
    }();
    logRequest(context, token, u"Invoke"_s, method, status, started);
    return status;
}

// One streamed fetch, answered by the session's thread that reads it: each
// piece is sent as it is read and the next read only once the client has
// taken it (a slow client holds the read back instead of the rows piling up
// in memory), and the last piece goes out with the status in one write, after
// the read's commit. A fetch of one piece thus wakes no other thread. The
// rows are encoded where they were read, so that their memory is freed by the
// thread that made it. Deletes itself when gRPC is done with it.
class Daemon::Impl::RecordsCall final : public grpc::ServerWriteReactor<pb::GetRecordsReply>
{
public:
    RecordsCall(Impl &daemon, grpc::CallbackServerContext *context, const pb::GetRecordsRequest &request)
        : m_daemon(daemon)
        , m_admission(daemon)
        , m_peer(daemon.peerOf(context))
        , m_token(QString::fromStdString(request.session()))
        , m_provider(QString::fromStdString(request.provider()))
    {
    }

    bool admitted() const { return m_admission.admitted(); }
    const QString &provider() const { return m_provider; }

    // On the session's thread: the rows as one record packet. Raises when
    // they do not encode, and the call then answers with that text.
    void encode(const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, std::string &out)
    {
        try {
            proto::appendRecordPacket(fields, rows, out);
        } catch (const rtl::Exception &e) {
            m_encodingError = e.Message();
            throw rtl::Exception(e.Message());
        }
        rows.clear();
    }

    // On the session's thread: sends a piece that is not the last, once the
    // client has taken the one before (so that the next is read while this
    // one travels); raises when the client is gone.
    void write(const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows)
    {
        std::string records;
        encode(fields, rows, records);
        if (!waitForWrite())
            throw rtl::Exception(kCancelled);
        {
            const std::lock_guard lock(m_mutex);
            m_writing = true;
        }
        *m_reply.mutable_records() = std::move(records);
        StartWrite(&m_reply);
    }

    // Once the read is over, on the session's thread: the last piece, or
    // what the read raised.
    void answer(std::optional<std::string> lastPiece, const std::exception_ptr &error)
    {
        const bool open = waitForWrite();
        if (!open) {
            finish(failure(grpc::StatusCode::CANCELLED, kCancelled));
        } else if (!error && lastPiece) {
            finish(grpc::Status::OK, &*lastPiece);
        } else {
            // The read failed: its error is the answer, and voids what was
            // sent. Rows that do not encode are the server's data, not its
            // provider's.
            finish(m_encodingError.isEmpty() ? statusOf(error)
                                             : failure(grpc::StatusCode::FAILED_PRECONDITION, m_encodingError));
        }
    }

    // Logs and ends the call, with the last piece when there is one. The
    // call may be gone when this returns.
    void finish(const grpc::Status &status, std::string *lastPiece = nullptr)
    {
        m_daemon.logRequest(m_peer, m_token, u"GetRecords"_s, m_provider, status, m_started);
        if (lastPiece != nullptr) {
            *m_reply.mutable_records() = std::move(*lastPiece);
            StartWriteAndFinish(&m_reply, grpc::WriteOptions(), status);
        } else {
            Finish(status);
        }
    }

    // Until the piece under way has gone; false when the client is gone.
    bool waitForWrite()
    {
        std::unique_lock lock(m_mutex);
        m_written.wait(lock, [this] { return !m_writing; });
        return m_writeOk && !m_cancelled;
    }

    void OnWriteDone(bool ok) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_writing = false;
            m_writeOk = ok;
        }
        m_written.notify_all();
    }

    // A write under way then ends with !ok; no further piece is sent.
    void OnCancel() override
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }

    void OnDone() override { delete this; }

private:
    Impl &m_daemon;
    const Admission m_admission;
    const Clock::time_point m_started = Clock::now();
    const std::string m_peer;
    const QString m_token;
    const QString m_provider;
    pb::GetRecordsReply m_reply;
    QString m_encodingError;
    std::mutex m_mutex;
    std::condition_variable m_written;
    bool m_writing = false;
    bool m_writeOk = true;
    bool m_cancelled = false;
};

grpc::ServerWriteReactor<pb::GetRecordsReply> *Daemon::Impl::GetRecords(grpc::CallbackServerContext *context,
                                                                        const pb::GetRecordsRequest *request)
{
    auto *call = new RecordsCall(*this, context, *request);
    if (!call->admitted()) {
        call->finish(failure(grpc::StatusCode::UNAVAILABLE, kStopping));
        return call;
    }
    CallScope session = findSession(request->session());
    if (!session) {
        call->finish(failure(grpc::StatusCode::UNAUTHENTICATED, kNoSession));
        return call;
    }
    data::TParams params;
    try {
        params = proto::decodeParams(request->params());
    } catch (const rtl::Exception &e) {
        call->finish(failure(grpc::StatusCode::INVALID_ARGUMENT, u"Parámetros mal formados: "_s + e.Message()));
        return call;
    }
    try {
        // The session lives until its queued work has run: the reply may end its call.
        SessionActor *const actor = session.get();
        session->postWithReply(
            [call, provider = call->provider(), commandText = QString::fromStdString(request->command_text()),
             params = std::move(params)](VIrAraduServer &server) {
                // The last piece waits for the read's commit: once it is
                // sent, the fetch has succeeded.
                std::vector<data::TFieldDef> lastFields;
                std::vector<data::RecordValues> lastRows;
                server.GetRecordsInChunks(provider, commandText, params, kRowsPerPiece,
                                          [&](const std::vector<data::TFieldDef> &fields,
                                              std::vector<data::RecordValues> &piece, bool last) {
                                              if (!last) {
                                                  call->write(fields, piece);
                                                  return;
                                              }
                                              lastFields = fields;
                                              lastRows = std::move(piece);
                                          });
                std::string records;
                call->encode(lastFields, lastRows, records);
                return records;
            },
            [call, actor](std::optional<std::string> lastPiece, std::exception_ptr error) {
                actor->endCall();
                call->answer(std::move(lastPiece), error);
            });
        session.release();
    } catch (const rtl::Exception &e) {
        call->finish(failure(grpc::StatusCode::RESOURCE_EXHAUSTED, e.Message()));
    }
    return call;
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

bool Daemon::Impl::reloadTls()
{
    const DaemonOptions &options = m_options;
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

std::size_t Daemon::expireIdleSessions(std::chrono::milliseconds idleFor)
{
    return d->expireIdle(idleFor);
}

std::size_t Daemon::sessionCount() const
{
    return d->count();
}

} // namespace appserver
