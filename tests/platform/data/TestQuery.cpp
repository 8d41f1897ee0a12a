// The query on every backend: column types and parameters round-trip, and cached updates with their failures.
#include "platform/data/Connection.h"
#include "platform/data/Query.h"
#include "platform/rtl/DateTime.h"

#include "tests/common/DatabaseFixture.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qt::StringLiterals;
using namespace data;
using testing_db::BackendTest;
using testing_db::TableScope;
using testing_db::raisesDatabaseError;
using testing_db::succeeds;
using variant::Variant;

namespace {

// Runs TADQuery against real tables on each backend, from plain selects and parameters to edits
// kept in memory. The tests build queries on the fixture's connection, let a TableScope provide
// the table, and check results through a second query, so what the database holds is compared with
// what the query's records say. With cached updates the path is Open, edit and Post, ApplyUpdates,
// then CommitUpdates, CancelUpdates or RevertApplied. CachedUpdatesTest adds an append-only query
// on a log table whose key the database can number.
class QueryTest : public BackendTest
{
protected:
    // Returned closed, so callers can still set parameters, fields or cached updates before
    // opening. The name matters: raised errors start with it, as the test of Open's errors checks.
    std::unique_ptr<TADQuery> query(const QString &statement)
    {
        auto q = std::make_unique<TADQuery>();
        q->setName(u"QryTest"_s);
        q->setConnection(&connection());
        q->setSQL({statement});
        return q;
    }

    // Asks the database with a query of its own, so records that another query has posted but not
    // applied are not counted.
    qlonglong count(const QString &table)
    {
        const auto q = query(u"SELECT COUNT(*) AS N FROM "_s + table);
        q->Open();
        return q->FieldByName(u"N"_s).AsLargeInt();
    }

    static TFieldDef fieldDef(const QString &name, TFieldType type, int size = 0)
    {
        TFieldDef def;
        def.name = name;
        def.dataType = type;
        def.size = size;
        return def;
    }
};

// The 123 milliseconds are there to catch a backend path that stores or reads whole seconds only.
const rtl::TDateTime kStamp = rtl::EncodeDate(2024, 3, 1) + rtl::EncodeTime(10, 20, 30, 123);
const rtl::TDateTime kLeapDay = rtl::EncodeDate(2024, 2, 29);

// The insert below names no columns, so its parameters must stay in this order.
const QString kAllTypes = u"C_SMALL SMALLINT, C_INT INTEGER, C_BIG BIGINT, C_DOUBLE DOUBLE PRECISION, "
                          u"C_NUMERIC NUMERIC(12,2), C_CHAR CHAR(8), C_VARCHAR VARCHAR(20), C_TEXT TEXT, "
                          u"C_DATE DATE, C_STAMP TIMESTAMP"_s;

// Writes one row of awkward values and one of NULLs through the same prepared text, then checks
// the declared column types and the values read back.
TEST_P(QueryTest, ColumnTypesAndValuesRoundTrip)
{
    TableScope t(connection(), u"types"_s, kAllTypes);
    const auto insert = query(t.sql(u"INSERT INTO %1 VALUES (:SMALL, :INT, :BIG, :DBL, :NUM, :CHR, :VCHR, :TXT, "
                                    u":DAT, :STAMP)"_s));
    // The lowest 16-bit and the highest 32-bit integer, followed by a number that needs 64 bits: a
    // column mapped to a narrower type would lose them.
    insert->ParamByName(u"SMALL"_s).setAsSmallInt(-32768);
    insert->ParamByName(u"INT"_s).setAsInteger(2147483647);
    insert->ParamByName(u"BIG"_s).setAsVariant(Variant(std::int64_t{9000000000123}));
    // In binary floating point this sum is 0.30000000000000004, not 0.3, so the exact comparison
    // further down fails if digits are lost on the way.
    insert->ParamByName(u"DBL"_s).setAsFloat(0.1 + 0.2);
    insert->ParamByName(u"NUM"_s).setAsFloat(1234.56);
    insert->ParamByName(u"CHR"_s).setAsString(u"ab"_s);
    insert->ParamByName(u"VCHR"_s).setAsString(u"Peña"_s);
    // Line break, quotes, backslash and comment dashes would change or break the statement if the
    // text went into it unescaped.
    insert->ParamByName(u"TXT"_s).setAsString(u"línea 1\r\nO'Brien \\ 'x'--"_s);
    insert->ParamByName(u"DAT"_s).setAsDate(kLeapDay);
    insert->ParamByName(u"STAMP"_s).setAsDateTime(kStamp);
    ASSERT_TRUE(succeeds([&] { insert->ExecSQL(); }));
    EXPECT_EQ(insert->RowsAffected(), 1);

    // Null of every type, the parameters typed but without values.
    for (int i = 0; i < insert->Params().Count(); ++i)
        insert->Params()[i].Clear();
    // The second run of the same query adds the row of NULLs. The parameters keep their types
    // after Clear, which is how each NULL goes out typed.
    ASSERT_TRUE(succeeds([&] { insert->ExecSQL(); }));

    const auto select = query(t.sql(u"SELECT * FROM %1 ORDER BY C_SMALL"_s));
    ASSERT_TRUE(succeeds([&] { select->Open(); }));
    ASSERT_EQ(select->RecordCount(), 2);

    // What the field must report per column. Only the two sized text types carry a size, CHAR
    // alone is marked fixed, and NUMERIC arrives as a float.
    const struct
    {
        const char *name;
        TFieldType type;
        int size;
        bool fixed;
    } columns[] = {
        {"C_SMALL", ftSmallint, 0, false},  {"C_INT", ftInteger, 0, false},   {"C_BIG", ftLargeint, 0, false},
        {"C_DOUBLE", ftFloat, 0, false},    {"C_NUMERIC", ftFloat, 0, false}, {"C_CHAR", ftString, 8, true},
        {"C_VARCHAR", ftString, 20, false}, {"C_TEXT", ftMemo, 0, false},     {"C_DATE", ftDate, 0, false},
        {"C_STAMP", ftDateTime, 0, false},
    };
    ASSERT_EQ(select->FieldCount(), 10);
    for (const auto &c : columns) {
        SCOPED_TRACE(c.name);
        const TField *field = select->FindField(QString::fromLatin1(c.name));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->DataType(), c.type);
        EXPECT_EQ(field->Size(), c.size);
        EXPECT_EQ(field->FixedChar(), c.fixed);
    }

