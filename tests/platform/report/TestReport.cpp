// The band report engine on templates of its own: simple HTML, expressions,
// growing and shifting boxes, page breaks, pictures, and the outputs (PDF
// file, a PDF printer) read back with poppler's tools.

#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/TextLayout_p.h"

#include "tests/common/PdfTools.h"

#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Exceptions.h"

#include <QBuffer>
#include <QFile>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

// ---- Simple HTML ----

struct HtmlCase
{
    const char *name;
    QString text;
    // False escapes all markup, so that `<b>` prints as typed; true lets the simple tags through
    // and escapes the rest.
    bool html;
    // Only what stands between the body tags; the test adds the wrapper, which is the same for all
    // rows.
    QString body;
};

class SimpleHtml : public ::testing::TestWithParam<HtmlCase>
{
};

TEST_P(SimpleHtml, OnlyItsTagsPass)
{
    // The last argument is word wrap, which selects `pre-wrap`: blanks and tabs are kept while
    // long lines still wrap.
    const QString rich = report::detail::toRichText(GetParam().text, GetParam().html, true);
    EXPECT_EQ(rich, u"<body style=\"white-space: pre-wrap\">"_s + GetParam().body + u"</body>"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Report, SimpleHtml,
    ::testing::Values(
        HtmlCase{"bold_passes", u"Error <b>E-17</b>"_s, true, u"Error <b>E-17</b>"_s},
        HtmlCase{"tags_fold_to_lower_case", u"<B>x</B><I>y</I><U>z</U>"_s, true, u"<b>x</b><i>y</i><u>z</u>"_s},
        HtmlCase{"font_colour_passes", u"<font color=\"#FF0000\">rojo</font>"_s, true,
                 u"<font color=\"#ff0000\">rojo</font>"_s},
        HtmlCase{"other_tags_print", u"<script>x</script><a href=\"y\">"_s, true,
                 u"&lt;script&gt;x&lt;/script&gt;&lt;a href=&quot;y&quot;&gt;"_s},
        HtmlCase{"comparison_prints", u"a < b & c > d"_s, true, u"a &lt; b &amp; c &gt; d"_s},
        HtmlCase{"crlf_breaks_once", u"uno\r\ndos\rtres\ncuatro"_s, true, u"uno<br>dos<br>tres<br>cuatro"_s},
        HtmlCase{"plain_text_escapes_tags", u"<b>x</b>"_s, false, u"&lt;b&gt;x&lt;/b&gt;"_s},
        HtmlCase{"font_with_other_attributes_prints", u"<font size=9>"_s, true, u"&lt;font size=9&gt;"_s}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- The engine's own simple HTML, read without the HTML parser ----

QString formatText(const QTextFormat &format)
{
    // The properties come from a QMap, which iterates in key order, so two formats with the same
    // properties give the same text in whatever order they were set.
    QStringList parts{u"type %1"_s.arg(format.type())};
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        QString value = it.value().toString();
        // A brush has no string form in QVariant, so toString would give the same empty text for
        // red and for blue. Style, colour with alpha and colour spec are written out instead.
        // Another type without a string form would be compared by its key alone.
        if (it.value().metaType() == QMetaType::fromType<QBrush>()) {
            const QBrush brush = it.value().value<QBrush>();
            value = u"brush %1 %2 %3"_s.arg(int(brush.style()))
                        .arg(brush.color().isValid() ? brush.color().name(QColor::HexArgb) : u"invalid"_s)
                        .arg(int(brush.color().spec()));
        }
        parts.append(u"%1=%2"_s.arg(it.key(), 0, 16).arg(value));
    }
    return parts.join(u' ');
}

// Everything a document is made of that its layout and painting read.
QString documentText(const QTextDocument &document)
{
    // The root frame holds what applies to the document as a whole, such as its margin, which no
    // block repeats.
    QStringList out{u"root " + formatText(document.rootFrame()->frameFormat())};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The block's own character format is written too: an empty block has no fragments, so a
        // difference in its format would show nowhere else.
        out.append(u"block [%1] %2 | chars %3"_s.arg(block.text(), formatText(block.blockFormat()),
                                                     formatText(block.charFormat())));
        // A fragment is a run of one character format, so a tag that ends one character early or
        // late changes the output even when the words are the same.
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            out.append(u"  [%1] %2"_s.arg(it.fragment().text(), formatText(it.fragment().charFormat())));
    }
    return out.join(u'\n');
}

// The lines of a laid-out document, where they are and what they hold.
QString linesText(QTextDocument &document)
{
    QStringList out;
    // The size is not used: asking for it makes Qt finish the layout, which it otherwise does
    // lazily. Without this the blocks could still have no lines to list.
    document.documentLayout()->documentSize();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line's position is relative to its block's layout, so the layout's position is
            // added to get document coordinates. The natural width is what the text takes up, the
            // last number what it had available.
            out.append(u"%1+%2 %3,%4 %5x%6 w%7"_s.arg(line.textStart())
                           .arg(line.textLength())
                           .arg(layout->position().x() + line.x())
                           .arg(layout->position().y() + line.y())
                           .arg(line.naturalTextWidth())
                           .arg(line.height())
                           .arg(line.width()));
        }
    }
    return out.join(u'\n');
}

// `html` goes to toRichText, so a row with false reaches the reader already escaped: its `<` is
// text by then. The rows with `read` false hold characters such as U+2029 or U+FFFC, to which
// QTextDocument gives a meaning of its own.
struct SimpleDocumentCase
{
    const char *name;
    QString text;
    bool html;
    // Whether the reader takes it; setHtml reads the others.
    bool read;
};

class SimpleDocument : public ::testing::TestWithParam<SimpleDocumentCase>
{
};

