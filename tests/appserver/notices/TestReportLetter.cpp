// The notice letter laid out with the report engine: where each part goes on
// the page, a text that continues on further pages, pictures that cannot be
// read or lie outside the picture folder, the row's margins, the letter's
// limits and time, random hostile texts, and letters made on several threads
// at once; read back with poppler's tools.

#include "appserver/notices/ReportLetter.h"

#include "platform/rtl/Exceptions.h"
#include "tests/common/PdfTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Each picture is filled with one flat colour, so a test can tell which one was drawn at a point
// of the page by colour alone. The colours must stay further apart than the tolerance of 9 in
// colourAt().
const QColor kLogo(0x1b, 0x5e, 0x20);
const QColor kHeader(0xf9, 0xa8, 0x25);
const QColor kSignature(0x0d, 0x47, 0xa1);
const QColor kFooter(0xb7, 0x1c, 0x1c);

// Base of the suites below. gtest builds a new fixture for each test, so pictures and PDFs with
// the same name in two tests do not meet.
class ReportLetterTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs without a folder
    // to write to.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Returns the full path, ready for a picture field of the settings. The image format follows
    // from the suffix of the name. The check is an EXPECT because gtest's ASSERT macros need a
    // function returning void.
    QString picture(const QString &name, const QColor &colour, int width = 300, int height = 150)
    {
        // RGB32 carries no transparency, so the colour reaches the page unmixed with the paper
        // behind it.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = m_folder.filePath(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // Settings whose pictures come from the test's folder.
    notices::LetterSettings letterSettings() const
    {
        notices::LetterSettings settings;
        settings.pictureFolder = m_folder.path();
        return settings;
    }

    // The merge values behind the expected lines of the first test: NOM_EMPL and APE_EMPL come out
    // joined by a blank on one line, and NOM_EMPR is printed twice, at the top and under the
    // recipient. Changing a value means changing those lines too.
    static notices::MergeValues values()
    {
        return {{u"NOM_EMPR"_s, u"COMERCIALIZADORA ANDINA S.A.S."_s},
                {u"NIT_EMPR"_s, u"900.412.387-5"_s},
                {u"FEC_ACTU"_s, u"25/12/2026"_s},
                {u"NOM_EMPL"_s, u"ANA MARÍA"_s},
                {u"APE_EMPL"_s, u"PÉREZ GÓMEZ"_s},
                {u"NOM_CARG"_s, u"Analista de Compras"_s}};
    }

    // Puts the PDF on disk, since the testing_pdf helpers take a file path. The file is closed
    // when `out` goes out of scope, so the caller reads it complete. A second letter written under
    // the same name replaces the first.
    QString write(const QByteArray &pdf, const QString &name = u"carta.pdf"_s)
    {
        const QString file = m_folder.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        return file;
    }

    // Whether the page image has the colour at (x, y) millimetres, give or
    // take the PDF's colour conversion.
    static bool colourAt(const QImage &page, double x, double y, const QColor &expected)
    {
        // Millimetres become pixels at 100 dots per inch, so the page image must have been made
        // with 100 too. The right edge of a 215.9 mm page falls at 215.9 * 100 / 25.4 = 850
        // pixels.
        const QColor c = page.pixelColor(qRound(x * 100 / 25.4), qRound(y * 100 / 25.4));
        // The differences of the three channels are added up: (30, 97, 35) against kLogo (27, 94,
        // 32) gives 3 + 3 + 3 = 9 and still matches, while one channel off by 10 does not.
        return std::abs(c.red() - expected.red()) + std::abs(c.green() - expected.green())
            + std::abs(c.blue() - expected.blue())
            <= 9;
    }
    // Counts samples of a colour, for pictures whose place depends on the text before them. It
    // looks at every second pixel both ways, about a quarter of the page, so a count of 100 stands
    // for some 400 pixels, or roughly 26 square millimetres.
    static int pixelsOf(const QImage &page, const QColor &expected)
    {
        int count = 0;
        for (int y = 0; y < page.height(); y += 2) {
            // The pixel is turned into millimetres because colourAt() takes those; its rounding
            // brings back the same pixel.
            for (int x = 0; x < page.width(); x += 2)
                count += colourAt(page, x * 25.4 / 100, y * 25.4 / 100, expected) ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir m_folder;
};

// Checks one letter in two ways: the text lines in reading order, then the colour at points 2 to 4
// mm on either side of the margin edges.
TEST_F(ReportLetterTest, PicturesSitInsideTheRowsMarginsWhereALetterHasThem)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso de vencimiento del contrato C-0042"_s;
    // [NRO] has no entry in values() and is expected back as written. The blank line between the
    // two paragraphs does not show up among the expected lines.
    settings.text = u"Señor(a) ANA MARÍA PÉREZ GÓMEZ:\r\n\r\nSu contrato [NRO] vence el 31/01/2027."_s;
    settings.logo = picture(u"logo.png"_s, kLogo, 320, 200);
    settings.header = picture(u"cabecera.png"_s, kHeader, 1700, 200);
    settings.signature = picture(u"firma.png"_s, kSignature, 600, 220);
    settings.footer = picture(u"pie.png"_s, kFooter, 1600, 120);
    // The four margins differ from one another, so a letter that swaps two sides fails the colour
    // checks below.
    settings.marginLeft = 30;
    settings.marginRight = 15;
    settings.marginTop = 12;
    settings.marginBottom = 18;
    const QString pdf = write(notices::renderReportLetter(settings, values()));

    EXPECT_EQ(testing_pdf::pageCount(pdf), 1);
    // 612 by 792 points at 72 to the inch is 215.9 by 279.4 mm, the page size used in the
    // positions below.
    EXPECT_EQ(testing_pdf::pageSizePoints(pdf), QSizeF(612, 792));
    const QStringList lines = testing_pdf::lines(testing_pdf::pageTexts(pdf).value(0));
    const QStringList expected = {
        u"COMERCIALIZADORA ANDINA S.A.S."_s,
        u"NIT 900.412.387-5"_s,
        u"25/12/2026"_s,
        u"Señor(a)"_s,
        u"ANA MARÍA PÉREZ GÓMEZ"_s,
        u"Analista de Compras"_s,
        u"COMERCIALIZADORA ANDINA S.A.S."_s,
        u"Asunto: Aviso de vencimiento del contrato C-0042"_s,
        u"Señor(a) ANA MARÍA PÉREZ GÓMEZ:"_s,
        u"Su contrato [NRO] vence el 31/01/2027."_s,
        u"Página 1 de 1"_s,
    };
    EXPECT_EQ(lines, expected);

    const QImage page = testing_pdf::pageImage(pdf, 1, 100);
    // Header picture across the top inside the margins, the logo below it
    // at the left, footer picture across the bottom.
    EXPECT_TRUE(colourAt(page, 215.9 - 15 - 2, 12 + 2, kHeader));
    // The printable area ends at 215.9 - 15 = 200.9 mm. The check before looks at 198.9 mm and
    // this one at 202.9 mm, so a picture that stops short and one that runs over are both caught.
    EXPECT_FALSE(colourAt(page, 215.9 - 15 + 2, 12 + 2, kHeader)) << "nothing in the right margin";
    EXPECT_FALSE(colourAt(page, 108, 12 - 2, kHeader)) << "nothing in the top margin";
    // This point is 37 mm down the page, 25 mm below the top margin, where the header picture must
    // already have ended for the logo to show.
    EXPECT_TRUE(colourAt(page, 30 + 2, 12 + 23 + 2, kLogo));
    EXPECT_FALSE(colourAt(page, 30 - 2, 12 + 23 + 2, kLogo)) << "nothing in the left margin";
    // The bottom margin starts at 279.4 - 18 = 261.4 mm: the footer picture must show at 257.4 mm
    // and be gone at 263.4 mm.
    EXPECT_TRUE(colourAt(page, 108, 279.4 - 18 - 4, kFooter));
    EXPECT_FALSE(colourAt(page, 108, 279.4 - 18 + 2, kFooter)) << "nothing in the bottom margin";
    // The signature comes after the text, so its height on the page depends on how the lines
    // break; it is counted instead of looked up at a point.
    EXPECT_GT(pixelsOf(page, kSignature), 100);
}

// Takes the repeated parts off each page and joins what is left, which must be the paragraphs
// given. A line lost, doubled or moved at a page break shows up as a difference between the two
// lists.
TEST_F(ReportLetterTest, ALongTextContinuesOnTheNextPagesUnderTheLetterhead)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    settings.signature = picture(u"firma.png"_s, kSignature, 600, 220);
    QStringList paragraphs;
    // Each paragraph carries its number, so no two are alike and the comparison also proves their
    // order.
    for (int i = 1; i <= 60; ++i)
        paragraphs.append(u"Párrafo %1 de la carta."_s.arg(i));
    settings.text = paragraphs.join(u"\r\n"_s);
    const QString pdf = write(notices::renderReportLetter(settings, values()));

    const QStringList pages = testing_pdf::pageTexts(pdf);
    // With a single page the first would also be the last, and the two signature checks at the end
    // would contradict each other.
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(testing_pdf::pageCount(pdf), pages.size());
    QStringList printed;
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        QStringList lines = testing_pdf::lines(pages[p]);
        // Three lines are taken off below, two of letterhead and the page number, and taking from
        // an empty list is not allowed.
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.takeFirst(), u"COMERCIALIZADORA ANDINA S.A.S."_s);
        EXPECT_EQ(lines.takeFirst(), u"NIT 900.412.387-5"_s);
        EXPECT_EQ(lines.takeLast(), u"Página %1 de %2"_s.arg(p + 1).arg(pages.size()));
        if (p == 0) {
            // Date, recipient and subject on the first page only.
            ASSERT_GE(lines.size(), 6);
            EXPECT_EQ(lines.takeFirst(), u"25/12/2026"_s);
            // Drops everything up to and including the subject line. If the subject is missing,
            // indexOf() gives -1 and the range is empty, so the recipient's lines stay and the
            // comparison with the paragraphs fails.
            lines.erase(lines.begin(), lines.begin() + lines.indexOf(u"Asunto: Aviso"_s) + 1);
        }
        printed += lines;
    }
    EXPECT_EQ(printed, paragraphs) << "every paragraph once, in order";
    // The signature follows the text on its last page.
    EXPECT_EQ(pixelsOf(testing_pdf::pageImage(pdf, 1, 100), kSignature), 0);
    // Together with the zero on page 1, this shows that the signature is not repeated with the
    // letterhead.
    EXPECT_GT(pixelsOf(testing_pdf::pageImage(pdf, static_cast<int>(pages.size()), 100), kSignature), 100);
}

