#pragma once

#include <QByteArray>
#include <QString>

namespace appserver {

// The bytes of a PEM file; `what` names it in the Spanish error raised
// when it cannot be read ("No se pudo leer el certificado TLS ...").
QByteArray readPemFile(const QString &fileName, const QString &what);

// What gRPC would only answer with "cannot listen": a key others may read,
// files that hold no PEM certificate or unencrypted key, a key that is not
// the certificate's. Raises rtl::Exception with a Spanish text.
void checkTlsFiles(const QString &certificateFile, const QByteArray &certificatePem, const QString &keyFile,
                   const QByteArray &keyPem);

} // namespace appserver