    // NULLs sort first on SQLite and last on PostgreSQL.
    ASSERT_TRUE(select->Locate(u"C_SMALL"_s, Variant(std::int16_t{-32768})));
    // Reads from the current record, so it depends on the Locate just before having found the row
    // with the values.
    const auto value = [&](const char *name) { return select->FieldByName(QString::fromLatin1(name)).Value(); };
    EXPECT_EQ(value("C_SMALL").vType(), variant::varSmallint);
    EXPECT_EQ(value("C_SMALL").toInteger(), -32768);
    EXPECT_EQ(value("C_INT").vType(), variant::varInteger);
    EXPECT_EQ(value("C_INT").toInteger(), 2147483647);
    EXPECT_EQ(value("C_BIG").vType(), variant::varInt64);
    EXPECT_EQ(value("C_BIG").toInt64(), 9000000000123);
    EXPECT_EQ(value("C_DOUBLE").toDouble(), 0.1 + 0.2);
    EXPECT_EQ(value("C_NUMERIC").toDouble(), 1234.56);
    // Fixed-width text comes back padded where the server pads it.
    EXPECT_EQ(value("C_CHAR").toString(), isSqlite() ? u"ab"_s : u"ab      "_s);
    EXPECT_EQ(value("C_VARCHAR").toString(), u"Peña"_s);
    EXPECT_EQ(value("C_TEXT").toString(), u"línea 1\r\nO'Brien \\ 'x'--"_s);
    EXPECT_EQ(value("C_DATE").vType(), variant::varDate);
    EXPECT_EQ(value("C_DATE").toDate(), kLeapDay);
    EXPECT_EQ(value("C_STAMP").vType(), variant::varDate);
    EXPECT_EQ(value("C_STAMP").toDate(), kStamp);

    // With two records, the row of NULLs is either the first or the last; if the first has a
    // C_SMALL, it must be the other one.
    select->First();
    if (!select->FieldByName(u"C_SMALL"_s).IsNull())
        select->Last();
    for (int i = 0; i < select->FieldCount(); ++i) {
        SCOPED_TRACE(select->Fields(i).FieldName().toStdString());
        EXPECT_TRUE(select->Fields(i).Value().isNull());
    }
}

