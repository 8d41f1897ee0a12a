// The worker thread's login and "Procesar" on a connection of its own, with the answer's text and counts kept.
#include "ThLiquidador.h"

#include "platform/com/LoginRequest.h"
#include "platform/com/RunCounts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace {

// Logs in to the application server and runs "Procesar" there from a worker thread, over a
// connection that no other thread shares. The constructor copies the session globals, Execute
// creates and tears down the connection, and Liquidar does the work between. One argument array
// serves both remote calls, so what the login writes into it is still there for the run. The
// results stay in plain members without a lock, so they should be read only once the thread has
// finished.
QString textOf(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : value.toString();
}

// Any other protocol takes the second set of server names and an additional "Set_Appserver" call
// in Liquidar.
const QString kRemoteProtocol = u"DCOM"_s;
const QString kThreadError = u"Error en la ejecución del hilo de Liquidación: "_s;

} // namespace

TThLiquidador::TThLiquidador(bool pBoSusp)
    : rtl::TThread(pBoSusp)
{
    m_sesion.protocolo = gStProtocolo;
    m_sesion.aliasCnx = gStAliasCnx;
    m_sesion.parSrv = gStParSrv;
    m_sesion.codiUsua = gStCodiUsua;
    m_sesion.passUsua = gStPassUsua;
    m_sesion.tipoUsuario = gStTipoUsuario;
    m_sesion.codiEmpr = gStCodiEmpr;
    m_sesion.nombProg = gStNombProg;
    m_sesion.dirIP = gStDirIP;
    m_sesion.serverGUID = gStServerGUID;
    m_sesion.serverName = gStServerName;
    m_sesion.serverGUIDNet = gStServerGUIDNet;
    m_sesion.serverNameNet = gStServerNameNet;
    m_sesion.publicKeyToken = gStPublicKeyToken;
    // Starting comes after the copies, so Execute cannot see a half-filled session. A caller with
    // input to pass asks for a suspended thread, calls SetDataIn and then starts it.
    if (!pBoSusp)
        Start();
}

// Destroying the object during a run blocks the caller until Execute has returned.
TThLiquidador::~TThLiquidador()
{
    // Execute uses the members below: the thread ends before they go.
    WaitFor();
}

void TThLiquidador::SetDataIn(const Variant &pDataIn)
{
    FDataIn = pDataIn;
}

void TThLiquidador::Execute()
{
    // Created, used and released inside Execute, so the connection's whole life is on the worker
    // thread.
    FDcomCnction = std::make_unique<suite::SDCOMConnection>();
    try {
        Liquidar();
    } catch (rtl::Exception &error) {
        // Each way out closes and releases the connection before marking the thread as terminated,
        // and only then lets an error leave.
        FDcomCnction->Close();
        FDcomCnction.reset();
        Terminate();
        // A new rtl::Exception is thrown, so a more specific type is lost and only its message
        // survives behind the prefix.
        throw rtl::Exception(kThreadError + error.Message());
    } catch (...) {
        FDcomCnction->Close();
        FDcomCnction.reset();
        Terminate();
        throw;
    }
    FDcomCnction->Close();
    FDcomCnction.reset();
    Terminate();
}

void TThLiquidador::Liquidar()
{
    const Sesion &s = m_sesion;
    // Everything the login needs is checked before anything goes to the
    // server: a company that is no number fails here.
    const com::LoginRequest request{.alias = s.aliasCnx,
                                    .userCode = s.codiUsua,
                                    .password = s.passUsua,
                                    .userType = s.tipoUsuario,
                                    .company = rtl::StrToInt(s.codiEmpr),
                                    .programCode = s.nombProg,
                                    .address = s.dirIP,
                                    .protocol = s.protocolo};
    VariantArray args = request.callArgs();

    suite::SDCOMConnection &connection = *FDcomCnction;
    const bool remote = s.protocolo == kRemoteProtocol;
    // Closed first, so the settings that follow are applied to a connection that is not open.
    connection.Close();
    connection.setProtocol(s.protocolo);
    connection.setComputerName(s.parSrv);
    connection.setServerGUID(s.serverGUID);
    connection.setServerName(s.serverName);
    connection.setClassGUID(QString());
    connection.setProgID(QString());
    connection.setPublicKeyToken(QString());
    // Here the computer name is emptied and the server travels in "Set_Appserver" instead, while
    // the GUID and the name fill both the server and the class properties.
    if (!remote) {
        connection.setComputerName(QString());
        connection.setServerGUID(s.serverGUIDNet);
        connection.setServerName(s.serverNameNet);
        connection.setClassGUID(s.serverGUIDNet);
        connection.setProgID(s.serverNameNet);
        connection.setPublicKeyToken(s.publicKeyToken);
    }
    connection.Open();

    com::IAppServer &server = connection.AppServer();
    if (!remote) {
        VariantArray appServer{Variant::fromOleStr(s.protocolo), Variant::fromOleStr(s.parSrv)};
        // Sent before the login, so the server knows the protocol and the machine by the time
        // "ProgramLogin" arrives.
        server.Invoke(u"Set_Appserver"_s, appServer);
    }
    // Anything but 0 is a refusal, and its text is read from the same arguments after the call.
    // Execute then puts its own prefix in front of this message.
    if (server.Invoke(u"ProgramLogin"_s, args).toInteger() != 0)
        throw rtl::Exception(u"Error al iniciar sesión: "_s + com::LoginRequest::errorText(args));

    // The error text of the login goes on to "Procesar" as it came back.
    args[0] = FDataIn;
    // Goes out as an empty array and is read after the call as the run's counts.
    args[1] = Variant::createArray(0);
    const Variant result = server.Invoke(u"Procesar"_s, args);
    // A result other than 0 raises nothing here: it is kept with the error text for whoever
    // started the thread to judge.
    FInResultado = result.toInteger();
    FErrores = textOf(args[2]);
    // A server that sends fewer counts leaves these unknown.
    com::RunCounts counts;
    if (com::RunCounts::fromArgs(args[1], counts)) {
        FInProcesados = counts.processed;
        FBoDetenido = counts.stopped;
    }
}
