// The scanner of statement texts: quotes, comments and casts skipped, markers found, {IF ...} escapes expanded.
#include "SqlText.h"

#include "DataTypes.h"

#include "platform/rtl/Strings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace data::sql {

namespace {

// Walks SQL texts character by character without parsing them. skipQuotedOrComment() is the shared
// base: the scanning functions ask it at a position whether to jump ahead, so a colon, question
// mark, brace or FROM inside a literal is not taken for syntax. findMarkers() feeds both
// parameterNames() and toPositional(), and the "?" text the latter builds is the form
// substituteMarkers() reads, with values in the order of the markers list. Functions that rewrite
// text copy the stretches between two finds and keep no state from one call to the next. Malformed
// escapes and mismatched value counts raise EDatabaseError.
bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Accepts letters beyond ASCII, so ":año" is one marker; isPlainIdentifier() is deliberately
// narrower and uses the ASCII tests above.
bool isNameStart(QChar c)
{
    return c == u'_' || c.isLetter();
}

bool isNamePart(QChar c)
{
    return c == u'_' || c.isLetterOrNumber();
}

// Where the quoted text or comment starting at i ends (one past its last
// character), or i when none starts there. An unterminated one runs to the
// end of the text.
qsizetype skipQuotedOrComment(const QString &s, qsizetype i)
{
    // The caller must pass i below the size, since s.at(i) is read at once. A result other than i
    // is always greater than i, which is what keeps the callers' loops moving forward.
    const qsizetype n = s.size();
    const QChar c = s.at(i);
    if (c == u'\'' || c == u'"' || c == u'[') {
        const QChar close = c == u'[' ? u']' : c;
        qsizetype j = i + 1;
        while (j < n) {
            if (s.at(j) == close) {
                // A doubled closing character stands for itself.
                if (j + 1 < n && s.at(j + 1) == close) {
                    // For 'it''s' the quote at 3 is followed by another at 4, so j goes to 5 and
                    // the quote at 6 ends the text: 7 is returned.
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == u'-' && i + 1 < n && s.at(i + 1) == u'-') {
        const qsizetype eol = s.indexOf(u'\n', i + 2);
        // The line break itself is not part of the comment, so the caller sees it as ordinary
        // white space.
        return eol < 0 ? n : eol;
    }
    if (c == u'/' && i + 1 < n && s.at(i + 1) == u'*') {
        const qsizetype end = s.indexOf(u"*/"_s, i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}

// One parameter marker: its position (of the ':') and its name.
struct Marker
{
    qsizetype start;
    qsizetype length; // with the ':'
    QString name;
};

// Returns the markers in text order, repeats included, with positions that index into s. The
// callers rely on the order and on the markers not overlapping.
std::vector<Marker> findMarkers(const QString &s)
{
    std::vector<Marker> markers;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(s, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (s.at(i) != u':') {
            ++i;
            continue;
        }
        // "::" casts and ":=" assignments are no markers.
        if (i + 1 < n && (s.at(i + 1) == u':' || s.at(i + 1) == u'=')) {
            // Both characters are passed at once; stepping by one would make the second colon of
            // "x::int" open a marker named "int".
            i += 2;
            continue;
        }
        // A colon before a digit, a blank or the end of the text is plain text, as in 12:30.
        if (i + 1 < n && isNameStart(s.at(i + 1))) {
            qsizetype j = i + 2;
            while (j < n && isNamePart(s.at(j)))
                ++j;
            // In "x=:ID+1" i is 2 and j stops at 5, giving start 2, length 3 and the name "ID".
            markers.push_back({i, j - i, s.mid(i + 1, j - i - 1)});
            i = j;
            continue;
        }
        ++i;
    }
    return markers;
}

// "{IF" at i, allowing blanks after the brace; returns the position after
// "IF" or -1.
qsizetype matchIfOpen(const QString &s, qsizetype i)
{
    // Expects a brace at i, which the caller has checked. The returned position is where the list
    // of driver identifiers begins.
    qsizetype j = i + 1;
    while (j < s.size() && s.at(j).isSpace())
        ++j;
    if (j + 2 > s.size() || rtl::UpperCase(s.mid(j, 2)) != u"IF")
        return -1;
    j += 2;
    // "{IFX" is some other escape.
    if (j < s.size() && isNamePart(s.at(j)))
        return -1;
    return j;
}

// "{FI}" at i, allowing blanks inside the braces; returns the position after
// it or -1.
qsizetype matchFi(const QString &s, qsizetype i)
{
    qsizetype j = i + 1;
    while (j < s.size() && s.at(j).isSpace())
        ++j;
    if (j + 2 > s.size() || rtl::UpperCase(s.mid(j, 2)) != u"FI")
        return -1;
    j += 2;
    while (j < s.size() && s.at(j).isSpace())
        ++j;
    if (j >= s.size() || s.at(j) != u'}')
        return -1;
    return j + 1;
}

} // namespace

QStringList parameterNames(const QString &statement)
{
    QStringList names;
    // A linear search keeps the order of first appearance and the spelling of that first use:
    // ":Id, :ID" gives just "Id".
    for (const Marker &m : findMarkers(statement)) {
        const bool seen = std::any_of(names.cbegin(), names.cend(),
                                      [&m](const QString &name) { return rtl::SameText(name, m.name); });
        if (!seen)
            names.append(m.name);
    }
    return names;
}

PositionalStatement toPositional(const QString &statement)
{
    PositionalStatement result;
    // Everything before this position is already in the result. For "x=:ID+1" the loop adds "x="
    // and "?", moves it to 5, and the tail "+1" follows after the loop.
    qsizetype copied = 0;
    for (Marker &m : findMarkers(statement)) {
        result.text += QStringView(statement).mid(copied, m.start - copied);
        result.text += u'?';
        copied = m.start + m.length;
        result.markers.push_back(std::move(m.name));
    }
    result.text += QStringView(statement).mid(copied);
    return result;
}

QString blankMarkersInComments(const QString &statement)
{
    // Each replacement is one character for one, so positions found in the statement stay valid in
    // the copy.
    QString out = statement;
    const qsizetype n = statement.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(statement, i);
        if (skipped == i) {
            ++i;
            continue;
        }
        const QChar c = statement.at(i);
        // The opening character tells a comment from a quoted text, which must keep its ':' and
        // '?'.
        if (c == u'-' || c == u'/') {
            for (qsizetype j = i; j < skipped; ++j) {
                if (out.at(j) == u':' || out.at(j) == u'?')
                    out[j] = u' ';
            }
        }
        i = skipped;
    }
    return out;
}

QString substituteMarkers(const QString &positionalText, const QStringList &literals)
{
    QString out;
    out.reserve(positionalText.size() + 16 * literals.size());
    const qsizetype n = positionalText.size();
    // Index of the next value to use; after the loop it must equal the number of values, or some
    // were left over.
    qsizetype next = 0;
    qsizetype i = 0;
    qsizetype copied = 0;
    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(positionalText, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (positionalText.at(i) == u'?') {
            if (next >= literals.size())
                throw EDatabaseError(u"The statement has more parameter markers than values"_s);
            out += QStringView(positionalText).mid(copied, i - copied);
            // Scanning goes on in the positional text, not in the output, so a '?' inside an
            // inserted value is never taken for a marker.
            out += literals.at(next++);
            copied = i + 1;
        }
        ++i;
    }
    if (next != literals.size())
        throw EDatabaseError(u"The statement has fewer parameter markers than values"_s);
    out += QStringView(positionalText).mid(copied);
    return out;
}

QString expandEscapes(const QString &statement, const QString &driverId)
{
    QString out;
    out.reserve(statement.size());
    const qsizetype n = statement.size();
    qsizetype i = 0;
    bool inEscape = false;
    bool keep = true;
    qsizetype copied = 0;

    // Ends the stretch that began at the last copied position, writing or dropping it by the
    // current keep. It must therefore run before keep changes for the next stretch.
    const auto flush = [&](qsizetype upTo) {
        if (keep)
            out += QStringView(statement).mid(copied, upTo - copied);
        copied = upTo;
    };

    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(statement, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // Other braces, such as those of a {fn ...} escape, match neither test below and pass
        // through with the text around them.
        if (statement.at(i) != u'{') {
            ++i;
            continue;
        }
        if (const qsizetype afterIf = matchIfOpen(statement, i); afterIf >= 0) {
            if (inEscape)
                throw EDatabaseError(u"Nested {IF} escapes are not supported"_s);
            const qsizetype close = statement.indexOf(u'}', afterIf);
            if (close < 0)
                throw EDatabaseError(u"Unterminated {IF} escape"_s);
            const QStringList ids = statement.mid(afterIf, close - afterIf).split(u',');
            bool matches = false;
            bool named = false;
            for (const QString &id : ids) {
                const QString trimmed = id.trimmed();
                named = named || !trimmed.isEmpty();
                // Empty entries never match, not even when the driver identifier is empty. A stray
                // comma as in "{IF MSSQL,}" does no harm as long as one entry has a name.
                matches = matches || (!trimmed.isEmpty() && rtl::SameText(trimmed, driverId));
            }
            if (!named)
                throw EDatabaseError(u"{IF} escape without a driver identifier"_s);
            // With driver MSSQL, "a{IF ORA}b{FI}c" writes "a" here and moves on to 9; at {FI} the
            // "b" is dropped and copying resumes at 14, so the result is "ac".
            flush(i);
            copied = close + 1;
            i = close + 1;
            inEscape = true;
            keep = matches;
            continue;
        }
        if (const qsizetype afterFi = matchFi(statement, i); afterFi >= 0) {
            if (!inEscape)
                throw EDatabaseError(u"{FI} without {IF}"_s);
            flush(i);
            copied = afterFi;
            i = afterFi;
            inEscape = false;
            keep = true;
            continue;
        }
        ++i;
    }
    if (inEscape)
        throw EDatabaseError(u"Unterminated {IF} escape: {FI} missing"_s);
    flush(n);
    return out;
}

bool isPlainIdentifier(const QString &name)
{
    // The empty test has to come first, as at(0) needs a character. A qualified name such as
    // "dbo.X" fails on the dot, so its parts must be tested one at a time.
    if (name.isEmpty() || name.size() > 128)
        return false;
    if (!(isAsciiLetter(name.at(0)) || name.at(0) == u'_'))
        return false;
    return std::all_of(name.cbegin(), name.cend(),
                       [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_'; });
}

QString tableOfSelect(const QString &statement)
{
    const qsizetype n = statement.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipQuotedOrComment(statement, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (!isNameStart(statement.at(i))) {
            ++i;
            continue;
        }
        // Whole words are consumed, so "FROM_DATE" or "VALID_FROM" is not taken for the keyword.
        qsizetype j = i;
        while (j < n && isNamePart(statement.at(j)))
            ++j;
        const bool from = rtl::SameText(statement.mid(i, j - i), u"FROM"_s);
        i = j;
        if (!from)
            continue;
        while (i < n && statement.at(i).isSpace())
            ++i;
        qsizetype end = i;
        while (end < n && (isNamePart(statement.at(end)) || statement.at(end) == u'.'))
            ++end;
        // The first FROM decides, whatever follows it: before a subquery's parenthesis nothing is
        // collected and the result is empty, without looking at the inner FROM.
        return statement.mid(i, end - i);
    }
    return QString();
}

QString normalizeWhitespace(const QString &statement)
{
    QString out;
    out.reserve(statement.size());
    const qsizetype n = statement.size();
    qsizetype i = 0;
    bool pendingBlank = false;
    while (i < n) {
        const QChar c = statement.at(i);
        if (c.isSpace()) {
            pendingBlank = true;
            ++i;
            continue;
        }
        // The blank is written only once a further character arrives, so leading and trailing
        // white space vanish: "  a \n b " becomes "a b".
        if (pendingBlank && !out.isEmpty())
            out += u' ';
        pendingBlank = false;
        // Only quotes are copied whole; comments go through the loop like other text and have
        // their white space folded too.
        if (c == u'\'' || c == u'"' || c == u'[') {
            const qsizetype end = skipQuotedOrComment(statement, i);
            out += QStringView(statement).mid(i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace data::sql
