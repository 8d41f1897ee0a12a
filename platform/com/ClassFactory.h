// The creator of the in-process server class that the host registers by name and the module looks up.
#pragma once

#include "AppServer.h"

#include <QString>

#include <memory>

namespace com {

// The creator of an application-server class that lives in the process
// (COM's class object). The host program registers one for the class the
// module names (its getServerNameNet export); the module creates its
// in-process server through it.
class IClassFactory
{
public:
    virtual ~IClassFactory();
    // A new, not yet logged-in server. May be called from any thread; a
    // failure raises rtl::Exception.
    virtual std::unique_ptr<IAppServer> CreateInstance() = 0;
};

// The class objects are registered process-wide on the QCoreApplication
// instance, not in a variable of this library: a module loaded into the host
// carries its own copy of the platform libraries, and the application
// instance of Qt is the one object every copy shares. Register and look up
// on the application's thread; the factory is not owned and must outlive
// its registration.
//
// Programmatic identifiers compare without regard to ASCII case.
// CoRegisterClassObject replaces an earlier registration of the same class
// and raises rtl::Exception when there is no QCoreApplication.
void CoRegisterClassObject(const QString &progId, IClassFactory *factory);
void CoRevokeClassObject(const QString &progId);
// The registered class object, or null (also without a QCoreApplication).
IClassFactory *CoGetClassObject(const QString &progId);

} // namespace com