// Computed columns have no declared type to go by, so this checks that they still arrive as usable
// values.
TEST_P(QueryTest, ExpressionColumnsTakeTheirTypeFromTheirValues)
{
    TableScope t(connection(), u"expr"_s, u"A INTEGER, B VARCHAR(10)"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (4, 'x'), (9, 'y')"_s));
    // Over the rows (4, 'x') and (9, 'y') this gives 2, then 4 + 9 + 0.5 = 13.5, then 'y!' and 9.
    const auto q = query(t.sql(u"SELECT COUNT(A) AS CONTEO, SUM(A) + 0.5 AS MEDIO, MAX(B) || '!' AS TEXTO, "
                               u"MAX(A) AS MAYOR FROM %1"_s));
    ASSERT_TRUE(succeeds([&] { q->Open(); }));
    EXPECT_EQ(q->FieldByName(u"CONTEO"_s).DataType(), ftLargeint);
    EXPECT_EQ(q->FieldByName(u"CONTEO"_s).AsLargeInt(), 2);
    EXPECT_EQ(q->FieldByName(u"MEDIO"_s).AsFloat(), 13.5);
    EXPECT_EQ(q->FieldByName(u"TEXTO"_s).AsString(), u"y!"_s);
    EXPECT_EQ(q->FieldByName(u"MAYOR"_s).AsInteger(), 9);

    // An aggregate without GROUP BY returns one row even when nothing matches. No A exceeds 100,
    // so that row holds a NULL, which AsInteger reads as 0. The odd spacing also checks that the
    // statement is accepted as written.
    const auto none = query(t.sql(u" SELECT MAX (A) AS SECUENCIAL  FROM %1 WHERE (A > :P_A) "_s));
    none->ParamByName(u"P_A"_s).setAsSmallInt(100);
    ASSERT_TRUE(succeeds([&] { none->Open(); }));
    ASSERT_EQ(none->RecordCount(), 1);
    EXPECT_TRUE(none->FieldByName(u"SECUENCIAL"_s).IsNull());
    EXPECT_EQ(none->FieldByName(u"SECUENCIAL"_s).AsInteger(), 0);
}

// Dates must compare as dates whatever form the backend stores them in, down to the millisecond
// for stamps and by equality for plain days.
TEST_P(QueryTest, DateParametersCompareWithStoredDates)
{
    TableScope t(connection(), u"dates"_s, u"ID INTEGER, FEC_CALE DATE, FEC_VENC TIMESTAMP"_s);
    const auto insert = query(t.sql(u"INSERT INTO %1 VALUES (:ID, :DIA, :VENCE)"_s));
    // One query is run five times with new values. Each day gets a row whose stamp lies in the
    // last millisecond of that day.
    for (int day = 1; day <= 5; ++day) {
        insert->ParamByName(u"ID"_s).setAsInteger(day);
        insert->ParamByName(u"DIA"_s).setAsDate(rtl::EncodeDate(2024, 12, static_cast<std::uint16_t>(day)));
        insert->ParamByName(u"VENCE"_s)
            .setAsDateTime(rtl::EncodeDate(2024, 12, static_cast<std::uint16_t>(day))
                           + rtl::EncodeTime(23, 59, 59, 999));
        ASSERT_TRUE(succeeds([&] { insert->ExecSQL(); }));
    }

    const auto between = query(
        t.sql(u"SELECT ID FROM %1 WHERE FEC_VENC BETWEEN :FechaIni and :FechaFin ORDER BY ID"_s));
    // BETWEEN includes its ends. The lower one equals day 2's stamp exactly, so day 2 is in; the
    // upper one is a millisecond short of day 4's stamp, so day 4 is out, leaving days 2 and 3.
    between->ParamByName(u"FechaIni"_s).setAsDateTime(rtl::EncodeDate(2024, 12, 2) + rtl::EncodeTime(23, 59, 59, 999));
    between->ParamByName(u"FechaFin"_s).setAsDateTime(rtl::EncodeDate(2024, 12, 4) + rtl::EncodeTime(23, 59, 59, 998));
    ASSERT_TRUE(succeeds([&] { between->Open(); }));
    ASSERT_EQ(between->RecordCount(), 2);
    EXPECT_EQ(between->FieldByName(u"ID"_s).AsInteger(), 2);
    between->Last();
    EXPECT_EQ(between->FieldByName(u"ID"_s).AsInteger(), 3);

    const auto day = query(t.sql(u"select ID from %1 where FEC_CALE = :FECALEN "_s));
    // A whole day compared for equality: it finds day 4 only if the parameter and the stored DATE
    // take the same form.
    day->ParamByName(u"FECALEN"_s).setAsDate(rtl::EncodeDate(2024, 12, 4));
    ASSERT_TRUE(succeeds([&] { day->Open(); }));
    ASSERT_EQ(day->RecordCount(), 1);
    EXPECT_EQ(day->FieldByName(u"ID"_s).AsInteger(), 4);
}

TEST_P(QueryTest, BinaryParametersKeepEveryByte)
{
    // The binary column type has a different name on each backend; the rest of the test is shared.
    TableScope t(connection(), u"blobs"_s, isSqlite() ? u"ID INTEGER, IMG BLOB"_s : u"ID INTEGER, IMG BYTEA"_s);
    // Holds each byte value from 0 to 255 once, so a zero byte that ends the data early or a byte
    // changed by a text encoding is noticed.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(static_cast<char>(b));
    const auto insert = query(t.sql(u"INSERT INTO %1 VALUES (:ID, :IMG)"_s));
    insert->ParamByName(u"ID"_s).setAsInteger(1);
    // Latin-1 maps each byte to the character of the same number, which lets a QString carry
    // binary data and toLatin1 recover it unchanged.
    insert->ParamByName(u"IMG"_s).setAsString(QString::fromLatin1(bytes));
    // Must come after setAsString, which sets the type to ftString itself; in the other order the
    // bytes would go out as text.
    insert->ParamByName(u"IMG"_s).setDataType(data::ftBlob);
    ASSERT_TRUE(succeeds([&] { insert->ExecSQL(); }));

    const auto read = query(t.sql(u"SELECT IMG FROM %1"_s));
    ASSERT_TRUE(succeeds([&] { read->Open(); }));
    EXPECT_EQ(read->FieldByName(u"IMG"_s).AsString().toLatin1(), bytes);
}

// Follows one query through successive texts, checking which parameters exist after each change
// and which values they still have.
TEST_P(QueryTest, ParametersFollowTheStatementText)
{
    TableScope t(connection(), u"params"_s, u"A INTEGER, B VARCHAR(10)"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (1, 'uno'), (2, 'dos'), (3, NULL)"_s));

    TADQuery q;
    q.setConnection(&connection());
    // Three placeholders make two parameters, as :A and :a are the same name. The lines of the
    // list are joined with CR LF.
    q.setSQL({t.sql(u"SELECT B FROM %1"_s), u"WHERE A = :A OR A = :a OR B = :B"_s});
    EXPECT_EQ(q.SQLText(), t.sql(u"SELECT B FROM %1\r\nWHERE A = :A OR A = :a OR B = :B"_s));
    ASSERT_EQ(q.ParamCount(), 2);
    q.ParamByName(u"A"_s).setAsInteger(1);
    q.ParamByName(u"B"_s).setAsString(u"dos"_s);
    ASSERT_TRUE(succeeds([&] { q.Open(); }));
    // A = 1 finds 'uno' and B = 'dos' finds the second row.
    EXPECT_EQ(q.RecordCount(), 2);

    // A new text keeps the parameters that keep their name, and closes.
    q.setSQL({t.sql(u"SELECT A FROM %1 WHERE B = :B"_s), u"   OR A = :C"_s});
    EXPECT_FALSE(q.Active());
    ASSERT_EQ(q.ParamCount(), 2);
    // B was the second parameter and is now the first, still holding 'dos': values follow the
    // name, not the position.
    EXPECT_EQ(q.Params()[0].Name(), u"B"_s);
    EXPECT_EQ(q.Params()[0].AsString(), u"dos"_s);
    EXPECT_EQ(q.Params()[1].Name(), u"C"_s);
    EXPECT_TRUE(q.Params()[1].IsNull());
    // An input without a value is bound as Null, which matches nothing.
    ASSERT_TRUE(succeeds([&] { q.Open(); }));
    // Only B = 'dos' can match. A = NULL is not true for any row, so the open parameter C adds
    // nothing and raises no error.
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(u"A"_s).AsInteger(), 2);

    // Each change counts: a cleared text has no parameters left to keep.
    q.clearSQL();
    EXPECT_EQ(q.ParamCount(), 0);
    q.addSQL(t.sql(u"SELECT A FROM %1 WHERE B = :B"_s));
    // The name B is back, but its 'dos' went with clearSQL: values survive only from one text to
    // the next.
    EXPECT_TRUE(q.ParamByName(u"B"_s).IsNull());
    q.addSQL(u"   OR A = :C"_s);

    // Edited in place, the text counts once SQLChanged is called.
    q.SQL()[0] = t.sql(u"SELECT A FROM %1 WHERE A > :LIMITE"_s);
    // Removes the line with :C. SQL() gives access to the list itself, so the parameters are out
    // of step with the text until SQLChanged reads it again.
    q.SQL().removeLast();
    q.SQLChanged();
    ASSERT_EQ(q.ParamCount(), 1);
    q.ParamByName(u"LIMITE"_s).setAsVariant(Variant(std::int32_t{1}));
    ASSERT_TRUE(succeeds([&] { q.Open(); }));
    // A > 1 leaves the rows 2 and 3.
    EXPECT_EQ(q.RecordCount(), 2);
}

TEST_P(QueryTest, OpenNeedsRowsAndReportsTheDatabaseError)
{
    TableScope t(connection(), u"open"_s, u"A INTEGER"_s);
    QString message;
    // A valid statement that returns no rows: Open must raise instead of leaving an active query
    // without columns, and the message begins with the query's name.
    const auto update = query(t.sql(u"UPDATE %1 SET A = 1"_s));
    EXPECT_TRUE(raisesDatabaseError([&] { update->Open(); }, &message));
    EXPECT_TRUE(message.startsWith(u"QryTest: "_s)) << message.toStdString();
    EXPECT_FALSE(update->Active());

    // An error from the database itself; its message must still name the column, in whatever case
    // the backend writes it.
    const auto bad = query(u"SELECT NO_SUCH_COLUMN FROM "_s + t.name());
    EXPECT_TRUE(raisesDatabaseError([&] { bad->Open(); }, &message));
    EXPECT_TRUE(message.contains(u"no_such_column"_s, Qt::CaseInsensitive)) << message.toStdString();

    // Never given a connection, so opening it has to raise.
    TADQuery orphan;
    orphan.setSQL({u"SELECT 1"_s});
    EXPECT_TRUE(raisesDatabaseError([&] { orphan.Open(); }));
    {
        // The connection dies at the end of this block while the query lives on. The query must
        // then report no connection rather than keep a pointer to a destroyed object.
        const auto gone = newConnection();
        orphan.setConnection(gone.get());
    }
    EXPECT_EQ(orphan.Connection(), nullptr);
}

// ---- cached updates --------------------------------------------------------

class CachedUpdatesTest : public QueryTest
{
protected:
    // The error log's table and the query that appends to it, as the
    // library declares them.
    void SetUp() override
    {
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // asked for before the connection is used here.
        QueryTest::SetUp();
        if (HasFatalFailure())
            return;
        // ACT_USUA is NOT NULL, which a later test uses to have a row refused; RMT_ERRO is the key
        // the database numbers.
        m_table = std::make_unique<TableScope>(
            connection(), u"gn_dloge"_s,
            u"ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL, COD_EMPR SMALLINT NOT NULL, "
            u"RMT_ERRO "_s
                + testing_db::autoIncrementKey(backend()) + u", RMT_THRD INTEGER NOT NULL, TXT_ERRO TEXT"_s);
        m_log = query(QString());
        // The condition is never true, so the query opens without records and serves only to
        // append.
        m_log->setSQL({u"SELECT ACT_USUA, ACT_HORA,"_s, u"COD_EMPR, RMT_ERRO,"_s, u"RMT_THRD, TXT_ERRO"_s,
                       u"FROM "_s + m_table->name(), u"WHERE 1 = 0"_s});
        m_log->setCachedUpdates(true);
        // Fields are declared before Open, so a test can still change how one of them is
        // generated.
        m_log->addField(fieldDef(u"ACT_USUA"_s, ftString, 8));
        m_log->addField(fieldDef(u"ACT_HORA"_s, ftDateTime));
        m_log->addField(fieldDef(u"COD_EMPR"_s, ftSmallint));
        TFieldDef autoInc = fieldDef(u"RMT_ERRO"_s, ftAutoInc);
        // Marks the number as the database's to give: it is left out of what append sets and read
        // back after the insert.
        autoInc.autoGenerate = arAutoInc;
        m_log->addField(autoInc);
        m_log->addField(fieldDef(u"RMT_THRD"_s, ftInteger));
        m_log->addField(fieldDef(u"TXT_ERRO"_s, ftMemo));
    }

    void TearDown() override
    {
        // The query goes first, then the table it reads, and the base last, because both were made
        // on its connection.
        m_log.reset();
        m_table.reset();
        QueryTest::TearDown();
    }

    // Needs m_log open. RMT_ERRO is left unset on purpose, and with cached updates on, Post only
    // queues the record.
    void append(int thread, const QString &text)
    {
        m_log->Append();
        m_log->FieldByName(u"ACT_USUA"_s).setAsString(u"ADMIN"_s);
        m_log->FieldByName(u"ACT_HORA"_s).setAsDateTime(kStamp);
        m_log->FieldByName(u"COD_EMPR"_s).setAsInteger(1);
        m_log->FieldByName(u"RMT_THRD"_s).setAsInteger(thread);
        m_log->FieldByName(u"TXT_ERRO"_s).setAsString(text);
        m_log->Post();
    }

    // RMT_ERRO of the stored rows, by RMT_THRD.
    std::vector<std::pair<int, int>> stored()
    {
        // Read by a separate query, so these are the rows in the database and not m_log's records.
        // When the threads run from 1 without gaps, thread n is at index n - 1, which several
        // tests rely on.
        const auto q = query(m_table->sql(u"SELECT RMT_THRD, RMT_ERRO FROM %1 ORDER BY RMT_THRD"_s));
        q->Open();
        std::vector<std::pair<int, int>> rows;
        for (q->First(); !q->Eof(); q->Next())
            rows.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsInteger());
        return rows;
    }

    std::unique_ptr<TableScope> m_table;
    std::unique_ptr<TADQuery> m_log;
};

