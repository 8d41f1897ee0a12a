// The letter's text checked against its limits, mail HTML that would fetch something refused, pictures read safely.
#include "LetterContent.h"

#include "platform/rtl/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

// Only ASCII letters start a tag name in HTML. QChar::isLetter() would also take letters such as ñ
// and see tags where a reader sees text.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The five characters HTML counts as blanks. QChar::isSpace() accepts more, the no-break space
// among them, and would split attributes where a reader does not.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Character references as an HTML reader decodes them in attribute values.
QString decoded(const QString &value)
{
    if (!value.contains(u'&'))
        return value;
    // The semicolon is optional, as readers tolerate its absence. Names other than these five are
    // left as written.
    static const QRegularExpression reference(u"&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|amp|lt|gt|quot|apos);?"_s);
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the stretch between the last reference and this one. What a reference decodes to
        // is not read again, so "&amp;lt;" gives "&lt;" and not "<".
        out += QStringView(value).mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        if (name == u"amp")
            out += u'&';
        else if (name == u"lt")
            out += u'<';
        else if (name == u"gt")
            out += u'>';
        else if (name == u"quot")
            out += u'"';
        else if (name == u"apos")
            out += u'\'';
        else {
            // For "#x2F" the digits begin at position 2 and are read in base 16, giving 47, a
            // slash; for "#47" they begin at position 1, in base 10.
            bool ok = false;
            const uint code = name.at(1) == u'x' || name.at(1) == u'X' ? name.mid(2).toUInt(&ok, 16)
                                                                       : name.mid(1).toUInt(&ok, 10);
            // Zero and numbers past the last Unicode code point, such as 9999999, add nothing: the
            // reference simply disappears from the result.
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            }
        }
        from = m.capturedEnd();
    }
    out += QStringView(value).mid(from);
    return out;
}

// Attributes keep the order of the text, repeated ones included, and one written without a value
// has an empty string.
struct Tag
{
    QString name; // lower case
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<QString, QString>> attributes; // names lower case, values decoded
};

