// The library data module's components and settings: session statements per driver, server date, installation.
#include "library/UGnLibre.h"
#include "library/UGnLibre_p.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An installation folder of the test's own, with Version/Textos.ini
// holding the given text (none when null).
class Installation
{
public:
    // The Version folder is made even when the text is null, so a test can still write other
    // settings files into it.
    explicit Installation(const char *textos)
    {
        // The module looks for its settings under this folder, so each test creates its
        // Installation before the TDtmGnLibre.
        qputenv("ZELMAR_HOME", QFile::encodeName(m_dir.path()));
        QDir(m_dir.path()).mkpath(u"Version"_s);
        if (textos != nullptr) {
            QFile file(m_dir.path() + u"/Version/Textos.ini"_s);
            // EXPECT and not ASSERT, because a fatal assertion returns from the function and
            // cannot be used in a constructor. The file closes at the end of this block, so the
            // text is complete on disk before a module reads it.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(textos);
        }
    }
    // Runs before m_dir removes the folder, so the variable never points to a deleted directory.
    ~Installation() { qunsetenv("ZELMAR_HOME"); }

private:
    QTemporaryDir m_dir;
};

TEST(AfterConnect, SessionStatementsPerDriver)
{
    // SQL Server and Oracle cannot run here; their statements are checked as
    // texts. SQLite and PostgreSQL connections run none (see the database
    // tests).
    EXPECT_EQ(gnlibre::afterConnectStatements(u"MSSQL"_s),
              (QStringList{u"SET NOCOUNT OFF"_s, u"SET DATEFORMAT dmy"_s}));
    // The driver name is compared without regard to case.
    EXPECT_EQ(gnlibre::afterConnectStatements(u"mssql"_s),
              (QStringList{u"SET NOCOUNT OFF"_s, u"SET DATEFORMAT dmy"_s}));
    EXPECT_EQ(gnlibre::afterConnectStatements(u"ORA"_s),
              (QStringList{u"ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"_s}));
    EXPECT_TRUE(gnlibre::afterConnectStatements(u"PG"_s).isEmpty());
    EXPECT_TRUE(gnlibre::afterConnectStatements(u"SQLite"_s).isEmpty());
    // An empty driver name, like the two above, gives an empty list and raises no error.
    EXPECT_TRUE(gnlibre::afterConnectStatements(QString()).isEmpty());
}

TEST(FechaServidor, FormatsWithTheConfiguredMask)
{
    // With this mask the year takes four digits and month and day are padded to two, so 5 March
    // 2024 becomes 20240305.
    Installation home("[FormatoFechaServidor]\nFormato=yyyymmdd\n");
    TDtmGnLibre lib;
    EXPECT_EQ(lib.FechaServidor(rtl::EncodeDate(2024, 3, 5)), u"20240305"_s);
}

TEST(FechaServidor, MissingOrEmptyMaskRaises)
{
    // No file, an empty value and a mask under another section all end in the same error; no
    // default format is used. The cast gives the null entry the same type as the texts, without
    // which the list's element type could not be deduced.
    for (const char *textos : {static_cast<const char *>(nullptr), "[FormatoFechaServidor]\nFormato=\n",
                               "[OtraSeccion]\nFormato=yyyymmdd\n"}) {
        SCOPED_TRACE(textos == nullptr ? "no file" : textos);
        Installation home(textos);
        TDtmGnLibre lib;
        try {
            lib.FechaServidor(rtl::EncodeDate(2024, 3, 5));
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message(), u"No se ha configurado un formato para fecha de servidor"_s);
        }
    }
}

TEST(VersionMSSQL, WholeNumbersElse65)
{
    // A missing file, a missing key and a text that is not a whole number, such as "8.0", all give
    // 65. Section and key are found in any case. The result keeps sixteen bits, so 70000 becomes
    // 70000 - 65536 = 4464.
    const struct
    {
        const char *textos;
        int expected;
    } rows[] = {
        {"[VERSION]\nMSSQL=80\n", 80}, {nullptr, 65},
        {"[VERSION]\n", 65},           {"[VERSION]\nMSSQL=8.0\n", 65},
        {"[version]\nmssql=90\n", 90}, {"[VERSION]\nMSSQL=70000\n", 4464},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.textos == nullptr ? "no file" : row.textos);
        Installation home(row.textos);
        TDtmGnLibre lib;
        EXPECT_EQ(lib.VersionMSSQL(), row.expected);
    }
}

