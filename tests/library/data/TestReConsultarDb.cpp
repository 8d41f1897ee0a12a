// ReConsultar on a real query of every backend: re-executed only on change, small integers, texts for numbers.
#include "library/UGnLibre.h"

#include "tests/common/DatabaseFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;
using variant::Variant;

namespace {

// Re-execution of a direct query: the values reach the database as their
// parameters' declared types say.
class ReConsultarQuery : public BackendTest
{
protected:
    // The base SetUp comes first, since the statements below need the backend it prepares. The
    // table is created and filled here, so each test starts from the same two rows.
    void SetUp() override
    {
        BackendTest::SetUp();
        qputenv("ZELMAR_HOME", QFile::encodeName(m_home.path()));
        exec(u"CREATE TABLE NM_CVCON (COD_EMPR SMALLINT NOT NULL, TIP_PERI CHAR(1) NOT NULL, NUM_DIAS SMALLINT)"_s);
        exec(u"INSERT INTO NM_CVCON VALUES (1, 'A', 3)"_s);
        // -25536 is what 40000 becomes when only its low sixteen bits are kept; the small integer
        // test looks for this row.
        exec(u"INSERT INTO NM_CVCON VALUES (-25536, 'T', 9)"_s);
        query.setName(u"QryNmCvcon"_s);
        query.setConnection(&connection());
        query.setSQL(
            {u"SELECT *"_s, u"FROM NM_CVCON"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s, u"  AND TIP_PERI = :P_TIP_PERI"_s});
        // The types are set after the SQL because the parameters are looked up by the names it
        // contains. They decide how ReConsultar converts each value before it is sent.
        query.ParamByName(u"P_COD_EMPR"_s).setDataType(data::ftSmallint);
        query.ParamByName(u"P_TIP_PERI"_s).setDataType(data::ftString);
    }

    QTemporaryDir m_home;
    TDtmGnLibre lib;
    suite::SQuery query;
};

TEST_P(ReConsultarQuery, ReExecutesOnlyWhenAValueChangesOrWhenForced)
{
    ASSERT_TRUE(succeeds([&] { lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant(u"A"_s)}); }));
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName(u"NUM_DIAS"_s).AsInteger(), 3);

    // Changes the table behind the open query. The query still holds 3 while the table says 4, so
    // the value read next tells whether the statement ran again.
    exec(u"UPDATE NM_CVCON SET NUM_DIAS = 4 WHERE COD_EMPR = 1"_s);
    ASSERT_TRUE(succeeds([&] { lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant(u"A"_s)}); }));
    EXPECT_EQ(query.FieldByName(u"NUM_DIAS"_s).AsInteger(), 3) << "unchanged values must not re-run the query";

    ASSERT_TRUE(succeeds([&] { lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant(u"A"_s)}, true); }));
    EXPECT_EQ(query.FieldByName(u"NUM_DIAS"_s).AsInteger(), 4);

    // The only 'T' row belongs to company -25536, so company 1 with 'T' matches nothing: the
    // changed value runs the query, which stays open without rows.
    ASSERT_TRUE(succeeds([&] { lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant(u"T"_s)}); }));
    EXPECT_TRUE(query.IsEmpty());
    EXPECT_TRUE(query.Active());
}

TEST_P(ReConsultarQuery, SmallIntegersKeepTheirLowSixteenBits)
{
    // 40000 is bound as -25536 and so finds the second row, with its 9 days. A value sent
    // unchanged or clipped to 32767 would match no row.
    ASSERT_TRUE(succeeds([&] { lib.ReConsultar(query, {Variant(std::int32_t(40000)), Variant(u"T"_s)}); }));
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName(u"NUM_DIAS"_s).AsInteger(), 9);
}

TEST_P(ReConsultarQuery, AnIntegerForAStringParameterIsSentAsItsText)
{
    // TIP_PERI is a character column, so the integer 5 has to arrive as the text '5' to match this
    // row.
    exec(u"INSERT INTO NM_CVCON VALUES (7, '5', 1)"_s);
    ASSERT_TRUE(succeeds([&] { lib.ReConsultar(query, {Variant(std::int32_t(7)), Variant(std::int32_t(5))}); }));
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.ParamByName(u"P_TIP_PERI"_s).Value().vType(), variant::varUString);
}

// Runs every test of the fixture once for each backend in the list, with the backend as part of
// the test name.
INSTANTIATE_TEST_SUITE_P(Backends, ReConsultarQuery, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
