// Simple HTML made safe for QTextDocument: the allowed tags, pictures only from those given, lengths and sizes bounded.
#include "TextLayout_p.h"

#include "Report.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace report::detail {

namespace {

// Slack in millimetres for the comparisons in textBetween and breakBefore. Line edges are pixel
// positions divided by kLayoutPixelsPerMm, so a line that ends exactly on a limit may come out a
// hair beyond it and must still count as fitting.
constexpr double kEpsilon = 1e-6;

// The device is static because a document's layout keeps the pointer, not a copy: it has to
// outlive the documents laid out with it.
QPaintDevice *layoutDevice()
{
    // Only its resolution matters.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // QImage holds its resolution in whole dots per metre: 1200 / 0.0254 is 47244.09, stored
        // as 47244, which Qt turns back into 1200 dpi.
        const int dotsPerMeter = qRound(kLayoutDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// The ampersand is escaped along with the brackets and quotes, so text that already holds an
// entity shows it letter by letter instead of as the character it stands for.
QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\r':
            // CR LF is one line break: the LF is stepped over here, or the next turn of the loop
            // would write a second one. A CR alone still breaks the line.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += u"<br>"_s;
            break;
        case u'\n':
            out += u"<br>"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The tags of simple HTML, as written by the system's writers.
const QRegularExpression &simpleTag()
{
    // The single capture is what stands between the angle brackets, which toRichText writes back.
    // The closing bracket must follow at once, so a bold tag with an attribute does not match and
    // stays text. A colour is letters, digits and #, quoted or bare.
    static const QRegularExpression tag(
        u"<(/?(?:b|i|u|s|sub|sup)|br\\s*/?|/font|font\\s+color\\s*=\\s*(?:\"[#A-Za-z0-9]+\"|'[#A-Za-z0-9]+'|[#A-Za-z0-9]+))>"_s,
        QRegularExpression::CaseInsensitiveOption);
    return tag;
}

// Shows only the pictures it was given. Qt's own document would read any
// file or data URL an <img> names, and its picture handler falls back to
// reading the file itself when the document gives nothing: every other
// picture is therefore an empty one, never nothing.
class ClosedDocument : public QTextDocument
{
public:
    // Holds each picture under the name given and under that name as QUrl writes it. The loop
    // walks the parameter and not m_images, since inserting into the hash being walked would
    // invalidate its iterators.
    explicit ClosedDocument(const QHash<QString, QImage> &images)
        : m_images(images)
    {
        // The document asks by URL: "mi firma.png" may come back written
        // another way.
        for (auto it = images.constBegin(); it != images.constEnd(); ++it)
            m_images.insert(QUrl(it.key()).toString(), it.value());
    }

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        // Style sheets and other kinds get an empty variant, and the base class, which would go
        // and read them, is not called.
        if (type != QTextDocument::ImageResource)
            return {};
        const auto found = m_images.constFind(name.toString());
        // A picture that was given but is null is treated like an unknown one and gets the
        // transparent pixel.
        if (found != m_images.constEnd() && !found->isNull())
            return *found;
        static const QImage nothing = [] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return nothing;
    }

private:
    QHash<QString, QImage> m_images;
};

// Bounds of a rich text's lengths, in layout pixels. Qt lays text out in
// 26.6 fixed point: a text whose sizes add up past about 2^25 pixels (some
// 700 m at this resolution) overflows, and its layout never ends.
constexpr double kMaxLength = 300 * kLayoutPixelsPerMm; // a picture, a table, a column: a page
// A millimetre is about 47.24 pixels at 1200 dpi, so this is about 283 pixels, and kMaxLength
// about 14173.
constexpr double kMaxSpace = 6 * kLayoutPixelsPerMm;    // a margin, an indent, a padding, a border, a spacing
constexpr double kMaxFontPoints = 36;
constexpr double kMaxLineHeightPercent = 150;
// Counts indent levels, not pixels; it holds for blocks and for lists.
constexpr int kMaxIndent = 8;
// In percent of the font's normal width.
constexpr int kMaxFontStretch = 200;

// Clamps one numeric property into [least, most] and tells whether it had to, so that callers
// write back only formats that changed. A property that is not set stays unset. With the default
// least, a frame margin of 1000 becomes about 283 and one of -50 becomes 0.
bool bound(QTextFormat &format, int property, double most, double least = 0)
{
    if (!format.hasProperty(property))
        return false;
    const double value = format.doubleProperty(property);
    if (value <= most && value >= least)
        return false;
    format.setProperty(property, std::clamp(value, least, most));
    return true;
}

// The same for properties held as QTextLength. Only fixed lengths are cut: a percentage or
// variable length is worked out from the width available, so it carries no pixel count of its own
// to bound.
bool boundLength(QTextFormat &format, int property, double most)
{
    if (!format.hasProperty(property))
        return false;
    const QTextLength length = format.lengthProperty(property);
    if (length.type() != QTextLength::FixedLength || (length.rawValue() <= most && length.rawValue() >= 0))
        return false;
    format.setProperty(property, QTextLength(QTextLength::FixedLength, std::clamp(length.rawValue(), 0.0, most)));
    return true;
}

bool boundCharFormat(QTextCharFormat &format)
{
    // In this chain bound() stands to the left of || changed throughout. The other way round, the
    // first change would short-circuit the rest and leave the later properties unbounded.
    bool changed = bound(format, QTextFormat::FontPointSize, kMaxFontPoints, 1);
    // The limit is kMaxFontPoints in pixels of the layout device: 36 / 72 * 1200 = 600.
    changed = bound(format, QTextFormat::FontPixelSize, kMaxFontPoints / 72 * kLayoutDpi, 1) || changed;
    changed = bound(format, QTextFormat::FontWordSpacing, kMaxSpace, -kMaxSpace) || changed;
    // The number is a percentage or a count of pixels depending on the spacing type, so the type
    // picks the range: 50 to 200 percent, or kMaxSpace either way.
    changed = bound(format, QTextFormat::FontLetterSpacing,
                    format.fontLetterSpacingType() == QFont::PercentageSpacing ? 200.0 : kMaxSpace,
                    format.fontLetterSpacingType() == QFont::PercentageSpacing ? 50.0 : -kMaxSpace)
        || changed;
    // The stretch is stored as an integer, while bound() reads and writes doubles, so it is
    // handled apart.
    if (format.hasProperty(QTextFormat::FontStretch)
        && format.intProperty(QTextFormat::FontStretch) > kMaxFontStretch) {
        format.setProperty(QTextFormat::FontStretch, kMaxFontStretch);
        changed = true;
    }
    if (format.isImageFormat()) {
        changed = bound(format, QTextFormat::ImageWidth, kMaxLength) || changed;
        changed = bound(format, QTextFormat::ImageHeight, kMaxLength) || changed;
    }
    // Qt describes a table cell with a character format, so boundFrames passes cells through here
    // too and these properties matter for them.
    for (const int side :
         {QTextFormat::TableCellTopPadding, QTextFormat::TableCellBottomPadding, QTextFormat::TableCellLeftPadding,
          QTextFormat::TableCellRightPadding, QTextFormat::TableCellTopBorder, QTextFormat::TableCellBottomBorder,
          QTextFormat::TableCellLeftBorder, QTextFormat::TableCellRightBorder})
        changed = bound(format, side, kMaxSpace) || changed;
    return changed;
}

// Bounds one frame, then its children, so tables nested in cells are reached by the recursion. A
// table is also a frame, but its format has to be written back as a table format.
void boundFrames(QTextFrame *frame)
{
    QTextFrameFormat format = frame->frameFormat();
    bool changed = false;
    for (const int property :
         {QTextFormat::FrameBorder, QTextFormat::FrameMargin, QTextFormat::FramePadding, QTextFormat::FrameTopMargin,
          QTextFormat::FrameBottomMargin, QTextFormat::FrameLeftMargin, QTextFormat::FrameRightMargin,
          QTextFormat::TableCellSpacing, QTextFormat::TableCellPadding})
        changed = bound(format, property, kMaxSpace) || changed;
    changed = boundLength(format, QTextFormat::FrameWidth, kMaxLength) || changed;
    changed = boundLength(format, QTextFormat::FrameHeight, kMaxLength) || changed;
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        // Made from the format bounded above, so the single setFormat below carries the frame's
        // cuts as well as the columns'.
        QTextTableFormat tableFormat = format.toTableFormat();
        QList<QTextLength> columns = tableFormat.columnWidthConstraints();
        // The columns share one page width: with four of them a fixed column may take 300 / 4 = 75
        // mm. The max() avoids a division by zero when the table has no column constraints.
        const double most = kMaxLength / std::max<qsizetype>(1, columns.size());
        for (QTextLength &column : columns) {
            if (column.type() == QTextLength::FixedLength && column.rawValue() > most) {
                column = QTextLength(QTextLength::FixedLength, most);
                changed = true;
            }
        }
        tableFormat.setColumnWidthConstraints(columns);
        if (changed)
            table->setFormat(tableFormat);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                // cellAt returns a merged cell for each grid place it covers. It is handled only
                // at its own corner: a cell at column 0 spanning two columns is skipped when the
                // loop reaches column 1.
                if (!cell.isValid() || cell.row() != row || cell.column() != column)
                    continue;
                QTextCharFormat cellFormat = cell.format();
                if (boundCharFormat(cellFormat))
                    cell.setFormat(cellFormat);
            }
        }
    } else if (changed) {
        frame->setFrameFormat(format);
    }
    for (QTextFrame *child : frame->childFrames())
        boundFrames(child);
}

