// The suite's session globals (protocol, alias, user, company, session number) and a snapshot of them.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The session globals of the suite's base package. Written by the module's
// load entry point (the host's values and the server constants) and by the
// base form's login; read by the process form and, read-only while a run is
// in progress, by its worker thread. Module-level state by design: the
// system names these globals.

// Written by the load call.
extern QString gStProtocolo;
extern QString gStAliasCnx;
extern QString gStParSrv;
extern QString gStParUsu;
extern QString gStParPas;
extern QString gStParEmp;
extern QString gStParHpv;
extern std::unique_ptr<QStringList> gSlParams;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;

// Written by the process form.
extern QString gStNombProg;

// Filled by the base form from the session when it logs in.
extern QString gStCodiUsua;
extern QString gStPassUsua;
extern QString gStCodiEmpr;
extern QString gStTipoUsuario;
extern QString gStDirIP;
extern std::int32_t gInSessionID;

// Every session global above as it stands when made; restore() puts them
// back, so that a load that fails half way leaves the session of the module
// already loaded (its form and worker thread read them) as it was.
class SessionGlobalsSnapshot
{
public:
    SessionGlobalsSnapshot();
    void restore();

private:
    QString m_protocolo, m_aliasCnx, m_parSrv, m_parUsu, m_parPas, m_parEmp, m_parHpv;
    std::unique_ptr<QStringList> m_params;
    QString m_versionCliente, m_fechaCliente;
    QString m_serverGUID, m_serverName, m_serverGUIDNet, m_serverNameNet, m_publicKeyToken;
    QString m_nombProg;
    QString m_codiUsua, m_passUsua, m_codiEmpr, m_tipoUsuario, m_dirIP;
    std::int32_t m_sessionID = 0;
};