// The same settings are rendered twice with only the text and the `html` flag changed.
TEST_F(ReportLetterTest, AnHtmlTextIsFormattedAndAPlainOnePrintsItsTags)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    settings.html = true;
    settings.text = u"<p>Su contrato <b>vence</b> pronto.</p><ul><li>Entregue el carné</li></ul>"_s;
    QStringList lines = testing_pdf::lines(
        testing_pdf::pageTexts(write(notices::renderReportLetter(settings, values()))).value(0));
    // contains() on a string list matches a whole line, so the bold word must sit in its sentence
    // with no break and no tag left.
    EXPECT_TRUE(lines.contains(u"Su contrato vence pronto."_s)) << lines.join(u'|').toStdString();
    // filter() matches part of a line, which leaves room for the bullet in front of the item.
    EXPECT_TRUE(lines.filter(u"Entregue el carné"_s).size() == 1) << lines.join(u'|').toStdString();

    // With the flag off, "<b>" and a lone "<" are ordinary characters and must reach the page as
    // typed.
    settings.html = false;
    settings.text = u"a < b y <b>c</b>"_s;
    lines = testing_pdf::lines(
        testing_pdf::pageTexts(write(notices::renderReportLetter(settings, values()), u"plano.pdf"_s)).value(0));
    EXPECT_TRUE(lines.contains(u"a < b y <b>c</b>"_s)) << lines.join(u'|').toStdString();
}

