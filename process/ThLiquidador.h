// TThLiquidador, the worker thread that runs the process on the server without blocking the user interface.
#pragma once

#include "platform/rtl/Thread.h"
#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace suite {
class SDCOMConnection;
} // namespace suite

// Runs one contract-expiry process on the application server without
// blocking the user interface: its own connection, "ProgramLogin" with the
// session, then "Procesar" with DataIn; Resultado and Errores keep the
// server's answer. The form makes it suspended, sets DataIn, starts it,
// waits for Finished and then reads Resultado, Errores and FatalException.
//
// The session (alias, user, password, user type, company, program, address,
// protocol, server and the server class constants) is taken from the
// session globals when the thread is made, on the creating thread: the
// worker never reads them while the user interface may write them.
//
// An rtl::Exception that ends the work becomes the fatal error "Error en la
// ejecución del hilo de Liquidación: " + its message; other errors pass
// unchanged. A refused login is "Error al iniciar sesión: " + the server's
// text inside it.
class TThLiquidador final : public rtl::TThread
{
public:
    explicit TThLiquidador(bool pBoSusp);
    ~TThLiquidador() override;

    // A copy of the run's input array (DataIn of the form); set before Start.
    const variant::OleVariant &DataIn() const { return FDataIn; }
    void SetDataIn(const variant::Variant &pDataIn);

    // What "Procesar" answered; 0 and empty until it has answered.
    std::int32_t Resultado() const { return FInResultado; }
    const QString &Errores() const { return FErrores; }
    // Whether the run was stopped ("DetenerProceso") and how many employees
    // it had done; -1 when the server did not say.
    bool Detenido() const { return FBoDetenido; }
    std::int32_t Procesados() const { return FInProcesados; }

protected:
    void Execute() override;

private:
    struct Sesion
    {
        QString protocolo;
        QString aliasCnx;
        QString parSrv;
        QString codiUsua;
        QString passUsua;
        QString tipoUsuario;
        QString codiEmpr;
        QString nombProg;
        QString dirIP;
        QString serverGUID;
        QString serverName;
        QString serverGUIDNet;
        QString serverNameNet;
        QString publicKeyToken;
    };

    void Liquidar();

    // Exists only while Execute runs.
    std::unique_ptr<suite::SDCOMConnection> FDcomCnction;
    variant::OleVariant FDataIn;
    std::int32_t FInResultado = 0;
    QString FErrores;
    bool FBoDetenido = false;
    std::int32_t FInProcesados = -1;
    Sesion m_sesion;
};
