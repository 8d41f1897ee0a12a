// The daemon's TLS files read and checked before gRPC sees them, with Spanish reasons for each fault.
#pragma once

#include <QByteArray>
#include <QString>

namespace appserver {

// The bytes of a PEM file; `what` names it in the Spanish error raised
// when it cannot be read ("No se pudo leer el certificado TLS ...").
QByteArray readPemFile(const QString &fileName, const QString &what);

// The password callback of OpenSSL's PEM readers: the daemon's keys are
// never encrypted, so an encrypted one fails to read instead of asking on
// the terminal.
int noPassphrase(char *, int, int, void *);

// What gRPC would only answer with "cannot listen": a key others may read,
// files that hold no PEM certificate or unencrypted key, a key that is not
// the certificate's. Raises rtl::Exception with a Spanish text.
void checkTlsFiles(const QString &certificateFile, const QByteArray &certificatePem, const QString &keyFile,
                   const QByteArray &keyPem);

} // namespace appserver
