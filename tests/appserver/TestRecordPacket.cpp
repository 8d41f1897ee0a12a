// The binary record packet against the XML data packet, value for value, and its refusal of damaged packets.
#include "appserver/proto/RecordPacket.h"

#include "platform/data/DataPacket.h"
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

using namespace Qt::StringLiterals;
using appserver::proto::decodeRecordPacket;
using appserver::proto::EMalformedPacket;
using appserver::proto::encodeRecordPacket;
using data::TFieldDef;
using variant::Variant;

namespace {

// The same type code and the same value, bit for bit.
::testing::AssertionResult identical(const Variant &a, const Variant &b)
{
    if (a.vType() != b.vType())
        return ::testing::AssertionFailure() << "type " << Variant::typeName(a.vType()).toStdString() << " vs "
                                             << Variant::typeName(b.vType()).toStdString();
    if (a.isEmptyOrNull())
        return ::testing::AssertionSuccess();
    if (a.isString())
        return a.toString() == b.toString() ? ::testing::AssertionSuccess()
                                            : ::testing::AssertionFailure() << "texts differ";
    if (a.vType() == variant::varCurrency)
        return a.toCurrencyUnits() == b.toCurrencyUnits() ? ::testing::AssertionSuccess()
                                                          : ::testing::AssertionFailure() << "currency units differ";
    const long double x = a.toExtended();
    const long double y = b.toExtended();
    if ((std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "values " << double(x) << " vs " << double(y);
}

::testing::AssertionResult samePackets(const data::DataPacket &a, const data::DataPacket &b)
{
    // The counts must agree before the loops start, because both packets are indexed with the
    // positions of the first one. The same holds for the rows and for the width of each row below.
    if (a.fields.size() != b.fields.size())
        return ::testing::AssertionFailure() << a.fields.size() << " fields vs " << b.fields.size();
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const TFieldDef &x = a.fields[i];
        const TFieldDef &y = b.fields[i];
        // Names are compared with their exact case, and the attributes one by one, so an attribute
        // lost on the way fails even when all values survive.
        if (x.name != y.name || x.dataType != y.dataType || x.size != y.size || x.required != y.required
            || x.readOnly != y.readOnly || x.fixedChar != y.fixedChar || x.autoGenerate != y.autoGenerate
            || x.kind != y.kind || x.displayLabel != y.displayLabel)
            return ::testing::AssertionFailure() << "field " << i << " (" << x.name.toStdString() << ") differs";
    }
    if (a.rows.size() != b.rows.size())
        return ::testing::AssertionFailure() << a.rows.size() << " rows vs " << b.rows.size();
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        if (a.rows[r].size() != b.rows[r].size())
            return ::testing::AssertionFailure() << "row " << r << " has another width";
        for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
            ::testing::AssertionResult same = identical(a.rows[r][c], b.rows[r][c]);
            // The result of a failed comparison is passed on with its position added, so the
            // message tells both what differs and where.
            if (!same)
                return same << " at row " << r << ", field " << c;
        }
    }
    return ::testing::AssertionSuccess();
}

// Sets name, type and size only; the other attributes keep the defaults of TFieldDef until with()
// changes them.
TFieldDef field(const QString &name, data::TFieldType type, int size = 0)
{
    TFieldDef def;
    def.name = name;
    def.dataType = type;
    def.size = size;
    return def;
}

// The reference side of the comparison: the same fields and rows written as XML and parsed again.
// What this path does to a value, such as turning it into the type of its field, is what the
// record packet has to do too.
data::DataPacket viaXml(const std::vector<TFieldDef> &fields, const std::vector<data::RecordValues> &rows)
{
    return data::parseDataPacket(data::writeDataPacket(fields, rows));
}

data::DataPacket viaRecords(const std::vector<TFieldDef> &fields, const std::vector<data::RecordValues> &rows)
{
    return decodeRecordPacket(encodeRecordPacket(fields, rows));
}

// A field of each type with its own attributes, and rows of values the XML
// data packet carries exactly: the record packet must give the same.
struct SameAsXmlRow
{
    const char *name;
    TFieldDef def;
    std::vector<Variant> values;
};

