// The runtime's string helpers as tables: trimming, ASCII case folding, CompareText, Format and its errors.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Names a table row after its boundary.
struct RowName
{
    // A template, so one functor serves every row type with a name member. GoogleTest accepts only
    // letters, digits and underscores in these names, and they must be unique within a suite.
    template<class Row>
    std::string operator()(const ::testing::TestParamInfo<Row> &row) const
    {
        return row.param.name;
    }
};

// Starts from the pinned settings and swaps the two separators, so that a test can tell whether a
// result follows the settings or has '.' and ',' fixed in it.
rtl::TFormatSettings commaSettings()
{
    rtl::TFormatSettings s = testing_env::pinnedSettings();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    return s;
}

// --- Trimming -----------------------------------------------------------

struct TrimCase
{
    const char *name;
    QString input;
    // What Trim, TrimLeft and TrimRight must return in turn. The field left is the text after
    // trimming its left end, so its trailing blanks are still there.
    QString both;
    QString left;
    QString right;
};

class TrimTest : public ::testing::TestWithParam<TrimCase>
{
};

// The limit is the code unit, not the Unicode notion of a space: units up to U+0020 go, control
// characters among them, while the no-break space U+00A0 lies above it and stays.
TEST_P(TrimTest, RemovesUnitsUpToBlank)
{
    const TrimCase &c = GetParam();
    EXPECT_EQ(rtl::Trim(c.input), c.both);
    EXPECT_EQ(rtl::TrimLeft(c.input), c.left);
    EXPECT_EQ(rtl::TrimRight(c.input), c.right);
}

// TrimView must agree with Trim on every row, including those where nothing is left. The view is
// copied to a QString only to compare it.
TEST_P(TrimTest, TheViewKeepsWhatTrimKeeps)
{
    const TrimCase &c = GetParam();
    EXPECT_EQ(rtl::TrimView(c.input).toString(), c.both);
}

// The string literal operator takes the length from the compiler, so the U+0000 at the end of the
// control character row is part of the input and has to be trimmed like the rest. Null and empty
// strings compare equal in Qt, so the rows with QString() check that nothing remains, not that the
// result is null.
INSTANTIATE_TEST_SUITE_P(Strings, TrimTest,
                         ::testing::Values(TrimCase{"blanks", u"  a b  "_s, u"a b"_s, u"a b  "_s, u"  a b"_s},
                                           TrimCase{"control_characters", u"\t\r\n\u0001a\u001f\u0000"_s, u"a"_s,
                                                    u"a\u001f\u0000"_s, u"\t\r\n\u0001a"_s},
                                           TrimCase{"no_break_space_kept", u"\u00a0a\u00a0"_s, u"\u00a0a\u00a0"_s,
                                                    u"\u00a0a\u00a0"_s, u"\u00a0a\u00a0"_s},
                                           TrimCase{"only_blanks", u" \t "_s, QString(), QString(), QString()},
                                           TrimCase{"empty", QString(), QString(), QString(), QString()},
                                           TrimCase{"nothing_to_trim", u"abc"_s, u"abc"_s, u"abc"_s, u"abc"_s}),
                         RowName());

// --- Case folding and comparison ----------------------------------------

TEST(Strings, CaseFoldingTouchesAsciiLettersOnly)
{
    EXPECT_EQ(rtl::UpperCase(u"abc xyz 123"_s), u"ABC XYZ 123"_s);
    // Only a to z and A to Z change, so ñ and é keep their case between letters that are folded.
    // QString::toUpper would give AÑO ÉÑ here and cannot stand in for this function.
    EXPECT_EQ(rtl::UpperCase(u"año éñ"_s), u"AñO éñ"_s);
    EXPECT_EQ(rtl::LowerCase(u"ÁRBOL ÑANDÚ"_s), u"Árbol ÑandÚ"_s);
    EXPECT_EQ(rtl::UpCase(u'a'), QChar(u'A'));
    EXPECT_EQ(rtl::UpCase(u'z'), QChar(u'Z'));
    EXPECT_EQ(rtl::UpCase(u'é'), QChar(u'é'));
    EXPECT_EQ(rtl::UpCase(u'1'), QChar(u'1'));
}

