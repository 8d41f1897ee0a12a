// The named lock on every backend: one holder at a time, rows left behind or stale, the server's lock first.
#include "platform/data/Connection.h"
#include "platform/data/NamedLock.h"

#include "tests/common/DatabaseFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace data;
using testing_db::BackendTest;
using testing_db::TableScope;

namespace {

const QDateTime kNine(QDate(2027, 1, 4), QTime(9, 0));

class NamedLockTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        m_table = std::make_unique<TableScope>(connection(), u"locks"_s,
                                               u"K INTEGER, HOLDER VARCHAR(100), STAMP VARCHAR(19)"_s);
        exec(m_table->sql(u"INSERT INTO %1 (K) VALUES (1)"_s));
    }
    void TearDown() override
    {
        m_table.reset();
        BackendTest::TearDown();
    }

    LockRow row() const
    {
        TParams key;
        key.CreateParam(ftInteger, u"K"_s, ptInput).setAsInteger(1);
        return {m_table->name(), u"K = :K"_s, key, u"HOLDER"_s, u"STAMP"_s};
    }

    // Tried at `now`, a row refreshed more than three minutes before being stale.
    std::unique_ptr<NamedLock> tryLock(TADConnection &on, const QString &holder, const QDateTime &now,
                                       bool othersGone = false)
    {
        return std::make_unique<NamedLock>(on, u"work"_s, row(), holder, now, now.addSecs(-180),
                                           [othersGone](const QString &) { return othersGone; });
    }

    std::pair<QString, QString> rowNow()
    {
        const DataPacket found = connection().selectRows(m_table->sql(u"SELECT HOLDER, STAMP FROM %1"_s), {}, {});
        const auto text = [](const variant::Variant &v) { return v.isEmptyOrNull() ? QString() : v.toString(); };
        return {text(found.rows.at(0)[0]), text(found.rows.at(0)[1])};
    }

    std::unique_ptr<TableScope> m_table;
};

TEST_P(NamedLockTest, OneHolderAtATimeAndTheRowSaysWhoAndSinceWhen)
{
    const auto first = newConnection(u"DBFirst"_s);
    const auto second = newConnection(u"DBSecond"_s);
    auto held = tryLock(*first, u"host:1:1"_s, kNine);
    ASSERT_TRUE(held->held());
    EXPECT_TRUE(held->takenFrom().isEmpty());
    EXPECT_EQ(rowNow(), std::make_pair(u"host:1:1"_s, u"2027-01-04 09:00:00"_s));

    // Refreshed from another connection, by its holder only.
    NamedLock::refresh(connection(), row(), u"host:2:2"_s, kNine.addSecs(60));
    EXPECT_EQ(rowNow().second, u"2027-01-04 09:00:00"_s);
    NamedLock::refresh(connection(), row(), u"host:1:1"_s, kNine.addSecs(60));
    EXPECT_EQ(rowNow().second, u"2027-01-04 09:01:00"_s);

    const auto refused = tryLock(*second, u"host:2:2"_s, kNine.addSecs(90));
    EXPECT_FALSE(refused->held());
    EXPECT_EQ(refused->otherHolder(), u"host:1:1"_s);
    EXPECT_EQ(refused->otherRefreshed(), u"2027-01-04 09:01:00"_s);

    held.reset();
    EXPECT_EQ(rowNow(), std::make_pair(QString(), QString()));
    const auto next = tryLock(*second, u"host:2:2"_s, kNine.addSecs(120));
    EXPECT_TRUE(next->held());
    EXPECT_EQ(rowNow().first, u"host:2:2"_s);
}

// A row left by a holder that holds nothing any more (a process that died,
// on PostgreSQL with its connection) is taken, and says so when it was
// taken back from a holder that is gone.
TEST_P(NamedLockTest, ARowLeftBehindIsTakenOnce)
{
    exec(m_table->sql(u"UPDATE %1 SET HOLDER = 'host:9:9', STAMP = '2027-01-04 08:59:00'"_s));
    const auto taken = tryLock(connection(), u"host:1:1"_s, kNine, true);
    ASSERT_TRUE(taken->held());
    // SQLite: the row was not stale yet, so it was taken back from its
    // holder; PostgreSQL: nobody held the server's lock.
    EXPECT_EQ(taken->takenFrom(), isSqlite() ? u"host:9:9"_s : QString());
    EXPECT_EQ(rowNow().first, u"host:1:1"_s);
}

// While a live connection holds the lock, a row naming a holder that looks
// gone is taken back only where the row is the lock.
TEST_P(NamedLockTest, TheServersLockOutranksTheRow)
{
    const auto first = newConnection(u"DBFirst"_s);
    const auto held = tryLock(*first, u"host:1:1"_s, kNine);
    ASSERT_TRUE(held->held());
    const auto second = newConnection(u"DBSecond"_s);
    const auto other = tryLock(*second, u"host:2:2"_s, kNine.addSecs(30), true);
    EXPECT_EQ(other->held(), isSqlite());
    EXPECT_EQ(rowNow().first, isSqlite() ? u"host:2:2"_s : u"host:1:1"_s);
}

TEST_P(NamedLockTest, AStaleRowIsTaken)
{
    exec(m_table->sql(u"UPDATE %1 SET HOLDER = 'otra:4242:77', STAMP = '2027-01-04 08:50:00'"_s));
    const auto taken = tryLock(connection(), u"host:1:1"_s, kNine);
    EXPECT_TRUE(taken->held());
    EXPECT_TRUE(taken->takenFrom().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, NamedLockTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
