// Where the installation keeps its settings: $ZELMAR_HOME/Version with Textos.ini and Conexiones.ini.
#pragma once

#include <QString>

namespace suite {

// The installation's folder: $ZELMAR_HOME, or ~/.zelmar when it is not set.
QString installationDir();
// Its "Version" folder, where the settings files live.
QString versionDir();
// The text and settings file (server date mask, SQL Server version).
QString textosIniPath();
// The direct connections' settings: one section per connection, named
// after the connection component (e.g. "[DBGnLibre]").
QString connectionsIniPath();

} // namespace suite
