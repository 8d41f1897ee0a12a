// The preview's tool bar and page view: navigation, zoom steps and fits, search across pages, print and PDF export.
#include "ReportPreview.h"

#include "Report.h"

#include "platform/rtl/Exceptions.h"
#include "platform/ui/Application.h"

#include <QComboBox>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace report {

namespace {

// Draws one page of a prepared report into a pixmap held by a label in a scroll area, with a tool
// bar to steer it. Page, zoom and search calls change shared state (m_page, m_fit, m_zoom,
// m_marked) and then call render(), which takes its scale from pagePixelsPerMm(). updateControls()
// has to follow a change of page or report, so that the page box and buttons agree with m_page.
// Once the page and zoom boxes are connected, code that sets them blocks their signals, because
// those signals call back into the same setters.
constexpr double kScreenDpi = 96.0;
const double kZoomSteps[] = {0.5, 0.75, 1.0, 1.5, 2.0};
// Rows of the zoom box: the five steps take 0 to 4, so the two fits are 5 and 6. A step added to
// or taken from kZoomSteps moves these, kZoomCustom and the starting row chosen in the
// constructor.
constexpr int kZoomPageWidth = 5;
constexpr int kZoomWholePage = 6;
// A zoom set from outside that is none of the steps.
constexpr int kZoomCustom = 7;

// SP_CustomBase stands for "no icon": such a button shows its text, while one with an icon shows
// the icon alone and explains itself by its tip. The parent owns the button.
QToolButton *toolButton(QWidget *parent, const QString &name, const QString &text, const QString &tip,
                        QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setStatusTip(tip);
    if (icon != QStyle::SP_CustomBase) {
        button->setIcon(parent->style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    button->setAutoRaise(true);
    return button;
}

} // namespace

TReportPreview::TReportPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"RptPreview"_s);
    auto *bar = new QWidget(this);
    bar->setObjectName(u"PnlHerramientas"_s);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    barLayout->setSpacing(2);

    m_first = toolButton(bar, u"BtnPrimera"_s, u"|<"_s, u"Primera página"_s, QStyle::SP_MediaSkipBackward);
    m_prior = toolButton(bar, u"BtnAnterior"_s, u"<"_s, u"Página anterior"_s, QStyle::SP_MediaSeekBackward);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(u"SpnPagina"_s);
    m_pageBox->setToolTip(u"Página"_s);
    m_pageCount = new QLabel(bar);
    m_pageCount->setObjectName(u"LblPaginas"_s);
    m_next = toolButton(bar, u"BtnSiguiente"_s, u">"_s, u"Página siguiente"_s, QStyle::SP_MediaSeekForward);
    m_last = toolButton(bar, u"BtnUltima"_s, u">|"_s, u"Última página"_s, QStyle::SP_MediaSkipForward);
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(u"CmbZoom"_s);
    m_zoomBox->setToolTip(u"Zoom"_s);
    // Each step keeps its factor as item data, which setZoom() looks up and the box's handler
    // reads back. The two fit rows carry no data and are known by their index alone.
    for (const double step : kZoomSteps)
        m_zoomBox->addItem(QString::number(qRound(step * 100)) + u" %"_s, step);
    m_zoomBox->addItem(u"Ancho de página"_s);
    m_zoomBox->addItem(u"Página completa"_s);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(u"EdtBuscar"_s);
    m_search->setPlaceholderText(u"Buscar"_s);
    m_search->setClearButtonEnabled(true);
    m_findButton = toolButton(bar, u"BtnBuscar"_s, u"Buscar"_s, u"Buscar el texto (siguiente)"_s);
    m_printButton = toolButton(bar, u"BtnImprimir"_s, u"Imprimir"_s, u"Imprimir en la impresora predeterminada"_s);
    m_exportButton = toolButton(bar, u"BtnExportar"_s, u"Exportar a PDF"_s, u"Guardar el reporte como PDF"_s);
    m_closeButton = toolButton(bar, u"BtnCerrar"_s, u"Cerrar"_s, u"Cerrar la vista previa"_s);

