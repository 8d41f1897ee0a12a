// The error report of the library data module: its variables, the loading
// of handed-over errors, and the report itself written to real PDF files
// that poppler's tools read back.

#include "ErrorReportFixture.h"

#include "tests/common/PdfTools.h"

#include "platform/data/DataPacket.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace testing_report;
using variant::Variant;

namespace {

// Loads list rows and log rows directly into the library module, exports the report and checks it
// from two sides: the prepared page items, and the text and pixels read back from the PDF. The
// rows and variables must be set before exportPdf, since that call prepares the pages which
// bodyRows and PreparedPages then describe. A second group exercises CopiarErrores, which unpacks
// a data packet into the same list the report prints, including packets it must reject without
// touching that list.
const QColor kShade(233, 233, 233);

// The marker put in beforehand separates a name the handler ignores, which leaves it in place,
// from one it answers with an empty string, as it does for an empty title.
QString valueOf(TDtmGnLibre &lib, const QString &name)
{
    Variant value = Variant(u"<untouched>"_s);
    lib.RptErroresGetValue(name, value);
    return value.toString();
}

// ---- Variables ----

struct TitleCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only characters
    // GoogleTest accepts there, hence the underscores.
    const char *name;
    QString title;
    // The exact value the handler must return and, unless blank, the start of a line on the page.
    QString shown;
};

class TitleRule : public ErrorReportTest, public ::testing::WithParamInterface<TitleCase>
{
};

TEST_P(TitleRule, TitleLineOfTheHeader)
{
    lib().gStTituloRpt = GetParam().title;
    EXPECT_EQ(valueOf(lib(), u"gStTituloReporte"_s), GetParam().shown);

    addListRows({u"Un error"_s});
    const QStringList pages = testing_pdf::pageTexts(exportPdf());
    ASSERT_EQ(pages.size(), 1);
    const QStringList lines = testing_pdf::lines(pages[0]);
    const QString shown = GetParam().shown;
    // A blank title cannot be searched for, so the check is reversed: both non-blank titles begin
    // with "Reporte", and that word must be nowhere on the page.
    if (shown.trimmed().isEmpty()) {
        EXPECT_FALSE(pages[0].contains(u"Reporte"_s)) << pages[0].toStdString();
    } else {
        // Compares only the start, because text extraction may put other header text on the same
        // line as the title.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&shown](const QString &line) {
            return line.startsWith(shown);
        })) << pages[0].toStdString();
    }
}

