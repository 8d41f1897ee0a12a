// The report preview driven through its controls.

#include "platform/report/Report.h"

#include "tests/common/PdfTools.h"
#include "tests/common/TestMessageBoxes.h"

#include "platform/data/ClientDataSet.h"
#include "platform/ui/Application.h"
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds the fixture that the preview tests share: a small three-page report, its in-memory rows
// and a visible preview already showing it. The tests then work the preview's own controls by
// object name and read the outcome back from the preview, so a renamed control or item text breaks
// them.
class ReportPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no export runs without a folder
        // to write to.
        ASSERT_TRUE(m_folder.isValid());
        rpt.setObjectName(u"RptPrueba"_s);
        // Sizes are in millimetres. Less the margins, 60 leaves a height of 40, which the 8 of the
        // header and the 30 of one row nearly fill.
        rpt.paperSize = QSizeF(100, 60);
        rpt.margins = QMarginsF(10, 10, 10, 10);
        // One page per value of the callback's "Pagina": three pages, each
        // named in its header, "Texto página 2" only on the second.
        report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 8);
        header.add<report::TReportMemo>(u"MemTitulo"_s, QRectF(0, 0, 80, 8)).text = u"Texto página [PAGE#]"_s;
        // The field must be defined before CreateDataSet, which builds the empty table that the
        // loop then fills.
        rows.FieldDefs() = {field()};
        rows.CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            rows.Append();
            rows.FieldByName(u"TXT"_s).setAsString(u"fila %1"_s.arg(i));
            rows.Post();
        }
        // This name ties the parts together: the band's dataSet and the memo's [Filas.TXT] both
        // refer to the source by it.
        source.setUserName(u"Filas"_s);
        source.setDataSet(&rows);
        rpt.addDataSet(&source);
        report::TReportBand &band = rpt.addBand(report::TBandKind::MasterData, u"Datos"_s, 30);
        band.dataSet = u"Filas"_s;
        // After one row only 2 mm of the page remain (40 - 8 - 30). As the band may not split, the
        // next row moves whole to a new page, and three rows give three pages.
        band.allowSplit = false;
        band.add<report::TReportMemo>(u"MemFila"_s, QRectF(0, 0, 80, 30)).text = u"[Filas.TXT]"_s;

        // The zoom tests depend on this size: a page at 200 % is about 756 pixels wide, just under
        // 800, so the fit to width still comes out larger.
        preview.resize(800, 600);
        // The preview has to be attached before ShowReport, since a report without one opens a
        // window of its own.
        rpt.setPreview(&preview);
        preview.show();
        rpt.ShowReport();
    }

    static data::TFieldDef field()
    {
        data::TFieldDef def;
        def.name = u"TXT"_s;
        def.dataType = data::ftString;
        def.size = 20;
        return def;
    }

    template<typename T>
    T *control(const QString &name)
    {
        // Matches both the type and the object name. The check is a non-fatal EXPECT because
        // gtest's ASSERT macros cannot be used in a function that returns a value, so a missing
        // control is reported and null is returned.
        T *found = preview.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void click(const QString &button) { QTest::mouseClick(control<QToolButton>(button), Qt::LeftButton); }

    // Members are destroyed in reverse order, so the rows outlive the source that points to them,
    // and the source outlives the report it was added to.
    QTemporaryDir m_folder;
    data::TClientDataSet rows;
    report::TReportDataSet source;
    report::TReport rpt;
    report::TReportPreview preview;
};

TEST_F(ReportPreviewTest, PageNavigation)
{
    ASSERT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.currentPage(), 1);
    EXPECT_EQ(control<QLabel>(u"LblPaginas"_s)->text(), u"de 3"_s);
    EXPECT_FALSE(control<QToolButton>(u"BtnAnterior"_s)->isEnabled());

    click(u"BtnSiguiente"_s);
    EXPECT_EQ(preview.currentPage(), 2);
    EXPECT_EQ(control<QSpinBox>(u"SpnPagina"_s)->value(), 2);
    click(u"BtnUltima"_s);
    EXPECT_EQ(preview.currentPage(), 3);
    EXPECT_FALSE(control<QToolButton>(u"BtnSiguiente"_s)->isEnabled());
    click(u"BtnPrimera"_s);
    EXPECT_EQ(preview.currentPage(), 1);
    // Setting the value in code must turn the page just as the buttons do. The click that follows
    // then goes from 3 back to 2.
    control<QSpinBox>(u"SpnPagina"_s)->setValue(3);
    EXPECT_EQ(preview.currentPage(), 3);
    click(u"BtnAnterior"_s);
    EXPECT_EQ(preview.currentPage(), 2);
}

