// The dataset layer's field types, shared by fields and parameters, and its exception EDatabaseError.
#pragma once

#include "platform/rtl/Exceptions.h"

#include <QString>

#include <cstdint>

namespace data {

// The dataset layer's field types. Parameters and fields share them; the
// order and names are those the system's code compares against.
enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,   // text of a declared width (Size characters)
    ftSmallint, // signed 16-bit
    ftInteger,  // signed 32-bit
    ftWord,     // unsigned 16-bit
    ftBoolean,
    ftFloat, // double
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc, // signed 32-bit filled by the database
    ftBlob,
    ftMemo, // long text
    ftGraphic,
    ftFixedChar,
    ftWideString,
    ftLargeint, // signed 64-bit
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftLongWord, // unsigned 32-bit
    ftShortint, // signed 8-bit
    ftByte,     // unsigned 8-bit
    ftExtended,
    ftSingle,
};

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

enum TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields, dsFilter };

enum TFieldKind : std::uint8_t { fkData, fkCalculated };

// How a field gets its value on insert: arAutoInc fields are left out of
// the insert and read back from the database afterwards.
enum TAutoGenerateValue : std::uint8_t { arNone, arAutoInc, arDefault };

enum TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };

// "String", "Integer", ... as messages write them.
QString fieldTypeName(TFieldType type);
// Text types: ftString, ftFixedChar, ftWideString, ftFixedWideChar, ftMemo, ftWideMemo.
bool isTextType(TFieldType type);
// Binary types: ftBlob, ftGraphic, ftBytes, ftVarBytes. Their values travel
// as texts of one character per byte; isByteText: no character lies beyond
// U+00FF.
bool isBinaryType(TFieldType type);
bool isByteText(QStringView text);

// Errors of the dataset layer and of the database: field not found, dataset
// not open, malformed data packet, the database's own messages.
class EDatabaseError : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

} // namespace data