// The normal life of a batch: posted, applied, committed, with the generated numbers ending up in
// the records.
TEST_P(CachedUpdatesTest, PostsWaitUntilAppliedAndTheDatabaseNumbersTheRows)
{
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    EXPECT_TRUE(m_log->IsEmpty());
    append(1, u"uno"_s);
    append(2, u"dos"_s);
    append(3, u"tres"_s);
    // Three changes are pending while the table is still empty.
    EXPECT_EQ(m_log->ChangeCount(), 3);
    EXPECT_EQ(count(m_table->name()), 0);

    // The result is the number of failures, so 0 means every row went in; the argument is how many
    // failures are tolerated before it stops.
    EXPECT_EQ(m_log->ApplyUpdates(0), 0) << m_log->UpdateErrors().join(u"\n"_s).toStdString();
    EXPECT_EQ(m_log->ChangeCount(), 0);
    m_log->CommitUpdates();

    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3U);
    // A set drops repeats, so three entries mean three different numbers, and its first entry is
    // the smallest, which makes them all positive.
    std::set<int> numbers;
    for (const auto &[thread, number] : rows)
        numbers.insert(number);
    EXPECT_EQ(numbers.size(), 3U);
    EXPECT_GT(*numbers.begin(), 0);

    // The numbers the database gave are read back into the records.
    ASSERT_EQ(m_log->RecordCount(), 3);
    for (m_log->First(); !m_log->Eof(); m_log->Next()) {
        const int thread = m_log->FieldByName(u"RMT_THRD"_s).AsInteger();
        SCOPED_TRACE(thread);
        EXPECT_EQ(m_log->FieldByName(u"RMT_ERRO"_s).AsInteger(), rows[static_cast<std::size_t>(thread - 1)].second);
    }
}

