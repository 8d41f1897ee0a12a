// The session hand-over of unit ZEzUrari without a server: the free
// parameter line, the version and date, the build constants, and the calls
// that need a loaded module made before any load.

#include "host/ZEzUrari.h"

#include "process/DNmCcont.h"
#include "process/UNmCcont.h"
#include "library/UGnLibre.h"
#include "suite/SessionGlobals.h"

#include "platform/ui/Application.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Calls the session functions directly and reads their results from global variables.
// ArmarListaParametros splits a line into the list behind gSlParams and leaves a filter clause in
// the string it was given; storeSession combines that split with splitVersionDate and the build
// constants to fill the gSt globals. Those globals outlive a test, so a test sets what it relies
// on or asserts it first. The last test makes the calls that act on a form while no form exists.
struct ParameterLine
{
    const char *name;
    QString line;
    QStringList items;
    QString kept; // what the line is left holding
};

// GoogleTest finds this function by argument type and prints the row's name in a failure message,
// not the bytes of the struct.
void PrintTo(const ParameterLine &row, std::ostream *os)
{
    *os << row.name;
}

class ArmarListaParametrosTest : public ::testing::TestWithParam<ParameterLine>
{
};

// A blank separates items unless it stands between quotes. An item that begins with AND, in upper
// or lower case, leaves the list, and the first of these stays in the line: X "AND COD_CCOS = 5" Y
// gives the items X and Y and keeps AND COD_CCOS = 5. Only the beginning is compared, so Andrea is
// kept as a filter too, while xAND stays an item.
TEST_P(ArmarListaParametrosTest, SplitsTheLine)
{
    const ParameterLine &row = GetParam();
    // The function rewrites its argument, so it gets a copy and the row stays as it was.
    QString S = row.line;
    zezurari::ArmarListaParametros(S);
    ASSERT_NE(gSlParams, nullptr);
    EXPECT_EQ(*gSlParams, row.items);
    EXPECT_EQ(S, row.kept);
}

// Expected values checked against the same walk written with the runtime's
// Trim, Pos, Copy, Delete and StringReplace.
INSTANTIATE_TEST_SUITE_P(
    Lines, ArmarListaParametrosTest,
    ::testing::Values(
        ParameterLine{"quoted_and_filter", u"X \"AND COD_CCOS = 5\" Y"_s, {u"X"_s, u"Y"_s}, u"AND COD_CCOS = 5"_s},
        ParameterLine{"run_of_blanks", u"a  b"_s, {u"a"_s, u"b"_s}, QString()},
        ParameterLine{"word_beginning_with_and", u"Andrea 7"_s, {u"7"_s}, u"Andrea"_s},
        ParameterLine{"two_and_items_first_kept", u"\"AND A = 1\" \"and B = 2\" z"_s, {u"z"_s}, u"AND A = 1"_s},
        ParameterLine{"leading_blanks", u"  abc"_s, {QString(), u"abc"_s}, QString()},
        ParameterLine{"unclosed_quote", u"\"abc"_s, {QString(), u"abc"_s}, QString()},
        ParameterLine{"quote_inside_word", u"ab\"c d"_s, {u"b"_s, u"c"_s, u"d"_s}, QString()},
        ParameterLine{"quote_ending_word", u"abc\""_s, {u"bc"_s}, QString()},
        ParameterLine{"empty_quotes", u"x \"\" y"_s, {u"x"_s, QString(), u"y"_s}, QString()},
        ParameterLine{"control_character_inside_word", u"a\tb c"_s, {u"a\tb"_s, u"c"_s}, QString()},
        ParameterLine{"control_character_leading", u"\u0001 b"_s, {QString(), u"b"_s}, QString()},
        ParameterLine{"and_inside_word_stays", u"xAND ANDY"_s, {u"xAND"_s}, u"ANDY"_s},
        ParameterLine{"repeated_words", u"ab ab ab"_s, {u"ab"_s, u"ab"_s, u"ab"_s}, QString()},
        ParameterLine{"single_word", u"solo"_s, {u"solo"_s}, QString()},
        ParameterLine{"accented_and_is_not_folded", u"ñandú ánd"_s, {u"ñandú"_s, u"ánd"_s}, QString()}),
    [](const ::testing::TestParamInfo<ParameterLine> &row) { return std::string(row.param.name); });

