// The server class in-process on every backend: login, providers, known statements, session scope, login back-off.
#include "appserver/LoginThrottle.h"
#include "appserver/ServerConfig.h"
#include "appserver/Session.h"
#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/demo/DemoData.h"
#include "appserver/security/PasswordHash.h"

#include "tests/common/DatabaseFixture.h"
#include "tests/common/Refusal.h"

#include "platform/com/LoginRequest.h"
#include "platform/data/Query.h"
#include "platform/data/SqlText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <memory>

using namespace Qt::StringLiterals;
using testing_env::refusalOf;
using appserver::ServerConfig;
using appserver::VIrAraduServer;
using testing_db::BackendTest;
using testing_db::succeeds;
using variant::Variant;
using variant::VariantArray;

namespace {

// SetUp puts this into the demo data as DemoOptions::password and loginDemo sends it back, so the
// generated DEMO user and the logins of the tests agree through this one constant.
const QString kDemoPassword = u"Clave-de-prueba-17"_s;
// Hashed into the rows of both ANA and INACT. INACT therefore logs in with the right password, and
// its refusal can only come from the user being inactive.
const QString kAnaPassword = u"Otra-clave-23"_s;
// The fixture stores the program code in this mixed spelling. Tests that send "viraradu",
// "VIRARADU" or " viraradu " rely on that difference to show where case and outer blanks don't
// matter.
const QString kProgram = u"VIrAradu"_s;
// The company the fixture fills with rows of known content; the demo data
// has companies 1 and 2.
constexpr int kCompany = 7;

// The message of the rtl::Exception the action raises, or a failure.
template<typename F>
::testing::AssertionResult raises(F &&action, const QString &expected)
{
    // Only rtl::Exception is caught here. An exception of another type leaves the helper and fails
    // the test through GoogleTest instead of being compared with the expected text.
    try {
        action();
    } catch (const rtl::Exception &e) {
        // The whole message must match, so a caller has to build in the variable parts itself,
        // such as a file path or the name of the provider.
        if (e.Message() == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "raised \"" << e.Message().toStdString() << "\", expected \"" << expected.toStdString() << '"';
    }
    // Reached only when the action returned normally. A refusal that doesn't happen is a failure
    // too, not a pass.
    return ::testing::AssertionFailure() << "raised nothing, expected \"" << expected.toStdString() << '"';
}

// A client dataset's command text: its lines, each ended by a line break.
QString commandText(const QStringList &lines)
{
    // The last line gets its break as well: {"a", "b"} becomes "a\r\nb\r\n". The statement look-up
    // has to accept that trailing white space, or every text built here would be refused.
    QString text;
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return text;
}

// Midnight of the day that many days from today, as a quoted SQL literal ready to be pasted into
// an INSERT. Negative offsets lie in the past: stamp(-60) is the midnight 60 days ago, which
// equals the rtl::Date() - 60 the probation query binds.
QString stamp(int daysFromToday)
{
    return u"'"_s + QDate::currentDate().addDays(daysFromToday).toString(u"yyyy-MM-dd"_s) + u" 00:00:00.000'"_s;
}

// Compares without regard to case because the backends spell column names differently. An unknown
// name records a failure and gives -1; column() turns that into an empty list, while a caller that
// indexes a row with the result needs a name that exists.
int fieldIndex(const data::DataPacket &packet, const QString &name)
{
    for (std::size_t i = 0; i < packet.fields.size(); ++i) {
        if (rtl::SameText(packet.fields[i].name, name))
            return static_cast<int>(i);
    }
    ADD_FAILURE() << "no field " << name.toStdString();
    return -1;
}

// One column of every row, texts without the blanks of fixed widths.
QStringList column(const data::DataPacket &packet, const QString &name)
{
    // The position is looked up once and used for each row. When the field is missing, fieldIndex
    // has already recorded the failure, so an empty list is enough here.
    const int k = fieldIndex(packet, name);
    QStringList values;
    if (k < 0)
        return values;
    for (const data::RecordValues &row : packet.rows) {
        const Variant &v = row[static_cast<std::size_t>(k)];
        // A value without content becomes the marker "<null>" instead of being skipped, so the
        // list keeps one entry per row and can be compared position by position. TrimRight removes
        // the padding, so 'JUAN' from a 25-character column compares equal to u"JUAN".
        values.append(v.isEmptyOrNull() ? u"<null>"_s : rtl::TrimRight(v.toString()));
    }
    return values;
}

// Takes its own copy, so the caller's list keeps its order. It is for results where a test cares
// about which rows came and not about their sequence.
QStringList sorted(QStringList values)
{
    values.sort();
    return values;
}

// Builds an input parameter list from name, declared type and value, in the order given. The tests
// use it to imitate a client, including one that declares a parameter and leaves it without a
// value.
data::TParams params(std::initializer_list<std::tuple<QString, data::TFieldType, Variant>> values)
{
    data::TParams result;
    for (const auto &[name, type, value] : values) {
        data::TParam &param = result.CreateParam(type, name, data::ptInput);
        // A default Variant() leaves the parameter in the list but unset, as the progress monitor
        // sends its strings. Dropping the parameter, or giving it an empty text, would be a
        // different request.
        if (!value.isEmpty()) {
            param.setValue(value);
            // Sets the declared type again after the value, so it stands whatever setValue made of
            // it. The configuration query needs this: it declares the company as a string but
            // carries the integer 7.
            param.setDataType(type);
        }
    }
    return result;
}

// Gives the single array that ProgramLogin takes as its first argument. The tests rely on its
// positions: 0 is the alias, 1 the user, 2 the password and 4 the company; some overwrite an
// element by index to make a malformed login.
Variant loginArray(const QString &alias, const QString &user, const QString &password, int company,
                   const QString &program)
{
    return com::LoginRequest{alias, user, password, u"A"_s, company, program, u"127.0.0.1"_s, u"COM"_s}.toArgs();
}

// What a call left behind. Invoke writes its answers into the arguments, so args holds them as
// they are after the call: for a login, args[0] is the login array, args[1] the answer and args[2]
// the message. A result of 0 is success and 1 a refusal with its reason in args[2].
struct Call
{
    Variant result;
    VariantArray args;
};

// The arguments come in by value because Invoke changes them in place. They are moved into the
// Call only after Invoke has returned, so the caller sees the changed ones. An exception from
// Invoke passes through, and then there is no Call to look at.
Call invoke(VIrAraduServer &server, const QString &method, VariantArray args)
{
    Call call;
    call.result = server.Invoke(method, args);
    call.args = std::move(args);
    return call;
}

// Sends the three arguments ProgramLogin expects: the login array, an empty array for the answer
// and an empty text for the message. The defaults describe a login that DEMO and ANA can both
// make, so a test names only what it wants to differ.
Call callLogin(VIrAraduServer &server, const QString &user, const QString &password, int company = 1,
               const QString &program = kProgram, const QString &alias = u"NOMINA"_s)
{
    return invoke(server, u"ProgramLogin"_s,
                  {loginArray(alias, user, password, company, program), Variant::createArray(0), Variant(QString())});
}

// ---------------------------------------------------------------------------
// Settings file

class SettingsFile : public ::testing::Test
{
protected:
    // Each call writes to the same path and truncates it, so a later call replaces the file of an
    // earlier one and an older returned name then reads the new content. The default permissions
    // are the owner's alone, because a file with a password that others can read is refused.
    QString write(const QString &text, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        const QString name = m_dir.filePath(u"Servidor.ini"_s);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        // The permissions are set explicitly once the file is closed, so the mode under test
        // doesn't depend on the umask of the process that runs the tests.
        EXPECT_TRUE(QFile::setPermissions(name, permissions));
        return name;
    }

    // A folder of its own for each test, removed with the fixture object. It is also the base
    // against which the tests expect relative paths from the settings file to be resolved.
    QTemporaryDir m_dir;
};

// Two alias sections and one unrelated section are read back. The expectations fix that "[Alias
// X]" becomes a database named X, that a relative SQLite path is resolved beside the file, and
// that the database name of a PG alias is left as written.
TEST_F(SettingsFile, ReadsOneDatabasePerAliasSection)
{
    const QString file = write(u"[Alias NOMINA]\nDriver=SQLite\nDatabase=datos/nomina.db\n\n"
                               u"[Alias Remota]\nDriver=PG\nServer=db.interno\nPort=5433\nDatabase=zelmar\n"
                               u"User_Name=app\nPassword=s3creta\n\n[Correo]\nServidor=smtp\n"_s);
    const ServerConfig config = ServerConfig::fromIniFile(file);
    // Two, although the file has three sections: [Correo] lacks the "Alias" prefix and must not
    // turn into a database.
    EXPECT_EQ(config.databases.size(), 2U);

    const auto nomina = config.databaseFor(u"nomina"_s);
    ASSERT_TRUE(nomina.has_value());
    EXPECT_EQ(nomina->driverId, u"SQLite"_s);
    EXPECT_EQ(nomina->settings.database, QDir(m_dir.path()).filePath(u"datos/nomina.db"_s))
        << "a relative SQLite file lives beside the settings file";

    // The look-up ignores case and outer blanks: " REMOTA " finds the section written as "Remota",
    // just as "nomina" found "NOMINA" above.
    const auto remota = config.databaseFor(u" REMOTA "_s);
    ASSERT_TRUE(remota.has_value());
    EXPECT_EQ(remota->driverId, u"PG"_s);
    EXPECT_EQ(remota->settings.server, u"db.interno"_s);
    EXPECT_EQ(remota->settings.port, 5433);
    EXPECT_EQ(remota->settings.database, u"zelmar"_s);
    EXPECT_EQ(remota->settings.userName, u"app"_s);
    EXPECT_EQ(remota->settings.password, u"s3creta"_s);

    // Neither a section that isn't an alias nor an empty name may fall back to some configured
    // database; both must give no value.
    EXPECT_FALSE(config.databaseFor(u"Correo"_s).has_value());
    EXPECT_FALSE(config.databaseFor(QString()).has_value());
}

// Three cases of one key: a relative folder is taken from the settings file's own folder, an
// absolute one stays as written, and without the section the setting is empty.
// defaultPictureFolder is a separate matter that depends on ZELMAR_HOME alone.
TEST_F(SettingsFile, TheLettersPictureFolderLivesBesideTheFileOrUnderTheInstallation)
{
    EXPECT_EQ(ServerConfig::fromIniFile(write(u"[Cartas]\nImagenes=Imagenes\n"_s)).letters.pictureFolder,
              QDir(m_dir.path()).filePath(u"Imagenes"_s));
    EXPECT_EQ(ServerConfig::fromIniFile(write(u"[Cartas]\nImagenes=/srv/imagenes\n"_s)).letters.pictureFolder,
              u"/srv/imagenes"_s);
    EXPECT_EQ(ServerConfig::fromIniFile(write(u"[Alias NOMINA]\nDatabase=x.db\n"_s)).letters.pictureFolder, QString());
    const QByteArray saved = qgetenv("ZELMAR_HOME");
    const auto restore = qScopeGuard([&] { qputenv("ZELMAR_HOME", saved); });
    // The trailing slash is deliberate input. The expected path has a single slash before
    // "Imagenes", so joining must not double it.
    qputenv("ZELMAR_HOME", "/srv/zelmar/");
    EXPECT_EQ(ServerConfig::defaultPictureFolder(), u"/srv/zelmar/Imagenes"_s);
}

// The refusal needs both conditions together: a password in the file and read permission beyond
// the owner. The second half keeps the same permissions and drops the password, and the file is
// then accepted.
TEST_F(SettingsFile, APasswordOthersCanReadRefusesTheFile)
{
    // Owner read and write, group read, others read: 6, 4 and 4 in octal, which is the 0644 the
    // message must show.
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString withPassword = write(
        u"[Alias NOMINA]\nDriver=PG\nDatabase=zelmar\nUser_Name=app\nPassword=s3creta\n"_s, shared);
    try {
        ServerConfig::fromIniFile(withPassword);
        FAIL() << "a password readable by others was accepted";
    } catch (const rtl::Exception &e) {
        // The message is checked in parts, not through raises(): it has to name the mode found and
        // the command that cures it, and it must not repeat the password it complains about.
        EXPECT_TRUE(e.Message().contains(u"0644"_s)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(u"chmod 600"_s)) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(u"s3creta"_s));
    }

    // Overwrites the file of the first half with the same permissions, so the missing password is
    // the difference that matters.
    const QString withoutPassword = write(u"[Alias NOMINA]\nDriver=SQLite\nDatabase=nomina.db\n"_s, shared);
    EXPECT_TRUE(succeeds([&] { ServerConfig::fromIniFile(withoutPassword); }));
}

// Each of the eleven keys gets a number that no other key has, so a key read into the wrong limit
// shows up as a wrong value. The rest of the test covers the defaults of a file without the
// section, and values that must be refused.
TEST_F(SettingsFile, AccessSectionSetsTheLoginBackOff)
{
    const QString file = write(
        u"[Alias NOMINA]\nDatabase=nomina.db\n\n[Acceso]\nIntentosSinEspera=5\n"
        u"EsperaInicialMs=250\nEsperaMaximaMs=4000\nIntentosHastaBloqueo=12\nBloqueoSegundos=60\n"
        u"IntentosPorOrigenSinEspera=30\nIntentosPorOrigenHastaBloqueo=300\n"
        u"IntentosSimultaneos=2\nIntentosSimultaneosPorOrigen=8\nComprobacionesSimultaneas=3\n"
        u"EsperaComprobacionMs=1500\n"_s);
    const appserver::LoginLimits limits = ServerConfig::fromIniFile(file).login;
    EXPECT_EQ(limits.freeFailures, 5);
    EXPECT_EQ(limits.firstDelay, std::chrono::milliseconds(250));
    EXPECT_EQ(limits.maxDelay, std::chrono::milliseconds(4000));
    EXPECT_EQ(limits.lockAfter, 12);
    // This key counts in seconds while the waits next to it count in milliseconds. Reading 60 in
    // the wrong unit would give a lock of 60 ms.
    EXPECT_EQ(limits.lockFor, std::chrono::seconds(60));
    EXPECT_EQ(limits.peerFreeFailures, 30);
    EXPECT_EQ(limits.peerLockAfter, 300);
    EXPECT_EQ(limits.parallelPerUser, 2);
    EXPECT_EQ(limits.parallelPerPeer, 8);
    EXPECT_EQ(limits.concurrentChecks, 3);
    EXPECT_EQ(limits.checkWait, std::chrono::milliseconds(1500));

    // Without an [Acceso] section the limits keep their built-in values. A change to those
    // defaults has to be made here as well.
    const appserver::LoginLimits defaults =
        ServerConfig::fromIniFile(write(u"[Alias NOMINA]\nDatabase=nomina.db\n"_s)).login;
    EXPECT_EQ(defaults.freeFailures, 3);
    EXPECT_EQ(defaults.lockFor, std::chrono::minutes(15));
    EXPECT_EQ(defaults.concurrentChecks, 4);

    // Two ways to be invalid: a number below the key's minimum, and a text that is no number. Both
    // must stop the whole file from loading instead of falling back to a default.
    for (const QString &bad : {u"ComprobacionesSimultaneas=0"_s, u"IntentosSinEspera=tres"_s}) {
        SCOPED_TRACE(bad.toStdString());
        const QString badFile = write(u"[Alias NOMINA]\nDatabase=nomina.db\n[Acceso]\n"_s + bad + u"\n"_s);
        // Takes the part before the equals sign, which decides the minimum the message must name.
        // "ComprobacionesSimultaneas=0" gives a minimum of 1, since no login could be checked with
        // zero; "IntentosSinEspera=tres" gives 0, because zero free failures is a valid setting.
        const QString key = bad.section(u'=', 0, 0);
        EXPECT_TRUE(raises([&] { ServerConfig::fromIniFile(badFile); },
                           u"El valor "_s + bad + u" de la sección [Acceso] del archivo "_s + badFile
                               + u" debe ser un número entero no menor que "_s
                               + (key == u"ComprobacionesSimultaneas" ? u"1"_s : u"0"_s)));
    }
}

// Both errors are raised while the settings are read and not at the first login. The messages
// carry the full path, and for the driver also the alias and the unknown name, so the wrong entry
// can be found.
TEST_F(SettingsFile, AMissingFileOrAnUnknownDriverRaises)
{
    EXPECT_TRUE(raises([&] { ServerConfig::fromIniFile(m_dir.filePath(u"nada.ini"_s)); },
                       u"No existe el archivo de configuración del servidor: "_s + m_dir.filePath(u"nada.ini"_s)));
    const QString file = write(u"[Alias NOMINA]\nDriver=DB2\nDatabase=zelmar\n"_s);
    EXPECT_TRUE(raises([&] { ServerConfig::fromIniFile(file); },
                       u"El alias NOMINA del archivo "_s + file + u" nombra un controlador desconocido: DB2"_s));
}

// The environment variable is changed for the whole process, so the test keeps the old value and
// puts it back at the end. Other tests in the same process would otherwise read the changed one.
TEST(ServerConfigDefaultFile, LivesInTheInstallationsVersionFolder)
{
    const QByteArray saved = qgetenv("ZELMAR_HOME");
    qputenv("ZELMAR_HOME", "/srv/zelmar/");
    EXPECT_EQ(ServerConfig::defaultFile(), u"/srv/zelmar/Version/Servidor.ini"_s);
    // With the variable gone, the installation is expected in the ".zelmar" folder of the user's
    // home directory.
    qunsetenv("ZELMAR_HOME");
    EXPECT_EQ(ServerConfig::defaultFile(), QDir::homePath() + u"/.zelmar/Version/Servidor.ini"_s);
    // A variable that had no value at the start simply stays unset.
    if (!saved.isEmpty())
        qputenv("ZELMAR_HOME", saved);
}

// ---------------------------------------------------------------------------
// Known statements

TEST(StatementRegistry, DeletionsBindTheirParametersInTextOrderByPrefix)
{
    // The positions in this list are part of the contract with the tests below: 0 deletes from
    // GN_DLOGE, 1 from GN_LOGPR and 2 from GN_RGPRO. Reordering it would make them run the wrong
    // deletion.
    const auto &list = appserver::deletions();
    ASSERT_EQ(list.size(), 3U);
    // EjecutarSQL receives bare values without names, so the order of the declared parameters
    // decides which value goes where. The third statement differs from the others in its second
    // parameter.
    const std::vector<QStringList> names = {
        {u"PSM_COD_EMPR"_s, u"PIN_RMT_LOGP"_s, u"PST_COD_USUA"_s, u"PST_COD_PROG"_s},
        {u"PSM_COD_EMPR"_s, u"PIN_RMT_LOGP"_s, u"PST_COD_USUA"_s, u"PST_COD_PROG"_s},
        {u"PSM_COD_EMPR"_s, u"PIN_RMT_IPRO"_s, u"PST_COD_USUA"_s, u"PST_COD_PROG"_s},
    };
    const std::vector<data::TFieldType> types = {data::ftSmallint, data::ftInteger, data::ftString, data::ftString};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // An assertion and not an expectation: the inner loop indexes four parameters and must not
        // run on a shorter list.
        ASSERT_EQ(list[i].params.size(), 4U);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(list[i].params[k].name, names[i][static_cast<qsizetype>(k)]);
            EXPECT_EQ(list[i].params[k].type, types[k]);
        }
    }
}

