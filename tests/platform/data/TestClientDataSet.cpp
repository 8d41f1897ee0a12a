// The client dataset and the XML data packet: every type round-trips exactly, persistent fields, malformed packets.
#include "platform/data/ClientDataSet.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace data;
using variant::Variant;

namespace {

// Builds a definition with the three common properties; flags such as required or fixedChar keep
// their defaults until the caller sets them.
TFieldDef def(const QString &name, TFieldType type, int size = 0)
{
    TFieldDef d;
    d.name = name;
    d.dataType = type;
    d.size = size;
    return d;
}

// Returns a fixed text when nothing is thrown, so a missing error shows up as a readable mismatch.
// Exceptions of other kinds are not caught and fail the test by themselves.
std::string messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const rtl::Exception &e) {
        return e.Message().toStdString();
    }
    return "(no error)";
}

// Appends character by character, so a byte 0 becomes U+0000 inside the text instead of ending it.
QString bytes(std::initializer_list<int> values)
{
    QString text;
    for (const int b : values)
        text += QChar(b);
    return text;
}

TEST(ClientDataSet, InMemoryListFromFieldDefs)
{
    TClientDataSet cds;
    cds.setName(u"CdsRptErrores"_s);
    // Each of these calls needs something the new dataset lacks: definitions, a data source, or
    // being open. The failed attempts must not spoil it, since the same object is filled below.
    EXPECT_EQ(messageOf([&] { cds.CreateDataSet(); }),
              "CdsRptErrores: Cannot create a dataset without field definitions");
    EXPECT_EQ(messageOf([&] { cds.Open(); }), "CdsRptErrores: Missing data provider or data packet");
    EXPECT_EQ(messageOf([&] { cds.EmptyDataSet(); }),
              "CdsRptErrores: Cannot perform this operation on a closed dataset");

    cds.FieldDefs().push_back(def(u"TXT_ERRO"_s, ftString, 1024));
    cds.CreateDataSet();
    EXPECT_TRUE(cds.Active());
    EXPECT_TRUE(cds.IsEmpty());
    // The second text has 1500 characters for a field of 1024. It is accepted and cut, as the
    // later check for 1024 shows, and not refused.
    for (const QString &text : {u"uno"_s, QString(1500, u'x')}) {
        cds.Append();
        cds.FieldByName(u"TXT_ERRO"_s).setAsString(text);
        cds.Post();
    }
    EXPECT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.ChangeCount(), 2);
    cds.First();
    EXPECT_EQ(cds.FieldByName(u"TXT_ERRO"_s).AsString(), u"uno"_s);
    cds.Next();
    EXPECT_EQ(cds.FieldByName(u"TXT_ERRO"_s).AsString(), QString(1024, u'x'));

    // Emptying removes the rows and the count of changes but keeps the dataset open with its
    // fields, so a row can be appended at once.
    cds.EmptyDataSet();
    EXPECT_TRUE(cds.Active());
    EXPECT_TRUE(cds.IsEmpty());
    EXPECT_EQ(cds.ChangeCount(), 0);
    cds.Append();
    cds.FieldByName(u"TXT_ERRO"_s).setAsString(u"otra vez"_s);
    cds.Post();
    EXPECT_EQ(cds.RecordCount(), 1);

    // Reopening with CreateDataSet starts empty again.
    cds.CreateDataSet();
    EXPECT_TRUE(cds.IsEmpty());
}

