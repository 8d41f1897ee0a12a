// GenerarRMT on every backend: the locked read, the table's own maximum, refused names, concurrent callers.
#include "library/UGnLibre.h"
#include "library/UGnLibre_p.h"

#include "tests/common/DatabaseFixture.h"

#include "platform/data/Dialect.h"
#include "platform/data/SqlText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;
using variant::Variant;

namespace {

// No SQL Server or Oracle exists here: the lock of the GN_CORMT read is
// checked as the text each dialect sends. SQLite and PostgreSQL also run it
// (ConcurrentCallersNeverShareANumber below).
TEST(GenerarRMTStatement, ReadOfTheSequenceRowLocksItOnEveryServer)
{
    // The clause is shared by the four cases and compared as part of the whole statement, so its
    // double blanks count. Only the lock text and its place differ between the dialects.
    const QString where = u"  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) "_s;
    const struct
    {
        const char *name;
        QString driver;
        QString statement;
    } cases[] = {
        // The table hint follows the table's name; UPDLOCK, HOLDLOCK holds
        // the row (or the key range of a missing one) to the commit.
        {"sql_server_hint_after_the_table", u"MSSQL"_s,
         u" SELECT RMT_MAXI  FROM GN_CORMT WITH (UPDLOCK, HOLDLOCK)"_s + where},
        {"oracle_for_update_at_the_end", u"ORA"_s, u" SELECT RMT_MAXI  FROM GN_CORMT"_s + where + u" FOR UPDATE"_s},
        {"postgresql_for_update_at_the_end", u"PG"_s, u" SELECT RMT_MAXI  FROM GN_CORMT"_s + where + u" FOR UPDATE"_s},
        {"sqlite_locks_at_begin_immediate", u"SQLite"_s, u" SELECT RMT_MAXI  FROM GN_CORMT"_s + where},
    };
    // The loop goes on after a wrong text, but a driver name without a dialect ends the test,
    // because the pointer is dereferenced straight away.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<data::Dialect> dialect = data::Dialect::forDriver(c.driver);
        ASSERT_NE(dialect, nullptr);
        const QString statement = gnlibre::sequenceRowRead(*dialect);
        EXPECT_EQ(statement, c.statement);
        // Both parameters are still found once the lock is in.
        EXPECT_EQ(data::sql::toPositional(statement).markers, (std::vector<QString>{u"P_COD_EMPR"_s, u"P_NOM_TABL"_s}));
    }
}

// The tests run once for each backend. cormt() reads through the fixture's own connection while
// library() sets up another one, so a test sees what GenerarRMT has committed and not its pending
// changes.
class GenerarRMTTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The variable belongs to the whole process, so it is set again for each test, pointing at
        // that test's own temporary directory, before the test body creates a module.
        qputenv("ZELMAR_HOME", QFile::encodeName(m_home.path()));
        // RMT_MAXI may be NULL, which one test relies on. The primary key makes a second row for
        // the same company and table name an error instead of a silent duplicate.
        exec(u"CREATE TABLE GN_CORMT (COD_EMPR SMALLINT NOT NULL, NOM_TABL VARCHAR(30) NOT NULL, "
             u"RMT_MAXI INTEGER, PRIMARY KEY (COD_EMPR, NOM_TABL))"_s);
        exec(u"CREATE TABLE GN_DLOGF (COD_EMPR SMALLINT NOT NULL, RMT_FLAG INTEGER NOT NULL, TXT_FLAG VARCHAR(80))"_s);
    }

    // Each call gives a new, independent module that the caller owns. The concurrency test calls
    // this from several threads at once, so it must go on leaving the fixture unchanged.
    std::unique_ptr<TDtmGnLibre> library() const
    {
        auto lib = std::make_unique<TDtmGnLibre>();
        lib->DBGnLibre->setDriverName(driverId());
        lib->DBGnLibre->setSettings(settings());
        return lib;
    }

    // The order is fixed: company, table, column. The company is narrowed to 16 bits to match the
    // SMALLINT key column.
    static Variant input(int company, const QString &table, const QString &column)
    {
        return variant::VarArrayOf({Variant(std::int16_t(company)), Variant(table), Variant(column)});
    }

    // RMT_MAXI of the company's row, and how many rows the company has.
    std::pair<Variant, int> cormt(int company)
    {
        // The stored name is compared in upper case exactly, so a row inserted as gn_dlogf would
        // not be found here. Null alone is ambiguous: {Null, 0} means no row, {Null, 1} means a
        // row whose number is NULL.
        data::TADQuery q;
        q.setConnection(&connection());
        q.setSQL({u"SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = %1 AND NOM_TABL = 'GN_DLOGF'"_s.arg(company)});
        EXPECT_TRUE(succeeds([&] { q.Open(); }));
        return {q.IsEmpty() ? Variant::Null() : q.FieldByName(u"RMT_MAXI"_s).Value(), q.RecordCount()};
    }

    QTemporaryDir m_home;
};

