// Statement parameters: typed setters, the null state, the collection by position and name.
#include "platform/data/Params.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace data;
using variant::Variant;

namespace {

// Checks the statement parameter and its collection without a database. The first two tests work
// on single TParam objects: each setter fixes value and data type together, while the direction
// stays as constructed and null reads as a zero or an empty text. The last two go through TParams,
// which hands out references to the parameters it holds, looks names up without regard to case,
// copies by value and carries parameters over when the list of names changes.
TEST(Params, TypedSettersSetTypeAndValue)
{
    // Both date rows expect the whole stamp back: setAsDate changes the type to ftDate but keeps
    // the 13:45 in the value.
    const rtl::TDateTime stamp = rtl::EncodeDate(2024, 1, 31) + rtl::EncodeTime(13, 45, 0, 0);
    struct Row
    {
        const char *name;
        std::function<void(TParam &)> set;
        TFieldType type;
        Variant value;
    };
    const Row table[] = {
        {"string", [](TParam &p) { p.setAsString(u"ñ'x"_s); }, ftString, Variant(u"ñ'x"_s)},
        {"empty_string_is_a_value", [](TParam &p) { p.setAsString(QString()); }, ftString, Variant(QString())},
        {"small_int", [](TParam &p) { p.setAsSmallInt(-25536); }, ftSmallint, Variant(std::int16_t{-25536})},
        {"integer", [](TParam &p) { p.setAsInteger(70000); }, ftInteger, Variant(70000)},
        {"float", [](TParam &p) { p.setAsFloat(0.1); }, ftFloat, Variant(0.1)},
        {"date", [&](TParam &p) { p.setAsDate(stamp); }, ftDate, Variant::fromDate(stamp)},
        {"date_time", [&](TParam &p) { p.setAsDateTime(stamp); }, ftDateTime, Variant::fromDate(stamp)},
        {"boolean", [](TParam &p) { p.setAsBoolean(true); }, ftBoolean, Variant(true)},
        {"variant_smallint", [](TParam &p) { p.setAsVariant(Variant(std::int16_t{3})); }, ftSmallint,
         Variant(std::int16_t{3})},
        {"variant_double", [](TParam &p) { p.setAsVariant(Variant(2.5)); }, ftFloat, Variant(2.5)},
        {"variant_text", [](TParam &p) { p.setAsVariant(Variant(u"a"_s)); }, ftWideString, Variant(u"a"_s)},
        {"variant_ole_text", [](TParam &p) { p.setValue(Variant::fromOleStr(u"a"_s)); }, ftWideString,
         Variant::fromOleStr(u"a"_s)},
        {"variant_date", [&](TParam &p) { p.setAsVariant(Variant::fromDate(stamp)); }, ftDateTime,
         Variant::fromDate(stamp)},
        {"variant_int64", [](TParam &p) { p.setAsVariant(Variant(std::int64_t{1} << 40)); }, ftLargeint,
         Variant(std::int64_t{1} << 40)},
        {"variant_null_keeps_the_declared_type", [](TParam &p) { p.setAsVariant(Variant::Null()); }, ftInteger,
         Variant::Null()},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        // Declared ftInteger each time, so a setter that forgot the type would show up in the
        // other rows, and the Null row can prove that the declared type survives.
        TParam param(u"P"_s, ftInteger);
        row.set(param);
        EXPECT_EQ(param.DataType(), row.type);
        // The type inside the variant is compared as well, so a 16-bit value that came back as a
        // 32-bit one is caught.
        EXPECT_EQ(param.Value().vType(), row.value.vType());
        EXPECT_EQ(param.Value(), row.value);
        EXPECT_EQ(param.IsNull(), row.value.isNull());
        EXPECT_EQ(param.ParamType(), ptInput);
    }
}

// A parameter without a value reads as a default of the type asked for and raises nothing; IsNull
// is what tells it from a real 0.
TEST(Params, NullStateAndTypedReads)
{
    TParam param(u"P"_s, ftSmallint, ptOutput);
    EXPECT_TRUE(param.IsNull()); // Empty
    EXPECT_EQ(param.AsString(), QString());
    EXPECT_EQ(param.AsInteger(), 0);
    EXPECT_EQ(param.AsFloat(), 0.0);
    EXPECT_EQ(param.AsDateTime(), 0.0);
    // Replaces the declared ftSmallint by ftString; the numeric reads then convert the text, "12"
    // giving 12 and 12.0.
    param.setAsString(u"12"_s);
    EXPECT_FALSE(param.IsNull());
    EXPECT_EQ(param.AsInteger(), 12);
    EXPECT_EQ(param.AsFloat(), 12.0);
    param.Clear();
    EXPECT_TRUE(param.IsNull());
    // Clear drops the value only: the type is still the one the last setter left, not the
    // ftSmallint of the constructor.
    EXPECT_EQ(param.DataType(), ftString);
    EXPECT_EQ(param.ParamType(), ptOutput);
}

TEST(Params, CollectionByPositionAndName)
{
    TParams params;
    params.CreateParam(ftSmallint, u"PSM_COD_EMPR"_s, ptInput).setAsSmallInt(1);
    params.CreateParam(ftInteger, u"PIN_RMT_LOGP"_s, ptInput);
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name(), u"PSM_COD_EMPR"_s);
    // Comparing addresses shows that the lookup returns the stored parameter itself, so setting
    // through it changes the collection.
    EXPECT_EQ(&params.ParamByName(u"pin_rmt_logp"_s), &params.Items(1));
    // FindParam answers an unknown name with a null pointer, where ParamByName below raises.
    EXPECT_EQ(params.FindParam(u"NOPE"_s), nullptr);

    try {
        params.Items(2);
        ADD_FAILURE() << "no error";
    } catch (const rtl::EIndexOutOfRange &e) {
        EXPECT_EQ(e.Message(), u"List index out of bounds (2)"_s);
    }
    EXPECT_THROW(params.Items(-1), rtl::EIndexOutOfRange);
    try {
        params.ParamByName(u"NOPE"_s);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), u"Parameter 'NOPE' not found"_s);
    }

    // The copy owns its parameters: writing 9 to the original leaves the copy's 1.
    const TParams copy = params;
    params[0].setAsSmallInt(9);
    EXPECT_EQ(copy[0].Value(), Variant(std::int16_t{1}));

    params.Clear();
    EXPECT_EQ(params.Count(), 0);
}

TEST(Params, SetNamesKeepsTheParametersThatStay)
{
    TParams params;
    params.CreateParam(ftString, u"A"_s, ptInput).setAsString(u"kept"_s);
    params.CreateParam(ftInteger, u"B"_s, ptInput).setAsInteger(2);
    // Four names give three parameters: the second C is dropped as a repeat, "a" finds the
    // existing A, and B goes because it is not listed. The result follows the order of the new
    // list.
    params.setNames({u"C"_s, u"a"_s, u"C"_s, u"D"_s});
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params[0].Name(), u"C"_s);
    EXPECT_EQ(params[0].DataType(), ftUnknown);
    EXPECT_EQ(params[0].ParamType(), ptInput);
    EXPECT_TRUE(params[0].IsNull());
    EXPECT_EQ(params[1].DataType(), ftString);
    EXPECT_EQ(params[1].Value(), Variant(u"kept"_s));
    EXPECT_EQ(params[2].Name(), u"D"_s);
    EXPECT_EQ(params.FindParam(u"B"_s), nullptr);
}

} // namespace
