// The template and PDF steps the module's two reports share.
#include "ReportParts_p.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace reportparts {

// Starts a blank template and writes a finished one to disk; the caller adds bands and datasets
// between the two calls. The returned reference lasts until `reporte` is next replaced or reset.
report::TReport &nuevaPlantilla(std::unique_ptr<report::TReport> &reporte, std::vector<QObject *> &fuentes,
                                const QString &nombre, double margen)
{
    for (QObject *fuente : fuentes)
        delete fuente;
    fuentes.clear();
    reporte = std::make_unique<report::TReport>();
    reporte->setObjectName(nombre);
    reporte->paperSize = QSizeF(kCartaAncho, kCartaAlto);
    reporte->margins = QMarginsF(margen, margen, margen, margen);
    return *reporte;
}

void exportarPdf(report::TReport &reporte, const QString &titulo, const QString &archivo, const QString &queEs)
{
    reporte.PrepareReport();
    // The PDF is complete in memory before the file is opened, so a failure while preparing leaves
    // an existing file untouched.
    const QByteArray pdf = reporte.PreparedPages()->toPdf(titulo);
    QFile file(archivo);
    // Truncation comes before the permissions change, and both precede the write. A short write
    // counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(pdf) != pdf.size()) {
        throw rtl::EInOutError(5, u"No se pudo escribir "_s + queEs + u' ' + archivo + u": "_s + file.errorString());
    }
}

} // namespace reportparts
