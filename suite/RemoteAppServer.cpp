#include "RemoteAppServer.h"

#include "appserver/proto/VariantCodec.h"
#include "appserver/proto/appserver.grpc.pb.h"

#include "platform/data/DataPacket.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/credentials.h>

#include <string>

using namespace Qt::StringLiterals;

namespace suite {

namespace {

namespace pb = appserver::proto::pb;

// Data packets of big lists are far larger than gRPC's 4 MB default.
constexpr int kMaxReplyBytes = 512 * 1024 * 1024;

QString channelTarget(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(u"unix:"_s))
        return trimmed;
    // "host", "host:port", "[v6]:port", "[v6]".
    const qsizetype colon = trimmed.lastIndexOf(u':');
    const qsizetype bracket = trimmed.lastIndexOf(u']');
    if (colon < 0 || (bracket >= 0 && colon < bracket) || (bracket < 0 && trimmed.count(u':') > 1))
        return trimmed + u':' + QString::number(RemoteAppServer::kDefaultPort);
    return trimmed;
}

std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const RemoteAppServerOptions &options)
{
    if (options.caCertificateFile.isEmpty())
        return grpc::InsecureChannelCredentials();
    QFile file(options.caCertificateFile);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Exception(u"No se pudo leer el certificado de la autoridad "_s + options.caCertificateFile
                             + u": "_s + file.errorString());
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = file.readAll().toStdString();
    return grpc::SslCredentials(ssl);
}

} // namespace

struct RemoteAppServer::Channel
{
    RemoteAppServerOptions options;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<pb::AppServer::Stub> stub;
    std::string session;

    // The failure of a call as the module sees it.
    [[noreturn]] void raise(const QString &address, const grpc::Status &status, std::chrono::milliseconds timeout)
    {
        const QString message = QString::fromStdString(status.error_message());
        switch (status.error_code()) {
        case grpc::StatusCode::UNAVAILABLE:
            throw rtl::Exception(u"No se pudo conectar con el servidor de aplicaciones en "_s + address + u": "_s
                                 + message);
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            throw rtl::Exception(u"El servidor de aplicaciones en "_s + address + u" no respondió a tiempo ("_s
                                 + QString::number(timeout.count() / 1000.0) + u" s)"_s);
        case grpc::StatusCode::UNAUTHENTICATED:
            // The daemon no longer knows the session: the next call opens another.
            session.clear();
            break;
        default:
            break;
        }
        if (message.isEmpty())
            throw rtl::Exception(u"El servidor de aplicaciones en "_s + address + u" falló (código "_s
                                 + QString::number(int(status.error_code())) + u")"_s);
        throw rtl::Exception(message);
    }

    static void setDeadline(grpc::ClientContext &context, std::chrono::milliseconds timeout)
    {
        context.set_deadline(std::chrono::system_clock::now() + timeout);
    }

    void openSession(const QString &address)
    {
        if (!session.empty())
            return;
        grpc::ClientContext context;
        setDeadline(context, options.sessionTimeout);
        pb::OpenSessionReply reply;
        const grpc::Status status = stub->OpenSession(&context, pb::OpenSessionRequest(), &reply);
        if (!status.ok())
            raise(address, status, options.sessionTimeout);
        session = reply.session();
    }
};

RemoteAppServer::RemoteAppServer(const QString &address, RemoteAppServerOptions options)
    : m_address(address.trimmed())
    , m_channel(std::make_unique<Channel>())
{
    m_channel->options = std::move(options);
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(kMaxReplyBytes);
    if (!m_channel->options.tlsServerName.isEmpty())
        arguments.SetSslTargetNameOverride(m_channel->options.tlsServerName.toStdString());
    m_channel->channel = grpc::CreateCustomChannel(channelTarget(m_address).toStdString(),
                                                   credentialsFor(m_channel->options), arguments);
    m_channel->stub = pb::AppServer::NewStub(m_channel->channel);
}

RemoteAppServer::~RemoteAppServer()
{
    closeSession();
}

bool RemoteAppServer::hasSession() const
{
    return !m_channel->session.empty();
}

void RemoteAppServer::closeSession() noexcept
{
    if (m_channel->session.empty())
        return;
    try {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
        pb::CloseSessionRequest request;
        request.set_session(m_channel->session);
        pb::CloseSessionReply reply;
        // A session the daemon already forgot is closed all the same.
        (void)m_channel->stub->CloseSession(&context, request, &reply);
    } catch (...) {
    }
    m_channel->session.clear();
}

variant::Variant RemoteAppServer::Invoke(const QString &method, variant::VariantArray &args)
{
    m_channel->openSession(m_address);
    pb::InvokeRequest request;
    request.set_session(m_channel->session);
    request.set_method(method.toStdString());
    appserver::proto::encodeArgs(args, request.mutable_args());

    grpc::ClientContext context;
    const std::chrono::milliseconds timeout = method.compare(u"Procesar"_s, Qt::CaseInsensitive) == 0
        ? m_channel->options.processTimeout
        : m_channel->options.invokeTimeout;
    if (timeout > std::chrono::milliseconds::zero())
        Channel::setDeadline(context, timeout);
    pb::InvokeReply reply;
    const grpc::Status status = m_channel->stub->Invoke(&context, request, &reply);
    if (!status.ok())
        m_channel->raise(m_address, status, timeout);

    variant::Variant result = appserver::proto::decodeVariant(reply.result());
    args = appserver::proto::decodeArgs(reply.args());
    return result;
}

data::DataPacket RemoteAppServer::GetRecords(const QString &providerName, const QString &commandText,
                                             const data::TParams &params)
{
    m_channel->openSession(m_address);
    pb::GetRecordsRequest request;
    request.set_session(m_channel->session);
    request.set_provider(providerName.toStdString());
    request.set_command_text(commandText.toStdString());
    appserver::proto::encodeParams(params, request.mutable_params());

    grpc::ClientContext context;
    Channel::setDeadline(context, m_channel->options.getRecordsTimeout);
    pb::GetRecordsReply reply;
    const grpc::Status status = m_channel->stub->GetRecords(&context, request, &reply);
    if (!status.ok())
        m_channel->raise(m_address, status, m_channel->options.getRecordsTimeout);
    return data::parseDataPacket(QString::fromStdString(reply.data_packet()));
}

} // namespace suite
