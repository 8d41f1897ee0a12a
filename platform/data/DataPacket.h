// The platform's XML data packet of a dataset, and the column packet rows travel in between server and client.
#pragma once

#include "DataSet.h"
#include "Field.h"

#include <QString>

#include <vector>

namespace data {

// A dataset as the platform's XML data packet:
//
//   <DATAPACKET Version="2.0">
//     <METADATA><FIELDS>
//       <FIELD attrname="TXT_ERRO" fieldtype="string" WIDTH="1024"/> ...
//     </FIELDS><PARAMS/></METADATA>
//     <ROWDATA><ROW TXT_ERRO="..."/> ...</ROWDATA>
//   </DATAPACKET>
//
// Field types: string / string.uni (WIDTH), i1 i2 i4 i8 ui1 ui2 ui4, r4 r8,
// fixed (BCD), boolean, date (yyyymmdd), time (hh:nn:sszzz), dateTime and
// SQLdateTime (yyyymmddThh:nn:sszzz), bin.hex with SUBTYPE="Text" (memo) or
// "Binary"; required="true", SUBTYPE="FixedChar" and "Autoinc" mark the
// field. A missing row attribute is Null; an empty one is the empty text.
// Also written and read: readonly="true", SUBTYPE="Money" (currency r8),
// "WideText" (wide memo), "Graphics", fieldtype "fixedFMT", DECIMALS (the
// Size of BCD fields). A field name that is no XML name travels escaped
// in attrname ("COD_x0020_PAIS") with the name itself in fieldname.
// Numbers are written in their shortest exact form with '.', whatever the
// regional settings; binary values are hex digits of their bytes (one
// character per byte, U+0000..U+00FF).
struct DataPacket
{
    std::vector<TFieldDef> fields;
    std::vector<RecordValues> rows;
};

// Raises EDatabaseError naming what is wrong (not XML, no DATAPACKET, a
// FIELD without name or with an unknown type, a value that does not read as
// its field's type); never returns a partial packet.
DataPacket parseDataPacket(const QString &xml);

// The rows of a packet by column, as a dataset keeps them.
struct ColumnPacket
{
    std::vector<TFieldDef> fields;
    ColumnStore columns;
};
// The rows of `packet` stored by column, each row freed once stored.
ColumnPacket toColumns(DataPacket packet);
// Calculated fields are left out. Raises EDatabaseError for a field of
// unknown type, a value that does not convert to its field's type or range,
// or a text with a character XML 1.0 cannot carry (control characters).
QString writeDataPacket(const std::vector<TFieldDef> &fields, const std::vector<RecordValues> &rows);

} // namespace data