// A statement is recognised by its text. White space around it and the case of the provider's name
// are forgiven; the case of the text, an appended condition or another provider's name are not.
TEST(StatementRegistry, OnlyWhiteSpaceMayDiffer)
{
    const QString cvcon = u"SELECT * FROM NM_CVCON WHERE COD_EMPR = :P_COD_EMPR AND TIP_PERI = :P_TIP_PERI"_s;
    EXPECT_NE(appserver::findProviderStatement(u"dtspnmcvcon"_s, u"\t"_s + cvcon + u"\n\n"_s), nullptr);
    EXPECT_EQ(appserver::findProviderStatement(u"DtsPNmCvcon"_s,
                                               u"select * FROM NM_CVCON WHERE COD_EMPR = "
                                               u":P_COD_EMPR AND TIP_PERI = :P_TIP_PERI"_s),
              nullptr);
    // A registered text that merely forms the start of the request isn't enough; the comparison
    // covers the whole statement.
    EXPECT_EQ(appserver::findProviderStatement(u"DtsPNmCvcon"_s, cvcon + u" OR 1 = 1"_s), nullptr);
    EXPECT_EQ(appserver::findProviderStatement(u"DtsPNmEmple"_s, cvcon), nullptr)
        << "a statement belongs to its own provider";
    // Without its conditions a deletion isn't one of the registered three, so the look-up gives
    // null.
    EXPECT_EQ(appserver::findDeletion(u"DELETE FROM NM_CONTR"_s), nullptr);
}

// ---------------------------------------------------------------------------
// The server on a database

class ServerCore : public BackendTest
{
protected:
    // The order matters. The demo data comes first because fillKnownRows updates the DEMO user it
    // creates and gives that user another company; the server is created last, on the finished
    // data.
    void SetUp() override
    {
        BackendTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the data would be generated on a backend that never came up.
        if (HasFatalFailure())
            return;
        appserver::DemoOptions options;
        options.employeesPerCompany = 30;
        options.password = kDemoPassword;
        ASSERT_TRUE(succeeds([&] { appserver::generateDemoData(connection(), options); }));
        fillKnownRows();
        server = newServer();
    }

    // The server goes before the base class takes the backend down, so that none of its work
    // outlives the database it uses.
    void TearDown() override
    {
        server.reset();
        BackendTest::TearDown();
    }

    // The alias NOMINA points at the same database as the fixture's own connection. That lets a
    // test call the server and then check the stored rows through count().
    ServerConfig config() const
    {
        ServerConfig c;
        c.databases.emplace(u"NOMINA"_s, ServerConfig::Database{driverId(), settings()});
        return c;
    }

    std::unique_ptr<VIrAraduServer> newServer() const { return std::make_unique<VIrAraduServer>(config()); }

    // Logs in to company 1, callLogin's default. The queries on company 7 still work in this
    // session, because the fixture also enters DEMO in GN_USEMP for that company.
    void loginDemo()
    {
        const Call call = callLogin(*server, u"DEMO"_s, kDemoPassword);
        ASSERT_EQ(call.result, Variant(std::int32_t(0))) << call.args[2].toString().toStdString();
    }

    // Counts over the fixture's own connection and not through the server, so the result isn't
    // narrowed to a session. Tests use it to see what is really stored before and after a call.
    int count(const QString &statement)
    {
        int n = -1;
        EXPECT_TRUE(succeeds([&] {
            data::TADQuery query;
            query.setConnection(&connection());
            query.setSQL({statement});
            query.Open();
            // Stays at -1 if the query fails. No COUNT can give that number, so a failed query
            // can't pass for an empty table.
            n = query.Fields(0).AsInteger();
        })) << statement.toStdString();
        return n;
    }

    // For requests that should succeed. An exception becomes a test failure that names the
    // provider, and the caller gets an empty packet; refusals are tested on GetRecords directly.
    data::DataPacket records(const QString &provider, const QString &text, const data::TParams &values = {})
    {
        data::DataPacket packet;
        EXPECT_TRUE(succeeds([&] { packet = server->GetRecords(provider, text, values); })) << provider.toStdString();
        return packet;
    }

