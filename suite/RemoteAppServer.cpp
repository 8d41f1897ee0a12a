// The proxy of the remote daemon over gRPC: endpoints, TLS credentials and probe, calls and provider reads decoded.
#include "RemoteAppServer.h"

#include "Installation.h"

#include "appserver/proto/RecordPacket.h"
#include "appserver/proto/VariantCodec.h"
#include "appserver/proto/appserver.grpc.pb.h"

#include "platform/data/DataPacket.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FirstReply.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QtGlobal>

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/credentials.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace suite {

namespace {

namespace pb = appserver::proto::pb;
using variant::Variant;
using variant::VariantArray;

// Data packets of big lists are far larger than gRPC's 4 MB default.
constexpr int kMaxReplyBytes = 512 * 1024 * 1024;
// A daemon that comes back after a restart is found within this; gRPC's
// own back-off would leave the channel failing for a quarter of a minute.
constexpr int kInitialReconnectBackoffMs = 100;
constexpr int kMaxReconnectBackoffMs = 1000;
constexpr std::chrono::milliseconds kProbeTimeout{2000};

const QString kSettingsSection = u"ServidorAplicaciones"_s;
const QString kSessionEnded = u"La sesión con el servidor de aplicaciones terminó"_s;

// Where the daemon is.
struct Endpoint
{
    QString target;    // for gRPC
    QString unixPath;  // on a unix socket
    QString host;      // otherwise
    int port = RemoteAppServer::kDefaultPort;

    bool onThisComputer() const
    {
        if (!unixPath.isEmpty())
            return true;
        if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
            return true;
        const QHostAddress address(host);
        return !address.isNull() && address.isLoopback();
    }
};

Endpoint endpointOf(const QString &address)
{
    Endpoint endpoint;
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(u"unix:"_s)) {
        endpoint.target = trimmed;
        endpoint.unixPath = trimmed.mid(5);
        return endpoint;
    }
    // "host", "host:port", "[v6]:port", "[v6]", "v6".
    const qsizetype colon = trimmed.lastIndexOf(u':');
    const qsizetype bracket = trimmed.lastIndexOf(u']');
    const bool withPort = colon >= 0 && (bracket < 0 ? trimmed.count(u':') == 1 : colon > bracket);
    endpoint.host = withPort ? trimmed.left(colon) : trimmed;
    if (withPort)
        endpoint.port = trimmed.mid(colon + 1).toInt();
    if (endpoint.host.startsWith(u'[') && endpoint.host.endsWith(u']'))
        endpoint.host = endpoint.host.mid(1, endpoint.host.size() - 2);
    endpoint.target = (endpoint.host.contains(u':') ? u'[' + endpoint.host + u']' : endpoint.host) + u':'
        + QString::number(endpoint.port);
    return endpoint;
}

QByteArray readFile(const QString &fileName, const QString &what)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Exception(u"No se pudo leer "_s + what + u" "_s + fileName + u": "_s + file.errorString());
    return file.readAll();
}

std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const RemoteAppServerOptions &options)
{
    const bool clientCertificate = !options.clientCertificateFile.isEmpty() || !options.clientKeyFile.isEmpty();
    if (options.caCertificateFile.isEmpty()) {
        if (clientCertificate)
            throw rtl::Exception(u"El certificado de cliente sirve solo con TLS: falta el certificado de la "
                                 u"autoridad (TLS_CA_File)"_s);
        return grpc::InsecureChannelCredentials();
    }
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = readFile(options.caCertificateFile, u"el certificado de la autoridad"_s).toStdString();
    if (clientCertificate) {
        if (options.clientCertificateFile.isEmpty() || options.clientKeyFile.isEmpty())
            throw rtl::Exception(u"Para el certificado de cliente hacen falta el certificado (TLS_Cert_File) y su "
                                 u"clave privada (TLS_Key_File)"_s);
        // Like a settings file that holds a password.
        const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        if (QFileInfo(options.clientKeyFile).permissions() & open) {
            throw rtl::Exception(u"Otros usuarios pueden leer la clave privada del cliente "_s + options.clientKeyFile
                                 + u"; déjela legible solo por su dueño (chmod 600)."_s);
        }
        ssl.pem_private_key = readFile(options.clientKeyFile, u"la clave privada del cliente"_s).toStdString();
        ssl.pem_cert_chain = readFile(options.clientCertificateFile, u"el certificado del cliente"_s).toStdString();
    }
    return grpc::SslCredentials(ssl);
}

