// Prepared pages painted on PDF, printer and image: frames, text slices, pictures, repeated bands laid out once.
#include "PreparedReport.h"

#include "TextLayout_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/PrivateFiles.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;

namespace report {

namespace {

// Draws the pages of a finished report, whose items are placed in millimetres, onto any QPainter.
// paintItems() scales the painter to the device and sends each item to paintText() or
// paintPicture(), with its fill beneath and its frame on top. Images and printing reach it through
// paintPage(), while PDF output goes through writePdf(), which adds a DocumentCache so that text
// repeated from page to page is not laid out again. exportToPdf() builds on toPdf(). Search and
// text extraction read the items' plain text and paint nothing.
void paintFrame(QPainter &painter, const QRectF &rect, const TFrame &frame)
{
    if (!frame.any())
        return;
    painter.save();
    QPen pen(frame.color);
    pen.setWidthF(frame.width);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    if (frame.top)
        painter.drawLine(rect.topLeft(), rect.topRight());
    if (frame.bottom)
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (frame.left)
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
    if (frame.right)
        painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.restore();
}

// The documents of the page painted last and of the page being painted,
// by everything a document is made of: a page header or footer that is the
// same on every page is laid out once for the whole file.
class DocumentCache
{
public:
    using Key = std::tuple<QString, QString, int, bool, double, bool>;

    // Looks among the current page's documents, then takes over a match from the page before, and
    // only then lays out a new one. The cache keeps ownership; the reference is good while the
    // current page is painted.
    QTextDocument &document(const TPreparedItem &item, double width)
    {
        // Pictures are not part of the key, so an item that has its own must not come through
        // here; paintText() sees to that. The width is compared exactly.
        const Key key{item.richText, item.font.toString(), static_cast<int>(item.alignment), item.wordWrap,
                      width,         item.simpleHtml};
        if (const auto found = m_page.find(key); found != m_page.end())
            return *found->second;
        std::unique_ptr<QTextDocument> &made = m_page[key];
        if (const auto found = m_previous.find(key); found != m_previous.end())
            made = std::move(found->second);
        else
            made = detail::makeDocument(item.richText, item.font, item.alignment, item.wordWrap, width, {},
                                        item.simpleHtml);
        return *made;
    }

    // Documents that the finished page did not use are destroyed here. A footer on pages 1, 2 and
    // 3 moves along from map to map, but one missing on page 2 is laid out again for page 3.
    void nextPage() { m_previous = std::exchange(m_page, {}); }

private:
    std::map<Key, std::unique_ptr<QTextDocument>> m_page;
    std::map<Key, std::unique_ptr<QTextDocument>> m_previous;
};

// Uses the item's own layout when it still has one, otherwise a cached one, or a temporary one
// when there is no cache or the item has pictures. All three are drawn the same way, so a missing
// layout costs time but not output.
void paintText(QPainter &painter, const TPreparedItem &item, const QDeadlineTimer &deadline, DocumentCache *cache)
{
    const double width = item.rect.width() - 2 * item.paddingX;
    // A box's own pictures are never shared with another's.
    std::unique_ptr<QTextDocument> own;
    if (item.document == nullptr && (cache == nullptr || !item.images.isEmpty()))
        own = detail::makeDocument(item.richText, item.font, item.alignment, item.wordWrap, width, item.images,
                                   item.simpleHtml);
    const QTextDocument *const document = item.document != nullptr ? item.document.get()
        : own != nullptr                                           ? own.get()
                                                                   : &cache->document(item, width);
    const double k = detail::kLayoutPixelsPerMm;
    painter.save();
    // The order matters: the first shift is in millimetres, the scale then switches to layout
    // pixels, and the last shift raises the text so that the slice's first line lands at the top
    // of the box.
    painter.translate(item.rect.left() + item.paddingX, item.rect.top() + item.paddingY + item.textOffset);
    painter.scale(1.0 / k, 1.0 / k);
    painter.translate(0, -item.sliceTop * k);
    // Only the lines of the slice are drawn at all: a clip alone would leave
    // the others in a PDF's text.
    painter.setPen(Qt::black);
    // Half a layout pixel of tolerance keeps rounding from losing a line that sits right on the
    // slice's edge. Were k 4, a slice from 10 mm with a height of 5 mm would take lines lying
    // between 39.5 and 60.5.
    const double top = item.sliceTop * k - 0.5;
    const double bottom = (item.sliceTop + item.sliceHeight) * k + 0.5;
    // Called for its effect, not its value: Qt lays documents out lazily, and asking for the size
    // finishes the layout. Without it later blocks could still have no lines to walk through.
    document->documentLayout()->documentSize();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        detail::checkDeadline(deadline);
        const QTextLayout *layout = block.layout();
        // Line positions are relative to their block, so the block's origin is added for the
        // comparison and handed to draw().
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double lineTop = origin.y() + line.y();
            // A line must fit in the slice entirely; one that crosses an edge is left out rather
            // than cut.
            if (lineTop >= top && lineTop + line.height() <= bottom)
                line.draw(&painter, origin);
        }
    }
    painter.restore();
}

