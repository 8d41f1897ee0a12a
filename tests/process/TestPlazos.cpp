// "Plazos de Preaviso" from the process form: its button (Alt+Z) opens the
// report of the company on screen in the preview area, over a demo database
// with its history of notices, logged in to the server class in-process, on
// every backend. With ZELMAR_SCREENSHOT_DIR set it saves the first page
// there (plazos-preaviso.png) and the window with the report and its
// constancia's choice (plazos-ventana.png).

#include "process/DNmCcont.h"
#include "process/RptPlazos.h"
#include "process/UNmCcont.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/process/ModuleFixture.h"
#include "tests/common/TestMessageBoxes.h"

#include "appserver/VIrAraduServer.h"
#include "library/UGnLibre.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/Application.h"
#include "progress/UEstProc.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_env::ScopedMessageBoxes;

namespace {

// Drives the real form with keys and clicks and compares what the preview prints with a list asked
// of the server separately, so the expected states do not come from the form or its report.
class PlazosWindowTest : public testing_process::ModuleTest<TFrmNmCcont>
{
protected:
    void SetUp() override
    {
        // Set before createDatabase, which builds the demo data with the notices these tests need.
        database().setNoticeHistory(true, 300);
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        const appserver::ServerConfig config = database().serverConfig();
        suite::SDCOMConnection::setLocalServerFactory(
            [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
        // The session is for company 1, the same one serverStates asks about; the two have to
        // agree for the comparisons to mean anything.
        testing_process::setLocalSession(u"1"_s);
    }

    // Employee code → state, as the server gives the list.
    std::map<QString, QString> serverStates(int horizon)
    {
        // A server object of its own, apart from the one the form gets from the factory, so it
        // needs its own login.
        appserver::VIrAraduServer server(database().serverConfig());
        EXPECT_EQ(programLogin(server), 0);
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
        params.CreateParam(data::ftInteger, u"PIN_DIA_HORI"_s, data::ptInput).setAsInteger(horizon);
        const data::DataPacket packet = server.GetRecords(u"DtsPNmPlazo"_s, QString(), params);
        std::map<QString, QString> states;
        // Column 0 is the employee code and column 13 the state. Both are read by position, so a
        // change in the provider's column order has to be followed here.
        for (const data::RecordValues &row : packet.rows)
            states[QString::number(row.at(0).toInteger())] = row.at(13).toString();
        return states;
    }

    // The text of all pages joined by line breaks, or an empty string while the preview has no
    // pages. That makes it usable inside a wait, before the report is ready.
    QString previewText() const
    {
        QStringList pages;
        const auto prepared = m_form->RptPreview->pages();
        for (int i = 0; prepared && i < prepared->pageCount(); ++i)
            pages.append(prepared->pageText(i));
        return pages.join(u"\n"_s);
    }
};

// Opens the report with the shortcut at the default horizon, checks its text and chart, then opens
// it again with the button and a shorter horizon.
TEST_P(PlazosWindowTest, AltZShowsTheCompanysDeadlinesInThePreviewArea)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = *m_form;
    ScopedMessageBoxes boxes(1);
    // The horizon the form starts with; the expected list below is requested with the same 60
    // days.
    EXPECT_EQ(f.SpnHorizonte->value(), 60);
    EXPECT_TRUE(f.BitBtnPlazos->isEnabled());

    QTest::keyClick(&f, Qt::Key_Z, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.PnlPreview->isVisible(); })) << "the preview did not show";
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_NE(f.RptPreview->pages(), nullptr);
    const QString first = f.RptPreview->pages()->pageText(0);
    EXPECT_TRUE(first.contains(u"Plazos de Preaviso"_s)) << first.toStdString();

    const std::map<QString, QString> expected = serverStates(60);
    std::map<QString, int> counts;
    for (const auto &[code, state] : expected)
        ++counts[state];
    // All six states must occur in the demo data, otherwise the checks of the summary and of the
    // bar colours would leave some of them untested.
    ASSERT_EQ(counts.size(), 6u);
    const QString text = previewText();
    // Each employee code must be printed once over all the pages, which catches both a dropped row
    // and a repeated one.
    for (const auto &[code, state] : expected)
        EXPECT_EQ(text.count(code), 1) << code.toStdString();
    // The totals are looked for on the first page only, in the form of the state's name, a colon
    // and its count.
    for (const auto &[state, count] : counts)
        EXPECT_TRUE(first.contains(state + u": "_s + QString::number(count))) << state.toStdString();

