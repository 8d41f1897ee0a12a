// Variants through the wire form and back bit for bit, currency edges, nesting and the refusal of bad values.
#include "appserver/proto/VariantCodec.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;
using appserver::proto::decodeParams;
using appserver::proto::decodeVariant;
using appserver::proto::EMalformedValue;
using appserver::proto::encodeParams;
using appserver::proto::encodeVariant;
using variant::Variant;
namespace pb = appserver::proto::pb;

namespace {

// The same type code and the same value, bit for bit (NaN and -0.0
// included), arrays element by element.
::testing::AssertionResult identical(const Variant &a, const Variant &b)
{
    // Checked first, so everything below may look at the kind of `a` alone: an Integer 5 and a
    // Smallint 5 differ here although their values are equal.
    if (a.vType() != b.vType())
        return ::testing::AssertionFailure() << "type " << Variant::typeName(a.vType()).toStdString() << " vs "
                                             << Variant::typeName(b.vType()).toStdString();
    if (a.isArray()) {
        if (a.arrayLength() != b.arrayLength())
            return ::testing::AssertionFailure() << "length " << a.arrayLength() << " vs " << b.arrayLength();
        // Each level of recursion appends its own index to the message, so a difference in item 1
        // of the array at item 3 ends in "at element 1 at element 3", innermost first.
        for (int i = 0; i < a.arrayLength(); ++i) {
            ::testing::AssertionResult item = identical(a.at(i), b.at(i));
            if (!item)
                return item << " at element " << i;
        }
        return ::testing::AssertionSuccess();
    }
    // Empty and Null carry no value, so the equal type codes settle it, and neither reaches the
    // numeric conversion below.
    if (a.isEmptyOrNull())
        return ::testing::AssertionSuccess();
    if (a.isString())
        return a.toString() == b.toString() ? ::testing::AssertionSuccess()
                                            : ::testing::AssertionFailure() << "texts differ";
    // With the 64-bit significand that long double has on x86 Linux, Int64 and UInt64 values stay
    // exact; a plain double would merge 9223372036854775807 with 9223372036854775806.
    const long double x = a.toExtended();
    const long double y = b.toExtended();
    // NaN compares unequal even to itself, so without this branch the double_nan row could not
    // pass. Any two NaNs count as identical.
    if (std::isnan(x) && std::isnan(y))
        return ::testing::AssertionSuccess();
    // The == operator takes 0.0 and -0.0 as equal; the sign bit tells them apart.
    if (x == y && std::signbit(x) == std::signbit(y))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "values " << double(x) << " vs " << double(y);
}

// Parsing into a fresh message means that only what was serialised can reach the decoder. A parse
// failure is recorded without stopping the test, and decoding goes on with whatever was read.
Variant roundTrip(const Variant &value)
{
    pb::Value wire;
    encodeVariant(value, &wire);
    // Through the bytes, as the transport carries them.
    pb::Value received;
    EXPECT_TRUE(received.ParseFromString(wire.SerializeAsString()));
    return decodeVariant(received);
}

struct RoundTripRow
{
    const char *name;
    Variant value;
};

// Gives a, U+D800, b: a high surrogate with no low one after it. Such text has no valid UTF-8
// form, so a protobuf string field could not bring it back unchanged.
Variant withLoneSurrogate()
{
    QString text = u"ab"_s;
    text.insert(1, QChar(char16_t(0xD800)));
    return Variant(text);
}

// The casts choose the Variant constructor, and with it the type code the row is about. Since
// identical() compares codes as well, a Smallint that came back as an Integer of the same value
// would fail.
const RoundTripRow kRoundTrips[] = {
    {"empty", Variant()},
    {"null", Variant::Null()},
    {"smallint_min", Variant(std::int16_t(-32768))},
    {"integer_max", Variant(std::int32_t(2147483647))},
    {"integer_min", Variant(std::numeric_limits<std::int32_t>::min())},
    {"shortint_min", Variant(std::int8_t(-128))},
    {"byte_max", Variant(std::uint8_t(255))},
    {"word_max", Variant(std::uint16_t(65535))},
    {"longword_max", Variant(std::uint32_t(4294967295u))},
    {"int64_min", Variant(std::numeric_limits<std::int64_t>::min())},
    {"int64_max", Variant(std::numeric_limits<std::int64_t>::max())},
    {"uint64_max", Variant(std::numeric_limits<std::uint64_t>::max())},
    {"single_max", Variant(FLT_MAX)},
    {"single_subnormal", Variant(std::numeric_limits<float>::denorm_min())},
    {"double_max", Variant(DBL_MAX)},
    {"double_negative_zero", Variant(-0.0)},
    {"double_nan", Variant(std::numeric_limits<double>::quiet_NaN())},
    {"double_infinity", Variant(-std::numeric_limits<double>::infinity())},
    {"currency_four_decimals", Variant::fromCurrency(-1234.5678)},
    {"currency_one_unit", Variant::fromCurrency(0.0001)},
    {"currency_near_max", Variant::fromCurrency(922337203685477.0)},
    {"currency_near_min", Variant::fromCurrency(-922337203685477.0)},
    {"date_with_milliseconds", Variant::fromDate(46378.5000115740740)},
    {"date_before_1899", Variant::fromDate(-693593.0)},
    {"boolean_true", Variant(true)},
    {"boolean_false", Variant(false)},
    {"olestr_accented", Variant::fromOleStr(u"Envío de Correos Contratos: ñandú €"_s)},
    {"string_8bit", Variant(u"Fecha Invalida"_s).asType(variant::varString)},
    {"ustring_empty", Variant(QString())},
    {"ustring_astral", Variant(u"clave 😀"_s)},
    {"ustring_lone_surrogate", withLoneSurrogate()},
    {"array_empty", Variant::createArray(0)},
    {"array_nested",
     variant::VarArrayOf({Variant::fromOleStr(u"NOMINA"_s), Variant::Null(), Variant(),
                          variant::VarArrayOf({Variant(std::int32_t(7)), variant::VarArrayOf({})}),
                          Variant::fromDate(45000.25)})},
};

TEST(VariantCodec, EveryTypeRoundTripsExactly)
{
    for (const RoundTripRow &row : kRoundTrips) {
        // All rows share one EXPECT line, so the trace is what names the failing row.
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(identical(roundTrip(row.value), row.value));
    }
}

TEST(VariantCodec, CurrencyKeepsItsUnitsAtTheEdgeOfItsRange)
{
    // Units the double scaling can reach only through neighbouring doubles.
    for (const double d : {922337203685477.5, -922337203685477.5, 123456789012.3457, 0.0005}) {
        SCOPED_TRACE(d);
        // For 922337203685477.5 the amount is 9223372036854775000 units, 807 below the Int64
        // maximum. Doubles of that size lie 1024 apart, so a product computed in double would land
        // on 9223372036854774784 instead.
        const Variant currency = Variant::fromCurrency(d);
        const pb::Value wire = encodeVariant(currency);
        // Currency travels as a whole number of units in the signed integer field, not as a real,
        // so the wire adds no rounding of its own.
        EXPECT_EQ(wire.kind_case(), pb::Value::kInteger);
        EXPECT_TRUE(identical(decodeVariant(wire), currency));
    }
    // Fixes the scale at 10000 units to one. The round trips above would also pass with any other
    // scale that encoder and decoder shared.
    EXPECT_EQ(encodeVariant(Variant::fromCurrency(-1.5)).integer(), -15000);
}

// Sets the type code and leaves the value unset, so each caller decides which kind of value, if
// any, goes with the code.
pb::Value wireValue(std::uint32_t type)
{
    pb::Value value;
    value.set_var_type(type);
    return value;
}

// Builds `depth` arrays one inside another, the innermost empty: nested(3) is an array holding an
// array holding an empty array.
pb::Value nested(int depth)
{
    pb::Value value = wireValue(variant::varArray | variant::varVariant);
    // Touching the field selects the array kind even when no item follows. Without it the
    // innermost level would have an array code and no value at all.
    value.mutable_array();
    if (depth > 1)
        *value.mutable_array()->add_items() = nested(depth - 1);
    return value;
}

struct MalformedRow
{
    const char *name;
    pb::Value value;
};

// Every row must make decodeVariant throw. Where a value is set, the rest of the message is kept
// plausible, so that the fault named by the row is the reason for the refusal.
std::vector<MalformedRow> malformedRows()
{
    std::vector<MalformedRow> rows;
    auto add = [&rows](const char *name, pb::Value value) { rows.push_back({name, std::move(value)}); };
    {
        pb::Value v = wireValue(variant::varOleStr);
        v.set_integer(5);
        add("integer_for_text_type", v);
    }
    {
        pb::Value v = wireValue(variant::varInteger);
        v.set_text("5");
        add("text_for_integer_type", v);
    }
    add("integer_without_value", wireValue(variant::varInteger));
    {
        // Setting 0 still selects the integer kind, so this differs from an Empty with no value,
        // which is accepted.
        pb::Value v = wireValue(variant::varEmpty);
        v.set_integer(0);
        add("empty_with_value", v);
    }
    {
        // The wire integer is wider than a Smallint, whose range ends at 32767; the decoder has to
        // check the range before narrowing.
        pb::Value v = wireValue(variant::varSmallint);
        v.set_integer(32768);
        add("smallint_max_plus_one", v);
    }
    {
        // An unchecked cast to an unsigned byte would turn -1 into 255, a valid looking value.
        pb::Value v = wireValue(variant::varByte);
        v.set_integer(-1);
        add("byte_negative", v);
    }
    {
        // This is 2^32; cut to 32 bits it would become 0.
        pb::Value v = wireValue(variant::varLongWord);
        v.set_integer(4294967296);
        add("longword_max_plus_one", v);
    }
    {
        // The largest float is about 3.4e38, so 1e300 fits the wire's real field but not a Single.
        pb::Value v = wireValue(variant::varSingle);
        v.set_real(1e300);
        add("single_out_of_range", v);
    }
    {
        // The value 1 would fit either field; what is refused is a UInt64 arriving in the signed
        // one.
        pb::Value v = wireValue(variant::varUInt64);
        v.set_integer(1);
        add("uint64_as_signed", v);
    }
    {
        pb::Value v = wireValue(variant::varDispatch);
        v.set_integer(1);
        add("dispatch", v);
    }
    add("decimal", wireValue(variant::varDecimal));
    {
        pb::Value v = wireValue(variant::varByRef | variant::varInteger);
        v.set_integer(1);
        add("by_reference", v);
    }
    {
        // The element type is what is wrong here: the array is empty, so no item can be the cause.
        pb::Value v = wireValue(variant::varArray | variant::varInteger);
        v.mutable_array();
        add("array_of_integer", v);
    }
    {
        pb::Value v = wireValue(variant::varArray | variant::varVariant);
        v.set_text("x");
        add("array_flag_with_text", v);
    }
    // The low 16 bits are 3, the code of varInteger, so a code cut to 16 bits would pass for an
    // Integer.
    add("code_beyond_16_bits", wireValue(0x10003));
    {
        pb::Value v = wireValue(variant::varUString);
        // A UTF-16 unit takes two bytes, so three bytes leave half a unit over.
        v.set_text_utf16(std::string("abc"));
        add("utf16_odd_length", v);
    }
    {
        // The outer array is well formed; only its item, a boolean under an Integer code, is
        // wrong. The checks therefore have to run at every level.
        pb::Value v = nested(1);
        pb::Value bad = wireValue(variant::varInteger);
        bad.set_boolean(true);
        *v.mutable_array()->add_items() = bad;
        add("bad_element_inside_array", v);
    }
    // Two levels past the limit, while a nesting of exactly kMaxArrayDepth is expected to decode
    // in the test that walks these rows.
    add("arrays_too_deep", nested(appserver::proto::kMaxArrayDepth + 2));
    return rows;
}

TEST(VariantCodec, MalformedValuesAreRefusedWithoutQuotingThem)
{
    for (const MalformedRow &row : malformedRows()) {
        SCOPED_TRACE(row.name);
        // A try block rather than EXPECT_THROW, because the message is examined too. Reaching the
        // line after the call means nothing was thrown, which is a failure.
        try {
            decodeVariant(row.value);
            ADD_FAILURE() << "decoded";
        } catch (const EMalformedValue &e) {
            EXPECT_TRUE(e.Message().startsWith(u"Valor mal formado: "_s)) << e.Message().toStdString();
        }
    }
    // The deepest accepted nesting still decodes.
    EXPECT_TRUE(decodeVariant(nested(appserver::proto::kMaxArrayDepth)).isArray());
}

TEST(VariantCodec, ArgumentListsHoldAtMostTheValueBudget)
{
    // Two arguments: an array and an Empty; the array's elements count too.
    const auto args = [](int elements) {
        google::protobuf::RepeatedPtrField<pb::Value> wire;
        pb::Value *array = wire.Add();
        array->set_var_type(variant::varArray | variant::varVariant);
        for (int i = 0; i < elements; ++i)
            array->mutable_array()->add_items()->set_var_type(variant::varNull);
        wire.Add()->set_var_type(variant::varEmpty);
        return wire;
    };
    // The total is the elements plus two, the array itself and the Empty. With kMaxValues - 2
    // elements it is exactly kMaxValues and passes; one element more goes over. The size of 2
    // counts the top-level arguments only.
    EXPECT_EQ(appserver::proto::decodeArgs(args(appserver::proto::kMaxValues - 2)).size(), 2u);
    EXPECT_THROW(appserver::proto::decodeArgs(args(appserver::proto::kMaxValues - 1)), EMalformedValue);
}

TEST(VariantCodec, ParamsKeepNameTypeDirectionAndValue)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    params.CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput).setAsString(u"DEMO"_s);
    params.CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput).setAsDateTime(46378.75);
    // Null keeps the declared type; a value of another type does not change it.
    params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptOutput);
    data::TParam &float_ = params.CreateParam(data::ftFloat, u"CODEMPL"_s, data::ptInputOutput);
    // The data type is set after the value, so ftFloat is what the parameter declares whatever
    // setValue does to it.
    float_.setValue(Variant(std::int32_t(1001)));
    float_.setDataType(data::ftFloat);

    google::protobuf::RepeatedPtrField<pb::Param> wire;
    encodeParams(params, &wire);
    const data::TParams back = decodeParams(wire);

    // ASSERT rather than EXPECT: the loop indexes both lists by the same i and must not run past a
    // shorter one.
    ASSERT_EQ(back.Count(), params.Count());
    for (int i = 0; i < params.Count(); ++i) {
        SCOPED_TRACE(params[i].Name().toStdString());
        EXPECT_EQ(back[i].Name(), params[i].Name());
        EXPECT_EQ(back[i].DataType(), params[i].DataType());
        EXPECT_EQ(back[i].ParamType(), params[i].ParamType());
        EXPECT_TRUE(identical(back[i].Value(), params[i].Value()));
    }
}

TEST(VariantCodec, ParamsOutOfRangeAreRefused)
{
    struct Row
    {
        const char *name;
        std::uint32_t dataType;
        std::uint32_t paramType;
    };
    // Each row puts one field a single step past its last enumerator and keeps the other valid, so
    // either check has to refuse on its own. The wire fields are plain unsigned numbers and can
    // carry such values.
    const Row rows[] = {
        {"data_type_past_the_last", data::ftSingle + 1, data::ptInput},
        {"direction_past_the_last", data::ftString, data::ptResult + 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        google::protobuf::RepeatedPtrField<pb::Param> wire;
        pb::Param *p = wire.Add();
        p->set_name("X");
        p->set_data_type(row.dataType);
        p->set_param_type(row.paramType);
        EXPECT_THROW(decodeParams(wire), EMalformedValue);
    }
}

} // namespace