// The output of toRichText is read once by setHtml and once by fillSimpleDocument, and the two
// documents must match in text and formats. Then makeDocument builds the same text by both paths,
// and formats, lines and pixels are compared, so that a difference is caught at the first level
// where it shows.
TEST_P(SimpleDocument, IsTheDocumentSetHtmlMakes)
{
    const SimpleDocumentCase &row = GetParam();
    QFont font(u"Arial"_s);
    font.setPointSizeF(8);
    for (const bool wordWrap : {true, false}) {
        SCOPED_TRACE(wordWrap ? "pre-wrap" : "pre");
        // The same flag goes to toRichText and to makeDocument below, as both the white-space
        // style and the layout depend on it.
        const QString rich = report::detail::toRichText(row.text, row.html, wordWrap);
        QTextDocument parsed;
        parsed.setDocumentMargin(0);
        parsed.setHtml(rich);
        QTextDocument read;
        read.setDocumentMargin(0);
        // Fatal on purpose: the checks that follow choose what to expect from `row.read`, and
        // would only add noise if the reader had decided otherwise.
        ASSERT_EQ(report::detail::fillSimpleDocument(read, rich), row.read) << rich.toStdString();
        // An empty QTextDocument already counts one character, its closing paragraph separator, so
        // a count of 1 means that nothing was inserted before the text was refused.
        if (row.read)
            EXPECT_EQ(documentText(read).toStdString(), documentText(parsed).toStdString());
        else
            EXPECT_EQ(read.characterCount(), 1) << "a text it does not take leaves the document as it was";

        // Laid out and painted as the report does it, against the path that
        // reads every text with setHtml.
        const auto fast = report::detail::makeDocument(rich, font, Qt::AlignLeft, wordWrap, 60, {}, true);
        // Only the last argument differs from the call above. For a row the reader refuses, the
        // first call has to fall back on setHtml, and the two must still agree.
        const auto slow = report::detail::makeDocument(rich, font, Qt::AlignLeft, wordWrap, 60, {}, false);
        EXPECT_EQ(documentText(*fast).toStdString(), documentText(*slow).toStdString());
        EXPECT_EQ(linesText(*fast).toStdString(), linesText(*slow).toStdString());
        // The image is 1200 by 400 pixels at a scale of 0.25, so it covers 4800 by 1600 layout
        // units; text beyond that is compared only through its lines.
        const auto paint = [](QTextDocument &document) {
            QImage image(1200, 400, QImage::Format_ARGB32_Premultiplied);
            // QImage does not clear its memory, so without the fill two equal documents could
            // differ in the pixels no text touches.
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.scale(0.25, 0.25);
            document.drawContents(&painter);
            return image;
        };
        EXPECT_EQ(paint(*fast), paint(*slow));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Report, SimpleDocument,
    ::testing::Values(
        SimpleDocumentCase{"plain_text", u"Empleado 1001: E-3 no tiene correo electrónico registrado"_s, false, true},
        SimpleDocumentCase{"bold_run", u"Empleado 1001: <b>E-17</b> no tiene correo"_s, true, true},
        SimpleDocumentCase{
            "every_tag_nested",
            u"<b>n<i>ni<u>niu<s>nius</s></u></i></b> x<sub>2</sub> y<sup>3</sup> <SUB>a<sup>b</sup>c</SUB>"_s, true,
            true},
        SimpleDocumentCase{"closing_tag_closes_those_inside", u"<b><i>x</b>y</i>z"_s, true, true},
        SimpleDocumentCase{"closing_tag_never_opened", u"a</b>b</font>c</sup>d"_s, true, true},
        SimpleDocumentCase{"tag_left_open", u"<u>abierto hasta el final"_s, true, true},
        SimpleDocumentCase{"colours",
                           u"<font color=red>a<font color='#00FF00'>b</font>c</font><font color=zzz>d</font>"
                           u"<font color=\"#12\">e</font><font color=#80ff0000>f</font><FONT COLOR=Blue>g</FONT>"_s,
                           true, true},
        SimpleDocumentCase{"line_breaks", u"uno\r\ndos\n\ntres<br>cuatro<BR/>cinco<br  />\r"_s, true, true},
        SimpleDocumentCase{"break_alone", u"\n"_s, false, true},
        SimpleDocumentCase{"blanks_and_tabs_kept", u"  dos  espacios\ty tab  "_s, false, true},
        SimpleDocumentCase{"empty", QString(), false, true},
        SimpleDocumentCase{"tags_without_text", u"<b></b><i></i>"_s, true, true},
        SimpleDocumentCase{"blank_in_a_tag", u" <b> </b> "_s, true, true},
        SimpleDocumentCase{"escaped_characters", u"a & b < c > d \" e &amp; f &lt;b&gt; <b >"_s, true, true},
        SimpleDocumentCase{"beyond_latin", u"ñandú – “comillas” € \U0001F600 \u00A0sin romper\u2028línea"_s, false,
                           true},
        SimpleDocumentCase{"unusual_characters",
                           u"del\u007F c1\u0085\u009F bom\uFEFF zw\u200B\u200D non\uFFFE\uFFFF"_s + QChar(0xD800)
                               + u"lone"_s + QChar(0xDC00),
                           false, true},
        SimpleDocumentCase{"private_use_marks", u"Página 1 de \uE000TOTALPAGES\uE001"_s, false, true},
        SimpleDocumentCase{"paragraph_mark", u"uno\u2029dos"_s, false, false},
        SimpleDocumentCase{"frame_mark", u"uno\uFDD0dos"_s, false, false},
        SimpleDocumentCase{"object_mark", u"uno\uFFFCdos"_s, false, false},
        SimpleDocumentCase{"control_character", u"uno\u0001dos\u000Ctres"_s, false, false}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- Templates ----

data::TFieldDef textField(const QString &name, int size = 1000)
{
    // The default size leaves room for a whole multi-line text in one field: the thirty joined
    // lines of the page break test take 260 characters.
    data::TFieldDef def;
    def.name = name;
    def.dataType = data::ftString;
    def.size = size;
    return def;
}

// Each test gets a fresh report over one in-memory dataset with a single text field. The paper is
// 100 by 100 mm with margins of 10, so the body is 80 mm wide and runs from 10 to 90 on the page.
// Boxes are placed relative to their band, while prepared items are in page coordinates, which is
// why the tests add 10.
class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder to write to.
        ASSERT_TRUE(m_folder.isValid());
        rows.FieldDefs() = {textField(u"TXT"_s)};
        // The dataset is built from its field definitions, so they must be in place before this
        // call. It is open afterwards, ready for addRows.
        rows.CreateDataSet();
        // This is the name the templates use, both in a band's `dataSet` and in expressions such
        // as `[Filas."TXT"]`.
        source.setUserName(u"Filas"_s);
        source.setDataSet(&rows);
        rpt.paperSize = QSizeF(100, 100);
        rpt.margins = QMarginsF(10, 10, 10, 10);
        rpt.addDataSet(&source);
    }

    // Appends after the rows already there, so a test that wants other rows has to recreate the
    // dataset first. The dataset must be open.
    void addRows(const QStringList &texts)
    {
        for (const QString &text : texts) {
            rows.Append();
            rows.FieldByName(u"TXT"_s).setAsString(text);
            rows.Post();
        }
    }

    // Adds a band that prints once for each row and returns its memo. Expressions are evaluated by
    // PrepareReport, so a test can still change the text, font or width through the reference.
    report::TReportMemo &dataBand(double height = 5, bool allowSplit = true)
    {
        report::TReportBand &band = rpt.addBand(report::TBandKind::MasterData, u"Datos"_s, height);
        band.dataSet = u"Filas"_s;
        // Both the band and its memo stretch: the memo grows with its text and the band with its
        // memo. `height` is therefore the least a row takes, not its final height.
        band.stretch = true;
        band.allowSplit = allowSplit;
        report::TReportMemo &memo = band.add<report::TReportMemo>(u"MemFila"_s, QRectF(0, 0, 80, height));
        memo.text = u"[Filas.\"TXT\"]"_s;
        memo.stretch = true;
        // The font is set here because the tests reckon with the line height of 10 point text.
        memo.font = report::TFont{u"Arial"_s, 10};
        return memo;
    }

    // Prepares the report anew on each call, so changes to rows or bands since the last one are
    // taken in. After the export the prepared items are still there for page(), but without their
    // layouts.
    QString pdf(const QString &name = u"r.pdf"_s)
    {
        const QString file = m_folder.filePath(name);
        rpt.PrepareReport();
        rpt.ExportToPdf(file);
        return file;
    }

    // The index counts from 0, while testing_pdf::pageImage counts pages from 1. PrepareReport
    // must have run.
    const report::TPreparedPage &page(int index) const
    {
        return rpt.PreparedPages()->pages.at(static_cast<std::size_t>(index));
    }

    // Members are destroyed in reverse order: the report goes before the source it was given by
    // address, and the source before its rows. Keep them declared in this order.
    QTemporaryDir m_folder;
    data::TClientDataSet rows;
    report::TReportDataSet source;
    report::TReport rpt;
};

TEST_F(ReportTest, ExpressionsAndTheGetValueCallback)
{
    addRows({u"uno [no se expande]"_s, u"dos"_s});
    // The page and the memo are widened so that a row prints on one line; the result is compared
    // line by line, and a wrapped row would count as two.
    rpt.paperSize = QSizeF(200, 100);
    report::TReportMemo &row = dataBand();
    row.rect.setWidth(180);
    // The field is written with and without quotes, and both must give its value. The angle
    // brackets make an empty result visible: `[Nadie]` prints as `<>`.
    row.text = u"[LINE#]. [Filas.\"TXT\"] [Filas.TXT] <[Usuario]> <[Nadie]>"_s;
    report::TReportBand &footer = rpt.addBand(report::TBandKind::PageFooter, u"Pie"_s, 5);
    footer.add<report::TReportMemo>(u"MemPagina"_s, QRectF(0, 0, 80, 5)).text = u"Página [PAGE#] de [TOTALPAGES#]"_s;
    QStringList asked;
    // Names that are neither a field nor a counter arrive here. Leaving `value` untouched, as for
    // `Nadie`, prints nothing and raises nothing.
    rpt.setOnGetValue([&asked](const QString &name, Variant &value) {
        asked.append(name);
        if (name == u"Usuario")
            value = Variant(u"DEMO"_s);
    });
    const QStringList lines = testing_pdf::lines(testing_pdf::pageTexts(pdf()).value(0));
    // The first row's own text contains brackets and they print as they are: a field's value is
    // inserted, not evaluated again. Otherwise data could call up expressions.
    EXPECT_EQ(lines,
              (QStringList{u"1. uno [no se expande] uno [no se expande] <DEMO> <>"_s, u"2. dos dos <DEMO> <>"_s,
                           u"Página 1 de 1"_s}));
    // Only the presence of the name is checked, since it is in a row's text and may be asked for
    // more than once.
    EXPECT_TRUE(asked.contains(u"Usuario"_s));
    EXPECT_TRUE(asked.contains(u"Nadie"_s));

    // A dataset the template names and the report lacks is a template error.
    row.text = u"[Otro.\"X\"]"_s;
    EXPECT_THROW(rpt.PrepareReport(), rtl::Exception);
}

TEST_F(ReportTest, GrowingBoxPushesTheObjectsBelowItThatShareItsWidth)
{
    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 20);
    header.stretch = true;
    report::TReportMemo &grows = header.add<report::TReportMemo>(u"MemCrece"_s, QRectF(0, 0, 40, 5));
    // Four lines of 10 point, about 4 mm each, need some 16 mm in a box of 5, hence a growth of
    // over 10 below.
    grows.text = u"una\ndos\ntres\ncuatro"_s;
    grows.stretch = true;
    grows.font = report::TFont{u"Arial"_s, 10};
    // This box spans 20 to 40 across and so lies under the growing one, which spans 0 to 40. The
    // next starts at 50 and shares no width with it.
    header.add<report::TReportMemo>(u"MemDebajo"_s, QRectF(20, 6, 20, 4)).text = u"debajo"_s;
    header.add<report::TReportMemo>(u"MemAlLado"_s, QRectF(50, 6, 20, 4)).text = u"al lado"_s;
    rpt.PrepareReport();

    const auto &items = page(0).items;
    // The items are read by index in the order their memos were added, so the count has to hold
    // first. The header prints although the report has no data band.
    ASSERT_EQ(items.size(), 3u);
    const double growth = items[0].rect.height() - 5;
    EXPECT_GT(growth, 10);
    // The top is the page margin of 10, the box's own 6 and the whole growth; the box beside it
    // keeps 16.
    EXPECT_NEAR(items[1].rect.top(), 10 + 6 + growth, 1e-9);
    EXPECT_NEAR(items[2].rect.top(), 10 + 6, 1e-9);
}

