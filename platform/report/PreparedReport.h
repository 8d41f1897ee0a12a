// TPreparedReport: the laid-out pages of a report as boxes in millimetres, ready to paint on any device.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QTextDocument;
class QPrinter;

namespace report {

// The lines drawn around a box; width in millimetres.
struct TFrame
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double width = 0.2;
    QColor color = Qt::black;

    bool any() const { return left || top || right || bottom; }
    static TFrame all(double lineWidth = 0.2)
    {
        TFrame frame;
        frame.left = frame.top = frame.right = frame.bottom = true;
        frame.width = lineWidth;
        return frame;
    }
};

// One box of a prepared page, in millimetres from the page's top left.
struct TPreparedItem
{
    enum class Kind { Text, Picture };

    Kind kind = Kind::Text;
    QRectF rect;
    QColor fill;
    TFrame frame;

    // Text: the box's rich text, laid out at `rect`'s width less the padding;
    // only the slice [sliceTop, sliceTop + sliceHeight) of the laid-out text
    // shows (a row that continues on another page shows a slice per page),
    // `textOffset` below the padding.
    QString richText;
    QHash<QString, QImage> images; // what its <img> may show
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool wordWrap = true;
    double paddingX = 0;
    double paddingY = 0;
    double sliceTop = 0;
    double sliceHeight = 0;
    double textOffset = 0;
    // The slice's text, for searching.
    QString plainText;
    // richText is the engine's own simple HTML (detail::toRichText), which
    // holds no lengths to bound.
    bool simpleHtml = false;
    // The text as preparation laid it out, painted as it is when set.
    QSharedPointer<const QTextDocument> document;

    // Picture.
    QImage image;
    bool center = true;
    bool keepAspectRatio = true;
    bool transparent = false;
};

struct TPreparedPage
{
    std::vector<TPreparedItem> items;
};

// The pages of a prepared report, independent of any output. Painting works
// on any device: the painter's device resolution gives the scale. The texts
// are painted as preparation laid them out, so one prepared report is
// painted by one thread at a time.
class TPreparedReport
{
public:
    QSizeF pageSize; // millimetres
    std::vector<TPreparedPage> pages;
    // The report's deadline: painting raises EReportTimeout once it has passed.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};

    int pageCount() const { return static_cast<int>(pages.size()); }

    // Paints page `index` (from 0) with the page's top left at the painter's
    // origin, `pixelsPerMm` device pixels to the millimetre.
    void paintPage(QPainter &painter, int index, double pixelsPerMm) const;
    // The page as an image, white background, at `dpi`.
    QImage pageImage(int index, double dpi) const;
    // Raises rtl::EInOutError when the file cannot be written.
    void exportToPdf(const QString &fileName, const QString &title = QString()) const;
    // The PDF file's bytes (a letter to attach, say).
    QByteArray toPdf(const QString &title = QString()) const;
    // Raises rtl::Exception when the printer cannot start.
    void print(QPrinter &printer) const;
    // On the system's default printer; raises rtl::Exception ("No hay una
    // impresora predeterminada") when there is none.
    void printOnDefaultPrinter() const;

    // Forgets the laid-out texts preparation kept for painting (some 18 KB
    // a text box); painting then lays each text out again, as it looks the
    // same.
    void dropLayouts();

    // The items of page `index` whose text holds `text` (case-insensitive).
    std::vector<int> findOnPage(int index, const QString &text) const;
    // The page's texts, top to bottom.
    QString pageText(int index) const;
};

} // namespace report