// Works on a copy and returns it, so a changed field can stand inside the table's initializer
// list. The change is a plain function pointer, which takes lambdas only as long as they capture
// nothing.
TFieldDef with(TFieldDef def, void (*change)(TFieldDef &))
{
    change(def);
    return def;
}

std::vector<SameAsXmlRow> sameAsXmlRows()
{
    const rtl::TDateTime day = rtl::EncodeDate(2026, 12, 25);
    const rtl::TDateTime stamp = day + rtl::EncodeTime(13, 45, 7, 123);
    return {
        {"string_sized_required",
         with(field(u"NOM_EMPL"_s, data::ftString, 40), [](TFieldDef &d) { d.required = true; }),
         {Variant(u"PÉREZ GÓMEZ"_s), Variant(QString()), Variant::Null(), Variant(u"a\tb\r\nc"_s)}},
        {"fixed_char", field(u"IND_ACTI"_s, data::ftFixedChar, 1), {Variant(u"A"_s), Variant::Null()}},
        {"string_marked_fixed",
         with(field(u"TIP_CONT"_s, data::ftString, 2), [](TFieldDef &d) { d.fixedChar = true; }),
         {Variant(u"I "_s)}},
        {"wide_string", field(u"DES"_s, data::ftWideString, 100), {Variant(u"日本語 😀"_s)}},
        {"fixed_wide_char", field(u"COD"_s, data::ftFixedWideChar, 3), {Variant(u"ABC"_s)}},
        {"memo_read_only",
         with(field(u"TXT_ERRO"_s, data::ftMemo), [](TFieldDef &d) { d.readOnly = true; }),
         {Variant(QString(5000, u'x')), Variant::Null()}},
        {"wide_memo", field(u"TXT"_s, data::ftWideMemo), {Variant(u"línea 1\nlínea 2"_s)}},
        {"shortint", field(u"I1"_s, data::ftShortint), {Variant(std::int8_t(-128)), Variant(std::int8_t(127))}},
        {"smallint_from_int",
         field(u"COD_EMPR"_s, data::ftSmallint),
         {Variant(std::int32_t(-32768)), Variant(std::int16_t(32767)), Variant(u"12"_s)}},
        {"integer",
         field(u"COD_EMPL"_s, data::ftInteger),
         {Variant(std::numeric_limits<std::int32_t>::min()), Variant(std::numeric_limits<std::int32_t>::max())}},
        {"integer_auto_increment",
         with(field(u"RMT_ERRO"_s, data::ftInteger), [](TFieldDef &d) { d.autoGenerate = data::arAutoInc; }),
         {Variant(std::int32_t(7))}},
        {"auto_inc", field(u"ID"_s, data::ftAutoInc), {Variant(std::int32_t(1))}},
        {"largeint",
         field(u"I8"_s, data::ftLargeint),
         {Variant(std::numeric_limits<std::int64_t>::min()), Variant(std::numeric_limits<std::int64_t>::max())}},
        {"byte_word_longword", field(u"U1"_s, data::ftByte), {Variant(std::uint8_t(255)), Variant(std::int32_t(0))}},
        {"word", field(u"U2"_s, data::ftWord), {Variant(std::uint16_t(65535))}},
        {"longword", field(u"U4"_s, data::ftLongWord), {Variant(std::uint32_t(4294967295u))}},
        {"boolean", field(u"B"_s, data::ftBoolean), {Variant(true), Variant(false), Variant(std::int32_t(3))}},
        {"float",
         field(u"R8"_s, data::ftFloat),
         {Variant(0.1), Variant(-0.0), Variant(1e308), Variant(5e-324), Variant(std::int32_t(3))}},
        {"extended", field(u"R10"_s, data::ftExtended), {Variant(2.5)}},
        {"single", field(u"R4"_s, data::ftSingle), {Variant(0.1f), Variant(3.0)}},
        {"currency", field(u"SAL_BASI"_s, data::ftCurrency), {Variant::fromCurrency(1234567.8912), Variant(2.5)}},
        {"bcd_with_decimals", field(u"VAL"_s, data::ftBCD, 2), {Variant(12.25)}},
        {"fmt_bcd", field(u"VAL2"_s, data::ftFMTBcd, 4), {Variant(-0.5)}},
        {"date", field(u"FEC_INGR"_s, data::ftDate), {Variant::fromDate(day), Variant::fromDate(2.0)}},
        {"time", field(u"HOR"_s, data::ftTime), {Variant::fromDate(rtl::EncodeTime(23, 59, 59, 999))}},
        {"date_time", field(u"FEC_PROC"_s, data::ftDateTime), {Variant::fromDate(stamp)}},
        {"time_stamp", field(u"TS"_s, data::ftTimeStamp), {Variant::fromDate(stamp)}},
        {"blob_bytes_varbytes",
         field(u"BIN"_s, data::ftBytes, 8),
         {Variant(QString::fromLatin1(QByteArray("\x00\x01\xff", 3)))}},
        {"varbytes", field(u"VB"_s, data::ftVarBytes, 8), {Variant(u"xyz"_s)}},
        {"blob", field(u"BLOB"_s, data::ftBlob), {Variant(QString())}},
        {"graphic", field(u"BMP_REPO"_s, data::ftGraphic), {Variant(u"GIF89a"_s)}},
        {"name_that_is_no_xml_name", field(u"COD PAIS"_s, data::ftInteger), {Variant(std::int32_t(57))}},
    };
}

