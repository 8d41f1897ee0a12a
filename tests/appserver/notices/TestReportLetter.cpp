// The notice letter laid out with the report engine: where each part goes on
// the page, a text that continues on further pages, pictures that cannot be
// read, the row's margins, and letters made on several threads at once; read
// back with poppler's tools.

#include "appserver/notices/ReportLetter.h"

#include "platform/rtl/Exceptions.h"
#include "tests/common/PdfTools.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QColor kLogo(0x1b, 0x5e, 0x20);
const QColor kHeader(0xf9, 0xa8, 0x25);
const QColor kSignature(0x0d, 0x47, 0xa1);
const QColor kFooter(0xb7, 0x1c, 0x1c);

class ReportLetterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString picture(const QString &name, const QColor &colour, int width = 300, int height = 150)
    {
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

    static notices::MergeValues values()
    {
        return {{u"NOM_EMPR"_s, u"COMERCIALIZADORA ANDINA S.A.S."_s}, {u"NIT_EMPR"_s, u"900.412.387-5"_s},
                {u"FEC_ACTU"_s, u"25/12/2026"_s},  {u"NOM_EMPL"_s, u"ANA MARÍA"_s},
                {u"APE_EMPL"_s, u"PÉREZ GÓMEZ"_s}, {u"NOM_CARG"_s, u"Analista de Compras"_s}};
    }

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
        const QColor c = page.pixelColor(qRound(x * 100 / 25.4), qRound(y * 100 / 25.4));
        return std::abs(c.red() - expected.red()) + std::abs(c.green() - expected.green())
                   + std::abs(c.blue() - expected.blue())
               <= 9;
    }
    static int pixelsOf(const QImage &page, const QColor &expected)
    {
        int count = 0;
        for (int y = 0; y < page.height(); y += 2) {
            for (int x = 0; x < page.width(); x += 2)
                count += colourAt(page, x * 25.4 / 100, y * 25.4 / 100, expected) ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir m_folder;
};

TEST_F(ReportLetterTest, PicturesSitInsideTheRowsMarginsWhereALetterHasThem)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso de vencimiento del contrato C-0042"_s;
    settings.text = u"Señor(a) ANA MARÍA PÉREZ GÓMEZ:\r\n\r\nSu contrato [NRO] vence el 31/01/2027."_s;
    settings.logo = picture(u"logo.png"_s, kLogo, 320, 200);
    settings.header = picture(u"cabecera.png"_s, kHeader, 1700, 200);
    settings.signature = picture(u"firma.png"_s, kSignature, 600, 220);
    settings.footer = picture(u"pie.png"_s, kFooter, 1600, 120);
    settings.marginLeft = 30;
    settings.marginRight = 15;
    settings.marginTop = 12;
    settings.marginBottom = 18;
    const QString pdf = write(notices::renderReportLetter(settings, values()));

    EXPECT_EQ(testing_pdf::pageCount(pdf), 1);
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
    EXPECT_FALSE(colourAt(page, 215.9 - 15 + 2, 12 + 2, kHeader)) << "nothing in the right margin";
    EXPECT_FALSE(colourAt(page, 108, 12 - 2, kHeader)) << "nothing in the top margin";
    EXPECT_TRUE(colourAt(page, 30 + 2, 12 + 23 + 2, kLogo));
    EXPECT_FALSE(colourAt(page, 30 - 2, 12 + 23 + 2, kLogo)) << "nothing in the left margin";
    EXPECT_TRUE(colourAt(page, 108, 279.4 - 18 - 4, kFooter));
    EXPECT_FALSE(colourAt(page, 108, 279.4 - 18 + 2, kFooter)) << "nothing in the bottom margin";
    EXPECT_GT(pixelsOf(page, kSignature), 100);
}

TEST_F(ReportLetterTest, ALongTextContinuesOnTheNextPagesUnderTheLetterhead)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    settings.signature = picture(u"firma.png"_s, kSignature, 600, 220);
    QStringList paragraphs;
    for (int i = 1; i <= 60; ++i)
        paragraphs.append(u"Párrafo %1 de la carta."_s.arg(i));
    settings.text = paragraphs.join(u"\r\n"_s);
    const QString pdf = write(notices::renderReportLetter(settings, values()));

    const QStringList pages = testing_pdf::pageTexts(pdf);
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(testing_pdf::pageCount(pdf), pages.size());
    QStringList printed;
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        QStringList lines = testing_pdf::lines(pages[p]);
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.takeFirst(), u"COMERCIALIZADORA ANDINA S.A.S."_s);
        EXPECT_EQ(lines.takeFirst(), u"NIT 900.412.387-5"_s);
        EXPECT_EQ(lines.takeLast(), u"Página %1 de %2"_s.arg(p + 1).arg(pages.size()));
        if (p == 0) {
            // Date, recipient and subject on the first page only.
            ASSERT_GE(lines.size(), 6);
            EXPECT_EQ(lines.takeFirst(), u"25/12/2026"_s);
            lines.erase(lines.begin(), lines.begin() + lines.indexOf(u"Asunto: Aviso"_s) + 1);
        }
        printed += lines;
    }
    EXPECT_EQ(printed, paragraphs) << "every paragraph once, in order";
    // The signature follows the text on its last page.
    EXPECT_EQ(pixelsOf(testing_pdf::pageImage(pdf, 1, 100), kSignature), 0);
    EXPECT_GT(pixelsOf(testing_pdf::pageImage(pdf, static_cast<int>(pages.size()), 100), kSignature), 100);
}