TEST(DataPacketFormat, WritesThePlatformForm)
{
    // The fields differ in what they add to the FIELD element: a width for texts, a required mark,
    // and a SUBTYPE where the type name alone is not enough, as with the memo written as bin.hex.
    TFieldDef text = def(u"TXT_ERRO"_s, ftString, 1024);
    text.required = true;
    TFieldDef fixed = def(u"ACT_ESTA"_s, ftString, 1);
    fixed.fixedChar = true;
    const std::vector<TFieldDef> fields = {text,
                                           fixed,
                                           def(u"COD_EMPR"_s, ftSmallint),
                                           def(u"FEC"_s, ftDate),
                                           def(u"HORA"_s, ftDateTime),
                                           def(u"MEMO"_s, ftMemo),
                                           def(u"R"_s, ftFloat)};
    const std::vector<RecordValues> rows = {
        {Variant(u"a<b & \"c\""_s), Variant(u"A"_s), Variant(std::int16_t{1}),
         Variant::fromDate(rtl::EncodeDate(2024, 1, 31)),
         Variant::fromDate(rtl::EncodeDate(2024, 1, 31) + rtl::EncodeTime(13, 5, 9, 7)), Variant(u"l1\r\nl2"_s),
         Variant(0.5)},
        {Variant(QString()), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
         Variant::Null()},
    };
    // The second row shows how Null and empty differ: an empty text is written as an attribute
    // with no content, while a Null has no attribute at all. Line breaks become &#13;&#10; because
    // an XML reader turns raw ones in an attribute into blanks. Milliseconds follow the seconds as
    // three digits without a separator, so 9 seconds and 7 milliseconds give 09007.
    const QString expected =
        u"<?xml version=\"1.0\" standalone=\"yes\"?>"
        u"<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        u"<FIELD attrname=\"TXT_ERRO\" fieldtype=\"string\" WIDTH=\"1024\" required=\"true\"/>"
        u"<FIELD attrname=\"ACT_ESTA\" fieldtype=\"string\" WIDTH=\"1\" SUBTYPE=\"FixedChar\"/>"
        u"<FIELD attrname=\"COD_EMPR\" fieldtype=\"i2\"/>"
        u"<FIELD attrname=\"FEC\" fieldtype=\"date\"/>"
        u"<FIELD attrname=\"HORA\" fieldtype=\"dateTime\"/>"
        u"<FIELD attrname=\"MEMO\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
        u"<FIELD attrname=\"R\" fieldtype=\"r8\"/>"
        u"</FIELDS><PARAMS/></METADATA><ROWDATA>"
        u"<ROW TXT_ERRO=\"a&lt;b &amp; &quot;c&quot;\" ACT_ESTA=\"A\" COD_EMPR=\"1\" FEC=\"20240131\" "
        u"HORA=\"20240131T13:05:09007\" MEMO=\"l1&#13;&#10;l2\" R=\"0.5\"/>"
        u"<ROW TXT_ERRO=\"\"/>"
        u"</ROWDATA></DATAPACKET>\n"_s;
    EXPECT_EQ(writeDataPacket(fields, rows), expected);
}

// Every field type of the packets, with the values at their edges.
std::vector<TFieldDef> allTypes()
{
    // Fixed-width text travels as a text field marked fixed.
    TFieldDef fixed = def(u"SF"_s, ftString, 3);
    fixed.fixedChar = true;
    fixed.required = true;
    // The automatic number brings two more properties that must survive the trip: how it is
    // generated and that it is read-only.
    TFieldDef autoInc = def(u"AI"_s, ftAutoInc);
    autoInc.autoGenerate = arAutoInc;
    autoInc.readOnly = true;
    TFieldDef fixedWide = def(u"FW"_s, ftWideString, 2);
    fixedWide.fixedChar = true;
    // The order is shared with edgeRows(), which lists its values by position. A type added here
    // needs a value at the same place in both written-out rows; the row of Nulls takes its length
    // from this list.
    return {def(u"S"_s, ftString, 40), fixed, def(u"W"_s, ftWideString, 10), fixedWide, def(u"I1"_s, ftShortint),
            def(u"I2"_s, ftSmallint), def(u"I4"_s, ftInteger), def(u"I8"_s, ftLargeint), def(u"U1"_s, ftByte),
            def(u"U2"_s, ftWord), def(u"U4"_s, ftLongWord), autoInc, def(u"B"_s, ftBoolean), def(u"R8"_s, ftFloat),
            def(u"R4"_s, ftSingle), def(u"CUR"_s, ftCurrency), def(u"BCD"_s, ftBCD, 2), def(u"FMT"_s, ftFMTBcd, 4),
            def(u"D"_s, ftDate), def(u"T"_s, ftTime), def(u"DT"_s, ftDateTime), def(u"TS"_s, ftTimeStamp),
            def(u"M"_s, ftMemo), def(u"WM"_s, ftWideMemo), def(u"BL"_s, ftBlob), def(u"G"_s, ftGraphic),
            // Names that are no XML names travel all the same.
            def(u"COD PAIS"_s, ftInteger), def(u"AÑO"_s, ftInteger), def(u"1ST"_s, ftInteger),
            def(u"RowState"_s, ftInteger)};
}