TEST_F(ReportTest, RowsBreakBetweenLinesAndKeepTogetherWhenAsked)
{
    // 80 mm of body; a row of 30 lines of 10 point is taller than a page.
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines.append(u"línea %1"_s.arg(i));
    // The long row stands between two short ones, so that both the break inside it and the
    // printing resumed after it are covered. Thirty lines of some 4 mm are about 120 mm, against
    // 80 of body.
    addRows({u"corta"_s, lines.join(u'\n'), u"final"_s});
    dataBand();
    const QString file = pdf();
    // The folder is deleted with the fixture, so this keeps a copy to look at. QFile::copy does
    // not overwrite: a file already at that path stays as it is.
    if (qEnvironmentVariableIsSet("ZELMAR_KEEP_PDF"))
        QFile::copy(file, qEnvironmentVariable("ZELMAR_KEEP_PDF"));
    const QStringList pages = testing_pdf::pageTexts(file);
    ASSERT_GE(pages.size(), 2);
    // The lines of all pages are joined and compared with the source, so a line lost at a break,
    // printed on both pages or cut in two fails the test.
    QStringList printed;
    for (const QString &text : pages)
        printed += testing_pdf::lines(text);
    EXPECT_EQ(printed, QStringList{u"corta"_s} + lines + QStringList{u"final"_s});
    // Each slice holds whole lines only: its height is a multiple of the
    // line height (plus padding), and the slices end on the body's bottom.
    for (int p = 0; p + 1 < rpt.PreparedPages()->pageCount(); ++p) {
        const report::TPreparedItem &last = page(p).items.back();
        // 90 is the paper's 100 less the bottom margin of 10; the small allowance is for rounding.
        EXPECT_LE(last.rect.bottom(), 90 + 1e-9);
        // The part of the text a slice shows has to fit in the slice's own box.
        EXPECT_LE(last.sliceHeight, last.rect.height());
    }

    // Kept together: a row that fits on a page of its own starts one.
    rows.Close();
    // Recreating the closed dataset starts it empty with the same field definitions, so the rows
    // of the first half do not print again.
    rows.CreateDataSet();
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(u"junta %1"_s.arg(i));
    // Twelve rows of at least 5 mm take 60 of the 80 mm, leaving 20 at most. The ten joined lines
    // need about 40: too much for the rest of this page, but not for a new one.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many.append(u"relleno %1"_s.arg(i));
    addRows(many);
    addRows({ten.join(u'\n')});
    // Without this the band of the first half would stay in the template and print the rows a
    // second time.
    rpt.clearBands();
    dataBand(5, false);
    const QStringList kept = testing_pdf::pageTexts(pdf(u"juntas.pdf"_s));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_FALSE(kept[0].contains(u"junta"_s));
    EXPECT_EQ(testing_pdf::lines(kept[1]), ten);
}

