// The notice run's statements on every backend: prepared once where the dialect keeps them, no read left open.
#include "appserver/notices/Statements.h"

#include "tests/common/DatabaseFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using notices::Bound;
using testing_db::BackendTest;
using testing_db::succeeds;
using variant::Variant;

namespace {

class StatementsTest : public BackendTest
{
};

// The run's statements are prepared once by the connection itself (where
// the dialect keeps prepared statements), run again with new values, and
// leave no read open behind them.
TEST_P(StatementsTest, TheConnectionKeepsTheRunsStatementsAndEachReadEnds)
{
    exec(u"CREATE TABLE run_rows (A INTEGER, B VARCHAR(10))"_s);
    notices::Statements statements(connection());
    const QString insert = u"INSERT INTO run_rows (A, B) VALUES (?, ?)"_s;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(statements.exec(
                      insert, {{Variant(i), data::ftInteger}, {Variant(u"n"_s + QString::number(i)), data::ftString}}),
                  1);
    }
    const QString select = u"SELECT B, A FROM run_rows WHERE A >= ? ORDER BY A"_s;
    EXPECT_EQ(statements.firstRow(select, {{Variant(2), data::ftInteger}}), (QVariantList{u"n2"_s, 2}));
    EXPECT_EQ(statements.firstRow(select, {{Variant(9), data::ftInteger}}), QVariantList());
    EXPECT_EQ(statements.exec(u"UPDATE run_rows SET B = ? WHERE A < ?"_s,
                              {{Variant(u"x"_s), data::ftString}, {Variant(3), data::ftInteger}}),
              2);
    // PostgreSQL writes the values into each text and keeps nothing.
    EXPECT_EQ(connection().reusedStatementCount(), isSqlite() ? 3u : 0u);
    // No statement of the connection is still reading the table.
    EXPECT_TRUE(succeeds([&] { connection().ExecSQL(u"DROP TABLE run_rows"_s); }));
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementsTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