// Three rows: mostly low or awkward values, mostly high or empty ones, and one with nothing but
// Nulls. The last holds Null in the required field too, which the packet writer lets through.
std::vector<RecordValues> edgeRows()
{
    using L = std::numeric_limits<double>;
    // A TDateTime counts days from 30 December 1899. Before that day the whole part is negative
    // but the fraction still gives the time of day, so times are subtracted: 29 December 1899 is
    // -1 and 06:00 on it is -1.25. For the same reason the first date minus one millisecond means
    // 00:00:00.001 on that day.
    const rtl::TDateTime first = rtl::EncodeDate(1, 1, 1);
    const rtl::TDateTime last = rtl::EncodeDate(9999, 12, 31);
    const rtl::TDateTime endOfDay = rtl::EncodeTime(23, 59, 59, 999);
    return {
        {Variant(u"q\"u'o <t> & a\nb\r\nc\td  "_s),
         Variant(u"AB "_s),
         Variant(u"ñé€"_s),
         Variant(u"ñ"_s),
         Variant(std::int8_t{-128}),
         Variant(std::int16_t{-32768}),
         Variant(std::numeric_limits<std::int32_t>::min()),
         Variant(std::numeric_limits<std::int64_t>::min()),
         Variant(std::uint8_t{255}),
         Variant(std::uint16_t{65535}),
         Variant(std::uint32_t{4294967295u}),
         Variant(1),
         Variant(true),
         Variant(0.1),
         Variant(0.1f),
         Variant::fromCurrency(-1234.5678),
         Variant(12.34),
         Variant(-0.0001),
         Variant::fromDate(first),
         Variant::fromDate(endOfDay),
         Variant::fromDate(rtl::EncodeDate(2024, 1, 31) + rtl::EncodeTime(13, 45, 30, 123)),
         Variant::fromDate(first - rtl::EncodeTime(0, 0, 0, 1)),
         Variant(u"línea 1\r\nlínea 2 <b>&amp;</b>"_s),
         Variant(u"emoji 😀 y ñ"_s),
         Variant(bytes({0, 1, 0x7F, 0x80, 0xFF})),
         Variant(bytes({0x89, 0x50})),
         Variant(1),
         Variant(2024),
         Variant(3),
         Variant(4)},
        {Variant(QString()),
         Variant(QString()),
         Variant(QString()),
         Variant::Null(),
         Variant(std::int8_t{127}),
         Variant(std::int16_t{32767}),
         Variant(std::numeric_limits<std::int32_t>::max()),
         Variant(std::numeric_limits<std::int64_t>::max()),
         Variant(std::uint8_t{0}),
         Variant(std::uint16_t{0}),
         Variant(std::uint32_t{0}),
         Variant(2),
         Variant(false),
         Variant(-L::max()),
         Variant(std::numeric_limits<float>::denorm_min()),
         Variant::fromCurrency(0.0001),
         Variant(L::infinity()),
         Variant(L::denorm_min()),
         Variant::fromDate(last),
         Variant::fromDate(0.0),
         Variant::fromDate(last + endOfDay),
         Variant::fromDate(rtl::EncodeDate(1899, 12, 29) - 0.25),
         Variant(QString()),
         Variant(QString()),
         Variant(QString()),
         Variant::Null(),
         Variant(-1),
         Variant::Null(),
         Variant::Null(),
         Variant(0)},
        RecordValues(allTypes().size(), Variant::Null()),
    };
}