    // Adds rows whose content the tests know exactly. Beside each group that a query should find
    // stand rows that differ in one part of the identity, such as the user, the program, the run
    // number or the company, so a condition dropped from a statement brings in a row that doesn't
    // belong.
    void fillKnownRows()
    {
        const QString ts = stamp(0);
        const QStringList rows = {
            u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA) VALUES ('ANA', 'Ana Torres', "
            u"'U', '"_s
                + appserver::hashPassword(kAnaPassword) + u"', 'A')"_s,
            u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA) VALUES ('INACT', 'Retirado', "
            u"'U', '"_s
                + appserver::hashPassword(kAnaPassword) + u"', 'I')"_s,
            u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('ANA', 1)"_s,
            // The demo user works for the fixture's company too; Ana for company 1 only.
            u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('DEMO', 7)"_s,
            u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('INACT', 1)"_s,
            u"UPDATE GN_USUAR SET PAS_MBOX = 'secreto', USU_MBOX = 'demo@prueba.co' WHERE COD_USUA = 'DEMO'"_s,

            u"INSERT INTO BI_CARGO (COD_EMPR, COD_CARG, NOM_CARG) VALUES (7, 1, 'GERENTE')"_s,
            u"INSERT INTO BI_CARGO (COD_EMPR, COD_CARG, NOM_CARG) VALUES (7, 2, 'ANALISTA')"_s,
            u"INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, BOX_MAIL) VALUES "
            u"(7, 7001, 'LUCIA', 'PEREZ', 'lucia@prueba.co'), (7, 7002, 'JUAN', 'GOMEZ', 'juan@prueba.co'), "
            u"(7, 7003, 'MARIA', 'DIAZ', NULL), (7, 7004, 'PEDRO', 'ROJAS', NULL), "
            u"(7, 7005, 'ROSA', 'MEJIA', NULL), (7, 7006, 'LUIS', 'CANO', NULL)"_s,
            // Probation ends for 7002 (hired 60 days ago); 7004 and 7005
            // expire inside the next 30 days; 7003's contract has no payroll
            // type and 7006's ends a day too late.
            u"INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, TIP_CONT, FEC_INGR, FEC_VENC, COD_FREP, COD_CARG, "
            u"COD_CCOS, IND_ACTI, COD_TNOM, COD_GPRO) VALUES "
            u"(7, 7001, '7-1', 'I', '2020-01-15 00:00:00.000', NULL, NULL, 1, 1, 'A', 1, 1), "
            u"(7, 7002, '7-2', 'I', "_s
                + stamp(-60) + u", NULL, 7001, 2, 1, 'A', 1, 1), "_s + u"(7, 7002, '7-2-old', 'I', "_s + stamp(-60)
                + u", NULL, 7001, 2, 1, 'I', 1, 1), "_s + u"(7, 7003, '7-3', 'F', "_s + stamp(-300) + u", "_s
                + stamp(10) + u", 7001, 2, 1, 'A', NULL, 1), "_s + u"(7, 7004, '7-4', 'F', "_s + stamp(-300) + u", "_s
                + stamp(5) + u", 7001, 2, 1, 'A', 2, 1), "_s + u"(7, 7005, '7-5', 'F', "_s + stamp(-300) + u", "_s
                + stamp(30) + u", 7001, 2, 1, 'A', 1, 1), "_s + u"(7, 7006, '7-6', 'F', "_s + stamp(-300) + u", "_s
                + stamp(31) + u", 7001, 2, 1, 'A', 1, 1)"_s,
            u"INSERT INTO NM_CVCON (COD_EMPR, TIP_PERI, TIP_DEST, ACT_USUA, ACT_HORA, ACT_ESTA, NUM_DIAS) VALUES "
            u"(7, 'A', 'J', 'DEMO', "_s
                + ts + u", 'A', 2)"_s,
            u"INSERT INTO GN_CALEN (COD_EMPR, FEC_CALE, IND_LABO) VALUES (7, "_s + stamp(0) + u", 'S'), (7, "_s
                + stamp(1) + u", 'N')"_s,
            u"INSERT INTO GN_INFNO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, ASU_NTOM, CUE_RPOM, COR_EMPL, "
            u"COR_JEIN, COR_JEES, TIP_MAIL) VALUES ('DEMO', "_s
                + ts + u", 'A', 7, 'VIrAradu', 'Aviso', 'Cuerpo', 'S', 'S', 'N', 'EM')"_s,
            u"INSERT INTO GN_CORNO (COD_EMPR, COD_PROG, COD_EMPL, NOM_EMPL, APE_EMPL, DIR_MAIL, TIP_MAIL) VALUES "
            u"(7, 'VIrAradu', 7001, 'LUCIA', 'PEREZ', 'lucia@prueba.co', 'EM'), "
            u"(7, 'OTRO', 7002, 'JUAN', 'GOMEZ', 'juan@prueba.co', 'EM')"_s,

            u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR, "
            u"DES_RGPR, FEC_RGPR, NUM_RGPR) VALUES "
            u"(500, 7, 7002, 'JUAN GOMEZ', 3, 'DEMO', 'VIrAradu', 'B', 'Enviando', "_s
                + ts + u", 10), "_s + u"(500, 7, 7003, 'MARIA DIAZ', 4, 'DEMO', 'VIrAradu', 'A', 'Enviando', "_s + ts
                + u", 10), "_s + u"(500, 7, 7004, 'PEDRO ROJAS', 1, 'ANA', 'VIrAradu', 'A', NULL, "_s + ts + u", 5), "_s
                + u"(500, 7, 7005, 'ROSA MEJIA', 2, 'DEMO', 'OTRO', 'A', NULL, "_s + ts + u", 5), "_s
                + u"(501, 7, 7006, 'LUIS CANO', 1, 'DEMO', 'VIrAradu', 'A', NULL, "_s + ts + u", 5), "_s
                + u"(500, 1, 7006, 'LUIS CANO', 1, 'DEMO', 'VIrAradu', 'A', NULL, "_s + ts + u", 5)"_s,
            // Inserted one by one so that the identity follows this order.
            u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
            u"RMT_THRD, TXT_ERRO) VALUES ('DEMO', "_s
                + ts + u", 'A', 7, 500, 'DEMO', 'VIrAradu', "_s + ts + u", 1, 'primer error')"_s,
            u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
            u"RMT_THRD, TXT_ERRO) VALUES ('DEMO', "_s
                + ts + u", 'A', 7, 500, 'DEMO', 'VIrAradu', "_s + ts + u", 2, 'segundo error')"_s,
            u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
            u"RMT_THRD, TXT_ERRO) VALUES ('DEMO', "_s
                + ts + u", 'A', 7, 500, 'DEMO', 'OTRO', "_s + ts + u", 1, 'de otro programa')"_s,
            u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
            u"RMT_THRD, TXT_ERRO) VALUES ('ANA', "_s
                + ts + u", 'A', 7, 500, 'ANA', 'VIrAradu', "_s + ts + u", 1, 'de otra usuaria')"_s,
            u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
            u"RMT_THRD, TXT_ERRO) VALUES ('DEMO', "_s
                + ts + u", 'A', 7, 501, 'DEMO', 'VIrAradu', "_s + ts + u", 1, 'de otra sesion')"_s,
            u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
            u"RMT_THRD, TXT_ERRO) VALUES ('DEMO', "_s
                + ts + u", 'A', 1, 500, 'DEMO', 'VIrAradu', "_s + ts + u", 1, 'de otra empresa')"_s,
            u"INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES (7, 500, 'DEMO', 'VIrAradu'), "
            u"(7, 500, 'ANA', 'VIrAradu'), (7, 501, 'DEMO', 'VIrAradu'), (1, 500, 'DEMO', 'VIrAradu')"_s,

            u"INSERT INTO gn_paise (cod_pais, nom_pais) VALUES (990, 'PAIS DE PRUEBA')"_s,
            u"INSERT INTO gn_divip (cod_pais, cod_dpto, cod_mpio, cod_loca, nom_mpio) VALUES "
            u"(990, 1, 0, 0, 'DEPTO UNO'), (990, 1, 2, 0, 'MPIO DOS'), (990, 1, 2, 3, 'LOCA TRES'), "
            u"(992, 1, 0, 0, 'DEPTO HUERFANO')"_s,
        };
        // Runs the statements one at a time in list order. The error-log test depends on it: it
        // expects 'primer error' before 'segundo error' because they were inserted that way round.
        for (const QString &row : rows)
            exec(row);
    }

    // Holds one session at a time, and starts without one. Tests that need a second user or other
    // limits create further servers beside it.
    std::unique_ptr<VIrAraduServer> server;
};

// Follows a successful login through its three arguments: the login array returns with the
// password emptied, the answer holds the session number, a one-letter type and the user's name,
// and the message is empty. User and program are sent in another case, the program with blanks
// too.
TEST_P(ServerCore, LoginOpensASessionWithItsNumberTypeAndName)
{
    EXPECT_FALSE(server->loggedIn());
    const Call call = callLogin(*server, u"demo"_s, kDemoPassword, 1, u" viraradu "_s);
    ASSERT_EQ(call.result, Variant(std::int32_t(0))) << call.args[2].toString().toStdString();
    EXPECT_TRUE(server->loggedIn());
    // Even an empty message must keep the type of a text. The client reads this argument by type,
    // so an unset value wouldn't be the same answer.
    EXPECT_EQ(call.args[2].vType(), variant::varOleStr);
    EXPECT_EQ(call.args[2].toString(), QString());
    // The login array comes back without its password, the rest as sent.
    ASSERT_TRUE(call.args[0].isArray());
    EXPECT_EQ(call.args[0].at(2).toString(), QString());
    EXPECT_EQ(call.args[0].at(1).toString(), u"demo"_s);
    EXPECT_EQ(call.args[0].at(4).toInteger(), 1);

    const Variant &answer = call.args[1];
    ASSERT_TRUE(answer.isArray());
    // Stops the test before the elements are read if the answer has another length, since at() is
    // used on all three positions below.
    ASSERT_EQ(answer.arrayLength(), 3);
    EXPECT_EQ(answer.at(0).vType(), variant::varInteger);
    EXPECT_GT(answer.at(0).toInteger(), 0);
    EXPECT_EQ(answer.at(1).vType(), variant::varOleStr);
    EXPECT_EQ(answer.at(1).toString(), u"A"_s);
    EXPECT_EQ(answer.at(2).vType(), variant::varOleStr);
    EXPECT_EQ(answer.at(2).toString(), u"Usuario de demostración"_s);

    // Every login gets a number of its own.
    auto other = newServer();
    const Call second = callLogin(*other, u"ANA"_s, kAnaPassword);
    ASSERT_EQ(second.result, Variant(std::int32_t(0))) << second.args[2].toString().toStdString();
    EXPECT_NE(second.args[1].at(0).toInteger(), answer.at(0).toInteger());
    EXPECT_EQ(second.args[1].at(2).toString(), u"Ana Torres"_s);
}