// Painting reuses what preparation laid out (each box's text, a page
// header or footer alike on every page laid out once): the pages must look
// exactly as when every text is laid out again for painting.
TEST_F(ReportTest, KeptLayoutsPaintAsTextsLaidOutAgain)
{
    QStringList rowsText;
    // Most rows wrap and every ninth has breaks of its own, so row heights differ and both kinds
    // of line end are painted.
    for (int i = 1; i <= 40; ++i)
        rowsText.append(i % 9 == 0 ? u"fila <b>%1</b>\nsegunda línea\ntercera línea"_s.arg(i)
                                   : u"fila <b>%1</b> con un texto que ocupa más de una línea del ancho"_s.arg(i));
    addRows(rowsText);
    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 10);
    header.add<report::TReportMemo>(u"MemTitulo"_s, QRectF(0, 0, 50, 5)).text = u"Título fijo"_s;
    header.add<report::TReportMemo>(u"MemPagina"_s, QRectF(50, 0, 30, 5)).text = u"Página [PAGE#]"_s;
    // The same text as `MemTitulo` in a narrower box, so that reuse is also tried between boxes
    // that share a text but not a width.
    header.add<report::TReportMemo>(u"MemOtro"_s, QRectF(0, 5, 30, 5)).text = u"Título fijo"_s;
    report::TReportBand &footer = rpt.addBand(report::TBandKind::PageFooter, u"Pie"_s, 5);
    footer.add<report::TReportMemo>(u"MemPie"_s, QRectF(0, 0, 80, 5)).text = u"Pie de página"_s;
    report::TReportMemo &row = dataBand();
    row.html = true;
    row.font = report::TFont{u"Arial"_s, 9};
    // Lines count from 1, so the odd rows get a grey background and the others, with nullopt,
    // none.
    row.highlight = [](const report::TReportContext &context) -> std::optional<QColor> {
        return context.line % 2 != 0 ? std::optional<QColor>(QColor(233, 233, 233)) : std::nullopt;
    };
    rpt.PrepareReport();
    const report::TPreparedReport kept = *rpt.PreparedPages();
    ASSERT_GE(kept.pageCount(), 3);
    // Guards the comparison: if no layouts had been kept, both reports would lay out their texts
    // afresh and agree without proving anything. The second page is used because its header and
    // footer repeat those of the first.
    for (const report::TPreparedItem &item : kept.pages[1].items)
        EXPECT_NE(item.document, nullptr) << item.plainText.toStdString();
    report::TPreparedReport laidOutAgain = kept;
    // Dropping the layouts of this copy must leave those of `kept` in place, as the two are
    // compared next.
    laidOutAgain.dropLayouts();

    const QString keptFile = m_folder.filePath(u"kept.pdf"_s);
    const QString againFile = m_folder.filePath(u"again.pdf"_s);
    kept.exportToPdf(keptFile);
    laidOutAgain.exportToPdf(againFile);
    const QStringList keptTexts = testing_pdf::pageTexts(keptFile);
    EXPECT_EQ(keptTexts, testing_pdf::pageTexts(againFile));
    EXPECT_TRUE(keptTexts.value(1).contains(u"Página 2"_s));
    // The PDF pages are numbered from 1 and the prepared pages below from 0. Both outputs are
    // compared, as a page drawn to an image does not pass through the PDF file.
    for (int i = 1; i <= kept.pageCount(); ++i)
        EXPECT_EQ(testing_pdf::pageImage(keptFile, i, 100), testing_pdf::pageImage(againFile, i, 100)) << i;
    for (int i = 0; i < kept.pageCount(); ++i)
        EXPECT_EQ(kept.pageImage(i, 150), laidOutAgain.pageImage(i, 150)) << i;

    // A file written, the report's pages keep no layouts.
    rpt.ExportToPdf(m_folder.filePath(u"r.pdf"_s));
    for (const report::TPreparedItem &item : rpt.PreparedPages()->pages[0].items)
        EXPECT_EQ(item.document, nullptr);
}

