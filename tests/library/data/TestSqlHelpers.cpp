// Splitting phrases, cutting the WHERE clause out of a client dataset's
// statement, finding a form's dataset in the application's instance and a
// grid's column. Run with the application object of the widget test main.

#include "library/UGnLibre.h"

#include "platform/rtl/Exceptions.h"
#include "tests/common/Refusal.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testing_env::refusalOf;

namespace {

// ---- SepararPalabras ----

struct PhraseCase
{
    // Becomes the last part of the generated test name, so it must be unique in the list and use
    // only letters, digits and underscores.
    const char *name;
    QString phrase;
    // The expected words in order of appearance; an empty list when the phrase holds none.
    TArrayPalabras words;
};

class SepararPalabras : public ::testing::TestWithParam<PhraseCase>
{
};

TEST_P(SepararPalabras, OnlyBlanksSeparateWords)
{
    TDtmGnLibre lib;
    EXPECT_EQ(lib.SepararPalabras(GetParam().phrase), GetParam().words);
}

// Only the ordinary space separates words, so tabs, line breaks and no-break spaces stay inside
// them. A word made only of control characters is dropped: "\t\r\n x" gives just "x". Next to
// visible text they are kept, so "\tuno\n" comes back whole, and a lone no-break space counts as a
// word.
INSTANTIATE_TEST_SUITE_P(
    Phrases, SepararPalabras,
    ::testing::Values(PhraseCase{"empty", QString(), {}}, PhraseCase{"blanks_only", u"    "_s, {}},
                      PhraseCase{"runs_of_blanks", u"  uno  dos "_s, {u"uno"_s, u"dos"_s}},
                      PhraseCase{"tab_stays_inside", u"a\tb c"_s, {u"a\tb"_s, u"c"_s}},
                      PhraseCase{"control_only_word_dropped", u"\t\r\n x"_s, {u"x"_s}},
                      PhraseCase{"kept_untrimmed", u" \tuno\n "_s, {u"\tuno\n"_s}},
                      PhraseCase{"no_break_space_is_no_blank", u"a\u00A0b \u00A0"_s, {u"a\u00A0b"_s, u"\u00A0"_s}},
                      PhraseCase{"line_break_joins", u"uno\r\ndos tres"_s, {u"uno\r\ndos"_s, u"tres"_s}}),
    [](const ::testing::TestParamInfo<PhraseCase> &row) { return std::string(row.param.name); });

// The limit is inclusive. The phrase is 32764 letters, one blank and "yz", 32767 characters in
// all, and must still be split completely.
TEST(SepararPalabrasLimit, TakesThePhraseUpToSixteenBitsAndRefusesALongerOne)
{
    TDtmGnLibre lib;
    // The last word ends at the last character the count can reach.
    const QString longest = QString(TDtmGnLibre::kMaxLongitudFrase - 3, u'x') + u" yz"_s;
    const TArrayPalabras words = lib.SepararPalabras(longest);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].size(), TDtmGnLibre::kMaxLongitudFrase - 3);
    EXPECT_EQ(words[1], u"yz"_s);

    // One more character makes 32768, which is refused with an error that gives the actual length
    // instead of returning a shortened list.
    EXPECT_EQ(refusalOf([&] { lib.SepararPalabras(longest + u"!"_s); }),
              u"La frase tiene 32768 caracteres; SepararPalabras admite hasta 32767"_s);
}

// ---- SentenciaWhere ----

struct WhereCase
{
    const char *name;
    QStringList lines;   // the client dataset's statement; each line ends in CR LF
    QString commandText; // used instead when lines is empty
    // The expected clause. Qt treats a null string as equal to an empty one, so the rows without a
    // result accept either.
    QString where;
};

class SentenciaWhere : public ::testing::TestWithParam<WhereCase>
{
};

// The statement reaches the dataset either as lines or as one text. The difference shows in the
// result, because lines bring their CR LF with them.
TEST_P(SentenciaWhere, CutsFromWhereToTheClauseAfterIt)
{
    TDtmGnLibre lib;
    suite::SClientDataSet query;
    query.setName(u"QryPrueba"_s);
    if (GetParam().lines.isEmpty())
        query.setCommandText(GetParam().commandText);
    else
        query.setSQL(GetParam().lines);
    EXPECT_EQ(lib.SentenciaWhere(query), GetParam().where);
}