// Walks the tags of `html` as an HTML reader finds them (comments and
// declarations skipped, a '<' that starts no tag is text); the contents of
// <style> go to `onStyle`.
void scanTags(const QString &html, const std::function<void(const Tag &)> &onTag,
              const std::function<void(const QString &)> &onStyle)
{
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (html.at(i) != u'<') {
            ++i;
            continue;
        }
        // A comment that is never closed swallows the rest of the text, as does a declaration
        // without its '>' below.
        if (QStringView(html).mid(i, 4) == u"<!--") {
            const qsizetype end = html.indexOf(u"-->"_s, i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html.at(i + 1) == u'!' || html.at(i + 1) == u'?')) {
            const qsizetype end = html.indexOf(u'>', i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        Tag tag;
        qsizetype j = i + 1;
        if (j < n && html.at(j) == u'/') {
            tag.closing = true;
            ++j;
        }
        // In "a < b" no letter follows, so only the '<' is passed over and the scan goes on with
        // the next character.
        if (j >= n || !isAsciiLetter(html.at(j))) {
            ++i;
            continue;
        }
        const qsizetype nameStart = j;
        while (j < n && (isAsciiLetter(html.at(j)) || html.at(j).isDigit()))
            ++j;
        tag.name = html.mid(nameStart, j - nameStart).toLower();
        // Every branch of this loop must move j forward, or the scan would never end.
        while (j < n && html.at(j) != u'>') {
            const QChar c = html.at(j);
            if (isBlank(c)) {
                ++j;
                continue;
            }
            if (c == u'/') {
                // Only a slash right before the '>' counts; one elsewhere in the tag sets the flag
                // back to false.
                tag.selfClosing = j + 1 < n && html.at(j + 1) == u'>';
                ++j;
                continue;
            }
            const qsizetype attrStart = j;
            while (j < n && !isBlank(html.at(j)) && html.at(j) != u'=' && html.at(j) != u'>' && html.at(j) != u'/')
                ++j;
            // Only a stray '=' gets here with an empty name, because blanks, '/' and '>' are dealt
            // with before. It is stepped over so that the loop advances.
            if (j == attrStart) {
                ++j;
                continue;
            }
            QString name = html.mid(attrStart, j - attrStart).toLower();
            // HTML allows blanks around the '='. When no '=' follows them, j already stands at the
            // next attribute and this one keeps an empty value.
            while (j < n && isBlank(html.at(j)))
                ++j;
            QString value;
            if (j < n && html.at(j) == u'=') {
                ++j;
                while (j < n && isBlank(html.at(j)))
                    ++j;
                // Inside quotes a '>' belongs to the value and does not end the tag. Without the
                // closing quote the value runs to the end of the text.
                if (j < n && (html.at(j) == u'"' || html.at(j) == u'\'')) {
                    const QChar quote = html.at(j);
                    const qsizetype end = html.indexOf(quote, j + 1);
                    value = html.mid(j + 1, (end < 0 ? n : end) - j - 1);
                    j = end < 0 ? n : end + 1;
                } else {
                    // An unquoted value ends at a blank or '>', but not at a slash: src=a/b.png
                    // gives "a/b.png".
                    const qsizetype valueStart = j;
                    while (j < n && !isBlank(html.at(j)) && html.at(j) != u'>')
                        ++j;
                    value = html.mid(valueStart, j - valueStart);
                }
            }
            tag.attributes.emplace_back(std::move(name), decoded(value));
        }
        // A tag cut off by the end of the text is still reported, with what was read of it.
        i = j < n ? j + 1 : n;
        onTag(tag);
        if (!tag.closing && (tag.name == u"style" || tag.name == u"script")) {
            // Raw text up to its closing tag.
            static const QRegularExpression style(u"</style"_s, QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression script(u"</script"_s, QRegularExpression::CaseInsensitiveOption);
            // The search starts right after the opening tag, and a '<' in the contents is not
            // taken for a tag. Without a closing tag the contents run to the end.
            const QRegularExpressionMatch end = (tag.name == u"style" ? style : script).match(html, i);
            const qsizetype stop = end.hasMatch() ? end.capturedStart() : n;
            if (tag.name == u"style")
                onStyle(html.mid(i, stop - i));
            // Stops at the closing tag, not after it, so that the next turn reports it like any
            // other and the caller can take the element off its stack.
            i = stop;
        }
    }
}

// Any backslash counts, because CSS escapes can spell the same word another way: "u\72l(" is
// "url(" to a reader. A harmless escape is refused along with the rest.
bool fetchesInCss(const QString &css)
{
    return css.contains(u"url("_s, Qt::CaseInsensitive) || css.contains(u"@import"_s, Qt::CaseInsensitive)
        || css.contains(u"\\"_s);
}

// These elements have no closing tag. On the stack of open elements they would pile up, and a long
// row of <br> would look like deep nesting.
bool isVoidElement(const QString &name)
{
    static const QStringList names = {u"br"_s,    u"img"_s,   u"hr"_s,       u"meta"_s,  u"link"_s,   u"input"_s,
                                      u"col"_s,   u"area"_s,  u"base"_s,     u"wbr"_s,   u"param"_s,  u"source"_s,
                                      u"embed"_s, u"track"_s, u"basefont"_s, u"frame"_s, u"isindex"_s};
    return names.contains(name);
}

// An element that an opening tag of `name` closes when it is the innermost
// one (HTML's optional end tags: <p>, <li>, cells and rows).
bool closesBefore(const QString &open, const QString &name)
{
    // An <li> closes an open <li>; <dt> and <dd> close each other as well as themselves.
    if (name == u"p" || name == u"li" || name == u"dt" || name == u"dd" || name == u"option")
        return open == name || ((name == u"dt" || name == u"dd") && (open == u"dt" || open == u"dd"));
    if (name == u"td" || name == u"th")
        return open == u"td" || open == u"th";
    // A new row closes the cell and then the row it was in. It takes two steps, so the caller has
    // to ask again after each element it closes.
    if (name == u"tr")
        return open == u"tr" || open == u"td" || open == u"th";
    return false;
}

// What a mail reader would go and fetch: a reference with a scheme, to a
// server or to an absolute path.
bool reachesOutside(const QString &reference)
{
    // A scheme is a letter, then letters, digits, '+', '.' or '-', up to a colon: "https:", "cid:"
    // and "data:" all match, while "fotos/logo.png" does not.
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.\\-]*:"_s);
    // Blanks around a reference are ignored by readers, and left in place they would hide the
    // scheme from the anchored pattern.
    const QString r = reference.trimmed();
    return scheme.match(r).hasMatch() || r.startsWith(u'/') || r.startsWith(u'\\');
}

QString refusedFetch(const QString &what)
{
    return u"el texto de la carta pide traer algo que no es una imagen de la carpeta de imágenes ("_s + what
        + u"); una carta no trae nada de fuera"_s;
}

} // namespace

