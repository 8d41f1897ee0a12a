// TGauge, the platform's progress bar that repaints at once so it moves while its caller is busy.
#pragma once

#include "Colors.h"

#include <QWidget>

#include <cstdint>

namespace ui {

// The platform's sample gauge: a horizontal bar filled from the left in
// ForeColor over BackColor, with the percentage centred on it.
//
// Every setter that changes what the gauge shows repaints it at once
// (repaint(), not update()), so that the bar moves while the caller is busy
// in a loop of its own. Progress keeps the value it is given; drawing and
// PercentDone clamp it to MinValue..MaxValue, so the bar never shows more
// than full.
class TGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
    Q_PROPERTY(int ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(int BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(bool ShowText READ ShowText WRITE setShowText)

public:
    // 0..100, progress 0, black on white, text shown.
    explicit TGauge(QWidget *parent = nullptr);

    std::int32_t MinValue() const { return m_minValue; }
    void setMinValue(std::int32_t value);
    std::int32_t MaxValue() const { return m_maxValue; }
    void setMaxValue(std::int32_t value);
    std::int32_t Progress() const { return m_progress; }
    void setProgress(std::int32_t value);
    // Progress + delta (wrapping like the platform's 32-bit arithmetic).
    void AddProgress(std::int32_t delta);

    // Windows colour values (Colors.h) and the same colours for Qt.
    TColor ForeColor() const { return m_foreColor; }
    void setForeColor(TColor color);
    QColor foreQColor() const { return toQColor(m_foreColor); }
    void setForeQColor(const QColor &color) { setForeColor(toTColor(color)); }
    TColor BackColor() const { return m_backColor; }
    void setBackColor(TColor color);
    QColor backQColor() const { return toQColor(m_backColor); }
    void setBackQColor(const QColor &color) { setBackColor(toTColor(color)); }

    bool ShowText() const { return m_showText; }
    void setShowText(bool show);

    // Whole percent of the way from MinValue to MaxValue, truncated, 0..100;
    // 0 when MaxValue is not above MinValue.
    int PercentDone() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void changed();

    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 100;
    std::int32_t m_progress = 0;
    TColor m_foreColor = clBlack;
    TColor m_backColor = clWhite;
    bool m_showText = true;
};

} // namespace ui
