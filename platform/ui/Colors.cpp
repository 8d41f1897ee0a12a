// Windows colour values to QColor and back.
#include "Colors.h"

namespace ui {

QColor toQColor(TColor color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor toTColor(const QColor &color)
{
    return rgbColor(color.red(), color.green(), color.blue());
}

} // namespace ui
