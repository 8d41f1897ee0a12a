// Replacing "[NAME]" merge fields, each value escaped for the place of the HTML it lands in.
#include "Merge.h"

#include "platform/rtl/Exceptions.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace notices {

// The list is built on the first call and lives as long as the program, so the reference stays
// good. merge() does not consult it: what it accepts is decided by the keys of its `values`.
const QStringList &mergeFieldNames()
{
    static const QStringList names = {
        u"COD_EMPL"_s, u"NOM_EMPL"_s, u"APE_EMPL"_s, u"BOX_MAIL"_s, u"NRO_CONT"_s, u"TIP_CONT"_s,
        u"FEC_INGR"_s, u"FEC_VENC"_s, u"FEC_FPRU"_s, u"NOM_CARG"_s, u"COD_FREP"_s, u"NOM_JEFE"_s,
        u"APE_JEFE"_s, u"NOM_EMPR"_s, u"NIT_EMPR"_s, u"FEC_ACTU"_s, u"NUM_DIAS"_s, u"NOM_DEST"_s,
    };
    return names;
}

namespace {

// ASCII only: a small letter, an accent or a blank ends the scan in merge(), and the bracket then
// stays as text.
bool isNameChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Where the pattern's HTML is at a point of it.
enum class HtmlPlace { Text, Tag, DoubleQuoted, SingleQuoted, Comment };

// One pass over the value, so the '&' of an entity just written is not escaped again. Both quote
// marks are replaced because the same result serves text and either kind of quoted attribute.
QString escapedText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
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
        case u'\'':
            out += u"&#39;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Outside quotes a blank would already end an attribute value, so "a b" becomes "a&#32;b". In a
// comment '-' becomes "&#45;" and '>' becomes "&#62;", so a value cannot spell "-->".
QString escapedInTag(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c.isLetterOrNumber() && !c.isSurrogate())
            out += c;
        else
            out += u"&#"_s + QString::number(c.unicode()) + u';';
    }
    return out;
}

// The place after `c`, in `pattern` at `i`, when the place before it was `place`.
HtmlPlace nextPlace(HtmlPlace place, const QString &pattern, qsizetype i)
{
    const QChar c = pattern.at(i);
    switch (place) {
    case HtmlPlace::Text:
        if (c == u'<' && i + 1 < pattern.size()) {
            // Tested before the '!' below, which would take a comment for a tag and let an
            // apostrophe in it open a quoted value.
            if (QStringView(pattern).mid(i, 4) == u"<!--")
                return HtmlPlace::Comment;
            // A '<' before anything else is text: "a < b" opens no tag.
            const QChar next = pattern.at(i + 1);
            if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || next == u'/' || next == u'!'
                || next == u'?')
                return HtmlPlace::Tag;
        }
        return HtmlPlace::Text;
    case HtmlPlace::Tag:
        if (c == u'>')
            return HtmlPlace::Text;
        if (c == u'"')
            return HtmlPlace::DoubleQuoted;
        if (c == u'\'')
            return HtmlPlace::SingleQuoted;
        return HtmlPlace::Tag;
    case HtmlPlace::DoubleQuoted:
        return c == u'"' ? HtmlPlace::Tag : place;
    case HtmlPlace::SingleQuoted:
        return c == u'\'' ? HtmlPlace::Tag : place;
    case HtmlPlace::Comment:
        return c == u'>' && i >= 2 && pattern.at(i - 1) == u'-' && pattern.at(i - 2) == u'-' ? HtmlPlace::Text : place;
    }
    return place;
}

} // namespace

// A single pass over the pattern: values go straight to the output and are not scanned again, so a
// "[NAME]" inside a value stays literal.
QString merge(const QString &pattern, const MergeValues &values, MergeMarkup markup)
{
    HtmlPlace place = HtmlPlace::Text;
    QString out;
    out.reserve(pattern.size() + pattern.size() / 2);
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == u'[') {
            qsizetype j = i + 1;
            while (j < pattern.size() && isNameChar(pattern.at(j)))
                ++j;
            // "[]" is no field, but "[1]" is. For "[NOM_EMPL]" at 0, j stops at 9, the name is the
            // 8 characters from 1, and reading resumes at 10.
            if (j > i + 1 && j < pattern.size() && pattern.at(j) == u']') {
                const QString name = pattern.mid(i + 1, j - i - 1);
                const auto found = values.find(name);
                if (found == values.end())
                    throw rtl::Exception(u"Campo de combinación desconocido: ["_s + name + u"]"_s);
                if (markup == MergeMarkup::Plain)
                    out += found->second;
                else if (place == HtmlPlace::Text || place == HtmlPlace::DoubleQuoted
                         || place == HtmlPlace::SingleQuoted)
                    out += escapedText(found->second);
                else
                    out += escapedInTag(found->second);
                i = j + 1;
                continue;
            }
        }
        // Only this character is copied after a failed bracket, so "[[NOM_EMPL]" still merges its
        // inner field.
        out += c;
        if (markup == MergeMarkup::Html)
            place = nextPlace(place, pattern, i);
        ++i;
    }
    return out;
}

} // namespace notices