// Only a title of exactly one blank is replaced by the default; the empty and the two-blank rows
// mark the limits on either side and would catch a rule that trims first.
INSTANTIATE_TEST_SUITE_P(ErrorReport, TitleRule,
                         ::testing::Values(TitleCase{"set_by_the_form", u"Reporte de Errores"_s,
                                                     u"Reporte de Errores"_s},
                                           TitleCase{"one_blank_gets_the_default", u" "_s, u"Reporte Errores"_s},
                                           TitleCase{"empty_stays_empty", QString(), QString()},
                                           TitleCase{"two_blanks_stay", u"  "_s, u"  "_s}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(ErrorReportTest, VariablesAreTheModulesFields)
{
    lib().gStRptDefinicion = u"Proceso del 24/12/2026"_s;
    EXPECT_EQ(valueOf(lib(), u"gStCodUsua"_s), u"DEMO"_s);
    EXPECT_EQ(valueOf(lib(), u"gStNomProg"_s), u"VIrAradu"_s);
    EXPECT_EQ(valueOf(lib(), u"gStRptDefinicion"_s), u"Proceso del 24/12/2026"_s);
    // Names compare exactly; the two the template does not use get nothing.
    EXPECT_EQ(valueOf(lib(), u"gstcodusua"_s), u"<untouched>"_s);
    EXPECT_EQ(valueOf(lib(), u"gStDateFormat"_s), u"<untouched>"_s);
    EXPECT_EQ(valueOf(lib(), u"gSmCodEmpr"_s), u"<untouched>"_s);
}

TEST_F(ErrorReportTest, TemplateIsLetterPortraitWithTenMillimetreMargins)
{
    const report::TReport &rpt = *lib().RptErrores;
    EXPECT_EQ(rpt.objectName(), u"RptErrores"_s);
    EXPECT_DOUBLE_EQ(rpt.paperSize.width(), 215.9);
    EXPECT_DOUBLE_EQ(rpt.paperSize.height(), 279.4);
    EXPECT_EQ(rpt.margins, QMarginsF(10, 10, 10, 10));
    // This has to be fatal, since the next line dereferences the result.
    ASSERT_NE(rpt.findDataSet(u"CdsRptErrores"_s), nullptr);
    EXPECT_EQ(rpt.findDataSet(u"CdsRptErrores"_s)->DataSet(), lib().CdsRptErrores);
    EXPECT_EQ(rpt.findDataSet(u"QryGnDloge"_s)->DataSet(), lib().QryGnDloge);
    // Here the wrapper object itself is compared, not the data set inside it: GenerarRptError puts
    // the caller's company query behind this wrapper, so the query can differ from call to call.
    EXPECT_EQ(rpt.findDataSet(u"QryGnEmpre"_s), lib().frxDtsGnEmpre);

    addListRows({u"x"_s});
    const QString file = exportPdf();
    EXPECT_EQ(testing_pdf::pageCount(file), 1);
    // 215.9 x 279.4 mm at 72 dpi: 612 x 792 points.
    const QImage page = testing_pdf::pageImage(file, 1, 72);
    EXPECT_EQ(page.size(), QSize(612, 792));
}

// ---- The report ----

TEST_F(ErrorReportTest, ListMessagesThenLogRowsWithOddRowsOfEachSectionShaded)
{
    addListRows({u"Empleado 1001: <b>E-17</b> sin correo"_s, u"Empleado 1002: jefe sin correo"_s});
    setLogRows({u"Fallo del servidor de correo"_s});
    const QString file = exportPdf();

    const auto rows = bodyRows(0);
    // Stops the test if a row is missing, because the lines below index the vector without a
    // check.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->plainText, u"Empleado 1001: E-17 sin correo"_s);
    EXPECT_EQ(rows[1]->plainText, u"Empleado 1002: jefe sin correo"_s);
    EXPECT_EQ(rows[2]->plainText, u"Fallo del servidor de correo"_s);
    EXPECT_EQ(rows[0]->fill, kShade);
    // An invalid colour means the box has no fill at all, which is not the same as being filled
    // with white; the page behind it shows through.
    EXPECT_FALSE(rows[1]->fill.isValid());
    // Line 1 of its own section.
    EXPECT_EQ(rows[2]->fill, kShade);
    // The bold tag is honoured rather than printed: it survives in the rich text while plainText
    // above has lost it.
    EXPECT_TRUE(rows[0]->richText.contains(u"<b>E-17</b>"_s));
    for (const auto *row : rows)
        EXPECT_NEAR(row->rect.height(), 5.0, 1e-9);

    // The PDF as printed: the order of the texts, and the shading where
    // the rows are (sampled at their left end, away from the text).
    const QStringList lines = testing_pdf::lines(testing_pdf::pageTexts(file).value(0));
    // indexOf gives -1 when the text is absent, and the fatal check after it keeps the offsets
    // from counting from there. value() returns an empty string past the end, so a short page
    // fails the comparison instead of reading out of range.
    const qsizetype first = lines.indexOf(u"Empleado 1001: E-17 sin correo"_s);
    ASSERT_GE(first, 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.value(first + 1), u"Empleado 1002: jefe sin correo"_s);
    EXPECT_EQ(lines.value(first + 2), u"Fallo del servidor de correo"_s);

    const QImage page = testing_pdf::pageImage(file, 1, 100);
    // Item positions are in millimetres and the image has 100 dots per inch, which makes about
    // 3.94 pixels per millimetre.
    const double dotsPerMm = 100 / 25.4;
    // Samples one millimetre inside the right edge of the box at half its height. With the box
    // ending at 205.9 mm, the x position is 204.9 mm, or pixel 806 of the rendered page, so the
    // texts of this test must be short enough not to reach it.
    const auto colourAt = [&](const report::TPreparedItem *row) {
        return page.pixelColor(static_cast<int>((row->rect.right() - 1) * dotsPerMm),
                               static_cast<int>(row->rect.center().y() * dotsPerMm));
    };
    EXPECT_EQ(colourAt(rows[0]), kShade);
    EXPECT_EQ(colourAt(rows[1]), QColor(Qt::white));
    EXPECT_EQ(colourAt(rows[2]), kShade);
    // The logo from BMP_REPO, in the header's first 40 mm.
    EXPECT_EQ(page.pixelColor(static_cast<int>(30 * dotsPerMm), static_cast<int>(22 * dotsPerMm)), QColor(220, 0, 0));
}

TEST_F(ErrorReportTest, HeaderAndFooterTexts)
{
    lib().gStRptDefinicion = u"Lista de vencimiento de contrato"_s;
    addListRows({u"Un error"_s});
    const QStringList pages = testing_pdf::pageTexts(exportPdf());
    ASSERT_EQ(pages.size(), 1);
    const QString page = testing_pdf::lines(pages[0]).join(u'\n');
    EXPECT_TRUE(page.contains(u"Industrias Andinas S.A."_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"NIT: 900123456-7"_s));
    EXPECT_TRUE(page.contains(u"Reporte de Errores"_s));
    EXPECT_TRUE(page.contains(u"Lista de vencimiento de contrato"_s));
    EXPECT_TRUE(page.contains(u"Página: 1"_s));
    EXPECT_TRUE(page.contains(u"Fecha: "_s + rtl::DateToStr(rtl::Date())));
    // The time of printing cannot be known beforehand, so only its form is checked.
    EXPECT_TRUE(page.contains(QRegularExpression(u"Hora: \\d\\d:\\d\\d:\\d\\d"_s)));
    // The footer names the program by its code, and the user.
    EXPECT_TRUE(page.contains(u"Zelmar: VIrAradu"_s));
    EXPECT_TRUE(page.contains(u"Usuario: DEMO"_s));
    EXPECT_TRUE(page.contains(u"Zelmar Nómina y Gestión Humana"_s));
    EXPECT_TRUE(page.contains(u"Zelmar Software"_s));
    // Nothing in the page is left as a bracketed expression.
    EXPECT_FALSE(page.contains(u'['));
}

TEST_F(ErrorReportTest, TextOfSeveralLinesIsOneGrowingRow)
{
    setLogRows({u"Empleado 1001: sin correo\r\nEmpleado 1002: contrato vencido\r\nEmpleado 1003: jefe sin correo"_s});
    const QString file = exportPdf();
    const auto rows = bodyRows(0);
    ASSERT_EQ(rows.size(), 1u);
    // A one-line row is 5 mm high. Requiring more than 10 mm shows that the box grew past two such
    // rows without fixing the exact height of three lines.
    EXPECT_GT(rows[0]->rect.height(), 5.0 * 2);
    EXPECT_EQ(rows[0]->fill, kShade);
    const QStringList lines = testing_pdf::lines(testing_pdf::pageTexts(file).value(0));
    const qsizetype first = lines.indexOf(u"Empleado 1001: sin correo"_s);
    ASSERT_GE(first, 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.value(first + 1), u"Empleado 1002: contrato vencido"_s);
    EXPECT_EQ(lines.value(first + 2), u"Empleado 1003: jefe sin correo"_s);
}

TEST_F(ErrorReportTest, BracketsAndMarkupOfTheErrorTextsPrintAsWritten)
{
    // gStCodUsua is a real variable of the report, so if error texts were evaluated like the
    // template's own expressions, the user code would be printed in its place. Markup such as the
    // script tag, and loose signs like < and &, must print literally, although the bold tag is
    // honoured.
    addListRows({u"Campo [gStCodUsua] <script>x</script> a < b & c"_s});
    const auto file = exportPdf();
    const QString page = testing_pdf::lines(testing_pdf::pageTexts(file).value(0)).join(u'\n');
    EXPECT_TRUE(page.contains(u"Campo [gStCodUsua] <script>x</script> a < b & c"_s)) << page.toStdString();
}

TEST_F(ErrorReportTest, EmptyListsGiveOnePageWithHeaderAndFooter)
{
    const QString file = exportPdf();
    EXPECT_EQ(testing_pdf::pageCount(file), 1);
    // Empty sections leave no blank body box behind.
    EXPECT_TRUE(bodyRows(0).empty());
    EXPECT_TRUE(testing_pdf::pageTexts(file).value(0).contains(u"Usuario: DEMO"_s));
}

// 10 000 rows, every seventh of three lines: every line of every row is on some page, whole, once, in
// order, and the header and footer are on every page.
TEST_F(ErrorReportTest, TenThousandRowsRenderWholeAndInOrder)
{
    constexpr int kRows = 10000;
    QStringList expected;
    QStringList list;
    for (int i = 1; i <= kRows; ++i) {
        // Zero-padding to five digits fits the whole range, up to 10000, and matches the pattern
        // that later picks the row lines out of the page text.
        const QString id = u"Fila %1"_s.arg(i, 5, 10, QChar(u'0'));
        QString text = id + u": <b>E-%1</b> error del empleado"_s.arg(i % 97);
        QStringList lines = {id + u": E-%1 error del empleado"_s.arg(i % 97)};
        // Row 7, for example, adds three expected lines. Each continuation repeats the row's
        // identifier, so it is still recognised when it lands on the next page. With 1428
        // multiples of seven up to 10000, the expected list has 10000 + 2 * 1428 = 12856 lines.
        if (i % 7 == 0) {
            text += u"\r\n"_s + id + u" segunda línea\r\n"_s + id + u" tercera línea"_s;
            lines += {id + u" segunda línea"_s, id + u" tercera línea"_s};
        }
        list.append(text);
        expected += lines;
    }
    addListRows(list);
    const QString file = exportPdf();
    // QFile::copy does not overwrite, so a file already at the target path stays as it is.
    if (qEnvironmentVariableIsSet("ZELMAR_KEEP_PDF"))
        QFile::copy(file, qEnvironmentVariable("ZELMAR_KEEP_PDF"));

    const int pages = lib().RptErrores->PreparedPages()->pageCount();
    EXPECT_EQ(testing_pdf::pageCount(file), pages);
    const QStringList texts = testing_pdf::pageTexts(file);
    ASSERT_EQ(texts.size(), pages);

    // Anchored at the start of the line, which leaves header and footer lines out of the collected
    // rows.
    static const QRegularExpression rowLine(u"^Fila \\d{5}"_s);
    QStringList found;
    for (int p = 0; p < texts.size(); ++p) {
        const QStringList lines = testing_pdf::lines(texts[p]);
        EXPECT_TRUE(texts[p].contains(u"Página: %1"_s.arg(p + 1))) << "page " << p + 1;
        EXPECT_TRUE(texts[p].contains(u"Zelmar: VIrAradu"_s)) << "page " << p + 1;
        for (const QString &line : lines) {
            if (rowLine.match(line).hasMatch())
                found.append(line);
        }
    }
    // The equal count rules out lost and repeated lines and makes the indexing below valid; the
    // loop then stops at the first line that differs, so one shift is not reported thousands of
    // times.
    ASSERT_EQ(found.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ(found[i], expected[i]) << "line " << i;

    // No box is cut: each body slice shows whole lines of its row, and a row
    // split over two pages shows its lines once in all.
    const auto prepared = lib().RptErrores->PreparedPages();
    double lowest = 0;
    for (int p = 0; p < pages; ++p) {
        for (const auto *row : bodyRows(p))
            lowest = std::max(lowest, row->rect.bottom());
    }
    // No body box may end lower than 265.4 mm from the top of the page: 279.4 less the 10 mm
    // margin and 4 mm more. The small addition absorbs rounding in the sums of row heights.
    EXPECT_LE(lowest, 279.4 - 10 - 4 + 1e-6);
}

// ---- Handed-over errors ----

QString auxPacket(const QStringList &texts)
{
    // The packet has a single memo column and one record per text. A memo is given no size here,
    // so texts longer than the list's 1024 characters can be handed over and the cut is left to
    // CopiarErrores.
    data::TFieldDef field;
    field.name = u"TEX_EROR"_s;
    field.dataType = data::ftMemo;
    std::vector<data::RecordValues> rows;
    for (const QString &text : texts)
        rows.push_back({Variant(text)});
    return data::writeDataPacket({field}, rows);
}

QStringList listTexts(TDtmGnLibre &lib)
{
    QStringList texts;
    // valueAt counts records from 1 but fields from 0; column 0 is the message text.
    for (int i = 1; i <= lib.CdsRptErrores->RecordCount(); ++i)
        texts.append(lib.CdsRptErrores->valueAt(i, 0).toString());
    return texts;
}

TEST_F(ErrorReportTest, CopiarErroresAppendsAfterTheExistingRowsCutTo1024)
{
    addListRows({u"ya estaba"_s});
    const QString long1500 = QString(1500, u'x');
    lib().CopiarErrores(auxPacket({u"uno"_s, long1500, u"tres"_s}));
    EXPECT_EQ(listTexts(lib()), (QStringList{u"ya estaba"_s, u"uno"_s, QString(1024, u'x'), u"tres"_s}));

    // The auxiliary list is emptied each time: a second packet adds only its rows.
    lib().CopiarErrores(auxPacket({u"cuatro"_s}));
    // One row was there, the first packet added three and the second added one. Had the auxiliary
    // list kept its earlier rows, they would have been copied again and the total would be eight.
    EXPECT_EQ(listTexts(lib()).size(), 5);
    EXPECT_EQ(lib().CdsRptErrorAux->RecordCount(), 1);
}

TEST_F(ErrorReportTest, CopiarErroresFailures)
{
    // The text cannot be read as a packet, so the failure comes before a row is added.
    EXPECT_THROW(lib().CopiarErrores(u"no es un paquete"_s), data::EDatabaseError);
    EXPECT_EQ(lib().CdsRptErrores->RecordCount(), 0);

    data::TFieldDef other;
    other.name = u"OTRO"_s;
    other.dataType = data::ftString;
    other.size = 10;
    const QString withoutField = data::writeDataPacket({other}, {{Variant(u"a"_s)}});
    // This packet is well formed but lacks TEX_EROR. The browse state checked below shows that no
    // half-entered row is left pending in the list, which would spoil the next append.
    EXPECT_THROW(lib().CopiarErrores(withoutField), data::EDatabaseError);
    EXPECT_EQ(lib().CdsRptErrores->RecordCount(), 0);
    EXPECT_EQ(lib().CdsRptErrores->State(), data::dsBrowse);

    // Before the list exists.
    TDtmGnLibre fresh;
    // The packet itself is good; what fails is the list, for which CreateDataSet was never called
    // on this module.
    EXPECT_THROW(fresh.CopiarErrores(auxPacket({u"uno"_s})), data::EDatabaseError);
}

} // namespace