class RecordPacketSameAsXml : public ::testing::TestWithParam<SameAsXmlRow>
{
};

TEST_P(RecordPacketSameAsXml, GivesWhatTheXmlPacketGives)
{
    const SameAsXmlRow &row = GetParam();
    // Beside an integer key and a calculated field, which never travels.
    TFieldDef calculated = field(u"CALC"_s, data::ftString, 10);
    // Neither path may write this field, so the value "x" given for it in each row has to be
    // skipped without moving the others.
    calculated.kind = data::fkCalculated;
    const std::vector<TFieldDef> fields = {field(u"KEY"_s, data::ftInteger), row.def, calculated};
    // The key of each row is its index, so rows that were lost or put in another order would
    // differ in the first field too.
    std::vector<data::RecordValues> rows;
    for (std::size_t i = 0; i < row.values.size(); ++i)
        rows.push_back({Variant(std::int32_t(i)), row.values[i], Variant(u"x"_s)});
    // A short row: the missing values are Null.
    rows.push_back({Variant(std::int32_t(99))});
    EXPECT_TRUE(samePackets(viaRecords(fields, rows), viaXml(fields, rows)));
}

// The name of a row becomes part of the test name, so names in the table have to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, RecordPacketSameAsXml, ::testing::ValuesIn(sameAsXmlRows()),
                         [](const ::testing::TestParamInfo<SameAsXmlRow> &row) { return row.param.name; });

TEST(RecordPacket, KeepsExactlyWhatTheXmlPacketRoundsOrCannotCarry)
{
    // A low surrogate between "a" and "b", with no high one before it, is not valid UTF-16. A way
    // through UTF-8 or XML would have to replace or refuse it.
    QString lone = u"ab"_s;
    lone.insert(1, QChar(char16_t(0xDC00)));
    // U+0001 and U+FFFF are characters that XML 1.0 does not allow in a document, so only a binary
    // form can carry them.
    const QString control = QString(u"a"_s) + QChar(char16_t(1)) + QChar(char16_t(0xFFFF));
    // Beyond 2^53 units: a double cannot tell the neighbours apart.
    const Variant bigCurrency = Variant::fromCurrencyUnits(std::numeric_limits<std::int64_t>::max() - 1);
    // This is -(2^53 + 1). As a double it would become -9007199254740992, one unit off.
    const Variant smallCurrency = Variant::fromCurrencyUnits(-9007199254740993LL);
    // The fraction is about 02:57:46.66657, finer than a millisecond. The ftDate field gets the
    // same value, so its time part has to survive as well.
    const rtl::TDateTime withMicroseconds = rtl::EncodeDate(2026, 1, 2) + 0.123456789;
    const QString oddName = u"T"_s + QChar(char16_t(1)) + u"X"_s;
    const std::vector<TFieldDef> fields = {field(oddName, data::ftString, 10), field(u"M"_s, data::ftCurrency),
                                           field(u"D"_s, data::ftDate), field(u"S"_s, data::ftDateTime)};
    // The dates of the last column are near the ends of the calendar: -693593.5 is noon of the
    // first day of year 1, since the fraction of a negative TDateTime still counts forward, and
    // 2958465.99999 is the last second of the year 9999.
    const std::vector<data::RecordValues> rows = {
        {Variant(lone), bigCurrency, Variant::fromDate(withMicroseconds), Variant::fromDate(-693593.5)},
        {Variant(control), smallCurrency, Variant::fromDate(withMicroseconds), Variant::fromDate(2958465.99999)},
    };
    const data::DataPacket packet = viaRecords(fields, rows);
    ASSERT_EQ(packet.fields.size(), 4u);
    EXPECT_EQ(packet.fields[0].name, oddName);
    ASSERT_EQ(packet.rows.size(), 2u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < fields.size(); ++c)
            EXPECT_TRUE(identical(packet.rows[r][c], rows[r][c])) << "row " << r << ", field " << c;
    }
    // Checked once more against the literal number, so the result does not rest on the helper
    // alone.
    EXPECT_EQ(packet.rows[0][1].toCurrencyUnits(), std::numeric_limits<std::int64_t>::max() - 1);
}

