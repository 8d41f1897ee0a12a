// The session globals' storage and the snapshot that puts them back.
#include "SessionGlobals.h"

// Defines the session's global variables and copies them out and back as one set. The snapshot's
// constructor takes the values as they stand and restore() writes the same ones back, so a
// variable added here must be added to both, or it keeps its newer value after a restore. Neither
// takes a lock, so no other thread may be using the globals while restore() runs.
QString gStProtocolo;
QString gStAliasCnx;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
std::unique_ptr<QStringList> gSlParams;
QString gStVersionCliente;
QString gStFechaCliente;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;

QString gStNombProg;

QString gStCodiUsua;
QString gStPassUsua;
QString gStCodiEmpr;
QString gStTipoUsuario;
QString gStDirIP;
std::int32_t gInSessionID = 0;

SessionGlobalsSnapshot::SessionGlobalsSnapshot()
    : m_protocolo(gStProtocolo)
    , m_aliasCnx(gStAliasCnx)
    , m_parSrv(gStParSrv)
    , m_parUsu(gStParUsu)
    , m_parPas(gStParPas)
    , m_parEmp(gStParEmp)
    , m_parHpv(gStParHpv)
    , m_params(gSlParams ? std::make_unique<QStringList>(*gSlParams) : nullptr)
    , m_versionCliente(gStVersionCliente)
    , m_fechaCliente(gStFechaCliente)
    , m_serverGUID(gStServerGUID)
    , m_serverName(gStServerName)
    , m_serverGUIDNet(gStServerGUIDNet)
    , m_serverNameNet(gStServerNameNet)
    , m_publicKeyToken(gStPublicKeyToken)
    , m_nombProg(gStNombProg)
    , m_codiUsua(gStCodiUsua)
    , m_passUsua(gStPassUsua)
    , m_codiEmpr(gStCodiEmpr)
    , m_tipoUsuario(gStTipoUsuario)
    , m_dirIP(gStDirIP)
    , m_sessionID(gInSessionID)
{
}

void SessionGlobalsSnapshot::restore()
{
    gStProtocolo = m_protocolo;
    gStAliasCnx = m_aliasCnx;
    gStParSrv = m_parSrv;
    gStParUsu = m_parUsu;
    gStParPas = m_parPas;
    gStParEmp = m_parEmp;
    gStParHpv = m_parHpv;
    // Copies the saved list instead of moving it out, so restore() can run more than once. The
    // list held until now is destroyed here, so a pointer or reference into it must not be used
    // afterwards.
    gSlParams = m_params ? std::make_unique<QStringList>(*m_params) : nullptr;
    gStVersionCliente = m_versionCliente;
    gStFechaCliente = m_fechaCliente;
    gStServerGUID = m_serverGUID;
    gStServerName = m_serverName;
    gStServerGUIDNet = m_serverGUIDNet;
    gStServerNameNet = m_serverNameNet;
    gStPublicKeyToken = m_publicKeyToken;
    gStNombProg = m_nombProg;
    gStCodiUsua = m_codiUsua;
    gStPassUsua = m_passUsua;
    gStCodiEmpr = m_codiEmpr;
    gStTipoUsuario = m_tipoUsuario;
    gStDirIP = m_dirIP;
    gInSessionID = m_sessionID;
}