TEST_F(ReportLetterTest, AnHtmlTextIsFormattedAndAPlainOnePrintsItsTags)
{
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    settings.html = true;
    settings.text = u"<p>Su contrato <b>vence</b> pronto.</p><ul><li>Entregue el carné</li></ul>"_s;
    QStringList lines = testing_pdf::lines(
        testing_pdf::pageTexts(write(notices::renderReportLetter(settings, values()))).value(0));
    EXPECT_TRUE(lines.contains(u"Su contrato vence pronto."_s)) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.filter(u"Entregue el carné"_s).size() == 1) << lines.join(u'|').toStdString();

    settings.html = false;
    settings.text = u"a < b y <b>c</b>"_s;
    lines = testing_pdf::lines(
        testing_pdf::pageTexts(write(notices::renderReportLetter(settings, values()), u"plano.pdf"_s)).value(0));
    EXPECT_TRUE(lines.contains(u"a < b y <b>c</b>"_s)) << lines.join(u'|').toStdString();
}

struct PictureCase
{
    const char *name;
    QString notices::LetterSettings::*slot;
    const char *what;
    const char *file;  // "" : a folder; else a file name, written when `content` is set
    const char *content;
    const char *reason;
};

class LetterPictureTest : public ReportLetterTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(LetterPictureTest, APictureThatCannotBeReadIsAnErrorNamingTheFile)
{
    const PictureCase &c = GetParam();
    QString path = m_folder.path();
    if (*c.file != '\0') {
        path = m_folder.filePath(QString::fromUtf8(c.file));
        if (c.content != nullptr) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
    }
    notices::LetterSettings settings = letterSettings();
    settings.subject = u"Aviso"_s;
    settings.logo = picture(u"logo.png"_s, kLogo);
    settings.*c.slot = path;
    try {
        notices::renderReportLetter(settings, values());
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(u"no se pudo leer la imagen de "_s + QString::fromUtf8(c.what)
                                           + u" de la carta, "_s + path + u": "_s))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.reason))) << e.Message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Letter, LetterPictureTest,
    ::testing::Values(
        PictureCase{"missing_logo", &notices::LetterSettings::logo, "logo", "no-existe.png", nullptr,
                    "el archivo no existe"},
        PictureCase{"header_not_a_picture", &notices::LetterSettings::header, "encabezado", "cabecera.png",
                    "texto, no una imagen", ""},
        PictureCase{"empty_signature_file", &notices::LetterSettings::signature, "firma", "firma.png", "", ""},
        PictureCase{"footer_is_a_folder", &notices::LetterSettings::footer, "pie de página", "", nullptr,
                    "no es un archivo"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(ReportLetterTest, MarginsThatLeaveNoRoomAreAnError)
{
    notices::LetterSettings settings = letterSettings();
    settings.marginLeft = 120;
    settings.marginRight = 50;
    try {
        notices::renderReportLetter(settings, values());
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message().contains(u"no dejan lugar para el texto"_s)) << e.Message().toStdString();
    }
    settings.marginLeft = -5;
    settings.marginRight = 20;
    EXPECT_THROW(notices::renderReportLetter(settings, values()), rtl::Exception);
}

TEST_F(ReportLetterTest, LettersAreMadeOnSeveralThreadsAtOnce)
{
    // As the daemon's sessions do: each on a thread of its own.
    const QString logo = picture(u"logo.png"_s, kLogo);
    std::vector<QByteArray> pdfs(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        threads.emplace_back([&, i] {
            notices::LetterSettings settings = letterSettings();
            settings.subject = u"Aviso %1"_s.arg(i);
            settings.logo = logo;
            for (int k = 0; k < 40; ++k)
                settings.text += u"Hilo %1, párrafo %2.\n"_s.arg(i).arg(k);
            pdfs[i] = notices::renderReportLetter(settings, values());
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        const QString text = testing_pdf::pageTexts(write(pdfs[i], u"hilo-%1.pdf"_s.arg(i))).join(u'\n');
        EXPECT_TRUE(text.contains(u"Asunto: Aviso %1"_s.arg(i)));
        EXPECT_TRUE(text.contains(u"Hilo %1, párrafo 39."_s.arg(i))) << text.toStdString();
    }
}

} // namespace
