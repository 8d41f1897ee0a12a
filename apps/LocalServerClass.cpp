// A new in-process server over the server's settings file, made for each connection the module opens.
#include "LocalServerClass.h"

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"

std::unique_ptr<com::IAppServer> LocalServerClass::CreateInstance()
{
    return std::make_unique<appserver::VIrAraduServer>(
        appserver::ServerConfig::fromIniFile(appserver::ServerConfig::defaultFile()));
}
