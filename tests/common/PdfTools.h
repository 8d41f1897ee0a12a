// poppler's tools on a real PDF for the tests: page texts and lines, page count and size, a page as an image.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace testing_pdf {

// poppler's tools on a real PDF file. Each fails the running test (and
// answers empty) when the tool does not run or exits with an error.

// `pdftotext -layout`: the text of each page, in page order.
QStringList pageTexts(const QString &pdfFile);
// `pdfinfo`: the page count, -1 when unknown.
int pageCount(const QString &pdfFile);
// `pdfinfo`: the size of the first page in points, empty when unknown.
QSizeF pageSizePoints(const QString &pdfFile);
// `pdftoppm -png`: one page (from 1) at `dpi` as an image.
QImage pageImage(const QString &pdfFile, int page, int dpi);

// The lines of a page's text, blank ones dropped, each trimmed and with
// runs of blanks folded to one.
QStringList lines(const QString &pageText);

} // namespace testing_pdf