// Each row is a login that fails for one reason. The first three share one text, so an answer
// doesn't show whether the user exists; the later rows send right credentials and get the specific
// reason.
TEST_P(ServerCore, LoginRefusalsSayWhyWithoutTellingWhichCredentialFailed)
{
    const QString badCredentials = u"Usuario o contraseña incorrectos"_s;
    struct Row
    {
        const char *name;
        QString alias;
        QString user;
        QString password;
        int company;
        QString program;
        QString expected;
    };
    // Company 70000 doesn't fit the small integer in which companies are bound. Cut to 16 bits it
    // would become 70000 - 65536 = 4464, so the refusal must name the number as sent and not a
    // wrapped one.
    const Row rows[] = {
        {"wrong_password", u"NOMINA"_s, u"DEMO"_s, u"Clave-equivocada"_s, 1, kProgram, badCredentials},
        {"unknown_user", u"NOMINA"_s, u"NADIE"_s, kDemoPassword, 1, kProgram, badCredentials},
        {"empty_user", u"NOMINA"_s, QString(), QString(), 1, kProgram, badCredentials},
        {"inactive_user", u"NOMINA"_s, u"INACT"_s, kAnaPassword, 1, kProgram, u"El usuario INACT está inactivo"_s},
        {"unknown_program", u"NOMINA"_s, u"DEMO"_s, kDemoPassword, 1, u"ZNmOtro"_s,
         u"El programa 'ZNmOtro' no está registrado en el maestro de programas"_s},
        {"company_not_allowed", u"NOMINA"_s, u"ANA"_s, kAnaPassword, 2, kProgram,
         u"El usuario ANA no puede trabajar en la empresa 2"_s},
        {"company_out_of_range", u"NOMINA"_s, u"ANA"_s, kAnaPassword, 70000, kProgram,
         u"El usuario ANA no puede trabajar en la empresa 70000"_s},
        {"unknown_alias", u"CONTABLE"_s, u"DEMO"_s, kDemoPassword, 1, kProgram,
         u"El alias de conexión 'CONTABLE' no está configurado en el servidor"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Call call = callLogin(*server, row.user, row.password, row.company, row.program, row.alias);
        EXPECT_EQ(call.result, Variant(std::int32_t(1)));
        EXPECT_EQ(call.args[2].vType(), variant::varOleStr);
        EXPECT_EQ(call.args[2].toString(), row.expected);
        // Skips the row without a password, because every string contains the empty string and the
        // check below would fail for no reason.
        if (!row.password.isEmpty()) {
            EXPECT_FALSE(call.args[2].toString().contains(row.password));
        }
        EXPECT_FALSE(server->loggedIn());
    }
}

// A login on a server that already has a session replaces it, even when it is refused. Otherwise
// the caller would go on working as the earlier user after a failed change of user.
TEST_P(ServerCore, ARefusedLoginEndsTheSessionBefore)
{
    loginDemo();
    const Call call = callLogin(*server, u"DEMO"_s, u"Clave-equivocada"_s);
    EXPECT_EQ(call.result, Variant(std::int32_t(1)));
    EXPECT_FALSE(server->loggedIn());
    VariantArray none;
    EXPECT_TRUE(raises([&] { server->Invoke(u"BuscarFechaServidor"_s, none); }, u"No hay una sesión iniciada"_s));
}

// Goes through the methods and a provider on a server that never logged in. The same refusal is
// expected each time, except for the protocol call and for a name the server doesn't know.
TEST_P(ServerCore, NothingButTheLoginAndTheProtocolRunsWithoutASession)
{
    const QString noSession = u"No hay una sesión iniciada"_s;
    VariantArray none;
    EXPECT_TRUE(raises([&] { server->Invoke(u"BuscarFechaServidor"_s, none); }, noSession));
    // The arguments have the right count and shape, so the refusal comes from the absent session
    // and not from the check of the arguments.
    VariantArray deletion{variant::VarArrayOf({Variant(u"DELETE FROM NM_CONTR"_s)}), Variant(), Variant(QString())};
    EXPECT_TRUE(raises([&] { server->Invoke(u"EjecutarSQL"_s, deletion); }, noSession));
    VariantArray codes{variant::VarArrayOf({Variant(std::int16_t(57))}), Variant::createArray(0), Variant(QString())};
    EXPECT_TRUE(raises([&] { server->Invoke(u"DiviPol"_s, codes); }, noSession));
    EXPECT_TRUE(raises([&] { server->GetRecords(u"DtsPTemporal"_s, commandText({u"select * from gn_paise"_s}), {}); },
                       noSession));

    // The client names its protocol before it logs in.
    VariantArray protocol{Variant(u"COM"_s), Variant(u"localhost"_s)};
    EXPECT_TRUE(succeeds([&] { server->Invoke(u"set_appserver"_s, protocol); }));
    EXPECT_TRUE(raises([&] { server->Invoke(u"Procesar"_s, none); }, noSession));
    // A method that doesn't exist is reported as unknown and not as lacking a session, so the name
    // is looked up before the session is checked.
    EXPECT_TRUE(raises([&] { server->Invoke(u"Liquidar"_s, none); }, u"Método desconocido: Liquidar"_s));
}

// Arguments of the wrong count or type are a programming error in the caller and raise an
// exception. This differs from values a statement can't accept, which EjecutarSQL answers with
// result 1 and a message.
TEST_P(ServerCore, WrongArgumentsRaiseNamingTheMethod)
{
    loginDemo();
    const Variant text = Variant(QString());
    // A deletion that would be accepted if sent properly. The row "sql_two_arguments" uses it so
    // that the missing third argument is the only thing wrong.
    const Variant deletion = variant::VarArrayOf({Variant(appserver::deletions().front().text),
                                                  Variant(std::int16_t(7)), Variant(std::int32_t(500)),
                                                  Variant(u"DEMO"_s), Variant(kProgram)});
    Variant loginWithTextCompany = loginArray(u"NOMINA"_s, u"DEMO"_s, kDemoPassword, 1, kProgram);
    // Position 4 is the company. It now holds the text "1", which could be converted, and must
    // still be refused: the types of the login array are checked and not adapted.
    loginWithTextCompany[4] = Variant(u"1"_s);
    Variant loginWithNumberAlias = loginArray(u"NOMINA"_s, u"DEMO"_s, kDemoPassword, 1, kProgram);
    loginWithNumberAlias[0] = Variant(std::int32_t(3));
    const Variant shortLogin = variant::VarArrayOf({Variant(u"NOMINA"_s), Variant(u"DEMO"_s)});

    struct Row
    {
        const char *name;
        QString method;
        VariantArray args;
    };
    const Row rows[] = {
        {"login_two_arguments",
         u"ProgramLogin"_s,
         {loginArray(u"NOMINA"_s, u"DEMO"_s, kDemoPassword, 1, kProgram), Variant()}},
        {"login_short_array", u"ProgramLogin"_s, {shortLogin, Variant(), text}},
        {"login_company_as_text", u"ProgramLogin"_s, {loginWithTextCompany, Variant(), text}},
        {"login_alias_as_number", u"ProgramLogin"_s, {loginWithNumberAlias, Variant(), text}},
        {"login_not_an_array", u"ProgramLogin"_s, {Variant(u"DEMO"_s), Variant(), text}},
        {"sql_not_an_array", u"EjecutarSQL"_s, {Variant(u"DELETE FROM NM_CONTR"_s), Variant(), text}},
        {"sql_statement_not_text",
         u"EjecutarSQL"_s,
         {variant::VarArrayOf({Variant(std::int32_t(1))}), Variant(), text}},
        {"sql_two_arguments", u"EjecutarSQL"_s, {deletion, Variant()}},
        {"date_with_an_argument", u"BuscarFechaServidor"_s, {text}},
        {"divipol_not_an_array", u"DiviPol"_s, {Variant(std::int16_t(57)), Variant::createArray(0), text}},
        {"divipol_five_codes",
         u"DiviPol"_s,
         {variant::VarArrayOf({Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)}), Variant::createArray(0),
          text}},
        {"divipol_code_not_a_number",
         u"DiviPol"_s,
         {variant::VarArrayOf({Variant(u"abc"_s)}), Variant::createArray(0), text}},
        {"protocol_one_argument", u"Set_Appserver"_s, {Variant(u"COM"_s)}},
        {"protocol_as_number", u"Set_Appserver"_s, {Variant(std::int32_t(1)), Variant(u"localhost"_s)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Invoke takes its arguments by reference and may change them, so it gets a copy of the
        // constant row.
        VariantArray args = row.args;
        // The message repeats the method's name as the caller spelled it, which is why it can be
        // built from row.method.
        EXPECT_TRUE(raises([&] { server->Invoke(row.method, args); }, u"Argumentos inválidos para "_s + row.method));
    }
    EXPECT_TRUE(server->loggedIn()) << "a malformed call leaves the session alone";
}

// Takes the clock before and after the call and expects the server's answer between the two. Both
// bounds are inclusive, since the clock may not advance during a quick call.
TEST_P(ServerCore, ServerDateIsTheCurrentLocalTime)
{
    loginDemo();
    const rtl::TDateTime before = rtl::Now();
    const Call call = invoke(*server, u"buscarfechaservidor"_s, {});
    const rtl::TDateTime after = rtl::Now();
    EXPECT_EQ(call.result.vType(), variant::varDate);
    EXPECT_LE(before, call.result.toDate());
    EXPECT_GE(after, call.result.toDate());
}

// Runs the two candidate queries, contracts at the end of probation and contracts about to expire,
// and checks the rows, their order and the description of the fields that the client dataset is
// built from.
TEST_P(ServerCore, CandidateListsAreTypedAndFiltered)
{
    loginDemo();
    // The lines both queries share. The text must match the registered statement apart from white
    // space, so the missing blanks around commas and the mix of cases belong to it.
    const QStringList head = {
        u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,c.cod_frep,c.fec_venc"_s,
        u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s, u"b.cod_empl=c.cod_empl and"_s,
        u"c.ind_acti='A' and"_s};

    const data::DataPacket probation = records(
        u"DtsPNmEmple"_s,
        commandText(head
                    + QStringList{u"c.tip_cont='I' and"_s, u"b.cod_empr = :cod_empr and"_s, u"c.fec_ingr = :FechaIni"_s,
                                  u"ORDER BY c.cod_frep,c.fec_venc"_s}),
        params({{u"cod_empr"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                {u"FechaIni"_s, data::ftDateTime, Variant::fromDate(rtl::Date() - 60)}}));
    // One row is left of several. 7002 was hired exactly 60 days ago on an 'I' contract; the
    // contract '7-2-old' has the same date but is not active, and 7001 was hired on another day.
    EXPECT_EQ(column(probation, u"cod_empl"_s), QStringList{u"7002"_s});
    EXPECT_EQ(column(probation, u"nom_empl"_s), QStringList{u"JUAN"_s});

    struct Expected
    {
        const char *name;
        data::TFieldType type;
        int size;
        bool fixed;
    };
    // The type and width each field must have. The widths and the fixed-width flag are compared
    // for strings only; the size given for the other fields is just a filler.
    const Expected fields[] = {
        {"cod_empl", data::ftFloat, 0, false},    {"nom_empl", data::ftString, 25, true},
        {"ape_empl", data::ftString, 40, true},   {"nro_cont", data::ftString, 12, true},
        {"tip_cont", data::ftString, 1, true},    {"fec_ingr", data::ftDateTime, 0, false},
        {"box_mail", data::ftString, 50, true},   {"cod_frep", data::ftFloat, 0, false},
        {"fec_venc", data::ftDateTime, 0, false},
    };
    // Ends the test if the number of fields differs, because the loop below indexes both lists
    // with the same counter.
    ASSERT_EQ(probation.fields.size(), std::size(fields));
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].name);
        // Names come back as each server spells them (PostgreSQL folds to lower case).
        EXPECT_TRUE(rtl::SameText(probation.fields[i].name, QString::fromLatin1(fields[i].name)))
            << probation.fields[i].name.toStdString();
        EXPECT_EQ(probation.fields[i].dataType, fields[i].type);
        if (fields[i].type == data::ftString) {
            EXPECT_EQ(probation.fields[i].size, fields[i].size);
            EXPECT_EQ(probation.fields[i].fixedChar, fields[i].fixed);
        }
    }

    // Asks for 'F' contracts that expire from today to 30 days ahead. 7004 (5 days) and 7005 (30
    // days) qualify. 7003 expires in 10 days, but its COD_TNOM is null, and neither "= 1" nor "<>
    // 1" is true for a null; 7006, at 31 days, is one day outside.
    const data::DataPacket expiry = records(
        u"DtsPNmEmple2"_s,
        commandText(head
                    + QStringList{u"c.tip_cont='F' and"_s, u"b.cod_empr = :cod_empr and"_s,
                                  u"c.fec_venc BETWEEN :FechaIni and :FechaFin and"_s,
                                  u"(c.cod_tnom= :CODTNOM or c.cod_tnom <> 1)"_s, u"ORDER BY c.cod_frep,c.fec_venc"_s}),
        params({{u"cod_empr"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                {u"FechaIni"_s, data::ftDateTime, Variant::fromDate(rtl::Date())},
                {u"FechaFin"_s, data::ftDateTime, Variant::fromDate(rtl::Date() + 30)},
                {u"CODTNOM"_s, data::ftSmallint, Variant(std::uint8_t(1))}}));
    EXPECT_EQ(column(expiry, u"cod_empl"_s), (QStringList{u"7004"_s, u"7005"_s}));
    ASSERT_EQ(expiry.rows.size(), 2U);
    // The last day belongs to the range, since BETWEEN includes both ends. It is the second row
    // because both contracts have the same COD_FREP and are then ordered by expiry date.
    EXPECT_EQ(expiry.rows[1][static_cast<std::size_t>(fieldIndex(expiry, u"fec_venc"_s))],
              Variant::fromDate(rtl::Date() + 30));
}

// Sends each provider the statement text and parameters a client would send and checks one or two
// known values. A registered text or parameter type that changes without its client shows up here.
TEST_P(ServerCore, ConfigurationCalendarContractAndMailProviders)
{
    loginDemo();
    // The configuration's parameters are declared as strings; the module
    // sends the company as an integer.
    const data::DataPacket cvcon = records(
        u"DtsPNmCvcon"_s,
        commandText(
            {u"SELECT *"_s, u"FROM NM_CVCON"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s, u"  AND TIP_PERI = :P_TIP_PERI"_s}),
        params({{u"P_COD_EMPR"_s, data::ftString, Variant(std::int32_t(kCompany))},
                {u"P_TIP_PERI"_s, data::ftString, Variant(u"A"_s)}}));
    EXPECT_EQ(column(cvcon, u"NUM_DIAS"_s), QStringList{u"2"_s});
    // SELECT * returns the full width of the table, so a column added to or removed from NM_CVCON
    // in the schema changes this number.
    EXPECT_EQ(cvcon.fields.size(), 27U);

    const QStringList calendar = {u"select ind_labo from gn_calen "_s, u"where "_s, u"cod_empr = :CODEMPR and"_s,
                                  u"fec_cale = :FECALEN "_s};
    // Today is stored with 'S' and tomorrow with 'N'. Asking for both shows that the date
    // parameter really selects the day and that the answer isn't a constant.
    for (const auto &[offset, expected] : {std::pair{0, u"S"_s}, std::pair{1, u"N"_s}}) {
        const data::DataPacket day = records(
            u"DtsPGnCalen"_s, commandText(calendar),
            params({{u"CODEMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                    {u"FECALEN"_s, data::ftDate, Variant::fromDate(rtl::Date() + offset)}}));
        EXPECT_EQ(column(day, u"ind_labo"_s), QStringList{expected}) << offset;
    }

    // 7002 has two contracts with the same position, and only '7-2' is active. A single ANALISTA
    // therefore also proves the IND_ACTI condition.
    const data::DataPacket contract = records(
        u"DtsPNmContr"_s,
        commandText({u"Select b.nom_empl,b.ape_empl,r.nom_carg,c.fec_venc,c.cod_frep"_s, u"from"_s,
                     u"bi_emple b, nm_contr c, bi_cargo r"_s, u"where"_s, u"c.cod_empr=b.cod_empr and"_s,
                     u"c.cod_empr=r.cod_empr and"_s, u"c.cod_carg=r.cod_carg and"_s, u"c.cod_empl=b.cod_empl and"_s,
                     u"c.cod_empr= :CODEMPR and"_s, u"c.cod_empl= :CODEMPL and"_s, u"c.ind_acti='A'"_s}),
        params({{u"CODEMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                {u"CODEMPL"_s, data::ftFloat, Variant(7002.0)}}));
    EXPECT_EQ(column(contract, u"nom_carg"_s), QStringList{u"ANALISTA"_s});
    EXPECT_EQ(column(contract, u"cod_frep"_s), QStringList{u"7001"_s});

    // The boss look-up of the contract's calculated fields.
    const data::DataPacket boss = records(
        u"DtsPTemporal"_s,
        u"SELECT BD.* FROM NM_CONTR NC, BI_EMPLE BD WHERE BD.COD_EMPR = NC.COD_EMPR AND\t"
        u"BD.COD_EMPL = NC.COD_EMPL AND NC.COD_EMPR = :COD_EMPR AND NC.COD_EMPL = :COD_EMPL"_s,
        params({{u"COD_EMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                {u"COD_EMPL"_s, data::ftFloat, Variant(7001.0)}}));
    // The statement returns the row of the employee whose number is bound. 7001 is the value that
    // 7002's contract carries in COD_FREP, so this is the second step after the contract query.
    EXPECT_EQ(column(boss, u"NOM_EMPL"_s), QStringList{u"LUCIA"_s});
    EXPECT_EQ(column(boss, u"APE_EMPL"_s), QStringList{u"PEREZ"_s});

    const data::DataPacket mail = records(u"DtsPBoxMail"_s,
                                          commandText({u"select box_mail from bi_emple "_s, u"where "_s,
                                                       u"cod_empr= :CODEMPR and"_s, u"cod_empl= :CODEMPL"_s}),
                                          params({{u"CODEMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                                                  {u"CODEMPL"_s, data::ftFloat, Variant(7002.0)}}));
    EXPECT_EQ(column(mail, u"box_mail"_s), QStringList{u"juan@prueba.co"_s});

    const data::DataPacket notice = records(
        u"DtsPGnInfno"_s,
        commandText({u"SELECT * FROM GN_INFNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
                     u"      AND COD_PROG = :P_COD_PROG"_s, u"      AND TIP_MAIL = :P_TIP_MAIL"_s}),
        params({{u"P_COD_EMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                {u"P_COD_PROG"_s, data::ftString, Variant(kProgram)},
                {u"P_TIP_MAIL"_s, data::ftString, Variant(u"EM"_s)}}));
    EXPECT_EQ(column(notice, u"ASU_NTOM"_s), QStringList{u"Aviso"_s});

    // The program is sent in upper case and still finds the stored mixed-case code through lower()
    // on both sides. The recipient row of 7002 belongs to the program 'OTRO' and must stay out.
    const data::DataPacket recipients = records(
        u"DtsPGnCorno"_s,
        commandText({u"SELECT * FROM GN_CORNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
                     u"     AND lower(COD_PROG) = lower(:P_COD_PROG) "_s, u"     AND TIP_MAIL = :P_TIP_MAIL"_s}),
        params({{u"P_COD_EMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                {u"P_COD_PROG"_s, data::ftString, Variant(u"VIRARADU"_s)},
                {u"P_TIP_MAIL"_s, data::ftString, Variant(u"EM"_s)}}));
    EXPECT_EQ(column(recipients, u"DIR_MAIL"_s), QStringList{u"lucia@prueba.co"_s});
}

// The statement has no company condition of its own; the server adds the session's companies. DEMO
// belongs to companies 1, 2 and 7, so for this user the result equals an unrestricted count.
TEST_P(ServerCore, ActiveContractsOfAllCompanies)
{
    loginDemo();
    const data::DataPacket contracts = records(
        u"DtsPNmCcont"_s,
        commandText({u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.cod_ccos,c.ind_acti,"_s,
                     u"c.cod_tnom,c.cod_gpro"_s, u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s,
                     u"b.cod_empl=c.cod_empl and"_s, u"c.ind_acti='A'"_s}));
    // Compared with a count taken over the fixture's connection instead of a fixed number, because
    // the amount of generated demo contracts isn't known here.
    EXPECT_EQ(static_cast<int>(contracts.rows.size()),
              count(u"SELECT COUNT(*) FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR "
                    u"AND B.COD_EMPL = C.COD_EMPL AND C.IND_ACTI = 'A'"_s));
    EXPECT_TRUE(column(contracts, u"nro_cont"_s).contains(u"7-2"_s));
    EXPECT_FALSE(column(contracts, u"nro_cont"_s).contains(u"7-2-old"_s));
}

// The fixture stores a mailbox password for DEMO, so the null that comes back shows it was
// withheld and not merely absent. The address in the same row arrives as usual.
TEST_P(ServerCore, UserProviderNeverGivesTheMailboxPassword)
{
    loginDemo();
    const data::DataPacket user = records(
        u"DtsPGnUsuar"_s,
        commandText({u"select cod_usua, usu_mbox, pas_mbox from gn_usuar"_s, u"where cod_usua = :codusua"_s}),
        params({{u"codusua"_s, data::ftString, Variant(u"DEMO"_s)}}));
    EXPECT_EQ(column(user, u"usu_mbox"_s), QStringList{u"demo@prueba.co"_s});
    EXPECT_EQ(column(user, u"pas_mbox"_s), QStringList{u"<null>"_s});
    // The field keeps its string type and its size of 15 although its value is withheld, so a
    // client that expects the column finds it unchanged.
    const data::TFieldDef &password = user.fields[static_cast<std::size_t>(fieldIndex(user, u"pas_mbox"_s))];
    EXPECT_EQ(password.dataType, data::ftString);
    EXPECT_EQ(password.size, 15);
}

// The list of companies depends on the logged-in user alone. DEMO gets three and ANA two from the
// same statement, and the user named in the parameter has no influence.
TEST_P(ServerCore, CompanyProviderGivesTheCompaniesOfTheLoggedInUserOnly)
{
    // Company 7 has employees and contracts from the fixture but no entry in GN_EMPRE, and the
    // statement joins that table. Without this row the company would be missing from both lists.
    exec(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES (7, 'EMPRESA SIETE', '7-7', 57)"_s);
    exec(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('ANA', 7)"_s);
    const QString statement = commandText({u"SELECT E.COD_EMPR, E.NOM_EMPR, E.NIT_EMPR, E.PAI_EMPR, E.BMP_REPO"_s,
                                           u"FROM GN_EMPRE E, GN_USEMP U"_s, u"WHERE U.COD_EMPR = E.COD_EMPR"_s,
                                           u"  AND UPPER(RTRIM(U.COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"_s,
                                           u"ORDER BY E.COD_EMPR"_s});

    loginDemo();
    const data::DataPacket demo = records(u"DtsPGnEmpre"_s, statement);
    QStringList names;
    for (const data::TFieldDef &field : demo.fields)
        names.append(field.name);
    // Compared exactly, case included, unlike in fieldIndex. This provider must give the names in
    // upper case even on a backend that folds them to lower case.
    EXPECT_EQ(names, (QStringList{u"COD_EMPR"_s, u"NOM_EMPR"_s, u"NIT_EMPR"_s, u"PAI_EMPR"_s, u"BMP_REPO"_s}));
    EXPECT_EQ(demo.fields[0].dataType, data::ftSmallint);
    EXPECT_EQ(column(demo, u"COD_EMPR"_s), (QStringList{u"1"_s, u"2"_s, u"7"_s}));
    EXPECT_EQ(column(demo, u"NOM_EMPR"_s),
              (QStringList{u"COMERCIALIZADORA ANDINA S.A.S."_s, u"SERVICIOS INTEGRALES DEL CARIBE LTDA."_s,
                           u"EMPRESA SIETE"_s}));
    ASSERT_EQ(demo.rows.size(), 3U);
    // The picture arrives as a text with one character per byte. toLatin1 turns the characters
    // back into bytes, and the result must begin with the eight-byte signature of a PNG file.
    EXPECT_TRUE(demo.rows[0][4].toString().toLatin1().startsWith("\x89PNG\r\n\x1a\n"));

    // The user comes from the session: naming another one changes nothing.
    auto ana = newServer();
    const Call login = callLogin(*ana, u"ana"_s, kAnaPassword);
    ASSERT_EQ(login.result, Variant(std::int32_t(0))) << login.args[2].toString().toStdString();
    // Once with the parameter unset and once naming DEMO. Both must give ANA's companies 1 and 7;
    // if the parameter were honoured, the second pass would also list company 2.
    for (const Variant &named : {Variant(), Variant(u"DEMO"_s)}) {
        SCOPED_TRACE(named.toString().toStdString());
        data::DataPacket rows;
        ASSERT_TRUE(succeeds([&] {
            rows = ana->GetRecords(u"DtsPGnEmpre"_s, statement, params({{u"PST_COD_USUA"_s, data::ftString, named}}));
        }));
        EXPECT_EQ(column(rows, u"COD_EMPR"_s), (QStringList{u"1"_s, u"7"_s}));
        EXPECT_EQ(column(rows, u"BMP_REPO"_s).last(), u"<null>"_s);
    }
}

// Reads the countries and the three levels below them. The lists also hold demo rows, so the test
// looks for its own row in each and compares the total with a count of its own.
TEST_P(ServerCore, PoliticalDivisionLists)
{
    loginDemo();
    const data::DataPacket countries = records(u"DtsPTemporal"_s, commandText({u"select * from gn_paise"_s}));
    EXPECT_TRUE(column(countries, u"nom_pais"_s).contains(u"PAIS DE PRUEBA"_s));

    // One table holds three levels, told apart by zeros in the lower codes: (990, 1, 0, 0) is a
    // department, (990, 1, 2, 0) a municipality and (990, 1, 2, 3) a locality. The uneven blanks
    // in the texts are white space, which the look-up ignores.
    const struct
    {
        QString statement;
        QString expected;
    } lists[] = {
        {u"select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0"_s, u"DEPTO UNO"_s},
        {u"select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0"_s,
         u"MPIO DOS"_s},
        {u"select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0"_s, u"LOCA TRES"_s},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.statement.toStdString());
        const data::DataPacket rows = records(u"DtsPTemporal"_s, commandText({list.statement}));
        // Wraps the same statement as a subquery, so the expected number follows from the same
        // conditions. The name T after the bracket is there because some backends demand an alias
        // for a subquery.
        EXPECT_EQ(static_cast<int>(rows.rows.size()), count(u"SELECT COUNT(*) FROM ("_s + list.statement + u") T"_s));
        EXPECT_TRUE(column(rows, u"nom_mpio"_s).contains(list.expected));
    }
}

// The provider has a statement of its own, so the command text is empty and only the parameters
// count. An unset program means every program, while the user is taken from the session whatever
// the parameter says.
TEST_P(ServerCore, ProcessRegisterOfARunIsTheSessionUsersWithAnUnsetProgramMatchingAll)
{
    loginDemo();
    // As the progress monitor sends them: the two strings without a value.
    // The user is the session's: Ana's row stays hidden, named or not.
    for (const Variant &user : {Variant(), Variant(u"ANA"_s)}) {
        // Company 7 and run 500 have four rows. Three are DEMO's, one of them under the program
        // 'OTRO'; PEDRO ROJAS belongs to ANA and must not appear even when she is named.
        const data::DataPacket rows = records(
            u"DtsPGnRgpro"_s, QString(),
            params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(kCompany))},
                    {u"PIN_RMT_IPRO"_s, data::ftInteger, Variant(std::int32_t(500))},
                    {u"PST_COD_PROG"_s, data::ftString, Variant()},
                    {u"PST_COD_USUA"_s, data::ftString, user}}));
        EXPECT_EQ(sorted(column(rows, u"NOM_EMPL"_s)),
                  (QStringList{u"JUAN GOMEZ"_s, u"MARIA DIAZ"_s, u"ROSA MEJIA"_s}));
    }
    const data::DataPacket all = records(u"DtsPGnRgpro"_s, QString(),
                                         params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(kCompany))},
                                                 {u"PIN_RMT_IPRO"_s, data::ftInteger, Variant(std::int32_t(500))},
                                                 {u"PST_COD_PROG"_s, data::ftString, Variant()},
                                                 {u"PST_COD_USUA"_s, data::ftString, Variant()}}));
    for (const QString &name : {u"NRO_REGI"_s, u"COD_EMPL"_s, u"NUM_RGPR"_s, u"DES_RGPR"_s, u"RES_RGPR"_s}) {
        EXPECT_TRUE(std::any_of(all.fields.cbegin(), all.fields.cend(), [&name](const data::TFieldDef &f) {
            return f.name == name;
        })) << name.toStdString();
    }

    const data::DataPacket mine = records(
        u"DtsPGnRgpro"_s, QString(),
        params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(kCompany))},
                {u"PIN_RMT_IPRO"_s, data::ftInteger, Variant(std::int32_t(500))},
                {u"PST_COD_PROG"_s, data::ftString, Variant(u"viraradu"_s)},
                {u"PST_COD_USUA"_s, data::ftString, Variant(u"demo"_s)}}));
    // With the program named, in lower case, ROSA MEJIA's row for 'OTRO' drops out. The order
    // follows the result code and not the register number: the 'A' row has number 4 and still
    // precedes the 'B' row with number 3.
    EXPECT_EQ(column(mine, u"RES_RGPR"_s), (QStringList{u"A"_s, u"B"_s}));
    EXPECT_EQ(column(mine, u"NRO_REGI"_s), (QStringList{u"4"_s, u"3"_s}));
}

// Reads the log of run 500 in company 7. Of the six rows the fixture writes, those of another
// user, another run and another company must stay out, and the rest must come in the order they
// were written.
TEST_P(ServerCore, ErrorLogRowsOfALogInWritingOrder)
{
    loginDemo();
    // Passes no user parameter at all. The provider must cope with that, since it takes the user
    // from the session.
    const auto logRows = [this](const Variant &program) {
        return records(u"DtsPGnDloge"_s, QString(),
                       params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(kCompany))},
                               {u"PIN_RMT_LOGP"_s, data::ftInteger, Variant(std::int32_t(500))},
                               {u"PST_COD_PROG"_s, data::ftString, program}}));
    };
    // A null program stands for no filter, so the row of the program 'OTRO' is included. The call
    // further down names the program and loses exactly that row.
    const data::DataPacket any = logRows(Variant::Null());
    // The session's user's rows only.
    EXPECT_EQ(column(any, u"TXT_ERRO"_s), (QStringList{u"primer error"_s, u"segundo error"_s, u"de otro programa"_s}));
    QStringList names;
    for (const data::TFieldDef &field : any.fields)
        names.append(field.name);
    // Both the names and their sequence are fixed, and the checks after this address fields by
    // position: index 2 is the user code with its eight characters and index 6 the error text,
    // which has to be a memo.
    EXPECT_EQ(names,
              (QStringList{u"COD_EMPR"_s, u"RMT_LOGP"_s, u"COD_USUA"_s, u"COD_PROG"_s, u"FEC_PROC"_s, u"RMT_ERRO"_s,
                           u"TXT_ERRO"_s}));
    EXPECT_EQ(any.fields[2].dataType, data::ftString);
    EXPECT_EQ(any.fields[2].size, 8);
    EXPECT_EQ(any.fields[6].dataType, data::ftMemo);

    EXPECT_EQ(column(logRows(Variant(u"viraradu"_s)), u"TXT_ERRO"_s),
              (QStringList{u"primer error"_s, u"segundo error"_s}));
}

// Providers run registered texts only. Each request here is refused for its own reason, and the
// number of contracts before and after shows that nothing was executed on the way to the refusal.
TEST_P(ServerCore, ProvidersRefuseEveryOtherStatementAndRunNothing)
{
    loginDemo();
    const int contracts = count(u"SELECT COUNT(*) FROM NM_CONTR"_s);
    const QString deleteAll = u"DELETE FROM NM_CONTR"_s;
    struct Row
    {
        const char *name;
        QString provider;
        QString statement;
        QString expected;
    };
    // The second row begins with a registered statement and adds another after a semicolon; the
    // case of the fourth differs from the registered text. DtsPGnDloge normally gets an empty
    // text, so any statement sent to it is refused.
    const Row rows[] = {
        {"deletion_to_temporal", u"DtsPTemporal"_s, deleteAll,
         u"Sentencia no autorizada para el proveedor DtsPTemporal"_s},
        {"stacked_statement", u"DtsPTemporal"_s, commandText({u"select * from gn_paise; DELETE FROM NM_CONTR"_s}),
         u"Sentencia no autorizada para el proveedor DtsPTemporal"_s},
        {"other_providers_statement", u"DtsPNmCvcon"_s, commandText({u"select * from gn_paise"_s}),
         u"Sentencia no autorizada para el proveedor DtsPNmCvcon"_s},
        {"case_changed", u"DtsPTemporal"_s, commandText({u"SELECT * FROM gn_paise"_s}),
         u"Sentencia no autorizada para el proveedor DtsPTemporal"_s},
        {"text_for_own_provider", u"DtsPGnDloge"_s, deleteAll,
         u"Sentencia no autorizada para el proveedor DtsPGnDloge"_s},
        {"other_statement_for_companies", u"DtsPGnEmpre"_s, commandText({u"SELECT * FROM GN_EMPRE"_s}),
         u"Sentencia no autorizada para el proveedor DtsPGnEmpre"_s},
        {"unknown_provider", u"DtsPNmBorrar"_s, deleteAll, u"Proveedor desconocido: DtsPNmBorrar"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(raises([&] { server->GetRecords(row.provider, row.statement, {}); }, row.expected));
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_CONTR"_s), contracts);
}

// Unlike malformed arguments, these requests don't raise: EjecutarSQL answers with result 1 and
// puts the reason into the third argument. The two counts make sure that no row was deleted in
// either table.
TEST_P(ServerCore, ExecuteRefusesUnknownStatementsAndBadValues)
{
    loginDemo();
    const int contracts = count(u"SELECT COUNT(*) FROM NM_CONTR"_s);
    const int logRows = count(u"SELECT COUNT(*) FROM GN_DLOGE"_s);
    const QString detail = appserver::deletions().front().text;
    struct Row
    {
        const char *name;
        VariantArray call;
        QString expected;
    };
    // The statement text is the first element and isn't counted as a value: in "three_values" the
    // array has four elements, of which 4 - 1 = 3 are values, and the message says so.
    const Row rows[] = {
        {"unknown_statement", {Variant(u"DELETE FROM NM_CONTR"_s)}, u"Sentencia no autorizada para EjecutarSQL"_s},
        {"three_values",
         {Variant(detail), Variant(std::int16_t(7)), Variant(std::int32_t(500)), Variant(u"DEMO"_s)},
         u"La sentencia espera 4 valores y recibió 3"_s},
        {"company_not_a_number",
         {Variant(detail), Variant(u"siete"_s), Variant(std::int32_t(500)), Variant(u"DEMO"_s), Variant(kProgram)},
         QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Call call = invoke(*server, u"EjecutarSQL"_s,
                                 {variant::VarArrayOf(row.call), Variant(), Variant(QString())});
        EXPECT_EQ(call.result, Variant(std::int32_t(1)));
        EXPECT_EQ(call.args[2].vType(), variant::varOleStr);
        // An empty expectation means that only the start is compared. The message must name the
        // parameter at fault, while the rest is the text of the failed conversion.
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(call.args[2].toString().startsWith(u"Parámetro PSM_COD_EMPR: "_s))
                << call.args[2].toString().toStdString();
        } else {
            EXPECT_EQ(call.args[2].toString(), row.expected);
        }
    }
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_CONTR"_s), contracts);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_DLOGE"_s), logRows);
}

// Runs each registered deletion on data where other rows share most of the identity. The number
// reported, the rows that matched and the size of the table must all agree.
TEST_P(ServerCore, ExecuteDeletesExactlyTheRowsOfTheIdentity)
{
    loginDemo();
    // "statement" is the position in deletions() and "identity" an independent condition for the
    // same rows. "deleted" is how many rows the fixture put there: two log entries, one header and
    // two register rows.
    struct Row
    {
        const char *name;
        std::size_t statement;
        QString table;
        QString user;
        QString program;
        QString identity;
        int deleted;
    };
    // The log deletions get the codes trimmed and in upper case, the
    // register's as the caller has them.
    const Row rows[] = {
        {"log_detail", 0, u"GN_DLOGE"_s, u"DEMO"_s, u"VIRARADU"_s,
         u"COD_EMPR = 7 AND RMT_LOGP = 500 AND COD_USUA = 'DEMO' AND COD_PROG = 'VIrAradu'"_s, 2},
        {"log_header", 1, u"GN_LOGPR"_s, u"DEMO"_s, u"VIRARADU"_s,
         u"COD_EMPR = 7 AND RMT_LOGP = 500 AND COD_USUA = 'DEMO' AND COD_PROG = 'VIrAradu'"_s, 1},
        {"process_register", 2, u"GN_RGPRO"_s, u"demo"_s, u"viraradu"_s,
         u"COD_EMPR = 7 AND RMT_IPRO = 500 AND COD_USUA = 'DEMO' AND COD_PROG = 'VIrAradu'"_s, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const int before = count(u"SELECT COUNT(*) FROM "_s + row.table);
        // Checks the starting point. If the rows weren't there, a deletion that did nothing would
        // also leave zero behind.
        ASSERT_EQ(count(u"SELECT COUNT(*) FROM "_s + row.table + u" WHERE "_s + row.identity), row.deleted);
        const Call call = invoke(
            *server, u"EjecutarSQL"_s,
            {variant::VarArrayOf({Variant(appserver::deletions()[row.statement].text), Variant(std::int16_t(kCompany)),
                                  Variant(std::int32_t(500)), Variant(row.user), Variant(row.program)}),
             Variant(), Variant(QString())});
        EXPECT_EQ(call.result, Variant(std::int32_t(0))) << call.args[2].toString().toStdString();
        EXPECT_EQ(call.args[1], Variant(std::int32_t(row.deleted)));
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM "_s + row.table + u" WHERE "_s + row.identity), 0);
        // The identity being empty afterwards isn't enough, since a deletion of the whole table
        // would do that too. The total must shrink by exactly the expected number.
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM "_s + row.table), before - row.deleted);
    }
}

// DiviPol takes up to four codes, from country to locality, and answers with one name for each. A
// level is looked up from its own codes, so a missing country doesn't prevent a department from
// being named.
TEST_P(ServerCore, DiviPolNamesEachLevelOnItsOwn)
{
    loginDemo();
    const QString missing = u"NO EXISTE"_s;
    struct Row
    {
        const char *name;
        VariantArray codes;
        QStringList expected;
    };
    // Wraps a code as a 16-bit value, the usual width here. Two rows use a byte and one a 32-bit
    // value instead, so the method has to accept several integer types.
    const auto code = [](int c) { return Variant(static_cast<std::int16_t>(c)); };
    // Zero depends on the level: locality 0 gives an empty name, but country 0 and department 0
    // give "NO EXISTE". An unknown department also leaves the levels below it unknown, as their
    // keys contain it. 70000 is beyond a small integer and counts as not found, not as an error;
    // no codes give no names.
    const Row rows[] = {
        {"every_level",
         {code(990), code(1), code(2), code(3)},
         {u"PAIS DE PRUEBA"_s, u"DEPTO UNO"_s, u"MPIO DOS"_s, u"LOCA TRES"_s}},
        {"locality_zero",
         {code(990), code(1), code(2), code(0)},
         {u"PAIS DE PRUEBA"_s, u"DEPTO UNO"_s, u"MPIO DOS"_s, QString()}},
        {"null_sent_as_byte_zero",
         {code(990), code(1), code(2), Variant(std::uint8_t(0))},
         {u"PAIS DE PRUEBA"_s, u"DEPTO UNO"_s, u"MPIO DOS"_s, QString()}},
        {"unknown_locality",
         {code(990), code(1), code(2), code(7)},
         {u"PAIS DE PRUEBA"_s, u"DEPTO UNO"_s, u"MPIO DOS"_s, missing}},
        {"unknown_department",
         {code(990), code(9), code(2), code(3)},
         {u"PAIS DE PRUEBA"_s, missing, missing, missing}},
        {"department_without_country", {code(992), code(1)}, {missing, u"DEPTO HUERFANO"_s}},
        {"country_zero", {Variant(std::uint8_t(0))}, {missing}},
        {"department_zero", {code(990), code(0)}, {u"PAIS DE PRUEBA"_s, missing}},
        {"beyond_small_integers", {Variant(std::int32_t(70000))}, {missing}},
        {"nothing_asked", {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Call call = invoke(*server, u"DiviPol"_s,
                                 {variant::VarArrayOf(row.codes), Variant::createArray(0), Variant(QString())});
        ASSERT_EQ(call.result, Variant(std::int32_t(0))) << call.args[2].toString().toStdString();
        ASSERT_TRUE(call.args[1].isArray());
        QStringList names;
        for (const Variant &name : call.args[1].elements()) {
            // An empty name must still be a text and not an unset value; the locality 0 rows
            // depend on this.
            EXPECT_EQ(name.vType(), variant::varOleStr);
            names.append(name.toString());
        }
        EXPECT_EQ(names, row.expected);
    }
}

// Uses a Session directly, because the server would refuse the unregistered statement before it
// got this far. What is tested is the layer below: a read can't change data even if the statement
// returns rows like a query.
TEST_P(ServerCore, ReadsRefuseToWrite)
{
    appserver::Session session(config());
    ASSERT_EQ(session.login({.alias = u"NOMINA"_s,
                             .userCode = u"DEMO"_s,
                             .password = kDemoPassword,
                             .company = 1,
                             .programCode = kProgram}),
              QString());
    const int contracts = count(u"SELECT COUNT(*) FROM NM_CONTR"_s);
    // A statement that writes and returns rows would pass as a read.
    EXPECT_FALSE(succeeds([&] { session.read(u"DELETE FROM NM_CONTR RETURNING COD_EMPL"_s, {}); }));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_CONTR"_s), contracts);

    // A refused read must not leave the session in a read-only state. This deletion goes through
    // the same session and has to take effect.
    EXPECT_TRUE(succeeds([&] { session.write(u"DELETE FROM GN_RGPRO WHERE RMT_IPRO = 501"_s, {}); }))
        << "the session writes again after a refused read";
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = 501"_s), 0);
}

// Ana works for company 1 only: nothing of company 7 (the fixture's) or of
// the demo user reaches her, whatever her client names.
TEST_P(ServerCore, EveryStatementIsNarrowedToTheSessionsCompaniesAndUser)
{
    // From here on the session is ANA's. The fixture lets her into company 1, so company 7 is the
    // foreign one and DEMO the foreign user in the checks that follow.
    const Call login = callLogin(*server, u"ANA"_s, kAnaPassword);
    ASSERT_EQ(login.result, Variant(std::int32_t(0))) << login.args[2].toString().toStdString();
    const QString refusal = u"El usuario ANA no puede trabajar en la empresa "_s;

    // Each registered statement with a company parameter, given company 7
    // (as a number, and as text for the parameters declared as text).
    int withCompany = 0;
    const int logRows = count(u"SELECT COUNT(*) FROM GN_DLOGE"_s);
    // Walks the registry itself instead of a fixed list, so a statement registered later is
    // covered without touching the test, provided that it marks its company parameter with
    // ParamScope::Company.
    for (const auto &[owner, statement] : appserver::registeredStatements()) {
        SCOPED_TRACE(owner.toStdString() + ": " + statement->text.toStdString());
        const auto company = std::find_if(statement->params.cbegin(), statement->params.cend(),
                                          [](const auto &p) { return p.scope == appserver::ParamScope::Company; });
        if (company == statement->params.cend())
            continue;
        ++withCompany;
        // Parameters declared as text get "7" and the others the number 7. The company check has
        // to recognise both, or a text could get round it by its type.
        const Variant other = company->type == data::ftString ? Variant(u"7"_s) : Variant(std::int32_t(kCompany));
        // The two ways in report differently: EjecutarSQL answers with result 1 and the bare
        // message, while GetRecords raises an exception whose text starts with the provider's
        // name.
        if (owner == u"EjecutarSQL") {
            VariantArray values{Variant(statement->text)};
            // Recognises the company parameter by its address in the list, so it gets the foreign
            // company and each other parameter a harmless "1". The values must be complete here,
            // as a wrong count would be refused for that reason instead.
            for (const appserver::ParamSpec &spec : statement->params)
                values.push_back(&spec == &*company ? other : Variant(u"1"_s));
            const Call call = invoke(*server, u"EjecutarSQL"_s,
                                     {variant::VarArrayOf(values), Variant(), Variant(QString())});
            EXPECT_EQ(call.result, Variant(std::int32_t(1)));
            EXPECT_EQ(call.args[2].toString(), refusal + u"7"_s);
        } else {
            data::TParams values;
            // Only the company is supplied. The refusal must still be about the company, so that
            // check can't depend on the other parameters being present.
            values.CreateParam(company->type, company->name, data::ptInput).setValue(other);
            EXPECT_TRUE(raises([&] { server->GetRecords(owner, statement->text, values); },
                               owner + u": "_s + refusal + u"7"_s));
        }
    }
    // Guards the loop itself. If the scopes were no longer declared, each statement would be
    // skipped and the test would pass without having checked anything.
    EXPECT_GE(withCompany, 10);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_DLOGE"_s), logRows);

    // The server's own lists: the company is checked, the user is Ana.
    for (const QString &provider : {u"DtsPGnRgpro"_s, u"DtsPGnDloge"_s}) {
        SCOPED_TRACE(provider.toStdString());
        const QString number = provider == u"DtsPGnRgpro" ? u"PIN_RMT_IPRO"_s : u"PIN_RMT_LOGP"_s;
        EXPECT_TRUE(raises(
            [&] {
                server->GetRecords(provider, QString(),
                                   params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(kCompany))},
                                           {number, data::ftInteger, Variant(std::int32_t(500))}}));
            },
            provider + u": "_s + refusal + u"7"_s));
        // Company 1, run 500 holds rows of the demo user only.
        const data::DataPacket mine = records(provider, QString(),
                                              params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(1))},
                                                      {number, data::ftInteger, Variant(std::int32_t(500))},
                                                      {u"PST_COD_USUA"_s, data::ftString, Variant(u"DEMO"_s)}}));
        // Company 1 is allowed, so there is no refusal. The rows of DEMO aren't returned although
        // DEMO is named, because the user comes from the session.
        EXPECT_TRUE(mine.rows.empty());
    }
    // What a run delivered: only for a company she may work for.
    EXPECT_TRUE(raises(
        [&] {
            server->GetRecords(u"DtsPNmAviso"_s, QString(),
                               params({{u"PSM_COD_EMPR"_s, data::ftSmallint, Variant(std::int16_t(kCompany))},
                                       {u"PIN_RMT_IPRO"_s, data::ftInteger, Variant(std::int32_t(500))}}));
        },
        u"DtsPNmAviso: "_s + refusal + u"7"_s));

    // The mail settings are Ana's, whoever is named.
    const data::DataPacket user = records(
        u"DtsPGnUsuar"_s,
        commandText({u"select cod_usua, usu_mbox, pas_mbox from gn_usuar"_s, u"where cod_usua = :codusua"_s}),
        params({{u"codusua"_s, data::ftString, Variant(u"DEMO"_s)}}));
    EXPECT_EQ(column(user, u"cod_usua"_s), QStringList{u"ANA"_s});

    // "All companies" are hers.
    const data::DataPacket contracts = records(
        u"DtsPNmCcont"_s,
        commandText({u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.cod_ccos,c.ind_acti,"_s,
                     u"c.cod_tnom,c.cod_gpro"_s, u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s,
                     u"b.cod_empl=c.cod_empl and"_s, u"c.ind_acti='A'"_s}));
    EXPECT_EQ(static_cast<int>(contracts.rows.size()),
              count(u"SELECT COUNT(*) FROM NM_CONTR C, BI_EMPLE B WHERE B.COD_EMPR = C.COD_EMPR "
                    u"AND B.COD_EMPL = C.COD_EMPL AND C.IND_ACTI = 'A' AND C.COD_EMPR = 1"_s));
    // Keeps the comparison above from being satisfied by two empty results.
    EXPECT_GT(contracts.rows.size(), 0U);
    EXPECT_FALSE(column(contracts, u"nro_cont"_s).contains(u"7-2"_s));

    // Her deletion of the demo user's log of company 1 deletes nothing of his.
    const int demoHeaders = count(u"SELECT COUNT(*) FROM GN_LOGPR WHERE COD_USUA = 'DEMO' AND COD_EMPR = 1"_s);
    ASSERT_GT(demoHeaders, 0);
    // The statement is registered and company 1 is hers, so the call succeeds. The user value DEMO
    // is replaced by the session's user, no header matches, and the count reported is 0 where the
    // request as sent would have found one.
    const Call deletion = invoke(
        *server, u"EjecutarSQL"_s,
        {variant::VarArrayOf({Variant(appserver::deletions()[1].text), Variant(std::int16_t(1)),
                              Variant(std::int32_t(500)), Variant(u"DEMO"_s), Variant(kProgram)}),
         Variant(), Variant(QString())});
    EXPECT_EQ(deletion.result, Variant(std::int32_t(0))) << deletion.args[2].toString().toStdString();
    EXPECT_EQ(deletion.args[1], Variant(std::int32_t(0)));
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_LOGPR WHERE COD_USUA = 'DEMO' AND COD_EMPR = 1"_s), demoHeaders);
}

