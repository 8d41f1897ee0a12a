// FormatFloat, FloatToStr and the text-to-number conversions as tables, and the double path against the extended one.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Numbers_p.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Names a table row after its boundary.
struct RowName
{
    // GoogleTest calls this for each row when the suite is instantiated. It works for any row type
    // with a name member. The names must be unique within one instantiation and may hold only
    // letters, digits and underscores.
    template<class Row>
    std::string operator()(const ::testing::TestParamInfo<Row> &row) const
    {
        // The C string is converted to the std::string that GoogleTest expects, so the row's name
        // must be a non-null, terminated text.
        return row.param.name;
    }
};

using rtl::Extended;

// A text that must be refused.
struct BadText
{
    // Used as the row's test name, not as part of the text that is parsed.
    const char *name;
    // Also needed after the call, because the expected error message quotes it unchanged, blanks
    // included.
    QString text;
};

// Settings with the roles of point and comma exchanged, so a separator hard-coded in a conversion
// shows up as a wrong text or a refused number.
rtl::TFormatSettings commaSettings()
{
    // Starts from the pinned settings, so the tests don't depend on the locale of the machine they
    // run on. The changes below touch this local object, not the process-wide settings.
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    return s;
}

// --- FormatFloat ----------------------------------------------------------

struct MaskCase
{
    // Must be unique within one instantiation, though not across them: "zero" occurs in both
    // Sections and Exponent.
    const char *name;
    QString mask;
    // Literals with an L suffix keep the precision of Extended. A double widened to Extended is a
    // different input: 1.005L under "0.00" gives "1.01", while 1.005 cast from double gives
    // "1.00".
    Extended value;
    // QString() stands for an empty result, since Qt compares a null string and an empty one as
    // equal.
    QString expected;
};

// One fixture for several tables, each of which pins one part of the mask language. A new row
// belongs in the table whose rule it shows.
class FormatFloatTest : public ::testing::TestWithParam<MaskCase>
{
};

// The rows are written for a decimal point and a comma between thousands. This test passes no
// settings, so it relies on those separators being the process-wide ones.
TEST_P(FormatFloatTest, Writes)
{
    const MaskCase &c = GetParam();
    // Halves go away from zero here: 2.5 under "0" gives "3" and -2.5 gives "-3". At most 17
    // significant digits are kept, and integers longer than that leave the mask for the general
    // format, so 123456789012345678 under "0" gives "1.23456789012346E17".
    EXPECT_EQ(rtl::FormatFloat(c.mask, c.value), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Digits, FormatFloatTest,
    ::testing::Values(
        MaskCase{"leading_zero_placeholders", u"00#"_s, 42, u"042"_s},
        MaskCase{"first_zero_sets_minimum", u"#0#"_s, 5, u"05"_s},
        MaskCase{"rounds_to_units", u"0"_s, 7.6L, u"8"_s},
        MaskCase{"whole_number", u"0"_s, 15, u"15"_s},
        MaskCase{"surplus_integer_digits", u"00"_s, 123.456L, u"123"_s},
        MaskCase{"fixed_width", u"0000000000"_s, 12345, u"0000012345"_s},
        MaskCase{"negative_padded", u"000.000"_s, -1.5L, u"-001.500"_s},
        MaskCase{"decimals_padded", u"0.00"_s, 1234.5L, u"1234.50"_s},
        MaskCase{"optional_decimals_trimmed", u"0.##"_s, 1.2L, u"1.2"_s},
        MaskCase{"optional_decimals_round", u"0.#"_s, 1.25L, u"1.3"_s},
        MaskCase{"last_zero_sets_minimum", u"0.#0"_s, 1.2L, u"1.20"_s},
        MaskCase{"hash_zero_is_empty", u"#"_s, 0, QString()},
        MaskCase{"hash_decimals_zero_is_empty", u"#.##"_s, 0, QString()},
        MaskCase{"hash_fraction_without_units", u"#.##"_s, 0.5L, u".5"_s},
        MaskCase{"point_without_decimals", u"0."_s, 5, u"5"_s},
        MaskCase{"no_integer_placeholder", u".00"_s, 12.5L, u"12.50"_s},
        MaskCase{"second_point_ignored", u"0.0.0"_s, 1.25L, u"1.25"_s},
        MaskCase{"many_decimals_show_17_digits", u"0.000000000000000000000000"_s, 1.0L / 3,
                 u"0.333333333333333330000000"_s},
        MaskCase{"integer_of_17_digits", u"0"_s, 99999999999999999.0L, u"99999999999999999"_s},
        MaskCase{"integer_rounded_to_17_digits", u"0.00"_s, 12345678901234567.8L, u"12345678901234568.00"_s},
        MaskCase{"beyond_17_digits_general", u"0"_s, 123456789012345678.0L, u"1.23456789012346E17"_s},
        MaskCase{"huge_general", u"#,##0.00"_s, -1e20L, u"-1E20"_s},
        MaskCase{"empty_mask_general", QString(), 1.5L, u"1.5"_s},
        MaskCase{"infinite", u"0.00"_s, std::numeric_limits<Extended>::infinity(), u"INF"_s},
        MaskCase{"minus_infinite", u"0.00"_s, -std::numeric_limits<Extended>::infinity(), u"-INF"_s},
        MaskCase{"not_a_number", u"0.00"_s, std::numeric_limits<Extended>::quiet_NaN(), u"NAN"_s}),
    RowName());
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rounding, FormatFloatTest,
    ::testing::Values(
        MaskCase{"half", u"0"_s, 0.5L, u"1"_s},
        MaskCase{"one_and_a_half", u"0"_s, 1.5L, u"2"_s},
        MaskCase{"two_and_a_half", u"0"_s, 2.5L, u"3"_s},
        MaskCase{"half_negative", u"0"_s, -0.5L, u"-1"_s},
        MaskCase{"two_and_a_half_negative", u"0"_s, -2.5L, u"-3"_s},
        MaskCase{"just_below_half", u"0"_s, 0.49999999999999999L, u"0"_s},
        MaskCase{"half_cent", u"0.00"_s, 0.005L, u"0.01"_s},
        MaskCase{"half_cent_negative", u"0.00"_s, -0.005L, u"-0.01"_s},
        MaskCase{"eighth", u"0.00"_s, 0.125L, u"0.13"_s},
        // The extended values of these literals lie just below the half;
        // the decimal rounding still goes up, as the runtime's does.
        MaskCase{"extended_below_half", u"0.00"_s, 1.005L, u"1.01"_s},
        MaskCase{"extended_below_half_tenth", u"0.0"_s, 0.35L, u"0.4"_s},
        MaskCase{"extended_below_half_2675", u"0.00"_s, 2.675L, u"2.68"_s},
        // A double read from a database is further below the half.
        MaskCase{"double_below_half", u"0.00"_s, static_cast<Extended>(1.005), u"1.00"_s},
        MaskCase{"double_below_half_2675", u"0.00"_s, static_cast<Extended>(2.675), u"2.67"_s},
        MaskCase{"double_eighth", u"0.00"_s, static_cast<Extended>(0.125), u"0.13"_s},
        MaskCase{"carry_to_next_unit", u"0.00"_s, 9.995L, u"10.00"_s},
        MaskCase{"carry_adds_group", u"#,##0"_s, 999.5L, u"1,000"_s},
        MaskCase{"carry_adds_digit", u"0"_s, 999999.5L, u"1000000"_s},
        MaskCase{"large_with_cents", u"0.00"_s, 123456789.125L, u"123456789.13"_s},
        MaskCase{"two_thirds", u"0.0000"_s, 2.0L / 3, u"0.6667"_s}),
    RowName());