// One row of the table of unreadable pictures: which setting gets the path, what is put there, and
// what the error must say.
struct PictureCase
{
    // Becomes the end of the test's name, so gtest accepts only letters, digits and underscores,
    // with no two rows alike.
    const char *name;
    // A pointer to member, so one test body can fill whichever picture field the row names.
    QString notices::LetterSettings::*slot;
    // The word for the picture in the Spanish message, such as "firma" for the signature field.
    const char *what;
    const char *file; // "" : a folder; else a file name, written when `content` is set
    const char *content;
    const char *reason;
};

// The parameter comes in through a second base, so ReportLetterTest stays a plain fixture that
// TEST_F can use as well.
class LetterPictureTest : public ReportLetterTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(LetterPictureTest, APictureThatCannotBeReadIsAnErrorNamingTheFile)
{
    const PictureCase &c = GetParam();
    QString path = m_folder.path();
    if (*c.file != '\0') {
        path = m_folder.filePath(QString::fromUtf8(c.file));
        // With no content the file is not written but the path still names it, which is how the
        // missing picture is made.
        if (c.content != nullptr) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
    }
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    // A readable logo is set first. A row about the logo replaces it on the next line; in the
    // other rows it stays good, so the error has to come from the picture under test.
    settings.logo = picture(u"logo.png"_s, kLogo);
    settings.*c.slot = path;
    try {
        notices::renderReportLetter(settings, values());
        // Reached only when nothing was thrown. Without it a letter made in spite of the bad
        // picture would pass.
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception &e) {
        // The start of the message is compared in full, path included, so the user learns which
        // picture and which file to look at.
        EXPECT_TRUE(e.Message().startsWith(u"no se pudo leer la imagen de "_s + QString::fromUtf8(c.what)
                                           + u" de la carta, "_s + path + u": "_s))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.reason))) << e.Message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Letter, LetterPictureTest,
                         ::testing::Values(PictureCase{"missing_logo", &notices::LetterSettings::logo, "logo",
                                                       "no-existe.png", nullptr, "el archivo no existe"},
                                           PictureCase{"header_not_a_picture", &notices::LetterSettings::header,
                                                       "encabezado", "cabecera.png", "texto, no una imagen", ""},
                                           PictureCase{"empty_signature_file", &notices::LetterSettings::signature,
                                                       "firma", "firma.png", "", ""},
                                           PictureCase{"footer_is_a_folder", &notices::LetterSettings::footer,
                                                       "pie de página", "", nullptr, "no es un archivo"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(ReportLetterTest, MarginsThatLeaveNoRoomAreAnError)
{
    notices::LetterSettings settings = letterSettings();
    // 120 + 50 mm leaves 45.9 mm of a 215.9 mm page, which must be refused as too narrow.
    settings.marginLeft = 120;
    settings.marginRight = 50;
    try {
        notices::renderReportLetter(settings, values());
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message().contains(u"no dejan lugar para el texto"_s)) << e.Message().toStdString();
    }
    // Here the width would be ample, 215.9 + 5 - 20 = 200.9 mm, so the refusal is about the
    // negative margin and not about room.
    settings.marginLeft = -5;
    settings.marginRight = 20;
    EXPECT_THROW(notices::renderReportLetter(settings, values()), rtl::Exception);
}

// ---------------------------------------------------------------- limits ---

QString repeated(const QString &part, int times)
{
    QString out;
    // Reserving the full length first avoids growing the string step by step; the longest use is 8
    // characters times 524288, over four million.
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// One text and what must become of it. Rows come in pairs where possible, one just inside a limit
// and one past it.
struct LimitCase
{
    const char *name;
    QString text;
    bool html;
    QString refusal; // empty: the letter is made
};

class LetterLimitTest : public ReportLetterTest, public ::testing::WithParamInterface<LimitCase>
{
};

// What used to crash the daemon or lay out for minutes is refused at once,
// naming the limit; what stays within the limits is laid out.
TEST_P(LetterLimitTest, ATextOverALimitIsRefusedNamingItBeforeAnyLayout)
{
    const LimitCase &c = GetParam();
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    settings.html = c.html;
    settings.text = c.text;
    QElapsedTimer timer;
    timer.start();
    // A row without a refusal guards the other side of the limit: a check made too strict would
    // throw here and fail the test.
    if (c.refusal.isEmpty()) {
        const QByteArray pdf = notices::renderReportLetter(settings, values());
        EXPECT_TRUE(pdf.startsWith("%PDF"));
    } else {
        try {
            notices::renderReportLetter(settings, values());
            // Only EContentRefused is caught, so a letter refused with an unrelated exception type
            // fails as well.
            ADD_FAILURE() << "no error";
        } catch (const notices::EContentRefused &e) {
            EXPECT_TRUE(e.Message().contains(c.refusal)) << e.Message().toStdString();
        }
    }
    // Only a hang fails here.
    EXPECT_LT(timer.elapsed(), 60000);
}

// The rows are sized to reach one limit at a time. 20000 tables of 15 characters plus "x" are
// 300001 characters and fail on length; 1000 of them are 15001, pass the length and fail on
// nesting. 40 pairs of span and i make 80 open elements, over 64, though all are closed later.
// Unclosed p, li, tr and td end at the next one, so 200 paragraphs must not count as 200 levels.
// 9000 short plain lines are 18000 characters and so reach the page limit.
INSTANTIATE_TEST_SUITE_P(
    Letter, LetterLimitTest,
    ::testing::Values(
        LimitCase{"nested_tables_20000", repeated(u"<table><tr><td>"_s, 20000) + u"x"_s, true,
                  u"el texto de la carta tiene 300001 caracteres; una carta admite hasta 20000"_s},
        LimitCase{"nested_tables_1000", repeated(u"<table><tr><td>"_s, 1000) + u"x"_s, true,
                  u"anida más de 4 tablas una dentro de otra"_s},
        LimitCase{"nested_tables_25", repeated(u"<table><tr><td>"_s, 25) + u"x"_s, true, u"anida más de 4 tablas"_s},
        LimitCase{"nested_tables_4", repeated(u"<table><tr><td>"_s, 4) + u"x"_s, true, QString()},
        LimitCase{"nested_bold_100000", repeated(u"<b>"_s, 100000) + u"x"_s, true, u"300001 caracteres"_s},
        LimitCase{"nested_bold_6000", repeated(u"<b>"_s, 6000) + u"x"_s, true,
                  u"anida más de 64 elementos HTML uno dentro de otro"_s},
        LimitCase{"nested_div_100000", repeated(u"<div>"_s, 100000) + u"x"_s, true, u"500001 caracteres"_s},
        LimitCase{"nested_div_3000", repeated(u"<div>"_s, 3000) + u"x"_s, true, u"anida más de 64 elementos HTML"_s},
        LimitCase{"nested_mixed_closed_late", repeated(u"<span><i>"_s, 40) + u"x"_s + repeated(u"</i></span>"_s, 40),
                  true, u"anida más de 64 elementos HTML"_s},
        LimitCase{"nested_bold_60", repeated(u"<b>"_s, 60) + u"x"_s, true, QString()},
        LimitCase{"unclosed_paragraphs_and_cells_do_not_nest",
                  u"<table>"_s + repeated(u"<tr><td>a<td>b"_s, 100) + u"</table>"_s + repeated(u"<p>Párrafo"_s, 200)
                      + u"<ul>"_s + repeated(u"<li>punto"_s, 100) + u"</ul>"_s,
                  true, QString()},
        LimitCase{"many_tags", repeated(u"<br>"_s, 3000), true, u"más de 2000 etiquetas HTML"_s},
        LimitCase{"many_pictures", repeated(u"<img>"_s, 21), true, u"muestra más de 20 imágenes"_s},
        LimitCase{"wide_span", u"<table><tr><td colspan=100000>x</td></tr></table>"_s, true,
                  u"abarca 100000 columnas o filas; una carta admite hasta 100"_s},
        LimitCase{"huge_lengths_are_cut_to_the_page",
                  u"<table cellpadding=100000000 cellspacing=100000000 border=100000000 width=100000000><tr>"
                  u"<td width=100000000 style=\"padding: 100000000px\"><img width=100000000 height=100000000>"
                  u"<p style=\"margin: 100000000px; text-indent: 100000000px; line-height: 100000000px; "
                  u"letter-spacing: 100000000px; word-spacing: 100000000px\">x y</p><span style=\"font-size: "
                  u"100000000pt\">z</span><span style=\"font-size: 50em\"><span style=\"font-size: 50em\">w"
                  u"</span></span></td></tr></table><ul style=\"-qt-list-indent: 100000000\"><li>v</li></ul>"_s,
                  true, QString()},
        LimitCase{"html_4_mb", repeated(u"palabra "_s, 512 * 1024), true,
                  u"el texto de la carta tiene 4194304 caracteres; una carta admite hasta 20000"_s},
        LimitCase{"many_pages", repeated(u"x\n"_s, 9000), false, u"una carta admite hasta 50"_s},
        LimitCase{"plain_4_mb", repeated(u"palabra\n"_s, 512 * 1024), false, u"tiene 4194304 caracteres"_s},
        LimitCase{"style_sheet_link", u"<link rel=stylesheet href=\"/etc/estilo.css\">x"_s, true,
                  u"una carta no trae nada de fuera"_s},
        LimitCase{"css_url", u"<p style=\"background-image: url(/etc/x.png)\">x</p>"_s, true,
                  u"una carta no trae nada de fuera"_s},
        LimitCase{"style_block_import", u"<style>@import '/etc/a.css';</style>x"_s, true,
                  u"una carta no trae nada de fuera"_s},
        LimitCase{"frame", u"<iframe src=\"http://127.0.0.1:9/\"></iframe>"_s, true,
                  u"una carta no trae nada de fuera"_s}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(ReportLetterTest, ALetterThatTakesLongerThanItsTimeIsRefused)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    // 54 characters times 350 are 18900, under the 20000 allowed, so the text is not refused for
    // its length before the time runs out.
    settings.text = repeated(u"Una línea de la carta, larga como las de un contrato.\n"_s, 350);
    // One millisecond is far too short to lay out this text; the message must give the limit in
    // seconds, 0.001.
    settings.limits.layoutTime = std::chrono::milliseconds(1);
    try {
        notices::renderReportLetter(settings, values());
        ADD_FAILURE() << "no error";
    } catch (const notices::EContentRefused &e) {
        EXPECT_TRUE(e.Message().contains(u"la carta no terminó de armarse en 0.001 s"_s)) << e.Message().toStdString();
    }
}

// -------------------------------------------------------------- pictures ---

const QColor kSecret(0xc6, 0x28, 0x28);
// Marks the picture a letter may show, while the red above marks the one it must not. They lie far
// beyond the tolerance of colourAt(), so neither can be counted as the other.
const QColor kSeal(0x2e, 0x7d, 0x32);

// One picture source, given as the row's logo or inside the text, and the reason it must be
// refused for.
struct SourceCase
{
    const char *name;
    // Picture of the row (logo) or of the text (<img src>), written with
    // {images} for the picture folder and {outside} for the folder beside it.
    const char *logo;
    const char *text;
    const char *reason; // nullptr: made, showing the seal and never the secret
};

// Adds two sibling folders to the fixture, one allowed and one not, and fills the allowed one with
// entries that look harmless by name but lead elsewhere or cannot be read as a file.
class LetterPictureSourceTest : public ReportLetterTest, public ::testing::WithParamInterface<SourceCase>
{
protected:
    void SetUp() override
    {
        ReportLetterTest::SetUp();
        m_images = m_folder.filePath(u"Imagenes"_s);
        m_outside = m_folder.filePath(u"fuera"_s);
        // The two folders lie side by side, so "../fuera" from the picture folder reaches the
        // forbidden one.
        ASSERT_TRUE(QDir().mkpath(m_images) && QDir().mkpath(m_outside));
        QImage secret(300, 150, QImage::Format_RGB32);
        secret.fill(kSecret);
        ASSERT_TRUE(secret.save(m_outside + u"/secreto.png"_s));
        QImage seal(300, 150, QImage::Format_RGB32);
        seal.fill(kSeal);
        ASSERT_TRUE(seal.save(m_images + u"/sello.png"_s));
        ASSERT_TRUE(seal.save(m_images + u"/mi sello ñ.png"_s));
        // The link's own path is inside the folder and only its target is outside, so comparing
        // the path as written would let it through.
        ASSERT_EQ(::symlink(QFile::encodeName(m_outside + u"/secreto.png"_s).constData(),
                            QFile::encodeName(m_images + u"/enlace.png"_s).constData()),
                  0);
        // /dev/zero has no end: code that read the picture to its end would not come back.
        ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(m_images + u"/cero.png"_s).constData()), 0);
        // Opening a pipe for reading waits for a writer, and none comes. The file type has to be
        // checked before the open.
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_images + u"/tubo.png"_s).constData(), 0600), 0);
        QFile big(m_images + u"/grande.png"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 11 MB against the 10485760 bytes allowed. The content is no picture either, so the
        // expected message about size shows that the size is checked before decoding.
        big.write(QByteArray(11 * 1024 * 1024, 'x'));
    }

    // Puts the real folders into a row's pattern, since the temporary path is not known when the
    // table is built. "{images}/../fuera/secreto.png" becomes a path that starts inside the
    // picture folder and ends outside it.
    QString filled(const char *pattern) const
    {
        return QString::fromUtf8(pattern).replace(u"{images}"_s, m_images).replace(u"{outside}"_s, m_outside);
    }

    QString m_images;
    QString m_outside;
};

