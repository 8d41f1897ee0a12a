// Running pdftotext, pdfinfo and pdftoppm on a PDF and reading back what they print.
#include "PdfTools.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace testing_pdf {

namespace {

// Runs one of poppler's command-line tools to its end and returns what it printed. pageTexts,
// pageCount and pageSizePoints parse that output as UTF-8 text, while pageImage ignores it and
// loads the PNG the tool wrote. A tool that does not start, takes over two minutes, crashes or
// exits non-zero adds a non-fatal failure and yields an empty array, so the callers carry on and
// answer from empty text.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString()
                      << " (is poppler-utils installed? scripts/install-deps.sh)";
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

QStringList pageTexts(const QString &pdfFile)
{
    const QString text = QString::fromUtf8(run(u"pdftotext"_s, {u"-layout"_s, u"-enc"_s, u"UTF-8"_s, pdfFile, u"-"_s}));
    // Two pages arrive as "a\fb\f" and split into "a", "b" and an empty tail. Only that one tail
    // is dropped, so "a\f\f" still counts as two pages, the second blank; empty output gives an
    // empty list.
    QStringList pages = text.split(u'\f');
    // pdftotext ends every page with a form feed.
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

int pageCount(const QString &pdfFile)
{
    const QString info = QString::fromUtf8(run(u"pdfinfo"_s, {pdfFile}));
    // Without MultilineOption, ^ would match only at the start of the whole output, not at the
    // line that carries the count.
    static const QRegularExpression pages(u"^Pages:\\s+(\\d+)"_s, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QSizeF pageSizePoints(const QString &pdfFile)
{
    const QString info = QString::fromUtf8(run(u"pdfinfo"_s, {pdfFile}));
    static const QRegularExpression size(u"^Page size:\\s+([0-9.]+) x ([0-9.]+) pts"_s,
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = size.match(info);
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

QImage pageImage(const QString &pdfFile, int page, int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(u"page"_s);
    // -singlefile makes the tool write exactly prefix + ".png", with no page number added. The
    // image is loaded before dir goes out of scope and removes the file; if the tool failed, it is
    // null.
    run(u"pdftoppm"_s,
        {u"-png"_s, u"-r"_s, QString::number(dpi), u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
         u"-singlefile"_s, pdfFile, prefix});
    return QImage(prefix + u".png"_s);
}

QStringList lines(const QString &pageText)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    QStringList out;
    for (const QString &line : pageText.split(u'\n')) {
        QString folded = line.trimmed();
        folded.replace(blanks, u" "_s);
        if (!folded.isEmpty())
            out.append(folded);
    }
    return out;
}

} // namespace testing_pdf