TEST(RecordPacket, RefusesToWriteWhatTheXmlPacketRefuses)
{
    // Each pair fails for its own reason: 40000 is above the smallint limit of 32767, a byte has
    // no negative values, the euro sign is above 0xFF and so is no byte of a blob, "doce" is no
    // number, one type is unknown, and one field has no name.
    const std::vector<std::pair<TFieldDef, Variant>> cases = {
        {field(u"I2"_s, data::ftSmallint), Variant(std::int32_t(40000))},
        {field(u"U1"_s, data::ftByte), Variant(std::int32_t(-1))},
        {field(u"BIN"_s, data::ftBlob), Variant(u"€"_s)},
        {field(u"N"_s, data::ftInteger), Variant(u"doce"_s)},
        {field(u"UNK"_s, data::ftUnknown), Variant(std::int32_t(1))},
        {field(QString(), data::ftInteger), Variant(std::int32_t(1))},
    };
    for (const auto &[def, value] : cases) {
        SCOPED_TRACE(def.name.toStdString());
        const std::vector<data::RecordValues> rows = {{value}};
        // Both writers get the same input and must raise the same exception class, so callers can
        // change the packet form without changing their error handling.
        EXPECT_THROW(data::writeDataPacket({def}, rows), data::EDatabaseError);
        EXPECT_THROW(encodeRecordPacket({def}, rows), data::EDatabaseError);
    }
}

TEST(RecordPacket, PartsOfOneFetchAppendAndMustShareTheirFields)
{
    const std::vector<TFieldDef> fields = {field(u"A"_s, data::ftInteger), field(u"B"_s, data::ftString, 5)};
    const std::vector<data::RecordValues> first = {{Variant(std::int32_t(1)), Variant(u"uno"_s)}};
    const std::vector<data::RecordValues> second = {{Variant(std::int32_t(2)), Variant::Null()},
                                                    {Variant(std::int32_t(3)), Variant(u"tres"_s)}};
    data::DataPacket packet;
    // The first piece brings its fields into the empty packet. Later pieces repeat their field
    // list, which is compared with the one already there, and their rows go behind the earlier
    // ones: 1 + 2 = 3.
    decodeRecordPacket(encodeRecordPacket(fields, first), packet);
    decodeRecordPacket(encodeRecordPacket(fields, second), packet);
    ASSERT_EQ(packet.rows.size(), 3u);
    EXPECT_EQ(packet.rows[2][1].toString(), u"tres"_s);
    EXPECT_TRUE(packet.rows[1][1].isNull());

    // Another field list: refused, and what came before stays as it was.
    const std::vector<TFieldDef> other = {field(u"A"_s, data::ftInteger), field(u"C"_s, data::ftString, 5)};
    // Only the name of the second field differs, C instead of B; types and sizes are the same, so
    // the names have to be part of the comparison.
    EXPECT_THROW(decodeRecordPacket(encodeRecordPacket(other, second), packet), EMalformedPacket);
    EXPECT_EQ(packet.rows.size(), 3u);

    // No rows: the fields alone.
    const data::DataPacket empty = decodeRecordPacket(encodeRecordPacket(fields, {}));
    EXPECT_EQ(empty.fields.size(), 2u);
    EXPECT_TRUE(empty.rows.empty());
}