// The cut starts at the first WHERE, found as plain text in any case, even inside a longer word or
// a subquery. It ends before the first ORDER BY of the whole statement; GROUP BY counts only when
// there is no ORDER BY, so with both the grouping stays in the result. An end keyword found before
// the WHERE gives an empty result. The character in front of the end keyword is left out: "WHERE X
// = 1 ORDER BY A" gives "WHERE X = 1".
INSTANTIATE_TEST_SUITE_P(
    Statements, SentenciaWhere,
    ::testing::Values(
        WhereCase{"to_the_end_with_the_line_break", {u"select * from t where a = 1"_s}, {}, u"where a = 1\r\n"_s},
        WhereCase{"order_by", {}, u"SELECT A FROM T WHERE X = 1 ORDER BY A"_s, u"WHERE X = 1"_s},
        WhereCase{"group_by_and_order_by",
                  {},
                  u"SELECT A FROM T WHERE X = 1 GROUP BY A ORDER BY A"_s,
                  u"WHERE X = 1 GROUP BY A"_s},
        WhereCase{"group_by", {}, u"SELECT A FROM T WHERE X = 1 GROUP BY A"_s, u"WHERE X = 1"_s},
        WhereCase{"no_final_line_break", {}, u"select a from t where x=1"_s, u"where x=1"_s},
        WhereCase{"no_where", {}, u"SELECT A FROM T GROUP BY A ORDER BY A"_s, QString()},
        WhereCase{"order_by_in_a_subquery_before_where",
                  {},
                  u"SELECT * FROM (SELECT A FROM T ORDER BY A) S WHERE A > 1"_s,
                  QString()},
        WhereCase{"group_by_in_a_subquery_order_by_after",
                  {},
                  u"SELECT * FROM (SELECT A FROM T GROUP BY A) S WHERE A > 1 ORDER BY A"_s,
                  u"WHERE A > 1"_s},
        WhereCase{"any_case", {}, u"select a from t Where x = 1 Order By a"_s, u"Where x = 1"_s},
        WhereCase{"inside_a_longer_word", {}, u"SELECT NOWHERE_FLAG FROM T"_s, u"WHERE_FLAG FROM T"_s},
        WhereCase{"two_blanks_are_no_keyword",
                  {},
                  u"SELECT A FROM T WHERE X = 1 ORDER  BY A"_s,
                  u"WHERE X = 1 ORDER  BY A"_s},
        WhereCase{"where_in_a_subquery_is_the_first",
                  {},
                  u"SELECT A FROM (SELECT A FROM T WHERE B = 2) S WHERE A = 1"_s,
                  u"WHERE B = 2) S WHERE A = 1"_s},
        // It stops before the character in front of the keyword: the line
        // feed, so the carriage return stays.
        WhereCase{"lines_of_a_client_dataset",
                  {u"SELECT A"_s, u"FROM T"_s, u"WHERE X = 1"_s, u"ORDER BY A"_s},
                  {},
                  u"WHERE X = 1\r"_s},
        WhereCase{"accented_text_keeps_its_positions",
                  {},
                  u"SELECT Ñ FROM T WHERE Ñ = 'áé' ORDER BY Ñ"_s,
                  u"WHERE Ñ = 'áé'"_s}),
    [](const ::testing::TestParamInfo<WhereCase> &row) { return std::string(row.param.name); });