    barLayout->addWidget(m_first);
    barLayout->addWidget(m_prior);
    barLayout->addWidget(m_pageBox);
    barLayout->addWidget(m_pageCount);
    barLayout->addWidget(m_next);
    barLayout->addWidget(m_last);
    barLayout->addSpacing(8);
    barLayout->addWidget(m_zoomBox);
    barLayout->addSpacing(8);
    barLayout->addWidget(m_search, 1);
    barLayout->addWidget(m_findButton);
    barLayout->addSpacing(8);
    barLayout->addWidget(m_printButton);
    barLayout->addWidget(m_exportButton);
    barLayout->addWidget(m_closeButton);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"ScrPagina"_s);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new QLabel;
    m_view->setObjectName(u"ImgPagina"_s);
    m_scroll->setWidget(m_view);
    // A fitted zoom follows the room the page has, which the scroll area
    // knows only once it is laid out and shown.
    m_scroll->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    auto *extraBar = new QWidget(this);
    extraBar->setObjectName(u"PnlOpciones"_s);
    m_extraLayout = new QHBoxLayout(extraBar);
    m_extraLayout->setContentsMargins(4, 0, 4, 0);
    m_extraLayout->setSpacing(4);
    // This stretch stays the last item of the row; addToolWidget() counts on it.
    m_extraLayout->addStretch(1);
    layout->addWidget(extraBar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { firstPage(); });
    connect(m_prior, &QToolButton::clicked, this, [this] { priorPage(); });
    connect(m_next, &QToolButton::clicked, this, [this] { nextPage(); });
    connect(m_last, &QToolButton::clicked, this, [this] { lastPage(); });
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { setCurrentPage(page); });
    // The fits are tested first because their rows hold no factor. A custom row, once setZoom()
    // has added it, falls into the last branch and works like a fixed step. Index -1, no
    // selection, does nothing.
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == kZoomPageWidth)
            zoomToPageWidth();
        else if (index == kZoomWholePage)
            zoomToWholePage();
        else if (index >= 0)
            setZoom(m_zoomBox->itemData(index).toDouble());
    });
    // Shared by the button and the Enter key. The field turns red only when a text was given and
    // not found; an empty field also makes find() return false but keeps its normal look.
    const auto findNext = [this] {
        if (!find(m_search->text()) && !m_search->text().isEmpty())
            m_search->setStyleSheet(u"QLineEdit { background: #f6d6d6; }"_s);
        else
            m_search->setStyleSheet(QString());
    };
    connect(m_findButton, &QToolButton::clicked, this, findNext);
    connect(m_search, &QLineEdit::returnPressed, this, findNext);
    connect(m_printButton, &QToolButton::clicked, this, [this] { print(); });
    connect(m_exportButton, &QToolButton::clicked, this, [this] {
        const QString suggested = suggestedExportPath();
        const QString folder = QFileInfo(suggested).absolutePath();
        // The folder is made before the name is asked for, so the dialog can open in it.
        // Permissions are set only on a folder made here; one that exists keeps its own.
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString fileName;
        if (m_saveFileName) {
            fileName = m_saveFileName(suggested);
        } else {
            QFileDialog dialog(this, u"Exportar a PDF"_s, suggested, u"Documentos PDF (*.pdf)"_s);
            dialog.setObjectName(u"DlgExportar"_s);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(u"pdf"_s);
            // Qt's own dialog: it speaks the application's language.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.selectFile(suggested);
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                fileName = dialog.selectedFiles().constFirst();
        }
        if (!fileName.isEmpty())
            exportToPdf(fileName);
    });
    connect(m_closeButton, &QToolButton::clicked, this, &TReportPreview::closeRequested);

    {
        // Row 2 is the 100 % step, matching the initial m_zoom of 1.0. The handler is already
        // connected, so the signal is held back.
        const QSignalBlocker blocker(m_zoomBox);
        m_zoomBox->setCurrentIndex(2);
    }
    updateControls();
}

