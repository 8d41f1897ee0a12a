// The bounds of what a letter may be, and the refusal of rows that cannot make a letter or a safe mail body.
#pragma once

#include "platform/rtl/Exceptions.h"

#include <QString>
#include <QStringList>

#include <chrono>

class QImage;

namespace notices {

// A notice its rows cannot make: a letter's text over one of the letter's
// limits, a picture outside the picture folder or one that cannot be read,
// margins that leave no room, a layout over its time; an HTML mail body that
// would fetch something. The same rows fail the same way on every try.
class EContentRefused : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

// What a letter may be. The text is checked against these before anything
// is laid out: Qt's HTML reader takes time growing with the square of the
// nesting and its table layout doubles with every table inside a table; and
// with the lengths the report engine allows (platform/report bounds fonts,
// pictures and spaces), a text of this many characters and tags stays well
// inside what Qt's fixed-point layout can hold.
struct LetterLimits
{
    qsizetype maxTextLength = 20'000; // characters of the merged text
    int maxElements = 2'000;          // tags of an HTML text
    int maxDepth = 64;                // elements open inside one another
    int maxTableDepth = 4;            // tables inside tables
    int maxPictures = 20;             // pictures an HTML text shows
    int maxSpan = 100;                // columns or rows one table cell spans
    int maxPages = 50;                // pages of the laid-out letter
    qint64 maxPictureBytes = 10 * 1024 * 1024;
    qint64 maxPicturePixels = 40'000'000; // of every picture of the letter together
    std::chrono::milliseconds layoutTime{20'000};
};

// The pictures an HTML text names (<img src>, background), each once, in
// order. Raises EContentRefused naming the limit when the text is longer,
// holds more tags or nests deeper than `limits` allow, or when it would
// fetch anything else (a style sheet, a CSS url(), a frame, a script).
// A plain text is only measured.
QStringList checkLetterText(const QString &text, bool html, const LetterLimits &limits);

// The references a mail reader would fetch from an HTML body that carry a
// scheme or name a server or an absolute path ("http://…", "file:…",
// "data:…", "//host/…", "/x.png"): a mail body shows nothing from outside
// itself. Raises EContentRefused naming the first one.
void checkMailHtml(const QString &html);

// The one way a letter reads a picture: `path` (relative: to
// `pictureFolder`) must name, after "..", symbolic links and the folder's
// own links are resolved, a regular file inside `pictureFolder` of at most
// limits.maxPictureBytes, and a picture of at most `pixelsLeft` pixels,
// which it lessens. An empty path is no picture. `what` names the picture
// in the error ("de logo", "del texto"); raises EContentRefused
// ("no se pudo leer la imagen de logo de la carta, <path>: <reason>").
QImage readLetterPicture(const QString &path, const QString &pictureFolder, const QString &what,
                         const LetterLimits &limits, qint64 &pixelsLeft);

} // namespace notices
