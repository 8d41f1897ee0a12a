// The suite connection's isolation level and installation settings, and its password file's mode checked on connect.
#include "SDatabase.h"

#include "Installation.h"

#include "platform/rtl/IniFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace suite {

// Ties the connection's isolation level, installation settings and transaction switch to the
// moment of connecting. Loading a settings file remembers the password together with the file it
// came from, and beforeConnect looks at that file's mode while that same password is still in use.
// Once connected, the slot set up here opens the transaction if the switch is on.
SDatabase::SDatabase(QObject *owner)
    : data::TADConnection(owner)
{
    connect(this, &data::TADConnection::connectedChanged, this, [this](bool connected) {
        if (connected && m_sTransac && !InTransaction())
            StartTransaction();
    });
}

void SDatabase::setSIsolationLevel(int value)
{
    // Values outside the range land on the nearest level, so 7 becomes 3 and -1 becomes 0, which
    // keeps the cast below within 0 to 3.
    m_isolationLevel = std::clamp(value, 0, 3);
    setIsolation(static_cast<data::TADTxIsolation>(m_isolationLevel));
}

void SDatabase::loadInstallationSettings(const QString &section)
{
    loadSettingsFile(connectionsIniPath(), section);
}

void SDatabase::loadSettingsFile(const QString &fileName, const QString &section)
{
    const rtl::TIniFile ini(fileName);
    if (!ini.SectionExists(section))
        return;

    const data::ConnectionSettings settings = data::ConnectionSettings::fromIniFile(fileName, section);
    const QString driver = ini.ReadString(section, u"Driver"_s, QString());
    if (!driver.isEmpty())
        setDriverName(driver);
    setSettings(settings);
    m_passwordFile = settings.password.isEmpty() ? QString() : fileName;
    m_filePassword = settings.password;
}

void SDatabase::beforeConnect()
{
    // Settings given since then without that password owe nothing to it.
    if (m_passwordFile.isEmpty() || Settings().password != m_filePassword)
        return;
    const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // One bit granted to group or others is enough to refuse: mode 640 throws, 600 passes.
    if (QFileInfo(m_passwordFile).permissions() & open) {
        throw data::EDatabaseError(u"El archivo de conexiones "_s + m_passwordFile
                                   + u" guarda una contraseña y otros usuarios pueden leerlo; "
                                     u"déjelo legible solo por su dueño (chmod 600)."_s);
    }
}

} // namespace suite