// Sends a long run of records in pieces, as a writer that must not let its cache grow would.
TEST_P(CachedUpdatesTest, AppliedInBatchesOfFifty)
{
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    int failures = 0;
    for (int i = 1; i <= 120; ++i) {
        append(i, u"línea "_s + QString::number(i));
        // Applying brings the count back to 0, so this is reached at records 50 and 100. The last
        // 20 are sent after the loop, and 50 + 50 + 20 makes the 120 rows.
        if (m_log->ChangeCount() == 50) {
            failures += m_log->ApplyUpdates(-1);
            m_log->CommitUpdates();
        }
    }
    failures += m_log->ApplyUpdates(-1);
    m_log->CommitUpdates();
    EXPECT_EQ(failures, 0) << m_log->UpdateErrors().join(u"\n"_s).toStdString();

    const auto rows = stored();
    ASSERT_EQ(rows.size(), 120U);
    std::set<int> numbers;
    for (const auto &[thread, number] : rows)
        numbers.insert(number);
    EXPECT_EQ(numbers.size(), 120U);
}

// With generation switched off, the key is an ordinary field and the client's value must reach the
// database.
TEST_P(CachedUpdatesTest, AClientWrittenAutoIncrementFieldIsSent)
{
    // Set before Open, while the field is only declared.
    m_log->FieldByName(u"RMT_ERRO"_s).setAutoGenerateValue(arNone);
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    for (int i = 1; i <= 2; ++i) {
        m_log->Append();
        m_log->FieldByName(u"ACT_USUA"_s).setAsString(u"ADMIN"_s);
        m_log->FieldByName(u"ACT_HORA"_s).setAsDateTime(kStamp);
        m_log->FieldByName(u"COD_EMPR"_s).setAsInteger(1);
        m_log->FieldByName(u"RMT_ERRO"_s).setAsInteger(1000 + i);
        m_log->FieldByName(u"RMT_THRD"_s).setAsInteger(i);
        m_log->Post();
    }
    EXPECT_EQ(m_log->ApplyUpdates(), 0) << m_log->UpdateErrors().join(u"\n"_s).toStdString();
    // The client's 1001 and 1002 are stored, not numbers of the database's own.
    EXPECT_EQ(stored(), (std::vector<std::pair<int, int>>{{1, 1001}, {2, 1002}}));
}

// Shows what a failed change leaves behind: it stays in the queue and can be tried again, and
// applied ones are not sent twice.
TEST_P(CachedUpdatesTest, FailuresStayPendingWithTheirMessagesUpToTheErrorLimit)
{
    m_log->FieldByName(u"RMT_ERRO"_s).setAutoGenerateValue(arNone);
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    // Like append, but with the key written by the caller so that a duplicate can be forced.
    const auto appendNumbered = [this](int thread, int number) {
        m_log->Append();
        m_log->FieldByName(u"ACT_USUA"_s).setAsString(u"ADMIN"_s);
        m_log->FieldByName(u"ACT_HORA"_s).setAsDateTime(kStamp);
        m_log->FieldByName(u"COD_EMPR"_s).setAsInteger(1);
        m_log->FieldByName(u"RMT_ERRO"_s).setAsInteger(number);
        m_log->FieldByName(u"RMT_THRD"_s).setAsInteger(thread);
        m_log->Post();
    };
    // Numbers 1 and 2 twice: the second of each breaks the key.
    appendNumbered(1, 1);
    appendNumbered(2, 1);
    appendNumbered(3, 2);
    appendNumbered(4, 2);
    appendNumbered(5, 3);

    // Stops at the first failure beyond the limit; the rest waits.
    EXPECT_EQ(m_log->ApplyUpdates(0), 1);
    // Thread 1 went in and thread 2 failed, which already exceeds the limit of 0. Thread 2 and the
    // untried 3, 4 and 5 make four.
    EXPECT_EQ(m_log->ChangeCount(), 4);
    ASSERT_EQ(m_log->UpdateErrors().size(), 1);
    EXPECT_FALSE(m_log->UpdateErrors()[0].isEmpty());
    EXPECT_EQ(stored(), (std::vector<std::pair<int, int>>{{1, 1}}));

    // Without a limit every change is tried.
    EXPECT_EQ(m_log->ApplyUpdates(-1), 2);
    // Of threads 2 to 5, 3 and 5 went in while 2 and 4 met a number already taken.
    EXPECT_EQ(m_log->ChangeCount(), 2);
    // Two messages and not three: each call starts its list of errors afresh.
    EXPECT_EQ(m_log->UpdateErrors().size(), 2);
    for (const QString &message : m_log->UpdateErrors()) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_TRUE(message.contains(isSqlite() ? u"UNIQUE"_s : u"duplicate key"_s));
    }
    EXPECT_EQ(stored(), (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {5, 3}}));

    // Also gives up the two changes that failed: nothing is pending afterwards, though their rows
    // never reached the table. Retry or read the errors before calling it.
    m_log->CommitUpdates();
    EXPECT_EQ(m_log->ChangeCount(), 0);
}