// The first flight of a TLS client: what any TLS server answers with a
// TLS record.
QByteArray clientHello()
{
    QByteArray hello;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        return hello;
    SSL *ssl = SSL_new(context);
    if (ssl != nullptr) {
        BIO *in = BIO_new(BIO_s_mem());
        BIO *out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_set_connect_state(ssl);
        (void)SSL_do_handshake(ssl);
        char *data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        if (size > 0)
            hello = QByteArray(data, qsizetype(size));
        SSL_free(ssl);
    }
    SSL_CTX_free(context);
    return hello;
}

// Nobody: the address refused the connection (nothing listens there).
enum class Speaks { Tls, SomethingElse, Unknown, Nobody };

// What answers at the daemon's address: a TLS server answers a client
// hello with a TLS record (a handshake or an alert); a plain gRPC server
// with an HTTP/2 frame or by hanging up.
Speaks probe(const Endpoint &endpoint)
{
    const QByteArray hello = clientHello();
    if (hello.isEmpty())
        return Speaks::Unknown;
    // A record's content type and the first byte of its version.
    const rtl::FirstReply reply =
        rtl::ReadFirstReply(endpoint.unixPath, endpoint.host, endpoint.port, hello, 2, kProbeTimeout);
    switch (reply.status) {
    case rtl::FirstReply::Status::Replied: {
        const auto byte = [&reply](int i) { return static_cast<unsigned char>(reply.bytes.at(i)); };
        return (byte(0) == 0x15 || byte(0) == 0x16) && byte(1) == 0x03 ? Speaks::Tls : Speaks::SomethingElse;
    }
    case rtl::FirstReply::Status::HungUp:
        return Speaks::SomethingElse;
    case rtl::FirstReply::Status::Silent:
    case rtl::FirstReply::Status::Failed:
        return reply.bytes.isEmpty() ? Speaks::Unknown : Speaks::SomethingElse;
    case rtl::FirstReply::Status::Refused:
        return Speaks::Nobody;
    case rtl::FirstReply::Status::NotConnected:
        break;
    }
    return Speaks::Unknown;
}

// Calls that only read (or, like a login, may simply be made again): sent
// once more when the connection broke while they ran.
bool repeatable(const QString &method)
{
    for (const QString &name : {u"BuscarFechaServidor"_s, u"DiviPol"_s, u"Set_Appserver"_s, u"ProgramLogin"_s}) {
        if (rtl::SameText(method, name))
            return true;
    }
    return false;
}

// What a person can do about a TLS connection that did not come up, from
// the transport's text (kept beside it); empty for other failures.
QString tlsAdvice(const QString &message, const RemoteAppServerOptions &options)
{
    const QString where = u" (sección ["_s + kSettingsSection + u"] de "_s + connectionsIniPath() + u')';
    if (message.contains(u"certificate verify failed"_s)) {
        return u"su certificado no lo firmó la autoridad de TLS_CA_File ("_s + options.caCertificateFile
            + u"): revise TLS_CA_File"_s + where;
    }
    static const QRegularExpression peerName(u"Peer name (\\S+) is not in peer certificate"_s);
    if (const QRegularExpressionMatch match = peerName.match(message); match.hasMatch()) {
        return u"su certificado no es para el nombre "_s + match.captured(1)
            + u": indique en TLS_Server_Name el nombre que lleva el certificado"_s + where
            + u", o conéctese con ese nombre"_s;
    }
    for (const QString &cut : {u"Endpoint read failed"_s, u"Broken pipe"_s, u"Connection reset"_s,
                               u"certificate required"_s, u"handshake failure"_s}) {
        if (!message.contains(cut, Qt::CaseInsensitive))
            continue;
        if (options.clientCertificateFile.isEmpty()) {
            return u"cortó la conexión al cifrarla; si exige un certificado de cliente, indíquelo en TLS_Cert_File "
                   u"y TLS_Key_File"_s + where;
        }
        return u"cortó la conexión al cifrarla; revise que el certificado de cliente de TLS_Cert_File ("_s
            + options.clientCertificateFile + u") lo firme la autoridad que el servidor acepta"_s + where;
    }
    return QString();
}

} // namespace

RemoteAppServerOptions RemoteAppServerOptions::fromInstallation()
{
    return fromIniFile(connectionsIniPath());
}

