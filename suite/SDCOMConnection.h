// SDCOMConnection, the suite's connection to its application server: the daemon for "DCOM", in-process otherwise.
#pragma once

#include "platform/com/AppServer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace suite {

// The suite's connection to its application server. Protocol "DCOM": the
// remote daemon at ComputerName ("host:port" or "unix:/path"), through
// RemoteAppServer with the installation's TLS settings (section
// [ServidorAplicaciones] of Conexiones.ini, read on Open); any other
// protocol: the server class created in-process
// (the local class "VIrAraduBD.VIrAradu"), whose factory the host installs
// (setLocalServerFactory), since the module never links the server itself.
//
// AppServer() is the late-bound server object while Connected; it raises
// rtl::Exception ("La conexión con el servidor de aplicaciones no está
// abierta") when not connected. A connection belongs to the thread that
// connected it.
class SDCOMConnection : public QObject
{
    Q_OBJECT

public:
    using LocalServerFactory = std::function<std::unique_ptr<com::IAppServer>()>;

    explicit SDCOMConnection(QObject *owner = nullptr);
    ~SDCOMConnection() override;

    // The platform connection's settings.
    const QString &ComputerName() const { return m_computerName; }
    void setComputerName(const QString &name) { m_computerName = name; }
    const QString &ServerGUID() const { return m_serverGuid; }
    void setServerGUID(const QString &guid) { m_serverGuid = guid; }
    const QString &ServerName() const { return m_serverName; }
    void setServerName(const QString &name) { m_serverName = name; }
    // The component's own identifiers and the public key token.
    const QString &ClassGUID() const { return m_classGuid; }
    void setClassGUID(const QString &guid) { m_classGuid = guid; }
    const QString &ProgID() const { return m_progId; }
    void setProgID(const QString &progId) { m_progId = progId; }
    const QString &PublicKeyToken() const { return m_publicKeyToken; }
    void setPublicKeyToken(const QString &token) { m_publicKeyToken = token; }
    // "DCOM" or anything else (see the class comment).
    const QString &Protocol() const { return m_protocol; }
    void setProtocol(const QString &protocol) { m_protocol = protocol; }

    bool Connected() const { return m_server != nullptr; }
    void setConnected(bool connected);
    void Open();
    void Close();
    com::IAppServer &AppServer() const;

    // How the in-process server class is made; set once by the host program
    // (or a test) before the first non-DCOM connection.
    static void setLocalServerFactory(LocalServerFactory factory);

Q_SIGNALS:
    void afterConnect();
    void afterDisconnect();

private:
    QString m_computerName;
    QString m_serverGuid;
    QString m_serverName;
    QString m_classGuid;
    QString m_progId;
    QString m_publicKeyToken;
    QString m_protocol;
    std::unique_ptr<com::IAppServer> m_server;
};

} // namespace suite
