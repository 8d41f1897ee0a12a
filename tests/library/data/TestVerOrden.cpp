// Replacing the ORDER BY clause of a direct query and reopening it, on
// every backend.

#include "library/UGnLibre.h"

#include "tests/common/DatabaseFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;

namespace {

// Checks how `VerOrden` swaps the ordering of a query's statement and leaves the query open. The
// tests put a statement into the shared `query`, call `lib` with a new list, then look at the
// statement's lines and at the row order that `codes()` reads back. The three rows hold names
// whose order differs from that of the codes, so an ignored ordering shows. A refused list must
// leave statement and open state as they were, while a list that only the database rejects leaves
// the new statement behind.
class VerOrden : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        exec(u"CREATE TABLE VO_DATOS (COD_DATO SMALLINT NOT NULL, NOM_DATO VARCHAR(10) NOT NULL)"_s);
        exec(u"INSERT INTO VO_DATOS VALUES (1, 'c')"_s);
        exec(u"INSERT INTO VO_DATOS VALUES (2, 'a')"_s);
        exec(u"INSERT INTO VO_DATOS VALUES (3, 'b')"_s);
        // The name is part of the refusal message that a later test compares word for word.
        query.setName(u"QryDatos"_s);
        query.setConnection(&connection());
    }

    // The codes in the order the query returns them.
    QList<int> codes()
    {
        QList<int> result;
        // Needs an open query. `First()` rewinds it, so it does not matter where the cursor stood;
        // the loop leaves it at the end.
        for (query.First(); !query.Eof(); query.Next())
            result.append(query.FieldByName(u"COD_DATO"_s).AsInteger());
        return result;
    }

    TDtmGnLibre lib;
    suite::SQuery query;
};

TEST_P(VerOrden, ReplacesTheOrderAndReopens)
{
    query.setSQL({u"SELECT * FROM VO_DATOS ORDER BY COD_DATO"_s});
    query.Open();
    ASSERT_TRUE(succeeds([&] { lib.VerOrden(query, u"NOM_DATO DESC"_s); }));
    // The statement is cut right at the keyword, so the blank ahead of it stays on the first line.
    // The new clause comes as a line of its own with a leading blank.
    EXPECT_EQ(query.SQL(), (QStringList{u"SELECT * FROM VO_DATOS "_s, u" ORDER BY NOM_DATO DESC"_s}));
    EXPECT_TRUE(query.Active());
    // Names descending are c, b, a, which belong to codes 1, 3 and 2.
    EXPECT_EQ(codes(), (QList<int>{1, 3, 2}));

    // Again: the clause it added goes; the line break and the blank in front
    // of the keyword stay.
    ASSERT_TRUE(succeeds([&] { lib.VerOrden(query, u"COD_DATO DESC"_s); }));
    EXPECT_EQ(query.SQL(), (QStringList{u"SELECT * FROM VO_DATOS \r\n "_s, u" ORDER BY COD_DATO DESC"_s}));
    EXPECT_EQ(codes(), (QList<int>{3, 2, 1}));

    // A blank list only takes the ordering away.
    query.setSQL({u"SELECT * FROM VO_DATOS ORDER BY COD_DATO"_s});
    ASSERT_TRUE(succeeds([&] { lib.VerOrden(query, u"  "_s); }));
    EXPECT_EQ(query.SQL(), (QStringList{u"SELECT * FROM VO_DATOS "_s}));
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 3);
}

TEST_P(VerOrden, AStatementWithoutOrderKeepsItsLinesAndGetsAFurtherOne)
{
    query.setSQL({u"SELECT *"_s, u"FROM VO_DATOS"_s});
    // Nothing has opened the query here, yet `codes()` can read it below: the call opens it
    // itself.
    ASSERT_TRUE(succeeds([&] { lib.VerOrden(query, u"VO_DATOS.NOM_DATO, 1 desc"_s); }));
    // With no clause to cut, the lines are not joined and the new one is only appended. Ascending
    // names a, b, c give codes 2, 3, 1.
    EXPECT_EQ(query.SQL(), (QStringList{u"SELECT *"_s, u"FROM VO_DATOS"_s, u" ORDER BY VO_DATOS.NOM_DATO, 1 desc"_s}));
    EXPECT_EQ(codes(), (QList<int>{2, 3, 1}));
}

TEST_P(VerOrden, AnyCaseOfTheClauseGoesWithWhatFollowsAndParametersKeepTheirValues)
{
    query.setSQL({u"SELECT * FROM VO_DATOS"_s, u"WHERE COD_DATO > :PSM_COD_DATO"_s, u"order by COD_DATO"_s,
                  u"-- what follows the clause goes too"_s});
    // Set before the call: the statement text is replaced, and the value must survive that for the
    // reopened query to filter on it.
    query.ParamByName(u"PSM_COD_DATO"_s).setAsSmallInt(1);
    ASSERT_TRUE(succeeds([&] { lib.VerOrden(query, u"NOM_DATO"_s); }));
    // When a clause is found, the lines up to it are joined with CR LF into one and the rest is
    // dropped. With 1 as the limit, codes 2 (a) and 3 (b) remain.
    EXPECT_EQ(
        query.SQL(),
        (QStringList{u"SELECT * FROM VO_DATOS\r\nWHERE COD_DATO > :PSM_COD_DATO\r\n"_s, u" ORDER BY NOM_DATO"_s}));
    EXPECT_EQ(codes(), (QList<int>{2, 3}));
}