// Needs no database. It goes over the whole registry and fails as soon as a statement is added
// without saying how it is limited to the session.
TEST(StatementRegistry, EveryStatementDeclaresHowItIsNarrowedToTheSession)
{
    for (const auto &[owner, statement] : appserver::registeredStatements()) {
        EXPECT_TRUE(statement->scoped()) << owner.toStdString() << ": " << statement->text.toStdString();
        // Where the server runs a different, narrowed text, its placeholders must equal
        // executedParams() in number, name and order. A mismatch would bind a value to the wrong
        // placeholder.
        if (!statement->scopedText.isEmpty()) {
            // The scoped form binds exactly the parameters it declares.
            QStringList declared;
            for (const appserver::ParamSpec &spec : statement->executedParams())
                declared.append(spec.name);
            EXPECT_EQ(data::sql::parameterNames(statement->scopedText), declared) << owner.toStdString();
        }
    }
}

// The stop of a run ("DetenerProceso" and the mark "Procesar" looks for) is
// narrowed like the run's own rows: a company of the user's, the session's user.
TEST(StatementRegistry, TheStopStatementsAreTheSessionsRunsOnly)
{
    // These two statements are used inside the server and aren't reached through the registry
    // loop's list here, so they are named one by one and held to the same rules.
    for (const appserver::KnownStatement *statement :
         {&appserver::stopRequestStatement(), &appserver::stopMarkStatement()}) {
        SCOPED_TRACE(statement->text.toStdString());
        EXPECT_TRUE(statement->scoped());
        QStringList declared;
        for (const appserver::ParamSpec &spec : statement->params)
            declared.append(spec.name);
        EXPECT_EQ(data::sql::parameterNames(statement->text), declared);
        // Gives the scope of a parameter by name. A name that isn't declared yields Value, which
        // differs from both scopes expected below, so a missing parameter fails the test too.
        const auto scopeOf = [statement](const QString &name) {
            for (const appserver::ParamSpec &spec : statement->params) {
                if (spec.name == name)
                    return spec.scope;
            }
            return appserver::ParamScope::Value;
        };
        EXPECT_EQ(scopeOf(u"PSM_COD_EMPR"_s), appserver::ParamScope::Company);
        EXPECT_EQ(scopeOf(u"PST_COD_USUA"_s), appserver::ParamScope::User);
    }
}