// The sizes are compared with ASSERT because the loop indexes both lists. Types are compared by
// name so that a failure prints words, not enumeration numbers.
void expectSameFields(const std::vector<TFieldDef> &actual, const std::vector<TFieldDef> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(fieldTypeName(actual[i].dataType), fieldTypeName(expected[i].dataType));
        EXPECT_EQ(actual[i].size, expected[i].size);
        EXPECT_EQ(actual[i].required, expected[i].required);
        EXPECT_EQ(actual[i].readOnly, expected[i].readOnly);
        EXPECT_EQ(actual[i].fixedChar, expected[i].fixedChar);
        EXPECT_EQ(actual[i].autoGenerate, expected[i].autoGenerate);
    }
}

// Checks the variant type as well as the value, so a Smallint 1 cannot pass for an Integer 1. The
// field list is used only to name the column in a failure.
void expectSameRows(const std::vector<RecordValues> &actual, const std::vector<RecordValues> &expected,
                    const std::vector<TFieldDef> &fields)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size());
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            SCOPED_TRACE("row " + std::to_string(r + 1) + ", field " + fields[c].name.toStdString());
            EXPECT_EQ(actual[r][c].vType(), expected[r][c].vType());
            EXPECT_TRUE(actual[r][c] == expected[r][c]) << actual[r][c].toString().toStdString();
        }
    }
}

TEST(DataPacketFormat, RoundTripOfEveryTypeIsExact)
{
    const std::vector<TFieldDef> fields = allTypes();
    const std::vector<RecordValues> rows = edgeRows();
    // Fields and rows go through the text and back, then through the text once more. The second
    // writing would show a property that the comparisons do not look at but the writer does.
    const QString xml = writeDataPacket(fields, rows);
    const DataPacket packet = parseDataPacket(xml);
    expectSameFields(packet.fields, fields);
    expectSameRows(packet.rows, rows, fields);
    // A second trip writes the same text.
    EXPECT_EQ(writeDataPacket(packet.fields, packet.rows), xml);
}

TEST(DataPacketFormat, FixedCharFieldsReadBackAsFixedText)
{
    // This type cannot be part of allTypes(), because it does not come back as itself: ftFixedChar
    // of size 8 returns as ftString with the fixed flag. The six trailing blanks belong to the
    // value and must not be trimmed.
    TFieldDef fixed = def(u"COD"_s, ftFixedChar, 8);
    const DataPacket packet = parseDataPacket(writeDataPacket({fixed}, {{Variant(u"AB      "_s)}}));
    ASSERT_EQ(packet.fields.size(), 1u);
    EXPECT_EQ(packet.fields[0].dataType, ftString);
    EXPECT_TRUE(packet.fields[0].fixedChar);
    EXPECT_EQ(packet.fields[0].size, 8);
    EXPECT_EQ(packet.rows.at(0).at(0).toString(), u"AB      "_s);
}

TEST(DataPacketFormat, NumbersIgnoreTheRegionalSettings)
{
    rtl::TFormatSettings comma = testing_env::pinnedSettings();
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    // The object needs a name: a temporary would be destroyed at the end of this statement, before
    // the packet is written. With the comma in force, a writer that used the regional settings
    // would produce 1234,5.
    const testing_env::ScopedFormatSettings scoped(comma);
    const QString xml = writeDataPacket({def(u"R"_s, ftFloat)}, {{Variant(1234.5)}});
    EXPECT_TRUE(xml.contains(u"R=\"1234.5\""_s)) << xml.toStdString();
    EXPECT_EQ(parseDataPacket(xml).rows[0][0], Variant(1234.5));
}

