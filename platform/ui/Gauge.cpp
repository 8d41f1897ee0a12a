// The gauge's drawing: the filled part, the percentage in a colour that stays readable, repainted at once.
#include "Gauge.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

// The percentage must stay readable whatever colours the caller gives the
// bar (the progress monitor runs it from green through red to black).
QColor contrastingText(const QColor &background)
{
    // The weights add up to 1000, so the result stays within 0..255. Pure red gives 76 and takes
    // white text, pure green gives 149 and takes black.
    const int luma = (background.red() * 299 + background.green() * 587 + background.blue() * 114) / 1000;
    return luma < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

TGauge::TGauge(QWidget *parent)
    : QWidget(parent)
{
    // Qt no longer erases the background before painting, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TGauge::changed()
{
    // repaint() draws now; update() would wait for the event loop, which a
    // busy caller does not run.
    repaint();
}

void TGauge::setMinValue(std::int32_t value)
{
    // Each change paints synchronously, so an unchanged value returns early to spare a busy loop
    // the cost. The other setters do the same.
    if (value == m_minValue)
        return;
    m_minValue = value;
    changed();
}

void TGauge::setMaxValue(std::int32_t value)
{
    if (value == m_maxValue)
        return;
    m_maxValue = value;
    changed();
}

void TGauge::setProgress(std::int32_t value)
{
    if (value == m_progress)
        return;
    m_progress = value;
    changed();
}

void TGauge::AddProgress(std::int32_t delta)
{
    // Added as unsigned because signed overflow is undefined: 2147483647 plus 1 becomes
    // -2147483648.
    setProgress(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_progress) + static_cast<std::uint32_t>(delta)));
}

void TGauge::setForeColor(TColor color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    changed();
}

void TGauge::setBackColor(TColor color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    changed();
}

void TGauge::setShowText(bool show)
{
    if (show == m_showText)
        return;
    m_showText = show;
    changed();
}

int TGauge::PercentDone() const
{
    // The difference of two 32-bit limits may need 33 bits, hence the 64-bit arithmetic.
    const std::int64_t span = std::int64_t{m_maxValue} - m_minValue;
    if (span <= 0)
        return 0;
    const std::int64_t done = std::clamp<std::int64_t>(std::int64_t{m_progress} - m_minValue, 0, span);
    // With limits 10 and 60, progress 35 is 25 of 50, so 50. Truncation keeps 199 of 200 at 99,
    // and 100 appears only at the maximum.
    return static_cast<int>(done * 100 / span);
}

QSize TGauge::sizeHint() const
{
    return QSize(150, fontMetrics().height() + 4);
}

QSize TGauge::minimumSizeHint() const
{
    return QSize(20, fontMetrics().height() + 2);
}

void TGauge::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    const QRect outer = rect();
    // Fills everything, and the later fills leave its outermost pixel visible as the border.
    painter.fillRect(outer, palette().color(QPalette::Mid));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    if (inner.isEmpty())
        return;
    painter.fillRect(inner, backQColor());

    const int percent = PercentDone();
    // Follows the whole percent, so bar and text agree: 33 percent of 148 pixels is 48.
    const int filledWidth = static_cast<int>(std::int64_t{inner.width()} * percent / 100);
    const QRect filled(inner.left(), inner.top(), filledWidth, inner.height());
    if (filledWidth > 0)
        painter.fillRect(filled, foreQColor());

    if (!m_showText)
        return;
    const QString text = QString::number(percent) % u'%';
    painter.setFont(font());
    // The text is drawn twice at the same position, clipped first to the empty part and then to
    // the filled part, so a digit crossing the edge changes colour there.
    painter.setClipRect(inner.adjusted(filledWidth, 0, 0, 0));
    painter.setPen(contrastingText(backQColor()));
    painter.drawText(inner, Qt::AlignCenter, text);
    if (filledWidth > 0) {
        painter.setClipRect(filled);
        painter.setPen(contrastingText(foreQColor()));
        painter.drawText(inner, Qt::AlignCenter, text);
    }
}

} // namespace ui