// PostgreSQL refuses further statements in a transaction after an error unless it goes back to a
// savepoint, so one bad insert must be contained for the others to be committed.
TEST_P(CachedUpdatesTest, AFailureInsideATransactionLeavesTheOthersApplied)
{
    m_log->FieldByName(u"RMT_ERRO"_s).setAutoGenerateValue(arNone);
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    // Thread 2 repeats the 7 of thread 1 and fails; thread 3 comes after it, so its row proves
    // that work went on.
    for (const auto &[thread, number] : {std::pair{1, 7}, std::pair{2, 7}, std::pair{3, 8}}) {
        m_log->Append();
        m_log->FieldByName(u"ACT_USUA"_s).setAsString(u"ADMIN"_s);
        m_log->FieldByName(u"ACT_HORA"_s).setAsDateTime(kStamp);
        m_log->FieldByName(u"COD_EMPR"_s).setAsInteger(1);
        m_log->FieldByName(u"RMT_ERRO"_s).setAsInteger(number);
        m_log->FieldByName(u"RMT_THRD"_s).setAsInteger(thread);
        m_log->Post();
    }
    ASSERT_TRUE(succeeds([&] { connection().StartTransaction(); }));
    // Called without an argument, it does not stop at the first failure.
    EXPECT_EQ(m_log->ApplyUpdates(), 1);
    ASSERT_TRUE(succeeds([&] { connection().Commit(); }));
    EXPECT_EQ(stored(), (std::vector<std::pair<int, int>>{{1, 7}, {3, 8}}));
}

// Checks that each number lands in its own record even when the records can't be told apart by
// their contents.
TEST_P(CachedUpdatesTest, InsideATransactionEveryInsertGetsItsNumberBack)
{
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    for (int thread = 1; thread <= 5; ++thread)
        append(thread, u"igual"_s); // records the same but for RMT_THRD
    append(6, u"igual"_s);
    append(6, u"igual"_s); // two records the same in every field
    ASSERT_TRUE(succeeds([&] { connection().StartTransaction(); }));
    EXPECT_EQ(m_log->ApplyUpdates(), 0) << m_log->UpdateErrors().join(u"\n"_s).toStdString();
    ASSERT_TRUE(succeeds([&] { connection().Commit(); }));
    EXPECT_EQ(m_log->ChangeCount(), 0);

    const auto rows = stored();
    ASSERT_EQ(rows.size(), 7U);
    // Multisets keep repeats, so one number read into two records would make the two collections
    // differ.
    std::multiset<int> inDatabase;
    for (const auto &[thread, number] : rows)
        inDatabase.insert(number);
    std::multiset<int> inRecords;
    for (m_log->First(); !m_log->Eof(); m_log->Next()) {
        const int thread = m_log->FieldByName(u"RMT_THRD"_s).AsInteger();
        const int number = m_log->FieldByName(u"RMT_ERRO"_s).AsInteger();
        inRecords.insert(number);
        // The two rows of thread 6 share the sort key, so their order in the result is open. They
        // are checked only through the multisets.
        if (thread < 6) {
            EXPECT_EQ(number, rows[static_cast<std::size_t>(thread - 1)].second) << thread;
        }
    }
    EXPECT_EQ(inRecords, inDatabase) << "each number read back once, into its own record";
}

// A rollback takes back rows the query already regards as applied; RevertApplied makes the query
// agree with the database again.
TEST_P(CachedUpdatesTest, ABatchWhoseTransactionRolledBackWaitsAgainInItsOrder)
{
    ASSERT_TRUE(succeeds([&] { m_log->Open(); }));
    append(1, u"uno"_s);
    // No ACT_USUA: the database refuses this one.
    m_log->Append();
    m_log->FieldByName(u"ACT_HORA"_s).setAsDateTime(kStamp);
    m_log->FieldByName(u"COD_EMPR"_s).setAsInteger(1);
    m_log->FieldByName(u"RMT_THRD"_s).setAsInteger(2);
    m_log->Post();
    append(3, u"tres"_s);

    ASSERT_TRUE(succeeds([&] { connection().StartTransaction(); }));
    EXPECT_EQ(m_log->ApplyUpdates(), 1);
    // Threads 1 and 3 count as applied, and only the refused thread 2 is left.
    EXPECT_EQ(m_log->ChangeCount(), 1);
    ASSERT_TRUE(succeeds([&] { connection().Rollback(); }));
    // Called after the rollback: the two applied inserts join the refused one, so 3 changes are
    // pending, and the numbers read back for them are cleared.
    m_log->RevertApplied();
    EXPECT_EQ(m_log->ChangeCount(), 3);
    for (m_log->First(); !m_log->Eof(); m_log->Next()) {
        EXPECT_TRUE(m_log->FieldByName(u"RMT_ERRO"_s).IsNull())
            << "the number of a row that is not there, thread " << m_log->FieldByName(u"RMT_THRD"_s).AsInteger();
    }
    m_log->RevertApplied();
    EXPECT_EQ(m_log->ChangeCount(), 3) << "a second revert puts nothing back twice";

    append(4, u"cuatro"_s);
    // Threads 1, 3 and 4 go in, and thread 2 is refused again for its missing ACT_USUA.
    EXPECT_EQ(m_log->ApplyUpdates(), 1);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].first, 1);
    EXPECT_EQ(rows[1].first, 3);
    EXPECT_EQ(rows[2].first, 4);
    // Numbers are handed out as rows are inserted, so rising numbers show that thread 1 was sent
    // before 3 and 3 before 4.
    EXPECT_LT(rows[0].second, rows[1].second) << "sent again in the batch's order";
    EXPECT_LT(rows[1].second, rows[2].second);
    std::map<int, int> numbers(rows.begin(), rows.end());
    for (m_log->First(); !m_log->Eof(); m_log->Next()) {
        const int thread = m_log->FieldByName(u"RMT_THRD"_s).AsInteger();
        // Thread 2 has no row, so there is no number to compare.
        if (thread != 2) {
            EXPECT_EQ(m_log->FieldByName(u"RMT_ERRO"_s).AsInteger(), numbers[thread]) << thread;
        }
    }
}