RemoteAppServerOptions RemoteAppServerOptions::fromIniFile(const QString &fileName)
{
    const rtl::TIniFile ini(fileName);
    const QDir folder = QFileInfo(fileName).absoluteDir();
    const auto file = [&](const QString &key) {
        const QString name = rtl::Trim(ini.ReadString(kSettingsSection, key, QString()));
        return name.isEmpty() || QFileInfo(name).isAbsolute() ? name : folder.filePath(name);
    };
    RemoteAppServerOptions options;
    options.caCertificateFile = file(u"TLS_CA_File"_s);
    options.tlsServerName = rtl::Trim(ini.ReadString(kSettingsSection, u"TLS_Server_Name"_s, QString()));
    options.clientCertificateFile = file(u"TLS_Cert_File"_s);
    options.clientKeyFile = file(u"TLS_Key_File"_s);
    const QString plain = rtl::Trim(ini.ReadString(kSettingsSection, u"Allow_Plain"_s, QString()));
    if (!plain.isEmpty() && plain != u"0" && plain != u"1") {
        throw rtl::Exception(u"El valor Allow_Plain="_s + plain + u" de la sección ["_s + kSettingsSection
                             + u"] del archivo "_s + fileName + u" debe ser 0 o 1"_s);
    }
    options.allowPlainText = plain == u"1";
    return options;
}

struct RemoteAppServer::Channel
{
    QString address;
    Endpoint endpoint;
    RemoteAppServerOptions options;
    bool tls = false;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<pb::AppServer::Stub> stub;
    std::string session;
    // What a dropped session is set up again with; in memory only, never
    // logged: the arguments of the last "Set_Appserver" and the login array
    // of the last accepted "ProgramLogin".
    std::optional<VariantArray> appServer;
    std::optional<Variant> login;
    // The new login after a drop was refused.
    bool ended = false;
    // The call now sent is sent again after its connection broke.
    bool resending = false;

    // The failure of a call as the module sees it.
    [[noreturn]] void raise(const grpc::Status &status, std::chrono::milliseconds timeout) const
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

    // A TLS proxy and a plain daemon (or the other way round) never get a
    // channel up; this says so instead of the transport's riddle. Answers
    // what the address speaks.
    Speaks checkBothSpeakTheSame() const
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

    // Waits up to connectTimeout for the channel to be up; false when it
    // is not. When the channel failed to connect and nothing listens at the
    // address (the daemon is gone), false at once: the lost connection is
    // said when the channel knows it, not after the timeout. Only a call
    // sent again after a break waits for a daemon that may be restarting.
    bool waitForChannel() const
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
                    deadline = std::min(deadline, std::chrono::system_clock::now()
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

    void openSession()
    {
        pb::OpenSessionReply reply;
        const grpc::Status status = send(
            [&](grpc::ClientContext &context) {
                return stub->OpenSession(&context, pb::OpenSessionRequest(), &reply);
            },
            options.sessionTimeout);
        if (!status.ok())
            raise(status, options.sessionTimeout);
        session = reply.session();
    }

    void closeSession() noexcept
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

    // "Procesar" sends thousands of notices in one call: it gets its own
    // bound, by default none.
    std::chrono::milliseconds timeoutFor(const QString &method) const
    {
        return rtl::SameText(method, u"Procesar"_s) ? options.processTimeout : options.invokeTimeout;
    }

    grpc::Status invokeOnce(const QString &method, VariantArray &args, Variant &result)
    {
        pb::InvokeRequest request;
        request.set_session(session);
        request.set_method(method.toStdString());
        appserver::proto::encodeArgs(args, request.mutable_args());
        pb::InvokeReply reply;
        const grpc::Status status = send(
            [&](grpc::ClientContext &context) { return stub->Invoke(&context, request, &reply); },
            timeoutFor(method));
        if (status.ok()) {
            result = appserver::proto::decodeVariant(reply.result());
            args = appserver::proto::decodeArgs(reply.args());
        }
        return status;
    }

    // A step of logging in again that was not answered: the next call tries again.
    [[noreturn]] void notAnswered(const grpc::Status &status)
    {
        session.clear();
        if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED)
            throw rtl::Exception(kSessionEnded + u" otra vez al reanudarla; inténtelo de nuevo"_s);
        raise(status, options.invokeTimeout);
    }

