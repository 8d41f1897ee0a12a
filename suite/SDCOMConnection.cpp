// Connecting to the daemon or to the in-process class the host installed, and the factory kept for worker threads.
#include "SDCOMConnection.h"

#include "RemoteAppServer.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace suite {

namespace {

const QString kRemoteProtocol = u"DCOM"_s;

// The host installs the factory once on its user-interface thread, but a
// worker thread connects too: the lock keeps that read defined.
struct LocalServerClass
{
    std::mutex mutex;
    SDCOMConnection::LocalServerFactory factory;
};

LocalServerClass &localServerClass()
{
    static LocalServerClass instance;
    return instance;
}

SDCOMConnection::LocalServerFactory installedFactory()
{
    LocalServerClass &local = localServerClass();
    const std::lock_guard lock(local.mutex);
    // The copy is taken under the lock but called after its release, so a factory may itself
    // install another without deadlock.
    return local.factory;
}

} // namespace

SDCOMConnection::SDCOMConnection(QObject *owner)
    : QObject(owner)
{
}

SDCOMConnection::~SDCOMConnection()
{
    // No afterDisconnect here: whoever listens may be half destroyed already.
    m_server.reset();
}

void SDCOMConnection::setLocalServerFactory(LocalServerFactory factory)
{
    LocalServerClass &local = localServerClass();
    const std::lock_guard lock(local.mutex);
    local.factory = std::move(factory);
}

void SDCOMConnection::setConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void SDCOMConnection::Open()
{
    if (Connected())
        return;
    std::unique_ptr<com::IAppServer> server;
    // The match is exact and case-sensitive: "dcom" or an empty protocol takes the in-process
    // branch.
    if (m_protocol == kRemoteProtocol) {
        const QString address = rtl::Trim(m_computerName);
        if (address.isEmpty())
            throw rtl::Exception(u"No se indicó el computador del servidor de aplicaciones"_s);
        server = std::make_unique<RemoteAppServer>(address, RemoteAppServerOptions::fromInstallation());
    } else {
        const LocalServerFactory factory = installedFactory();
        if (factory)
            server = factory();
        // Covers both no factory installed and a factory that returned null.
        if (!server) {
            const QString className = m_progId.isEmpty() ? m_serverName : m_progId;
            throw rtl::Exception(u"La clase local del servidor de aplicaciones "_s
                                 + (className.isEmpty() ? QString() : className + u" "_s)
                                 + u"no está instalada en este computador"_s);
        }
    }
    // Stored only once creation succeeded, so a throw above leaves the connection closed and
    // unsignalled. Listeners of afterConnect can already use AppServer().
    m_server = std::move(server);
    Q_EMIT afterConnect();
}

void SDCOMConnection::Close()
{
    if (!Connected())
        return;
    // Destroyed before the signal, so listeners see Connected() false and AppServer() throws.
    m_server.reset();
    Q_EMIT afterDisconnect();
}

com::IAppServer &SDCOMConnection::AppServer() const
{
    if (!m_server)
        throw rtl::Exception(u"La conexión con el servidor de aplicaciones no está abierta"_s);
    return *m_server;
}

} // namespace suite