TEST(Components, NamedAsTheSystemExpects)
{
    // There are no settings files here, so the values checked below are the module's own defaults,
    // among them the MSSQL driver.
    Installation home(nullptr);
    TDtmGnLibre lib;
    EXPECT_EQ(lib.objectName(), u"DtmGnLibre"_s);
    EXPECT_EQ(lib.DBGnLibre->DriverName(), u"MSSQL"_s);
    EXPECT_FALSE(lib.DBGnLibre->STransac());
    EXPECT_EQ(lib.DBGnLibre->SIsolationLevel(), 0);
    // Creating the module does not connect, so it can be built where no database server is
    // available.
    EXPECT_FALSE(lib.DBGnLibre->Connected());
    EXPECT_EQ(lib.QryGnDlogeCount->Name(), u"QryGnDlogeCount"_s);
    EXPECT_EQ(lib.QryGnDlogeCount->Params().Count(), 5);
    EXPECT_EQ(lib.QryGnProgr->SQL().size(), 3);
    EXPECT_EQ(lib.QryInsGnDlogeCache->FieldByName(u"RMT_ERRO"_s).AutoGenerateValue(), data::arAutoInc);
    EXPECT_TRUE(lib.QryInsGnDlogeCache->CachedUpdates());
    EXPECT_EQ(lib.QryGnDloge->ProviderName(), u"DtsPGnDloge"_s);
    // Parameters can be filled by position, so their order is checked as well as their names.
    EXPECT_EQ(lib.QryGnDloge->Params().Items(2).Name(), u"PST_COD_PROG"_s);
    EXPECT_EQ(lib.QryPais->FieldByName(u"nom_pais"_s).DisplayLabel(), u"Nombre Pais"_s);
    EXPECT_EQ(lib.gSmCodigoEmpresa, 0);
    EXPECT_FALSE(lib.gBoIndErro);
    EXPECT_TRUE(lib.gStCodUsua.isEmpty());
    EXPECT_TRUE(lib.gDataIB.isEmpty());
}

TEST(Components, ConnectionSettingsComeFromTheInstallation)
{
    Installation home(nullptr);
    // The path comes from the variable set by the Installation, so this line must follow it.
    const QString file = qEnvironmentVariable("ZELMAR_HOME") + u"/Version/Conexiones.ini"_s;
    {
        // The inner block closes the file before the module is created, so the settings are fully
        // written when they are read.
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DBGnLibre]\nDriver=SQLite\nDatabase=datos.db\n");
    }
    TDtmGnLibre lib;
    EXPECT_EQ(lib.DBGnLibre->DriverName(), u"SQLite"_s);
    // Only the end is compared, so a path completed with a folder passes as well.
    EXPECT_TRUE(lib.DBGnLibre->Settings().database.endsWith(u"datos.db"_s));
}

TEST(Components, PasswordInAFileOthersCanReadIsRefusedWhenConnecting)
{
    Installation home(nullptr);
    const QString file = qEnvironmentVariable("ZELMAR_HOME") + u"/Version/Conexiones.ini"_s;
    {
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DBGnLibre]\nDriver=SQLite\nDatabase=datos.db\nUser_Name=zelmar\nPassword=secreto\n");
    }
    // Read permission for the group and for others is what the connection must object to, since
    // the file also holds a password.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // The module is made all the same: nothing may need the connection.
    TDtmGnLibre lib;
    // Driver and user name have been loaded all the same: the permissions matter only when
    // connecting.
    EXPECT_EQ(lib.DBGnLibre->DriverName(), u"SQLite"_s);
    EXPECT_EQ(lib.DBGnLibre->Settings().userName, u"zelmar"_s);
    try {
        lib.DBGnLibre->Open();
        ADD_FAILURE() << "a readable password file was accepted";
    } catch (const data::EDatabaseError &e) {
        EXPECT_EQ(e.Message(),
                  u"El archivo de conexiones "_s + file
                      + u" guarda una contraseña y otros usuarios pueden leerlo; "
                        u"déjelo legible solo por su dueño (chmod 600)."_s);
    }
    EXPECT_FALSE(lib.DBGnLibre->Connected());
    // The first use by a query is refused the same way.
    EXPECT_THROW(lib.QryGnProgr->Open(), data::EDatabaseError);
    EXPECT_FALSE(lib.DBGnLibre->Connected());

    // Readable by its owner only, the same settings connect.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // This is the same module as before, not reloaded: the permissions are looked at again on each
    // attempt to connect.
    lib.DBGnLibre->Open();
    EXPECT_TRUE(lib.DBGnLibre->Connected());

    // Opened to others again, the next connect is refused again.
    lib.DBGnLibre->Close();
    // Read permission for the group alone is enough for a refusal. The connection is closed first,
    // because the check takes place when connecting.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_THROW(lib.DBGnLibre->Open(), data::EDatabaseError);

    // Settings given since then owe nothing to the file.
    data::ConnectionSettings other = lib.DBGnLibre->Settings();
    // The file is still readable by the group here. The connection opens because the new settings
    // carry no password and were set directly, not read from the file.
    other.password.clear();
    lib.DBGnLibre->setSettings(other);
    lib.DBGnLibre->Open();
    EXPECT_TRUE(lib.DBGnLibre->Connected());
}

} // namespace