// The limit here is 32766, one less than the one for phrases.
TEST(SentenciaWhereLimit, TakesStatementsBelowSixteenBitsAndRefusesLongerOnes)
{
    TDtmGnLibre lib;
    suite::SClientDataSet query;
    query.setName(u"QryLarga"_s);
    const QString clause = u"WHERE X = 1 ORDER BY A"_s;
    const QString head = u"SELECT A FROM T "_s;
    // Blanks fill the gap between head and clause: 32766 - 16 - 22 = 32728 of them. The WHERE then
    // starts at index 32744, so the positions being searched for lie close to the limit.
    const QString longest = head + QString(TDtmGnLibre::kMaxLongitudFrase - 1 - head.size() - clause.size(), u' ')
        + clause;
    ASSERT_EQ(longest.size(), 32766);
    query.setCommandText(longest);
    EXPECT_EQ(lib.SentenciaWhere(query), u"WHERE X = 1"_s);

    // A single trailing blank brings the length to 32767. It counts like any other character, and
    // the message names the dataset along with its length.
    query.setCommandText(longest + u" "_s);
    EXPECT_EQ(refusalOf([&] { lib.SentenciaWhere(query); }),
              u"La sentencia de QryLarga tiene 32767 caracteres; SentenciaWhere admite hasta 32766"_s);
}

// ---- BuscarDataset ----

// A data module made of a named owner and, inside it, a dataset or
// something else under the dataset's name.
std::unique_ptr<QObject> dataModule(const QString &name)
{
    // The caller owns the module. It stays unknown to the application unless it goes through
    // ownedModule, and the tests below depend on that difference.
    auto module = std::make_unique<QObject>();
    module->setObjectName(name);
    return module;
}

// The returned pointer is only borrowed: the dataset is made under the given owner, which has to
// outlive its use.
data::TClientDataSet *datasetIn(QObject *owner, const QString &name)
{
    auto *dataset = new data::TClientDataSet(owner);
    dataset->setName(name);
    return dataset;
}

class BuscarDataset : public ::testing::Test
{
protected:
    // A module the application object owns; freed with the test.
    QObject *ownedModule(const QString &name)
    {
        // The module leaves its unique_ptr to be registered with the application, and m_owned then
        // takes it over. This way it does not outlive the test, and later lookups by name cannot
        // find it.
        QObject *module = dataModule(name).release();
        ui::Application->InsertComponent(module);
        m_owned.emplace_back(module);
        return module;
    }

    TDtmGnLibre lib;

private:
    // Declared after lib, so the modules are destroyed before it.
    std::vector<std::unique_ptr<QObject>> m_owned;
};

TEST_F(BuscarDataset, AnOwnerWithoutUnderscoreGivesTheSameDataset)
{
    QObject *module = ownedModule(u"DtmPrueba"_s);
    data::TClientDataSet *dataset = datasetIn(module, u"QryDatos"_s);
    EXPECT_EQ(lib.BuscarDataset(dataset), dataset);

    // Also when another module of the application has one of that name.
    const auto other = dataModule(u"DtmOtro"_s);
    // The owner's name has no underscore, so no instance is looked up and the dataset passed in
    // comes back, even though DtmPrueba holds another of the same name.
    data::TClientDataSet *free = datasetIn(other.get(), u"QryDatos"_s);
    EXPECT_EQ(lib.BuscarDataset(free), free);

    // Without an owner there is no instance name to go by, so the dataset itself is returned; a
    // null pointer gives null.
    data::TClientDataSet orphan;
    orphan.setName(u"QryDatos"_s);
    EXPECT_EQ(lib.BuscarDataset(&orphan), &orphan);
    EXPECT_EQ(lib.BuscarDataset(nullptr), nullptr);
}

TEST_F(BuscarDataset, AnInstanceNameFindsTheApplicationsInstanceOfThatName)
{
    // The application owns DtmPrueba_1; a copy of it elsewhere asks for its
    // dataset and gets the application's one, whatever the case of its name.
    QObject *owned = ownedModule(u"DtmPrueba_1"_s);
    data::TClientDataSet *wanted = datasetIn(owned, u"QRYDATOS"_s);
    // Has the same instance name but is not registered with the application, so a lookup through
    // the application can only reach the other module.
    const auto copy = dataModule(u"DtmPrueba_1"_s);
    data::TClientDataSet *asked = datasetIn(copy.get(), u"QryDatos"_s);
    EXPECT_EQ(lib.BuscarDataset(asked), wanted);
    // Asking with the application's own dataset leads back to that same dataset.
    EXPECT_EQ(lib.BuscarDataset(wanted), wanted);
}