// clang-format on

INSTANTIATE_TEST_SUITE_P(Thousands, FormatFloatTest,
                         ::testing::Values(MaskCase{"with_decimals", u"#,##0.00"_s, 1234567.891L, u"1,234,567.89"_s},
                                           MaskCase{"below_a_thousand", u"#,##0"_s, 123, u"123"_s},
                                           MaskCase{"negative", u"#,##0"_s, -1234567, u"-1,234,567"_s},
                                           MaskCase{"comma_after_digits", u"0,"_s, 1234567, u"1,234,567"_s},
                                           MaskCase{"comma_in_decimals", u"0.00,"_s, 1234567.5L, u"1,234,567.50"_s},
                                           MaskCase{"padded_groups", u"0,000"_s, 5, u"0,005"_s},
                                           MaskCase{"hash_groups_zero", u"#,###"_s, 0, QString()},
                                           MaskCase{"optional_decimals", u"#,##0.##"_s, 1234.5L, u"1,234.5"_s},
                                           MaskCase{"text_inside_digits", u"#,##0 x #"_s, 1234567, u"1,234,56 x 7"_s}),
                         RowName());

// Text between placeholders stays where it is while the digits are laid out around it. Surplus
// integer digits go before the first placeholder, so 123456 under "##-##" gives "1234-56". Missing
// digits don't remove the text, so 12 gives "-12", where the dash is mask text and not a sign. A
// real minus sign precedes everything, as in "-$1,234.50". An unclosed quote runs to the end of
// the mask.
INSTANTIATE_TEST_SUITE_P(Literals, FormatFloatTest,
                         ::testing::Values(MaskCase{"double_quoted", u"\"abc\"0"_s, 5, u"abc5"_s},
                                           MaskCase{"single_quoted", u"'x'0.0'y'"_s, 5, u"x5.0y"_s},
                                           MaskCase{"quoted_semicolon", u"0 \"a;b\""_s, 5, u"5 a;b"_s},
                                           MaskCase{"quoted_placeholders", u"0 \"0#.,\""_s, 5, u"5 0#.,"_s},
                                           MaskCase{"unterminated_quote", u"0\"abc"_s, 5, u"5abc"_s},
                                           MaskCase{"plain_text", u"0 kg"_s, 5, u"5 kg"_s},
                                           MaskCase{"percent_is_text", u"0.00%"_s, 12.5L, u"12.50%"_s},
                                           MaskCase{"minus_sign_leads", u"$#,##0.00"_s, -1234.5L, u"-$1,234.50"_s},
                                           MaskCase{"minus_text_kept", u"0-"_s, -5, u"-5-"_s},
                                           MaskCase{"digits_between_text", u"(000) 000-0000"_s, 1234567890,
                                                    u"(123) 456-7890"_s},
                                           MaskCase{"surplus_digits_before_text", u"##-##"_s, 123456, u"1234-56"_s},
                                           MaskCase{"missing_digits_keep_text", u"##-##"_s, 12, u"-12"_s},
                                           MaskCase{"text_without_placeholders", u"x"_s, 12.5L, u"x"_s},
                                           MaskCase{"decimal_digit_after_text", u"0.0a0"_s, 1.25L, u"1.2a5"_s}),
                         RowName());

