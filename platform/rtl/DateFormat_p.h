// What the date formatting and the date reading share: the runtime's case folding and quoted literals in masks.
#pragma once

#include <QChar>
#include <QStringView>

namespace rtl::detail {

constexpr char16_t asciiUpper(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - (u'a' - u'A')) : u;
}

// Length of the quoted literal starting at 'at' (both quotes included); an
// unclosed quote runs to the end of the mask.
inline qsizetype quotedLength(QStringView mask, qsizetype at)
{
    const qsizetype close = mask.indexOf(mask.at(at), at + 1);
    return close < 0 ? mask.size() - at : close - at + 1;
}

} // namespace rtl::detail