TEST(ArmarListaParametros, LooksAtTheFirst32767CharactersOnly)
{
    // The blank at position 32,767 ends the first item; what follows is cut.
    const QString word(32766, u'x');
    // 32,766 letters, a blank and two more letters make 32,769 characters, so "yz" lies just past
    // the limit. S ends up empty because no item begins with AND.
    QString S = word + u" yz"_s;
    zezurari::ArmarListaParametros(S);
    EXPECT_EQ(*gSlParams, QStringList{word});
    EXPECT_EQ(S, QString());
}

TEST(ArmarListaParametros, MakesANewListEveryCall)
{
    QString first = u"a b"_s;
    zezurari::ArmarListaParametros(first);
    QString second = u"c"_s;
    zezurari::ArmarListaParametros(second);
    // Neither a nor b from the first call is left, so a caller that wants the earlier items must
    // copy them before the next split.
    EXPECT_EQ(*gSlParams, QStringList{u"c"_s});
}

struct VersionDateRow
{
    const char *name;
    QString text;
    QString version;
    QString date;
};

// The version is the text before the first semicolon, and the date runs from there to the second
// semicolon or the end: "5.2;2024-01-31;extra;more" gives 5.2 and 2024-01-31. Without a semicolon
// the whole text is the version. The parts are not trimmed.
TEST(SplitVersionDate, CutsAtTheFirstTwoSemicolons)
{
    const VersionDateRow rows[] = {
        {"version_and_date", u"5.2;2024-01-31"_s, u"5.2"_s, u"2024-01-31"_s},
        {"empty_version", u";x"_s, QString(), u"x"_s},
        {"no_semicolon", u"abc"_s, u"abc"_s, QString()},
        {"empty", QString(), QString(), QString()},
        {"trailing_semicolon", u"5.2;"_s, u"5.2"_s, QString()},
        {"second_semicolon_ends_date", u"5.2;2024-01-31;extra;more"_s, u"5.2"_s, u"2024-01-31"_s},
        {"empty_date_between", u"5.2;;x"_s, u"5.2"_s, QString()},
        {"blanks_kept", u" 5.2 ; hoy "_s, u" 5.2 "_s, u" hoy "_s},
    };
    for (const VersionDateRow &row : rows) {
        // Names the row in a failure message, since the rows share the same two checks.
        SCOPED_TRACE(row.name);
        const zezurari::VersionDate split = zezurari::splitVersionDate(row.text);
        EXPECT_EQ(split.version, row.version);
        EXPECT_EQ(split.date, row.date);
    }
}