TEST_F(ReportPreviewTest, ZoomScalesThePage)
{
    QComboBox *zoom = control<QComboBox>(u"CmbZoom"_s);
    // A report opens at the page's width.
    EXPECT_EQ(zoom->currentText(), u"Ancho de página"_s);
    zoom->setCurrentIndex(zoom->findText(u"100 %"_s));
    // The device-independent size takes out the screen's pixel ratio, so the expected widths hold
    // on high-density displays too.
    const QSize normal = preview.renderedPage().deviceIndependentSize().toSize();
    // 100 mm at 96 dpi.
    EXPECT_NEAR(normal.width(), 378, 1);
    zoom->setCurrentIndex(zoom->findText(u"200 %"_s));
    const QSize doubled = preview.renderedPage().deviceIndependentSize().toSize();
    // Each width is rounded to whole pixels on its own, hence the tolerance of 2.
    EXPECT_NEAR(doubled.width(), 2 * normal.width(), 2);
    EXPECT_DOUBLE_EQ(preview.zoom(), 2.0);

    zoom->setCurrentIndex(zoom->findText(u"Ancho de página"_s));
    const QSize wide = preview.renderedPage().deviceIndependentSize().toSize();
    EXPECT_GT(wide.width(), doubled.width());
    EXPECT_LE(wide.width(), preview.width());

    // Set from outside, the box follows.
    preview.setZoom(1.25);
    EXPECT_EQ(zoom->currentText(), u"125 %"_s);
    preview.zoomToWholePage();
    EXPECT_EQ(zoom->currentText(), u"Página completa"_s);
    EXPECT_LE(preview.renderedPage().deviceIndependentSize().height(), preview.height());
}

TEST_F(ReportPreviewTest, SearchFindsATextOnTheSecondPage)
{
    QLineEdit *search = control<QLineEdit>(u"EdtBuscar"_s);
    // The case differs from the page's "Texto página 2" on purpose, accented letter included: the
    // search must ignore it.
    search->setText(u"texto PÁGINA 2"_s);
    click(u"BtnBuscar"_s);
    EXPECT_EQ(preview.currentPage(), 2);
    ASSERT_EQ(preview.marked().size(), 1u);
    // The mark shows on the page.
    const QImage shown = preview.renderedPage();
    // Pages count from zero, so pages[1] is the second one. The mark is an index into that page's
    // items.
    const report::TPreparedItem &box = preview.pages()->pages[1].items[static_cast<std::size_t>(preview.marked()[0])];
    // Pixels per millimetre: the image's real pixel width over the paper's 100 mm.
    const double scale = shown.width() / 100.0;
    // Samples 1 mm inside the box's right edge at mid-height. The memo is 80 mm wide and its text
    // short, so the colour there comes from the mark rather than from a letter.
    const QColor marked = shown.pixelColor(static_cast<int>((box.rect.right() - 1) * scale),
                                           static_cast<int>(box.rect.center().y() * scale));
    EXPECT_NE(marked, QColor(Qt::white));

    // The next match of "fila" after page 2's is on page 3, then back to 1.
    search->setText(u"fila"_s);
    // A new text is looked for from the current page on, so the first click stays on page 2.
    click(u"BtnBuscar"_s);
    EXPECT_EQ(preview.currentPage(), 2);
    click(u"BtnBuscar"_s);
    EXPECT_EQ(preview.currentPage(), 3);
    click(u"BtnBuscar"_s);
    EXPECT_EQ(preview.currentPage(), 1);

    search->setText(u"no está"_s);
    // Return in the box searches like the button. With no match the page stays where it was and
    // the old mark goes.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(preview.currentPage(), 1);
    EXPECT_TRUE(preview.marked().empty());
}

TEST_F(ReportPreviewTest, ExportToPdfWritesThePreparedPages)
{
    const QString file = m_folder.filePath(u"vista.pdf"_s);
    // The provider stands in for the file dialog. It captures a local by reference, so it may only
    // be called while this test runs.
    preview.setSaveFileNameProvider([&file](const QString &) { return file; });
    click(u"BtnExportar"_s);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(testing_pdf::pageCount(file), 3);
    EXPECT_TRUE(testing_pdf::pageTexts(file).value(1).contains(u"Texto página 2"_s));

    // Cancelled: nothing is written.
    preview.setSaveFileNameProvider([](const QString &) { return QString(); });
    // Removing the first export first means that a file found afterwards could only come from the
    // cancelled one.
    QFile::remove(file);
    click(u"BtnExportar"_s);
    EXPECT_FALSE(QFile::exists(file));
}