void paintPicture(QPainter &painter, const TPreparedItem &item)
{
    // The white ground is painted even when there is no image, and it covers the fill that
    // paintItems() has just drawn.
    if (!item.transparent)
        painter.fillRect(item.rect, Qt::white);
    if (item.image.isNull())
        return;
    QSizeF size = item.rect.size();
    // A 100 x 50 image in a 40 x 40 box becomes 40 x 20, and centring then moves it down by 10.
    // Without the flag it is stretched to the whole box.
    if (item.keepAspectRatio)
        size = QSizeF(item.image.size()).scaled(size, Qt::KeepAspectRatio);
    QPointF origin = item.rect.topLeft();
    if (item.center)
        origin += QPointF((item.rect.width() - size.width()) / 2, (item.rect.height() - size.height()) / 2);
    painter.drawImage(QRectF(origin, size), item.image);
}

void paintItems(QPainter &painter, const TPreparedPage &page, double pixelsPerMm, const QDeadlineTimer &deadline,
                DocumentCache *cache)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(pixelsPerMm, pixelsPerMm);
    // Items are painted in list order, so a later one covers an earlier one where they overlap.
    for (const TPreparedItem &item : page.items) {
        if (item.fill.isValid())
            painter.fillRect(item.rect, item.fill);
        if (item.kind == TPreparedItem::Kind::Text)
            paintText(painter, item, deadline, cache);
        else
            paintPicture(painter, item);
        paintFrame(painter, item.rect, item.frame);
    }
    painter.restore();
}

} // namespace

// An index out of range paints nothing. No cache is passed, since each call stands alone; texts
// without a layout of their own are laid out for this call.
void TPreparedReport::paintPage(QPainter &painter, int index, double pixelsPerMm) const
{
    if (index < 0 || index >= pageCount())
        return;
    paintItems(painter, pages[static_cast<std::size_t>(index)], pixelsPerMm, deadline, nullptr);
}