TEST_F(ReportTest, AShownReportKeepsNoLayoutsAndPaintsTheSamePages)
{
    QStringList rowsText;
    for (int i = 1; i <= 30; ++i)
        rowsText.append(u"fila <b>%1</b> con un texto que ocupa más de una línea del ancho de la caja"_s.arg(i));
    addRows(rowsText);
    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 5);
    header.add<report::TReportMemo>(u"MemPagina"_s, QRectF(0, 0, 80, 5)).text = u"Página [PAGE#] de [TOTALPAGES#]"_s;
    dataBand().html = true;

    rpt.PrepareReport();
    // Holding this pointer keeps the first set of pages alive after ShowReport has replaced it in
    // the report, so that it can serve as the reference.
    const QSharedPointer<const report::TPreparedReport> prepared = rpt.PreparedPages();
    ASSERT_GE(prepared->pageCount(), 2);
    EXPECT_NE(prepared->pages[1].items.back().document, nullptr);
    const QString preparedFile = m_folder.filePath(u"preparado.pdf"_s);
    prepared->exportToPdf(preparedFile);

    // The preview lays out the page it shows, and nothing is kept for it.
    rpt.ShowReport();
    const QSharedPointer<const report::TPreparedReport> shown = rpt.PreparedPages();
    // Two different objects are needed here: if ShowReport handed back the same one, the
    // comparisons below would set it against itself.
    ASSERT_NE(shown, prepared);
    ASSERT_EQ(shown->pageCount(), prepared->pageCount());
    for (const report::TPreparedPage &page : shown->pages) {
        for (const report::TPreparedItem &item : page.items)
            EXPECT_EQ(item.document, nullptr) << item.plainText.toStdString();
    }
    ASSERT_NE(rpt.PreviewWindow(), nullptr);
    EXPECT_EQ(rpt.PreviewWindow()->findChild<report::TReportPreview *>()->pageCount(), shown->pageCount());
    const QString shownFile = m_folder.filePath(u"mostrado.pdf"_s);
    shown->exportToPdf(shownFile);
    const QStringList texts = testing_pdf::pageTexts(shownFile);
    EXPECT_EQ(texts, testing_pdf::pageTexts(preparedFile));
    // The second page is checked because its number and the total differ from what a header copied
    // from page one would show.
    EXPECT_TRUE(texts.value(1).contains(u"Página 2 de %1"_s.arg(shown->pageCount())));
    for (int i = 1; i <= shown->pageCount(); ++i)
        EXPECT_EQ(testing_pdf::pageImage(shownFile, i, 100), testing_pdf::pageImage(preparedFile, i, 100)) << i;
    for (int i = 0; i < shown->pageCount(); ++i)
        EXPECT_EQ(shown->pageImage(i, 150), prepared->pageImage(i, 150)) << i;
}

