// The in-process application-server class the host registers for the module, a VIrAraduServer over Servidor.ini.
#pragma once

#include "platform/com/ClassFactory.h"

// The in-process application-server class the host program offers the
// module: a new appserver::VIrAraduServer over the server's settings file
// (appserver::ServerConfig::defaultFile(), read for every instance so that
// a changed file counts from the next connection).
class LocalServerClass : public com::IClassFactory
{
public:
    std::unique_ptr<com::IAppServer> CreateInstance() override;
};
