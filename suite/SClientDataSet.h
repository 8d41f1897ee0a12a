#pragma once

#include "platform/com/AppServer.h"
#include "platform/data/ClientDataSet.h"

#include <QString>

namespace suite {

// The suite's client dataset fed by a provider of the application server.
// Opening asks RemoteServer for ProviderName's packet with CommandText (or,
// when empty, the SQL lines joined with "\r\n") and Params.
class SClientDataSet : public data::TClientDataSet
{
    Q_OBJECT

public:
    explicit SClientDataSet(QObject *owner = nullptr);

    // The application server the provider lives on; not owned.
    com::IAppServer *RemoteServer() const { return m_remoteServer; }
    void setRemoteServer(com::IAppServer *server) { m_remoteServer = server; }

    // The statement as lines; the command text is the lines joined with
    // "\r\n" and ends with one.
    const QStringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &lines);

    int Company() const { return m_company; }
    void setCompany(int company) { m_company = company; }
    bool SAuditFields() const { return m_auditFields; }
    void setSAuditFields(bool value) { m_auditFields = value; }

protected:
    data::DataPacket fetchDataPacket() override;

private:
    com::IAppServer *m_remoteServer = nullptr;
    QStringList m_sql;
    int m_company = 0;
    bool m_auditFields = false;
};

} // namespace suite