TEST(Strings, CaseFoldingLeavesItsArgumentAndFoldsFromTheFirstLetterThatChanges)
{
    // Text that is already folded must come back equal, although no unit in it needs a change. The
    // Ú is no ASCII letter and plays no part.
    const QString folded = u"YA EN MAYÚSCULAS 12"_s;
    EXPECT_EQ(rtl::UpperCase(folded), folded);
    EXPECT_EQ(rtl::LowerCase(u"ya en minúsculas"_s), u"ya en minúsculas"_s);
    // The first unit to change is also the last one: A, B and C have to be carried over and the
    // final z still folded.
    const QString lastOnly = u"ABCz"_s;
    EXPECT_EQ(rtl::UpperCase(lastOnly), u"ABCZ"_s);
    EXPECT_EQ(lastOnly, u"ABCz"_s);
    // QString shares its buffer between copies until one is written to. With two owners of the
    // same text, a fold that wrote into the buffer without detaching would show in shared or in
    // copy.
    QString shared = u"mEzcla"_s;
    const QString copy = shared;
    EXPECT_EQ(rtl::LowerCase(shared), u"mezcla"_s);
    EXPECT_EQ(rtl::UpperCase(shared), u"MEZCLA"_s);
    EXPECT_EQ(shared, u"mEzcla"_s);
    EXPECT_EQ(copy, u"mEzcla"_s);
    // A null string stays null, which the comparison with an empty string would not prove.
    EXPECT_TRUE(rtl::UpperCase(QString()).isNull());
    EXPECT_TRUE(rtl::LowerCase(u""_s).isEmpty());
}

struct CompareCase
{
    const char *name;
    QString a;
    QString b;
    int sign; // -1, 0 or 1
};

class CompareTextTest : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(CompareTextTest, SignAndSameText)
{
    const CompareCase &c = GetParam();
    const int result = rtl::CompareText(c.a, c.b);
    // Only the sign of CompareText is fixed, not its size, so the result is reduced to -1, 0 or 1:
    // for -32 this is 0 - 1 = -1. The raw value is printed on failure.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << "result " << result;
    // SameText must be true exactly where CompareText gives 0, so one table checks both.
    EXPECT_EQ(rtl::SameText(c.a, c.b), c.sign == 0);
}

// Units are compared by value after ASCII folding. For abc and ABD the third units decide, C
// before D. An accented letter is not folded, so é (0xE9) sorts after É (0xC9), and plain e,
// folded to E (0x45), sorts before é. When one text is a prefix of the other, the longer one is
// greater.
INSTANTIATE_TEST_SUITE_P(Strings, CompareTextTest,
                         ::testing::Values(CompareCase{"case_ignored", u"Nomina"_s, u"NOMINA"_s, 0},
                                           CompareCase{"both_empty", QString(), QString(), 0},
                                           // Letters fold to upper case: 'a' becomes 'A' (0x41),
                                           // which sorts before '_' (0x5F).
                                           CompareCase{"folds_to_upper", u"a"_s, u"_"_s, -1},
                                           CompareCase{"last_unit_decides", u"abc"_s, u"ABD"_s, -1},
                                           CompareCase{"longer_after_prefix", u"abc"_s, u"ab"_s, 1},
                                           CompareCase{"empty_first", QString(), u"a"_s, -1},
                                           CompareCase{"accent_case_not_folded", u"é"_s, u"É"_s, 1},
                                           CompareCase{"accent_differs_from_plain", u"e"_s, u"é"_s, -1}),
                         RowName());

TEST(Strings, IntToStr)
{
    EXPECT_EQ(rtl::IntToStr(0), u"0"_s);
    EXPECT_EQ(rtl::IntToStr(-42), u"-42"_s);
    // The lowest value has no positive counterpart in 64 bits, so a conversion that negates first
    // and then writes the digits would overflow on it.
    EXPECT_EQ(rtl::IntToStr(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808"_s);
    EXPECT_EQ(rtl::IntToStr(std::numeric_limits<std::int64_t>::max()), u"9223372036854775807"_s);
}

// --- Format ---------------------------------------------------------------

struct FormatCase
{
    const char *name;
    QString format;
    std::vector<rtl::FormatArg> args;
    QString expected;
};

// The length of an initializer list is fixed where it is written, so a vector cannot be passed on
// directly and each size has its own call. A table row with five arguments needs another case
// here; until then it fails with a message instead of being cut short. The error table goes
// through this function too.
QString formatWith(const QString &format, const std::vector<rtl::FormatArg> &args)
{
    // Format takes an initializer list; the tables hold up to four arguments.
    switch (args.size()) {
    case 0:
        return rtl::Format(format, {});
    case 1:
        return rtl::Format(format, {args[0]});
    case 2:
        return rtl::Format(format, {args[0], args[1]});
    case 3:
        return rtl::Format(format, {args[0], args[1], args[2]});
    case 4:
        return rtl::Format(format, {args[0], args[1], args[2], args[3]});
    default:
        ADD_FAILURE() << "too many arguments";
        return QString();
    }
}

class FormatTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatTest, Writes)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(formatWith(c.format, c.args), c.expected);
}