// Pictures come from the picture folder only, checked after "..", links and
// the folder's own links; never from a device, a pipe, a URL or a path of
// the server's own folder. The row's pictures and the text's take the same
// check.
TEST_P(LetterPictureSourceTest, PicturesComeOnlyFromThePictureFolder)
{
    const SourceCase &c = GetParam();
    notices::LetterSettings settings = letterSettings();
    // Narrows the folder set by letterSettings(), which is the parent of both and would make the
    // forbidden picture an allowed one.
    settings.pictureFolder = m_images;
    settings.subject = u"Aviso"_s;
    settings.html = true;
    settings.logo = filled(c.logo);
    settings.text = filled(c.text);
    // A path relative to the process's folder must not reach it.
    const QString saved = QDir::currentPath();
    // secreto.png exists right here, so the row that asks for it by bare name must still get "el
    // archivo no existe".
    ASSERT_TRUE(QDir::setCurrent(m_outside));
    // The current folder belongs to the whole process. The guard puts it back on each way out, a
    // failed ASSERT included, so later tests do not start in a folder that is deleted.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
    QElapsedTimer timer;
    timer.start();
    if (c.reason != nullptr) {
        try {
            notices::renderReportLetter(settings, values());
            ADD_FAILURE() << "no error";
        } catch (const notices::EContentRefused &e) {
            // A refused row sets either the logo or the text, so an empty logo means that the
            // message must blame the text's picture.
            const QString named = settings.logo.isEmpty() ? u"del texto"_s : u"de logo"_s;
            EXPECT_TRUE(e.Message().startsWith(u"no se pudo leer la imagen "_s + named + u" de la carta, "_s))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.reason))) << e.Message().toStdString();
        }
    } else {
        const QString pdf = write(notices::renderReportLetter(settings, values()));
        const QImage page = testing_pdf::pageImage(pdf, 1, 100);
        EXPECT_EQ(pixelsOf(page, kSecret), 0);
        // The seal must really be there; otherwise a blank page would satisfy the check for the
        // secret.
        EXPECT_GT(pixelsOf(page, kSeal), 100);
    }
    EXPECT_LT(timer.elapsed(), 60000) << "a pipe or a device was waited on";
}

