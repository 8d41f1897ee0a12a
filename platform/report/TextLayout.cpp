#include "TextLayout_p.h"

#include "Report.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace report::detail {

namespace {

constexpr double kEpsilon = 1e-6;

QPaintDevice *layoutDevice()
{
    // Only its resolution matters.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(kLayoutDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += u"&amp;"_s; break;
        case u'<': out += u"&lt;"_s; break;
        case u'>': out += u"&gt;"_s; break;
        case u'"': out += u"&quot;"_s; break;
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += u"<br>"_s;
            break;
        case u'\n': out += u"<br>"_s; break;
        default: out += c;
        }
    }
    return out;
}

// The tags of simple HTML, as written by the system's writers.
const QRegularExpression &simpleTag()
{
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
        if (type != QTextDocument::ImageResource)
            return {};
        const auto found = m_images.constFind(name.toString());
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

} // namespace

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
        qsizetype from = 0;
        QRegularExpressionMatchIterator it = simpleTag().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            body += escaped(QStringView(text).mid(from, match.capturedStart() - from));
            body += u'<' + match.captured(1).toLower() + u'>';
            from = match.capturedEnd();
        }
        body += escaped(QStringView(text).mid(from));
    }
    return (wordWrap ? u"<body style=\"white-space: pre-wrap\">"_s : u"<body style=\"white-space: pre\">"_s) + body
           + u"</body>"_s;
}

std::unique_ptr<QTextDocument> makeDocument(const QString &richText, const QFont &font, Qt::Alignment alignment,
                                            bool wordWrap, double widthMm, const QHash<QString, QImage> &images)
{
    auto document = std::make_unique<ClosedDocument>(images);
    document->documentLayout()->setPaintDevice(layoutDevice());
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    QFont layoutFont = font;
    layoutFont.setHintingPreference(QFont::PreferNoHinting);
    document->setDefaultFont(layoutFont);
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    document->setHtml(richText);
    document->setTextWidth(std::max(0.0, widthMm) * kLayoutPixelsPerMm);
    return document;
}

TextLayout::TextLayout(const QString &richText, const QFont &font, Qt::Alignment alignment, bool wordWrap,
                       double widthMm, const QHash<QString, QImage> &images, const QDeadlineTimer &deadline)
{
    const std::unique_ptr<QTextDocument> document =
        makeDocument(richText, font, alignment, wordWrap, widthMm, images);
    checkDeadline(deadline);
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Blocks are laid out one by one, as they are asked for.
        checkDeadline(deadline);
        const QTextLayout *lines = block.layout();
        layout->blockBoundingRect(block);
        const QPointF origin = lines->position();
        const QString blockText = block.text();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            QString text = blockText.mid(line.textStart(), line.textLength());
            text.replace(QChar::LineSeparator, u' ');
            m_lines.push_back({(origin.y() + line.y()) / kLayoutPixelsPerMm,
                               (origin.y() + line.y() + line.height()) / kLayoutPixelsPerMm, text.trimmed()});
        }
    }
    m_height = layout->documentSize().height() / kLayoutPixelsPerMm;
}

QString TextLayout::textBetween(double top, double bottom) const
{
    QStringList parts;
    for (const Line &line : m_lines) {
        if (line.top >= top - kEpsilon && line.bottom <= bottom + kEpsilon)
            parts.append(line.text);
    }
    return parts.join(u'\n');
}

double TextLayout::breakBefore(double top, double room) const
{
    double end = top;
    for (const Line &line : m_lines) {
        if (line.top < top - kEpsilon)
            continue;
        if (line.bottom - top > room + kEpsilon)
            return line.top > top ? line.top : end;
        end = line.bottom;
    }
    return end;
}

} // namespace report::detail