void TReportPreview::addToolWidget(QWidget *widget)
{
    // Inserts before the closing stretch, so controls line up from the left in the order they were
    // added.
    m_extraLayout->insertWidget(m_extraLayout->count() - 1, widget);
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::setReport(TReport *report, QSharedPointer<const TPreparedReport> pages)
{
    m_report = report;
    m_pages = std::move(pages);
    // Set directly instead of through setCurrentPage(), which would return early if the last
    // report was also on page 1 and leave the old page in view. Listeners get reportShown, not
    // pageChanged.
    m_page = pageCount() > 0 ? 1 : 0;
    // Each report opens clean: no search of the last one, the whole width
    // of the page in sight.
    m_findText.clear();
    m_findPage = 0;
    m_findItem = -1;
    m_marked.clear();
    m_search->clear();
    m_search->setStyleSheet(QString());
    m_fit = Fit::Width;
    {
        const QSignalBlocker blocker(m_zoomBox);
        m_zoomBox->setCurrentIndex(kZoomPageWidth);
    }
    render();
    updateControls();
    Q_EMIT reportShown();
}

int TReportPreview::pageCount() const
{
    return m_pages != nullptr ? m_pages->pageCount() : 0;
}

void TReportPreview::setCurrentPage(int page)
{
    // Out-of-range requests are pulled to the nearest page, so priorPage() on page 1 asks for 0,
    // gets 1 and ends at the next test. Without pages both limits are 0.
    page = std::clamp(page, pageCount() > 0 ? 1 : 0, pageCount());
    if (page == m_page)
        return;
    m_page = page;
    m_marked.clear();
    // Marks belong to one page's items, so they are dropped on leaving it. Coming back to the page
    // of the last match marks all the boxes there that hold the text.
    if (m_page == m_findPage && m_findItem >= 0)
        m_marked = m_pages->findOnPage(m_page - 1, m_findText);
    render();
    updateControls();
    Q_EMIT pageChanged(m_page);
}

void TReportPreview::setZoom(double zoom)
{
    // Leaving the fit modes first matters: while m_fit is set, pagePixelsPerMm() ignores m_zoom
    // and each resize renders again.
    m_fit = Fit::None;
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    const QSignalBlocker blocker(m_zoomBox);
    const int step = m_zoomBox->findData(m_zoom);
    if (step >= 0) {
        m_zoomBox->setCurrentIndex(step);
    } else {
        // The custom row is added once and then reused. With the seven built-in rows the count is
        // 7, so the new row gets index 7, kZoomCustom. A zoom of 1.25 shows there as "125 %"; 20
        // is first clamped to 8.0 and shows as "800 %".
        if (m_zoomBox->count() <= kZoomCustom)
            m_zoomBox->addItem(QString());
        m_zoomBox->setItemText(kZoomCustom, QString::number(qRound(m_zoom * 100)) + u" %"_s);
        m_zoomBox->setItemData(kZoomCustom, m_zoom);
        m_zoomBox->setCurrentIndex(kZoomCustom);
    }
    render();
}

void TReportPreview::zoomToPageWidth()
{
    // m_zoom is left alone, so zoom() goes on giving the last factor set, not the fitted scale.
    m_fit = Fit::Width;
    const QSignalBlocker blocker(m_zoomBox);
    m_zoomBox->setCurrentIndex(kZoomPageWidth);
    render();
}

void TReportPreview::zoomToWholePage()
{
    m_fit = Fit::Page;
    const QSignalBlocker blocker(m_zoomBox);
    m_zoomBox->setCurrentIndex(kZoomWholePage);
    render();
}

bool TReportPreview::find(const QString &text)
{
    if (m_pages == nullptr || text.isEmpty())
        return false;
    int page = m_page;
    int after = -1;
    // The same text, whatever its case, goes on after the current match only while its page is
    // still shown. A new text or a turned page starts from the first box of the current page.
    if (text.compare(m_findText, Qt::CaseInsensitive) == 0 && m_findPage == m_page)
        after = m_findItem;
    m_findText = text;
    const int count = pageCount();
    // Runs one step more than there are pages, to come back to the starting page. With 3 pages and
    // page 2 shown, the order is 2, 3, 1, 2. The first visit skips boxes up to the current match;
    // the last visit takes them too, so a sole match is found again.
    for (int step = 0; step <= count; ++step) {
        const int current = ((page - 1 + step) % count) + 1;
        const std::vector<int> hits = m_pages->findOnPage(current - 1, text);
        for (const int hit : hits) {
            if (step == 0 && hit <= after)
                continue;
            m_findPage = current;
            m_findItem = hit;
            if (current != m_page) {
                m_page = current;
                Q_EMIT pageChanged(m_page);
            }
            m_marked = {hit};
            render();
            updateControls();
            // The match in sight.
            const double y =
                m_pages->pages[static_cast<std::size_t>(current - 1)].items[static_cast<std::size_t>(hit)].rect.top()
                * pagePixelsPerMm();
            // The label is sized in device-independent pixels, so y needs no pixel ratio. The
            // margin of a third of the view keeps the match away from its upper and lower edges.
            m_scroll->ensureVisible(0, static_cast<int>(y), 0, m_scroll->viewport()->height() / 3);
            return true;
        }
    }
    // Forgetting the match makes the next search for this text start at the top of the page; the
    // page shown does not change.
    m_findItem = -1;
    m_marked.clear();
    render();
    return false;
}

void TReportPreview::print()
{
    if (m_pages == nullptr)
        return;
    // Caught here because print() runs from a button's click, and Qt does not support exceptions
    // passing through its signal delivery.
    try {
        m_pages->printOnDefaultPrinter();
    } catch (const std::exception &error) {
        showError(error);
    }
}

QString TReportPreview::suggestedExportPath() const
{
    QString folder = m_exportFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString name = m_report != nullptr ? m_report->exportFileName : QString();
    // Only the fallback name gets its ending here. A report without an export file name but with
    // the object name "Ventas" suggests "Ventas.pdf"; with neither, or with no report, it is
    // "Reporte.pdf".
    if (name.isEmpty())
        name = (m_report != nullptr && !m_report->objectName().isEmpty() ? m_report->objectName() : u"Reporte"_s)
            + u".pdf"_s;
    return QDir(folder).filePath(name);
}

void TReportPreview::exportToPdf(const QString &fileName)
{
    if (m_pages == nullptr)
        return;
    // The ending is compared without case: "a.PDF" stays as it is, "a" becomes "a.pdf" and "a.txt"
    // becomes "a.txt.pdf".
    const QString target = fileName.endsWith(u".pdf"_s, Qt::CaseInsensitive) ? fileName : fileName + u".pdf"_s;
    try {
        m_pages->exportToPdf(target, m_report != nullptr ? m_report->objectName() : QString());
    } catch (const std::exception &error) {
        showError(error);
    }
}

QImage TReportPreview::renderedPage() const
{
    return m_view->pixmap().toImage();
}

bool TReportPreview::eventFilter(QObject *watched, QEvent *event)
{
    // render() resizes the label, which can show or hide a scroll bar and so resize this viewport
    // again. m_rendering stops that event from starting a render inside the running one.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_fit != Fit::None && !m_rendering)
        render();
    return QWidget::eventFilter(watched, event);
}

void TReportPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fit != Fit::None)
        render();
}

