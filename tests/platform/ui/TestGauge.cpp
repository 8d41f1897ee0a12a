// The gauge: percentages clamped, Windows colour values, the drawn bar, painted before the setter returns.
#include "platform/ui/Gauge.h"

#include <QEvent>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;
using ui::TGauge;

namespace {

// One range and position with the percentage expected for it.
struct PercentCase
{
    const char *name;
    std::int32_t minValue;
    std::int32_t maxValue;
    std::int32_t progress;
    int percent;
};

class GaugePercent : public ::testing::TestWithParam<PercentCase>
{
};

TEST_P(GaugePercent, TruncatesAndClampsWhileProgressKeepsItsValue)
{
    const PercentCase &c = GetParam();
    TGauge gauge;
    gauge.setMaxValue(c.maxValue);
    gauge.setMinValue(c.minValue);
    gauge.setProgress(c.progress);
    EXPECT_EQ(gauge.PercentDone(), c.percent);
    // The clamping applies to the percentage alone: with maximum 10 and progress 12, PercentDone
    // gives 100 while Progress still returns 12.
    EXPECT_EQ(gauge.Progress(), c.progress);
}

// The span between these two limits is 4294967295, more than 32 bits with a sign can hold, so the
// percentage needs wider arithmetic. Progress 0 lies 2147483648 above the minimum, which truncates
// to 50.
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Gauge, GaugePercent,
    ::testing::Values(
        PercentCase{"empty_range", 0, 0, 0, 0},
        PercentCase{"start", 0, 10, 0, 0},
        PercentCase{"one_third_truncated", 0, 3, 1, 33},
        PercentCase{"two_thirds_truncated", 0, 3, 2, 66},
        PercentCase{"full", 0, 25, 25, 100},
        PercentCase{"beyond_maximum", 0, 10, 12, 100},
        PercentCase{"below_minimum", 10, 20, 5, 0},
        PercentCase{"offset_range", 50, 150, 100, 50},
        PercentCase{"maximum_below_minimum", 10, 5, 7, 0},
        PercentCase{"whole_32_bit_range", kMin32, kMax32, 0, 50}),
    [](const ::testing::TestParamInfo<PercentCase> &row) { return std::string(row.param.name); });
// clang-format on

TEST(GaugeColor, WindowsValueIsRedPlus256GreenPlus65536Blue)
{
    EXPECT_EQ(ui::rgbColor(0, 255, 0), ui::clLime);
    EXPECT_EQ(ui::rgbColor(51, 204, 0), 51 + 256 * 204);
    EXPECT_EQ(ui::rgbColor(1, 2, 3), 1 + 256 * 2 + 65536 * 3);
    // Parts are taken modulo 256.
    EXPECT_EQ(ui::rgbColor(266, -1, 0), 10 + 256 * 255);

    TGauge gauge;
    // The colour is set in one form and read in the other, in both directions. Red sits in the
    // lowest byte, so pure red is 255, while pure blue is 65536 * 255.
    gauge.setForeColor(ui::rgbColor(51, 204, 0));
    EXPECT_EQ(gauge.foreQColor(), QColor(51, 204, 0));
    gauge.setForeQColor(QColor(255, 0, 0));
    EXPECT_EQ(gauge.ForeColor(), 255);
    gauge.setBackQColor(QColor(0, 0, 255));
    EXPECT_EQ(gauge.BackColor(), 65536 * 255);
    EXPECT_EQ(ui::toQColor(gauge.BackColor()), QColor(0, 0, 255));
}

// A 200 x 20 gauge has a one-pixel border, so the bar spans x = 1..198.
QImage drawn(TGauge &gauge)
{
    // The size is fixed before grabbing because the pixel positions in the tests are worked out
    // for it.
    gauge.resize(200, 20);
    return gauge.grab().toImage();
}

TEST(GaugeDrawing, FilledPartInForeColorRestInBackColor)
{
    TGauge gauge;
    gauge.setMaxValue(100);
    // 75 percent of the 198 pixels inside the border is 148.5, so the fill ends near x = 149. The
    // samples at 145 and 155 lie on either side with room for rounding.
    gauge.setProgress(75);
    gauge.setForeColor(ui::clLime);
    const QImage image = drawn(gauge);
    EXPECT_EQ(image.pixelColor(2, 10), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(145, 4), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(155, 4), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(197, 10), QColor(Qt::white));

    // The percentage is drawn in the middle: some pixel there is neither.
    bool text = false;
    // At 75 percent this box lies wholly within the filled part, so a pixel that is neither lime
    // nor white must belong to the text. The search stops at the first one.
    for (int x = 80; x < 120 && !text; ++x) {
        for (int y = 3; y < 17 && !text; ++y) {
            const QColor c = image.pixelColor(x, y);
            text = c != QColor(0, 255, 0) && c != QColor(Qt::white);
        }
    }
    EXPECT_TRUE(text);
}

TEST(GaugeDrawing, ProgressBeyondMaximumDrawsAFullBar)
{
    TGauge gauge;
    // Without the text, the sample in the middle at x = 100 cannot land on a digit.
    gauge.setShowText(false);
    gauge.setMaxValue(10);
    gauge.setProgress(12);
    gauge.setForeColor(ui::rgbColor(255, 0, 0));
    const QImage image = drawn(gauge);
    for (const int x : {1, 100, 198})
        EXPECT_EQ(image.pixelColor(x, 10), QColor(255, 0, 0)) << "x = " << x;
}

TEST(GaugeDrawing, NothingFilledAtZero)
{
    TGauge gauge;
    gauge.setShowText(false);
    gauge.setForeColor(ui::clLime);
    const QImage image = drawn(gauge);
    EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(198, 10), QColor(Qt::white));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // The base class returns false, so the event goes on to the gauge and is painted as usual.
        return QObject::eventFilter(watched, event);
    }
};

TEST(GaugeDrawing, SetProgressPaintsBeforeReturning)
{
    TGauge gauge;
    gauge.resize(200, 20);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    // Deals with paints still pending from showing the window before the counter is installed, so
    // that the counts below belong to the setters.
    QCoreApplication::processEvents();
    PaintCounter counter;
    gauge.installEventFilter(&counter);

    // No event loop runs between the calls, as in the caller's busy loop.
    gauge.setProgress(40);
    EXPECT_EQ(counter.count, 1);
    // Setting the same value again must not paint, so the count stays at 1. A new colour does
    // paint at once.
    gauge.setProgress(40);
    EXPECT_EQ(counter.count, 1);
    gauge.setForeColor(ui::rgbColor(51, 255, 0));
    EXPECT_EQ(counter.count, 2);
}

} // namespace