// The same text is sent through a provider, through EjecutarSQL and as part of a login. Each path
// has to answer in its own manner, naming the parameter where there is one, before a backend sees
// the value.
TEST_P(ServerCore, TextsWithANulAreRefusedBeforeTheDatabase)
{
    loginDemo();
    // The null character sits in the middle. A QString carries its length and keeps what follows,
    // whereas code that stops at the first null would see just "VIr".
    const QString nul = u"VIr"_s + QChar(u'\0') + u"Aradu"_s;
    const QString reason = u"el texto contiene el carácter nulo (código 0), que la base de datos no admite"_s;
    EXPECT_TRUE(raises(
        [&] {
            server->GetRecords(u"DtsPGnCorno"_s,
                               commandText({u"SELECT * FROM GN_CORNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
                                            u"     AND lower(COD_PROG) = lower(:P_COD_PROG) "_s,
                                            u"     AND TIP_MAIL = :P_TIP_MAIL"_s}),
                               params({{u"P_COD_EMPR"_s, data::ftSmallint, Variant(std::int32_t(kCompany))},
                                       {u"P_COD_PROG"_s, data::ftString, Variant(nul)},
                                       {u"P_TIP_MAIL"_s, data::ftString, Variant(u"EM"_s)}}));
        },
        u"DtsPGnCorno: Parámetro P_COD_PROG: "_s + reason));

    const Call call = invoke(
        *server, u"EjecutarSQL"_s,
        {variant::VarArrayOf({Variant(appserver::deletions().front().text), Variant(std::int16_t(kCompany)),
                              Variant(std::int32_t(500)), Variant(u"DEMO"_s), Variant(nul)}),
         Variant(), Variant(QString())});
    EXPECT_EQ(call.result, Variant(std::int32_t(1)));
    EXPECT_EQ(call.args[2].toString(), u"Parámetro PST_COD_PROG: "_s + reason);

    auto other = newServer();
    EXPECT_EQ(callLogin(*other, u"DE"_s + QChar(u'\0') + u"MO"_s, kDemoPassword).args[2].toString(),
              u"Usuario o contraseña incorrectos"_s);
    // Only the beginning is compared, because the message goes on to repeat the program name, null
    // character included.
    const Call program = callLogin(*other, u"DEMO"_s, kDemoPassword, 1, nul);
    EXPECT_EQ(program.result, Variant(std::int32_t(1)));
    EXPECT_TRUE(program.args[2].toString().startsWith(u"El programa '"_s)) << program.args[2].toString().toStdString();
}

