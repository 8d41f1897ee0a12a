// The session of zelmar-run's commands and zelmar-avisos: the file and its options, the login, the company.
#pragma once

#include "HostSession.h"

#include "platform/com/LoginRequest.h"
#include "platform/rtl/Exceptions.h"

#include <QString>

#include <cstdint>

namespace suite {
class SClientDataSet;
class SDCOMConnection;
} // namespace suite

namespace zelmar_run {

// A usage or session fault: no session file, a company that is not a
// number, no connection, a refused login. The commands answer status 2.
class SessionError : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

// The session as the host program takes it: the file, then the options.
// Raises SessionError when the file cannot be read.
HostSession sessionOf(const QString &sessionFile, const HostSessionOverrides &overrides);

// The session's Empresa as a number; SessionError, naming where it was read
// (the option, or the session file), when it is not one.
std::int32_t companyOf(const HostSession &session, const QString &sessionFile, const HostSessionOverrides &overrides);

// The login of `session` for `company` (its Empresa read as a number), from
// this machine's address, as the process form sends it.
com::LoginRequest loginRequestOf(const HostSession &session, std::int32_t company);

// Opens `connection` for the session's protocol (the daemon for "DCOM", else
// the server in-process) and logs in as the process form does. Answers the
// session number; raises SessionError with the reason, the connection closed.
std::int32_t connectAndLogin(suite::SDCOMConnection &connection, const HostSession &session, std::int32_t company);

// The companies `user` may work for (the provider "DtsPGnEmpre" with the
// process form's statement) opened in `companies`, positioned on `company`;
// SessionError when the user may not work for it.
void openCompanies(suite::SClientDataSet &companies, suite::SDCOMConnection &connection, const QString &user,
                   std::int32_t company);

// The login of a run without its list, for zelmar-run's other commands:
// the session file and options, the connection opened and logged in as the
// process form does, the company checked against the user's. Answers the
// company's code and name; raises rtl::Exception with the reason.
struct RunCompany
{
    std::int32_t code = 0;
    QString name;
};
RunCompany openRunSession(suite::SDCOMConnection &connection, const QString &sessionFile,
                          const HostSessionOverrides &overrides);

// The folder of a report the user named, and the missing ones above it, made
// owner-only (reports hold personal data); rtl::Exception when it cannot be.
void makeReportFolder(const QString &folder);

} // namespace zelmar_run