TEST_F(ReportTest, PicturesFromAFieldAndFromAFile)
{
    QImage blue(30, 30, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 200));
    const QString blueFile = m_folder.filePath(u"azul.png"_s);
    ASSERT_TRUE(blue.save(blueFile));
    rpt.setOnGetValue([&blueFile](const QString &name, Variant &value) {
        if (name == u"Firma")
            value = Variant(blueFile);
    });

    data::TClientDataSet logos;
    data::TFieldDef def;
    def.name = u"LOGO"_s;
    def.dataType = data::ftBlob;
    logos.FieldDefs() = {def};
    logos.CreateDataSet();
    logos.Append();
    QImage green(40, 20, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        green.save(&buffer, "PNG");
    }
    // The blob travels as a string with one character per byte. Latin-1 maps the bytes 0 to 255 to
    // the same code points, so the first byte of a PNG, 0x89, becomes U+0089 and can be turned
    // back; decoding as UTF-8 would destroy it.
    logos.FieldByName(u"LOGO"_s).setValue(Variant(QString::fromLatin1(png)));
    logos.Post();
    report::TReportDataSet logoSource;
    logoSource.setUserName(u"Logos"_s);
    logoSource.setDataSet(&logos);
    rpt.addDataSet(&logoSource);

    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 30);
    // The picture has the shape of its box, 40 by 20, so its colour reaches the centre that is
    // probed below. The blue one is square in a square box for the same reason.
    auto &fromField = header.add<report::TReportPicture>(u"PicLogo"_s, QRectF(0, 0, 40, 20));
    fromField.dataSet = u"Logos"_s;
    fromField.field = u"LOGO"_s;
    auto &fromFile = header.add<report::TReportPicture>(u"PicFirma"_s, QRectF(50, 0, 20, 20));
    // The file name is an expression like a memo's text; the callback above supplies the path.
    fromFile.fileName = u"[Firma]"_s;
    fromFile.frame = report::TFrame::all(0.5);
    auto &missing = header.add<report::TReportPicture>(u"PicNada"_s, QRectF(0, 22, 20, 5));
    // A file that does not exist raises nothing and leaves its box blank, which the white probe
    // confirms.
    missing.fileName = m_folder.filePath(u"no-existe.png"_s);

    const QImage image = testing_pdf::pageImage(pdf(), 1, 100);
    // Colours as rendered, give or take the PDF's colour conversion.
    const auto near = [&image](double x, double y, const QColor &expected) {
        // Millimetres become pixels at the 100 dpi of the rendering: 30 mm is 30 * 100 / 25.4, or
        // pixel 118.
        const QColor c = image.pixelColor(static_cast<int>(x * 100 / 25.4), static_cast<int>(y * 100 / 25.4));
        return std::abs(c.red() - expected.red()) <= 2 && std::abs(c.green() - expected.green()) <= 2
            && std::abs(c.blue() - expected.blue()) <= 2;
    };
    // The probes are written as margin plus a point within the band: 20 and 60 are the middles of
    // boxes from 0 to 40 and from 50 to 70, and 24 lies within the one from 22 to 27.
    EXPECT_TRUE(near(10 + 20, 10 + 10, QColor(0, 160, 0)));
    EXPECT_TRUE(near(10 + 60, 10 + 10, QColor(0, 0, 200)));
    EXPECT_TRUE(near(10 + 10, 10 + 24, QColor(Qt::white)));
}

// A letter: its body (rich text, taller than a page) in a title band, the
// signature picture in a summary band, header and footer on every page.
TEST_F(ReportTest, LetterOfTitleAndSummaryBands)
{
    QImage ink(20, 10, QImage::Format_RGB32);
    ink.fill(QColor(0, 0, 120));
    const QString signature = m_folder.filePath(u"firma.png"_s);
    ASSERT_TRUE(ink.save(signature));

    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 8);
    header.add<report::TReportMemo>(u"MemMembrete"_s, QRectF(0, 0, 80, 8)).text = u"Membrete"_s;
    report::TReportBand &body = rpt.addBand(report::TBandKind::Title, u"Cuerpo"_s, 5);
    body.stretch = true;
    report::TReportMemo &text = body.add<report::TReportMemo>(u"MemCuerpo"_s, QRectF(0, 0, 80, 5));
    QString paragraphs;
    for (int i = 1; i <= 20; ++i)
        paragraphs += u"<p>Párrafo %1 de la carta.</p>"_s.arg(i);
    text.text = paragraphs;
    // Full HTML is needed for `<p>`; under the simple `html` flag such a tag would print as text.
    text.richText = true;
    text.stretch = true;
    text.font = report::TFont{u"Arial"_s, 10};
    report::TReportBand &closing = rpt.addBand(report::TBandKind::Summary, u"Cierre"_s, 20);
    // The picture must not be cut: if the 20 mm of the band do not fit below the body, it moves to
    // the next page whole.
    closing.allowSplit = false;
    closing.add<report::TReportPicture>(u"PicFirma"_s, QRectF(0, 0, 40, 20)).fileName = signature;
    rpt.addBand(report::TBandKind::PageFooter, u"Pie"_s, 5)
        .add<report::TReportMemo>(u"MemPie"_s, QRectF(0, 0, 80, 5))
        .text = u"Hoja [PAGE#] de [TOTALPAGES#]"_s;

    const QString file = pdf();
    const QStringList pages = testing_pdf::pageTexts(file);
    ASSERT_GE(pages.size(), 2);
    QStringList printed;
    for (int p = 0; p < pages.size(); ++p) {
        QStringList lines = testing_pdf::lines(pages[p]);
        ASSERT_GE(lines.size(), 2);
        // Taking off the first and last line checks header and footer on each page and leaves only
        // the body, so the paragraphs can be compared as one run across the breaks.
        EXPECT_EQ(lines.takeFirst(), u"Membrete"_s);
        EXPECT_EQ(lines.takeLast(), u"Hoja %1 de %2"_s.arg(p + 1).arg(pages.size()));
        printed += lines;
    }
    QStringList expected;
    for (int i = 1; i <= 20; ++i)
        expected.append(u"Párrafo %1 de la carta."_s.arg(i));
    EXPECT_EQ(printed, expected);
    // The signature comes after the body, on the last page.
    const auto &last = page(rpt.PreparedPages()->pageCount() - 1).items;
    // The image must not be null, so a picture item whose file could not be read does not count as
    // the signature.
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const report::TPreparedItem &item) {
        return item.kind == report::TPreparedItem::Kind::Picture && !item.image.isNull();
    }));
}

