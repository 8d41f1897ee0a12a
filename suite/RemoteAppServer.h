// RemoteAppServer, the IAppServer of the daemon over gRPC, with its TLS options and the refusal of plain network links.
#pragma once

#include "platform/com/AppServer.h"

#include <QString>

#include <chrono>
#include <memory>

namespace suite {

struct RemoteAppServerOptions
{
    // PEM file of the certificate authority that signed the daemon's
    // certificate: the connection uses TLS and verifies the daemon when set.
    QString caCertificateFile;
    // The name the daemon's certificate must carry, when it differs from the
    // host of the address (e.g. connecting to 127.0.0.1 with a certificate
    // for "localhost").
    QString tlsServerName;
    // The client's own certificate and private key (PEM), for a daemon that
    // asks for one; both or neither. The key file must be readable by its
    // owner only.
    QString clientCertificateFile;
    QString clientKeyFile;
    // Without TLS a daemon that is neither on a unix socket nor on loopback
    // is refused: logins would cross the network in clear. This lets it
    // through, with a warning.
    bool allowPlainText = false;
    // How long one call may take before it fails. "Procesar" sends
    // thousands of notices in one call: it gets processTimeout, by default
    // none (zero); a daemon that goes away still ends the call.
    std::chrono::milliseconds invokeTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds processTimeout = std::chrono::milliseconds::zero();
    std::chrono::milliseconds getRecordsTimeout = std::chrono::seconds(60);
    // Opening and closing the session.
    std::chrono::milliseconds sessionTimeout = std::chrono::seconds(30);
    // How long a call waits for the daemon to be reachable before it fails:
    // a restarted daemon's socket is missing for a moment.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(5);

    // The installation's settings: section [ServidorAplicaciones] of
    // Conexiones.ini (TLS_CA_File, TLS_Server_Name, TLS_Cert_File,
    // TLS_Key_File, Allow_Plain); files named relative to the settings file
    // live beside it. Defaults when the section is missing.
    static RemoteAppServerOptions fromInstallation();
    static RemoteAppServerOptions fromIniFile(const QString &fileName);
};

// The application server daemon (zelmar-appserverd) as the module reaches
// it. The address is "host:port", "host" (port kDefaultPort) or
// "unix:/path/sock". The session opens on the first call and closes with
// the proxy.
//
// A session the daemon dropped (restart, idle timeout) is opened again and
// logged in again, once, with the login array of the last accepted
// "ProgramLogin" (kept in memory only). The call that found the session
// gone had not run, so it is sent again. A call cut off while it ran (the
// connection to the daemon broke under it) is sent again only when it reads
// (GetRecords, "BuscarFechaServidor", "DiviPol", "Set_Appserver",
// "ProgramLogin"); any other ("EjecutarSQL", "Procesar") may have done its
// work, so it fails with com::ECallCut, "Se perdió la conexión con el
// servidor de aplicaciones en ADDRESS durante METHOD; no se sabe si la
// operación se completó: ". When the new login is refused, that call and every later one
// fail with "La sesión con el servidor de aplicaciones terminó; ..." until
// the next "ProgramLogin" of the caller's own.
//
// Other failures raise rtl::Exception: the daemon's refusals with its own
// text; transport failures with "No se pudo conectar con el servidor de
// aplicaciones en ADDRESS: " and the transport's message (or what the
// address speaks when it is TLS and the proxy is not, or the other way
// round), or "El servidor de aplicaciones en ADDRESS no respondió a tiempo"
// after the call's deadline. Like a database connection, one proxy is used
// by one thread at a time.
class RemoteAppServer : public com::IAppServer
{
public:
    static constexpr int kDefaultPort = 50051;

    // Raises rtl::Exception when the address needs TLS and none is set up,
    // or a certificate or key cannot be read or is open to others.
    explicit RemoteAppServer(const QString &address, RemoteAppServerOptions options = {});
    ~RemoteAppServer() override;
    RemoteAppServer(const RemoteAppServer &) = delete;
    RemoteAppServer &operator=(const RemoteAppServer &) = delete;

    variant::Variant Invoke(const QString &method, variant::VariantArray &args) override;
    data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                const data::TParams &params) override;
    data::ColumnPacket GetColumns(const QString &providerName, const QString &commandText,
                                  const data::TParams &params) override;

    const QString &address() const { return m_address; }
    bool hasSession() const;
    // Whether the connection is encrypted (and the daemon verified).
    bool usesTls() const;
    // Closes the session now (the next call opens another); never raises.
    void closeSession() noexcept;

private:
    struct Channel;

    // One GetRecords call, its pieces decoded as they come.
    template<typename Packet>
    Packet fetch(const QString &providerName, const QString &commandText, const data::TParams &params);

    QString m_address;
    std::unique_ptr<Channel> m_channel;
};

} // namespace suite
