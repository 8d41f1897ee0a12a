// A template's bands and datasets, and its preparation, preview, printing and export to PDF.
#include "Report.h"

#include "ReportBuilder_p.h"
#include "ReportPreview.h"

#include <QPrinter>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace report {

// Keeps a report's template and runs it: the bands and datasets gathered here go to a
// ReportBuilder, which fills a fresh TPreparedReport that takes the place of the previous one.
// Showing prepares anew on each call, without layouts. Exporting and printing reuse pages that are
// already prepared, so a change to the template or its data reaches them only after another
// PrepareReport or ShowReport.
QFont TFont::toQFont() const
{
    QFont font(family);
    font.setPointSizeF(size);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

TReportDataSet::TReportDataSet(QObject *owner)
    : QObject(owner)
{
}

TReport::TReport(QObject *owner)
    : QObject(owner)
{
}

TReport::~TReport()
{
    // The window has no parent to delete it. The QPointer reads null if it is already gone, and
    // deleting null does nothing.
    delete m_window.data();
}

TReportBand &TReport::addBand(TBandKind kind, const QString &bandName, double height)
{
    auto band = std::make_unique<TReportBand>(kind);
    band->name = bandName;
    band->height = height;
    // The reference stays good while m_bands grows, because the band itself lives on the heap;
    // clearBands ends it.
    TReportBand &added = *band;
    m_bands.push_back(std::move(band));
    return added;
}

void TReport::addDataSet(TReportDataSet *dataSet)
{
    m_dataSets.emplace_back(dataSet);
}

TReportDataSet *TReport::findDataSet(const QString &userName) const
{
    for (const QPointer<TReportDataSet> &dataSet : m_dataSets) {
        // A dataset destroyed since it was added reads as null here and is passed over; of two
        // with the same name the first added wins.
        if (dataSet != nullptr && dataSet->UserName().compare(userName, Qt::CaseInsensitive) == 0)
            return dataSet;
    }
    return nullptr;
}

void TReport::PrepareReport()
{
    prepare(true);
}

void TReport::prepare(bool keepLayouts)
{
    QSharedPointer<TPreparedReport> prepared = QSharedPointer<TPreparedReport>::create();
    prepared->deadline = deadline;
    // When run raises, the assignment below is not reached and the previous pages stay.
    ReportBuilder(*this, *prepared, keepLayouts).run();
    m_prepared = std::move(prepared);
}

void TReport::ShowReport()
{
    // The preview paints one page at a time and lays it out again in a
    // millisecond or two: a report shown keeps no layouts, which take some
    // 18 KB a text box.
    prepare(false);
    TReportPreview *preview = m_preview;
    if (preview == nullptr) {
        if (m_window == nullptr) {
            auto *window = new QWidget(nullptr, Qt::Window);
            window->setObjectName(objectName() + u"Preview"_s);
            // Closing only hides the window, so the next ShowReport finds it in m_window and shows
            // it again.
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            window->resize(900, 700);
            auto *layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *own = new TReportPreview(window);
            layout->addWidget(own);
            QObject::connect(own, &TReportPreview::closeRequested, window, &QWidget::close);
            m_window = window;
        }
        preview = m_window->findChild<TReportPreview *>();
        m_window->setWindowTitle(objectName());
        m_window->show();
        m_window->raise();
    }
    preview->setReport(this, m_prepared);
}

void TReport::ExportToPdf(const QString &fileName)
{
    if (m_prepared == nullptr)
        PrepareReport();
    // The guard also runs when the export raises; m_prepared is set by now, whichever way the
    // branch above went.
    const auto drop = qScopeGuard([this] { m_prepared->dropLayouts(); });
    m_prepared->exportToPdf(fileName, objectName());
}

void TReport::Print(QPrinter &printer)
{
    if (m_prepared == nullptr)
        PrepareReport();
    const auto drop = qScopeGuard([this] { m_prepared->dropLayouts(); });
    m_prepared->print(printer);
}

void TReport::Print()
{
    if (m_prepared == nullptr)
        PrepareReport();
    const auto drop = qScopeGuard([this] { m_prepared->dropLayouts(); });
    m_prepared->printOnDefaultPrinter();
}

} // namespace report