// Stacked bars scaled to the highest, their notes and labels as text of the
// PDF, the legend's swatches in the series' colours.
TEST_F(ReportTest, ChartStacksItsBarsAndKeepsItsLabelsAsText)
{
    report::TReportBand &title = rpt.addBand(report::TBandKind::Title, u"Grafico"_s, 60);
    report::TReportChart &chart = title.add<report::TReportChart>(u"Grf"_s, QRectF(0, 0, 80, 60));
    const QColor red(200, 0, 0), blue(0, 0, 200);
    chart.series = {{u"rojos"_s, red}, {u"azules"_s, blue}};
    // The values follow the order of `series`: s1 has 2 red and 2 blue, s2 only 1 blue and s3
    // nothing. A value of zero makes no box, so one red and two blue boxes are expected, while s3
    // still prints its label.
    chart.bars = {{u"s1"_s, {2, 2}, u"2/4"_s}, {u"s2"_s, {0, 1}, u"0/1"_s}, {u"s3"_s, {0, 0}, QString()}};
    const QString file = pdf(u"grafico.pdf"_s);

    const QStringList lines = testing_pdf::lines(testing_pdf::pageTexts(file).value(0));
    // The lines are joined because several labels can share one. A count of exactly 1 rules out
    // both a label drawn as shapes and one printed twice.
    for (const QString &label : {u"rojos"_s, u"azules"_s, u"2/4"_s, u"0/1"_s, u"s1"_s, u"s2"_s, u"s3"_s})
        EXPECT_EQ(lines.join(u' ').count(label), 1) << label.toStdString() << ": " << lines.join(u" | ").toStdString();

    // The boxes of the prepared page: the first bar twice as tall as the
    // second's one box, red under blue.
    std::vector<QRectF> reds, blues;
    for (const report::TPreparedItem &item : page(0).items) {
        // The legend's swatches have the same fills, and the width tells them from the bars.
        if (item.fill == red && item.rect.width() > 4)
            reds.push_back(item.rect);
        else if (item.fill == blue && item.rect.width() > 4)
            blues.push_back(item.rect);
    }
    ASSERT_EQ(reds.size(), 1u);
    ASSERT_EQ(blues.size(), 2u);
    EXPECT_NEAR(reds[0].height(), blues[0].height(), 1e-9);
    // blues[0] belongs to s1 and blues[1] to s2, with values of 2 and 1, so the scale shared by
    // the bars makes the first twice as tall.
    EXPECT_NEAR(blues[0].height(), 2 * blues[1].height(), 1e-9);
    // Vertical positions grow downwards, so a red top equal to a blue bottom means that blue sits
    // on red with no gap.
    EXPECT_NEAR(reds[0].top(), blues[0].bottom(), 1e-9);
    // Both bars stand on the same base line, although s2 has no red box under its blue.
    EXPECT_NEAR(reds[0].bottom(), blues[1].bottom(), 1e-9);
    EXPECT_LT(reds[0].top() - blues[0].height(), blues[1].top());

    // Looked at: a red pixel in the middle of the first bar.
    const QImage image = testing_pdf::pageImage(file, 1, 100);
    const QPointF middle = reds[0].center();
    const QColor seen = image.pixelColor(static_cast<int>(middle.x() * 100 / 25.4),
                                         static_cast<int>(middle.y() * 100 / 25.4));
    // The limits are wide because the colour passes through the PDF and its rendering; they only
    // need to tell red from blue and from white.
    EXPECT_GT(seen.red(), 150);
    EXPECT_LT(seen.blue(), 60);
}

// Rich text fetches nothing: an <img> shows only the pictures given with
// the box, whatever file, URL or data it names; on the calling thread and
// on another (Qt reads pictures differently on each).
TEST_F(ReportTest, RichTextShowsOnlyThePicturesGivenWithIt)
{
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    const QString secret = m_folder.filePath(u"secreto.png"_s);
    ASSERT_TRUE(red.save(secret));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));

    report::TReportBand &body = rpt.addBand(report::TBandKind::Title, u"Cuerpo"_s, 60);
    report::TReportMemo &text = body.add<report::TReportMemo>(u"MemCuerpo"_s, QRectF(0, 0, 80, 60));
    // The red picture is named in four ways: by path, by file URL, as a table background and as
    // inline data. Only `sello`, the key under which the green one is inserted below, may show.
    text.text = u"<img src=\""_s + secret + u"\" width=60 height=60><img src=\"file://"_s + secret
        + u"\" width=60 height=60><table background=\""_s + secret
        + u"\"><tr><td width=60 height=60>x</td></tr></table><img src=\"data:image/png;base64,"_s
        + QString::fromLatin1(png.toBase64()) + u"\" width=60 height=60><img src=\"sello\" width=60 height=60>"_s;
    text.richText = true;
    text.images.insert(u"sello"_s, green);

    const auto countOf = [](const QImage &image, const QColor &colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when its three channel differences add up to 20 at most, which
                // allows for the colour conversion: (190, 5, 5) still counts as (200, 0, 0).
                count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                            + std::abs(c.blue() - colour.blue())
                        <= 20
                    ? 1
                    : 0;
            }
        }
        return count;
    };
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "another thread" : "this thread");
        QString file;
        // The lambda prepares the report again as well as writing it, so the second pass does its
        // layout on the other thread too.
        const auto make = [&] { file = pdf(otherThread ? u"hilo.pdf"_s : u"aqui.pdf"_s); };
        if (otherThread) {
            std::thread worker(make);
            // `file` is written by the worker through a reference, so it may be read only after
            // the join.
            worker.join();
        } else {
            make();
        }
        // At 50 dpi the page is about 197 pixels a side, enough to count colours and quick to
        // walk.
        const QImage image = testing_pdf::pageImage(file, 1, 50);
        EXPECT_EQ(countOf(image, QColor(200, 0, 0)), 0) << "a picture that was not given shows";
        EXPECT_GT(countOf(image, QColor(0, 160, 0)), 100) << "the given picture is missing";
    }
}

