// The daemon's synchronous calls: opening and closing a session, and the late-bound Invoke.
#include "Daemon_p.h"

#include "CallStatus.h"

#include "appserver/proto/VariantCodec.h"

#include "platform/com/LoginRequest.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <future>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace appserver {

namespace {

// Answers the calls that hold a gRPC thread until they are done. Each takes an Admission first, so
// that a shutdown waits for it or turns it away, then goes to the session registry, and ends with
// one log line whatever the outcome. OpenSession adds a session and CloseSession takes it out;
// Invoke decodes the arguments, posts the work to the session's thread and waits on a future. What
// the work raises comes back as a status.
const QString kBusyOpening = u"El servidor de aplicaciones está ocupado con otros inicios de sesión; vuelva a "
                             u"intentarlo en unos segundos"_s;

// The client's address without its port ("ipv4:127.0.0.1", "unix"): one
// client opens many connections, each from a port of its own.
QString peerHost(const std::string &peer)
{
    const QString text = QString::fromStdString(peer);
    if (text.startsWith(u"unix:"_s))
        return u"unix"_s;
    // "ipv4:HOST:5" is cut at its last colon to "ipv4:HOST". With a single colon, or none, both
    // searches agree and the text stays whole.
    const qsizetype colon = text.lastIndexOf(u':');
    const qsizetype kind = text.indexOf(u':');
    return colon > kind ? text.left(colon) : text;
}

// Waits for the session's thread to finish the call; gives up when the
// client cancels or its deadline passes (the call still completes on the
// session's thread, and its result is dropped).
template<typename R>
bool await(std::future<R> &future, grpc::ServerContext *context)
{
    // Polls, because a cancellation cannot wake a wait on a future; a client that leaves is
    // noticed up to about 20 ms late.
    while (future.wait_for(20ms) != std::future_status::ready) {
        if (context->IsCancelled())
            return false;
    }
    return true;
}

// `fill` runs inside the try, so an exception of the work, rethrown by get(), and one from the
// encoding both become a status.
template<typename R, typename Fill>
grpc::Status finishCall(grpc::ServerContext *context, std::future<R> future, Fill fill)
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

} // namespace

grpc::Status Daemon::Impl::OpenSession(grpc::ServerContext *context, const pb::OpenSessionRequest *,
                                       pb::OpenSessionReply *reply)
{
    const Clock::time_point started = Clock::now();
    // Lives to the end of the function, so the log line too is written while the shutdown still
    // counts this call.
    const Admission admission(*this);
    grpc::Status status;
    QString token;
    if (!admission.admitted()) {
        status = failure(grpc::StatusCode::UNAVAILABLE, kStopping);
    } else {
        const QString peer = peerHost(peerOf(context));
        bool busy = false;
        // The bound per peer goes by the host without its port; the session gets the same name,
        // with the throttle that all sessions share.
        token = m_sessions.open(
            peer, [&] { return std::make_shared<SessionActor>(m_config, m_options.maxQueuedCalls, m_throttle, peer); },
            busy);
        if (!token.isEmpty())
            reply->set_session(token.toStdString());
        else
            status = failure(grpc::StatusCode::RESOURCE_EXHAUSTED, busy ? kBusyOpening : kInternalError);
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
    if (admission.admitted())
        session = m_sessions.take(request->session());
    // Settled before the reset below, because it tests the pointer.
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
    // The lambda lets each refusal return at once and still pass the single log line below.
    const grpc::Status status = [&] {
        if (!admission.admitted())
            return failure(grpc::StatusCode::UNAVAILABLE, kStopping);
        SessionCall session = m_sessions.find(request->session());
        if (!session)
            return failure(grpc::StatusCode::UNAUTHENTICATED, kNoSession);
        variant::VariantArray args;
        try {
            // Decoded before posting, so a malformed request takes no place in the session's
            // queue.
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
        // Carries the arguments back beside the result, since the work may write into them and the
        // reply holds both.
        struct Outcome
        {
            variant::Variant result;
            variant::VariantArray args;
        };
        std::future<Outcome> future;
        try {
            const bool login = rtl::SameText(method, u"ProgramLogin"_s);
            // The work owns its token, method and arguments: after a cancellation it may still run
            // when the request is gone. For the same reason it leaves the reply alone.
            future = session->post([this, login, token = request->session(), method,
                                    args = std::move(args)](VIrAraduServer &server) mutable {
                Outcome outcome;
                outcome.result = server.Invoke(method, args);
                // The bound per user needs the user code, so the registry is asked after the login
                // has succeeded. A refusal undoes the login and puts its text in the arguments;
                // the call itself still ends with OK.
                if (login && server.loggedIn()) {
                    if (const QString refusal = m_sessions.admitLogin(token, server.userCode()); !refusal.isEmpty()) {
                        server.logout();
                        outcome.result = variant::Variant(std::int32_t(1));
                        com::LoginRequest::refuse(args, refusal);
                    }
                }
                outcome.args = std::move(args);
                return outcome;
            });
        } catch (const rtl::Exception &e) {
            // A refusal by post() to take the call lands here; what the work raises later comes
            // through the future.
            return failure(grpc::StatusCode::RESOURCE_EXHAUSTED, e.Message());
        }
        // Runs on the gRPC thread once the result is ready, so a cancelled call leaves the reply
        // untouched.
        return finishCall(context, std::move(future), [reply](Outcome outcome) {
            proto::encodeVariant(outcome.result, reply->mutable_result());
            proto::encodeArgs(outcome.args, reply->mutable_args());
        });
    }();
    logRequest(context, token, u"Invoke"_s, method, status, started);
    return status;
}

} // namespace appserver
