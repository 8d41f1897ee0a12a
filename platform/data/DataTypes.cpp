// The field types' names as messages write them, and which of them hold text.
#include "DataTypes.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace data {

// Classifies field types for the code that handles values: the name a message shows, whether a
// type holds text or bytes, and whether a text can stand for bytes.
QString fieldTypeName(TFieldType type)
{
    // Indexed by the enum's value, so the entries must keep the order of TFieldType: ftLargeint is
    // 20 and finds "Largeint" at index 20. A type added after ftSingle needs a larger array.
    static const std::array<QString, ftSingle + 1> kNames = {
        u"Unknown"_s,   u"String"_s,     u"Smallint"_s, u"Integer"_s,   u"Word"_s,     u"Boolean"_s,
        u"Float"_s,     u"Currency"_s,   u"BCD"_s,      u"Date"_s,      u"Time"_s,     u"DateTime"_s,
        u"Bytes"_s,     u"VarBytes"_s,   u"AutoInc"_s,  u"Blob"_s,      u"Memo"_s,     u"Graphic"_s,
        u"FixedChar"_s, u"WideString"_s, u"Largeint"_s, u"TimeStamp"_s, u"FMTBcd"_s,   u"FixedWideChar"_s,
        u"WideMemo"_s,  u"LongWord"_s,   u"Shortint"_s, u"Byte"_s,      u"Extended"_s, u"Single"_s,
    };
    return type < kNames.size() ? kNames[type] : kNames[ftUnknown];
}

bool isTextType(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool isBinaryType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic || type == ftBytes || type == ftVarBytes;
}

bool isByteText(QStringView text)
{
    // An empty text passes.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace data
