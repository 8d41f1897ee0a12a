// The daemon's service: its state, the admission of calls during a shutdown and the RPCs it answers.
#pragma once

#include "Daemon.h"
#include "FrameGuard.h"
#include "RequestLog.h"
#include "SessionRegistry.h"

#include "appserver/proto/appserver.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace appserver {

namespace pb = ::zelmar::appserver::v1;

// GetRecords through gRPC's callback API (the session's thread sends the
// rows itself, RecordsCall.cpp); the other calls through its synchronous
// one (DaemonCalls.cpp). Set-up and shutdown in Daemon.cpp.
class Daemon::Impl final : public pb::AppServer::WithCallbackMethod_GetRecords<pb::AppServer::Service>
{
public:
    using Clock = std::chrono::steady_clock;

    Impl(ServerConfig config, DaemonOptions options);

    void start();
    bool reloadTls();
    void shutdown(std::chrono::milliseconds grace);
    std::size_t expireIdle(std::chrono::milliseconds idleFor) { return m_sessions.expire(idleFor, idleFor); }
    std::size_t count() const { return m_sessions.count(); }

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

    // The client's address (the relayed connection's real peer).
    std::string peerOf(grpc::ServerContextBase *context) const
    {
        const std::string peer = context->peer();
        return m_guard ? m_guard->peerOf(QString::fromStdString(peer)).toStdString() : peer;
    }
    void logRequest(grpc::ServerContextBase *context, const QString &token, const QString &rpc, const QString &name,
                    const grpc::Status &status, Clock::time_point started);
    void logRequest(const std::string &peer, const QString &token, const QString &rpc, const QString &name,
                    const grpc::Status &status, Clock::time_point started);
    void reaperLoop();

    class RecordsCall;

    const ServerConfig m_config;
    const DaemonOptions m_options;
    const std::shared_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<grpc::Server> m_server;
    std::unique_ptr<FrameGuard> m_guard;
    QString m_socketPath;
    SessionRegistry m_sessions;

    std::mutex m_stateMutex;
    std::condition_variable m_reaperWake;
    bool m_started = false;
    bool m_stopped = false;
    std::atomic<bool> m_draining{false};
    std::atomic<int> m_callsInProgress{0};
    std::thread m_reaper;
};

} // namespace appserver
