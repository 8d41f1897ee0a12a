// zelmar-admin, the program itself, on the daemon's own settings and
// database: what it does to a user shows at the daemon's next login and
// "Procesar".

#include "AppServerFixture.h"

#include "appserver/admin/UserAdmin.h"
#include "suite/RemoteAppServer.h"

#include "platform/com/LoginRequest.h"
#include "platform/com/RunRequest.h"
#include "platform/rtl/DateTime.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using variant::Variant;
using variant::VariantArray;

namespace {

// Runs zelmar-admin as a child process on the same settings and database as the daemon, then
// checks through the daemon what its orders did. The usual path is createUser, a daemon start, a
// further order while the daemon runs, and a login over a new proxy, so a change has to show
// without a restart. admin packs the exit code and both streams into an Outcome, and shown prints
// it when a check fails. The user code is kept in capitals because the program reports it so, even
// when it was typed in small letters.
const QString kNewUser = u"AVISOS"_s;
const QString kNewPassword = u"Diarios-2027-vence"_s;

struct Outcome
{
    // -1 stays when the program does not start, runs too long or crashes, so a check for 0, 1 or 2
    // fails instead of reading a meaningless code.
    int exitCode = -1;
    QString output;
    QString errors;
};

class UserAdminCommand : public AppServerTestBase, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_config = database().writeServerIni(folder().path());
    }

    // zelmar-admin on the test's Servidor.ini, `input` on its standard input.
    Outcome admin(const QStringList &arguments, const QString &input = {})
    {
        QProcess process;
        process.setProcessEnvironment(database().daemonEnvironment());
        process.start(QStringLiteral(ZELMAR_ADMIN_EXE), QStringList{u"--config"_s, m_config} + arguments);
        Outcome outcome;
        if (!process.waitForStarted(30000))
            return outcome;
        process.write(input.toUtf8());
        // End of input: a program waiting for a password sees at once that nothing more comes,
        // which is how the "no password" case gets its answer instead of hanging until the time
        // limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return outcome;
        outcome.exitCode = process.exitCode();
        outcome.output = QString::fromUtf8(process.readAllStandardOutput());
        outcome.errors = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    void createUser(const QString &companies = u"1"_s)
    {
        // The code goes in as avisos and must come back as AVISOS. The password is sent on
        // standard input, not as an argument. `companies` is compared with the output as it
        // stands, so it has to be written as the program lists it, as in "1, 2".
        const Outcome created = admin({u"usuario"_s, u"crear"_s, kNewUser.toLower(), u"--nombre"_s,
                                       u"Avisos programados"_s, u"--empresas"_s, companies},
                                      kNewPassword + u'\n');
        ASSERT_EQ(created.exitCode, 0) << shown(created);
        EXPECT_EQ(created.output, u"Usuario AVISOS creado, activo; empresas: "_s + companies + u".\n"_s);
    }

    static std::string shown(const Outcome &outcome)
    {
        const QString text = u"exit "_s + QString::number(outcome.exitCode) + u"\nstdout:\n"_s + outcome.output
            + u"\nstderr:\n"_s + outcome.errors;
        return text.toStdString();
    }

    // ProgramLogin through the daemon: empty when it passed, else the refusal.
    static QString login(com::IAppServer &server, const QString &user, const QString &password, std::int32_t company)
    {
        VariantArray call = com::LoginRequest{kAlias,         user,     password, u"U"_s, company, com::kProgramCode,
                                              u"127.0.0.1"_s, u"DCOM"_s}
                                .callArgs();
        // Invoke writes the answer back into `call`, which is why errorText reads the refusal from
        // the same array.
        const int result = server.Invoke(u"ProgramLogin"_s, call).toInteger();
        return result == 0 ? QString() : com::LoginRequest::errorText(call);
    }

    QString loginThroughDaemon(const QString &user, const QString &password, std::int32_t company)
    {
        suite::RemoteAppServer server(daemon().address());
        return login(server, user, password, company);
    }

private:
    QString m_config;
};