double TReportPreview::pagePixelsPerMm() const
{
    // At zoom 1.0 this gives 96 / 25.4, about 3.78 pixels per millimetre. A missing or empty page
    // size also ends here, before the divisions below.
    if (m_pages == nullptr || m_pages->pageSize.isEmpty())
        return m_zoom * kScreenDpi / 25.4;
    // Leaves 16 pixels free each way. A page 210 mm wide in a viewport of 646 pixels gets 630 /
    // 210 = 3 pixels per mm. The lower limit of 1 keeps the scale positive when the viewport is
    // smaller than the margin.
    const QSize room = m_scroll->viewport()->size() - QSize(16, 16);
    const double width = std::max(1, room.width()) / m_pages->pageSize.width();
    if (m_fit == Fit::Width)
        return width;
    // The tighter direction decides, so the page fits both ways.
    if (m_fit == Fit::Page)
        return std::min(width, std::max(1, room.height()) / m_pages->pageSize.height());
    return m_zoom * kScreenDpi / 25.4;
}

void TReportPreview::render()
{
    if (m_pages == nullptr || m_page < 1) {
        m_view->clear();
        m_view->resize(0, 0);
        return;
    }
    const QScopedValueRollback rendering(m_rendering, true);
    const double pixelsPerMm = pagePixelsPerMm();
    const double ratio = devicePixelRatioF();
    // The resolution goes in as dots per inch of real screen pixels: zoom 1.0 on a screen of ratio
    // 2 asks for 96 * 2 = 192.
    QImage image = m_pages->pageImage(m_page - 1, pixelsPerMm * 25.4 * ratio);
    if (!m_marked.empty()) {
        QPainter painter(&image);
        // The same scale as the page image, so item rectangles in millimetres land on their boxes.
        // The fill is translucent and the text under it stays readable.
        painter.scale(pixelsPerMm * ratio, pixelsPerMm * ratio);
        const auto &items = m_pages->pages[static_cast<std::size_t>(m_page - 1)].items;
        for (const int index : m_marked) {
            if (index < 0 || index >= static_cast<int>(items.size()))
                continue;
            painter.fillRect(items[static_cast<std::size_t>(index)].rect, QColor(255, 200, 0, 90));
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Tells Qt that the extra pixels are density, not size; the label is then resized to the
    // logical size, since the scroll area does not resize it.
    pixmap.setDevicePixelRatio(ratio);
    m_view->setPixmap(pixmap);
    m_view->resize(pixmap.deviceIndependentSize().toSize());
}

void TReportPreview::updateControls()
{
    const int count = pageCount();
    {
        // A new range can change the value by itself, and the signal would turn the page. The
        // range is set before the value, which would otherwise be clamped to the old limits.
        const QSignalBlocker blocker(m_pageBox);
        m_pageBox->setRange(count > 0 ? 1 : 0, count);
        m_pageBox->setValue(m_page);
    }
    m_pageCount->setText(u"de "_s + QString::number(count));
    m_first->setEnabled(m_page > 1);
    m_prior->setEnabled(m_page > 1);
    m_next->setEnabled(m_page < count);
    m_last->setEnabled(m_page < count);
    m_printButton->setEnabled(count > 0);
    m_exportButton->setEnabled(count > 0);
    m_findButton->setEnabled(count > 0);
}

void TReportPreview::showError(const std::exception &error)
{
    if (ui::Application != nullptr) {
        ui::Application->ShowException(error);
        return;
    }
    // The library's own exceptions carry their text as a QString; for others what() is read in the
    // local 8-bit encoding.
    const auto *own = dynamic_cast<const rtl::Exception *>(&error);
    QMessageBox::critical(this, windowTitle(), own != nullptr ? own->Message() : QString::fromLocal8Bit(error.what()));
}

} // namespace report
