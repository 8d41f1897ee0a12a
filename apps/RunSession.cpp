// The session of zelmar-run's commands and zelmar-avisos: the file and its options, the login, the company.
#include "RunSession.h"

#include "LocalServerClass.h"

#include "suite/FrmFormaProcesos.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"

#include "platform/rtl/Numbers.h"
#include "platform/rtl/PrivateFiles.h"
#include "platform/rtl/Strings.h"
#include "platform/variant/Variant.h"

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace zelmar_run {

namespace {

// Takes a command from a session file to a logged-in connection with its company checked. The
// settings are read and overridden, the company is turned into a number, the login yields a
// session number, and the companies open to the user confirm the choice. openRunSession chains
// these steps for callers that need just the company. Failures on this path are raised as
// SessionError, so callers can tell a bad session from other errors.
const QString kRemoteProtocol = u"DCOM"_s;

} // namespace

HostSession sessionOf(const QString &sessionFile, const HostSessionOverrides &overrides)
{
    HostSession session;
    try {
        session = HostSession::fromIniFile(sessionFile);
    } catch (const rtl::Exception &e) {
        throw SessionError(e.Message());
    }
    // Applied after the file is read, so a value given on the command line wins over the stored
    // one.
    overrides.applyTo(session);
    return session;
}

std::int32_t companyOf(const HostSession &session, const QString &sessionFile, const HostSessionOverrides &overrides)
{
    std::int32_t company = 0;
    if (!rtl::TryStrToInt(rtl::Trim(session.empresa), company)) {
        // Names the source of the bad value, the option or the file, so the user knows which to
        // correct.
        const QString where = overrides.empresa ? u"--empresa"_s
                                                : u"Empresa de la sección [Sesion] del archivo "_s + sessionFile;
        throw SessionError(u"La empresa no es un número entero: '"_s + session.empresa + u"' ("_s + where + u')');
    }
    return company;
}

com::LoginRequest loginRequestOf(const HostSession &session, std::int32_t company)
{
    const com::LoginRequest request{.alias = session.alias,
                                    .userCode = session.usuario,
                                    .password = session.password,
                                    .company = company,
                                    .address = suite::loginAddress(),
                                    .protocol = session.protocolo};
    return request;
}

// Opens the connection, logs in and returns the server's session number. On SessionError or
// rtl::Exception the connection is closed before the error goes on, so the caller does not keep
// one that is open but not logged in.
std::int32_t connectAndLogin(suite::SDCOMConnection &connection, const HostSession &session, std::int32_t company)
{
    const bool remote = session.protocolo == kRemoteProtocol;
    connection.setProtocol(session.protocolo);
    // Just the remote protocol connects to a named machine; otherwise the name is empty and the
    // server value is passed on by Set_Appserver below, before the login.
    connection.setComputerName(remote ? session.servidor : QString());
    try {
        connection.Open();
        com::IAppServer &server = connection.AppServer();
        if (!remote) {
            VariantArray appServer{Variant::fromOleStr(session.protocolo), Variant::fromOleStr(session.servidor)};
            server.Invoke(u"Set_Appserver"_s, appServer);
        }
        VariantArray login = loginRequestOf(session, company).callArgs();
        // The call writes into `login`: the error text is taken from it on failure, the session
        // data from its second element on success.
        if (server.Invoke(u"ProgramLogin"_s, login).toInteger() != 0)
            throw SessionError(u"Error al iniciar sesión: "_s + com::LoginRequest::errorText(login));
        com::LoginAnswer answer;
        if (!com::LoginAnswer::fromArgs(login[1], answer))
            throw SessionError(u"El servidor de aplicaciones no devolvió los datos de la sesión"_s);
        return answer.sessionNumber;
    } catch (const SessionError &) {
        connection.Close();
        throw;
    } catch (const rtl::Exception &e) {
        connection.Close();
        throw SessionError(e.Message());
    }
}

void openCompanies(suite::SClientDataSet &companies, suite::SDCOMConnection &connection, const QString &user,
                   std::int32_t company)
{
    companies.setName(u"QryEmpresa"_s);
    companies.setProviderName(u"DtsPGnEmpre"_s);
    companies.setSQL(suite::companyStatement());
    companies.setRemoteServer(&connection);
    companies.Params().CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput).setAsString(user);
    companies.Open();
    // Besides checking the right to the company, a successful Locate leaves the cursor on its row,
    // and callers read the name from there.
    if (!companies.Locate(u"COD_EMPR"_s, Variant(company)))
        throw SessionError(u"El usuario "_s + user + u" no puede trabajar en la empresa "_s + QString::number(company));
}

RunCompany openRunSession(suite::SDCOMConnection &connection, const QString &sessionFile,
                          const HostSessionOverrides &overrides)
{
    const HostSession session = sessionOf(sessionFile, overrides);
    const std::int32_t company = companyOf(session, sessionFile, overrides);
    suite::SDCOMConnection::setLocalServerFactory([] { return LocalServerClass().CreateInstance(); });
    // The session number is dropped here; a caller that needs it calls connectAndLogin itself, as
    // the notice run does.
    connectAndLogin(connection, session, company);
    suite::SClientDataSet companies;
    openCompanies(companies, connection, rtl::Trim(session.usuario), company);
    // The name is taken out now because the dataset ends with this function, while the connection
    // stays open for the caller.
    return RunCompany{company, rtl::Trim(companies.FieldByName(u"NOM_EMPR"_s).AsString())};
}

// Turns the false answer into an exception, so a caller cannot go on to write into a folder that
// is not there.
void makeReportFolder(const QString &folder)
{
    if (!rtl::MakePrivatePath(folder))
        throw rtl::Exception(u"No se pudo crear la carpeta "_s + folder);
}

} // namespace zelmar_run