TEST(DataPacketFormat, TextsXmlCannotCarryAreRefused)
{
    // XML 1.0 has no way to write U+0001, not even as a character reference, so the writer has to
    // refuse it. 40000 exceeds the Smallint maximum of 32767. The last packet has no rows, which
    // shows that field types are checked even when there is no value to convert.
    EXPECT_EQ(messageOf([] { writeDataPacket({def(u"S"_s, ftString, 5)}, {{Variant(u"a\x01"_s)}}); }),
              "Cannot write a data packet: row 1, field 'S': the text holds a character that XML cannot carry");
    EXPECT_EQ(messageOf([] { writeDataPacket({def(u"N"_s, ftSmallint)}, {{Variant(40000)}}); }),
              "Cannot write a data packet: row 1, field 'N': 40000 is out of range");
    EXPECT_EQ(messageOf([] { writeDataPacket({def(u"U"_s, ftUnknown)}, {}); }),
              "Cannot write a data packet: field 'U' is of type Unknown");
}

// Binary values are texts of one character per byte: U+00FF is the last
// byte, U+0100 none, in a field and in a packet alike.
TEST(DataPacketFormat, BinaryValuesHoldOnlyBytes)
{
    // One valid byte followed by the first character that is none, so the check must look beyond
    // the start of the text.
    const QString beyond = bytes({0x41}) + QChar(0x100);
    for (const TFieldType type : {ftBlob, ftGraphic, ftBytes, ftVarBytes}) {
        SCOPED_TRACE(fieldTypeName(type).toStdString());
        // Each byte becomes two lower-case hexadecimal digits, so 0x00 and 0xFF give 00ff and the
        // zero byte is not lost.
        const QString xml = writeDataPacket({def(u"B"_s, type)}, {{Variant(bytes({0x00, 0xFF}))}});
        EXPECT_TRUE(xml.contains(u"B=\"00ff\""_s)) << xml.toStdString();
        EXPECT_EQ(messageOf([&] { writeDataPacket({def(u"B"_s, type)}, {{Variant(beyond)}}); }),
                  "Cannot write a data packet: row 1, field 'B': a binary value holds a character beyond U+00FF");

        TClientDataSet cds;
        cds.FieldDefs().push_back(def(u"B"_s, type));
        cds.CreateDataSet();
        cds.Append();
        // The same limit holds at the field itself, so a bad value is stopped on assignment and
        // not first when the dataset is saved.
        cds.Fields(0).setValue(Variant(bytes({0xFF})));
        EXPECT_EQ(cds.Fields(0).AsString(), bytes({0xFF}));
        EXPECT_EQ(messageOf([&] { cds.Fields(0).setValue(Variant(beyond)); }),
                  "Field 'B' holds bytes, not text beyond U+00FF");
    }
}

