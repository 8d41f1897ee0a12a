// The proxy's side of the daemon's protocol: where the daemon is, what its address speaks, and the session's calls
// with their recoveries.
#pragma once

#include "RemoteAppServer.h"

#include "appserver/proto/VariantCodec.h"
#include "appserver/proto/appserver.grpc.pb.h"

#include "platform/com/AppServer.h"
#include "platform/rtl/Exceptions.h"

#include <QString>

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace suite {

namespace pb = appserver::proto::pb;

namespace remote {

// A daemon that comes back after a restart is found within this; gRPC's
// own back-off would leave the channel failing for a quarter of a minute.
constexpr int kInitialReconnectBackoffMs = 100;
constexpr int kMaxReconnectBackoffMs = 1000;

extern const QString kSettingsSection;
extern const QString kSessionEnded;

// Where the daemon is.
struct Endpoint
{
    QString target;   // for gRPC
    QString unixPath; // on a unix socket
    QString host;     // otherwise
    int port = RemoteAppServer::kDefaultPort;

    // A unix socket, "localhost" or a loopback address.
    bool onThisComputer() const;
};

// "host", "host:port", "[v6]:port", "[v6]", "v6" or "unix:/path".
Endpoint endpointOf(const QString &address);

// Nobody: the address refused the connection (nothing listens there).
enum class Speaks { Tls, SomethingElse, Unknown, Nobody };

// What answers at the daemon's address: a TLS server answers a client
// hello with a TLS record (a handshake or an alert); a plain gRPC server
// with an HTTP/2 frame or by hanging up.
Speaks probe(const Endpoint &endpoint);

// What a person can do about a TLS connection that did not come up, from
// the transport's text (kept beside it); empty for other failures.
QString tlsAdvice(const QString &message, const RemoteAppServerOptions &options);

// The channel's credentials: TLS with the options' authority (and the
// client's certificate), plain without one. Raises rtl::Exception when a
// file cannot be read, the key is open to others or half of a pair is given.
std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const RemoteAppServerOptions &options);

} // namespace remote

struct RemoteAppServer::Channel
{
    QString address;
    remote::Endpoint endpoint;
    RemoteAppServerOptions options;
    bool tls = false;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<pb::AppServer::Stub> stub;
    std::string session;
    // What a dropped session is set up again with; in memory only, never
    // logged: the arguments of the last "Set_Appserver" and the login array
    // of the last accepted "ProgramLogin".
    std::optional<variant::VariantArray> appServer;
    std::optional<variant::Variant> login;
    // The new login after a drop was refused.
    bool ended = false;
    // The call now sent is sent again after its connection broke.
    bool resending = false;

    // The failure of a call as the module sees it.
    [[noreturn]] void raise(const grpc::Status &status, std::chrono::milliseconds timeout) const;

    // A TLS proxy and a plain daemon (or the other way round) never get a
    // channel up; this says so instead of the transport's riddle. Answers
    // what the address speaks.
    remote::Speaks checkBothSpeakTheSame() const;

    // Waits up to connectTimeout for the channel to be up; false when it
    // is not. When the channel failed to connect and nothing listens at the
    // address (the daemon is gone), false at once: the lost connection is
    // said when the channel knows it, not after the timeout. Only a call
    // sent again after a break waits for a daemon that may be restarting.
    bool waitForChannel() const;

    void openSession();
    void closeSession() noexcept;

    // "Procesar" sends thousands of notices in one call: it gets its own
    // bound, by default none.
    std::chrono::milliseconds timeoutFor(const QString &method) const;

    grpc::Status invokeOnce(const QString &method, variant::VariantArray &args, variant::Variant &result);

    // A step of logging in again that was not answered: the next call tries again.
    [[noreturn]] void notAnswered(const grpc::Status &status);

    // A new session after a drop: set up and logged in as the old one was.
    // Its answers (a new session number among them) are not the caller's.
    void logInAgain();

    // One call. Once the channel is up it is sent with wait-for-ready, so
    // that a reconnect does not fail it; UNAVAILABLE then means that the
    // connection broke after it was sent. When the channel did not come up
    // it is tried once more as it is, and raises when it cannot be sent.
    template<typename Rpc>
    grpc::Status send(Rpc rpc, std::chrono::milliseconds timeout) const
    {
        const bool ready = waitForChannel();
        grpc::ClientContext context;
        // No deadline at all for a zero timeout ("Procesar" by default).
        if (timeout > std::chrono::milliseconds::zero())
            context.set_deadline(std::chrono::system_clock::now() + timeout);
        context.set_wait_for_ready(ready);
        const grpc::Status status = rpc(context);
        if (!ready && status.error_code() == grpc::StatusCode::UNAVAILABLE)
            raise(status, timeout);
        return status;
    }

    // Runs `attempt` (one call on the current session) until it is
    // answered: at most once more on a new session when the daemon no
    // longer knows this one (the call did not run), and at most once more
    // when the connection broke while it ran and it may be repeated.
    template<typename Attempt>
    void run(const QString &what, bool mayRepeat, bool isLogin, std::chrono::milliseconds timeout, Attempt attempt)
    {
        using namespace Qt::StringLiterals;
        bool reopened = false;
        bool repeated = false;
        resending = false;
        for (;;) {
            if (session.empty()) {
                if (ended && !isLogin)
                    throw rtl::Exception(remote::kSessionEnded + u"; vuelva a abrir el programa para iniciar otra"_s);
                openSession();
                if (!isLogin)
                    logInAgain();
            }
            const grpc::Status status = attempt();
            if (status.ok())
                return;
            switch (status.error_code()) {
            case grpc::StatusCode::UNAUTHENTICATED:
                session.clear();
                if (!reopened) {
                    reopened = true;
                    continue;
                }
                if (login)
                    throw rtl::Exception(remote::kSessionEnded + u" otra vez al reanudarla; inténtelo de nuevo"_s);
                raise(status, timeout);
            case grpc::StatusCode::UNAVAILABLE:
                if (mayRepeat && !repeated) {
                    repeated = true;
                    resending = true;
                    continue;
                }
                throw com::ECallCut(u"Se perdió la conexión con el servidor de aplicaciones en "_s + address
                                    + u" durante "_s + what + u"; no se sabe si la operación se completó: "_s
                                    + QString::fromStdString(status.error_message()));
            default:
                raise(status, timeout);
            }
        }
    }
};

} // namespace suite