// Gives the pictures the text shows, each source once and in order of appearance, for the caller
// to load; whether they may be read is decided in readLetterPicture(). Plain text is only measured
// and gives an empty list. The first limit passed or forbidden reference raises EContentRefused,
// so a list returned belongs to a text that passed every check here.
QStringList checkLetterText(const QString &text, bool html, const LetterLimits &limits)
{
    if (text.size() > limits.maxTextLength) {
        throw EContentRefused(u"el texto de la carta tiene %1 caracteres; una carta admite hasta %2"_s.arg(text.size())
                                  .arg(limits.maxTextLength));
    }
    QStringList pictures;
    if (!html)
        return pictures;
    int elements = 0;
    // The elements open at this point of the text, outermost first. `tables` must equal the number
    // of "table" entries in it, so each removal adjusts the count too.
    std::vector<QString> open;
    int tables = 0;
    int shown = 0;
    const auto addPicture = [&](const QString &source) {
        // Counts showings, not files: one logo shown three times uses three of the allowed
        // pictures but is returned once.
        if (++shown > limits.maxPictures) {
            throw EContentRefused(
                u"el texto de la carta muestra más de %1 imágenes, el límite de una carta"_s.arg(limits.maxPictures));
        }
        if (!source.trimmed().isEmpty() && !pictures.contains(source))
            pictures.append(source);
    };
    scanTags(
        text,
        [&](const Tag &tag) {
            if (tag.closing) {
                // Looks for the matching element from the innermost outwards and closes everything
                // inside it too: with table, tr and td open, </table> empties all three. A closing
                // tag that matches nothing is ignored.
                for (auto k = open.size(); k > 0; --k) {
                    if (open[k - 1] == tag.name) {
                        // Has to run before the resize, while the elements being closed can still
                        // be counted.
                        for (auto m = k - 1; m < open.size(); ++m)
                            tables -= open[m] == u"table" ? 1 : 0;
                        open.resize(k - 1);
                        break;
                    }
                }
                return;
            }
            // Counts opening tags, those without contents included. Exactly the limit passes; the
            // next one raises.
            if (++elements > limits.maxElements) {
                throw EContentRefused(
                    u"el texto de la carta tiene más de %1 etiquetas HTML, el límite de una carta"_s.arg(
                        limits.maxElements));
            }
            // A picture without a source shows too (as nothing).
            if (tag.name == u"img"
                && std::none_of(tag.attributes.begin(), tag.attributes.end(),
                                [](const auto &attribute) { return attribute.first == u"src"; }))
                addPicture(QString());
            for (const auto &[name, value] : tag.attributes) {
                if ((name == u"colspan" || name == u"rowspan") && value.trimmed().toLongLong() > limits.maxSpan) {
                    throw EContentRefused(u"una celda del texto de la carta abarca %1 columnas o filas; una carta "
                                          u"admite hasta %2"_s.arg(value.trimmed())
                                              .arg(limits.maxSpan));
                }
                if (name == u"style" && fetchesInCss(value))
                    throw EContentRefused(refusedFetch(u"style=\""_s + value.left(80) + u'"'));
                // A background on any element and the source of an <img> are pictures of the
                // letter. This test comes first because the next one refuses every other `src`.
                if (name == u"background" || (name == u"src" && tag.name == u"img"))
                    addPicture(value);
                else if (name == u"src" || name == u"srcset" || name == u"poster" || name == u"data"
                         || (name == u"href" && tag.name == u"link"))
                    throw EContentRefused(
                        refusedFetch(u"<"_s + tag.name + u' ' + name + u"=\""_s + value.left(80) + u"\">"_s));
            }
            // Refused even without a reference. It stands after the attributes, so that a message
            // can quote the offending one, and before the return below, which <link> would
            // otherwise take as an element without contents.
            if (tag.name == u"link" || tag.name == u"script" || tag.name == u"iframe" || tag.name == u"object")
                throw EContentRefused(refusedFetch(u"<"_s + tag.name + u'>'));
            if (tag.selfClosing || isVoidElement(tag.name))
                return;
            // With table, tr and td open, a new <tr> closes td and tr and leaves the table, so a
            // table of many rows written without closing tags does not count as nested.
            while (!open.empty() && closesBefore(open.back(), tag.name)) {
                tables -= open.back() == u"table" ? 1 : 0;
                open.pop_back();
            }
            open.push_back(tag.name);
            if (static_cast<int>(open.size()) > limits.maxDepth) {
                throw EContentRefused(
                    u"el texto de la carta anida más de %1 elementos HTML uno dentro de otro, el límite de una carta"_s
                        .arg(limits.maxDepth));
            }
            // `tables` grows only when the tag is a table, since the right side is evaluated only
            // then. Tables side by side do not add up: each closing tag takes its own off again.
            if (tag.name == u"table" && ++tables > limits.maxTableDepth) {
                throw EContentRefused(
                    u"el texto de la carta anida más de %1 tablas una dentro de otra, el límite de una carta"_s.arg(
                        limits.maxTableDepth));
            }
        },
        [&](const QString &css) {
            if (fetchesInCss(css))
                throw EContentRefused(refusedFetch(u"<style>"_s));
        });
    return pictures;
}

