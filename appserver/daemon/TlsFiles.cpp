// OpenSSL's checks of the daemon's certificate and key, with RAII holders for its objects.
#include "TlsFiles.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

// Reads the daemon's PEM files and checks that the key and certificate can be used together,
// raising at the first fault. checkTlsFiles() looks at the key file's permissions, then parses the
// certificate and the key from bytes already in memory, and last compares the two. The deleters
// here free the OpenSSL objects on every way out, including a raise.
struct BioCloser
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Closer
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct KeyCloser
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

} // namespace

int noPassphrase(char *, int, int, void *)
{
    // The value returned is the password's length; zero makes decryption fail.
    return 0;
}

void checkTlsFiles(const QString &certificateFile, const QByteArray &certificatePem, const QString &keyFile,
                   const QByteArray &keyPem)
{
    struct stat info = {};
    // The mask keeps the group's and others' bits: 0640 leaves 040 and is refused, while 0600
    // leaves 0 and passes.
    if (::stat(QFile::encodeName(keyFile).constData(), &info) == 0 && (info.st_mode & 077) != 0) {
        throw rtl::Exception(u"La clave privada TLS "_s + keyFile + u" pueden leerla otros usuarios (permisos "_s
                             + QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0')
                             + u"); déjela legible solo por su dueño (chmod 600)."_s);
    }
    // The BIO reads the caller's bytes without copying them, so the array must outlive it.
    const std::unique_ptr<BIO, BioCloser> certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
    // Parses only the first certificate, the one the key must match; any chain after it is not
    // examined here.
    const std::unique_ptr<X509, X509Closer> certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, noPassphrase, nullptr));
    if (!certificate)
        throw rtl::Exception(u"El archivo "_s + certificateFile + u" no contiene un certificado TLS (PEM)"_s);
    const std::unique_ptr<BIO, BioCloser> keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    const std::unique_ptr<EVP_PKEY, KeyCloser> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
    // An encrypted key also ends up null here, hence the mention of the password in the text.
    if (!key) {
        throw rtl::Exception(u"El archivo "_s + keyFile + u" no contiene una clave privada TLS (PEM) sin contraseña"_s);
    }
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        throw rtl::Exception(u"La clave privada TLS "_s + keyFile + u" no corresponde al certificado "_s
                             + certificateFile);
    }
}

QByteArray readPemFile(const QString &fileName, const QString &what)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Exception(u"No se pudo leer "_s + what + u" "_s + fileName + u": "_s + file.errorString());
    return file.readAll();
}

} // namespace appserver