// Cuts every length of the text to what fits a page, and every space
// around to a few millimetres; fonts to kMaxFontPoints.
void boundLengths(QTextDocument &document)
{
    boundFrames(document.rootFrame());
    // A stretch of text, from `from` up to but not including `to`, and the whole bounded format it
    // is to get.
    struct Change
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    // Character formats are gathered here and set after the walk: setting them while a block's
    // fragments are being iterated could split or join those fragments under the iterator.
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        bool changed = false;
        for (const int property :
             {QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin, QTextFormat::BlockLeftMargin,
              QTextFormat::BlockRightMargin, QTextFormat::TextIndent})
            changed = bound(format, property, kMaxSpace, -kMaxSpace) || changed;
        // The indent is an integer number of levels, so it goes through its own accessors and not
        // through bound().
        if (format.hasProperty(QTextFormat::BlockIndent) && format.indent() > kMaxIndent) {
            format.setIndent(kMaxIndent);
            changed = true;
        }
        // The line height is a percentage when proportional and pixels otherwise, and the limits
        // follow: 0 to 150 percent, so 200 becomes 150, or kMaxSpace either way.
        if (format.hasProperty(QTextFormat::LineHeight)) {
            const bool proportional = format.lineHeightType() == QTextBlockFormat::ProportionalHeight;
            changed = bound(format, QTextFormat::LineHeight, proportional ? kMaxLineHeightPercent : kMaxSpace,
                            proportional ? 0.0 : -kMaxSpace)
                || changed;
        }
        changed = boundLength(format, QTextFormat::BlockTrailingHorizontalRulerWidth, kMaxLength) || changed;
        // Setting a format leaves the text as it is, so the block stays valid and the walk can go
        // on from it.
        if (changed)
            QTextCursor(block).setBlockFormat(format);
        // The indent belongs to the list and is shared by its items: once the first item has cut
        // it, the others find it within bounds.
        if (QTextList *list = block.textList(); list != nullptr && list->format().indent() > kMaxIndent) {
            QTextListFormat listFormat = list->format();
            listFormat.setIndent(kMaxIndent);
            list->setFormat(listFormat);
        }
        // A block has a character format of its own, which sets the height of an empty line. Such
        // a block has no fragments, so the loop below would miss it.
        QTextCharFormat blockChars = block.charFormat();
        if (boundCharFormat(blockChars))
            QTextCursor(block).setBlockCharFormat(blockChars);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat chars = fragment.charFormat();
            if (boundCharFormat(chars))
                changes.push_back({fragment.position(), fragment.position() + fragment.length(), chars});
        }
    }
    // Changing formats moves no characters, so the positions noted during the walk still hold.
    // Each format is a full copy of its fragment's with only the excess cut, so replacing the old
    // one loses nothing else.
    QTextCursor cursor(&document);
    for (const Change &change : changes) {
        cursor.setPosition(change.from);
        cursor.setPosition(change.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

} // namespace

// Looks at the clock and returns; it cannot interrupt a layout under way, so the caller has to
// call it between steps. A timer set to Forever never expires.
void checkDeadline(const QDeadlineTimer &deadline)
{
    if (deadline.hasExpired())
        throw EReportTimeout(u"El reporte no terminó de armarse en el tiempo que tenía"_s);
}

QString toRichText(const QString &text, bool html, bool wordWrap)
{
    QString body;
    if (!html) {
        body = escaped(text);
    } else {
        // `from` is where the text not yet written begins. For each tag found, the stretch before
        // it is escaped and the tag is rebuilt from its capture, so an angle bracket gets through
        // unescaped only as part of a matched tag.
        qsizetype from = 0;
        QRegularExpressionMatchIterator it = simpleTag().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            body += escaped(QStringView(text).mid(from, match.capturedStart() - from));
            // Lower case gives one spelling of each tag; it also lowers the colour, whose names
            // and hex digits mean the same in either case.
            body += u'<' + match.captured(1).toLower() + u'>';
            from = match.capturedEnd();
        }
        // What follows the last tag, or the whole text when there was none.
        body += escaped(QStringView(text).mid(from));
    }
    // Both styles keep runs of blanks; pre-wrap also lets lines break at the box's width, and pre
    // breaks them only at the written line breaks.
    return (wordWrap ? u"<body style=\"white-space: pre-wrap\">"_s : u"<body style=\"white-space: pre\">"_s) + body
        + u"</body>"_s;
}