// The reasons also fix the order of the checks. The pipe lies inside the folder, passes that check
// and is refused as not a file; cero.png lies inside too, but its link is followed first, so it
// counts as outside. "&#47;dev&#47;zero" is /dev/zero once the entities are decoded, so the check
// must see the decoded value. The table background shows that img is not the only way in. Pictures
// that are allowed get a size of 300 by 150 in the text, large enough for the count of 100.
INSTANTIATE_TEST_SUITE_P(
    Letter, LetterPictureSourceTest,
    ::testing::Values(
        SourceCase{"row_dot_dot", "{images}/../fuera/secreto.png", "", "está fuera de la carpeta de imágenes"},
        SourceCase{"row_absolute_outside", "{outside}/secreto.png", "", "está fuera de la carpeta de imágenes"},
        SourceCase{"row_link_leaving_the_folder", "{images}/enlace.png", "", "está fuera de la carpeta"},
        SourceCase{"row_device", "/dev/zero", "", "está fuera de la carpeta"},
        SourceCase{"row_link_to_a_device", "cero.png", "", "está fuera de la carpeta"},
        SourceCase{"row_pipe", "{images}/tubo.png", "", "no es un archivo"},
        SourceCase{"row_too_large", "grande.png", "", "una imagen de carta admite hasta 10485760"},
        SourceCase{"row_url", "file://{outside}/secreto.png", "", "no direcciones"},
        SourceCase{"row_relative_inside", "sello.png", "", nullptr},
        SourceCase{"text_absolute_outside", "", "<img src=\"{outside}/secreto.png\">", "está fuera"},
        SourceCase{"text_entities", "", "<img src=\"&#47;dev&#47;zero\">", "está fuera"},
        SourceCase{"text_file_url", "", "<img src=\"file://{outside}/secreto.png\">", "no direcciones"},
        SourceCase{"text_http", "", "<img src=\"http://127.0.0.1:9/x.png\">", "no direcciones"},
        SourceCase{"text_data", "", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">", "no direcciones"},
        SourceCase{"text_relative_dot_dot", "", "<img src=\"../fuera/secreto.png\">", "está fuera"},
        SourceCase{"text_relative_to_the_process", "", "<img src=\"secreto.png\">", "el archivo no existe"},
        SourceCase{"text_pipe", "", "<img src=\"tubo.png\">", "no es un archivo"},
        SourceCase{"text_device", "", "<img src=/dev/zero>", "está fuera"},
        SourceCase{"text_background", "", "<table background=\"{outside}/secreto.png\"><tr><td>x</td></tr></table>",
                   "está fuera"},
        SourceCase{"text_inside", "", "<p>Firma:</p><img src=\"sello.png\" width=300 height=150>", nullptr},
        SourceCase{"text_inside_with_a_blank_and_an_accent", "", "<img src=\"mi sello ñ.png\" width=300 height=150>",
                   nullptr},
        SourceCase{"text_inside_by_full_path", "", "<img src=\"{images}/sello.png\" width=300 height=150>", nullptr}),
    [](const auto &row) { return std::string(row.param.name); });