TEST_P(GenerarRMTTest, FirstNumberInsertsTheRowInUpperCase)
{
    auto lib = library();
    // The name goes in as lower case and cormt() looks for upper case, so the first check fails
    // unless the insert converts it. The second call must then find that same row and raise it
    // from 1 to 2, leaving one row.
    Variant in = input(3, u"gn_dlogf"_s, u"RMT_FLAG"_s);
    EXPECT_EQ(lib->GenerarRMT(in), 1);
    EXPECT_EQ(cormt(3).first.toInteger(), 1);
    EXPECT_EQ(lib->GenerarRMT(in), 2);
    EXPECT_EQ(cormt(3).second, 1);
}

TEST_P(GenerarRMTTest, TheTablesOwnMaximumWins)
{
    // The next number is one more than the larger of the two sources, within the company. Company
    // 1 has 10 and 25 and gets 26; company 2 has 30 and 25 and gets 31. If company 4's 99 leaked
    // in, both would get 100.
    exec(u"INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', 10)"_s);
    exec(u"INSERT INTO GN_CORMT VALUES (2, 'GN_DLOGF', 30)"_s);
    exec(u"INSERT INTO GN_DLOGF VALUES (1, 25, 'a')"_s);
    exec(u"INSERT INTO GN_DLOGF VALUES (2, 25, 'b')"_s);
    exec(u"INSERT INTO GN_DLOGF VALUES (4, 99, 'other company')"_s);
    auto lib = library();

    Variant first = input(1, u"GN_DLOGF"_s, u"RMT_FLAG"_s);
    EXPECT_EQ(lib->GenerarRMT(first), 26);
    EXPECT_EQ(cormt(1).first.toInteger(), 26);

    Variant second = input(2, u"Gn_DlogF"_s, u"rmt_flag"_s);
    EXPECT_EQ(lib->GenerarRMT(second), 31);
    EXPECT_EQ(cormt(2).first.toInteger(), 31);

    // No sequence row, but numbers in the table: rebuilt from its maximum.
    Variant fourth = input(4, u"GN_DLOGF"_s, u"RMT_FLAG"_s);
    EXPECT_EQ(lib->GenerarRMT(fourth), 100);
}

TEST_P(GenerarRMTTest, ANullLastNumberIsCompletedNotDuplicated)
{
    exec(u"INSERT INTO GN_CORMT VALUES (5, 'GN_DLOGF', NULL)"_s);
    exec(u"INSERT INTO GN_DLOGF VALUES (5, 7, 'x')"_s);
    auto lib = library();
    Variant in = input(5, u"GN_DLOGF"_s, u"RMT_FLAG"_s);
    EXPECT_EQ(lib->GenerarRMT(in), 8);
    // The table holds 7, so 8 is issued. The count of 1 shows that the NULL row was updated;
    // treating NULL as a missing row would lead to an insert that the primary key rejects.
    EXPECT_EQ(cormt(5), std::make_pair(Variant(std::int32_t(8)), 1));
}