using Args = std::vector<rtl::FormatArg>;

// Precision cuts the text before width pads it: %5.2s turns abcdef into ab and then puts three
// blanks in front. An index counts from 0 and also moves the position for the directives that
// follow, so %1:s %s takes arguments 1 and 2 and gives "b c", while %0:s %0:s %s gives "a a b". A
// star takes its number from the argument list ahead of the value: 4 is the width and ab the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatTest,
    ::testing::Values(FormatCase{"text", u"%s"_s, Args{u"abc"_s}, u"abc"_s},
                      FormatCase{"four_texts", u"%s%s_%s%s"_s, Args{u"GN"_s, u"LOG"_s, u"0001"_s, u".txt"_s},
                                 u"GNLOG_0001.txt"_s},
                      FormatCase{"text_and_blank", u"%s "_s, Args{u"Título"_s}, u"Título "_s},
                      FormatCase{"percent", u"100%%"_s, Args{}, u"100%"_s},
                      FormatCase{"no_directive", u"plain"_s, Args{}, u"plain"_s},
                      FormatCase{"width_right_aligns", u"%5s|"_s, Args{u"ab"_s}, u"   ab|"_s},
                      FormatCase{"minus_left_aligns", u"%-5s|"_s, Args{u"ab"_s}, u"ab   |"_s},
                      FormatCase{"precision_cuts_text", u"%.2s"_s, Args{u"abcdef"_s}, u"ab"_s},
                      FormatCase{"width_after_cut", u"%5.2s|"_s, Args{u"abcdef"_s}, u"   ab|"_s},
                      FormatCase{"index", u"%1:s %0:s"_s, Args{u"a"_s, u"b"_s}, u"b a"_s},
                      FormatCase{"index_moves_on", u"%1:s %s"_s, Args{u"a"_s, u"b"_s, u"c"_s}, u"b c"_s},
                      FormatCase{"index_reused", u"%0:s %0:s %s"_s, Args{u"a"_s, u"b"_s}, u"a a b"_s},
                      FormatCase{"star_width", u"%*s|"_s, Args{std::int64_t{4}, u"ab"_s}, u"  ab|"_s}),
    RowName());

// Precision is the least number of digits and leaves out the sign, so -5 with %.3d is -005. A 0
// before the width belongs to the number and does not ask for zeros: %05d pads 42 with blanks.
// Stars are read from left to right, so 6, 3, 5 are width, digits and value. For %x and %u a
// negative that fits in 32 bits is written as 32 bits, which makes -1 FFFFFFFF or 4294967295, but
// a larger value keeps all its digits: 0x1'0000'0000 gives 100000000.
INSTANTIATE_TEST_SUITE_P(
    Integers, FormatTest,
    ::testing::Values(FormatCase{"decimal", u"%d"_s, Args{std::int64_t{42}}, u"42"_s},
                      FormatCase{"min_digits", u"%.3d"_s, Args{std::int64_t{1}}, u"001"_s},
                      FormatCase{"min_digits_exceeded", u"%.3d"_s, Args{std::int64_t{1000}}, u"1000"_s},
                      FormatCase{"min_digits_negative", u"%.3d"_s, Args{std::int64_t{-5}}, u"-005"_s},
                      FormatCase{"zero_precision_zero", u"%.0d"_s, Args{std::int64_t{0}}, u"0"_s},
                      FormatCase{"width", u"%5d"_s, Args{std::int64_t{42}}, u"   42"_s},
                      FormatCase{"leading_zero_is_width", u"%05d"_s, Args{std::int64_t{42}}, u"   42"_s},
                      FormatCase{"width_and_digits", u"%5.3d"_s, Args{std::int64_t{7}}, u"  007"_s},
                      FormatCase{"left_width_and_digits", u"%-5.3d|"_s, Args{std::int64_t{7}}, u"007  |"_s},
                      FormatCase{"star_width_and_digits", u"%-*.*d|"_s,
                                 Args{std::int64_t{6}, std::int64_t{3}, std::int64_t{5}}, u"005   |"_s},
                      FormatCase{"large", u"%d"_s, Args{std::int64_t{1234567890123}}, u"1234567890123"_s},
                      FormatCase{"hex", u"%x"_s, Args{std::int64_t{255}}, u"FF"_s},
                      FormatCase{"hex_upper_directive", u"%X"_s, Args{std::int64_t{255}}, u"FF"_s},
                      FormatCase{"hex_min_digits", u"%.4x"_s, Args{std::int64_t{255}}, u"00FF"_s},
                      FormatCase{"hex_negative_integer", u"%x"_s, Args{std::int64_t{-1}}, u"FFFFFFFF"_s},
                      FormatCase{"hex_beyond_32_bits", u"%x"_s, Args{std::int64_t{0x1'0000'0000}}, u"100000000"_s},
                      FormatCase{"unsigned", u"%u"_s, Args{std::int64_t{42}}, u"42"_s},
                      FormatCase{"unsigned_negative_integer", u"%u"_s, Args{std::int64_t{-1}}, u"4294967295"_s},
                      FormatCase{"mixed", u"%s: %d"_s, Args{u"Filas"_s, std::int64_t{12}}, u"Filas: 12"_s}),
    RowName());