// Inserts that send different columns can't share one statement text, and the order of the records
// differs from the order of posting. The numbers must still find their records in both modes.
TEST_P(QueryTest, InsertsOfOneBatchSendTheFieldsEachHasAndGetTheirNumbers)
{
    // Each mode has a table of its own, so the rows of the first pass don't mix with the second.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "on its own");
        TableScope t(connection(), inTransaction ? u"mixed_tx"_s : u"mixed"_s,
                     u"ID "_s + testing_db::autoIncrementKey(backend())
                         + u", K INTEGER NOT NULL, V VARCHAR(10) DEFAULT 'dflt'"_s);
        const auto q = query(t.sql(u"SELECT ID, K, V FROM %1"_s));
        q->setCachedUpdates(true);
        TFieldDef id = fieldDef(u"ID"_s, ftAutoInc);
        id.autoGenerate = arAutoInc;
        q->addField(id);
        q->addField(fieldDef(u"K"_s, ftInteger));
        TFieldDef v = fieldDef(u"V"_s, ftString, 10);
        // Lets the database fill V when the record has no value for it.
        v.autoGenerate = arDefault;
        q->addField(v);
        ASSERT_TRUE(succeeds([&] { q->Open(); }));
        // With `before`, the record is inserted ahead of the first one; otherwise it goes to the
        // end.
        const auto add = [&](bool before, int k, const QString &value) {
            if (before) {
                q->First();
                q->Insert();
            } else {
                q->Append();
            }
            q->FieldByName(u"K"_s).setAsInteger(k);
            // Only a null QString leaves the field untouched; an empty but non-null text would be
            // sent as a value.
            if (!value.isNull())
                q->FieldByName(u"V"_s).setAsString(value);
            q->Post();
        };
        // A Null V is left to the database's default, so the inserts send
        // different columns; the third goes before the others in the records.
        add(false, 1, QString());
        add(false, 2, u"b"_s);
        add(true, 3, QString());
        add(false, 4, u"d"_s);
        if (inTransaction) {
            ASSERT_TRUE(succeeds([&] { connection().StartTransaction(); }));
        }
        EXPECT_EQ(q->ApplyUpdates(), 0) << q->UpdateErrors().join(u"\n"_s).toStdString();
        if (inTransaction) {
            ASSERT_TRUE(succeeds([&] { connection().Commit(); }));
        }
        q->CommitUpdates();

        const auto stored = query(t.sql(u"SELECT K, ID, V FROM %1 ORDER BY K"_s));
        stored->Open();
        // Maps each K to the number stored for it, since K is what identifies a row on both sides.
        std::map<int, int> numbers;
        QStringList values;
        for (stored->First(); !stored->Eof(); stored->Next()) {
            numbers[stored->Fields(0).AsInteger()] = stored->Fields(1).AsInteger();
            values.append(stored->Fields(2).AsString());
        }
        // K = 1 and K = 3 were posted without V and have the column's default.
        EXPECT_EQ(values, (QStringList{u"dflt"_s, u"b"_s, u"dflt"_s, u"d"_s}));
        ASSERT_EQ(numbers.size(), 4U);
        std::vector<int> order;
        for (q->First(); !q->Eof(); q->Next()) {
            const int k = q->FieldByName(u"K"_s).AsInteger();
            order.push_back(k);
            EXPECT_EQ(q->FieldByName(u"ID"_s).AsInteger(), numbers[k]) << "K = " << k;
        }
        // K = 3 was posted third but placed in front, and applying did not move it.
        EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4}));
    }
}

// Updates and deletes must reach exactly the row they were made on, whether it is identified by a
// key or by the values it had when read.
TEST_P(QueryTest, CachedEditsAndDeletesFindTheirRows)
{
    TableScope t(connection(), u"edits"_s, u"K INTEGER NOT NULL, V VARCHAR(10), N NUMERIC(8,2)"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (1, 'a', 1.5), (2, 'b', NULL), (3, 'c', 3.25)"_s));
    // Without key fields, all the original values identify the row. Row 2 has a NULL in N, which a
    // plain "N = NULL" would never match, so this variant also covers the comparison with NULL.
    const struct
    {
        const char *name;
        QString keys;
    } variants[] = {{"by_key_field", u"K"_s}, {"by_all_original_values", QString()}};
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        // Each variant starts from the same three rows, undoing what the one before applied.
        exec(t.sql(u"DELETE FROM %1"_s));
        exec(t.sql(u"INSERT INTO %1 VALUES (1, 'a', 1.5), (2, 'b', NULL), (3, 'c', 3.25)"_s));
        const auto q = query(t.sql(u"SELECT K, V, N FROM %1 ORDER BY K"_s));
        q->setKeyFields(v.keys);
        q->setCachedUpdates(true);
        ASSERT_TRUE(succeeds([&] { q->Open(); }));
        ASSERT_TRUE(q->Locate(u"K"_s, Variant(std::int32_t{2})));
        q->Edit();
        q->FieldByName(u"V"_s).setAsString(u"bb"_s);
        q->Post();
        ASSERT_TRUE(q->Locate(u"K"_s, Variant(std::int32_t{3})));
        q->Delete();
        // A pending insert edited and then a pending insert deleted.
        q->Append();
        q->FieldByName(u"K"_s).setAsInteger(4);
        q->Post();
        // Editing an insert that is still pending changes that insert and does not queue an update
        // beside it.
        q->Edit();
        q->FieldByName(u"V"_s).setAsString(u"d"_s);
        q->Post();
        q->Append();
        q->FieldByName(u"K"_s).setAsInteger(5);
        q->Post();
        // Deleting a pending insert cancels it; there is no row in the database to delete.
        q->Delete();
        // The edit of 2, the delete of 3 and the insert of 4. Record 5 came and went without
        // leaving a change.
        EXPECT_EQ(q->ChangeCount(), 3);

        EXPECT_EQ(q->ApplyUpdates(), 0) << q->UpdateErrors().join(u"\n"_s).toStdString();
        const auto check = query(t.sql(u"SELECT K, V FROM %1 ORDER BY K"_s));
        ASSERT_TRUE(succeeds([&] { check->Open(); }));
        QStringList rows;
        for (check->First(); !check->Eof(); check->Next())
            rows << check->Fields(0).AsString() + u'=' + check->Fields(1).AsString();
        EXPECT_EQ(rows, (QStringList{u"1=a"_s, u"2=bb"_s, u"4=d"_s}));
    }
}

