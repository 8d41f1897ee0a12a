// A TLS installation as the user guide makes it (scripts/make-certs.sh),
// and what the daemon and the proxy say when it is not right.

#include "AppServerFixture.h"

#include "suite/RemoteAppServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// Runs the certificate script, starts the daemon on the files it makes and compares the sentences
// that come back from a proxy login, from the zelmar-run process and from the daemon's log. A
// wrong setup is built by mixing files of two authorities kept in separate folders, so that one
// setting at a time is at fault. The daemon must be up before its address is read, as port 0 lets
// the system choose the port. loginRefusal turns a throw and a refused login alike into one string
// to compare.
class TlsSetup : public AppServerTestBase
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(createDatabase(Backend::SQLite)); }

    // The script's authority and certificates in `name` under the test's folder.
    QString makeCertificates(const QString &name, const QStringList &hosts)
    {
        const QString target = folder().filePath(name);
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(ZELMAR_SOURCE_DIR) + u"/scripts/make-certs.sh"_s, QStringList{target} + hosts);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns the folder; the caller goes on with the path even after a failure.
        EXPECT_TRUE(script.waitForFinished(120000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
        return target;
    }

    // The lambda covers the constructor as well as the login, so a failure at either point ends up
    // in the returned text. A login that answers non-zero has raised nothing itself, so its
    // message, element 2 of the array, is thrown by hand.
    static QString loginRefusal(const QString &address, const suite::RemoteAppServerOptions &options)
    {
        return refusalOf([&] {
            suite::RemoteAppServer proxy(address, options);
            variant::VariantArray login;
            if (programLogin(proxy, kPassword, &login) != 0)
                throw rtl::Exception(login[2].toString());
        });
    }
};

TEST_F(TlsSetup, EachWrongSettingIsNamedInOneSentence)
{
    const QString mine = makeCertificates(u"mine"_s, {u"appsrv.example"_s, u"127.0.0.1"_s});
    const QString other = makeCertificates(u"other"_s, {u"127.0.0.1"_s});
    // --tls-client-ca makes the daemon demand a client certificate of this authority; without it
    // the last two rows would have nothing to fail on.
    ASSERT_NO_FATAL_FAILURE(startDaemonAt(u"127.0.0.1:0"_s, {u"--tls-client-ca"_s, mine + u"/ca.crt"_s},
                                          mine + u"/servidor.crt"_s, mine + u"/servidor.key"_s));
    const QString address = daemon().address();
    const QString port = address.section(u':', -1);

    suite::RemoteAppServerOptions right;
    right.caCertificateFile = mine + u"/ca.crt"_s;
    right.clientCertificateFile = mine + u"/cliente.crt"_s;
    right.clientKeyFile = mine + u"/cliente.key"_s;
    right.connectTimeout = std::chrono::seconds(2);
    // The correct settings must pass first, or a refusal below could not be blamed on the setting
    // a row changes.
    EXPECT_EQ(loginRefusal(address, right), u"<nothing raised>"_s);
    suite::RemoteAppServerOptions named = right;
    // localhost is not in the certificate, so this passes only because the check is made against
    // tlsServerName; the second row leaves that name out and is refused.
    named.tlsServerName = u"appsrv.example"_s;
    EXPECT_EQ(loginRefusal(u"localhost:"_s + port, named), u"<nothing raised>"_s);

    struct Row
    {
        const char *name;
        QString address;
        suite::RemoteAppServerOptions options;
        QString advice;
    };
    suite::RemoteAppServerOptions otherAuthority = right;
    otherAuthority.caCertificateFile = other + u"/ca.crt"_s;
    suite::RemoteAppServerOptions noClientCertificate = right;
    // Certificate and key are cleared or replaced as a pair, so a row never fails merely because
    // the two do not match.
    noClientCertificate.clientCertificateFile.clear();
    noClientCertificate.clientKeyFile.clear();
    suite::RemoteAppServerOptions otherClientCertificate = right;
    otherClientCertificate.clientCertificateFile = other + u"/cliente.crt"_s;
    otherClientCertificate.clientKeyFile = other + u"/cliente.key"_s;
    const Row rows[] = {
        {"another authority", address, otherAuthority,
         u"su certificado no lo firmó la autoridad de TLS_CA_File ("_s + other + u"/ca.crt): revise TLS_CA_File"_s},
        {"a name the certificate lacks", u"localhost:"_s + port, right,
         u"su certificado no es para el nombre localhost: indique en TLS_Server_Name el nombre que lleva el "
         u"certificado"_s},
        {"no client certificate", address, noClientCertificate,
         u"si exige un certificado de cliente, indíquelo en TLS_Cert_File y TLS_Key_File"_s},
        {"a client certificate of another authority", address, otherClientCertificate,
         u"revise que el certificado de cliente de TLS_Cert_File ("_s + other + u"/cliente.crt)"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString refusal = loginRefusal(row.address, row.options);
        // The prefix repeats the address as the caller wrote it, so the second row expects
        // localhost and not 127.0.0.1.
        EXPECT_TRUE(
            refusal.startsWith(u"No se pudo conectar con el servidor de aplicaciones en "_s + row.address + u": "_s))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(row.advice)) << refusal.toStdString();
        // The transport's own text stays, after the advice.
        EXPECT_TRUE(refusal.contains(u". Detalle: "_s)) << refusal.toStdString();
        EXPECT_FALSE(refusal.contains(u'\n')) << refusal.toStdString();
    }
}

