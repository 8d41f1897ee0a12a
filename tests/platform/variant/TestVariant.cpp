// Variant conversions, comparisons, arrays and type codes as tables, against the runtime's rules.
#include "platform/variant/Variant.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace variant;

namespace {

// 31/01/2024 is day 45322.
constexpr double kJan31 = 45322.0;

// Builds a Unicode string Variant from a zero-terminated UTF-16 literal, the form that the type
// table below expects as varUString.
Variant text(const char16_t *s)
{
    return Variant(QString::fromUtf16(s));
}

// One line of a conversion table, where T is the result type of the conversion under test. An
// expected value of nothing stands for an error, so a result of zero and a failure cannot be mixed
// up.
template<typename T>
struct Row
{
    const char *name;
    Variant input;
    std::optional<T> expected; // nothing: EVariantTypeCastError
};

// Runs one conversion over a table. A mismatch or a runtime error is recorded under the row's name
// and the loop goes on, so one bad row does not hide those after it.
template<typename T, typename Convert>
void checkRows(const std::vector<Row<T>> &rows, Convert convert)
{
    for (const Row<T> &row : rows) {
        SCOPED_TRACE(row.name);
        // Tests whether a value is present and not what it is: an expected 0, false or empty text
        // still takes this branch.
        if (row.expected) {
            try {
                EXPECT_EQ(convert(row.input), *row.expected);
            } catch (const rtl::Exception &e) {
                // Catching the runtime's base exception reports its message with the row. Left
                // uncaught, it would end the whole test at this row.
                ADD_FAILURE() << "raised " << e.Message().toStdString();
            }
        } else {
            // The exact error class counts: another exception, such as one for a bad index, fails
            // the row.
            EXPECT_THROW(convert(row.input), rtl::EVariantTypeCastError);
        }
    }
}

// Shared and constant. A test that changes or moves an array takes its own copy first.
const Variant kArray = VarArrayOf({Variant(1), Variant(2)});

TEST(VariantConversion, ToInteger)
{
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. The double
    // 0.49999999999999994 guards against rounding by adding a half and cutting, since that sum
    // comes out as 1. The range is checked after rounding, so 2147483647.4 still fits while
    // 2147483647.5 becomes 2147483648 and raises. Dates round the same way: noon on day 45322
    // stays there, 18:00 moves to 45323. A hexadecimal text may fill all 32 bits, which makes
    // $FFFFFFFF equal -1.
    checkRows<std::int32_t>(
        {
            {"empty", Variant(), 0},
            {"null", Variant::Null(), std::nullopt},
            {"integer", Variant(5), 5},
            {"half_even_down", Variant(2.5), 2},
            {"half_even_up", Variant(3.5), 4},
            {"half_negative", Variant(-2.5), -2},
            {"half_negative_odd", Variant(-1.5), -2},
            {"below_half", Variant(0.49999999999999994), 0},
            {"fraction_up", Variant(12.7), 13},
            // Wider than 16 bits: the caller cuts to 16 bits itself.
            {"beyond_smallint", Variant(40000), 40000},
            {"beyond_smallint_double", Variant(40000.0), 40000},
            {"max_by_rounding_down", Variant(2147483647.4), 2147483647},
            {"max_plus_one_by_rounding", Variant(2147483647.5), std::nullopt},
            {"beyond_32_bits", Variant(3e9), std::nullopt},
            {"beyond_64_bits", Variant(1e20), std::nullopt},
            {"int64_beyond_32_bits", Variant(std::int64_t{5000000000}), std::nullopt},
            {"single_half", Variant(2.5f), 2},
            {"currency_half_even_down", Variant::fromCurrency(2.5), 2},
            {"currency_half_even_up", Variant::fromCurrency(3.5), 4},
            {"currency_half_negative", Variant::fromCurrency(-3.5), -4},
            {"currency_below_half", Variant::fromCurrency(0.4999), 0},
            {"date_noon_half_even", Variant::fromDate(kJan31 + 0.5), 45322},
            {"date_evening", Variant::fromDate(kJan31 + 0.75), 45323},
            {"true", Variant(true), -1},
            {"false", Variant(false), 0},
            {"text_integer", text(u"12"), 12},
            {"text_negative", text(u"-5"), -5},
            {"text_plus", text(u"+5"), 5},
            {"text_leading_blank", text(u" -5"), -5},
            {"text_trailing_blank", text(u"5 "), std::nullopt},
            {"text_dollar_hex", text(u"$1F"), 31},
            {"text_c_hex", text(u"0x1F"), 31},
            {"text_hex_all_bits", text(u"$FFFFFFFF"), -1},
            // Texts convert as strict integers: no rounding of "12.7".
            {"text_fraction", text(u"12.7"), std::nullopt},
            {"text_point_zero", text(u"12.0"), std::nullopt},
            {"text_thousands", text(u"1,234"), std::nullopt},
            {"text_beyond_32_bits", text(u"3000000000"), std::nullopt},
            {"text_word", text(u"abc"), std::nullopt},
            {"text_true", text(u"True"), std::nullopt},
            {"text_empty", text(u""), std::nullopt},
            {"array", kArray, std::nullopt},
        },
        [](const Variant &v) { return v.toInteger(); });
}

TEST(VariantConversion, ToSmallintAndInt64CheckTheirRange)
{
    // Unlike toInteger, which accepts 40000, this conversion refuses values beyond 16 bits and
    // does not cut them. Rounding comes first here too: 32767.5 becomes 32768, one too many.
    checkRows<std::int16_t>(
        {
            {"max", Variant(32767), 32767},
            {"min", Variant(-32768), -32768},
            {"max_plus_one", Variant(32768), std::nullopt},
            {"min_minus_one", Variant(-32769), std::nullopt},
            {"forty_thousand", Variant(40000), std::nullopt},
            {"max_plus_one_by_rounding", Variant(32767.5), std::nullopt},
            {"text_beyond", text(u"40000"), std::nullopt},
            {"true", Variant(true), -1},
            {"empty", Variant(), 0},
            {"null", Variant::Null(), std::nullopt},
        },
        [](const Variant &v) { return v.toSmallint(); });
    // The upper limit is 9223372036854775807. Two to the power 63 is one more and must raise, as
    // must the largest unsigned value, which would turn negative if its bits were merely copied.
    // Texts stay strict integers: "3000000000" fits here, "2.5" does not convert.
    checkRows<std::int64_t>(
        {
            {"double_beyond_32_bits", Variant(3e9), 3000000000},
            {"text_beyond_32_bits", text(u"3000000000"), 3000000000},
            {"int64_max", Variant(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max()},
            {"uint64_max", Variant(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
            {"two_pow_63", Variant(9223372036854775808.0), std::nullopt},
            {"text_fraction", text(u"2.5"), std::nullopt},
            {"null", Variant::Null(), std::nullopt},
        },
        [](const Variant &v) { return v.toInt64(); });
}

TEST(VariantConversion, ToDouble)
{
    // A single keeps its own rounding error when widened, so 0.1f is compared with its widened
    // value and not with 0.1. Currency has already been rounded to four decimals when it is read:
    // 1.23456 gives 1.2346. Texts follow other rules than in toInteger: thousands separators are
    // dropped, fractions and exponents are read, and the hexadecimal form is refused. A text too
    // large for a double raises and does not become infinity.
    checkRows<double>(
        {
            {"empty", Variant(), 0.0},
            {"null", Variant::Null(), std::nullopt},
            {"integer", Variant(5), 5.0},
            {"single_widened", Variant(0.1f), static_cast<double>(0.1f)},
            {"currency_rounded_to_4_decimals", Variant::fromCurrency(1.23456), 1.2346},
            {"date", Variant::fromDate(kJan31 + 0.5), 45322.5},
            {"true", Variant(true), -1.0},
            {"false", Variant(false), 0.0},
            {"uint64_max", Variant(std::numeric_limits<std::uint64_t>::max()), 18446744073709551615.0},
            {"text_decimal", text(u"12.5"), 12.5},
            {"text_exponent", text(u"1e3"), 1000.0},
            {"text_negative", text(u"-1"), -1.0},
            {"text_thousands", text(u"1,234"), 1234.0},
            {"text_thousands_and_decimals", text(u"-1,234.5"), -1234.5},
            {"text_beyond_double", text(u"1e400"), std::nullopt},
            {"text_hex", text(u"$1F"), std::nullopt},
            {"text_word", text(u"abc"), std::nullopt},
            {"text_true", text(u"True"), std::nullopt},
            {"text_date", text(u"31/01/2024"), std::nullopt},
            {"text_empty", text(u""), std::nullopt},
            {"array", kArray, std::nullopt},
        },
        [](const Variant &v) { return v.toDouble(); });
}

TEST(VariantConversion, TextFollowsTheRegionalDecimalSeparator)
{
    rtl::TFormatSettings comma = testing_env::pinnedSettings();
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    // From here on the comma is the decimal sign for both reading and writing, so the settings
    // must be in force before the first conversion.
    const testing_env::ScopedFormatSettings scope(comma);
    EXPECT_EQ(text(u"12,5").toDouble(), 12.5);
    EXPECT_EQ(text(u"1.234,5").toDouble(), 1234.5);
    EXPECT_EQ(Variant(2.5).toString(), u"2,5"_s);
    // The point is now the thousands separator, and toBoolean does not drop separators, so a text
    // that reads as a number under the pinned settings raises here.
    EXPECT_THROW(text(u"12.5").toBoolean(), rtl::EVariantTypeCastError);
}

TEST(VariantConversion, ToDate)
{
    // A date is a count of days with the time as its fraction: 10:30 is 10.5 / 24 = 0.4375, and a
    // text with a time alone gives just that fraction. 29/02/2024 is 29 days after 31/01/2024,
    // hence 45351. Both ends of the range are accepted, -693593 and 2958465, and one day further
    // raises. Numbers convert directly, but a text must be written as a date: the number 45322.75
    // passes while the text "12.5" does not.
    checkRows<double>(
        {
            {"empty", Variant(), 0.0},
            {"null", Variant::Null(), std::nullopt},
            {"text_date", text(u"31/01/2024"), kJan31},
            {"text_date_and_time", text(u"31/01/2024 10:30"), kJan31 + 0.4375},
            {"text_time", text(u"10:30"), 0.4375},
            {"text_end_of_february_leap", text(u"29/02/2024"), 45351.0},
            {"text_impossible_day", text(u"31/02/2024"), std::nullopt},
            {"text_bad_hour", text(u"31/01/2024 25:00"), std::nullopt},
            {"text_iso_order", text(u"2024-01-31"), std::nullopt},
            {"text_decimal", text(u"12.5"), std::nullopt},
            {"text_word", text(u"abc"), std::nullopt},
            {"text_empty", text(u""), std::nullopt},
            {"double", Variant(45322.75), 45322.75},
            {"integer", Variant(45322), kJan31},
            {"true", Variant(true), -1.0},
            {"first_day", Variant(-693593.0), -693593.0},
            {"before_first_day", Variant(-693594.0), std::nullopt},
            {"last_day", Variant(2958465), 2958465.0},
            {"after_last_day", Variant(2958466.0), std::nullopt},
            {"far_beyond", Variant(1e9), std::nullopt},
            {"array", kArray, std::nullopt},
        },
        [](const Variant &v) { return v.toDate(); });
}

TEST(VariantConversion, ToString)
{
    // Doubles show up to 15 significant digits, so a third ends after fifteen threes and 1e15
    // changes to the exponent form. A date at midnight is written without a time, half a day later
    // as 12:00:00. Null raises, while Empty gives an empty text.
    checkRows<QString>(
        {
            {"empty", Variant(), QString()},
            {"null", Variant::Null(), std::nullopt},
            {"integer", Variant(123), u"123"_s},
            {"negative_int64", Variant(std::int64_t{-5000000000}), u"-5000000000"_s},
            {"uint64_max", Variant(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615"_s},
            {"double", Variant(2.5), u"2.5"_s},
            {"double_15_digits", Variant(1.0 / 3.0), u"0.333333333333333"_s},
            {"double_large", Variant(1e15), u"1E15"_s},
            // Widened to extended precision first, as the original runtime does.
            {"single_widened", Variant(0.1f), u"0.100000001490116"_s},
            {"currency", Variant::fromCurrency(1.23456), u"1.2346"_s},
            {"currency_negative", Variant::fromCurrency(-0.0001), u"-0.0001"_s},
            {"date_midnight", Variant::fromDate(kJan31), u"31/01/2024"_s},
            {"date_and_time", Variant::fromDate(kJan31 + 0.5), u"31/01/2024 12:00:00"_s},
            {"true", Variant(true), u"True"_s},
            {"false", Variant(false), u"False"_s},
            {"text", text(u"Envío"), u"Envío"_s},
            {"array", kArray, std::nullopt},
        },
        [](const Variant &v) { return v.toString(); });
}

TEST(VariantConversion, ToBoolean)
{
    // A number is true if it is not zero, with no rounding first: 0.5 is true although toInteger
    // would make it 0. Texts may be the words True and False in either case, or a number, so "0.0"
    // is false and "12.7" is true. Blanks on both sides are accepted here, whereas toInteger
    // refuses a trailing one.
    checkRows<bool>(
        {
            {"empty", Variant(), false},
            {"null", Variant::Null(), std::nullopt},
            {"zero", Variant(0), false},
            {"integer", Variant(2), true},
            {"fraction", Variant(0.5), true},
            {"double_zero", Variant(0.0), false},
            {"date", Variant::fromDate(kJan31), true},
            {"currency_zero", Variant::fromCurrency(0), false},
            {"text_true", text(u"True"), true},
            {"text_true_upper", text(u"TRUE"), true},
            {"text_false_lower", text(u"false"), false},
            {"text_zero", text(u"0"), false},
            {"text_zero_decimal", text(u"0.0"), false},
            {"text_number", text(u"12.7"), true},
            {"text_blanks", text(u" 12 "), true},
            // The numeric conversions drop thousands separators, this one not.
            {"text_thousands", text(u"1,234"), std::nullopt},
            {"text_word", text(u"abc"), std::nullopt},
            {"text_empty", text(u""), std::nullopt},
            {"array", kArray, std::nullopt},
        },
        [](const Variant &v) { return v.toBoolean(); });
}

// What the system's EsFecha and EsNumero ask: does asType(varDate) or
// asType(varDouble) succeed?
struct CheckRow
{
    const char *name;
    Variant value;
    // The two answers are independent: a value may pass both conversions, one of them or neither.
    bool isDate;
    bool isNumber;
};

// Answers true if the conversion succeeds and the result also carries the type asked for. Just the
// type cast error counts as a no; another exception passes through and fails the test.
bool converts(const Variant &v, std::uint16_t type)
{
    try {
        return v.asType(type).vType() == type;
    } catch (const rtl::EVariantTypeCastError &) {
        return false;
    }
}

class VariantDateNumberCheck : public ::testing::TestWithParam<CheckRow>
{
};

TEST_P(VariantDateNumberCheck, AsTypeSucceedsAsOnTheRuntime)
{
    const CheckRow &row = GetParam();
    // Examples of the four outcomes: day 45322 converts to both types, 1e9 is a number but lies
    // beyond the last date, "31/01/2024" is a date but no number, and Null converts to neither.
    // Empty passes both, as it converts to zero.
    EXPECT_EQ(converts(row.value, varDate), row.isDate);
    EXPECT_EQ(converts(row.value, varDouble), row.isNumber);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Values, VariantDateNumberCheck,
    ::testing::Values(CheckRow{"text_decimal", text(u"12.5"), false, true},
                      CheckRow{"text_word", text(u"abc"), false, false},
                      CheckRow{"text_impossible_date", text(u"31/02/2024"), false, false},
                      CheckRow{"text_date", text(u"31/01/2024"), true, false},
                      CheckRow{"text_time", text(u"10:30"), true, false},
                      CheckRow{"text_thousands", text(u"1,234"), false, true},
                      CheckRow{"text_empty", text(u""), false, false},
                      CheckRow{"ole_text_date", Variant::fromOleStr(u"31/01/2024"_s), true, false},
                      CheckRow{"null", Variant::Null(), false, false},
                      CheckRow{"empty", Variant(), true, true},
                      CheckRow{"true", Variant(true), true, true},
                      CheckRow{"false", Variant(false), true, true},
                      CheckRow{"integer_day", Variant(45322), true, true},
                      CheckRow{"double_beyond_dates", Variant(1e9), false, true},
                      CheckRow{"date", Variant::fromDate(kJan31), true, true},
                      CheckRow{"array", kArray, false, false}),
    [](const ::testing::TestParamInfo<CheckRow> &row) { return std::string(row.param.name); });
// clang-format on

TEST(VariantAsType, GivesTheTypeAskedFor)
{
    // The result is compared through its text, so one table can cover targets of quite different
    // types.
    struct AsTypeRow
    {
        const char *name;
        Variant input;
        std::uint16_t type;
        std::optional<QString> text; // the result's toString(); nothing: raises
    };
    // Numbers round before they are stored: 2.5 becomes the Smallint 2, and 1.00015 as currency is
    // 10001.5 ten-thousandths, which goes to 10002 and shows as 1.0002. A value outside the target
    // raises and does not wrap, so 300 is no Byte and -1 is no unsigned value. The value 0.1 loses
    // digits as a Single, which shows once it is widened for the text. An integer has no
    // conversion to an array, a dispatch, a decimal or a reference, so those targets raise as
    // well.
    const AsTypeRow rows[] = {
        {"integer_to_olestr", Variant(123), varOleStr, u"123"_s},
        {"integer_to_string", Variant(123), varString, u"123"_s},
        {"integer_to_ustring", Variant(123), varUString, u"123"_s},
        {"empty_to_olestr", Variant(), varOleStr, QString()},
        {"true_to_olestr", Variant(true), varOleStr, u"True"_s},
        {"text_to_integer", text(u"12"), varInteger, u"12"_s},
        {"double_to_smallint", Variant(2.5), varSmallint, u"2"_s},
        {"integer_to_byte", Variant(255), varByte, u"255"_s},
        {"byte_overflow", Variant(300), varByte, std::nullopt},
        {"byte_negative", Variant(-1), varByte, std::nullopt},
        {"word_negative", Variant(-1), varWord, std::nullopt},
        {"longword_negative", Variant(-1), varLongWord, std::nullopt},
        {"longword_max", Variant(std::int64_t{4294967295}), varLongWord, u"4294967295"_s},
        {"shortint_overflow", Variant(128), varShortInt, std::nullopt},
        {"uint64_from_negative", Variant(std::int64_t{-1}), varUInt64, std::nullopt},
        {"currency_4_decimals", Variant(1.23456), varCurrency, u"1.2346"_s},
        {"currency_double_scaling", Variant(1.00015), varCurrency, u"1.0002"_s},
        {"currency_text_thousands", text(u"1,234.5"), varCurrency, u"1234.5"_s},
        {"currency_overflow", Variant(1e20), varCurrency, std::nullopt},
        {"single_rounds", Variant(0.1), varSingle, u"0.100000001490116"_s},
        {"single_overflow", Variant(1e100), varSingle, std::nullopt},
        {"text_to_boolean", text(u"false"), varBoolean, u"False"_s},
        {"null_to_olestr", Variant::Null(), varOleStr, std::nullopt},
        {"array_to_olestr", kArray, varOleStr, std::nullopt},
        {"integer_to_array", Variant(5), varArray | varVariant, std::nullopt},
        {"integer_to_dispatch", Variant(5), varDispatch, std::nullopt},
        {"integer_to_decimal", Variant(5), varDecimal, std::nullopt},
        {"integer_by_reference", Variant(5), varByRef | varInteger, std::nullopt},
    };
    for (const AsTypeRow &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.text) {
            EXPECT_THROW(row.input.asType(row.type), rtl::EVariantTypeCastError);
            continue;
        }
        try {
            const Variant result = row.input.asType(row.type);
            // The type code is checked besides the text because the three string types give the
            // same text for 123 and differ in their code alone.
            EXPECT_EQ(result.vType(), row.type);
            EXPECT_EQ(result.toString(), *row.text);
        } catch (const rtl::Exception &e) {
            ADD_FAILURE() << "raised " << e.Message().toStdString();
        }
    }
}

TEST(VariantAsType, EmptyAndNullTargets)
{
    // Converting to Empty discards the value, even a whole array, but Null is refused. Converting
    // to Null accepts Empty and ordinary values alike.
    EXPECT_TRUE(Variant(5).asType(varEmpty).isEmpty());
    EXPECT_TRUE(kArray.asType(varEmpty).isEmpty());
    EXPECT_THROW(Variant::Null().asType(varEmpty), rtl::EVariantTypeCastError);
    EXPECT_TRUE(Variant(5).asType(varNull).isNull());
    EXPECT_TRUE(Variant().asType(varNull).isNull());
    EXPECT_TRUE(Variant::Null().asType(varNull).isNull());
    // Empty turns into a real date with the value 0, not into an Empty that merely reads as zero.
    const Variant emptyDate = Variant().asType(varDate);
    EXPECT_EQ(emptyDate.vType(), varDate);
    EXPECT_EQ(emptyDate.toDate(), 0.0);
    // Asking an array for the type it already has is allowed, while the table above shows that a
    // plain integer cannot become one.
    const Variant copy = kArray.asType(varArray | varVariant);
    EXPECT_EQ(copy.arrayLength(), 2);
}

TEST(VariantAsType, MessagesNameBothTypes)
{
    struct MessageRow
    {
        const char *name;
        Variant input;
        std::uint16_t type;
        QString message;
    };
    // Two wordings are expected. A value with no conversion to the target says "Could not
    // convert", while a number that is merely too large, such as 40000 for a Smallint, says
    // "Overflow while converting". The first type named is the value's own, so a Unicode text and
    // an OLE text are told apart.
    const MessageRow rows[] = {
        {"null", Variant::Null(), varInteger, u"Could not convert variant of type (Null) into type (Integer)"_s},
        {"text", text(u"abc"), varDouble, u"Could not convert variant of type (UnicodeString) into type (Double)"_s},
        {"ole_text", Variant::fromOleStr(u"abc"_s), varDate,
         u"Could not convert variant of type (OleStr) into type (Date)"_s},
        {"dispatch", Variant(5), varDispatch, u"Could not convert variant of type (Integer) into type (Dispatch)"_s},
        {"overflow", Variant(40000), varSmallint,
         u"Overflow while converting variant of type (Integer) into type (Smallint)"_s},
    };
    for (const MessageRow &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // The result is dropped because the message is what is tested. Reaching the next
            // statement means that nothing was raised.
            row.input.asType(row.type);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EVariantTypeCastError &e) {
            EXPECT_EQ(e.Message(), row.message);
        }
    }
    try {
        // The direct conversions must name their target too: toString reports UnicodeString
        // although no type code was passed.
        Variant::Null().toString();
        ADD_FAILURE() << "no error";
    } catch (const rtl::EVariantTypeCastError &e) {
        EXPECT_EQ(e.Message(), u"Could not convert variant of type (Null) into type (UnicodeString)"_s);
    }
}

// Comparison rows: the expected result of a = b, a < b and a > b, or an
// error. The other three operators follow from them.
struct CompareRow
{
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and made of letters, digits and underscores.
    const char *name;
    Variant a;
    Variant b;
    char expected; // '=', '<', '>', or '!' for EVariantTypeCastError
};

class VariantComparison : public ::testing::TestWithParam<CompareRow>
{
};

// Derives the results of all six operators from the one expected sign, so a row cannot contradict
// itself.
TEST_P(VariantComparison, MatchesTheRuntime)
{
    const CompareRow &row = GetParam();
    // Values that do not compare must raise and not answer false. Equality, less and
    // greater-or-equal stand for the six operators here.
    if (row.expected == '!') {
        EXPECT_THROW(static_cast<void>(row.a == row.b), rtl::EVariantTypeCastError);
        EXPECT_THROW(static_cast<void>(row.a < row.b), rtl::EVariantTypeCastError);
        EXPECT_THROW(static_cast<void>(row.a >= row.b), rtl::EVariantTypeCastError);
        return;
    }
    // With '<' expected, the operators !=, < and <= must give true and the other three false. With
    // '=' it is ==, <= and >= that hold.
    EXPECT_EQ(row.a == row.b, row.expected == '=');
    EXPECT_EQ(row.a != row.b, row.expected != '=');
    EXPECT_EQ(row.a < row.b, row.expected == '<');
    EXPECT_EQ(row.a > row.b, row.expected == '>');
    EXPECT_EQ(row.a <= row.b, row.expected != '>');
    EXPECT_EQ(row.a >= row.b, row.expected != '<');
}

// The types of both sides choose the rule. Two texts compare by character, so "10" is below "9",
// but "10" against the number 9 compares as numbers and is greater. 9007199254740993 has no exact
// double, so it equals 9007199254740992.0, while two 64-bit integers are compared exactly. True
// counts as -1 against numbers and is therefore below 1; against a text it is the word "True",
// which sorts after "-1". Null can be ordered against an array, whereas Empty against one raises.
INSTANTIATE_TEST_SUITE_P(Values, VariantComparison,
                         ::testing::Values(
                             // Numbers of any type, and texts against numbers.
                             CompareRow{"integer_vs_double", Variant(3), Variant(3.0), '='},
                             CompareRow{"integer_vs_text", Variant(3), text(u"3"), '='},
                             CompareRow{"double_vs_text", Variant(3.0), text(u"3"), '='},
                             CompareRow{"text_vs_integer_greater", text(u"3"), Variant(4), '<'},
                             CompareRow{"text_fraction_vs_integer", text(u"3.5"), Variant(3), '>'},
                             CompareRow{"text_leading_blank_vs_integer", text(u" 3"), Variant(3), '='},
                             CompareRow{"text_thousands_vs_integer", text(u"1,234"), Variant(1234), '='},
                             CompareRow{"text_numeric_order", text(u"10"), Variant(9), '>'},
                             CompareRow{"text_hex_vs_integer", text(u"$1F"), Variant(31), '!'},
                             CompareRow{"text_word_vs_integer", text(u"abc"), Variant(3), '!'},
                             CompareRow{"integer_vs_text_word", Variant(3), text(u"abc"), '!'},
                             CompareRow{"text_empty_vs_zero", text(u""), Variant(0), '!'},
                             CompareRow{"range_lower", Variant(5), Variant(10.5), '<'},
                             CompareRow{"range_same_end", Variant(10.5), Variant::fromCurrency(10.5), '='},
                             CompareRow{"currency_vs_integer", Variant::fromCurrency(3), Variant(3), '='},
                             CompareRow{"text_vs_currency", text(u"3"), Variant::fromCurrency(3), '='},
                             CompareRow{"single_vs_double", Variant(0.1f), Variant(0.1), '>'},
                             CompareRow{"int64_vs_double_in_double", Variant(std::int64_t{9007199254740993}),
                                        Variant(9007199254740992.0), '='},
                             CompareRow{"int64_vs_int64_exact", Variant(std::int64_t{9007199254740993}),
                                        Variant(std::int64_t{9007199254740992}), '>'},
                             CompareRow{"uint64_max_vs_minus_one", Variant(std::numeric_limits<std::uint64_t>::max()),
                                        Variant(std::int64_t{-1}), '>'},
                             CompareRow{"byte_vs_negative", Variant(std::uint8_t{200}), Variant(-5), '>'},
                             // Texts compare exactly, by UTF-16 unit.
                             CompareRow{"text_numeric_looking", text(u"10"), text(u"9"), '<'},
                             CompareRow{"text_case", text(u"abc"), text(u"ABC"), '>'},
                             CompareRow{"text_lower_vs_upper", text(u"a"), text(u"B"), '>'},
                             CompareRow{"text_accent_after_z", text(u"ñ"), text(u"z"), '>'},
                             CompareRow{"text_same", text(u"abc"), text(u"abc"), '='},
                             CompareRow{"olestr_vs_ustring", Variant::fromOleStr(u"x"_s), text(u"x"), '='},
                             CompareRow{"text_dates_as_text", text(u"31/01/2024"), text(u"01/02/2024"), '>'},
                             // Empty equals only Empty and is below everything.
                             CompareRow{"empty_vs_zero", Variant(), Variant(0), '<'},
                             CompareRow{"zero_vs_empty", Variant(0), Variant(), '>'},
                             CompareRow{"empty_vs_negative", Variant(), Variant(-5), '<'},
                             CompareRow{"empty_vs_empty_text", Variant(), text(u""), '<'},
                             CompareRow{"empty_vs_false", Variant(), Variant(false), '<'},
                             CompareRow{"empty_vs_empty", Variant(), Variant(), '='},
                             CompareRow{"empty_vs_null", Variant(), Variant::Null(), '<'},
                             CompareRow{"empty_vs_array", Variant(), kArray, '!'},
                             // Null equals only Null and is below every value.
                             CompareRow{"null_vs_null", Variant::Null(), Variant::Null(), '='},
                             CompareRow{"null_vs_zero", Variant::Null(), Variant(0), '<'},
                             CompareRow{"zero_vs_null", Variant(0), Variant::Null(), '>'},
                             CompareRow{"null_vs_negative", Variant::Null(), Variant(-5), '<'},
                             CompareRow{"null_vs_empty_text", Variant::Null(), text(u""), '<'},
                             CompareRow{"null_vs_true", Variant::Null(), Variant(true), '<'},
                             CompareRow{"null_vs_empty", Variant::Null(), Variant(), '>'},
                             CompareRow{"null_vs_array", Variant::Null(), kArray, '<'},
                             CompareRow{"array_vs_null", kArray, Variant::Null(), '>'},
                             // Booleans: False < True between them, -1/0 against numbers,
                             // "True"/"False" against texts.
                             CompareRow{"true_vs_false", Variant(true), Variant(false), '>'},
                             CompareRow{"true_vs_minus_one", Variant(true), Variant(-1), '='},
                             CompareRow{"true_vs_one", Variant(true), Variant(1), '<'},
                             CompareRow{"false_vs_zero", Variant(false), Variant(0), '='},
                             CompareRow{"true_vs_double", Variant(true), Variant(-1.0), '='},
                             CompareRow{"true_vs_text_true", Variant(true), text(u"True"), '='},
                             CompareRow{"true_vs_text_minus_one", Variant(true), text(u"-1"), '>'},
                             CompareRow{"false_vs_text_lower", Variant(false), text(u"false"), '<'},
                             CompareRow{"text_upper_vs_true", text(u"TRUE"), Variant(true), '<'},
                             // Dates compare as doubles; texts against them convert to dates.
                             CompareRow{"date_vs_date", Variant::fromDate(kJan31), Variant::fromDate(kJan31), '='},
                             CompareRow{"date_vs_double", Variant::fromDate(kJan31), Variant(45322.0), '='},
                             CompareRow{"date_vs_next_day", Variant::fromDate(kJan31), Variant(45323), '<'},
                             CompareRow{"date_vs_text_date", Variant::fromDate(kJan31), text(u"31/01/2024"), '='},
                             CompareRow{"text_date_vs_date", text(u"31/01/2024"), Variant::fromDate(kJan31), '='},
                             CompareRow{"date_vs_text_time", Variant::fromDate(kJan31), text(u"10:30"), '>'},
                             CompareRow{"date_vs_text_number", Variant::fromDate(kJan31), text(u"45322"), '!'},
                             CompareRow{"date_vs_text_word", Variant::fromDate(kJan31), text(u"abc"), '!'},
                             CompareRow{"true_vs_date", Variant(true), Variant::fromDate(-1.0), '='},
                             // Arrays do not compare.
                             CompareRow{"array_vs_array", kArray, kArray, '!'},
                             CompareRow{"array_vs_integer", kArray, Variant(1), '!'}),
                         [](const ::testing::TestParamInfo<CompareRow> &row) { return std::string(row.param.name); });

TEST(VariantArrays, CreateIndexAndBounds)
{
    // New elements are Empty, not Null or zero. Indexes start at 0, so the high bound is the
    // length less one: 2 for three elements and -1 for none.
    const Variant created = Variant::createArray(3);
    EXPECT_EQ(created.vType(), varArray | varVariant);
    EXPECT_TRUE(created.isArray());
    EXPECT_EQ(created.arrayLength(), 3);
    EXPECT_EQ(created.arrayHighBound(), 2);
    for (const Variant &element : created.elements())
        EXPECT_TRUE(element.isEmpty());
    EXPECT_EQ(Variant::createArray(0).arrayHighBound(), -1);

    // Elements keep their own types, and an element may itself be an array, reached by a second
    // at.
    const Variant mixed = VarArrayOf({Variant(1), text(u"a"), VarArrayOf({Variant(2.5)})});
    EXPECT_EQ(mixed.at(0).vType(), varInteger);
    EXPECT_EQ(mixed.at(1).toString(), u"a"_s);
    EXPECT_EQ(mixed.at(2).at(0).toDouble(), 2.5);

    // The array has three elements, so -1 and 3 are the first indexes outside on either side.
    for (const int index : {-1, 3}) {
        SCOPED_TRACE(index);
        try {
            mixed.at(index);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EIndexOutOfRange &e) {
            EXPECT_EQ(e.Message(), u"Variant or safe array index out of bounds"_s);
        }
    }
    // The writing operator belongs to a non-const Variant, hence the copy. It must check its index
    // as well and not extend the array when the index equals the length.
    Variant writable = mixed;
    EXPECT_THROW(writable[3], rtl::EIndexOutOfRange);
    // Two kinds of mistake are kept apart: indexing something that is no array is a type error,
    // whereas a bad index or a negative length is a range error.
    EXPECT_THROW(Variant(5).at(0), rtl::EVariantTypeCastError);
    EXPECT_THROW(Variant().arrayHighBound(), rtl::EVariantTypeCastError);
    EXPECT_THROW(Variant::createArray(-1), rtl::EIndexOutOfRange);
}

TEST(VariantArrays, CopiesAreValues)
{
    // The nested array matters: a copy that shared inner arrays would pass the check on the first
    // element and fail on the second.
    Variant original = VarArrayOf({Variant(1), VarArrayOf({Variant(2)})});
    Variant copy = original;
    copy[0] = Variant(10);
    // The first index must give access to the element inside the copy and not to a temporary, or
    // this assignment would be lost. The value 20 read back at the end shows that it arrived.
    copy[1][0] = Variant(20);
    EXPECT_EQ(original.at(0).toInteger(), 1);
    EXPECT_EQ(original.at(1).at(0).toInteger(), 2);

    // Now the other direction: the original is changed after it was copied, and the snapshot must
    // still hold the integer. The earlier copy must keep its own values through this too.
    const Variant snapshot = original;
    original[0] = text(u"changed");
    EXPECT_EQ(snapshot.at(0).vType(), varInteger);
    EXPECT_EQ(copy.at(0).toInteger(), 10);
    EXPECT_EQ(copy.at(1).at(0).toInteger(), 20);
}

TEST(VariantTypes, CodesAndClassification)
{
    // The three flags are written out for each row, while the expected results of isEmpty and
    // isNull are worked out from the type code.
    struct TypeRow
    {
        const char *name;
        Variant value;
        std::uint16_t type;
        bool numeric;
        bool string;
        bool emptyOrNull;
    };
    // The C++ type of the argument decides the code, so the casts are what is tested: std::int16_t
    // gives Smallint and std::uint32_t gives LongWord. Currency, dates and OLE texts have no C++
    // type of their own here and are made by named functions, the varString by a conversion.
    // Booleans count as numeric but dates do not, although both convert to numbers. An array
    // belongs to none of the three classes.
    const TypeRow rows[] = {
        {"empty", Variant(), varEmpty, false, false, true},
        {"null", Variant::Null(), varNull, false, false, true},
        {"smallint", Variant(std::int16_t{1}), varSmallint, true, false, false},
        {"integer", Variant(1), varInteger, true, false, false},
        {"single", Variant(1.0f), varSingle, true, false, false},
        {"double", Variant(1.0), varDouble, true, false, false},
        {"currency", Variant::fromCurrency(1.0), varCurrency, true, false, false},
        {"date", Variant::fromDate(1.0), varDate, false, false, false},
        {"olestr", Variant::fromOleStr(u"x"_s), varOleStr, false, true, false},
        {"boolean", Variant(true), varBoolean, true, false, false},
        {"shortint", Variant(std::int8_t{1}), varShortInt, true, false, false},
        {"byte", Variant(std::uint8_t{1}), varByte, true, false, false},
        {"word", Variant(std::uint16_t{1}), varWord, true, false, false},
        {"longword", Variant(std::uint32_t{1}), varLongWord, true, false, false},
        {"int64", Variant(std::int64_t{1}), varInt64, true, false, false},
        {"uint64", Variant(std::uint64_t{1}), varUInt64, true, false, false},
        {"ustring", text(u"x"), varUString, false, true, false},
        {"char16_pointer", Variant(u"x"), varUString, false, true, false},
        {"ansi_string", Variant(1).asType(varString), varString, false, true, false},
        {"empty_text", text(u""), varUString, false, true, false},
        {"array", kArray, varArray | varVariant, false, false, false},
    };
    for (const TypeRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.vType(), row.type);
        EXPECT_EQ(row.value.isNumeric(), row.numeric);
        EXPECT_EQ(row.value.isString(), row.string);
        EXPECT_EQ(row.value.isEmptyOrNull(), row.emptyOrNull);
        // Checked apart from isEmptyOrNull, so a value that confuses Empty with Null is caught
        // even though the combined test would pass.
        EXPECT_EQ(row.value.isEmpty(), row.type == varEmpty);
        EXPECT_EQ(row.value.isNull(), row.type == varNull);
    }
}

TEST(VariantTypes, MovedFromIsEmpty)
{
    Variant source = text(u"moved");
    // Covers the move constructor, and the assignment below covers the other path. A moved Variant
    // must be Empty afterwards and not keep its old type without a value.
    const Variant target = std::move(source);
    EXPECT_EQ(target.toString(), u"moved"_s);
    EXPECT_TRUE(source.isEmpty()); // NOLINT(bugprone-use-after-move)
    Variant assigned;
    // kArray is constant and cannot be moved from, so a copy gives up its contents instead.
    Variant array = kArray;
    assigned = std::move(array);
    EXPECT_EQ(assigned.arrayLength(), 2);
    EXPECT_TRUE(array.isEmpty()); // NOLINT(bugprone-use-after-move)
}

TEST(VariantTypes, TypeNames)
{
    struct NameRow
    {
        std::uint16_t type;
        QString name;
    };
    // Flags are written as prefixes, the reference before the array: both together with Integer
    // give "Ref to Array of Integer". Codes without a name of their own show as a dollar sign and
    // four hexadecimal digits, so 0x0FFF gives $0FFF. Some names differ from their constants:
    // varLongWord reads DWord and varUInt64 reads QWord.
    const NameRow rows[] = {
        {varEmpty, u"Empty"_s},
        {varNull, u"Null"_s},
        {varSmallint, u"Smallint"_s},
        {varInteger, u"Integer"_s},
        {varSingle, u"Single"_s},
        {varDouble, u"Double"_s},
        {varCurrency, u"Currency"_s},
        {varDate, u"Date"_s},
        {varOleStr, u"OleStr"_s},
        {varDispatch, u"Dispatch"_s},
        {varError, u"Error"_s},
        {varBoolean, u"Boolean"_s},
        {varVariant, u"Variant"_s},
        {varUnknown, u"Unknown"_s},
        {varDecimal, u"Decimal"_s},
        {varShortInt, u"ShortInt"_s},
        {varByte, u"Byte"_s},
        {varWord, u"Word"_s},
        {varLongWord, u"DWord"_s},
        {varInt64, u"Int64"_s},
        {varUInt64, u"QWord"_s},
        {varStrArg, u"$0048"_s},
        {varUStrArg, u"$004A"_s},
        {varString, u"String"_s},
        {varUString, u"UnicodeString"_s},
        {0x0FFF, u"$0FFF"_s},
        {varArray | varVariant, u"Array of Variant"_s},
        {varByRef | varInteger, u"Ref to Integer"_s},
        {varByRef | varArray | varInteger, u"Ref to Array of Integer"_s},
    };
    for (const NameRow &row : rows) {
        // The trace shows the code as a plain decimal number, so a failing row is found by
        // converting it to the constant's value.
        SCOPED_TRACE(row.type);
        EXPECT_EQ(Variant::typeName(row.type), row.name);
    }
}

TEST(OleVariantTest, TextsBecomeOleStrEverywhere)
{
    // Holds both string types, a number, Null and a nested array, so the conversion has to pick
    // out the texts at both levels and leave the rest alone.
    const Variant plain = VarArrayOf({text(u"a"), Variant(1).asType(varString), Variant(2.5), Variant::Null(),
                                      VarArrayOf({text(u"b"), Variant(true)})});
    // Conversion happens on construction and goes down into nested arrays. The array keeps its own
    // type code; what changes is the type of the texts in it.
    const OleVariant ole(plain);
    EXPECT_EQ(ole.vType(), varArray | varVariant);
    EXPECT_EQ(ole.at(0).vType(), varOleStr);
    EXPECT_EQ(ole.at(0).toString(), u"a"_s);
    EXPECT_EQ(ole.at(1).vType(), varOleStr);
    EXPECT_EQ(ole.at(1).toString(), u"1"_s);
    EXPECT_EQ(ole.at(2).vType(), varDouble);
    EXPECT_TRUE(ole.at(3).isNull());
    EXPECT_EQ(ole.at(4).at(0).vType(), varOleStr);
    EXPECT_EQ(ole.at(4).at(1).vType(), varBoolean);
    // The source keeps its own types.
    EXPECT_EQ(plain.at(0).vType(), varUString);
    // The nested array is the part most easily shared by mistake: converting it in place would
    // change the type seen here.
    EXPECT_EQ(plain.at(4).at(0).vType(), varUString);

    OleVariant assigned;
    EXPECT_TRUE(assigned.isEmpty());
    // Assigning a plain Variant must convert as the constructor does, or a Unicode text could
    // enter by this way. The integer assigned next keeps its type.
    assigned = text(u"x");
    EXPECT_EQ(assigned.vType(), varOleStr);
    assigned = Variant(7);
    EXPECT_EQ(assigned.vType(), varInteger);
}

} // namespace