TEST_P(UserAdminCommand, ACreatedUserLogsInThroughTheDaemonForItsCompaniesOnly)
{
    ASSERT_NO_FATAL_FAILURE(createUser());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));

    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 1), QString());
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 2), u"El usuario AVISOS no puede trabajar en la empresa 2"_s);
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword + u'x', 1), u"Usuario o contraseña incorrectos"_s);

    const Outcome list = admin({u"usuario"_s, u"listar"_s});
    ASSERT_EQ(list.exitCode, 0) << shown(list);
    // The code fills a column of ten: AVISOS plus four spaces, DEMO plus six.
    EXPECT_TRUE(list.output.contains(u"AVISOS    activo    tipo U  empresas: 1  Avisos programados\n"_s))
        << shown(list);
    EXPECT_TRUE(list.output.contains(u"DEMO      activo"_s)) << shown(list);
    // The hash is the server's, never the password.
    const std::unique_ptr<data::TADConnection> direct = database().connect();
    const data::DataPacket stored = direct->selectRows(u"SELECT PAS_HASH FROM GN_USUAR WHERE COD_USUA = 'AVISOS'"_s,
                                                       data::TParams(), QString());
    ASSERT_EQ(stored.rows.size(), 1u);
    // Argon2id's encoded form starts this way, so the prefix shows that a hash was stored.
    EXPECT_TRUE(stored.rows[0][0].toString().startsWith(u"$argon2id$"_s));
}

TEST_P(UserAdminCommand, ADeactivatedUserIsRefusedUntilActivatedAgain)
{
    ASSERT_NO_FATAL_FAILURE(createUser());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));

    const Outcome off = admin({u"usuario"_s, u"desactivar"_s, u"avisos"_s});
    ASSERT_EQ(off.exitCode, 0) << shown(off);
    EXPECT_EQ(off.output, u"Usuario AVISOS desactivado: ya no puede iniciar sesión.\n"_s);
    // The password is right, so the refusal comes from the inactive state alone.
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 1), u"El usuario AVISOS está inactivo"_s);

    const Outcome on = admin({u"usuario"_s, u"activar"_s, u"AVISOS"_s});
    ASSERT_EQ(on.exitCode, 0) << shown(on);
    // Password and companies were not given again: deactivating must have left both in place.
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 1), QString());
}

TEST_P(UserAdminCommand, AWithdrawnCompanyIsRefusedAtTheNextLoginAndTheNextProcesar)
{
    ASSERT_NO_FATAL_FAILURE(createUser(u"1, 2"_s));
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    // This proxy stays logged in to company 1 across the withdrawal; loginThroughDaemon could not
    // show that, since its proxy ends with the call.
    suite::RemoteAppServer open(daemon().address());
    ASSERT_EQ(login(open, kNewUser, kNewPassword, 1), QString());

    const Outcome withdrawn = admin({u"usuario"_s, u"empresas"_s, u"AVISOS"_s, u"--quitar"_s, u"1"_s});
    ASSERT_EQ(withdrawn.exitCode, 0) << shown(withdrawn);
    EXPECT_EQ(withdrawn.output, u"Empresas quitadas al usuario AVISOS: 1.\nEmpresas del usuario AVISOS: 2.\n"_s);

    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 1), u"El usuario AVISOS no puede trabajar en la empresa 1"_s);
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 2), QString());
    // The session opened before goes on, but may no longer run the notices.
    const com::RunRequest probation{.probation = true, .processNumber = 1, .simulate = true};
    const Variant dataIn = probation.toArgs();
    // Request, an empty array and an empty string. The refusal is written into the third, args[2],
    // and Procesar itself returns 1 rather than raising.
    VariantArray args{dataIn, Variant::createArray(0), Variant::fromOleStr(QString())};
    EXPECT_EQ(open.Invoke(u"Procesar"_s, args).toInteger(), 1);
    EXPECT_EQ(args[2].toString(), u"El usuario AVISOS no puede trabajar en la empresa 1"_s);

    const Outcome given = admin({u"usuario"_s, u"empresas"_s, u"AVISOS"_s, u"--dar"_s, u"1"_s});
    ASSERT_EQ(given.exitCode, 0) << shown(given);
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 1), QString());
}

TEST_P(UserAdminCommand, ANewPasswordReplacesTheOldOne)
{
    ASSERT_NO_FATAL_FAILURE(createUser());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    const QString changed = u"Otra-clave-larga-88"_s;

    const Outcome outcome = admin({u"usuario"_s, u"clave"_s, u"AVISOS"_s}, changed + u"\n"_s);
    ASSERT_EQ(outcome.exitCode, 0) << shown(outcome);
    EXPECT_EQ(outcome.output, u"Contraseña del usuario AVISOS cambiada.\n"_s);
    // Both logins are needed: the first alone would pass if the change had broken the account, the
    // second alone if both passwords worked.
    EXPECT_EQ(loginThroughDaemon(kNewUser, kNewPassword, 1), u"Usuario o contraseña incorrectos"_s);
    EXPECT_EQ(loginThroughDaemon(kNewUser, changed, 1), QString());
}

