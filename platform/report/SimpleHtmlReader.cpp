// The engine's own simple HTML (toRichText's output) read straight into a document, as setHtml reads it.
#include "TextLayout_p.h"

#include <QBrush>
#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace report::detail {

namespace {

constexpr QStringView kPreWrapBody = u"<body style=\"white-space: pre-wrap\">";
constexpr QStringView kPreBody = u"<body style=\"white-space: pre\">";
constexpr QStringView kBodyEnd = u"</body>";

// A piece of text in one format, as the reader below makes it.
struct Run
{
    QString text;
    QTextCharFormat format;
};

// The characters the reader takes as they are. Paragraph and frame marks
// and the object mark would make blocks or objects of their own, and of
// the control characters only the tab is known to pass alike.
bool plainCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20)
        return u == u'\t';
    return u != QChar::ParagraphSeparator && u != 0xFDD0 && u != 0xFDD1 && u != QChar::ObjectReplacementCharacter;
}

// An open tag of simple HTML and what it gives the text inside it, as
// QTextDocument's own reader gives it.
struct OpenTag
{
    QStringView name;
    int property = 0;
    QVariant value;
};

bool openTag(QStringView tag, OpenTag &open)
{
    if (tag == u"b")
        open = OpenTag(u"b", QTextFormat::FontWeight, int(QFont::Bold));
    else if (tag == u"i")
        open = OpenTag(u"i", QTextFormat::FontItalic, true);
    else if (tag == u"u")
        open = OpenTag(u"u", QTextFormat::TextUnderlineStyle, int(QTextCharFormat::SingleUnderline));
    else if (tag == u"s")
        open = OpenTag(u"s", QTextFormat::FontStrikeOut, true);
    else if (tag == u"sub")
        open = OpenTag(u"sub", QTextFormat::TextVerticalAlignment, int(QTextCharFormat::AlignSubScript));
    else if (tag == u"sup")
        open = OpenTag(u"sup", QTextFormat::TextVerticalAlignment, int(QTextCharFormat::AlignSuperScript));
    else if (tag.startsWith(u"font") && tag.size() > 4 && tag[4].isSpace()) {
        QStringView rest = tag.mid(4).trimmed();
        if (!rest.startsWith(u"color"))
            return false;
        rest = rest.mid(5).trimmed();
        if (!rest.startsWith(u'='))
            return false;
        rest = rest.mid(1).trimmed();
        if (rest.size() >= 2 && (rest.front() == u'"' || rest.front() == u'\'') && rest.back() == rest.front())
            rest = rest.mid(1, rest.size() - 2);
        for (const QChar c : rest) {
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'#')
                return false;
        }
        if (rest.isEmpty())
            return false;
        open = OpenTag(u"font", QTextFormat::ForegroundBrush, QBrush(QColor::fromString(rest)));
    } else {
        return false;
    }
    return true;
}

bool lineBreak(QStringView tag)
{
    if (!tag.startsWith(u"br"))
        return false;
    QStringView rest = tag.mid(2).trimmed();
    return rest.isEmpty() || rest == u"/";
}

// Reads toRichText's output into runs; false for anything else.
bool readSimpleHtml(const QString &richText, bool &pre, std::vector<Run> &runs)
{
    QStringView body(richText);
    if (!body.endsWith(kBodyEnd))
        return false;
    if (body.startsWith(kPreWrapBody)) {
        pre = false;
        body = body.mid(kPreWrapBody.size());
    } else if (body.startsWith(kPreBody)) {
        pre = true;
        body = body.mid(kPreBody.size());
    } else {
        return false;
    }
    body.chop(kBodyEnd.size());

    std::vector<OpenTag> open;
    QString text;
    const auto flush = [&] {
        if (text.isEmpty())
            return;
        QTextCharFormat format;
        for (const OpenTag &tag : open) {
            format.setProperty(tag.property, tag.value);
            if (tag.property == QTextFormat::TextUnderlineStyle)
                format.setProperty(QTextFormat::FontUnderline, true);
        }
        runs.push_back({std::exchange(text, {}), format});
    };
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == u'&') {
            static constexpr std::pair<QStringView, char16_t> kEntities[] = {
                {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};
            bool known = false;
            for (const auto &[entity, character] : kEntities) {
                if (body.mid(i).startsWith(entity)) {
                    text += QChar(character);
                    i += entity.size() - 1;
                    known = true;
                    break;
                }
            }
            if (!known)
                return false;
        } else if (c == u'<') {
            const qsizetype close = body.indexOf(u'>', i);
            if (close < 0)
                return false;
            const QStringView tag = body.mid(i + 1, close - i - 1);
            i = close;
            if (lineBreak(tag)) {
                text += QChar::LineSeparator;
            } else if (tag.startsWith(u'/')) {
                const QStringView name = tag.mid(1);
                if (name != u"b" && name != u"i" && name != u"u" && name != u"s" && name != u"sub" && name != u"sup"
                    && name != u"font")
                    return false;
                // As QTextDocument's reader: a closing tag closes the
                // nearest open one of its name and all inside it; one
                // without an open tag is ignored.
                const auto match = std::find_if(open.rbegin(), open.rend(),
                                                [name](const OpenTag &held) { return held.name == name; });
                if (match != open.rend()) {
                    flush();
                    open.erase(std::next(match).base(), open.end());
                }
            } else {
                OpenTag opened;
                if (!openTag(tag, opened))
                    return false;
                flush();
                open.push_back(std::move(opened));
            }
        } else if (plainCharacter(c)) {
            text += c;
        } else {
            return false;
        }
    }
    flush();
    return true;
}

} // namespace

bool fillSimpleDocument(QTextDocument &document, const QString &richText)
{
    bool pre = false;
    std::vector<Run> runs;
    if (!readSimpleHtml(richText, pre, runs))
        return false;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // What QTextDocument's reader gives a block of such a body: lines that
    // never break for "pre", and a bare indent when there is no text at all.
    QTextBlockFormat block;
    if (runs.empty())
        block.setIndent(0);
    else if (pre)
        block.setNonBreakableLines(true);
    cursor.setBlockFormat(block);
    for (const Run &run : runs)
        cursor.insertText(run.text, run.format);
    cursor.endEditBlock();
    return true;
}

} // namespace report::detail
