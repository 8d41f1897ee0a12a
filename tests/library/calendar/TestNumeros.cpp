// The library's rounding and number formatting services: powers of ten, units, masks, fixed widths, ranges.
#include "library/UGnLibre.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using rtl::Extended;
using variant::Variant;

namespace {

// Money is compared as the double it is stored as, exactly.
double money(Extended value)
{
    return static_cast<double>(value);
}

// Starts from the pinned test settings and swaps both separators, so the decimal and the thousands
// separator never coincide.
rtl::TFormatSettings commaDecimals()
{
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    return s;
}

TEST(RedondearFloat, ToPowersOfTen)
{
    TDtmGnLibre lib;
    const struct
    {
        const char *name;
        Extended number;
        int power;
        double expected;
    } rows[] = {
        {"hundredths_up", 1234.5678L, -2, 1234.57},    {"half_up", 1234.5L, 0, 1235},
        {"just_below_half", 1234.4999L, 0, 1234},      {"hundreds_half_up", 1250, 2, 1300},
        {"hundreds_down", 1249.99L, 2, 1200},          {"whole_number_unchanged", 1200, 2, 1200},
        {"negative_as_magnitude", -1234.5L, 0, -1235}, {"negative_hundredths", -1234.5678L, -2, -1234.57},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(money(lib.RedondearFloat(row.number, static_cast<std::int16_t>(row.power))), row.expected);
    }
}

TEST(RedondearValor, ToMultiplesOfAUnit)
{
    TDtmGnLibre lib;
    // The number is divided by the unit, the quotient made whole by the mode and multiplied back:
    // 12325 / 50 = 246.5, then 247 * 50 = 12350. Up and down refer to the magnitude, so -1201 goes
    // up to -1300. An exact multiple stays put in every mode, and a unit of 0 returns the number
    // as it came, with no division.
    const struct
    {
        const char *name;
        Extended number;
        int unit;
        TTipoRedondeo mode;
        double expected;
    } rows[] = {
        {"normal_down", 1234.5L, 100, trNormal, 1200},
        {"normal_half_up", 1250, 100, trNormal, 1300},
        {"up", 1201, 100, trPorArriba, 1300},
        {"down", 1299, 100, trPorAbajo, 1200},
        {"whole_quotient_not_moved_up", 1200, 100, trPorArriba, 1200},
        {"whole_quotient_not_moved_down", 1200, 100, trPorAbajo, 1200},
        {"unit_50_half_up", 12325, 50, trNormal, 12350},
        {"unit_50_down", 12324, 50, trNormal, 12300},
        {"negative_normal", -1250, 100, trNormal, -1300},
        {"negative_up_away_from_zero", -1201, 100, trPorArriba, -1300},
        {"negative_down_toward_zero", -1299, 100, trPorAbajo, -1200},
        {"unit_zero_leaves_number", 1234.5L, 0, trNormal, 1234.5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(money(lib.RedondearValor(row.number, row.unit, row.mode)), row.expected);
    }
}

TEST(RedondearVenez, ThirdDecimalFirstThenTwoDecimals)
{
    TDtmGnLibre lib;
    const struct
    {
        Extended number;
        double expected;
    } rows[] = {
        {12.3449L, 12.35}, {12.3444L, 12.34},   {7.1249L, 7.13},    {12.9951L, 13.00},
        {0.0049L, 0.01},   {-12.3449L, -12.34}, {-12.346L, -12.35}, {5, 5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<double>(row.number));
        EXPECT_EQ(money(lib.RedondearVenez(row.number)), row.expected);
    }
}

TEST(FormatearFloat, RoundsAsTheMaskShowsIt)
{
    TDtmGnLibre lib;
    EXPECT_EQ(money(lib.FormatearFloat(u"0.00"_s, 1234.5678L)), 1234.57);
    // A half goes up to 3, not to the even neighbour 2.
    EXPECT_EQ(money(lib.FormatearFloat(u"0"_s, 2.5L)), 3.0);
    // The thousands separator makes a text that does not read back.
    EXPECT_THROW(lib.FormatearFloat(u"#,##0.00"_s, 1234.5L), rtl::EConvertError);

    testing_env::ScopedFormatSettings comma(commaDecimals());
    // The point in the mask marks the decimals whatever the locale is. The text is written and
    // read back under the same settings, so the comma between the two steps does no harm.
    EXPECT_EQ(money(lib.FormatearFloat(u"0.00"_s, 1234.5678L)), 1234.57);
}

TEST(FormatFloatDef, FormatsTheValueWhenNumericElseTheDefault)
{
    TDtmGnLibre lib;
    // The default goes through the mask as well, so 7 comes out as 7.00.
    EXPECT_EQ(lib.FormatFloatDef(u"0.00"_s, Variant::Null(), 7), u"7.00"_s);
    EXPECT_EQ(lib.FormatFloatDef(u"0.00"_s, Variant(u"abc"_s), 7), u"7.00"_s);
    EXPECT_EQ(lib.FormatFloatDef(u"0.00"_s, Variant(u"12.5"_s), 7), u"12.50"_s);
    EXPECT_EQ(lib.FormatFloatDef(u"0"_s, Variant(std::int32_t(42)), 7), u"42"_s);
}

TEST(FStFormatearFlotante, AlwaysAFullStop)
{
    TDtmGnLibre lib;
    EXPECT_EQ(lib.FStFormatearFlotante(1234.5L), u"1234.5"_s);
    testing_env::ScopedFormatSettings comma(commaDecimals());
    // Proves that the comma is really in force; without it the next checks could pass for the
    // wrong reason.
    EXPECT_EQ(rtl::FloatToStr(1234.5L), u"1234,5"_s);
    EXPECT_EQ(lib.FStFormatearFlotante(1234.5L), u"1234.5"_s);
    EXPECT_EQ(lib.FStFormatearFlotante(-0.25L), u"-0.25"_s);
    EXPECT_EQ(lib.FStFormatearFlotante(42), u"42"_s);
}

TEST(FormatearNumero, IntegerDigitsSeparatorAndFixedDecimals)
{
    TDtmGnLibre lib;
    const struct
    {
        Extended number;
        const char16_t *separator;
        int decimals;
        const char16_t *text;
    } rows[] = {
        {1234.5L, u",", 2, u"1234,50"}, {1234.05L, u"", 2, u"123405"},    {1234, u",", 2, u"1234,00"},
        {0.999L, u",", 2, u"1,00"},     {-1234.5L, u".", 2, u"-1234.50"}, {1234567.125L, u",", 2, u"1234567,13"},
        {-0.001L, u",", 2, u"0,00"},    {0.5L, u",", 3, u"0,500"},        {1234.5L, u",", 0, u"1235"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<double>(row.number));
        EXPECT_EQ(
            lib.FormatearNumero(row.number, QString::fromUtf16(row.separator), static_cast<std::int16_t>(row.decimals)),
            QString::fromUtf16(row.text));
    }
    // The locale's separators play no part.
    testing_env::ScopedFormatSettings comma(commaDecimals());
    EXPECT_EQ(lib.FormatearNumero(1234567.5L, u"."_s, 2), u"1234567.50"_s);
}

TEST(CorregirLongitud, FixedWidthFields)
{
    TDtmGnLibre lib;
    const struct
    {
        const char *name;
        int length;
        const char16_t *text;
        char16_t truncation, fill, justification;
        const char16_t *expected;
    } rows[] = {
        {"cut_right", 3, u"ABCDE", u'D', u' ', u'D', u"ABC"},
        {"cut_left", 3, u"ABCDE", u'I', u' ', u'D', u"CDE"},
        {"fill_in_front", 5, u"42", u'D', u'0', u'D', u"00042"},
        {"fill_behind", 5, u"42", u'D', u'0', u'I', u"42000"},
        {"unknown_truncation", 3, u"ABCDE", u'd', u' ', u'D', u""},
        {"unknown_justification", 5, u"42", u'D', u'0', u'X', u""},
        {"right_length_any_codes", 2, u"42", u'X', u'0', u'X', u"42"},
        {"length_zero", 0, u"AB", u'D', u' ', u'D', u""},
        {"negative_length", -1, u"AB", u'I', u' ', u'D', u""},
        {"empty_text_filled", 3, u"", u'D', u'*', u'I', u"***"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lib.CorregirLongitud(static_cast<std::int16_t>(row.length), QString::fromUtf16(row.text),
                                       QChar(row.truncation), QChar(row.fill), QChar(row.justification)),
                  QString::fromUtf16(row.expected));
    }
}

TEST(FormatearFecha, MaskIsLowerCasedFirst)
{
    TDtmGnLibre lib;
    const rtl::TDateTime at = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 30, 0, 0);
    EXPECT_EQ(lib.FormatearFecha(at, u"DD/MM/YYYY"_s), u"05/03/2024"_s);
    EXPECT_EQ(lib.FormatearFecha(at, u"yyyymmdd"_s), u"20240305"_s);
    EXPECT_EQ(lib.FormatearFecha(at, u"HH:NN AM/PM"_s), u"02:30 pm"_s);
    // Lower-casing does not spare quoted text, so a literal in the mask comes out in small letters
    // too.
    EXPECT_EQ(lib.FormatearFecha(at, u"'FECHA' YYYY"_s), u"fecha 2024"_s);
}

TEST(ValueTests, EsNumeroAndEsFecha)
{
    TDtmGnLibre lib;
    EXPECT_TRUE(lib.EsNumero(Variant(u"12.5"_s)));
    EXPECT_FALSE(lib.EsNumero(Variant(u"abc"_s)));
    EXPECT_FALSE(lib.EsNumero(Variant(u""_s)));
    EXPECT_FALSE(lib.EsNumero(Variant::Null()));
    EXPECT_TRUE(lib.EsNumero(Variant(std::int32_t(15))));
    EXPECT_TRUE(lib.EsNumero(Variant(u"015"_s)));
    // An array is answered with false and must not raise a conversion error.
    EXPECT_FALSE(lib.EsNumero(variant::VarArrayOf({Variant(std::int32_t(1)), Variant(std::int32_t(2))})));

    EXPECT_TRUE(lib.EsFecha(Variant(u"05/03/2024"_s)));
    EXPECT_FALSE(lib.EsFecha(Variant(u"31/02/2024"_s)));
    EXPECT_FALSE(lib.EsFecha(Variant(u"abc"_s)));
    EXPECT_TRUE(lib.EsFecha(Variant::fromDate(rtl::EncodeDate(2024, 3, 5))));
    EXPECT_FALSE(lib.EsFecha(Variant::Null()));

    testing_env::ScopedFormatSettings comma(commaDecimals());
    // The test for a number follows the active settings, so the comma now reads as the decimal
    // separator.
    EXPECT_TRUE(lib.EsNumero(Variant(u"12,5"_s)));
}

TEST(IntersecRangNum, OverlapTouchAndDisjoint)
{
    TDtmGnLibre lib;
    const auto i = [](int v) { return Variant(std::int32_t(v)); };

    // The arguments are the lower and upper bound of the first range, then of the second. The
    // result holds the larger lower bound and the smaller upper bound, here 5 and 10.
    TArrayVar r = lib.IntersecRangNum(i(1), i(10), i(5), i(20));
    EXPECT_EQ(r[0].toInteger(), 5);
    EXPECT_EQ(r[1].toInteger(), 10);

    // Bounds belong to their ranges, so two ranges that touch at 5 share the range 5 to 5.
    r = lib.IntersecRangNum(i(1), i(5), i(5), i(9));
    EXPECT_EQ(r[0].toInteger(), 5);
    EXPECT_EQ(r[1].toInteger(), 5);

    // Ranges without a common value give Null in both places, which a caller must test before
    // using them.
    r = lib.IntersecRangNum(i(1), i(4), i(5), i(9));
    EXPECT_TRUE(r[0].isNull());
    EXPECT_TRUE(r[1].isNull());

    // Mixed numeric types compare as numbers.
    r = lib.IntersecRangNum(Variant(2.5), i(10), i(3), Variant(7.25));
    EXPECT_EQ(r[0].toDouble(), 3.0);
    EXPECT_EQ(r[1].toDouble(), 7.25);
}

} // namespace
