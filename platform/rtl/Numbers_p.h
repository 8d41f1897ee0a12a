#pragma once

// Float directives of Format, shared by Strings.cpp and Numbers.cpp.

#include "Numbers.h"

#include <QChar>
#include <QString>

namespace rtl::detail {

// How a number becomes decimal digits: `fastest` converts a value that is
// exactly a double as a double, `extended` always as an Extended. Both give
// the same digits; tests hold them against each other.
enum class Digits { fastest, extended };

// One of Format's float directives (type 'e', 'f', 'g', 'n' or 'm', lower
// case) with its precision, -1 when the directive has none.
QString formatFloatDirective(char type, Extended value, int precision, const TFormatSettings &settings,
                             Digits digits = Digits::fastest);

// FormatFloat and FloatToStr with the digits made as asked.
QString formatFloat(const QString &mask, Extended value, const TFormatSettings &settings, Digits digits);
QString floatToStr(Extended value, const TFormatSettings &settings, Digits digits);

} // namespace rtl::detail