// Sections are chosen by sign in the order positive, negative, zero. An empty second or third
// section falls back to the first, and the minus sign is then written: -5 under "0.00;;\"cero\""
// gives "-5.00". A negative section of its own gets no sign, so -5 under "0;(0)" would show as
// "(5)". An empty first section means the general format for a positive number.
INSTANTIATE_TEST_SUITE_P(
    Sections, FormatFloatTest,
    ::testing::Values(MaskCase{"positive", u"0;(0);zero"_s, 5, u"5"_s},
                      MaskCase{"negative_own_section", u"0;(0);zero"_s, -5, u"(5)"_s},
                      MaskCase{"zero", u"0;(0);zero"_s, 0, u"zero"_s},
                      MaskCase{"negative_zero", u"0;(0);zero"_s, -0.0L, u"zero"_s},
                      MaskCase{"accounting", u"#,##0.00;(#,##0.00)"_s, -1234.5L, u"(1,234.50)"_s},
                      MaskCase{"two_sections_zero", u"0;(0)"_s, 0, u"0"_s},
                      MaskCase{"empty_negative_section", u"0.00;;\"cero\""_s, -5, u"-5.00"_s},
                      MaskCase{"trailing_empty_section", u"0;"_s, -5, u"-5"_s},
                      MaskCase{"empty_zero_section", u"0;(0);"_s, 0, u"0"_s},
                      MaskCase{"empty_first_section_general", u";(0)"_s, 2.5L, u"2.5"_s},
                      MaskCase{"text_sections", u"x;y;z"_s, -5, u"y"_s},
                      MaskCase{"scientific_sections", u"0.00E+00;(0.00E+00)"_s, -12345, u"(1.23E+04)"_s},
                      // Numbers that round to zero under their section take the zero
                      // section, without a sign.
                      MaskCase{"rounds_to_zero_section", u"0;(0);zero"_s, 0.4L, u"zero"_s},
                      MaskCase{"negative_rounds_to_zero_section", u"#,##0.00;(#,##0.00);\"-\""_s, -0.004L, u"-"_s},
                      MaskCase{"negative_rounds_to_zero_unsigned", u"0.00"_s, -0.004L, u"0.00"_s},
                      MaskCase{"negative_rounds_to_zero_first", u"0;(0)"_s, -0.4L, u"0"_s},
                      MaskCase{"rounds_to_zero_hash", u"#.#"_s, 0.04L, QString()},
                      MaskCase{"rounds_to_zero_optional_decimals", u"0.##"_s, 0.001L, u"0"_s}),
    RowName());

// The mantissa gets as many integer digits as the mask has integer placeholders: 12345 under
// "##0.0E+0" becomes 123.45E2 and then "123.5E+2". A carry out of the mantissa moves into the
// exponent, so 95 under "0E+00" is 9.5E1, rounds to 10E1 and is written "1E+02". Exponent zeros
// set a minimum width, not a maximum. An E without both a sign and a digit placeholder after it is
// plain text.
INSTANTIATE_TEST_SUITE_P(Exponent, FormatFloatTest,
                         ::testing::Values(MaskCase{"plus", u"0.00E+00"_s, 12345, u"1.23E+04"_s},
                                           MaskCase{"plus_negative_exponent", u"0.00E+00"_s, 0.00012345L,
                                                    u"1.23E-04"_s},
                                           MaskCase{"minus_hides_plus", u"0.00E-00"_s, 12345, u"1.23E04"_s},
                                           MaskCase{"minus_shows_minus", u"0.00E-0"_s, 0.00012345L, u"1.23E-4"_s},
                                           MaskCase{"lower_case", u"0.00e+0"_s, 0.00012345L, u"1.23e-4"_s},
                                           MaskCase{"exponent_digits", u"0.00E+000"_s, 1.5L, u"1.50E+000"_s},
                                           MaskCase{"negative_number", u"0.0E+0"_s, -0.000001234L, u"-1.2E-6"_s},
                                           MaskCase{"three_integer_digits", u"##0.0E+0"_s, 12345, u"123.5E+2"_s},
                                           MaskCase{"grouped_mantissa", u"#,##0.00E+00"_s, 12345678, u"1,234.57E+04"_s},
                                           MaskCase{"optional_decimals", u"0.0#E+00"_s, 12000, u"1.2E+04"_s},
                                           MaskCase{"optional_decimals_none", u"0.##E+00"_s, 10000, u"1E+04"_s},
                                           MaskCase{"carry_into_exponent", u"0E+00"_s, 95, u"1E+02"_s},
                                           MaskCase{"carry_to_one", u"0.00E+00"_s, 9.995L, u"1.00E+01"_s},
                                           MaskCase{"zero", u"0.00E+00"_s, 0, u"0.00E+00"_s},
                                           MaskCase{"zero_hash", u"#.#E+00"_s, 0, u"0E+00"_s},
                                           MaskCase{"large", u"0.00E+0"_s, 1e100L, u"1.00E+100"_s},
                                           MaskCase{"beyond_double", u"0.00E+00"_s, 1.2345e-4500L, u"1.23E-4500"_s},
                                           MaskCase{"text_after", u"0.00E+00 \"x\""_s, 12345, u"1.23E+04 x"_s},
                                           MaskCase{"letter_without_sign", u"0E"_s, 5, u"5E"_s},
                                           MaskCase{"sign_without_digit", u"0E+"_s, 123, u"123E+"_s}),
                         RowName());

// In the mask, point and comma are fixed symbols for the decimal place and for grouping. The
// settings decide only which characters are written for them, so the same masks serve both
// regions.
TEST(FormatFloat, UsesTheRegionalSeparators)
{
    const rtl::TFormatSettings comma = commaSettings();
    EXPECT_EQ(rtl::FormatFloat(u"0.00"_s, 1234.5L, comma), u"1234,50"_s);
    EXPECT_EQ(rtl::FormatFloat(u"#,##0.00"_s, 1234567.891L, comma), u"1.234.567,89"_s);
    EXPECT_EQ(rtl::FormatFloat(u"#,##0.00;(#,##0.00)"_s, -1234.5L, comma), u"(1.234,50)"_s);
    EXPECT_EQ(rtl::FormatFloat(u"0.00E+00"_s, 12345, comma), u"1,23E+04"_s);
    // An empty mask leads to the general format, which must take its decimal separator from the
    // same settings.
    EXPECT_EQ(rtl::FormatFloat(QString(), 1.5L, comma), u"1,5"_s);

    // The overload without settings reads the process-wide ones.
    EXPECT_EQ(rtl::FormatFloat(u"#,##0.00"_s, 1234567.891L), u"1,234,567.89"_s);
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
    // the calls below read the process-wide settings.
    const testing_env::ScopedFormatSettings scoped(comma);
    // The same call as before the change, now with the other result, which shows that the settings
    // are read at each call and not kept from the first.
    EXPECT_EQ(rtl::FormatFloat(u"#,##0.00"_s, 1234567.891L), u"1.234.567,89"_s);
    EXPECT_EQ(rtl::FormatFloat(u"0.00"_s, 1234.5L), u"1234,50"_s);
}