// ------------------------------------------------------------------ fuzz ---

// Random letters of nested markup, huge texts and hostile picture sources,
// from a fixed seed: each is made or refused with an EContentRefused, in
// bounded time and memory; nothing crashes or hangs.
TEST_F(ReportLetterTest, RandomHostileLettersAreMadeOrRefusedAndNothingElse)
{
    const QString images = m_folder.filePath(u"Imagenes"_s);
    ASSERT_TRUE(QDir().mkpath(images));
    QImage seal(60, 30, QImage::Format_RGB32);
    seal.fill(kSeal);
    ASSERT_TRUE(seal.save(images + u"/sello.png"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(images + u"/tubo.png"_s).constData(), 0600), 0);
    // The first entry must stay a readable picture, since source() returns it in three calls out
    // of four. The rest are devices, pipes, URLs, paths outside and an encoded path; the full path
    // to the seal is allowed too.
    const QStringList sources = {u"sello.png"_s,
                                 u"/dev/zero"_s,
                                 u"tubo.png"_s,
                                 u"/etc/passwd"_s,
                                 u"file:///etc/hostname"_s,
                                 u"http://127.0.0.1:9/x.png"_s,
                                 u"../../x.png"_s,
                                 u"data:image/png;base64,AAAA"_s,
                                 u"&#47;dev&#47;zero"_s,
                                 u""_s,
                                 images + u"/sello.png"_s,
                                 u"//servidor/x.png"_s};
    // Opening and closing tags are drawn separately from this list, so the markup is mostly
    // unbalanced.
    const QStringList tags = {u"table"_s, u"tr"_s,   u"td"_s,   u"b"_s,  u"i"_s,  u"div"_s, u"p"_s,  u"ul"_s,
                              u"li"_s,    u"span"_s, u"font"_s, u"th"_s, u"ol"_s, u"pre"_s, u"h1"_s, u"blockquote"_s};
    // mt19937 gives the same numbers for a seed on every platform. Adding or moving a pick()
    // shifts all the draws after it and so changes the letters that follow.
    std::mt19937 random(20270104);
    // Gives 0 to n - 1, and n must be above zero. The plain remainder is used because the standard
    // distributions may differ from one library to another.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Mostly the good picture, so that most letters get as far as the layout.
    const auto source = [&] { return pick(4) == 0 ? sources[pick(sources.size())] : sources.front(); };
    // Resident memory in KB: the second field of statm counts pages, so with pages of 4096 bytes
    // 25000 of them are 100000 KB. Gives 0 if the file cannot be opened.
    const auto residentKb = [] {
        QFile status(u"/proc/self/statm"_s);
        if (!status.open(QIODevice::ReadOnly))
            return qint64(0);
        return status.readAll().split(' ').value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
    };
    const qint64 before = residentKb();
    QElapsedTimer timer;
    timer.start();
    int made = 0;
    int refused = 0;
    // Stops after 400 letters or 45 seconds, whichever comes first, so a slow machine makes fewer
    // letters instead of failing.
    for (int round = 0; round < 400 && timer.elapsed() < 45000; ++round) {
        QString text;
        const int pieces = 1 + pick(40);
        for (int k = 0; k < pieces; ++k) {
            switch (pick(10)) {
            case 0:
                // One run in four may reach 3000 copies, far past the nesting limit of 64; the
                // others have at most 12, so that some letters stay within it.
                text += repeated(u'<' + tags[pick(tags.size())] + u'>', 1 + pick(pick(4) == 0 ? 3000 : 12));
                break;
            case 1:
                text += u"</"_s + tags[pick(tags.size())] + u'>';
                break;
            case 2:
                // Each side is either under 100 or a hundred million, so a picture can also be
                // huge in one direction and small in the other.
                text += u"<img src=\""_s + source() + u"\" width="_s
                    + QString::number(pick(2) == 0 ? pick(100) : 100000000) + u" height="_s
                    + QString::number(pick(2) == 0 ? pick(100) : 100000000) + u'>';
                break;
            case 3:
                // Usually up to 20 copies of 18 characters, 360 in all; one time in ten up to
                // 8000, which is 144000 and over the length limit.
                text += repeated(u"texto de la carta "_s, 1 + pick(pick(10) == 0 ? 8000 : 20));
                break;
            case 4:
                text += u"<td background="_s + source() + u'>';
                break;
            case 5:
                text += u"<p style=\"color: red; font-size: "_s + QString::number(pick(400)) + u"pt\">"_s;
                break;
            case 6:
                // The string has nine characters, so pick(9) covers it exactly. A stray quote or
                // bracket can change how the pieces after it are read.
                text += QString(u"<>&\"'[]/="_s).at(pick(9));
                break;
            case 8: {
                // Lengths far past a page.
                const QString huge = QString::number(pick(2) == 0 ? 100000000 : pick(5000));
                // 40em is relative to the size around it, and the span is left open, so two of
                // them in a row ask for 1600 times the size.
                const QStringList styles = {u"font-size: "_s + huge + u"pt"_s,      u"font-size: 40em"_s,
                                            u"margin: "_s + huge + u"px"_s,         u"padding: "_s + huge + u"px"_s,
                                            u"line-height: "_s + huge + u"%"_s,     u"text-indent: "_s + huge + u"px"_s,
                                            u"letter-spacing: "_s + huge + u"px"_s, u"width: "_s + huge + u"px"_s};
                text += u"<span style=\""_s + styles[pick(styles.size())] + u"\">"_s;
                break;
            }
            case 9:
                // The span runs from 1 to 120, on both sides of the 100 columns a letter allows.
                text += u"<table cellpadding="_s + QString::number(pick(2) == 0 ? 100000000 : pick(50))
                    + u" cellspacing="_s + QString::number(pick(50)) + u"><tr><td width="_s
                    + QString::number(pick(2) == 0 ? 100000000 : pick(500)) + u" colspan="_s
                    + QString::number(1 + pick(120)) + u'>';
                break;
            // Only 7 arrives here. Its table is left open, so a few of them in one letter add up
            // towards the limit of 4.
            default:
                text += u"<table><tr><td>"_s;
                break;
            }
        }
        notices::LetterSettings settings = letterSettings();
        settings.pictureFolder = images;
        settings.subject = u"Aviso %1"_s.arg(round);
        // One letter in five takes the same markup as plain text, which has to print it instead of
        // reading it.
        settings.html = pick(5) != 0;
        settings.text = text;
        settings.logo = pick(3) == 0 ? source() : QString();
        // Keeps a slow letter from using up the test's own time; running out counts as a refusal.
        settings.limits.layoutTime = std::chrono::milliseconds(3000);
        SCOPED_TRACE(round);
        try {
            const QByteArray pdf = notices::renderReportLetter(settings, values());
            ASSERT_TRUE(pdf.startsWith("%PDF"));
            ++made;
        } catch (const notices::EContentRefused &) {
            ++refused;
        }
    }
    // Both outcomes must occur, or the random texts would have stopped reaching the layout or the
    // limits.
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0);
    // The loop may start its last letter just before 45 seconds, so this leaves 75 more for that
    // one to finish.
    EXPECT_LT(timer.elapsed(), 120000);
    // Both readings are in KB, so 1024 * 1024 is 1 GB.
    EXPECT_LT(residentKb() - before, 1024 * 1024) << "the letters grew the process by more than 1 GB";
}