TEST(ClientDataSet, XmlDataRoundTripThroughFieldsAndFiles)
{
    // Fields that refuse writes or Nulls would stop the rows going in.
    std::vector<TFieldDef> fields = allTypes();
    // Only this copy of the definitions is loosened. The values and the types stay those of the
    // exact round trip above.
    for (TFieldDef &field : fields) {
        field.readOnly = false;
        field.required = false;
    }
    const std::vector<RecordValues> rows = edgeRows();
    TClientDataSet source;
    source.FieldDefs() = fields;
    source.CreateDataSet();
    for (const RecordValues &row : rows) {
        source.Append();
        for (int i = 0; i < source.FieldCount(); ++i) {
            // A field that is not assigned after Append stays Null, so Nulls are skipped here and
            // still expected when the rows are compared.
            if (!row[static_cast<std::size_t>(i)].isNull())
                source.Fields(i).setValue(row[static_cast<std::size_t>(i)]);
        }
        source.Post();
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"paquete.xml"_s);
    source.SaveToFile(file);

    TClientDataSet copy;
    copy.LoadFromFile(file);
    EXPECT_EQ(copy.XMLData(), source.XMLData());
    ASSERT_EQ(copy.FieldCount(), static_cast<int>(fields.size()));
    std::vector<RecordValues> read;
    // Reads through the fields instead of parsing the text, so the comparison below also covers
    // how the dataset stores and returns each type.
    for (copy.First(); !copy.Eof(); copy.Next()) {
        RecordValues values;
        for (int i = 0; i < copy.FieldCount(); ++i)
            values.push_back(copy.Fields(i).Value());
        read.push_back(values);
    }
    expectSameRows(read, rows, fields);
    // Record numbers start at 1, so this is the second of the edge rows, the one with -1 in COD
    // PAIS. The name with a blank in it must be found as it was defined.
    copy.setRecNo(2);
    EXPECT_EQ(copy.FieldByName(u"COD PAIS"_s).AsInteger(), -1);
    EXPECT_TRUE(copy.FieldByName(u"SF"_s).FixedChar());

    // A file that cannot be read leaves the data as it was.
    EXPECT_THROW(copy.LoadFromFile(dir.filePath(u"nope.xml"_s)), rtl::EInOutError);
    EXPECT_EQ(copy.RecordCount(), 3);
}

TEST(ClientDataSet, PacketIntoPersistentFields)
{
    // The packet differs from the persistent fields on purpose: upper-case names, a smaller
    // integer type, a wider name column, and ABR_PAIS, for which no field exists.
    const QString xml =
        u"<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        u"<FIELD attrname=\"COD_PAIS\" fieldtype=\"i2\"/><FIELD attrname=\"NOM_PAIS\" fieldtype=\"string\" WIDTH=\"40\"/>"
        u"<FIELD attrname=\"ABR_PAIS\" fieldtype=\"string\" WIDTH=\"8\"/>"
        u"</FIELDS><PARAMS/></METADATA><ROWDATA>"
        u"<ROW COD_PAIS=\"57\" NOM_PAIS=\"Colombia\" ABR_PAIS=\"CO\"/><ROW COD_PAIS=\"0\" NOM_PAIS=\"Ninguno\"/>"
        u"</ROWDATA></DATAPACKET>"_s;
    TClientDataSet cds;
    cds.setName(u"QryPais"_s);
    // Persistent fields decide the order, type and size of what the dataset shows. Names are
    // matched without regard to case, and the size of 4 cuts Colombia to Colo.
    TFieldDef name = def(u"nom_pais"_s, ftString, 4);
    name.displayLabel = u"Nombre Pais"_s;
    cds.addField(name);
    cds.addField(def(u"cod_pais"_s, ftInteger));
    TFieldDef calc = def(u"CALC"_s, ftString, 10);
    // A calculated field gets its value from the handler below. It is therefore not looked up in
    // the packet, nor written when the data is saved as XML.
    calc.kind = fkCalculated;
    cds.addField(calc);
    cds.setOnCalcFields(
        [](TDataSet &d) { d.FieldByName(u"CALC"_s).setAsString(d.FieldByName(u"cod_pais"_s).AsString()); });
    // The filter is in place before the data arrives, so the row with code 0 is never counted and
    // RecordCount() is 1.
    cds.setFilter(u"cod_pais > 0"_s);
    cds.setFiltered(true);
    cds.setXMLData(xml);

    ASSERT_EQ(cds.FieldCount(), 3);
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.Fields(0).AsString(), u"Colo"_s);
    EXPECT_EQ(cds.Fields(0).DisplayLabel(), u"Nombre Pais"_s);
    // The packet holds an i2, but the value comes out as the Integer that the persistent field
    // declares.
    EXPECT_EQ(cds.Fields(1).Value().vType(), variant::varInteger);
    EXPECT_EQ(cds.FieldByName(u"CALC"_s).AsString(), u"57"_s);
    EXPECT_FALSE(cds.XMLData().contains(u"CALC"_s));

    cds.Close();
    // Extra columns in a packet are ignored, but a persistent data field without a column is an
    // error. The dataset is closed first to change its fields, and the failed load must leave it
    // closed.
    cds.addField(def(u"NOPE"_s, ftInteger));
    EXPECT_EQ(messageOf([&] { cds.setXMLData(xml); }), "QryPais: Field 'NOPE' not found");
    EXPECT_FALSE(cds.Active());
}

