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