TEST_P(GenerarRMTTest, NamesThatAreNoIdentifiersAreRefusedAndChangeNothing)
{
    auto lib = library();
    const struct
    {
        const char16_t *table;
        const char16_t *column;
    } rows[] = {
        {u"GN_DLOGF; DROP TABLE GN_CORMT", u"RMT_FLAG"},
        {u"GN_DLOGF", u"RMT_FLAG) FROM GN_CORMT --"},
        {u"", u"RMT_FLAG"},
        {u"GN DLOGF", u"RMT_FLAG"},
        {u"GN_DLOGF", u"1RMT"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.table).toStdString());
        Variant in = input(1, QString::fromUtf16(row.table), QString::fromUtf16(row.column));
        try {
            lib->GenerarRMT(in);
            // A recorded failure is not an exception here, so it passes the handler below and the
            // remaining names are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const rtl::Exception &e) {
            EXPECT_TRUE(e.Message().contains(u"no es un identificador válido"_s)) << e.Message().toStdString();
        }
    }
    // This also proves that GN_CORMT still exists after the names that tried to drop or read it.
    // The valid call that follows uses the same module, so a refusal must leave it usable.
    EXPECT_EQ(cormt(1).second, 0);
    Variant valid = input(1, u"GN_DLOGF"_s, u"RMT_FLAG"_s);
    EXPECT_EQ(lib->GenerarRMT(valid), 1);
}

TEST_P(GenerarRMTTest, AMissingTableRaisesTheDatabaseErrorAndLeavesNoTransaction)
{
    auto lib = library();
    // The name is a well-formed identifier, so it passes the name check and fails only in the
    // database. By then a transaction may be open, and it has to be closed before the exception
    // reaches the caller.
    Variant in = input(1, u"GN_NOEXI"_s, u"RMT_FLAG"_s);
    EXPECT_THROW(lib->GenerarRMT(in), data::EDatabaseError);
    EXPECT_FALSE(lib->DBGnLibre->InTransaction());
    EXPECT_EQ(cormt(1).second, 0);
}

TEST_P(GenerarRMTTest, InsideTheCallersTransactionTheCallerDecides)
{
    auto lib = library();
    // With a transaction already open, GenerarRMT may neither commit nor roll back. The rollback
    // below must take the new row with it; an inner commit would leave a count of 1.
    lib->DBGnLibre->StartTransaction();
    Variant in = input(6, u"GN_DLOGF"_s, u"RMT_FLAG"_s);
    EXPECT_EQ(lib->GenerarRMT(in), 1);
    EXPECT_TRUE(lib->DBGnLibre->InTransaction());
    lib->DBGnLibre->Rollback();
    EXPECT_EQ(cormt(6).second, 0);
}

TEST_P(GenerarRMTTest, ConcurrentCallersNeverShareANumber)
{
    // Eight callers, each with its own data module and connection, as eight
    // processes of the suite would be.
    constexpr int kThreads = 8;
    // SQLite admits one writer at a time, so the callers queue for the whole database. It draws 8
    // x 200 = 1600 numbers, the other backends 8 x 1000 = 8000.
    const int perThread = isSqlite() ? 200 : 1000;
    // Both vectors get their full size before a thread starts, and each thread writes only to its
    // own slot, so no mutex is needed.
    std::vector<std::vector<std::int32_t>> drawn(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is copied because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            try {
                auto lib = library();
                Variant in = input(9, u"GN_DLOGF"_s, u"RMT_FLAG"_s);
                for (int i = 0; i < perThread; ++i)
                    drawn[t].push_back(lib->GenerarRMT(in));
            } catch (const rtl::Exception &e) {
                // An exception that leaves a thread function ends the process, so its text is kept
                // for the main thread to report.
                failures[t] = e.Message().toStdString();
            }
        });
    }
    // The joins come before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the program.
    for (std::thread &thread : threads)
        thread.join();
    for (const std::string &failure : failures)
        ASSERT_TRUE(failure.empty()) << failure;

    std::vector<std::int32_t> all;
    for (const auto &numbers : drawn) {
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    std::sort(all.begin(), all.end());
    const int total = kThreads * perThread;
    // The four checks work together: 1600 different whole numbers with 1 as the smallest and 1600
    // as the largest leave no room for a gap. The count alone would not notice a duplicate paired
    // with a skipped number.
    ASSERT_EQ(static_cast<int>(all.size()), total);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number was issued twice";
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), total) << "numbers were skipped";
    EXPECT_EQ(cormt(9).first.toInteger(), total);
}

INSTANTIATE_TEST_SUITE_P(Backends, GenerarRMTTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