// The guard against overwriting someone else's change: no key fields are set, so the update looks
// for the row as it was read.
TEST_P(QueryTest, AnEditOfARowChangedMeanwhileFails)
{
    TableScope t(connection(), u"stale"_s, u"K INTEGER NOT NULL, V VARCHAR(10)"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (1, 'a')"_s));
    const auto q = query(t.sql(u"SELECT K, V FROM %1"_s));
    q->setCachedUpdates(true);
    ASSERT_TRUE(succeeds([&] { q->Open(); }));
    q->Edit();
    q->FieldByName(u"V"_s).setAsString(u"mine"_s);
    q->Post();
    exec(t.sql(u"UPDATE %1 SET V = 'theirs'"_s));
    // The update looks for K = 1 with V = 'a', but V is 'theirs' by now. No row matches, which
    // counts as a failure and not as a silent success.
    EXPECT_EQ(q->ApplyUpdates(), 1);
    ASSERT_EQ(q->UpdateErrors().size(), 1);
    EXPECT_TRUE(q->UpdateErrors()[0].contains(u"not found"_s)) << q->UpdateErrors()[0].toStdString();
    // The edit stays pending, so the caller can decide what to do with it.
    EXPECT_EQ(q->ChangeCount(), 1);
}

// One edit, one delete and one insert are made and then undone together, without anything having
// been sent.
TEST_P(QueryTest, CancelUpdatesPutsTheRecordsBack)
{
    TableScope t(connection(), u"cancel"_s, u"K INTEGER, V VARCHAR(10)"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (1, 'a'), (2, 'b')"_s));
    const auto q = query(t.sql(u"SELECT K, V FROM %1 ORDER BY K"_s));
    q->setCachedUpdates(true);
    ASSERT_TRUE(succeeds([&] { q->Open(); }));
    q->Edit();
    q->FieldByName(u"V"_s).setAsString(u"changed"_s);
    q->Post();
    q->Last();
    q->Delete();
    q->Append();
    q->FieldByName(u"K"_s).setAsInteger(9);
    q->Post();
    EXPECT_EQ(q->ChangeCount(), 3);
    // Leaving cached mode with changes pending would strand them, so it is refused until they are
    // applied or cancelled.
    EXPECT_TRUE(raisesDatabaseError([&] { q->setCachedUpdates(false); }));

    q->CancelUpdates();
    EXPECT_EQ(q->ChangeCount(), 0);
    QStringList rows;
    for (q->First(); !q->Eof(); q->Next())
        rows << q->Fields(0).AsString() + u'=' + q->Fields(1).AsString();
    // The edited text is back, the deleted record has returned and the appended one is gone.
    EXPECT_EQ(rows, (QStringList{u"1=a"_s, u"2=b"_s}));
    EXPECT_EQ(q->ApplyUpdates(), 0);
    EXPECT_EQ(count(t.name()), 2);
}

// Lets a long-lived appending query drop the records it has already sent without closing or
// running its select again.
TEST_P(QueryTest, ForgetRecordsStaysOpenWithoutReadingAgain)
{
    TableScope t(connection(), u"forget"_s, u"K INTEGER, V VARCHAR(10)"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (1, 'a')"_s));
    const auto q = query(t.sql(u"SELECT K, V FROM %1"_s));
    q->setCachedUpdates(true);
    ASSERT_TRUE(succeeds([&] { q->Open(); }));
    q->Append();
    q->FieldByName(u"K"_s).setAsInteger(2);
    // Refused while a record is still being inserted, before it has even been posted.
    EXPECT_TRUE(raisesDatabaseError([&] { q->ForgetRecords(); }));
    q->Post();
    // A change not sent yet is never dropped.
    EXPECT_TRUE(raisesDatabaseError([&] { q->ForgetRecords(); }));
    EXPECT_EQ(q->ApplyUpdates(), 0);
    q->CommitUpdates();

    // Written behind the query's back: if ForgetRecords read the table again, this row would show
    // up in the counts below.
    exec(t.sql(u"INSERT INTO %1 VALUES (3, 'c')"_s));
    q->ForgetRecords();
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->RecordCount(), 0);
    EXPECT_TRUE(q->Eof());
    q->Append();
    q->FieldByName(u"K"_s).setAsInteger(4);
    q->FieldByName(u"V"_s).setAsString(u"d"_s);
    q->Post();
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->ApplyUpdates(), 0);
    // Rows 1, 2, 3 and 4: forgetting records removes them from memory only.
    EXPECT_EQ(count(t.name()), 4);
}

// Outside cached mode Post and Delete go straight to the database, so an error comes from the call
// itself and not from ApplyUpdates.
TEST_P(QueryTest, WithoutCachedUpdatesAPostIsSentAtOnce)
{
    TableScope t(connection(), u"direct"_s,
                 u"ID "_s + testing_db::autoIncrementKey(backend()) + u", V VARCHAR(10) NOT NULL"_s);
    const auto q = query(t.sql(u"SELECT ID, V FROM %1"_s));
    TFieldDef id = fieldDef(u"ID"_s, ftAutoInc);
    id.autoGenerate = arAutoInc;
    q->addField(id);
    q->addField(fieldDef(u"V"_s, ftString, 10));
    ASSERT_TRUE(succeeds([&] { q->Open(); }));
    q->Append();
    q->FieldByName(u"V"_s).setAsString(u"uno"_s);
    ASSERT_TRUE(succeeds([&] { q->Post(); }));
    EXPECT_EQ(q->ChangeCount(), 0);
    EXPECT_EQ(count(t.name()), 1);
    // The number is read back on this path too; it is the first row of a new table.
    EXPECT_EQ(q->FieldByName(u"ID"_s).AsInteger(), 1);

    // A refused insert leaves the record being inserted.
    q->Append();
    // V is NOT NULL and was not set, so the database refuses the row.
    EXPECT_TRUE(raisesDatabaseError([&] { q->Post(); }));
    // The record stays in insertion, so the caller can correct it and post again, or cancel it as
    // here.
    EXPECT_EQ(q->State(), dsInsert);
    q->Cancel();

    q->First();
    q->Edit();
    q->FieldByName(u"V"_s).setAsString(u"otro"_s);
    ASSERT_TRUE(succeeds([&] { q->Post(); }));
    // Sent at once as well: the table is empty without a call to ApplyUpdates.
    q->Delete();
    EXPECT_EQ(count(t.name()), 0);
}

// Runs each QueryTest case once per backend, with the backend's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, QueryTest, testing_db::allBackends(), testing_db::backendParamName);
// Needed separately: a derived fixture shares the helpers of QueryTest but not its instantiation,
// and it does not run the base's cases again.
INSTANTIATE_TEST_SUITE_P(Backends, CachedUpdatesTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