// A row of the table below. exitCode is 1 when the order was understood but could not be carried
// out, and 2 when the command line itself is wrong.
struct Refusal
{
    const char *name;
    QStringList arguments;
    const char16_t *input;
    int exitCode;
    const char16_t *message; // part of standard error
};

TEST_P(UserAdminCommand, WeakPasswordsAndWrongUsageAreRefusedAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(createUser());
    const QStringList create{u"usuario"_s, u"crear"_s, u"NUEVO"_s};
    // Corta-1 has 7 characters of the 10 required; mi-nuevo-2027 is long enough but holds NUEVO in
    // another case; abababababab has 12 characters but only 2 different ones of the 5 required.
    // The code that is too long and the wrong options come with empty input and still end in 2, so
    // the command line is judged before a password is read.
    const std::vector<Refusal> cases = {
        {"no password", create, u"", 1, u"No se recibió la contraseña"},
        {"empty password", create, u"\n", 1, u"La contraseña está vacía."},
        {"short password", create, u"Corta-1\n", 1, u"al menos 10 caracteres"},
        {"password holding the code", create, u"mi-nuevo-2027\n", 1, u"no puede contener el código del usuario"},
        {"few different characters", create, u"abababababab\n", 1, u"al menos 5 caracteres distintos"},
        {"user exists",
         {u"usuario"_s, u"crear"_s, u"avisos"_s},
         u"Otra-clave-larga-88\n",
         1,
         u"Ya existe el usuario AVISOS."},
        {"unknown company",
         {u"usuario"_s, u"crear"_s, u"NUEVO"_s, u"--empresas"_s, u"99"_s},
         u"Otra-clave-larga-88\n",
         1,
         u"No existe la empresa 99."},
        {"unknown user", {u"usuario"_s, u"desactivar"_s, u"NADIE"_s}, u"", 1, u"No existe el usuario NADIE."},
        {"code too long", {u"usuario"_s, u"crear"_s, u"DEMASIADOLARGO"_s}, u"", 2, u"no es válido"},
        {"password as an argument",
         {u"usuario"_s, u"clave"_s, u"AVISOS"_s, u"--password"_s, u"x"_s},
         u"",
         2,
         u"opción desconocida: --password"},
        {"no code", {u"usuario"_s, u"clave"_s}, u"", 2, u"usuario clave espera un código de usuario"},
        {"unknown action", {u"usuario"_s, u"borrar"_s, u"AVISOS"_s}, u"", 2, u"orden desconocida: usuario borrar"},
        {"option of another action",
         {u"usuario"_s, u"clave"_s, u"AVISOS"_s, u"--dar"_s, u"1"_s},
         u"",
         2,
         u"--dar solo vale para usuario empresas"},
        {"bad company list",
         {u"usuario"_s, u"empresas"_s, u"AVISOS"_s, u"--dar"_s, u"uno"_s},
         u"",
         2,
         u"--dar espera códigos de empresa"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = admin(c.arguments, QString::fromUtf16(c.input));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << shown(outcome);
        EXPECT_TRUE(outcome.errors.contains(QString::fromUtf16(c.message))) << shown(outcome);
        // One line of error, so a usage text printed after the message would fail here.
        EXPECT_EQ(outcome.errors.count(u'\n'), 1) << shown(outcome);
        EXPECT_TRUE(outcome.output.isEmpty()) << shown(outcome);
    }
    const Outcome list = admin({u"usuario"_s, u"listar"_s});
    // The rows share one database, so a NUEVO left behind by a refused create would show here.
    EXPECT_FALSE(list.output.contains(u"NUEVO"_s)) << shown(list);
    // The two spaces after 1 close the list: a user with "1, 2" would not match.
    EXPECT_TRUE(list.output.contains(u"AVISOS    activo    tipo U  empresas: 1  "_s)) << shown(list);
}

// Runs the whole suite once for each backend in allBackends, with the test names made by
// backendParamName.
INSTANTIATE_TEST_SUITE_P(Backends, UserAdminCommand, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