// Does for ColumnPacket what the test above does for rows. The indexes of value() are row first,
// then column, and columns.size() counts rows.
TEST(RecordPacket, PiecesDecodeStraightIntoColumnsAndABadPieceLeavesThemAsTheyWere)
{
    const std::vector<TFieldDef> fields = {field(u"A"_s, data::ftInteger), field(u"B"_s, data::ftString, 5)};
    const std::vector<data::RecordValues> first = {{Variant(std::int32_t(1)), Variant(u"uno"_s)}};
    const std::vector<data::RecordValues> second = {{Variant(std::int32_t(2)), Variant::Null()},
                                                    {Variant(std::int32_t(3)), Variant(u"tres"_s)}};
    data::ColumnPacket packet;
    decodeRecordPacket(encodeRecordPacket(fields, first), packet);
    decodeRecordPacket(encodeRecordPacket(fields, second), packet);
    ASSERT_EQ(packet.fields.size(), 2u);
    ASSERT_EQ(packet.columns.size(), 3u);
    EXPECT_EQ(packet.columns.value(2, 1).toString(), u"tres"_s);
    EXPECT_TRUE(packet.columns.value(1, 1).isNull());

    // A piece cut short fails after some of its values went into the
    // columns: they are taken out again.
    std::string cut = encodeRecordPacket(fields, second);
    // The packet ends with the last text, so two bytes less cut into "tres" after the earlier
    // values have been read.
    cut.resize(cut.size() - 2);
    EXPECT_THROW(decodeRecordPacket(cut, packet), EMalformedPacket);
    ASSERT_EQ(packet.columns.size(), 3u);
    // Each column is measured by itself, because a piece that was only partly taken back would
    // leave columns of different lengths.
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ(packet.columns.column(c).size(), 3u);
    // A good piece after the failed one must land in row 3, directly behind the three rows that
    // were kept.
    decodeRecordPacket(encodeRecordPacket(fields, first), packet);
    EXPECT_EQ(packet.columns.value(3, 0).toInteger(), 1);
}

// A valid packet with a field of every wire form.
std::string samplePacket()
{
    const std::vector<TFieldDef> fields = {
        field(u"I"_s, data::ftSmallint), field(u"L"_s, data::ftLargeint),  field(u"B"_s, data::ftBoolean),
        field(u"C"_s, data::ftCurrency), field(u"F"_s, data::ftFloat),     field(u"S"_s, data::ftSingle),
        field(u"D"_s, data::ftDateTime), field(u"T"_s, data::ftString, 8), field(u"X"_s, data::ftBlob),
    };
    std::vector<data::RecordValues> rows;
    for (int i = 0; i < 11; ++i) {
        data::RecordValues row = {Variant(std::int16_t(i * 1000 - 5000)),
                                  Variant(std::int64_t(i) << 40),
                                  Variant(i % 2 == 0),
                                  Variant::fromCurrency(i * 1.25),
                                  Variant(i / 3.0),
                                  Variant(float(i)),
                                  Variant::fromDate(46000.5 + i),
                                  Variant(QString(i, u'ñ')),
                                  Variant(u"\u00ff\u0000z"_s)};
        if (i % 4 == 3)
            row[std::size_t(i % 9)] = Variant::Null();
        rows.push_back(std::move(row));
    }
    return encodeRecordPacket(fields, rows);
}

// Decodes from a buffer of exactly the packet's size: a read beyond it is
// a read outside the allocation, which the sanitizers report.
void decodeExactly(const std::string &bytes)
{
    const std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    // The decoded packet is dropped; for the callers only the exception counts.
    decodeRecordPacket(std::string_view(copy.get(), bytes.size()));
}

struct MalformedRow
{
    const char *name;
    std::string bytes;
};