TEST_F(BuscarDataset, TheInstanceWithoutSuchADatasetGivesNothingAndAnotherKindIsAnInvalidCast)
{
    // The instance exists but holds only QryOtra. The answer is then null and not the dataset
    // passed in, which is returned only when the instance itself is missing.
    QObject *empty = ownedModule(u"DtmVacio_2"_s);
    datasetIn(empty, u"QryOtra"_s);
    const auto copy = dataModule(u"DtmVacio_2"_s);
    EXPECT_EQ(lib.BuscarDataset(datasetIn(copy.get(), u"QryDatos"_s)), nullptr);

    // Here the name is found but belongs to a plain QObject, so the search ends in a cast error
    // and not in null.
    QObject *wrongKind = ownedModule(u"DtmMixto_3"_s);
    (new QObject(wrongKind))->setObjectName(u"QryDatos"_s);
    const auto mixed = dataModule(u"DtmMixto_3"_s);
    data::TClientDataSet *asked = datasetIn(mixed.get(), u"QryDatos"_s);
    try {
        lib.BuscarDataset(asked);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::EInvalidCast &e) {
        EXPECT_EQ(e.Message(), u"Invalid class typecast"_s);
    }
}

TEST_F(BuscarDataset, NoInstanceOfTheOwnersNameGivesTheDatasetAtHand)
{
    const auto module = dataModule(u"DtmSuelto_1"_s);
    data::TClientDataSet *dataset = datasetIn(module.get(), u"QryDatos"_s);
    // Makes sure the application has no such instance; otherwise the fallback to the dataset
    // passed in would not be what is tested.
    ASSERT_EQ(ui::Application->FindComponent(u"DtmSuelto_1"_s), nullptr);
    EXPECT_EQ(lib.BuscarDataset(dataset), dataset);
}

// ---- NumeroColumna ----

TEST(NumeroColumna, FindsTheFirstColumnOfTheFieldRespectingCase)
{
    TDtmGnLibre lib;
    ui::TDBGrid grid;
    grid.Columns().Add(u"COD_EMPR"_s);
    grid.Columns().Add(u"NOM_EMPL"_s);
    grid.Columns().Add(u"COD_EMPL"_s);
    // A second column on the same field, at index 3. The search must stop at the first one, index
    // 2.
    grid.Columns().Add(u"COD_EMPL"_s, u"otra vez"_s);
    EXPECT_EQ(lib.NumeroColumna(grid, u"COD_EMPR"_s), 0);
    EXPECT_EQ(lib.NumeroColumna(grid, u"COD_EMPL"_s), 2);
    try {
        lib.NumeroColumna(grid, u"cod_empl"_s);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::EIndexOutOfRange &e) {
        // Letter case counts, so nothing matches, and the index in the error is 4, the number of
        // columns: one past the last valid index.
        EXPECT_EQ(e.Message(), u"List index out of bounds (4)"_s);
    }
}

TEST(NumeroColumna, AGridWithoutPersistentColumnsCountsTheFieldsItShows)
{
    TDtmGnLibre lib;
    data::TClientDataSet rows;
    // With no columns of its own, the grid shows one for each field in definition order, so
    // NOM_EMPL is at index 2.
    for (const QString &name : {u"COD_EMPR"_s, u"COD_EMPL"_s, u"NOM_EMPL"_s}) {
        data::TFieldDef def;
        def.name = name;
        def.dataType = data::ftString;
        def.size = 10;
        rows.FieldDefs().push_back(def);
    }
    // Creates the dataset from the definitions above, so they must be complete by now. It has no
    // rows; the column numbers depend on the fields alone.
    rows.CreateDataSet();
    data::TDataSource source;
    source.setDataSet(&rows);
    ui::TDBGrid grid;
    grid.setDataSource(&source);
    EXPECT_EQ(lib.NumeroColumna(grid, u"NOM_EMPL"_s), 2);
    EXPECT_THROW(lib.NumeroColumna(grid, u"nom_empl"_s), rtl::EIndexOutOfRange);

    // With no data source there are no columns either, so any field name ends in the index error.
    ui::TDBGrid unbound;
    EXPECT_THROW(lib.NumeroColumna(unbound, u"COD_EMPR"_s), rtl::EIndexOutOfRange);
}

} // namespace
