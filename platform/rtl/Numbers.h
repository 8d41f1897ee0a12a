// Numbers as the runtime handles them: Extended, FormatFloat's masks, FloatToStr, StrToFloat, StrToInt, Round.
#pragma once

#include "FormatSettings.h"

#include <QString>

#include <cstdint>

namespace rtl {

// The runtime's extended precision: 80-bit on x86, double elsewhere.
using Extended = long double;

// FormatFloat's mask language:
//   0  a digit, always written;  #  a digit, written when significant;
//   .  the decimal separator (first one counts);  ,  thousands separators on
//   (anywhere in the mask);  E+ E- e+ e-  scientific notation, followed by 0s
//   for the exponent's minimum digits;  'x' "x"  literal text;  other
//   characters are copied.
//   Up to three sections "positive;negative;zero"; an empty section falls
//   back to the first. A negative number gets a minus sign unless its own
//   section is used; a number that rounds to zero under the mask is
//   formatted with the zero section (and no sign).
//   The number is rounded to the mask's last digit, halves away from zero.
//   An empty mask gives FloatToStr. Infinite and NaN give "INF", "-INF",
//   "NAN".
QString FormatFloat(const QString &mask, Extended value);
QString FormatFloat(const QString &mask, Extended value, const TFormatSettings &settings);

// General format: up to 15 significant digits, no thousands separators,
// scientific notation ("1.5E20", "1E-5") when the exponent is >= 15 or < -4.
QString FloatToStr(Extended value);
QString FloatToStr(Extended value, const TFormatSettings &settings);

// Text to number, under the settings' decimal separator. Blanks around the
// number are allowed; thousands separators are not. StrToFloat raises
// EConvertError ("'abc' is not a valid floating point value").
Extended StrToFloat(const QString &text);
Extended StrToFloat(const QString &text, const TFormatSettings &settings);
bool TryStrToFloat(const QString &text, Extended &value);
bool TryStrToFloat(const QString &text, Extended &value, const TFormatSettings &settings);

// Strict integers: optional blanks in front, an optional sign, decimal digits
// or a hexadecimal form ($1F, 0x1F), nothing after; out of the 32-bit range is
// an error. StrToInt raises EConvertError ("'12a' is not a valid integer
// value").
std::int32_t StrToInt(const QString &text);
bool TryStrToInt(const QString &text, std::int32_t &value);
std::int64_t StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, std::int64_t &value);

// Truncation toward zero and the fraction with the sign of the value.
Extended Int(Extended value);
Extended Frac(Extended value);
// Round half to even, the runtime's Round. Round and Trunc raise Exception
// ("Invalid floating point operation") for NaN and outside the 64-bit range.
std::int64_t Round(Extended value);
std::int64_t Trunc(Extended value);

} // namespace rtl
