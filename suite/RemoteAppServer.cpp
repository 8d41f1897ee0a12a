// The proxy's calls to the remote daemon: login, late-bound methods and provider reads decoded.
#include "RemoteAppServer.h"

#include "RemoteAppServer_p.h"

#include "Installation.h"

#include "appserver/proto/RecordPacket.h"

#include "platform/data/DataPacket.h"
#include "platform/rtl/Strings.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace suite {

namespace {

using namespace remote;
using variant::Variant;
using variant::VariantArray;

// Data packets of big lists are far larger than gRPC's 4 MB default.
constexpr int kMaxReplyBytes = 512 * 1024 * 1024;

// Calls that only read (or, like a login, may simply be made again): sent
// once more when the connection broke while they ran.
bool repeatable(const QString &method)
{
    // Names are compared without regard to case. A method not listed is never repeated, since it
    // may already have changed data when the connection broke; add a name only if running it twice
    // is harmless.
    for (const QString &name : {u"BuscarFechaServidor"_s, u"DiviPol"_s, u"Set_Appserver"_s, u"ProgramLogin"_s}) {
        if (rtl::SameText(method, name))
            return true;
    }
    return false;
}

} // namespace

// Fixes the address, options and encryption for the proxy's whole life. gRPC connects lazily, so
// an unreachable server shows up in the first call and not here; a refused plain-text setup throws
// at once.
RemoteAppServer::RemoteAppServer(const QString &address, RemoteAppServerOptions options)
    : m_address(address.trimmed())
    , m_channel(std::make_unique<Channel>())
{
    Channel &c = *m_channel;
    c.address = m_address;
    c.endpoint = endpointOf(m_address);
    c.options = std::move(options);
    // Naming a certificate authority file is what turns TLS on. Without one, a server on this
    // computer is accepted silently, and one elsewhere either throws or, with allowPlainText, only
    // logs a warning.
    c.tls = !c.options.caCertificateFile.isEmpty();
    if (!c.tls && !c.endpoint.onThisComputer()) {
        if (!c.options.allowPlainText) {
            throw rtl::Exception(
                u"El servidor de aplicaciones en "_s + m_address
                + u" está en otro computador y la conexión no usa TLS: el inicio de sesión cruzaría "
                  u"la red sin cifrar. Indique la autoridad certificadora (TLS_CA_File) en la sección ["_s
                + kSettingsSection + u"] de "_s + connectionsIniPath() + u", o Allow_Plain=1 para aceptarlo así."_s);
        }
        qWarning("Conexión sin cifrar con el servidor de aplicaciones en %s (Allow_Plain): el inicio de sesión "
                 "cruza la red en claro",
                 qUtf8Printable(m_address));
    }

    grpc::ChannelArguments arguments;
    // The limit is 536,870,912 bytes, which still fits an int. It applies to each message, so a
    // streamed read may total more.
    arguments.SetMaxReceiveMessageSize(kMaxReplyBytes);
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kInitialReconnectBackoffMs);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
    // Each proxy reconnects on its own schedule, not on one shared with
    // another proxy's failed channel to the same address.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    // Lets the certificate be checked against a configured name when the address differs from it,
    // for instance when connecting by IP.
    if (c.tls && !c.options.tlsServerName.isEmpty())
        arguments.SetSslTargetNameOverride(c.options.tlsServerName.toStdString());
    c.channel = grpc::CreateCustomChannel(c.endpoint.target.toStdString(), credentialsFor(c.options), arguments);
    c.stub = pb::AppServer::NewStub(c.channel);
}

RemoteAppServer::~RemoteAppServer()
{
    closeSession();
}

bool RemoteAppServer::hasSession() const
{
    return !m_channel->session.empty();
}

bool RemoteAppServer::usesTls() const
{
    return m_channel->tls;
}

// Besides ending the session, it forgets the login and Set_Appserver arguments kept by Invoke. The
// destructor relies on it not throwing.
void RemoteAppServer::closeSession() noexcept
{
    m_channel->closeSession();
    m_channel->login.reset();
    m_channel->appServer.reset();
}