// The next report shows without the last one's search (its text, its red
// "not found") and at the page's width, whatever zoom the last one had.
TEST_F(ReportPreviewTest, EachReportOpensCleanAtPageWidth)
{
    auto *search = control<QLineEdit>(u"EdtBuscar"_s);
    QComboBox *zoom = control<QComboBox>(u"CmbZoom"_s);
    search->setText(u"no está"_s);
    QTest::keyClick(search, Qt::Key_Return);
    // Makes sure the failed search did style the box; otherwise finding the style empty later
    // would prove nothing.
    ASSERT_FALSE(search->styleSheet().isEmpty());
    zoom->setCurrentIndex(zoom->findText(u"200 %"_s));

    rpt.ShowReport();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(search->styleSheet().isEmpty());
    EXPECT_TRUE(preview.marked().empty());
    EXPECT_EQ(zoom->currentText(), u"Ancho de página"_s);
    const int width = preview.renderedPage().deviceIndependentSize().toSize().width();
    EXPECT_LE(width, preview.width());
    // With the preview 800 wide this asks for more than 600, which rules out a page left at 100 %
    // (378).
    EXPECT_GT(width, preview.width() * 3 / 4);
}

// "Exportar a PDF" suggests the report's name in the export folder (made
// for the owner alone) and writes "name.pdf" for a name typed without it,
// readable by the owner only.
TEST_F(ReportPreviewTest, ExportSuggestsANameAndAddsTheExtension)
{
    const QString folder = m_folder.filePath(u"Reportes"_s);
    preview.setExportFolder(folder);
    rpt.exportFileName = u"Errores-1-2027-01-04.pdf"_s;
    QString suggested;
    const QString typed = m_folder.filePath(u"mi reporte"_s);
    preview.setSaveFileNameProvider([&](const QString &offered) {
        suggested = offered;
        return typed;
    });
    click(u"BtnExportar"_s);
    // The report's name already ends in ".pdf", and the extension must not be added twice.
    EXPECT_EQ(suggested, folder + u"/Errores-1-2027-01-04.pdf"_s);
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteGroup), 0);
    ASSERT_TRUE(QFile::exists(typed + u".pdf"_s));
    EXPECT_FALSE(QFile::exists(typed));
    EXPECT_EQ(testing_pdf::pageCount(typed + u".pdf"_s), 3);
    // Qt reports the current user's rights next to the owner's. The User flags are masked out so
    // that the comparison is exact: owner read and write, nothing for group or others.
    EXPECT_EQ(QFile::permissions(typed + u".pdf"_s) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);

    // Without a folder of its own: the user's documents; without a name, the report's.
    preview.setExportFolder(QString());
    // With the export name empty, the suggestion falls back to the object name given in SetUp.
    rpt.exportFileName.clear();
    EXPECT_TRUE(preview.suggestedExportPath().endsWith(u"/RptPrueba.pdf"_s))
        << preview.suggestedExportPath().toStdString();
}

TEST_F(ReportPreviewTest, PrintWithoutADefaultPrinterSaysSo)
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer; the test would print on it";
    // Must exist before the click: it answers the message box with IDOK and records it, so the
    // test does not wait for a user.
    testing_env::ScopedMessageBoxes boxes(IDOK);
    click(u"BtnImprimir"_s);
    // Fatal, because the next line reads the first box.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"No hay una impresora predeterminada."_s);
}

TEST(ReportPreviewWindow, AReportWithoutAPreviewShowsItsOwnWindow)
{
    report::TReport rpt;
    rpt.setObjectName(u"RptSolo"_s);
    rpt.addBand(report::TBandKind::PageHeader, u"Cabecera"_s, 10)
        .add<report::TReportMemo>(u"MemTitulo"_s, QRectF(0, 0, 50, 10))
        .text = u"sola"_s;
    rpt.ShowReport();
    ASSERT_NE(rpt.PreviewWindow(), nullptr);
    EXPECT_TRUE(rpt.PreviewWindow()->isVisible());
    auto *own = rpt.PreviewWindow()->findChild<report::TReportPreview *>();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->pageCount(), 1);
    // Closing only hides the window: the report still returns it afterwards, and the last check
    // relies on that.
    QTest::mouseClick(own->findChild<QToolButton *>(u"BtnCerrar"_s), Qt::LeftButton);
    EXPECT_FALSE(rpt.PreviewWindow()->isVisible());
}

} // namespace
