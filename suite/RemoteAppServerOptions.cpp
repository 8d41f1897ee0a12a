// The proxy's settings from the installation ([ServidorAplicaciones] of Conexiones.ini) and the credentials they make.
#include "RemoteAppServer_p.h"

#include "Installation.h"

#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grpcpp/security/credentials.h>

using namespace Qt::StringLiterals;

namespace suite {

namespace remote {

const QString kSettingsSection = u"ServidorAplicaciones"_s;

namespace {

QByteArray readFile(const QString &fileName, const QString &what)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Exception(u"No se pudo leer "_s + what + u" "_s + fileName + u": "_s + file.errorString());
    return file.readAll();
}

} // namespace

std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const RemoteAppServerOptions &options)
{
    const bool clientCertificate = !options.clientCertificateFile.isEmpty() || !options.clientKeyFile.isEmpty();
    if (options.caCertificateFile.isEmpty()) {
        if (clientCertificate)
            throw rtl::Exception(u"El certificado de cliente sirve solo con TLS: falta el certificado de la "
                                 u"autoridad (TLS_CA_File)"_s);
        return grpc::InsecureChannelCredentials();
    }
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = readFile(options.caCertificateFile, u"el certificado de la autoridad"_s).toStdString();
    if (clientCertificate) {
        if (options.clientCertificateFile.isEmpty() || options.clientKeyFile.isEmpty())
            throw rtl::Exception(u"Para el certificado de cliente hacen falta el certificado (TLS_Cert_File) y su "
                                 u"clave privada (TLS_Key_File)"_s);
        // Like a settings file that holds a password.
        const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        if (QFileInfo(options.clientKeyFile).permissions() & open) {
            throw rtl::Exception(u"Otros usuarios pueden leer la clave privada del cliente "_s + options.clientKeyFile
                                 + u"; déjela legible solo por su dueño (chmod 600)."_s);
        }
        ssl.pem_private_key = readFile(options.clientKeyFile, u"la clave privada del cliente"_s).toStdString();
        ssl.pem_cert_chain = readFile(options.clientCertificateFile, u"el certificado del cliente"_s).toStdString();
    }
    return grpc::SslCredentials(ssl);
}

} // namespace remote

using remote::kSettingsSection;

RemoteAppServerOptions RemoteAppServerOptions::fromInstallation()
{
    return fromIniFile(connectionsIniPath());
}

RemoteAppServerOptions RemoteAppServerOptions::fromIniFile(const QString &fileName)
{
    const rtl::TIniFile ini(fileName);
    const QDir folder = QFileInfo(fileName).absoluteDir();
    const auto file = [&](const QString &key) {
        const QString name = rtl::Trim(ini.ReadString(kSettingsSection, key, QString()));
        return name.isEmpty() || QFileInfo(name).isAbsolute() ? name : folder.filePath(name);
    };
    RemoteAppServerOptions options;
    options.caCertificateFile = file(u"TLS_CA_File"_s);
    options.tlsServerName = rtl::Trim(ini.ReadString(kSettingsSection, u"TLS_Server_Name"_s, QString()));
    options.clientCertificateFile = file(u"TLS_Cert_File"_s);
    options.clientKeyFile = file(u"TLS_Key_File"_s);
    const QString plain = rtl::Trim(ini.ReadString(kSettingsSection, u"Allow_Plain"_s, QString()));
    if (!plain.isEmpty() && plain != u"0" && plain != u"1") {
        throw rtl::Exception(u"El valor Allow_Plain="_s + plain + u" de la sección ["_s + kSettingsSection
                             + u"] del archivo "_s + fileName + u" debe ser 0 o 1"_s);
    }
    options.allowPlainText = plain == u"1";
    return options;
}

} // namespace suite
