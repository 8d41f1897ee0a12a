// The proxy's session with the daemon: the failures as the module sees them, waiting for the channel, logging in
// again after a drop.
#include "RemoteAppServer_p.h"

#include "Installation.h"

#include "platform/rtl/Strings.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace suite {

namespace remote {

const QString kSessionEnded = u"La sesión con el servidor de aplicaciones terminó"_s;

} // namespace remote

using namespace remote;
using variant::Variant;
using variant::VariantArray;

void RemoteAppServer::Channel::raise(const grpc::Status &status, std::chrono::milliseconds timeout) const
{
    const QString message = QString::fromStdString(status.error_message());
    switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
        if (const QString advice = tls ? tlsAdvice(message, options) : QString(); !advice.isEmpty()) {
            throw rtl::Exception(u"No se pudo conectar con el servidor de aplicaciones en "_s + address + u": "_s
                                 + advice + u". Detalle: "_s + message);
        }
        // The transport's own text says only that nothing answered.
        if (message.contains(u"failed to connect to all addresses"_s)) {
            throw rtl::Exception(u"No se pudo conectar con el servidor de aplicaciones en "_s + address
                                 + u": no responde; revise que zelmar-appserverd esté en marcha en esa dirección "
                                   u"(--servidor o Servidor del archivo de sesión). Detalle: "_s
                                 + message);
        }
        throw rtl::Exception(u"No se pudo conectar con el servidor de aplicaciones en "_s + address + u": "_s
                             + message);
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        throw rtl::Exception(u"El servidor de aplicaciones en "_s + address + u" no respondió a tiempo ("_s
                             + QString::number(timeout.count() / 1000.0) + u" s)"_s);
    default:
        break;
    }
    if (message.isEmpty())
        throw rtl::Exception(u"El servidor de aplicaciones en "_s + address + u" falló (código "_s
                             + QString::number(int(status.error_code())) + u")"_s);
    throw rtl::Exception(message);
}

Speaks RemoteAppServer::Channel::checkBothSpeakTheSame() const
{
    const Speaks peer = probe(endpoint);
    if (peer == Speaks::Tls && !tls) {
        throw rtl::Exception(u"El servidor de aplicaciones en "_s + address
                             + u" usa TLS y esta conexión no: indique la autoridad certificadora que firmó su "
                               u"certificado (TLS_CA_File) en la sección ["_s
                             + kSettingsSection + u"] de "_s + connectionsIniPath());
    }
    if (peer == Speaks::SomethingElse && tls) {
        throw rtl::Exception(u"El servidor de aplicaciones en "_s + address
                             + u" no usa TLS y esta conexión lo exige; no se envía nada sin cifrar"_s);
    }
    return peer;
}

bool RemoteAppServer::Channel::waitForChannel() const
{
    auto deadline = std::chrono::system_clock::now() + options.connectTimeout;
    grpc_connectivity_state state = channel->GetState(true);
    bool probed = false;
    while (state != GRPC_CHANNEL_READY) {
        if (state == GRPC_CHANNEL_SHUTDOWN)
            return false;
        if (state == GRPC_CHANNEL_TRANSIENT_FAILURE && !probed) {
            probed = true;
            const Speaks peer = checkBothSpeakTheSame();
            // A daemon that answers TLS and still fails the channel
            // refuses the handshake: past one more reconnect, waiting
            // changes nothing.
            if (peer == Speaks::Tls && tls) {
                deadline = std::min(deadline,
                                    std::chrono::system_clock::now()
                                        + std::chrono::milliseconds(kMaxReconnectBackoffMs + 500));
            }
            if (peer != Speaks::Nobody) {
                // Something listens again (a daemon back after a
                // restart): connect now instead of after the back-off.
                grpc::experimental::ChannelResetConnectionBackoff(channel.get());
            } else if (!resending) {
                return false;
            }
        }
        if (!channel->WaitForStateChange(state, deadline))
            return false;
        state = channel->GetState(true);
    }
    return true;
}

void RemoteAppServer::Channel::openSession()
{
    pb::OpenSessionReply reply;
    const grpc::Status status = send(
        [&](grpc::ClientContext &context) { return stub->OpenSession(&context, pb::OpenSessionRequest(), &reply); },
        options.sessionTimeout);
    if (!status.ok())
        raise(status, options.sessionTimeout);
    session = reply.session();
}

void RemoteAppServer::Channel::closeSession() noexcept
{
    if (session.empty())
        return;
    try {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
        pb::CloseSessionRequest request;
        request.set_session(session);
        pb::CloseSessionReply reply;
        // A session the daemon already forgot is closed all the same.
        (void)stub->CloseSession(&context, request, &reply);
    } catch (...) {
    }
    session.clear();
}

std::chrono::milliseconds RemoteAppServer::Channel::timeoutFor(const QString &method) const
{
    return rtl::SameText(method, u"Procesar"_s) ? options.processTimeout : options.invokeTimeout;
}

grpc::Status RemoteAppServer::Channel::invokeOnce(const QString &method, VariantArray &args, Variant &result)
{
    pb::InvokeRequest request;
    request.set_session(session);
    request.set_method(method.toStdString());
    appserver::proto::encodeArgs(args, request.mutable_args());
    pb::InvokeReply reply;
    const grpc::Status status = send(
        [&](grpc::ClientContext &context) { return stub->Invoke(&context, request, &reply); }, timeoutFor(method));
    if (status.ok()) {
        result = appserver::proto::decodeVariant(reply.result());
        args = appserver::proto::decodeArgs(reply.args());
    }
    return status;
}

void RemoteAppServer::Channel::notAnswered(const grpc::Status &status)
{
    session.clear();
    if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED)
        throw rtl::Exception(kSessionEnded + u" otra vez al reanudarla; inténtelo de nuevo"_s);
    raise(status, options.invokeTimeout);
}

void RemoteAppServer::Channel::logInAgain()
{
    Variant result;
    if (appServer) {
        VariantArray args = *appServer;
        const grpc::Status status = invokeOnce(u"Set_Appserver"_s, args, result);
        if (!status.ok())
            notAnswered(status);
    }
    if (!login)
        return;
    VariantArray args{*login, Variant::createArray(0), Variant::fromOleStr(QString())};
    const grpc::Status status = invokeOnce(u"ProgramLogin"_s, args, result);
    if (!status.ok())
        notAnswered(status);
    if (result.toInteger() != 0) {
        const QString reason = args.size() > 2 ? args[2].toString() : QString();
        ended = true;
        login.reset();
        appServer.reset();
        closeSession();
        throw rtl::Exception(kSessionEnded + u" y no se pudo iniciar de nuevo"_s
                             + (reason.isEmpty() ? QString() : u": "_s + reason));
    }
    qInfo("Sesión con el servidor de aplicaciones en %s iniciada de nuevo", qUtf8Printable(address));
}

} // namespace suite