// Gives a blank white page when the index is out of range, because paintPage() then leaves the
// filled image as it is.
QImage TPreparedReport::pageImage(int index, double dpi) const
{
    const double pixelsPerMm = dpi / 25.4;
    // Rounding up keeps the last partial pixel: 210 mm at 96 dpi is 793.7 and becomes 794. The
    // lower bound of 1 avoids a null image, on which no painter could start.
    QImage image(std::max(1, static_cast<int>(std::ceil(pageSize.width() * pixelsPerMm))),
                 std::max(1, static_cast<int>(std::ceil(pageSize.height() * pixelsPerMm))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, index, pixelsPerMm);
    return image;
}

namespace {

bool writePdf(const TPreparedReport &report, QPdfWriter &writer, const QString &title)
{
    // Size, margins and resolution are set before the painter begins, because beginning opens the
    // first page with them. With zero margins the origin is the corner of the paper, as the items'
    // positions expect.
    writer.setPageSize(QPageSize(report.pageSize, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    writer.setTitle(title);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const double pixelsPerMm = writer.resolution() / 25.4;
    DocumentCache documents;
    for (int i = 0; i < report.pageCount(); ++i) {
        // The first page is already open after begin(); a call for it would put an empty page in
        // front.
        if (i > 0)
            writer.newPage();
        detail::checkDeadline(report.deadline);
        paintItems(painter, report.pages[static_cast<std::size_t>(i)], pixelsPerMm, report.deadline, &documents);
        documents.nextPage();
    }
    // Ending the painter completes the document, so its result counts as the outcome of the whole
    // export.
    return painter.end();
}

} // namespace

void TPreparedReport::exportToPdf(const QString &fileName, const QString &title) const
{
    // A report shows personal data: its file is the owner's alone.
    if (!rtl::WritePrivateFile(fileName, toPdf(title)))
        throw rtl::EInOutError(5, u"No se puede escribir el archivo "_s + fileName);
}

QByteArray TPreparedReport::toPdf(const QString &title) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer before the bytes are returned, so nothing can still
        // write to them through the buffer.
        QPdfWriter writer(&buffer);
        if (!writePdf(*this, writer, title))
            throw rtl::Exception(u"No se pudo generar el PDF"_s);
    }
    return bytes;
}

void TPreparedReport::print(QPrinter &printer) const
{
    printer.setPageSize(QPageSize(pageSize, QPageSize::Millimeter));
    printer.setPageOrientation(pageSize.width() > pageSize.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Puts the origin at the corner of the paper instead of the printable area, so positions match
    // those in the PDF.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw rtl::Exception(u"No se pudo iniciar la impresión en "_s + printer.printerName());
    // Read from the printer itself, since the resolution differs between devices; at 600 dpi a
    // millimetre is about 23.6 pixels.
    const double pixelsPerMm = printer.resolution() / 25.4;
    for (int i = 0; i < pageCount(); ++i) {
        if (i > 0)
            printer.newPage();
        paintPage(painter, i, pixelsPerMm);
    }
    painter.end();
}

void TPreparedReport::printOnDefaultPrinter() const
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw rtl::Exception(u"No hay una impresora predeterminada"_s);
    QPrinter printer(info, QPrinter::HighResolution);
    print(printer);
}

// Frees the memory of the layouts but leaves the report paintable: paintText() makes a document
// again from the item's text and font whenever it finds none.
void TPreparedReport::dropLayouts()
{
    for (TPreparedPage &page : pages) {
        for (TPreparedItem &item : page.items)
            item.document.reset();
    }
}

// The results are indexes into the page's items, in painting order. An empty search text is turned
// away because contains() would match every item.
std::vector<int> TPreparedReport::findOnPage(int index, const QString &text) const
{
    std::vector<int> found;
    if (index < 0 || index >= pageCount() || text.isEmpty())
        return found;
    const auto &items = pages[static_cast<std::size_t>(index)].items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].plainText.contains(text, Qt::CaseInsensitive))
            found.push_back(static_cast<int>(i));
    }
    return found;
}

QString TPreparedReport::pageText(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    std::vector<const TPreparedItem *> items;
    for (const TPreparedItem &item : pages[static_cast<std::size_t>(index)].items) {
        if (item.kind == TPreparedItem::Kind::Text)
            items.push_back(&item);
    }
    // Sorts pointers into reading order, top to bottom and then left to right, leaving the items
    // as they are. Tops must be exactly equal to count as one row; items at the same spot keep
    // their painting order.
    std::stable_sort(items.begin(), items.end(), [](const TPreparedItem *a, const TPreparedItem *b) {
        return a->rect.top() < b->rect.top() || (a->rect.top() == b->rect.top() && a->rect.left() < b->rect.left());
    });
    QStringList texts;
    for (const TPreparedItem *item : items)
        texts.append(item->plainText);
    return texts.join(u'\n');
}

} // namespace report