    // A new session after a drop: set up and logged in as the old one was.
    // Its answers (a new session number among them) are not the caller's.
    void logInAgain()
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

    // Runs `attempt` (one call on the current session) until it is
    // answered: at most once more on a new session when the daemon no
    // longer knows this one (the call did not run), and at most once more
    // when the connection broke while it ran and it may be repeated.
    template<typename Attempt>
    void run(const QString &what, bool mayRepeat, bool isLogin, std::chrono::milliseconds timeout, Attempt attempt)
    {
        bool reopened = false;
        bool repeated = false;
        resending = false;
        for (;;) {
            if (session.empty()) {
                if (ended && !isLogin)
                    throw rtl::Exception(kSessionEnded + u"; vuelva a abrir el programa para iniciar otra"_s);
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
                    throw rtl::Exception(kSessionEnded + u" otra vez al reanudarla; inténtelo de nuevo"_s);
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

RemoteAppServer::RemoteAppServer(const QString &address, RemoteAppServerOptions options)
    : m_address(address.trimmed())
    , m_channel(std::make_unique<Channel>())
{
    Channel &c = *m_channel;
    c.address = m_address;
    c.endpoint = endpointOf(m_address);
    c.options = std::move(options);
    c.tls = !c.options.caCertificateFile.isEmpty();
    if (!c.tls && !c.endpoint.onThisComputer()) {
        if (!c.options.allowPlainText) {
            throw rtl::Exception(u"El servidor de aplicaciones en "_s + m_address
                                 + u" está en otro computador y la conexión no usa TLS: el inicio de sesión cruzaría "
                                   u"la red sin cifrar. Indique la autoridad certificadora (TLS_CA_File) en la sección ["_s
                                 + kSettingsSection + u"] de "_s + connectionsIniPath()
                                 + u", o Allow_Plain=1 para aceptarlo así."_s);
        }
        qWarning("Conexión sin cifrar con el servidor de aplicaciones en %s (Allow_Plain): el inicio de sesión "
                 "cruza la red en claro",
                 qUtf8Printable(m_address));
    }

    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(kMaxReplyBytes);
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kInitialReconnectBackoffMs);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
    // Each proxy reconnects on its own schedule, not on one shared with
    // another proxy's failed channel to the same address.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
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

void RemoteAppServer::closeSession() noexcept
{
    m_channel->closeSession();
    m_channel->login.reset();
    m_channel->appServer.reset();
}

variant::Variant RemoteAppServer::Invoke(const QString &method, variant::VariantArray &args)
{
    Channel &c = *m_channel;
    const bool isLogin = rtl::SameText(method, u"ProgramLogin"_s);
    const VariantArray sent = args;
    Variant result;
    c.run(method, repeatable(method), isLogin, c.timeoutFor(method), [&] {
        VariantArray attemptArgs = sent;
        const grpc::Status status = c.invokeOnce(method, attemptArgs, result);
        if (status.ok())
            args = std::move(attemptArgs);
        return status;
    });
    if (isLogin) {
        // A refused login leaves the server's session logged out.
        if (result.toInteger() == 0 && !sent.empty()) {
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

template <typename Packet>
Packet RemoteAppServer::fetch(const QString &providerName, const QString &commandText, const data::TParams &params)
{
    Channel &c = *m_channel;
    Packet packet;
    QString malformed;
    c.run(u"GetRecords "_s + providerName, true, false, c.options.getRecordsTimeout, [&] {
        pb::GetRecordsRequest request;
        request.set_session(c.session);
        request.set_provider(providerName.toStdString());
        request.set_command_text(commandText.toStdString());
        appserver::proto::encodeParams(params, request.mutable_params());
        return c.send(
            [&](grpc::ClientContext &context) {
                // Each piece is decoded as it comes, while the daemon reads the next.
                packet = Packet();
                malformed.clear();
                const std::unique_ptr<grpc::ClientReader<pb::GetRecordsReply>> reader =
                    c.stub->GetRecords(&context, request);
                pb::GetRecordsReply reply;
                while (reader->Read(&reply)) {
                    if (!malformed.isEmpty())
                        continue;
                    try {
                        appserver::proto::decodeRecordPacket(reply.records(), packet);
                    } catch (const rtl::Exception &e) {
                        malformed = e.Message();
                        context.TryCancel();
                    }
                }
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
