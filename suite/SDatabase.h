// SDatabase, the suite's direct database connection with its transaction switch and settings from the installation.
#pragma once

#include "platform/data/Connection.h"

namespace suite {

// The suite's direct database connection: the data-access library's
// connection with the suite's transaction switch and isolation level, and
// its settings taken from the installation.
//
// STransac true: the connection works inside a transaction of its own,
// started at SIsolationLevel (0 the server's default, 1 read committed,
// 2 repeatable read, 3 serializable) each time it connects and ended by its
// owner's Commit or Rollback. False (the default): statements run in
// auto-commit unless a caller starts a transaction.
class SDatabase : public data::TADConnection
{
    Q_OBJECT

public:
    explicit SDatabase(QObject *owner = nullptr);

    bool STransac() const { return m_sTransac; }
    void setSTransac(bool value) { m_sTransac = value; }
    int SIsolationLevel() const { return m_isolationLevel; }
    void setSIsolationLevel(int value);

    // Takes driver identifier and connection settings from section
    // `section` of the installation's connection settings file (keys
    // Driver, Database, Server, Port, User_Name, Password). A missing file
    // or section changes nothing. A file that holds a password must be
    // readable by its owner only, as for the database client's own password
    // file: that is checked each time the connection is about to connect
    // with the file's password (EDatabaseError, and no connect), so that a
    // module whose work never connects loads all the same.
    void loadInstallationSettings(const QString &section);
    void loadSettingsFile(const QString &fileName, const QString &section);

protected:
    void beforeConnect() override;

private:
    bool m_sTransac = false;
    int m_isolationLevel = 0;
    // The file the password in use came from, and that password.
    QString m_passwordFile;
    QString m_filePassword;
};

} // namespace suite