std::unique_ptr<QTextDocument> makeDocument(const QString &richText, const QFont &font, Qt::Alignment alignment,
                                            bool wordWrap, double widthMm, const QHash<QString, QImage> &images,
                                            bool simple)
{
    auto document = std::make_unique<ClosedDocument>(images);
    document->setDocumentMargin(0);
    // Keeps no undo history of the text going in or of the format changes boundLengths makes.
    document->setUndoRedoEnabled(false);
    QFont layoutFont = font;
    // Hinting fits glyphs to the pixel grid of one device and can change their widths; without it
    // the line breaks do not depend on that grid.
    layoutFont.setHintingPreference(QFont::PreferNoHinting);
    document->setDefaultFont(layoutFont);
    // QTextOption aligns across the line only, so the vertical part of the alignment is masked
    // off.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // A word wider than the box is broken inside, so it does not run past the edge.
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    const auto layOut = [&document, widthMm] {
        // Making the layout lays the text out as it stands, and so does a
        // new width: the layout is made on the empty document or after
        // the text, never in between.
        document->documentLayout()->setPaintDevice(layoutDevice());
        // A width of 80 mm becomes about 3780 pixels. A negative one is raised to 0, because
        // QTextDocument reads -1 as no width set.
        document->setTextWidth(std::max(0.0, widthMm) * kLayoutPixelsPerMm);
    };
    if (simple) {
        // Laid out once, as the text goes in; the glyphs are kept for painting.
        layOut();
        document->begin().layout()->setCacheEnabled(true);
        // On false the document is still empty and setHtml reads the same text. The layout is
        // already in place then, which is acceptable here because this text carries no lengths
        // that need bounding first.
        if (!fillSimpleDocument(*document, richText))
            document->setHtml(richText);
        return document;
    }
    // The layout is made only once the text is in and its lengths bounded:
    // with one in place, setHtml would lay the text out as it stands.
    document->setHtml(richText);
    boundLengths(*document);
    layOut();
    return document;
}