TEST(ClientDataSet, MalformedPacketsAreRefusedAndLeaveItClosed)
{
    // Valid as far as it goes, with two fields and no closing root tag. It starts the row cases
    // and, used alone, is the unclosed_root case.
    const QString head =
        u"<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        u"<FIELD attrname=\"N\" fieldtype=\"i2\"/><FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"5\"/>"
        u"</FIELDS><PARAMS/></METADATA>"_s;
    // The return type is spelled out because joining with % may yield a builder object that refers
    // to its parts. Converting to QString here copies them before the temporaries are gone.
    const auto rowOf = [&](const QString &attributes) -> QString {
        return head % u"<ROWDATA><ROW "_s % attributes % u"/></ROWDATA></DATAPACKET>"_s;
    };
    const auto fieldOf = [](const QString &field) -> QString {
        return u"<DATAPACKET><METADATA><FIELDS>"_s % field % u"</FIELDS></METADATA><ROWDATA/></DATAPACKET>"_s;
    };
    struct Row
    {
        const char *name;
        QString xml;
        const char *fragment;
    };
    // Two groups: text that is no XML at all, and well-formed XML that is no valid packet. The
    // truncated case keeps 60 characters, which ends just after the first attrname=. Field names
    // are compared without case, so X and x count as the same field, and blanks around a number
    // are refused, not trimmed.
    const Row table[] = {
        {"empty_text", QString(), "not well-formed XML"},
        {"not_xml", u"hola"_s, "not well-formed XML"},
        {"truncated", rowOf(u"N=\"1\""_s).left(60), "not well-formed XML"},
        {"unclosed_root", head, "not well-formed XML"},
        {"content_after_the_root", rowOf(u"N=\"1\""_s) + u"<X/>"_s, "not well-formed XML"},
        {"attribute_twice", rowOf(u"N=\"1\" N=\"2\""_s), "not well-formed XML"},
        {"other_root", u"<ROOT><METADATA/></ROOT>"_s, "the root element is <ROOT>, not <DATAPACKET>"},
        {"no_metadata", u"<DATAPACKET Version=\"2.0\"/>"_s, "no METADATA element"},
        {"rows_before_metadata", u"<DATAPACKET><ROWDATA/><METADATA/></DATAPACKET>"_s, "ROWDATA comes before METADATA"},
        {"field_without_attrname", fieldOf(u"<FIELD fieldtype=\"i4\"/>"_s), "a FIELD has no attrname"},
        {"field_without_type", fieldOf(u"<FIELD attrname=\"X\"/>"_s), "field 'X' has the unknown fieldtype \"\""},
        {"unknown_fieldtype", fieldOf(u"<FIELD attrname=\"X\" fieldtype=\"i16\"/>"_s),
         "field 'X' has the unknown fieldtype \"i16\""},
        {"bad_width", fieldOf(u"<FIELD attrname=\"X\" fieldtype=\"string\" WIDTH=\"ancho\"/>"_s),
         "field 'X' has the WIDTH \"ancho\""},
        {"field_twice", fieldOf(u"<FIELD attrname=\"X\" fieldtype=\"i4\"/><FIELD attrname=\"x\" fieldtype=\"i4\"/>"_s),
         "the field 'x' appears twice"},
        {"attribute_names_no_field", rowOf(u"N=\"1\" OTRO=\"2\""_s),
         "row 1 has the attribute 'OTRO', which names no field"},
        {"integer_not_a_number", rowOf(u"N=\"abc\""_s), "row 1: \"abc\" is not a valid Smallint value for field 'N'"},
        {"integer_with_fraction", rowOf(u"N=\"1.5\""_s), "\"1.5\" is not a valid Smallint value"},
        {"integer_out_of_range", rowOf(u"N=\"40000\""_s), "\"40000\" is not a valid Smallint value"},
        {"integer_with_blanks", rowOf(u"N=\" 1\""_s), "\" 1\" is not a valid Smallint value"},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        TClientDataSet cds;
        // The dataset is open before the bad packet arrives, so the later check shows that a
        // refused packet closes it. A file that cannot be read leaves the data alone instead.
        cds.FieldDefs().push_back(def(u"X"_s, ftInteger));
        cds.CreateDataSet();
        const std::string message = messageOf([&] { cds.setXMLData(row.xml); });
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the prefix.
        EXPECT_EQ(message.rfind("Invalid data packet: ", 0), 0u) << message;
        EXPECT_NE(message.find(row.fragment), std::string::npos) << message;
        EXPECT_FALSE(cds.Active());
        // The parser is called directly as well, to show that the error comes from it with the
        // database error type and not from the dataset around it.
        EXPECT_THROW(parseDataPacket(row.xml), EDatabaseError);
    }
}