// Lengths past a page (Qt's fixed-point layout never ends on them) are cut
// before anything is laid out: the text is laid out, in bounded time.
TEST_F(ReportTest, RichTextLengthsPastAPageAreCutToIt)
{
    report::TReportBand &body = rpt.addBand(report::TBandKind::Title, u"Cuerpo"_s, 5);
    body.stretch = true;
    report::TReportMemo &text = body.add<report::TReportMemo>(u"MemCuerpo"_s, QRectF(0, 0, 80, 5));
    text.stretch = true;
    text.richText = true;
    // An image height, a cell padding, a paragraph margin and a font size are each far too large.
    // `fin` comes last, so finding it shows that the layout got past all of them.
    text.text = u"<img width=10 height=10000000><table cellpadding=100000000><tr><td>celda</td></tr></table>"
                u"<p style=\"margin-top: 100000000px; font-size: 100000pt\">fin</p>"_s;
    // A minute is ample for this text; should preparing take longer, EReportTimeout fails the
    // test.
    rpt.deadline = QDeadlineTimer(60000);
    rpt.PrepareReport();
    QString all;
    // The bar keeps the pages apart, so that `fin` is not found in letters joined across a page
    // break.
    for (int i = 0; i < rpt.PreparedPages()->pageCount(); ++i)
        all += rpt.PreparedPages()->pageText(i) + u'|';
    EXPECT_TRUE(all.contains(u"fin"_s)) << all.toStdString();
    // Without the cut, the image's height alone would take thousands of pages with 80 mm of body.
    EXPECT_LE(rpt.PreparedPages()->pageCount(), 20);
}

// Preparing and painting stop, raising EReportTimeout, once the deadline
// has passed.
TEST_F(ReportTest, ADeadlineThatPassesStopsTheReport)
{
    report::TReportBand &body = rpt.addBand(report::TBandKind::Title, u"Cuerpo"_s, 5);
    body.stretch = true;
    report::TReportMemo &text = body.add<report::TReportMemo>(u"MemCuerpo"_s, QRectF(0, 0, 80, 5));
    text.stretch = true;
    text.text = QStringList(200, u"Un renglón de la carta."_s).join(u'\n');
    // A timer of 0 has already expired, so the outcome does not depend on how fast the machine is.
    rpt.deadline = QDeadlineTimer(0);
    EXPECT_THROW(rpt.PrepareReport(), report::EReportTimeout);
    // The same report is prepared again after the exception, which shows that a timeout leaves it
    // usable.
    rpt.deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    rpt.PrepareReport();
    // The prepared pages are handed out as const, so a copy is made to give them a deadline of
    // their own. Painting checks that one, while the report's is by now without limit.
    QSharedPointer<report::TPreparedReport> late(new report::TPreparedReport(*rpt.PreparedPages()));
    late->deadline = QDeadlineTimer(0);
    EXPECT_THROW(late->toPdf(), report::EReportTimeout);
    // The 200 lines fill more than one page, so the report had real work to stop.
    EXPECT_GT(rpt.PreparedPages()->pageCount(), 1);
}

// The page size is checked on the file as printed: 100 mm at 72 dpi are 283.46 pixels, hence 283 a
// side.
TEST_F(ReportTest, PrintsOnAPrinter)
{
    addRows({u"impreso"_s});
    dataBand();
    rpt.PrepareReport();
    QPrinter printer(QPrinter::HighResolution);
    // Writing to a PDF file needs no printer on the machine and gives a result that can be read
    // back.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = m_folder.filePath(u"impresora.pdf"_s);
    printer.setOutputFileName(file);
    // Prints the pages already prepared, so PrepareReport has to come first.
    rpt.Print(printer);
    EXPECT_EQ(testing_pdf::pageCount(file), 1);
    EXPECT_EQ(testing_pdf::lines(testing_pdf::pageTexts(file).value(0)), QStringList{u"impreso"_s});
    // The page is the template's, whatever the printer had.
    EXPECT_EQ(testing_pdf::pageImage(file, 1, 72).size(), QSize(283, 283));
}

TEST_F(ReportTest, ClosedDataSetPrintsNoRowsAndAnUnwritableFileRaises)
{
    dataBand();
    // SetUp leaves the dataset open, so it is closed here after the band is tied to it. A closed
    // dataset counts as one without rows and still gives one page, with nothing on it.
    rows.Close();
    rpt.PrepareReport();
    EXPECT_EQ(rpt.PreparedPages()->pageCount(), 1);
    EXPECT_TRUE(page(0).items.empty());
    // The folders in this path were not made and the export does not create them. The pages are
    // prepared by now, so the exception comes from writing the file.
    EXPECT_THROW(rpt.ExportToPdf(m_folder.filePath(u"no/existe/r.pdf"_s)), rtl::EInOutError);
}

} // namespace