TextLayout::TextLayout(const QString &richText, const QFont &font, Qt::Alignment alignment, bool wordWrap,
                       double widthMm, const QHash<QString, QImage> &images, const QDeadlineTimer &deadline,
                       bool simple)
{
    // Ownership passes from the unique_ptr to the shared pointer, so that document() can hand it
    // on to holders that outlive this object.
    m_document.reset(makeDocument(richText, font, alignment, wordWrap, widthMm, images, simple).release());
    QTextDocument *const document = m_document.get();
    checkDeadline(deadline);
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Blocks are laid out one by one, as they are asked for.
        checkDeadline(deadline);
        const QTextLayout *lines = block.layout();
        // Called for its effect: it has the layout reach this block, so the position and lines
        // read below are final. The rectangle itself is not needed.
        layout->blockBoundingRect(block);
        // A line's y counts from its block, so the block's position is added. A block at 1000
        // pixels with a line at 200 gives a top of 1200 pixels, which is 25.4 mm.
        const QPointF origin = lines->position();
        const QString blockText = block.text();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            QString text = blockText.mid(line.textStart(), line.textLength());
            // A line ended by a written break has the separator as its last character; it becomes
            // a blank, which trimmed() then drops.
            text.replace(QChar::LineSeparator, u' ');
            m_lines.push_back({(origin.y() + line.y()) / kLayoutPixelsPerMm,
                               (origin.y() + line.y() + line.height()) / kLayoutPixelsPerMm, text.trimmed()});
        }
    }
    // Asking for the size completes the layout, so the height covers the whole text.
    m_height = layout->documentSize().height() / kLayoutPixelsPerMm;
}

// Takes only lines that lie whole within the range, give or take kEpsilon. A line cut by either
// edge is left out, so the range should begin and end where lines do, as breakBefore's results do.
QString TextLayout::textBetween(double top, double bottom) const
{
    QStringList parts;
    for (const Line &line : m_lines) {
        if (line.top >= top - kEpsilon && line.bottom <= bottom + kEpsilon)
            parts.append(line.text);
    }
    return parts.join(u'\n');
}

// With lines at 0-4, 4-8 and 8-12, top 0 and room 10, the third line ends at 12 and the answer is
// 8. With top 8 and room 3 not even that line fits and the answer is 8 again: a caller that loops
// must handle getting its own `top` back.
double TextLayout::breakBefore(double top, double room) const
{
    double end = top;
    for (const Line &line : m_lines) {
        // Lines that begin above `top` belong to an earlier slice.
        if (line.top < top - kEpsilon)
            continue;
        if (line.bottom - top > room + kEpsilon)
            return line.top > top ? line.top : end;
        end = line.bottom;
    }
    // The rest fits: the bottom of the last line, or `top` when no line is left.
    return end;
}

} // namespace report::detail