// Refusals repeat the name the caller sent. A name of 8192 characters must come back shortened,
// with the whole message below 200 characters, so that the length of an answer isn't set by the
// request.
TEST_P(ServerCore, AnUnknownNameIsRepeatedCutShort)
{
    loginDemo();
    const QString longName = QString(8192, u'x');
    VariantArray none;
    const QString method = refusalOf([&] { server->Invoke(longName, none); });
    EXPECT_TRUE(method.startsWith(u"Método desconocido: xxxx"_s)) << method.toStdString();
    EXPECT_LT(method.size(), 200);
    const QString provider = refusalOf([&] { server->GetRecords(longName, QString(), {}); });
    EXPECT_TRUE(provider.startsWith(u"Proveedor desconocido: xxxx"_s)) << provider.toStdString();
    EXPECT_LT(provider.size(), 200);
}

// Covers the three stages in turn: a few free failures, then a wait between tries, then a lock.
// The counts are kept per user and per peer, and each of the three configurations brings one of
// these limits to the front.
TEST_P(ServerCore, RepeatedWrongPasswordsWaitThenLockTheUserAndItsPeer)
{
    // First and longest delay are both 300 ms, so the wait doesn't grow and the sleeps can be
    // fixed. The peer limit of 100 is out of reach, which leaves the user's own count as the only
    // one that acts.
    ServerConfig limited = config();
    limited.login.freeFailures = 2;
    limited.login.firstDelay = std::chrono::milliseconds(300);
    limited.login.maxDelay = std::chrono::milliseconds(300);
    limited.login.lockAfter = 4;
    limited.login.lockFor = std::chrono::minutes(5);
    limited.login.peerFreeFailures = 100;
    // The counts live in the throttle and not in the server object. Sharing it between two servers
    // is what makes a lock earned on one hold on the other.
    auto throttle = std::make_shared<appserver::LoginThrottle>(limited.login);
    VIrAraduServer guesser(limited, throttle);
    guesser.setPeer(u"ipv4:10.1.1.1"_s);
    const QString bad = u"Usuario o contraseña incorrectos"_s;
    const QString wait = u"Demasiados intentos fallidos de inicio de sesión; espere "_s;
    const QString locked = u"Inicio de sesión bloqueado temporalmente por demasiados intentos fallidos"_s;
    const auto attempt = [&](VIrAraduServer &s, const QString &user, const QString &password) {
        return callLogin(s, user, password).args[2].toString();
    };

    // For each user, x1 and x2 are the free failures. The right password sent at once is told to
    // wait and isn't counted. After the pauses x3 and x4 are failures three and four, and the
    // fourth reaches lockAfter. The unknown NADIE must go through the same steps as DEMO.
    for (const QString &user : {u"DEMO"_s, u"NADIE"_s}) {
        SCOPED_TRACE(user.toStdString());
        EXPECT_EQ(attempt(guesser, user, u"x1"_s), bad);
        EXPECT_EQ(attempt(guesser, user, u"x2"_s), bad);
        // From here each try waits its turn; the right password too.
        EXPECT_TRUE(attempt(guesser, user, kDemoPassword).startsWith(wait));
        // Longer than the delay of 300 ms, so the next try is really checked and answers as a
        // wrong password instead of being told to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        EXPECT_EQ(attempt(guesser, user, u"x3"_s), bad);
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        EXPECT_EQ(attempt(guesser, user, u"x4"_s), bad);
        // The fourth failure locks, with the same text for a user that does
        // not exist.
        EXPECT_TRUE(attempt(guesser, user, kDemoPassword).startsWith(locked));
    }
    // Another user from the same place, and the same user from another
    // session of the server, meet their own counts.
    EXPECT_EQ(callLogin(guesser, u"ANA"_s, kAnaPassword).result, Variant(std::int32_t(0)));
    VIrAraduServer elsewhere(limited, throttle);
    elsewhere.setPeer(u"ipv4:10.2.2.2"_s);
    EXPECT_TRUE(attempt(elsewhere, u"demo"_s, kDemoPassword).startsWith(locked)) << "the user is locked wherever";

    // A lock ends its time after the last failure.
    ServerConfig shortLock = config();
    // The lock doesn't depend on the free failures being used up: with five free and lockAfter at
    // 1, the very first failure locks.
    shortLock.login.freeFailures = 5;
    shortLock.login.lockAfter = 1;
    shortLock.login.lockFor = std::chrono::milliseconds(500);
    VIrAraduServer forgetful(shortLock);
    EXPECT_EQ(attempt(forgetful, u"DEMO"_s, u"x"_s), bad);
    EXPECT_TRUE(attempt(forgetful, u"DEMO"_s, kDemoPassword).startsWith(locked));
    // The lock lasts 500 ms from the failure. The attempt made meanwhile must not have extended
    // it, or this login would still be refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(callLogin(forgetful, u"DEMO"_s, kDemoPassword).result, Variant(std::int32_t(0)));

    // The peer's own bound: failures of every user it tries add up.
    ServerConfig peerLimited = config();
    // Two different users fail once each, so no single user reaches a limit, but the peer has used
    // its two free failures. The third try waits although ANA's password is right and she has no
    // failure of her own.
    peerLimited.login.peerFreeFailures = 2;
    peerLimited.login.peerLockAfter = 3;
    // Long enough that the wait can't run out while the slow password checks before it are being
    // done.
    peerLimited.login.firstDelay = std::chrono::seconds(30);
    VIrAraduServer sprayer(peerLimited);
    sprayer.setPeer(u"ipv4:10.3.3.3"_s);
    EXPECT_EQ(attempt(sprayer, u"U1"_s, u"x"_s), bad);
    EXPECT_EQ(attempt(sprayer, u"U2"_s, u"x"_s), bad);
    EXPECT_TRUE(attempt(sprayer, u"ANA"_s, kAnaPassword).startsWith(wait));
}