TEST(ClientDataSet, MalformedValuesOfEachType)
{
    // Each row describes a packet with a single field V and a single value, so the value is the
    // only thing that can be refused.
    struct Row
    {
        const char *name;
        const char *fieldType;
        const char *subType;
        QString value;
    };
    // Values that nearly fit. 30 February fails even in the leap year 2024, whose February has 29
    // days. The time ending in 3012 has two digits of milliseconds where three are needed, and ABC
    // is one and a half bytes. An empty number is an error, since Null is expressed by leaving the
    // attribute out.
    const Row table[] = {
        {"boolean_word", "boolean", "", u"yes"_s},
        {"float_comma", "r8", "", u"1,5"_s},
        {"float_empty", "r8", "", QString()},
        {"money_text", "r8", "Money", u"diez"_s},
        {"single_trailing", "r4", "", u"1.5x"_s},
        {"date_dashes", "date", "", u"2024-01-31"_s},
        {"date_impossible", "date", "", u"20240230"_s},
        {"time_without_seconds", "time", "", u"13:45"_s},
        {"time_hour_24", "time", "", u"24:00:00000"_s},
        {"date_time_without_t", "dateTime", "", u"20240131 13:45:30000"_s},
        {"date_time_short_milliseconds", "dateTime", "", u"20240131T13:45:3012"_s},
        {"hex_odd_length", "bin.hex", "Binary", u"ABC"_s},
        {"hex_not_hex", "bin.hex", "Binary", u"ZZ"_s},
        {"unsigned_negative", "ui2", "", u"-1"_s},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        // An empty SUBTYPE has to count as no subtype, and the missing WIDTH and Version must do
        // no harm, because the test expects the complaint to be about the value.
        const QString xml = u"<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"V\" fieldtype=\""_s
            % QString::fromLatin1(row.fieldType) % u"\" SUBTYPE=\""_s % QString::fromLatin1(row.subType)
            % u"\"/></FIELDS></METADATA><ROWDATA><ROW V=\""_s % row.value % u"\"/></ROWDATA></DATAPACKET>"_s;
        const std::string message = messageOf([&] { parseDataPacket(xml); });
        // The two parts are checked separately, because the type name between them changes from
        // row to row.
        EXPECT_NE(message.find("is not a valid"), std::string::npos) << message;
        EXPECT_NE(message.find("for field 'V'"), std::string::npos) << message;
    }
}

} // namespace