// Takes int instead of char, so bytes above 0x7F and field type constants can stand in the list
// without a narrowing error. Values from 0 to 255 keep their low eight bits in the cast.
std::string bytesOf(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

TEST(RecordPacket, AMalformedPacketIsAClearError)
{
    // Field "A": name length 1, 'A' as UTF-16, type, size 0, attributes 0.
    const auto header = [](int type) { return bytesOf({1, 0, 1, 1, 'A', 0, type, 0, 0}); };
    // Numbers are written seven bits to a byte, lowest first, with the top bit set while more
    // follow. Thus 0xFF 0xFF 0x03 claims 127 + 127 * 128 + 3 * 16384 = 65535 rows with a single
    // byte behind it, and 0x80 0x80 0x04 is 65536, more than a smallint holds. The case
    // "field_twice" names its fields A and a, so names that differ only in case count as equal.
    const MalformedRow rows[] = {
        {"empty", std::string()},
        {"unknown_version", bytesOf({2, 0, 0, 0})},
        {"unknown_flags", bytesOf({1, 1, 0, 0})},
        {"too_many_fields", bytesOf({1, 0, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"varint_beyond_64_bits", bytesOf({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"name_longer_than_the_packet", bytesOf({1, 0, 1, 100, 'A', 0, 3, 0, 0, 0})},
        {"unknown_field_type", header(200) + bytesOf({0})},
        {"type_no_packet_carries", header(data::ftExtended) + bytesOf({0})},
        {"unknown_attributes", bytesOf({1, 0, 1, 1, 'A', 0, data::ftInteger, 0, 8, 0})},
        {"field_twice", bytesOf({1, 0, 2, 1, 'A', 0, 3, 0, 0, 1, 'a', 0, 3, 0, 0, 0})},
        {"rows_beyond_the_packet", header(data::ftInteger) + bytesOf({0xFF, 0xFF, 0x03, 0})},
        {"rows_without_fields", bytesOf({1, 0, 0, 5})},
        {"value_missing", header(data::ftInteger) + bytesOf({1, 1})},
        {"integer_out_of_range", header(data::ftSmallint) + bytesOf({1, 1, 0x80, 0x80, 0x04})},
        {"boolean_neither_0_nor_1", header(data::ftBoolean) + bytesOf({1, 1, 2})},
        {"presence_beyond_the_last_row", header(data::ftInteger) + bytesOf({1, 3, 2, 4})},
        {"text_longer_than_the_packet", header(data::ftString) + bytesOf({1, 1, 50, 'a', 0})},
        {"bytes_left_over", header(data::ftInteger) + bytesOf({1, 1, 2, 0})},
    };
    for (const MalformedRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Only EMalformedPacket is accepted. Another exception, such as a failed allocation after
        // a huge count, would leave the try block and fail the test.
        try {
            decodeExactly(row.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const EMalformedPacket &e) {
            EXPECT_TRUE(e.Message().startsWith(u"Paquete de registros mal formado: "_s)) << e.Message().toStdString();
        }
    }
}

TEST(RecordPacketFuzz, EveryTruncationIsRefused)
{
    const std::string packet = samplePacket();
    // The uncut packet has to decode first; otherwise the refusals below would show nothing about
    // the cuts.
    ASSERT_NO_THROW(decodeExactly(packet));
    // Tries each proper prefix, from no bytes up to one byte less than the packet. None may pass
    // for a shorter but complete packet.
    for (std::size_t size = 0; size < packet.size(); ++size)
        EXPECT_THROW(decodeExactly(packet.substr(0, size)), EMalformedPacket) << "cut at " << size;
}

TEST(RecordPacketFuzz, MutatedPacketsDecodeOrAreRefused)
{
    const std::string packet = samplePacket();
    std::mt19937 random(20261225);
    constexpr int kCases = 20000;
    int refused = 0;
    for (int i = 0; i < kCases; ++i) {
        std::string mutated = packet;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % (mutated.size() + 1);
            switch (random() % 4) {
            case 0:
                if (at < mutated.size())
                    mutated[at] = static_cast<char>(random());
                break;
            case 1:
                if (at < mutated.size())
                    mutated[at] = static_cast<char>(mutated[at] ^ (1 << (random() % 8)));
                break;
            case 2:
                mutated.insert(at, 1, static_cast<char>(random()));
                break;
            default:
                if (at < mutated.size())
                    mutated.erase(at, 1 + random() % 3);
                break;
            }
        }
        try {
            decodeExactly(mutated);
        } catch (const EMalformedPacket &) {
            ++refused;
        }
    }
    // Most edits break the packet's structure; some only change a value.
    EXPECT_GT(refused, kCases / 2);
}

} // namespace
