// The binary, column-wise record packet in which a provider's rows travel between the daemon and its clients.
#pragma once

#include "platform/data/DataPacket.h"
#include "platform/rtl/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appserver::proto {

// A record packet that does not decode: an unknown version, a length or a
// count beyond what the packet holds, a value outside its field's type, a
// field list that changes between the pieces of one fetch. The message says
// which, in Spanish, and never quotes a value.
class EMalformedPacket : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

inline constexpr std::uint8_t kRecordPacketVersion = 1;

// The rows of a provider as they travel between the daemon and its clients
// (GetRecordsReply.records): binary and column by column, little-endian.
//
//   u8      version (1)
//   u8      flags (0; a reader refuses any other)
//   varint  field count, then per field:
//             varint name length (UTF-16 units), the units
//             u8 field type (data::TFieldType), varint size,
//             u8 attributes (1 required, 2 read-only, 4 fixed width)
//   varint  row count, then per field (column):
//             the presence bitmap, ceil(rows / 8) bytes, bit r % 8 of byte
//             r / 8 set when row r has a value (absent is Null), then the
//             values of the rows present, by the field's type:
//             integers   zigzag varint
//             boolean    one byte, 0 or 1
//             currency   zigzag varint of its count of 1/10000
//             r8 types   (float, BCD, FMTBcd) IEEE double
//             single     IEEE single
//             dates      (date, time, dateTime, timeStamp) IEEE double, the
//                        platform's day number
//             texts      varint length in UTF-16 units, the units as they are
//                        (lone surrogates included)
//             binaries   varint length in bytes, the bytes
//
// A varint is unsigned LEB128 of at most ten bytes. Field definitions and
// values are those of the XML data packet (data/DataPacket.h) after a round
// trip through it, without its losses: the field types it folds (extended as
// float, fixed-width texts as texts marked fixed, bytes as blobs, an
// auto-increment integer as autoInc), calculated fields left out, Empty as
// Null, sizes only where the XML writes them; but currency exactly, dates and
// times to the bit, and every text.
//
// A fetch may come in several packets, each complete in itself, with the
// same fields.

// Appends the packet of `rows` to `out`. Raises data::EDatabaseError as
// writeDataPacket does: a field without a name or of a type no packet
// carries, a value that does not convert to its field's type or range.
void appendRecordPacket(const std::vector<data::TFieldDef> &fields, std::span<const data::RecordValues> rows,
                        std::string &out);
std::string encodeRecordPacket(const std::vector<data::TFieldDef> &fields, std::span<const data::RecordValues> rows);

// Decodes one packet and appends its rows to `into`; an `into` without
// fields takes the packet's, one with fields requires the same (names and
// types). Raises EMalformedPacket; `into` keeps its rows then, and none of
// the packet's. Never reads outside `bytes`.
void decodeRecordPacket(std::string_view bytes, data::DataPacket &into);
// The same, stored by column.
void decodeRecordPacket(std::string_view bytes, data::ColumnPacket &into);
data::DataPacket decodeRecordPacket(std::string_view bytes);

// The field definitions as a packet carries them (see above); raises
// data::EDatabaseError for a field no packet carries.
data::TFieldDef wireFieldDef(const data::TFieldDef &def);

} // namespace appserver::proto