    // Saves the picture only when the variable names a folder; an ordinary run writes nothing.
    if (const QString folder = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR"); !folder.isEmpty())
        f.RptPreview->pages()->pageImage(0, 100).save(QDir(folder).filePath(u"plazos-preaviso.png"_s));

    // The chart's bars carry the states' colours.
    const QImage page = f.RptPreview->pages()->pageImage(0, 50);
    // Counts pixels by colour. The mask drops the alpha byte on both sides of the comparison,
    // leaving just red, green and blue.
    std::map<QRgb, int> colours;
    // Only the upper half of the page is scanned, so the chart has to be there for its colours to
    // be found.
    for (int y = 0; y < page.height() / 2; ++y) {
        for (int x = 0; x < page.width(); ++x)
            ++colours[page.pixel(x, y) & 0xFFFFFF];
    }
    // More than 20 pixels of the exact colour are required for each state, so a few stray dots are
    // not taken for a bar.
    for (const TRptPlazos::Estado &e : TRptPlazos::Estados())
        EXPECT_GT(colours[e.color.rgb() & 0xFFFFFF], 20) << e.texto.toStdString();

    // Another horizon, read anew.
    f.RptPreview->closeRequested();
    // The preview must be seen to close first. Otherwise the next wait would be met at once by the
    // old report still on screen.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.PnlPreview->isVisible(); }));
    f.SpnHorizonte->setValue(20);
    QTest::mouseClick(f.BitBtnPlazos, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.PnlPreview->isVisible(); }));
    const std::map<QString, QString> fewer = serverStates(20);
    // The shorter horizon has to give fewer contracts, or the total checked next could just as
    // well come from the first report.
    EXPECT_LT(fewer.size(), expected.size());
    EXPECT_TRUE(f.RptPreview->pages()->pageText(0).contains(u"Contratos: "_s + QString::number(fewer.size())));
}

// From the report's contracts, Alt+N shows the chosen one's constancia in
// the same preview area.
TEST_P(PlazosWindowTest, AltNShowsTheConstanciaOfTheContractChosenFromThePlazos)
{
    ASSERT_NO_FATAL_FAILURE(openForm());
    TFrmNmCcont &f = *m_form;
    ScopedMessageBoxes boxes(1);
    EXPECT_FALSE(f.BitBtnConstancia->isEnabled()) << "nothing to choose before the report";
    QTest::keyClick(&f, Qt::Key_Z, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.PnlPreview->isVisible(); }));
    const std::map<QString, QString> expected = serverStates(60);
    // The list offers one entry for each contract of the report, so its length must match the
    // server's answer for the same horizon.
    ASSERT_EQ(f.CmbConstancia->count(), static_cast<int>(expected.size()));
    int inTime = -1;
    // Stops at the first entry with this ending; inTime stays -1 when there is none, and the
    // assertion after the loop catches that.
    for (int i = 0; i < f.CmbConstancia->count() && inTime < 0; ++i) {
        if (f.CmbConstancia->itemText(i).endsWith(u"(preavisado a tiempo)"_s))
            inTime = i;
    }
    ASSERT_GE(inTime, 0);
    f.CmbConstancia->setCurrentIndex(inTime);
    // The entry carries two texts: the first is looked for followed by a blank, the second as the
    // contract number, so both positions matter.
    const QStringList chosen = f.CmbConstancia->currentData().toStringList();
    ASSERT_EQ(chosen.size(), 2);
    // Chosen and asked for in the preview's own tool bar, over the report.
    ASSERT_TRUE(f.CmbConstancia->isVisible());
    // Taken before Alt+N, while the report is still behind the chosen entry.
    if (const QString folder = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR"); !folder.isEmpty())
        f.grab().save(QDir(folder).filePath(u"plazos-ventana.png"_s));
    QTest::keyClick(&f, Qt::Key_N, Qt::AltModifier);
    // The preview area is already visible with the report, so waiting for visibility would prove
    // nothing; the wait looks for the new document's title instead.
    ASSERT_TRUE(QTest::qWaitFor([this] { return previewText().contains(u"Constancia de Preaviso"_s); }))
        << "the constancia did not show";
    EXPECT_TRUE(boxes.shown.empty());
    const QString text = previewText();
    EXPECT_TRUE(text.contains(u"Constancia de Preaviso"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(chosen.at(0) + u' ')) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Contrato "_s + chosen.at(1) + u" a término fijo"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Estado: preavisado a tiempo"_s)) << text.toStdString();
    // Only the beginning is checked, since the total that follows depends on how many messages the
    // chosen contract has.
    EXPECT_TRUE(text.contains(u"Mensaje 1 de "_s)) << text.toStdString();
}

// Runs both window tests once for each backend.
INSTANTIATE_TEST_SUITE_P(Backends, PlazosWindowTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
