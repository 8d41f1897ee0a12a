#include "AppServer.h"

namespace com {

IAppServer::~IAppServer() = default;

} // namespace com