// Fixed output rounds halves away from zero, so 2.5 gives 3 and -0.5 gives -1, and a result of
// zero loses its sign. The value 0.124999999999999996 has 18 significant digits; rounding it to 17
// first would make 0.125 and then 0.13. In %e precision counts all significant digits, with at
// least two written: %.3e gives 1.23E+003 and %.1e still 1.5E+000. In %g a number with more
// integer digits than the precision goes to an exponent, so %.3g writes 1234.5678 as 1.23E3. The
// rows expect '.' and ',' as the current separators.
INSTANTIATE_TEST_SUITE_P(
    Floats, FormatTest,
    ::testing::Values(FormatCase{"fixed_default_two", u"%f"_s, Args{1234.5678L}, u"1234.57"_s},
                      FormatCase{"fixed_half_up", u"%.0f"_s, Args{2.5L}, u"3"_s},
                      FormatCase{"fixed_half_negative", u"%.0f"_s, Args{-0.5L}, u"-1"_s},
                      FormatCase{"fixed_half_cent", u"%.2f"_s, Args{0.005L}, u"0.01"_s},
                      FormatCase{"fixed_binary_below_half", u"%.2f"_s, Args{1.005L}, u"1.01"_s},
                      FormatCase{"fixed_carry", u"%.2f"_s, Args{9.995L}, u"10.00"_s},
                      FormatCase{"fixed_tenth", u"%.1f"_s, Args{0.35L}, u"0.4"_s},
                      FormatCase{"fixed_negative_to_zero", u"%.2f"_s, Args{-0.004L}, u"0.00"_s},
                      FormatCase{"fixed_eighteenth_digit_decides", u"%.2f"_s, Args{0.124999999999999996L}, u"0.12"_s},
                      FormatCase{"fixed_large", u"%.2f"_s, Args{1e20L}, u"100000000000000000000.00"_s},
                      FormatCase{"fixed_width", u"%8.3f|"_s, Args{3.14159L}, u"   3.142|"_s},
                      FormatCase{"fixed_left", u"%-10.2f|"_s, Args{3.14159L}, u"3.14      |"_s},
                      FormatCase{"fixed_star", u"%*.*f"_s, Args{std::int64_t{8}, std::int64_t{2}, 3.14159L},
                                 u"    3.14"_s},
                      FormatCase{"scientific_default", u"%e"_s, Args{1234.5678L}, u"1.2345678000000000E+003"_s},
                      FormatCase{"scientific_digits", u"%.3e"_s, Args{1234.5678L}, u"1.23E+003"_s},
                      FormatCase{"scientific_small", u"%.3e"_s, Args{-0.000123456L}, u"-1.23E-004"_s},
                      FormatCase{"scientific_zero", u"%e"_s, Args{0.0L}, u"0.0000000000000000E+000"_s},
                      FormatCase{"scientific_width", u"%-8.1e|"_s, Args{1.5L}, u"1.5E+000|"_s},
                      FormatCase{"general", u"%g"_s, Args{1234.5678L}, u"1234.5678"_s},
                      FormatCase{"general_half", u"%g"_s, Args{0.5L}, u"0.5"_s},
                      FormatCase{"general_large", u"%g"_s, Args{-1.5e20L}, u"-1.5E20"_s},
                      FormatCase{"general_digits", u"%.3g"_s, Args{1234.5678L}, u"1.23E3"_s},
                      FormatCase{"general_digits_small", u"%.3g"_s, Args{0.000123456L}, u"0.000123"_s},
                      FormatCase{"number", u"%n"_s, Args{1234567.891L}, u"1,234,567.89"_s},
                      FormatCase{"number_no_decimals", u"%.0n"_s, Args{1234567.891L}, u"1,234,568"_s},
                      FormatCase{"number_negative", u"%.3n"_s, Args{-1234567.891L}, u"-1,234,567.891"_s},
                      FormatCase{"number_below_thousand", u"%n"_s, Args{0.5L}, u"0.50"_s},
                      FormatCase{"money", u"%m"_s, Args{1234.5L}, u"1,234.50$"_s},
                      FormatCase{"money_negative", u"%m"_s, Args{-1234.5L}, u"-1,234.50$"_s}),
    RowName());