TEST_P(VerOrden, AListThatIsNoColumnListIsRefusedBeforeTheQueryChanges)
{
    const QStringList statement{u"SELECT * FROM VO_DATOS ORDER BY COD_DATO"_s};
    query.setSQL(statement);
    // Opened beforehand, so that a refusal which closed the query would be noticed.
    query.Open();
    // The statement is set once, outside the loop: each list meets the query as the previous
    // refusal left it.
    for (const QString &list : {
             u"NOM_DATO; DELETE FROM VO_DATOS"_s,
             u"NOM_DATO -- x"_s,
             u"(SELECT 1)"_s,
             u"'a'"_s,
             u"NOM_DATO,"_s,
             u"NOM_DATO DESC DESC"_s,
             // Comments, literals and sub-selects inside what a function
             // takes, and lists that only look like order lists.
             u"NOM_DATO /* x */"_s,
             u"NOM_DATO; --"_s,
             u"UPPER(NOM_DATO"_s,
             u"UPPER(NOM_DATO))"_s,
             u"UPPER((SELECT 1))"_s,
             u"UPPER(SELECT 1)"_s,
             u"UPPER('a')"_s,
             u"NOM_DATO) UNION SELECT (1"_s,
             u"\"NOM_DATO"_s,
             u"\"\""_s,
             u"\"NOM\nDATO\""_s,
             u"\"NOM_DATO\"\"; DROP TABLE VO_DATOS"_s,
             u"NOM_DATO NULLS"_s,
             u"NOM_DATO NULLS FIRST LAST"_s,
             u"NOM_DATO DESC ASC"_s,
             u"NOM_DATO DESCX"_s,
             u"1x"_s,
             u"NOM_DATO + 1"_s,
             u"VO_DATOS."_s,
             u", NOM_DATO"_s,
         }) {
        SCOPED_TRACE(list.toStdString());
        try {
            lib.VerOrden(query, list);
            ADD_FAILURE() << "nothing raised";
        } catch (const rtl::Exception &e) {
            // The message quotes the list exactly as passed, with its quotes and line breaks.
            EXPECT_EQ(e.Message(),
                      u"El orden \""_s + list + u"\" de la consulta QryDatos no es una lista de columnas"_s);
        }
        EXPECT_EQ(query.SQL(), statement);
        EXPECT_TRUE(query.Active());
    }
    // A separate query, so the one under test keeps its state. Three rows show that the DELETE and
    // DROP inside the lists did not run.
    suite::SQuery count;
    count.setConnection(&connection());
    count.setSQL({u"SELECT COUNT(*) AS N FROM VO_DATOS"_s});
    count.Open();
    EXPECT_EQ(count.FieldByName(u"N"_s).AsInteger(), 3);
}

TEST_P(VerOrden, QuotedNamesFunctionsAndNullsOrderingAreOrderLists)
{
    // The quoted names below are in lower case because PostgreSQL folds the unquoted names of
    // CREATE TABLE to lower case and compares quoted ones exactly.
    struct Case
    {
        QString list;
        QList<int> codes;
    };
    // Codes 1, 2, 3 hold c, a, b.
    const Case cases[] = {
        {u"\"nom_dato\" DESC"_s, {1, 3, 2}},
        {u"VO_DATOS.\"nom_dato\" asc nulls first"_s, {2, 3, 1}},
        {u"COD_DATO DESC NULLS LAST"_s, {3, 2, 1}},
        {u"UPPER(NOM_DATO) DESC"_s, {1, 3, 2}},
        {u"LOWER(UPPER(VO_DATOS.NOM_DATO)), 1"_s, {2, 3, 1}},
        {u"SUBSTR(NOM_DATO, 1, 1) Desc"_s, {1, 3, 2}},
        {u" 2 DESC ,\r\n1 "_s, {1, 3, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        query.setSQL({u"SELECT * FROM VO_DATOS ORDER BY COD_DATO"_s});
        ASSERT_TRUE(succeeds([&] { lib.VerOrden(query, c.list); }));
        // The list goes in untouched, outer blanks and line break included. In the last case the 2
        // stands for the second column, NOM_DATO.
        EXPECT_EQ(query.SQL(), (QStringList{u"SELECT * FROM VO_DATOS "_s, u" ORDER BY "_s + c.list}));
        EXPECT_EQ(codes(), c.codes);
    }
}

TEST_P(VerOrden, AColumnTheDatabaseDoesNotKnowFailsOnOpenWithTheStatementRewritten)
{
    query.setSQL({u"SELECT * FROM VO_DATOS ORDER BY COD_DATO"_s});
    // A plain name has the shape of a column list, so it passes the check and the error comes only
    // from opening. By then the old clause is gone, and it is not put back.
    EXPECT_FALSE(succeeds([&] { lib.VerOrden(query, u"NO_EXISTE"_s); }));
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.SQL(), (QStringList{u"SELECT * FROM VO_DATOS "_s, u" ORDER BY NO_EXISTE"_s}));
}

INSTANTIATE_TEST_SUITE_P(Backends, VerOrden, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