// Six logins start together while a watcher samples how many password checks are running. The
// bound of two must be kept, and all six must still get a proper answer.
TEST_P(ServerCore, PasswordChecksRunAFewAtATime)
{
    // Only concurrentChecks is meant to act. The other limits are raised to 100, since six
    // simultaneous failures of one user from one peer would otherwise run into them first.
    ServerConfig limited = config();
    limited.login.concurrentChecks = 2;
    limited.login.parallelPerUser = 100;
    limited.login.parallelPerPeer = 100;
    limited.login.freeFailures = 100;
    auto throttle = std::make_shared<appserver::LoginThrottle>(limited.login);
    // Written by the watcher thread alone, so reading the old maximum and storing the new one
    // needs no further locking. The atomics are for the main thread, which reads the result and
    // sets "done".
    std::atomic<int> most{0};
    std::atomic<bool> done{false};
    // Looks at the throttle about once a millisecond. It starts before the clients so that their
    // first checks are already observed.
    std::thread watcher([&] {
        while (!done) {
            most = std::max(most.load(), throttle->checksRunning());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> clients;
    std::atomic<int> refused{0};
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            VIrAraduServer s(limited, throttle);
            if (callLogin(s, u"DEMO"_s, u"mal-"_s + QString::number(i)).args[2].toString()
                == u"Usuario o contraseña incorrectos")
                ++refused;
        });
    }
    for (std::thread &t : clients)
        t.join();
    // Set only after the clients have been joined, so the watcher samples during the whole run. It
    // has to be joined before the local variables it refers to go out of scope.
    done = true;
    watcher.join();
    EXPECT_EQ(refused.load(), 6);
    // Equality checks both sides: more than two would break the bound, and fewer would mean the
    // checks ran one after another and the bound was never reached.
    EXPECT_EQ(most.load(), 2);
}

// Logins from one address beyond the attempts in flight wait for their turn:
// right passwords get in, and the failed-attempts text is only for failures.
TEST_P(ServerCore, AttemptsBeyondTheBoundInFlightWaitTheirTurn)
{
    // Eight clients share one address, four for each user, against two attempts per peer, one per
    // user and one check at a time. Most of them have to queue, and since each password is right,
    // none may be turned away.
    ServerConfig limited = config();
    limited.login.parallelPerPeer = 2;
    limited.login.parallelPerUser = 1;
    limited.login.concurrentChecks = 1;
    auto throttle = std::make_shared<appserver::LoginThrottle>(limited.login);
    std::mutex mutex;
    QStringList answers;
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            VIrAraduServer s(limited, throttle);
            s.setPeer(u"ipv4:10.9.9.9"_s);
            // Even numbers log in as ANA and odd ones as DEMO, so both the limit per user and the
            // limit per peer come into play.
            const bool ana = i % 2 == 0;
            const Call call = callLogin(s, ana ? u"ANA"_s : u"DEMO"_s, ana ? kAnaPassword : kDemoPassword);
            // Taken after the login has finished. It protects the shared list only; holding it
            // during callLogin would line the clients up and nothing would be waiting in the
            // throttle.
            const std::lock_guard lock(mutex);
            answers.append(call.result == Variant(std::int32_t(0)) ? u"OK"_s : call.args[2].toString());
        });
    }
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(answers.count(u"OK"_s), 8) << answers.join(u'\n').toStdString();
}

// What is not a wrong password never counts toward a lock-out.
TEST_P(ServerCore, OnlyWrongPasswordsCountTowardALockOut)
{
    // The tightest limits: one free failure, and a lock at the second, for the user and for the
    // peer alike. A single refusal counted by mistake would change the answers in the loop.
    ServerConfig limited = config();
    limited.login.freeFailures = 1;
    limited.login.lockAfter = 2;
    limited.login.peerFreeFailures = 1;
    limited.login.peerLockAfter = 2;
    VIrAraduServer clerk(limited);
    clerk.setPeer(u"ipv4:10.8.8.8"_s);
    // Ten refused logins in all, five for an unknown alias and five for an unknown program, each
    // with the right password. The login after the loop must still succeed.
    for (int i = 0; i < 5; ++i) {
        const Call call = callLogin(clerk, u"DEMO"_s, kDemoPassword, 1, kProgram, u"NO_EXISTE"_s);
        EXPECT_TRUE(call.args[2].toString().startsWith(u"El alias de conexión"_s))
            << call.args[2].toString().toStdString();
        const Call program = callLogin(clerk, u"DEMO"_s, kDemoPassword, 1, u"NOPROG"_s);
        EXPECT_NE(program.result, Variant(std::int32_t(0)));
        EXPECT_FALSE(program.args[2].toString().contains(u"intentos fallidos"_s))
            << program.args[2].toString().toStdString();
    }
    EXPECT_EQ(callLogin(clerk, u"DEMO"_s, kDemoPassword).result, Variant(std::int32_t(0)));
    // A wrong one does.
    EXPECT_EQ(callLogin(clerk, u"DEMO"_s, u"mal"_s).args[2].toString(), u"Usuario o contraseña incorrectos"_s);
    // One wrong password has used the free failure, so even the right one is now held back. The
    // words searched for occur in both the waiting text and the lock text, so either stage
    // satisfies the check.
    EXPECT_TRUE(callLogin(clerk, u"DEMO"_s, kDemoPassword).args[2].toString().contains(u"intentos fallidos"_s));
}

// Runs each TEST_P of ServerCore once for every backend in allBackends(), with the backend's name
// in the test name. The TEST and TEST_F cases above aren't parameterised and run once.
INSTANTIATE_TEST_SUITE_P(Backends, ServerCore, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
