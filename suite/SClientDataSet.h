// SClientDataSet, the suite's client dataset fed by a provider of the application server.
#pragma once

#include "SDCOMConnection.h"

#include "platform/com/AppServer.h"
#include "platform/data/ClientDataSet.h"

#include <QPointer>
#include <QString>

namespace suite {

// The suite's client dataset fed by a provider of the application server.
// Opening asks the server for ProviderName's packet with CommandText (or,
// when empty, the SQL lines joined with "\r\n") and Params.
//
// The server is the one its RemoteServer connection holds at that moment,
// so a connection closed and opened again serves the dataset's next open
// with its new server; while the connection is closed, opening raises the
// connection's "not open" error. A dataset with no connection may be given
// a server object directly (AppServer), which its caller keeps alive.
class SClientDataSet : public data::TClientDataSet
{
    Q_OBJECT

public:
    explicit SClientDataSet(QObject *owner = nullptr);

    // The connection the provider is reached through; not owned, forgotten
    // when the connection is destroyed.
    SDCOMConnection *RemoteServer() const { return m_remoteServer; }
    void setRemoteServer(SDCOMConnection *connection) { m_remoteServer = connection; }
    // A server object used when there is no RemoteServer; not owned.
    com::IAppServer *AppServer() const { return m_appServer; }
    void setAppServer(com::IAppServer *server) { m_appServer = server; }

    // The statement as lines; the command text is the lines joined with
    // "\r\n" and ends with one.
    const QStringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &lines);

    int Company() const { return m_company; }
    void setCompany(int company) { m_company = company; }
    bool SAuditFields() const { return m_auditFields; }
    void setSAuditFields(bool value) { m_auditFields = value; }

protected:
    data::ColumnPacket fetchColumns() override;

private:
    QPointer<SDCOMConnection> m_remoteServer;
    com::IAppServer *m_appServer = nullptr;
    QStringList m_sql;
    int m_company = 0;
    bool m_auditFields = false;
};

} // namespace suite