TEST_F(ReportLetterTest, LettersAreMadeOnSeveralThreadsAtOnce)
{
    // As the daemon's sessions do: each on a thread of its own.
    const QString logo = picture(u"logo.png"_s, kLogo);
    // Sized before the threads start and not resized after, so each thread writes its own element
    // without a lock.
    std::vector<QByteArray> pdfs(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        // `i` is copied because the loop goes on changing it; the rest is taken by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            notices::LetterSettings settings = letterSettings();
            settings.subject = u"Aviso %1"_s.arg(i);
            settings.logo = logo;
            // Numbers run from 0 to 39, so finding "párrafo 39" later shows that the text got to
            // its end.
            for (int k = 0; k < 40; ++k)
                settings.text += u"Hilo %1, párrafo %2.\n"_s.arg(i).arg(k);
            pdfs[i] = notices::renderReportLetter(settings, values());
        });
    }
    // The PDFs may be read only after the joins, which also make each thread's writes visible
    // here.
    for (std::thread &t : threads)
        t.join();
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        const QString text = testing_pdf::pageTexts(write(pdfs[i], u"hilo-%1.pdf"_s.arg(i))).join(u'\n');
        // The thread's number is in both the subject and the text, so letter 2 must hold "Aviso 2"
        // and "Hilo 2"; a PDF stored under another thread's number would fail.
        EXPECT_TRUE(text.contains(u"Asunto: Aviso %1"_s.arg(i)));
        EXPECT_TRUE(text.contains(u"Hilo %1, párrafo 39."_s.arg(i))) << text.toStdString();
    }
}

} // namespace
