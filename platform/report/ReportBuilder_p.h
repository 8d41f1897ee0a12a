// Lays a report's template out over its datasets into prepared pages.
#pragma once

#include "Report.h"
#include "TextLayout_p.h"

#include <map>
#include <memory>
#include <vector>

namespace report {

class ReportBuilder
{
public:
    // keepLayouts: the prepared texts keep the documents their layout made,
    // for the export or printout that follows.
    ReportBuilder(TReport &report, TPreparedReport &out, bool keepLayouts);

    void run();

private:
    // One object of a band being laid out. `top` and `height` are relative to
    // the part of the band still to place; a memo keeps how much of its text has
    // been placed already.
    struct Placed
    {
        const TReportObject *object = nullptr;
        const TReportMemo *memo = nullptr;
        const TReportPicture *picture = nullptr;
        const TReportChart *chart = nullptr;
        double top = 0;
        double height = 0;
        QString richText;
        QFont font;
        QSharedPointer<const detail::TextLayout> layout;
        QColor fill;
        QImage image;
        double sliceTop = 0;
        bool done = false;
    };

    void placeOnce(TBandKind kind);

    double pageBottom() const { return m_report.paperSize.height() - m_report.margins.bottom(); }
    double bodyBottom() const { return pageBottom() - (m_footer != nullptr ? m_footer->height : 0); }

    void newPage();
    void finishPage();
    double bandHeight(const TReportBand &band, const std::vector<Placed> &objects) const;

    // ---- Expressions ----

    QString valueText(const variant::Variant &value) const
    {
        return value.isEmptyOrNull() ? QString() : value.toString();
    }
    variant::Variant fieldValue(const QString &dataSetName, const QString &fieldName) const;
    QString evaluate(const QString &expression) const;
    QString expand(const QString &text) const;

    // ---- Layout ----

    std::vector<Placed> layoutBand(const TReportBand &band) const;
    QImage loadPicture(const TReportPicture &picture) const;

    // ---- Output ----

    TPreparedItem textItem(const Placed &p, double pageTop, double height, double sliceTop, double sliceHeight) const;
    // The object whole, `height` high, its band's part starting at `bandTop`.
    void emitWhole(Placed &p, double bandTop, double height);
    TPreparedItem labelItem(const QString &text, const QFont &font, const QRectF &rect, Qt::Alignment alignment) const;
    TPreparedItem boxItem(const QRectF &rect, const QColor &fill) const;
    void emitChart(const TReportChart &chart, const QRectF &area);
    void placeBand(const TReportBand &band, std::vector<Placed> &objects);
    // Places a band that does not fit: what fits on this page, the rest on
    // the following pages. Texts break between lines.
    void placeSplit(std::vector<Placed> &objects);

    TReport &m_report;
    TPreparedReport &m_out;
    bool m_keepLayouts;
    rtl::TDateTime m_prepared;
    const TReportBand *m_header = nullptr;
    const TReportBand *m_footer = nullptr;
    TReportContext m_context;
    std::map<TReportDataSet *, int> m_rows;
    // The page header's and footer's texts as laid out so far: most of them
    // are the same on every page.
    mutable std::map<std::pair<const TReportMemo *, QString>, QSharedPointer<const detail::TextLayout>> m_pageTexts;
    double m_y = 0;
    double m_bodyTop = 0;
    bool m_pageHasBody = false;
};

} // namespace report
