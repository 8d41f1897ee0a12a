// The fonts, text boxes and row datasets that the module's two reports build their templates from.
#pragma once

// Pieces the module's reports build their templates from.

#include "platform/data/ClientDataSet.h"
#include "platform/report/Report.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QObject;

namespace reportparts {

// Letter portrait, in millimetres.
constexpr double kCartaAncho = 215.9;
constexpr double kCartaAlto = 279.4;

// A new letter-portrait template named `nombre`, `margen` mm on every side,
// in place of `reporte`; the datasets the old one read (`fuentes`) deleted.
report::TReport &nuevaPlantilla(std::unique_ptr<report::TReport> &reporte, std::vector<QObject *> &fuentes,
                                const QString &nombre, double margen);

// Prepares `reporte` and writes it as the PDF `archivo` titled `titulo`,
// owner-only whatever the umask (also when the file was already there).
// rtl::EInOutError "No se pudo escribir <queEs> <archivo>: …" when it cannot.
void exportarPdf(report::TReport &reporte, const QString &titulo, const QString &archivo, const QString &queEs);

inline report::TFont arial(double points, bool bold = false)
{
    report::TFont font;
    font.family = QStringLiteral("Arial");
    font.size = points;
    font.bold = bold;
    return font;
}

inline report::TReportMemo &text(report::TReportBand &band, const QString &name, const QRectF &rect,
                                 const QString &content, const report::TFont &font)
{
    report::TReportMemo &memo = band.add<report::TReportMemo>(name, rect);
    memo.text = content;
    memo.font = font;
    return memo;
}

// Rows the report reads, given whole: what it prints comes from datasets,
// so a value's brackets are never read as an expression of the template.
class TDatosReporte : public data::TClientDataSet
{
public:
    using data::TClientDataSet::TClientDataSet;
    void abrir(std::vector<data::TFieldDef> fields, std::vector<data::RecordValues> rows)
    {
        openWith(ResultSet(std::move(fields), std::move(rows)));
    }
};

// A text column of such a dataset.
inline data::TFieldDef memoField(const QString &name)
{
    data::TFieldDef def;
    def.name = name;
    def.dataType = data::ftMemo;
    return def;
}

} // namespace reportparts
