// Statement texts as tables: markers outside quotes and comments, the positional form, escapes per driver.
#include "platform/data/DataTypes.h"
#include "platform/data/SqlText.h"

#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace data::sql;

namespace {

// `name` becomes the suffix of the generated test's name, so it must be unique in its table and
// hold only letters, digits and underscores. `expected` lists the markers without their colon.
struct NamesCase
{
    const char *name;
    QString statement;
    QStringList expected;
};

class ParameterNamesTest : public ::testing::TestWithParam<NamesCase>
{
};

TEST_P(ParameterNamesTest, FindsTheMarkersOutsideQuotesCommentsAndCasts)
{
    // The lists are compared whole, so a missing name, an extra one or another order fails the
    // row. From `:Cod`, `:COD` and `:x1` comes `Cod, x1`: a repeat that differs only in case is
    // dropped and the first spelling stays.
    EXPECT_EQ(parameterNames(GetParam().statement), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SqlText, ParameterNamesTest,
    ::testing::Values(
        NamesCase{"in_order_of_appearance",
                  u"SELECT * FROM T WHERE B = :SECOND_ AND A = :first"_s,
                  {u"SECOND_"_s, u"first"_s}},
        NamesCase{"repeated_in_another_case", u"WHERE A = :Cod OR B = :COD OR C = :x1"_s, {u"Cod"_s, u"x1"_s}},
        NamesCase{"single_quoted_literal", u"WHERE A = ':NOT' AND B = :YES"_s, {u"YES"_s}},
        NamesCase{"doubled_quote_inside_literal", u"WHERE A = 'it''s :NOT' AND B = :YES"_s, {u"YES"_s}},
        NamesCase{"double_quoted_identifier", u"SELECT \"a:NOT\" FROM T WHERE B = :YES"_s, {u"YES"_s}},
        NamesCase{"bracketed_identifier", u"SELECT [a:NOT] FROM T WHERE B = :YES"_s, {u"YES"_s}},
        NamesCase{"line_comment", u"SELECT 1 -- :NOT\r\nFROM T WHERE B = :YES"_s, {u"YES"_s}},
        NamesCase{"block_comment", u"SELECT /* :NOT\n:NOT2 */ :YES"_s, {u"YES"_s}},
        NamesCase{"casts", u"SELECT A::integer, :YES::text FROM T"_s, {u"YES"_s}},
        NamesCase{"assignment", u"BEGIN x := 1; END"_s, {}},
        NamesCase{"name_starting_with_digit", u"SELECT :1, :_x9"_s, {u"_x9"_s}},
        NamesCase{"unterminated_literal", u"WHERE A = :YES AND B = 'open :NOT"_s, {u"YES"_s}},
        NamesCase{"system_update",
                  u" UPDATE GN_DLOGE SET  TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "
                  u" WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP"_s,
                  {u"PST_TXT_ERRO"_s, u"PSM_COD_EMPR"_s, u"PIN_RMT_LOGP"_s}}),
    [](const ::testing::TestParamInfo<NamesCase> &row) { return std::string(row.param.name); });

TEST(SqlText, ToPositionalReplacesEveryOccurrenceInOrder)
{
    // Unlike parameterNames, repeats are kept: `:P` and `:p` give two entries, each as spelled, so
    // the n-th marker belongs to the n-th `?`. The quoted `:P`, the cast `::int` and the `:R`
    // behind `--` are copied as they are.
    const PositionalStatement p = toPositional(u"SELECT ':P', A FROM T WHERE A = :P OR B = :p AND C = :Q::int -- :R"_s);
    EXPECT_EQ(p.text, u"SELECT ':P', A FROM T WHERE A = ? OR B = ? AND C = ?::int -- :R"_s);
    EXPECT_EQ(p.markers, (std::vector<QString>{u"P"_s, u"p"_s, u"Q"_s}));

    // With nothing to replace, the text comes back unchanged and the marker list is empty.
    const PositionalStatement none = toPositional(u"SELECT 1"_s);
    EXPECT_EQ(none.text, u"SELECT 1"_s);
    EXPECT_TRUE(none.markers.empty());
}

struct EscapeCase
{
    const char *name;
    QString statement;
    QString driver;
    QString expected;
};

class ExpandEscapesTest : public ::testing::TestWithParam<EscapeCase>
{
};

// Text between `{IF ...}` and `{FI}` stays when the driver is in the list, whatever the case, and
// goes with its braces otherwise. Braces inside quotes, and escapes other than IF and FI, are
// plain text.
TEST_P(ExpandEscapesTest, KeepsTheTextOfTheConnectionsDriverOnly)
{
    EXPECT_EQ(expandEscapes(GetParam().statement, GetParam().driver), GetParam().expected);
}

// The blanks that separate the optional parts sit inside the braces, so they go with them: PG gets
// `SELECT A FROM T` with single blanks, and MSSQL gets `SELECT TOP 1 A FROM T`.
const QString kTwoEscapes = u"SELECT {IF MSSQL}TOP 1 {FI}A FROM T{IF ORA} WHERE ROWNUM = 1{FI}"_s;

INSTANTIATE_TEST_SUITE_P(
    SqlText, ExpandEscapesTest,
    ::testing::Values(EscapeCase{"mssql_keeps_its_text", kTwoEscapes, u"MSSQL"_s, u"SELECT TOP 1 A FROM T"_s},
                      EscapeCase{"ora_keeps_its_text", kTwoEscapes, u"ORA"_s, u"SELECT A FROM T WHERE ROWNUM = 1"_s},
                      EscapeCase{"pg_drops_both", kTwoEscapes, u"PG"_s, u"SELECT A FROM T"_s},
                      EscapeCase{"sqlite_drops_both", kTwoEscapes, u"SQLite"_s, u"SELECT A FROM T"_s},
                      EscapeCase{"keywords_and_identifier_in_any_case", u"A{if mssql}B{fi}C"_s, u"MsSql"_s, u"ABC"_s},
                      EscapeCase{"blanks_inside_the_braces", u"A{ IF  PG }B{ FI }C"_s, u"pg"_s, u"ABC"_s},
                      EscapeCase{"list_of_drivers_second", u"A{IF MSSQL, ORA}B{FI}"_s, u"ORA"_s, u"AB"_s},
                      EscapeCase{"list_of_drivers_none", u"A{IF MSSQL, ORA}B{FI}"_s, u"SQLite"_s, u"A"_s},
                      EscapeCase{"inside_quotes_left_alone", u"SELECT '{IF MSSQL}x{FI}'"_s, u"PG"_s,
                                 u"SELECT '{IF MSSQL}x{FI}'"_s},
                      EscapeCase{"other_escapes_left_alone", u"SELECT {fn NOW()}, {IFX}"_s, u"MSSQL"_s,
                                 u"SELECT {fn NOW()}, {IFX}"_s},
                      EscapeCase{"quote_inside_kept_text", u"A{IF PG}'}{FI}'{FI}B"_s, u"PG"_s, u"A'}{FI}'B"_s},
                      EscapeCase{"system_update_mssql",
                                 u"SET {IF MSSQL}TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13){FI}"
                                 u"{IF PG,SQLite,ORA}TXT_ERRO = TXT_ERRO || CHR(13){FI}"_s,
                                 u"MSSQL"_s, u"SET TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13)"_s}),
    [](const ::testing::TestParamInfo<EscapeCase> &row) { return std::string(row.param.name); });

TEST(SqlText, MalformedEscapesRaise)
{
    // In order: an IF never ended, an IF whose brace is not closed, an IF within another, a FI
    // without its IF, and an empty driver list. The first raises although PG would drop the MSSQL
    // text, so the form is checked even where the text is not wanted.
    for (const QString &statement :
         {u"A {IF MSSQL} B"_s, u"A {IF MSSQL B {FI}"_s, u"{IF PG}{IF ORA}x{FI}{FI}"_s, u"A {FI}"_s, u"{IF }x{FI}"_s}) {
        SCOPED_TRACE(statement.toStdString());
        EXPECT_THROW(expandEscapes(statement, u"PG"_s), data::EDatabaseError);
    }
}

TEST(SqlText, PlainIdentifiers)
{
    // A plain name starts with a letter or an underscore and has at most 128 characters: 128 pass,
    // 129 do not. `CAÑA` is refused, so letters outside ASCII do not count, and neither do dotted
    // or already quoted names.
    const struct
    {
        QString name;
        bool plain;
    } cases[] = {
        {u"GN_DLOGE"_s, true},        {u"_x9"_s, true},    {QString(128, u'a'), true}, {QString(129, u'a'), false},
        {QString(), false},           {u"9A"_s, false},    {u"A-B"_s, false},          {u"A B"_s, false},
        {u"a;DROP TABLE T"_s, false}, {u"dbo.T"_s, false}, {u"CAÑA"_s, false},         {u"\"T\""_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(isPlainIdentifier(c.name), c.plain);
    }
}

TEST(SqlText, NormalizeWhitespaceKeepsQuotedText)
{
    // A run of blanks, tabs and line breaks becomes one blank and the ends are trimmed. Blanks are
    // not removed around punctuation: `A ,` keeps its own.
    EXPECT_EQ(normalizeWhitespace(u"  SELECT\r\n  A ,\tB  FROM T  "_s), u"SELECT A , B FROM T"_s);
    // Inside single or double quotes blanks are data or part of a name; folding them would change
    // what the statement means.
    EXPECT_EQ(normalizeWhitespace(u"WHERE A = 'x   y'\r\n AND \"b  c\" = 1"_s),
              u"WHERE A = 'x   y' AND \"b  c\" = 1"_s);
    // QString compares null and empty as equal, so this accepts either.
    EXPECT_EQ(normalizeWhitespace(u" \t\r\n"_s), QString());
}

TEST(SqlText, TableOfSelect)
{
    // The result is the first name after the keyword FROM, with its schema if written, and empty
    // when there is no FROM. Of `T1, T2` only `T1` is returned. A FROM inside quotes or comments
    // is passed over, and `FROMAGE` shows that the keyword must be a whole word.
    const struct
    {
        QString statement;
        QString table;
    } cases[] = {
        {u"SELECT ACT_USUA, RMT_ERRO,\r\nTXT_ERRO\r\nFROM GN_DLOGE\r\nWHERE 1 = 0"_s, u"GN_DLOGE"_s},
        {u"select * from dbo.gn_paise"_s, u"dbo.gn_paise"_s},
        {u"SELECT 'FROM X', \"from\" FROM T1, T2"_s, u"T1"_s},
        {u"SELECT A -- from X\nFROM T /* FROM Y */"_s, u"T"_s},
        {u"SELECT FROMAGE FROM T"_s, u"T"_s},
        {u"SELECT 1"_s, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        EXPECT_EQ(tableOfSelect(c.statement), c.table);
    }
}

} // namespace
