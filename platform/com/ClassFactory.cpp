// The class objects registered on the shared QCoreApplication, so that both copies of the platform reach them.
#include "ClassFactory.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QCoreApplication>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace com {

namespace {

// Trimming and upper-casing here give registration, revocation and lookup the same key, so "
// Lib.Server " and "LIB.SERVER" name one class.
QByteArray propertyName(const QString &progId)
{
    return (u"zelmar.com.class:"_s + rtl::UpperCase(rtl::Trim(progId))).toUtf8();
}

} // namespace

IClassFactory::~IClassFactory() = default;

void CoRegisterClassObject(const QString &progId, IClassFactory *factory)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        throw rtl::Exception(u"No se puede registrar la clase "_s + progId + u": no existe la aplicación"_s);
    // A null factory stores an invalid QVariant, which removes the dynamic property just as
    // revoking does. The pointer is stored as void* from exactly IClassFactory*, the type
    // CoGetClassObject casts back to.
    application->setProperty(propertyName(progId).constData(),
                             factory == nullptr ? QVariant() : QVariant::fromValue(static_cast<void *>(factory)));
}

void CoRevokeClassObject(const QString &progId)
{
    // Without an application there is nothing to clear, so a late revocation does nothing.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->setProperty(propertyName(progId).constData(), QVariant());
}

IClassFactory *CoGetClassObject(const QString &progId)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        return nullptr;
    const QVariant value = application->property(propertyName(progId).constData());
    // An unregistered class yields an invalid QVariant, which fails this type test.
    if (value.metaType() != QMetaType::fromType<void *>())
        return nullptr;
    return static_cast<IClassFactory *>(value.value<void *>());
}

} // namespace com
