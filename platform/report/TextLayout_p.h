// How the report engine lays out the text of a box, at one resolution for every output, loading nothing from outside.
#pragma once

#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSharedPointer>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <vector>

namespace report::detail {

// Text is laid out once, at this resolution, whatever the output: a PDF, a
// printer and a preview image then break lines at the same places.
inline constexpr double kLayoutDpi = 1200.0;
inline constexpr double kLayoutPixelsPerMm = kLayoutDpi / 25.4;

// Text of a box as the rich text QTextDocument reads. With `html` the few
// tags of simple HTML pass (b, i, u, s, sub, sup, br, font color); every
// other character, tags included, is escaped. Line breaks (CR LF, LF, CR)
// become <br>; runs of blanks are kept.
QString toRichText(const QString &text, bool html, bool wordWrap);

// Reads toRichText's output into an empty document, as setHtml reads it
// but without an HTML parser. False, the document untouched, for a text it
// does not take (a paragraph mark, a control character, anything toRichText
// does not write): setHtml reads those.
bool fillSimpleDocument(QTextDocument &document, const QString &richText);

// A document ready to lay out or paint: rich text, default font, alignment,
// width in millimetres, no margins, on the layout resolution. It loads
// nothing: an <img> shows the picture of `images` its source names, any
// other picture (a file, a URL, data) shows as nothing, and style sheets
// and other resources are never fetched. `simple`: the text is
// toRichText's, which holds no length at all, so the document is laid out
// once, as the text goes in; any other text is read first, its lengths
// bounded, and only then laid out.
std::unique_ptr<QTextDocument> makeDocument(const QString &richText, const QFont &font, Qt::Alignment alignment,
                                            bool wordWrap, double widthMm, const QHash<QString, QImage> &images = {},
                                            bool simple = false);

// Raises EReportTimeout when `deadline` has passed.
void checkDeadline(const QDeadlineTimer &deadline);

// The laid-out text of one box: its height and its lines, in millimetres.
class TextLayout
{
public:
    struct Line
    {
        double top;
        double bottom;
        QString text;
    };

    // Raises EReportTimeout when `deadline` passes while the text is laid out.
    TextLayout(const QString &richText, const QFont &font, Qt::Alignment alignment, bool wordWrap, double widthMm,
               const QHash<QString, QImage> &images = {},
               const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever), bool simple = false);

    double height() const { return m_height; }
    // The document the lines come from, laid out.
    const QSharedPointer<QTextDocument> &document() const { return m_document; }
    const std::vector<Line> &lines() const { return m_lines; }
    // The lines lying within [top, bottom), one per line of output.
    QString textBetween(double top, double bottom) const;
    // Where a slice that starts at `top` and may be `room` high ends: the top
    // of the first line that does not fit whole; `top` when not even one does.
    double breakBefore(double top, double room) const;

private:
    double m_height = 0;
    std::vector<Line> m_lines;
    QSharedPointer<QTextDocument> m_document;
};

} // namespace report::detail
