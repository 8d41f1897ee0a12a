// The fonts, text boxes and row datasets that the module's two reports build their templates from.
#pragma once

// Pieces the module's reports build their templates from.

#include "platform/data/ClientDataSet.h"
#include "platform/report/Report.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace reportparts {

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
