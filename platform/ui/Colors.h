// TColor, a colour as the platform's controls store it (0x00BBGGRR), and its conversions to Qt.
#pragma once

#include <QColor>

#include <cstdint>

namespace ui {

// A colour as the platform's controls store it: the Windows value
// red + 256 * green + 65536 * blue (0x00BBGGRR). Only plain RGB values are
// used by the system; the high byte is ignored.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;

// Each part is taken modulo 256, as the system builds its bar colours.
constexpr TColor rgbColor(int red, int green, int blue)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// Conversions to and from Qt; the alpha of a QColor is dropped.
QColor toQColor(TColor color);
TColor toTColor(const QColor &color);

} // namespace ui
