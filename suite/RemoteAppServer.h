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
    // How long one call may take before it fails. "Procesar" sends
    // thousands of notices in one call: it gets processTimeout, by default
    // none (zero); a daemon that goes away still ends the call.
    std::chrono::milliseconds invokeTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds processTimeout = std::chrono::milliseconds::zero();
    std::chrono::milliseconds getRecordsTimeout = std::chrono::seconds(60);
    // Opening and closing the session.
    std::chrono::milliseconds sessionTimeout = std::chrono::seconds(30);
};

// The application server daemon (zelmar-appserverd) as the module reaches
// it. The address is "host:port", "host" (port kDefaultPort) or
// "unix:/path/sock". The session opens on the first call and closes with
// the proxy; a session the daemon no longer knows (expired, daemon
// restarted) fails that call with the daemon's text and the next call opens
// a new one, which needs a new "ProgramLogin".
//
// Failures raise rtl::Exception: the daemon's refusals with its own text;
// transport failures with "No se pudo conectar con el servidor de
// aplicaciones en ADDRESS: " and the transport's message, or "El servidor
// de aplicaciones en ADDRESS no respondió a tiempo" after the call's
// deadline. Like a database connection, one proxy is used by one thread at a
// time.
class RemoteAppServer : public com::IAppServer
{
public:
    static constexpr int kDefaultPort = 50051;

    explicit RemoteAppServer(const QString &address, RemoteAppServerOptions options = {});
    ~RemoteAppServer() override;
    RemoteAppServer(const RemoteAppServer &) = delete;
    RemoteAppServer &operator=(const RemoteAppServer &) = delete;

    variant::Variant Invoke(const QString &method, variant::VariantArray &args) override;
    data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                const data::TParams &params) override;

    const QString &address() const { return m_address; }
    bool hasSession() const;
    // Closes the session now (the next call opens another); never raises.
    void closeSession() noexcept;

private:
    struct Channel;

    QString m_address;
    std::unique_ptr<Channel> m_channel;
};

} // namespace suite
