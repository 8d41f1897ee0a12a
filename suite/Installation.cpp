// The installation's folders and settings files under $ZELMAR_HOME, by default ~/.zelmar.
#include "Installation.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace suite {

QString installationDir()
{
    const QString home = qEnvironmentVariable("ZELMAR_HOME");
    // A variable set to nothing counts as not set.
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    return QDir::homePath() + u"/.zelmar"_s;
}

QString versionDir()
{
    return installationDir() + u"/Version"_s;
}

QString textosIniPath()
{
    return versionDir() + u"/Textos.ini"_s;
}

QString connectionsIniPath()
{
    return versionDir() + u"/Conexiones.ini"_s;
}

} // namespace suite