TEST(Format, FloatsUseTheRegionalSeparators)
{
    // Held in a named variable so that it lives until the end of the test; a temporary would be
    // destroyed at the end of this statement.
    const testing_env::ScopedFormatSettings comma(commaSettings());
    // Only %n groups thousands. %f takes the decimal separator alone, so 1234.5 becomes 1234,50
    // and not 1.234,50.
    EXPECT_EQ(rtl::Format(u"%.2f|%n|%.0n"_s, {1234.5L, 1234567.891L, 1234567.891L}),
              u"1234,50|1.234.567,89|1.234.568"_s);
    EXPECT_EQ(rtl::Format(u"%e|%g|%.3e"_s, {1234.5678L, 0.5L, -0.000123456L}),
              u"1,2345678000000000E+003|0,5|-1,23E-004"_s);
    // Integers ignore the settings and are never grouped by %d.
    EXPECT_EQ(rtl::Format(u"%d"_s, {std::int64_t{1234567}}), u"1234567"_s);
}

// Holds no expected text, because the message can be built from the format itself.
struct FormatErrorCase
{
    const char *name;
    QString format;
    std::vector<rtl::FormatArg> args;
};

class FormatErrorTest : public ::testing::TestWithParam<FormatErrorCase>
{
};

TEST_P(FormatErrorTest, RaisesConvertError)
{
    const FormatErrorCase &c = GetParam();
    // A try block instead of EXPECT_THROW, because the message is checked as well. An exception of
    // another type is not caught here and fails the test in GoogleTest.
    try {
        const QString text = formatWith(c.format, c.args);
        ADD_FAILURE() << "no error, got " << text.toStdString();
    } catch (const rtl::EConvertError &e) {
        // The message quotes the whole format, not the directive at fault: for the row that is one
        // argument short it contains 'Fila %s de %s'.
        EXPECT_EQ(e.Message(), u"Format '"_s + c.format + u"' invalid or incompatible with argument"_s);
    }
}

// Arguments are not converted to suit a directive: an integer is refused by %s, %f and %n, and the
// text "5" is not read as a width for a star. An index is checked against the arguments given, so
// %2:s fails with one. A lone % at the end, an unknown letter and the + flag of C's printf raise
// the same error.
INSTANTIATE_TEST_SUITE_P(Format, FormatErrorTest,
                         ::testing::Values(FormatErrorCase{"integer_for_text", u"%s"_s, Args{std::int64_t{42}}},
                                           FormatErrorCase{"text_for_integer", u"%d"_s, Args{u"abc"_s}},
                                           FormatErrorCase{"float_for_integer", u"%d"_s, Args{1.5L}},
                                           FormatErrorCase{"integer_for_float", u"%f"_s, Args{std::int64_t{1}}},
                                           FormatErrorCase{"integer_for_number", u"%n"_s, Args{std::int64_t{123}}},
                                           FormatErrorCase{"text_for_star", u"%*d"_s, Args{u"5"_s, std::int64_t{1}}},
                                           FormatErrorCase{"no_argument", u"%d"_s, Args{}},
                                           FormatErrorCase{"one_argument_short", u"Fila %s de %s"_s, Args{u"1"_s}},
                                           FormatErrorCase{"index_past_end", u"%2:s"_s, Args{u"a"_s}},
                                           FormatErrorCase{"unknown_directive", u"%z"_s, Args{std::int64_t{1}}},
                                           FormatErrorCase{"percent_at_end", u"abc%"_s, Args{}},
                                           FormatErrorCase{"sign_flag", u"%+d"_s, Args{std::int64_t{5}}}),
                         RowName());

} // namespace