// Runs one late-bound method and, on success, replaces the caller's arguments with the returned
// ones. It also records what was sent by ProgramLogin and Set_Appserver. If c.run throws, args and
// those records stay untouched.
variant::Variant RemoteAppServer::Invoke(const QString &method, variant::VariantArray &args)
{
    Channel &c = *m_channel;
    const bool isLogin = rtl::SameText(method, u"ProgramLogin"_s);
    const VariantArray sent = args;
    Variant result;
    c.run(method, repeatable(method), isLogin, c.timeoutFor(method), [&] {
        // Each attempt starts from the arguments as first given, so nothing a failed attempt wrote
        // into its copy is sent again.
        VariantArray attemptArgs = sent;
        const grpc::Status status = c.invokeOnce(method, attemptArgs, result);
        if (status.ok())
            args = std::move(attemptArgs);
        return status;
    });
    if (isLogin) {
        // A refused login leaves the server's session logged out.
        if (result.toInteger() == 0 && !sent.empty()) {
            // Taken from sent and not from args, which by now holds the server's reply. Zero is
            // the accepted result, as in the form's login.
            c.login = sent[0];
            c.ended = false;
        } else {
            c.login.reset();
        }
    } else if (rtl::SameText(method, u"Set_Appserver"_s)) {
        c.appServer = sent;
    }
    return result;
}

data::DataPacket RemoteAppServer::GetRecords(const QString &providerName, const QString &commandText,
                                             const data::TParams &params)
{
    return fetch<data::DataPacket>(providerName, commandText, params);
}

data::ColumnPacket RemoteAppServer::GetColumns(const QString &providerName, const QString &commandText,
                                               const data::TParams &params)
{
    return fetch<data::ColumnPacket>(providerName, commandText, params);
}

// GetRecords and GetColumns share this body and differ only in the packet type the pieces are
// decoded into. Being a read, it is passed to c.run as repeatable and not as a login.
template<typename Packet>
Packet RemoteAppServer::fetch(const QString &providerName, const QString &commandText, const data::TParams &params)
{
    Channel &c = *m_channel;
    Packet packet;
    QString malformed;
    c.run(u"GetRecords "_s + providerName, true, false, c.options.getRecordsTimeout, [&] {
        // Built inside the attempt so that a repeat carries the session current at that moment,
        // not the one the first attempt used.
        pb::GetRecordsRequest request;
        request.set_session(c.session);
        request.set_provider(providerName.toStdString());
        request.set_command_text(commandText.toStdString());
        appserver::proto::encodeParams(params, request.mutable_params());
        return c.send(
            [&](grpc::ClientContext &context) {
                // Each piece is decoded as it comes, while the daemon reads the next.
                packet = Packet();
                // Together with the fresh packet above, this discards what a broken attempt had
                // received; otherwise a repeat would append the same rows again.
                malformed.clear();
                const std::unique_ptr<grpc::ClientReader<pb::GetRecordsReply>> reader = c.stub->GetRecords(&context,
                                                                                                           request);
                pb::GetRecordsReply reply;
                // After a decoding error the loop keeps reading without decoding, so the stream is
                // drained before Finish is called.
                while (reader->Read(&reply)) {
                    if (!malformed.isEmpty())
                        continue;
                    try {
                        appserver::proto::decodeRecordPacket(reply.records(), packet);
                    } catch (const rtl::Exception &e) {
                        // The error is held back, not thrown, because the stream must first be
                        // cancelled and finished.
                        malformed = e.Message();
                        context.TryCancel();
                    }
                }
                // The decoding error goes ahead of the status: after TryCancel the status would
                // usually say only that the call was cancelled, hiding the real cause.
                const grpc::Status status = reader->Finish();
                if (!malformed.isEmpty())
                    throw rtl::Exception(malformed);
                return status;
            },
            c.options.getRecordsTimeout);
    });
    return packet;
}

} // namespace suite