TEST_F(TlsSetup, ZelmarRunSaysWhatToCheckInOneLine)
{
    const QString mine = makeCertificates(u"mine"_s, {u"127.0.0.1"_s});
    // Same host for both, so the name matches and the signer is the only thing wrong.
    const QString other = makeCertificates(u"other"_s, {u"127.0.0.1"_s});
    ASSERT_NO_FATAL_FAILURE(startDaemonAt(u"127.0.0.1:0"_s, {}, mine + u"/servidor.crt"_s, mine + u"/servidor.key"_s));
    const QString home = folder().filePath(u"home"_s);
    ASSERT_TRUE(QDir().mkpath(home + u"/Version"_s));
    // ASSERT leaves only the lambda, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well. The file is flushed and closed when `file` goes out of scope, before
    // zelmar-run reads it.
    const auto write = [](const QString &name, const QString &text) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    };
    ASSERT_NO_FATAL_FAILURE(write(home + u"/Version/Sesion.ini"_s,
                                  u"[Sesion]\nProtocolo=DCOM\nAlias="_s + kAlias + u"\nServidor="_s + daemon().address()
                                      + u"\nUsuario="_s + kUser + u"\nPassword="_s + kPassword + u"\nEmpresa=1\n"_s));
    // The foreign authority lies next to Conexiones.ini, which names it as plain ca.crt; the
    // message expected below shows it resolved to the full path in Version.
    ASSERT_TRUE(QFile::copy(other + u"/ca.crt"_s, home + u"/Version/ca.crt"_s));
    ASSERT_NO_FATAL_FAILURE(
        write(home + u"/Version/Conexiones.ini"_s, u"[ServidorAplicaciones]\nTLS_CA_File=ca.crt\n"_s));

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ZELMAR_HOME"_s, home);
    // A value inherited from the caller's shell could make gRPC write log lines to standard error
    // and upset the count of one line.
    environment.remove(u"GRPC_VERBOSITY"_s);
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(ZELMAR_RUN_EXE), {u"--simulate"_s});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 2) << errors.toStdString();
    // One line, the advice first; none of the transport's own log lines.
    EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
    EXPECT_TRUE(errors.startsWith(u"zelmar-run: No se pudo conectar con el servidor de aplicaciones en "_s
                                  + daemon().address() + u": su certificado no lo firmó la autoridad de TLS_CA_File ("_s
                                  + home + u"/Version/ca.crt): revise TLS_CA_File (sección [ServidorAplicaciones] de "_s
                                  + home + u"/Version/Conexiones.ini). Detalle: "_s))
        << errors.toStdString();
}

