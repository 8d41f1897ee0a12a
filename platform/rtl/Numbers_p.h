#pragma once

// Float directives of Format, shared by Strings.cpp and Numbers.cpp.

#include "Numbers.h"

#include <QChar>
#include <QString>

namespace rtl::detail {

// One of Format's float directives (type 'e', 'f', 'g', 'n' or 'm', lower
// case) with its precision, -1 when the directive has none.
QString formatFloatDirective(char type, Extended value, int precision, const TFormatSettings &settings);

} // namespace rtl::detail
