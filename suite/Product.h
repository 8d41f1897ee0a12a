// The suite's name, product line and maker as windows and report footers show them, in one place.
#pragma once

#include <QString>

namespace suite {

// The suite's name as its reports and windows show it, in one place.
inline QString productName()
{
    return QStringLiteral("Zelmar");
}

// The product line and its brand, as report footers name them.
inline QString productLine()
{
    return QStringLiteral("Zelmar Nómina y Gestión Humana");
}

// The maker of the suite.
inline QString productMaker()
{
    return QStringLiteral("Zelmar Software");
}

} // namespace suite