TEST(BuildConstants, HaveTheRegistryFormats)
{
    const QRegularExpression guid(u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"_s);
    const QRegularExpression token(u"^[0-9a-f]{16}$"_s);
    const QString serverGuid = QString::fromUtf16(zezurari::kServerGUID);
    const QString serverGuidNet = QString::fromUtf16(zezurari::kServerGUIDNet);
    EXPECT_TRUE(guid.match(serverGuid).hasMatch()) << serverGuid.toStdString();
    EXPECT_TRUE(guid.match(serverGuidNet).hasMatch()) << serverGuidNet.toStdString();
    // The two identifiers have the same format, so copying one over the other would pass the
    // checks above; this one catches it.
    EXPECT_NE(serverGuid, serverGuidNet);
    EXPECT_TRUE(token.match(QString::fromUtf16(zezurari::kPublicKeyToken)).hasMatch());
    EXPECT_EQ(QString::fromUtf16(zezurari::kServerName), u"VIrAradu.VIrAraduDmr"_s);
    // The module's getServerNameNetW export is expected to answer this same text in
    // TestModule.cpp, so a change of the name touches both tests.
    EXPECT_EQ(QString::fromUtf16(zezurari::kServerNameNet), u"VIrAraduBD.VIrAradu"_s);
}

// Several values carry blanks on both sides on purpose, so that a trim anywhere on the way to the
// globals makes a test fail.
zezurari::LoadArguments sessionWith(const QString &parameters)
{
    return {u"Local"_s,   u" NOMINA "_s, u"srv:7000"_s, u" DEMO "_s,
            u" clave "_s, u" 1 "_s,      parameters,    u"5.2;2024-01-31"_s};
}

TEST(StoreSession, KeepsTheHostsValuesAsGiven)
{
    zezurari::storeSession(sessionWith(u"X \"AND COD_CCOS = 5\" Y"_s));
    EXPECT_EQ(gStProtocolo, u"Local"_s);
    EXPECT_EQ(gStAliasCnx, u" NOMINA "_s);
    EXPECT_EQ(gStParSrv, u"srv:7000"_s);
    EXPECT_EQ(gStParUsu, u" DEMO "_s);
    EXPECT_EQ(gStParPas, u" clave "_s);
    EXPECT_EQ(gStParEmp, u" 1 "_s);
    // The parameter line ends up in two places: the filter clause here, and the remaining items in
    // gSlParams.
    EXPECT_EQ(gStParHpv, u"AND COD_CCOS = 5"_s);
    EXPECT_EQ(*gSlParams, (QStringList{u"X"_s, u"Y"_s}));
    EXPECT_EQ(gStVersionCliente, u"5.2"_s);
    EXPECT_EQ(gStFechaCliente, u"2024-01-31"_s);
    // The identifiers don't come from the host's arguments; storeSession copies them from the
    // build constants.
    EXPECT_EQ(gStServerGUID, QString::fromUtf16(zezurari::kServerGUID));
    EXPECT_EQ(gStServerName, QString::fromUtf16(zezurari::kServerName));
    EXPECT_EQ(gStServerGUIDNet, QString::fromUtf16(zezurari::kServerGUIDNet));
    EXPECT_EQ(gStServerNameNet, QString::fromUtf16(zezurari::kServerNameNet));
    EXPECT_EQ(gStPublicKeyToken, QString::fromUtf16(zezurari::kPublicKeyToken));
}

TEST(StoreSession, BlankParameterLineIsNotSplit)
{
    // This list marks the state before the call. Comparing the address as well as the content also
    // catches a new list that happens to hold the same items.
    gSlParams = std::make_unique<QStringList>(QStringList{u"de antes"_s});
    const QStringList *before = gSlParams.get();
    zezurari::storeSession(sessionWith(u" \t "_s));
    // A line of blanks and tabs only is still stored as given, untrimmed.
    EXPECT_EQ(gStParHpv, u" \t "_s);
    EXPECT_EQ(gSlParams.get(), before);
    EXPECT_EQ(*gSlParams, QStringList{u"de antes"_s});
}

TEST(Unload, BeforeAnyLoadDoesNothing)
{
    // The test needs a process in which no form or data module has been created yet. These
    // assertions stop it early if that no longer holds, instead of letting it unload something
    // real.
    ASSERT_EQ(FrmNmCcont, nullptr);
    ASSERT_EQ(DtmNmCcont, nullptr);
    ASSERT_EQ(DtmGnLibre, nullptr);
    ui::TApplication *application = ui::Application;
    const int components = application->ComponentCount();
    zezurari::unload();
    zezurari::CambiarTamano(800, 600);
    zezurari::CambiarAltura(500);
    // Unloading without a load must neither replace the application object nor add or remove a
    // component.
    EXPECT_EQ(ui::Application, application);
    EXPECT_EQ(application->ComponentCount(), components);
    EXPECT_EQ(FrmNmCcont, nullptr);
    EXPECT_EQ(DtmNmCcont, nullptr);
    EXPECT_EQ(DtmGnLibre, nullptr);
}

} // namespace