// Looser than the letter's check: there are no limits on size or nesting, and a relative reference
// passes. The `href` of an <a> passes too, as a reader follows it only when clicked; on a <link>
// it would be fetched unasked.
void checkMailHtml(const QString &html)
{
    const auto refuse = [](const QString &what) {
        throw EContentRefused(u"el texto HTML del correo pide traer algo de fuera ("_s + what
                              + u"); un correo no trae nada de fuera"_s);
    };
    scanTags(
        html,
        [&](const Tag &tag) {
            for (const auto &[name, value] : tag.attributes) {
                const bool fetched = name == u"src" || name == u"background" || name == u"srcset" || name == u"poster"
                    || name == u"data" || (name == u"href" && tag.name == u"link");
                // A `style` is judged by its CSS alone, where even a relative url() is refused.
                if ((fetched && reachesOutside(value)) || (name == u"style" && fetchesInCss(value)))
                    refuse(u"<"_s + tag.name + u' ' + name + u"=\""_s + value.left(80) + u"\">"_s);
            }
        },
        [&](const QString &css) {
            if (fetchesInCss(css))
                refuse(u"<style>"_s);
        });
}

// Checks the path as text first, then the file it really leads to, and only then reads and decodes
// it. `pixelsLeft` is the budget the pictures of one letter share: the caller passes the same
// variable for each, and every picture read lowers it. An empty path gives a null image and costs
// nothing; every failure raises EContentRefused naming the picture.
QImage readLetterPicture(const QString &path, const QString &pictureFolder, const QString &what,
                         const LetterLimits &limits, qint64 &pixelsLeft)
{
    if (path.isEmpty())
        return {};
    const QString prefix = u"no se pudo leer la imagen "_s + what + u" de la carta, "_s + path + u": "_s;
    // Always throws, so the code after a call can rely on the condition that was checked.
    const auto refuse = [&](const QString &reason) { throw EContentRefused(prefix + reason); };
    if (pictureFolder.isEmpty())
        refuse(u"el servidor no tiene carpeta de imágenes"_s);
    const QString outside = u"está fuera de la carpeta de imágenes del servidor ("_s
        + QDir::toNativeSeparators(pictureFolder) + u')';
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.\\-]*:"_s);
    if (scheme.match(path).hasMatch() || path.startsWith(u"//"_s))
        refuse(u"una carta solo muestra archivos de la carpeta de imágenes del servidor, no direcciones"_s);
    // The folder's own links count as the folder.
    const QString folder = QFileInfo(pictureFolder).canonicalFilePath();
    // The canonical path of something that does not exist is empty.
    if (folder.isEmpty())
        refuse(u"no existe la carpeta de imágenes del servidor ("_s + QDir::toNativeSeparators(pictureFolder) + u')');
    // The slash added to the root keeps a sibling out: "/srv/pics2/a.png" starts with "/srv/pics"
    // but not with "/srv/pics/".
    const auto inside = [](const QString &file, const QString &root) {
        return file == root || file.startsWith(root.endsWith(u'/') ? root : root + u'/');
    };
    // cleanPath() resolves the ".." steps in the text itself: "../x.png" in "/srv/pics" becomes
    // "/srv/x.png" and is refused below before the disk is asked about it. An absolute path stays
    // as given.
    const QString written = QDir::cleanPath(QDir(QFileInfo(pictureFolder).absoluteFilePath()).filePath(path));
    const QString cleanFolder = QDir::cleanPath(QFileInfo(pictureFolder).absoluteFilePath());
    // An absolute path may name the folder as configured or with its links resolved; either
    // spelling is accepted.
    if (!inside(written, cleanFolder) && !inside(written, folder))
        refuse(outside);
    const QFileInfo info(written);
    if (!info.exists())
        refuse(u"el archivo no existe"_s);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        refuse(u"el archivo no existe"_s);
    // The second check is needed because a link inside the folder can lead out of it, which the
    // written path does not show.
    if (!inside(real, folder))
        refuse(outside);
    // Devices and pipes are never even opened.
    if (!QFileInfo(real).isFile())
        refuse(u"no es un archivo"_s);

    // Reads the resolved path, the one that was checked. The statuses repeat earlier tests because
    // the file may have changed in between.
    const rtl::RegularFileRead file = rtl::ReadRegularFile(real, limits.maxPictureBytes);
    switch (file.status) {
    case rtl::RegularFileRead::Status::Read:
        break;
    case rtl::RegularFileRead::Status::Missing:
        refuse(u"el archivo no existe"_s);
        break;
    case rtl::RegularFileRead::Status::NotRegular:
        refuse(u"no es un archivo"_s);
        break;
    case rtl::RegularFileRead::Status::TooLarge:
        refuse(u"el archivo tiene %1 bytes; una imagen de carta admite hasta %2"_s.arg(file.size).arg(
            limits.maxPictureBytes));
        break;
    case rtl::RegularFileRead::Status::Unreadable:
        refuse(file.error);
        break;
    }
    // The buffer works on this copy without owning it, so it has to live until the reader is done.
    QByteArray bytes = file.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asks for the dimensions before decoding, to refuse a huge picture early. A format that does
    // not tell them gives an invalid size and is caught after the read. The product needs 64 bits:
    // 50000 × 50000 is 2,500,000,000, too much for an int.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > pixelsLeft) {
        refuse(u"la imagen mide %1 × %2 píxeles; las imágenes de una carta admiten hasta %3 píxeles en total"_s
                   .arg(size.width())
                   .arg(size.height())
                   .arg(limits.maxPicturePixels));
    }
    // Allows 8 bytes a pixel, in megabytes: 10,000,000 pixels left give 76 + 1 = 77. The 1 keeps
    // the result from being 0, which Qt takes as no limit, and 1024 is the ceiling.
    reader.setAllocationLimit(static_cast<int>(std::min<qint64>(pixelsLeft * 8 / (1024 * 1024) + 1, 1024)));
    QImage image = reader.read();
    if (image.isNull())
        refuse(reader.errorString());
    // Charges the size actually decoded. With 5,000,000 left, a picture of 2000 × 1500 leaves
    // 2,000,000 for the next ones; using up the budget exactly is still allowed.
    pixelsLeft -= qint64(image.width()) * image.height();
    if (pixelsLeft < 0) {
        refuse(u"las imágenes de una carta admiten hasta %1 píxeles en total"_s.arg(limits.maxPicturePixels));
    }
    return image;
}

} // namespace notices