TEST_F(TlsSetup, SighupReadsTheTlsFilesAgainForNewConnections)
{
    const QString mine = makeCertificates(u"mine"_s, {u"127.0.0.1"_s});
    const QString other = makeCertificates(u"other"_s, {u"127.0.0.1"_s});
    const QString served = folder().filePath(u"served"_s);
    ASSERT_TRUE(QDir().mkpath(served));
    const auto serve = [&](const QString &from) {
        for (const QString &name : {u"servidor.crt"_s, u"servidor.key"_s}) {
            // QFile::copy does not overwrite, so the old file goes first. The result of remove is
            // ignored because on the first call there is nothing to remove.
            QFile::remove(served + u'/' + name);
            ASSERT_TRUE(QFile::copy(from + u'/' + name, served + u'/' + name));
        }
        // The daemon turns down a key that others may read, as the end of this test shows, so the
        // mode is set here and not left to the copy.
        ASSERT_TRUE(QFile::setPermissions(served + u"/servidor.key"_s, QFile::ReadOwner | QFile::WriteOwner));
    };
    ASSERT_NO_FATAL_FAILURE(serve(mine));
    ASSERT_NO_FATAL_FAILURE(
        startDaemonAt(u"127.0.0.1:0"_s, {}, served + u"/servidor.crt"_s, served + u"/servidor.key"_s));
    suite::RemoteAppServerOptions trustMine;
    trustMine.caCertificateFile = mine + u"/ca.crt"_s;
    trustMine.connectTimeout = std::chrono::seconds(2);
    suite::RemoteAppServerOptions trustOther = trustMine;
    trustOther.caCertificateFile = other + u"/ca.crt"_s;
    EXPECT_EQ(loginRefusal(daemon().address(), trustMine), u"<nothing raised>"_s);

    // The paths given to the daemon stay the same and only the contents change, so the signal is
    // what brings in the new pair.
    ASSERT_NO_FATAL_FAILURE(serve(other));
    daemon().sendSignal(SIGHUP);
    QElapsedTimer timer;
    timer.start();
    // The signal is handled in another process at its own time, hence a look every 20 ms for up to
    // 10 s. The check after the loop tells the awaited line from a timeout.
    while (!daemonLog().contains(u"certificado y clave TLS leídos de nuevo"_s) && !timer.hasExpired(10000))
        QThread::msleep(20);
    EXPECT_TRUE(daemonLog().contains(u"certificado y clave TLS leídos de nuevo"_s)) << daemonLog().toStdString();
    EXPECT_EQ(loginRefusal(daemon().address(), trustOther), u"<nothing raised>"_s);
    // The old authority must fail now, or the daemon could still be serving the first pair.
    EXPECT_TRUE(loginRefusal(daemon().address(), trustMine).contains(u"revise TLS_CA_File"_s));

    // A key others may read is not taken; the files read before stay.
    ASSERT_TRUE(
        QFile::setPermissions(served + u"/servidor.key"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // The contents are still those of `other`, so a refusal can only come from the changed mode.
    daemon().sendSignal(SIGHUP);
    timer.restart();
    while (!daemonLog().contains(u"no se pudo leer de nuevo la configuración"_s) && !timer.hasExpired(10000))
        QThread::msleep(20);
    EXPECT_TRUE(daemonLog().contains(u"pueden leerla otros usuarios"_s)) << daemonLog().toStdString();
    EXPECT_EQ(loginRefusal(daemon().address(), trustOther), u"<nothing raised>"_s);
}

TEST_F(TlsSetup, AnAddressNobodyAnswersIsSaidSo)
{
    suite::RemoteAppServerOptions options;
    options.connectTimeout = std::chrono::milliseconds(500);
    // A socket path in the test's own folder with nothing listening. No TLS option is set, so the
    // missing listener is the only cause of failure.
    const QString address = u"unix:"_s + folder().filePath(u"nadie.sock"_s);
    const QString refusal = loginRefusal(address, options);
    EXPECT_TRUE(refusal.startsWith(u"No se pudo conectar con el servidor de aplicaciones en "_s + address
                                   + u": no responde; revise que zelmar-appserverd esté en marcha en esa dirección"_s))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(u". Detalle: failed to connect"_s)) << refusal.toStdString();
}

TEST_F(TlsSetup, WithoutTlsTheDaemonServesANetworkAddressOnlyWhenToldTo)
{
    DaemonProcess::Options options;
    options.listen = u"0.0.0.0:0"_s;
    options.configFile = database().writeServerIni(folder().path());
    options.logFile = daemonLogFile();
    // Built directly, because this start has to fail and its message is read from the object.
    DaemonProcess refused(options);
    EXPECT_FALSE(refused.started());
    EXPECT_TRUE(refused.failure().contains(
        u"zelmar-appserverd: Sin TLS el servidor de aplicaciones solo escucha en un socket unix o en loopback, no en "
        u"0.0.0.0:0: indique --tls-cert y --tls-key, o --permitir-sin-tls para servirla sin cifrar."_s))
        << refused.failure().toStdString();

    ASSERT_NO_FATAL_FAILURE(startDaemonAt(u"0.0.0.0:0"_s, {u"--permitir-sin-tls"_s}));
    EXPECT_TRUE(daemonLog().contains(u"aviso: sin TLS en una dirección de red (--permitir-sin-tls)"_s))
        << daemonLog().toStdString();
    // Loopback and unix sockets need neither (the log goes on in the same file).
    ASSERT_NO_FATAL_FAILURE(stopDaemon());
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Tcp));
    EXPECT_EQ(daemonLog().count(u"aviso"_s), 1) << daemonLog().toStdString();
}

} // namespace