// A blank is a separator like any other, while a null character switches grouping off although the
// mask asks for it.
TEST(FormatFloat, ThousandsSeparatorCanBeBlankOrNone)
{
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.ThousandSeparator = u' ';
    EXPECT_EQ(rtl::FormatFloat(u"#,##0"_s, 1234567, s), u"1 234 567"_s);
    // If the null character were written like other separators, the result would hold NUL
    // characters between the groups instead of being the plain "1234567".
    s.ThousandSeparator = QChar();
    EXPECT_EQ(rtl::FormatFloat(u"#,##0"_s, 1234567, s), u"1234567"_s);
}

// --- The double path against the extended one -----------------------------

// A value that is exactly a double is converted as a double (by integer
// arithmetic where its exact value fits 128 bits); every other value, and
// every value under Digits::extended, as an Extended. Both must write the
// same text for every double, mask and directive.
std::vector<double> doublesToCompare()
{
    // Fixed values at the places where a conversion is likely to change its way: decimal halves,
    // the limits of 15 and 17 digits, the ends of the double range, and powers of two near the
    // 53-bit mantissa and the 128-bit integer. The mantissa 0x1F'FFFF'FFFF'FFFF is 2^53 - 1.
    // Scaled by 2^75 it needs exactly 128 bits, while 2^128 needs one more.
    std::vector<double> values = {
        0.0,
        -0.0,
        0.5,
        1.5,
        2.5,
        -2.5,
        0.05,
        0.005,
        0.015,
        1.005,
        2.675,
        1.0005,
        0.125,
        0.375,
        1e-5,
        1e-4,
        0.0001234,
        1e14,
        1e15,
        999999999999999.0,
        1e16,
        1e17,
        99999999999999999.0,
        1e18,
        123456789012345678.0,
        1e19,
        1e20,
        1e21,
        1e300,
        1e-300,
        1234567.891,
        1234567.895,
        1300000.5,
        0.1,
        0.2,
        0.3,
        0.7,
        1.1,
        12.34,
        99.995,
        999.9995,
        0.9999999999999999,
        9.999999999999999e22,
        4503599627370495.5,
        2251799813685248.25,
        1125899906842624.125,
        9007199254740993.0,
        std::ldexp(1.0, 52),
        std::ldexp(1.0, 53),
        std::ldexp(1.0, 63),
        std::ldexp(1.0, 64),
        std::ldexp(1.0, 126),
        std::ldexp(1.0, 127),
        std::ldexp(1.0, 128),
        std::ldexp(1.0, -55),
        std::ldexp(1.0, -56),
        std::ldexp(3.0, -55),
        std::ldexp(12345.0, -40),
        std::ldexp(0x1F'FFFF'FFFF'FFFF, -55),
        std::ldexp(0x1F'FFFF'FFFF'FFFF, 74),
        std::ldexp(0x1F'FFFF'FFFF'FFFF, 75),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::epsilon(),
    };
    // The fixed seed makes each run produce the same values, as the standard defines this
    // generator's output exactly. A failing value can therefore be found again.
    std::mt19937_64 random(20261225);
    // Each round adds three values for certain and a fourth if its random bit pattern is finite,
    // so the loop yields at least 9000 values.
    for (int i = 0; i < 3000; ++i) {
        // Any bit pattern that is a finite number.
        const double any = std::bit_cast<double>(random());
        // A pattern with all exponent bits set is an infinity or a NaN. About one pattern in 2048
        // is dropped for this reason.
        if (std::isfinite(any))
            values.push_back(any);
        // Amounts with a few decimals, and their halves.
        const auto cents = static_cast<std::int64_t>(random() % 100'000'000'000ull) - 50'000'000'000ll;
        // Zero to five decimals. With 12345 as the drawn integer and 2 decimals, the amount below
        // is 123.45.
        const int decimals = static_cast<int>(random() % 6);
        const double amount = static_cast<double>(cents) / std::pow(10.0, decimals);
        values.push_back(amount);
        // Adds half a unit of the last decimal, so 123.45 becomes 123.455. Most such sums have no
        // exact double and land just above or below the half, where the two conversions are most
        // likely to round differently.
        values.push_back(amount + 0.5 / std::pow(10.0, decimals));
        // Numbers of every magnitude with few significant digits.
        values.push_back(static_cast<double>(random() % 100000) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
    }
    return values;
}

// Runs each value through the general format, the masks and the directives, once per conversion
// path, and compares the two texts. Neither path is taken as correct in itself here; the tables
// with literal results pin what the texts must be.
TEST(DoublePath, WritesWhatTheExtendedConversionWrites)
{
    // Between them the masks cover few and many decimals, optional digits, grouping, sections and
    // exponents. The one with 20 decimals asks for more digits than are kept, so the zero filling
    // is compared too.
    const std::vector<QString> masks = {
        u"0"_s,
        u"#,##0.00"_s,
        u"0.00"_s,
        u"#.##"_s,
        u"00#"_s,
        u"0.000"_s,
        u"#,##0"_s,
        u".00"_s,
        u"0.0000000000"_s,
        u"0.00000000000000000000"_s,
        u"#,##0.00;(#,##0.00);'cero'"_s,
        u"0.00E+00"_s,
        u"##0.0E-0"_s,
        u"'$'#,##0.00"_s,
        u"0;-0;"_s,
        u"#"_s,
    };
    const std::vector<char> directives = {'e', 'f', 'g', 'n', 'm'};
    const std::vector<int> precisions = {-1, 0, 2, 4, 15, 18};
    // Both separator sets are used, so the two paths must also agree on how they apply the
    // settings.
    const std::vector<rtl::TFormatSettings> settings = {testing_env::pinnedSettings(), commaSettings()};
    // Counts the pairs of value and settings that got through the comparisons, for the check at
    // the end.
    int compared = 0;
    for (const double value : doublesToCompare()) {
        // Hexadecimal output identifies the double exactly. The default stream output has six
        // significant digits and would show 1.005 and its neighbours alike.
        SCOPED_TRACE(::testing::Message() << "value " << std::hexfloat << value);
        for (const rtl::TFormatSettings &s : settings) {
            // ASSERT and not EXPECT, here and below: each pair of value and settings takes 47
            // comparisons, and one faulty rule would otherwise report a flood of failures. The
            // first mismatch ends the test.
            ASSERT_EQ(rtl::detail::floatToStr(value, s, rtl::detail::Digits::fastest),
                      rtl::detail::floatToStr(value, s, rtl::detail::Digits::extended));
            for (const QString &mask : masks) {
                // The mask is added to the message because the trace above names only the value.
                ASSERT_EQ(rtl::detail::formatFloat(mask, value, s, rtl::detail::Digits::fastest),
                          rtl::detail::formatFloat(mask, value, s, rtl::detail::Digits::extended))
                    << mask.toStdString();
            }
            for (const char type : directives) {
                // The precisions run from a negative one to 18, which lies above the 17 digits a
                // mask can show, so both ends of the argument are compared for each directive.
                for (const int precision : precisions) {
                    ASSERT_EQ(
                        rtl::detail::formatFloatDirective(type, value, precision, s, rtl::detail::Digits::fastest),
                        rtl::detail::formatFloatDirective(type, value, precision, s, rtl::detail::Digits::extended))
                        << type << precision;
                }
            }
            // Reached once per settings, so a value counts twice. The random part alone
            // contributes at least 18000.
            ++compared;
        }
    }
    // Guards against a test that passes because its list of values has become empty or much
    // shorter.
    EXPECT_GT(compared, 10000);
}

// The comparison above calls the functions in rtl::detail and chooses the path itself. This test
// goes through the public functions, where the choice is made inside.
TEST(DoublePath, PublicEntriesTakeIt)
{
    // The public functions give what the extended conversion gives, for a
    // double and for a value no double holds.
    const rtl::TFormatSettings s = testing_env::pinnedSettings();
    // Each pair holds a double widened to Extended, which stays exactly a double, and the Extended
    // literal of the same decimal number, which is a slightly different value.
    for (const Extended value : {Extended(1.005), 1.005L, Extended(1234567.891), 1234567.891L, 0.1L / 3}) {
        EXPECT_EQ(rtl::FormatFloat(u"#,##0.00"_s, value, s),
                  rtl::detail::formatFloat(u"#,##0.00"_s, value, s, rtl::detail::Digits::extended));
        EXPECT_EQ(rtl::FloatToStr(value, s), rtl::detail::floatToStr(value, s, rtl::detail::Digits::extended));
    }
    // The double nearest 1.005 is 1.00499999999999989…, below the half even
    // at 17 digits; the extended one reads 1.0050000000000000 at 17 digits
    // and rounds up.
    EXPECT_EQ(rtl::FormatFloat(u"0.00"_s, 1.005, s), u"1.00"_s);
    EXPECT_EQ(rtl::FormatFloat(u"0.00"_s, 1.005L, s), u"1.01"_s);
}

// --- FloatToStr -----------------------------------------------------------

struct GeneralCase
{
    // Becomes the test name through RowName, so it has to be unique in the table.
    const char *name;
    // Extended, so that rows such as 1e4000L can lie beyond the range of a double.
    Extended value;
    QString expected;
};

// The general format has no mask: the number's size alone decides between plain and exponent
// notation.
class FloatToStrTest : public ::testing::TestWithParam<GeneralCase>
{
};

// Results have at most 15 significant digits, without trailing zeros. Notation is chosen after
// rounding: 999999999999999 stays plain, but 999999999999999.9 rounds up to 16 integer digits and
// becomes "1E15". At the small end 0.0001 is plain and 0.00001 becomes "1E-5". Negative zero loses
// its sign.
TEST_P(FloatToStrTest, Writes)
{
    const GeneralCase &c = GetParam();
    // Called without settings, so the expected decimal points depend on the process-wide
    // separator.
    EXPECT_EQ(rtl::FloatToStr(c.value), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Numbers, FloatToStrTest,
    ::testing::Values(
        GeneralCase{"zero", 0, u"0"_s},
        GeneralCase{"negative_zero", -0.0L, u"0"_s},
        GeneralCase{"whole", 100, u"100"_s},
        GeneralCase{"half", 1234.5L, u"1234.5"_s},
        GeneralCase{"negative", -1234.5678L, u"-1234.5678"_s},
        GeneralCase{"tenth", 0.1L, u"0.1"_s},
        GeneralCase{"double_tenth", static_cast<Extended>(0.1), u"0.1"_s},
        GeneralCase{"double_sum", static_cast<Extended>(0.1 + 0.2), u"0.3"_s},
        GeneralCase{"third", 1.0L / 3, u"0.333333333333333"_s},
        GeneralCase{"two_thirds_rounded", 2.0L / 3, u"0.666666666666667"_s},
        GeneralCase{"fifteen_digits", 123456.7890123456789L, u"123456.789012346"_s},
        // Rounded from 18 digits, ...345496: the 18th digit keeps it down.
        GeneralCase{"eighteenth_digit_decides", 0.123456789012345496L, u"0.123456789012345"_s},
        GeneralCase{"largest_plain", 999999999999999, u"999999999999999"_s},
        GeneralCase{"exponent_15", 1e15L, u"1E15"_s},
        GeneralCase{"rounds_up_to_exponent_15", 999999999999999.9L, u"1E15"_s},
        GeneralCase{"eighteen_digits", 123456789012345678.0L, u"1.23456789012346E17"_s},
        GeneralCase{"large", 1e20L, u"1E20"_s},
        GeneralCase{"large_fraction", 1.5e20L, u"1.5E20"_s},
        GeneralCase{"very_large", 1e100L, u"1E100"_s},
        GeneralCase{"beyond_double", 1e4000L, u"1E4000"_s},
        GeneralCase{"smallest_plain", 0.0001L, u"0.0001"_s},
        GeneralCase{"small_plain", 0.00012345L, u"0.00012345"_s},
        GeneralCase{"exponent_minus_5", 1e-5L, u"1E-5"_s},
        GeneralCase{"small_fraction", 1.5e-5L, u"1.5E-5"_s},
        GeneralCase{"small_negative", -1.5e-7L, u"-1.5E-7"_s},
        GeneralCase{"very_small", 1e-100L, u"1E-100"_s},
        GeneralCase{"infinite", std::numeric_limits<Extended>::infinity(), u"INF"_s},
        GeneralCase{"not_a_number", std::numeric_limits<Extended>::quiet_NaN(), u"NAN"_s}),
    RowName());
// clang-format on

TEST(FloatToStr, UsesTheRegionalDecimalSeparator)
{
    const rtl::TFormatSettings comma = commaSettings();
    EXPECT_EQ(rtl::FloatToStr(1234.5L, comma), u"1234,5"_s);
    EXPECT_EQ(rtl::FloatToStr(1.5e20L, comma), u"1,5E20"_s);
    // The general format doesn't group digits, so the thousands separator of these settings must
    // not appear.
    EXPECT_EQ(rtl::FloatToStr(1234567.25L, comma), u"1234567,25"_s);
    // From here on the overload without settings is tested, in exponent and in plain notation.
    const testing_env::ScopedFormatSettings scoped(comma);
    EXPECT_EQ(rtl::FloatToStr(1.5e-5L), u"1,5E-5"_s);
    EXPECT_EQ(rtl::FloatToStr(0.25L), u"0,25"_s);
}

// --- StrToFloat -------------------------------------------------------------

struct ReadCase
{
    // The name says which rule of the number syntax the row is for.
    const char *name;
    QString text;
    // Compared for equality without a tolerance, so the reader must give the Extended nearest to
    // the text. Reading through a double first would fail for "0.1" and "1.005".
    Extended expected;
};

// Rows that must be accepted. Refused texts have their own fixture, since there the error is the
// result to check.
class StrToFloatTest : public ::testing::TestWithParam<ReadCase>
{
};

// Runs both entry points on each text, so the throwing and the non-throwing form can't drift apart
// in what they accept.
TEST_P(StrToFloatTest, Reads)
{
    const ReadCase &c = GetParam();
    EXPECT_EQ(rtl::StrToFloat(c.text), c.expected);
    // No row expects -1, so the comparison below also shows that the variable was written, even
    // where the result is 0.
    Extended value = -1;
    EXPECT_TRUE(rtl::TryStrToFloat(c.text, value));
    EXPECT_EQ(value, c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Valid, StrToFloatTest,
    ::testing::Values(
        ReadCase{"decimal", u"1.5"_s, 1.5L},
        ReadCase{"blanks_around", u"  1.5  "_s, 1.5L},
        ReadCase{"controls_around", u"\t1.5\r\n"_s, 1.5L},
        ReadCase{"plus", u"+1.5"_s, 1.5L},
        ReadCase{"minus", u"-1234.5"_s, -1234.5L},
        ReadCase{"integer", u"42"_s, 42},
        ReadCase{"leading_point", u".5"_s, 0.5L},
        ReadCase{"trailing_point", u"5."_s, 5},
        ReadCase{"exponent", u"1e3"_s, 1000},
        ReadCase{"exponent_signed", u"1.5E-3"_s, 0.0015L},
        ReadCase{"exponent_plus", u"1E+3"_s, 1000},
        ReadCase{"nearest_extended", u"0.1"_s, 0.1L},
        ReadCase{"nearest_extended_below_half", u"1.005"_s, 1.005L},
        ReadCase{"twenty_digits", u"12345678901234567890"_s, 12345678901234567890.0L},
        ReadCase{"beyond_double", u"1e4000"_s, 1e4000L},
        ReadCase{"underflow_is_zero", u"1e-5000"_s, 0}),
    RowName());
// clang-format on

TEST(StrToFloat, NegativeZeroKeepsItsSign)
{
    // A separate test, because the table compares with == and negative zero equals zero there.
    const Extended value = rtl::StrToFloat(u"-0"_s);
    EXPECT_EQ(value, 0);
    // The sign bit is the one thing that tells the two zeros apart.
    EXPECT_TRUE(std::signbit(value));
}

// Texts refused under point settings. The number must fill the text apart from blanks and control
// characters around it. Too large a number is refused, whereas one too small to be held is read as
// zero in the table of valid rows.
class StrToFloatErrorTest : public ::testing::TestWithParam<BadText>
{
};

// Checks that the non-throwing form returns false and that the throwing form raises the conversion
// error with its full message.
TEST_P(StrToFloatErrorTest, Refuses)
{
    const QString &text = GetParam().text;
    Extended value = 7;
    EXPECT_FALSE(rtl::TryStrToFloat(text, value));
    // A try block instead of EXPECT_THROW, because the message of the caught error is checked as
    // well.
    try {
        rtl::StrToFloat(text);
        // Reached only if the call above returned. Without this line a text accepted by mistake
        // would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError &e) {
        // The text appears as it was given and not trimmed: two blanks are quoted as two blanks.
        EXPECT_EQ(e.Message(), u"'"_s + text + u"' is not a valid floating point value"_s);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Invalid, StrToFloatErrorTest,
    ::testing::Values(BadText{"empty", QString()},
                      BadText{"blank", u"  "_s},
                      BadText{"letters", u"abc"_s},
                      BadText{"comma_under_point_settings", u"1,5"_s},
                      BadText{"thousands_separator", u"1,234.5"_s},
                      BadText{"inner_blank", u"1 000"_s},
                      BadText{"two_points", u"1.2.3"_s},
                      BadText{"trailing_letter", u"1.5x"_s},
                      BadText{"exponent_without_digits", u"1e"_s},
                      BadText{"exponent_without_sign_digits", u"1e+"_s},
                      BadText{"exponent_without_mantissa", u"e3"_s},
                      BadText{"point_only", u"."_s},
                      BadText{"sign_then_blank", u"- 1"_s},
                      BadText{"two_signs", u"--1"_s},
                      BadText{"hexadecimal", u"$10"_s},
                      BadText{"no_break_space", u"\u00a01.5"_s},
                      BadText{"infinity_word", u"INF"_s},
                      BadText{"nan_word", u"nan"_s},
                      BadText{"overflow", u"1e5000"_s}),
    RowName());
// clang-format on

TEST(StrToFloat, ReadsTheRegionalDecimalSeparator)
{
    const rtl::TFormatSettings comma = commaSettings();
    EXPECT_EQ(rtl::StrToFloat(u"1,5"_s, comma), 1.5L);
    EXPECT_EQ(rtl::StrToFloat(u",5"_s, comma), 0.5L);
    // The exponent works with the regional separator too: -1234,25 times 100 is -123425, which is
    // exact and can be compared with an integer.
    EXPECT_EQ(rtl::StrToFloat(u"-1234,25e2"_s, comma), -123425);
    Extended value = 0;
    // The point isn't kept as a second decimal separator once the settings name another one.
    EXPECT_FALSE(rtl::TryStrToFloat(u"1.5"_s, value, comma));
    // Grouped numbers are refused even with the right separators. Text written with a mask such as
    // "#,##0.00" can therefore not be read back once it holds a group.
    EXPECT_FALSE(rtl::TryStrToFloat(u"1.234,5"_s, value, comma));

    const testing_env::ScopedFormatSettings scoped(comma);
    EXPECT_EQ(rtl::StrToFloat(u"1234,5"_s), 1234.5L);
    // Accepted under the default settings, refused here, so reading follows the process-wide
    // settings just as writing does.
    EXPECT_THROW(rtl::StrToFloat(u"1234.5"_s), rtl::EConvertError);
}

// Writes and reads each value once with comma settings and once with the process-wide ones. The
// mask has no grouping, because the reader refuses thousands separators.
TEST(StrToFloat, ReadsWhatFormatFloatWrites)
{
    const rtl::TFormatSettings comma = commaSettings();
    const Extended values[] = {1234.5L, -0.125L, 1e-10L, 99999999.99L};
    for (const Extended v : values) {
        SCOPED_TRACE(rtl::FloatToStr(v).toStdString());
        // The two results are compared with each other and not with the value, since the mask
        // rounds: -0.125 comes back as -0.13 and 1e-10 as 0 on both sides.
        EXPECT_EQ(rtl::StrToFloat(rtl::FormatFloat(u"0.00"_s, v, comma), comma),
                  rtl::StrToFloat(rtl::FormatFloat(u"0.00"_s, v)));
    }
}

// --- StrToInt -------------------------------------------------------------

struct IntCase
{
    const char *name;
    QString text;
    // Wider than the 32-bit result, so the expected numbers are compared without being narrowed
    // first, and -2147483648 can be written as an LL literal.
    std::int64_t expected;
};

// Hexadecimal texts are read as bit patterns, so "$FFFFFFFF" is -1 and "$80000000" is the smallest
// number. Blanks are accepted in front, but unlike for floating point not behind.
class StrToIntTest : public ::testing::TestWithParam<IntCase>
{
};

// Both forms must accept the same texts and give the same number.
TEST_P(StrToIntTest, Reads)
{
    const IntCase &c = GetParam();
    EXPECT_EQ(rtl::StrToInt(c.text), c.expected);
    // Differs from 0, so the two zero rows fail if the variable isn't written.
    std::int32_t value = -1;
    EXPECT_TRUE(rtl::TryStrToInt(c.text, value));
    EXPECT_EQ(value, c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Valid, StrToIntTest,
    ::testing::Values(
        IntCase{"decimal", u"12"_s, 12},
        IntCase{"blank_in_front", u"  12"_s, 12},
        IntCase{"tab_in_front", u"\t12"_s, 12},
        IntCase{"minus", u"-12"_s, -12},
        IntCase{"plus", u"+12"_s, 12},
        IntCase{"leading_zeros", u"0012"_s, 12},
        IntCase{"zero", u"0"_s, 0},
        IntCase{"minus_zero", u"-0"_s, 0},
        IntCase{"dollar_hex", u"$1F"_s, 31},
        IntCase{"dollar_hex_lower", u"$1f"_s, 31},
        IntCase{"c_hex", u"0x1F"_s, 31},
        IntCase{"c_hex_upper_x", u"0X1F"_s, 31},
        IntCase{"negative_hex", u"-$1"_s, -1},
        IntCase{"max", u"2147483647"_s, 2147483647},
        IntCase{"min", u"-2147483648"_s, -2147483648LL},
        IntCase{"hex_all_bits", u"$FFFFFFFF"_s, -1},
        IntCase{"hex_sign_bit", u"$80000000"_s, -2147483648LL}),
    RowName());
// clang-format on

class StrToIntErrorTest : public ::testing::TestWithParam<BadText>
{
};

// Same pattern as for floating point. The range is checked by notation: decimal 2147483648 is one
// too many, while hexadecimal may use all 32 bits and is refused from "$100000000" on.
TEST_P(StrToIntErrorTest, Refuses)
{
    const QString &text = GetParam().text;
    std::int32_t value = 7;
    EXPECT_FALSE(rtl::TryStrToInt(text, value));
    try {
        rtl::StrToInt(text);
        // Turns a missing error into a failure, since the catch block with the message check would
        // then be skipped.
        ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError &e) {
        // The wording differs from the floating point message in its last words, so callers that
        // show the text can tell which kind of number was expected.
        EXPECT_EQ(e.Message(), u"'"_s + text + u"' is not a valid integer value"_s);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Invalid, StrToIntErrorTest,
    ::testing::Values(BadText{"empty", QString()},
                      BadText{"trailing_letter", u"12a"_s},
                      BadText{"trailing_blank", u"12 "_s},
                      BadText{"max_plus_one", u"2147483648"_s},
                      BadText{"min_minus_one", u"-2147483649"_s},
                      BadText{"far_too_large", u"99999999999999999999"_s},
                      BadText{"hex_beyond_32_bits", u"$100000000"_s},
                      BadText{"dollar_only", u"$"_s},
                      BadText{"c_prefix_only", u"0x"_s},
                      BadText{"bare_x", u"x1F"_s},
                      BadText{"octal_prefix", u"&17"_s},
                      BadText{"binary_prefix", u"%101"_s},
                      BadText{"decimal_point", u"1.0"_s},
                      BadText{"exponent", u"1e3"_s},
                      BadText{"sign_only", u"-"_s},
                      BadText{"sign_then_blank", u"- 12"_s},
                      BadText{"two_signs", u"--1"_s}),
    RowName());
// clang-format on

TEST(StrToInt64, ReadsTheWholeRange)
{
    // The first number above the 32-bit range, which StrToInt refuses.
    EXPECT_EQ(rtl::StrToInt64(u"2147483648"_s), 2147483648LL);
    EXPECT_EQ(rtl::StrToInt64(u"9223372036854775807"_s), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rtl::StrToInt64(u"-9223372036854775808"_s), std::numeric_limits<std::int64_t>::min());
    // The width decides what a hexadecimal text means: these eight digits are -1 for StrToInt but
    // a positive number here. It takes sixteen F digits to fill the sign bit and give -1.
    EXPECT_EQ(rtl::StrToInt64(u"$FFFFFFFF"_s), 4294967295LL);
    EXPECT_EQ(rtl::StrToInt64(u"$FFFFFFFFFFFFFFFF"_s), -1);
    EXPECT_EQ(rtl::StrToInt64(u" 0x7FFFFFFFFFFFFFFF"_s), std::numeric_limits<std::int64_t>::max());

    // A marker that no refused text below could produce by itself. It's checked after the three
    // failed calls.
    std::int64_t value = 7;
    // One past each end of the range, then a hexadecimal number of 65 bits. An accumulator that
    // wraps around would turn these into ordinary values.
    EXPECT_FALSE(rtl::TryStrToInt64(u"9223372036854775808"_s, value));
    EXPECT_FALSE(rtl::TryStrToInt64(u"-9223372036854775809"_s, value));
    EXPECT_FALSE(rtl::TryStrToInt64(u"$10000000000000000"_s, value));
    // Failed calls leave the caller's variable as it was, so a default set beforehand survives.
    EXPECT_EQ(value, 7);
    EXPECT_THROW(rtl::StrToInt64(u"12a"_s), rtl::EConvertError);
}

// --- Int, Frac, Round, Trunc -----------------------------------------------

struct WholeCase
{
    const char *name;
    Extended value;
    // Rounded to the nearest whole number, with halves going to the even neighbour.
    std::int64_t round;
    // Cut towards zero, so -2.75 gives -2 and not -3.
    std::int64_t trunc;
    // Carries the sign of the value: -2.75 has -0.75. The row for 2.5000000001 computes it by
    // subtraction, because a literal 0.5000000001L would be rounded on its own and could differ in
    // the last bits.
    Extended frac;
};

// One table for four functions, so each row shows how they fit together: the truncated part and
// the fraction add up to the value.
class WholePartTest : public ::testing::TestWithParam<WholeCase>
{
};

// Expects exact results throughout. The large rows need the 64-bit mantissa of Extended:
// 4611686018427387903.5 would lose its half in a double.
TEST_P(WholePartTest, Splits)
{
    const WholeCase &c = GetParam();
    // Differs from FormatFloat, which takes halves away from zero: 2.5 gives 2 here but "3" under
    // the mask "0". The two can't replace each other.
    EXPECT_EQ(rtl::Round(c.value), c.round);
    EXPECT_EQ(rtl::Trunc(c.value), c.trunc);
    // Int returns the whole part as an Extended, so the expected integer is widened for the
    // comparison. For -0.5 either zero would match, as the sign of zero isn't compared.
    EXPECT_EQ(rtl::Int(c.value), static_cast<Extended>(c.trunc));
    EXPECT_EQ(rtl::Frac(c.value), c.frac);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Numbers, WholePartTest,
    ::testing::Values(
        WholeCase{"half_to_even_down", 0.5L, 0, 0, 0.5L},
        WholeCase{"half_to_even_up", 1.5L, 2, 1, 0.5L},
        WholeCase{"half_to_even_two", 2.5L, 2, 2, 0.5L},
        WholeCase{"half_negative", -0.5L, 0, 0, -0.5L},
        WholeCase{"half_negative_up", -1.5L, -2, -1, -0.5L},
        WholeCase{"half_negative_even", -2.5L, -2, -2, -0.5L},
        WholeCase{"three_and_a_half", 3.5L, 4, 3, 0.5L},
        WholeCase{"above_half", 2.5000000001L, 3, 2, 2.5000000001L - 2},
        WholeCase{"below_half_negative", -2.25L, -2, -2, -0.25L},
        WholeCase{"above_half_negative", -2.75L, -3, -2, -0.75L},
        WholeCase{"just_below_one", 0.999L, 1, 0, 0.999L},
        WholeCase{"whole", 7, 7, 7, 0},
        WholeCase{"large_half_to_even", 4611686018427387903.5L, 4611686018427387904LL, 4611686018427387903LL, 0.5L},
        WholeCase{"largest", 9223372036854775807.0L, std::numeric_limits<std::int64_t>::max(),
                  std::numeric_limits<std::int64_t>::max(), 0}),
    RowName());
// clang-format on

TEST(Round, OutOfRangeIsAnError)
{
    // Far outside the 64-bit range. Round and Trunc both have to report this by an exception, as
    // there is no integer to return.
    EXPECT_THROW(rtl::Round(1e30L), rtl::Exception);
    EXPECT_THROW(rtl::Trunc(-1e30L), rtl::Exception);
    // This is 2^63, one more than the largest 64-bit integer. The row "largest" holds the last
    // value that is still accepted.
    EXPECT_THROW(rtl::Round(9223372036854775808.0L), rtl::Exception);
    // A NaN compares false with any limit, so a range check must be written to catch it too.
    EXPECT_THROW(rtl::Round(std::numeric_limits<Extended>::quiet_NaN()), rtl::Exception);
    // The range isn't symmetric: -2^63 is a valid 64-bit integer, so the lower limit itself must
    // be accepted.
    EXPECT_EQ(rtl::Trunc(-9223372036854775808.0L), std::numeric_limits<std::int64_t>::min());
}

} // namespace
