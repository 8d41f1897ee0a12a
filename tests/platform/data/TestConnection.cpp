// The direct connection and the dialects: transaction texts, locks, types, stamps, settings, every backend.
#include "platform/data/Connection.h"
#include "platform/data/Dialect.h"
#include "platform/data/Dialect_p.h"
#include "platform/data/Params.h"
#include "platform/data/Transaction.h"

#include "tests/common/DatabaseFixture.h"
#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QSqlField>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;
using namespace data;
using testing_db::BackendTest;
using testing_db::TableScope;
using testing_db::raisesDatabaseError;
using testing_db::succeeds;

namespace {

// ---- dialect texts: what MSSQL and ORA would run cannot run here -------

TEST(Dialect, DriverIdentifiersCompareWithoutCase)
{
    // The spelling given may differ from the one reported: both "SQLite" and "sqlite" give the id
    // "SQLite" and the Qt driver QSQLITE. MSSQL and ORA share QODBC, so the Qt driver alone cannot
    // tell those two apart; the id has to.
    const struct
    {
        QString given;
        QString id;
        QString qtDriver;
    } cases[] = {
        {u"SQLite"_s, u"SQLite"_s, u"QSQLITE"_s}, {u"sqlite"_s, u"SQLite"_s, u"QSQLITE"_s},
        {u"pg"_s, u"PG"_s, u"QPSQL"_s},           {u"MsSql"_s, u"MSSQL"_s, u"QODBC"_s},
        {u"ora"_s, u"ORA"_s, u"QODBC"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const std::unique_ptr<Dialect> dialect = Dialect::forDriver(c.given);
        ASSERT_NE(dialect, nullptr);
        EXPECT_EQ(dialect->driverId(), c.id);
        EXPECT_EQ(dialect->qtDriver(), c.qtDriver);
    }
    // An unknown name and a null string both give a null pointer, not a default dialect. Code that
    // takes its name from outside must test the result before using it.
    EXPECT_EQ(Dialect::forDriver(u"DB2"_s), nullptr);
    EXPECT_EQ(Dialect::forDriver(QString()), nullptr);

    // The connection turns that null pointer into a database error, and a refused name must leave
    // it as it was. DriverName still gives "pg" as it was set, while the dialect behind it reports
    // its own spelling, "PG".
    TADConnection connection;
    connection.setDriverName(u"pg"_s);
    EXPECT_TRUE(raisesDatabaseError([&] { connection.setDriverName(u"DB2"_s); }));
    EXPECT_EQ(connection.DriverName(), u"pg"_s);
    EXPECT_EQ(connection.dialect().driverId(), u"PG"_s);
}

// One row of the table below. An empty begin or isolationStatement means that the dialect has no
// such statement to run, not that the row is incomplete. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct TransactionCase
{
    const char *name;
    QString driver;
    TADTxIsolation isolation;
    QString begin;
    QString isolationStatement;
};

// Holds no state: the texts come from a Dialect alone, with no connection behind it, so each row
// can be checked without a server.
class TransactionTextTest : public ::testing::TestWithParam<TransactionCase>
{
};

// Both texts are compared in every row, the empty ones too, so a level stated twice or in the
// wrong place fails. For xiSerializable, PG must put the level into BEGIN and give no second
// statement, while MSSQL must give no BEGIN text and one SET TRANSACTION.
TEST_P(TransactionTextTest, BeginAndIsolationStatements)
{
    const std::unique_ptr<Dialect> dialect = Dialect::forDriver(GetParam().driver);
    ASSERT_NE(dialect, nullptr);
    EXPECT_EQ(dialect->beginTransaction(GetParam().isolation), GetParam().begin);
    EXPECT_EQ(dialect->transactionIsolation(GetParam().isolation), GetParam().isolationStatement);
}

// The two SQLite rows show that the level does not change its text: both begin with the write
// lock. ORA has no repeatable read, so that request is raised to the stricter SERIALIZABLE instead
// of being lowered. On PG, MSSQL and ORA, xiUnspecified must name no level at all, which leaves
// the server's own setting in force.
INSTANTIATE_TEST_SUITE_P(
    Dialect, TransactionTextTest,
    ::testing::Values(
        TransactionCase{"sqlite_takes_the_write_lock", u"SQLite"_s, xiReadCommitted, u"BEGIN IMMEDIATE"_s, QString()},
        TransactionCase{"sqlite_serializable", u"SQLite"_s, xiSerializable, u"BEGIN IMMEDIATE"_s, QString()},
        TransactionCase{"pg_server_default", u"PG"_s, xiUnspecified, u"BEGIN"_s, QString()},
        TransactionCase{"pg_read_committed", u"PG"_s, xiReadCommitted, u"BEGIN ISOLATION LEVEL READ COMMITTED"_s,
                        QString()},
        TransactionCase{"pg_repeatable_read", u"PG"_s, xiRepeatableRead, u"BEGIN ISOLATION LEVEL REPEATABLE READ"_s,
                        QString()},
        TransactionCase{"pg_serializable", u"PG"_s, xiSerializable, u"BEGIN ISOLATION LEVEL SERIALIZABLE"_s, QString()},
        TransactionCase{"mssql_server_default", u"MSSQL"_s, xiUnspecified, QString(), QString()},
        TransactionCase{"mssql_read_committed", u"MSSQL"_s, xiReadCommitted, QString(),
                        u"SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_s},
        TransactionCase{"mssql_repeatable_read", u"MSSQL"_s, xiRepeatableRead, QString(),
                        u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"_s},
        TransactionCase{"mssql_serializable", u"MSSQL"_s, xiSerializable, QString(),
                        u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"_s},
        TransactionCase{"ora_read_committed", u"ORA"_s, xiReadCommitted, QString(),
                        u"SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_s},
        TransactionCase{"ora_repeatable_read_is_serializable", u"ORA"_s, xiRepeatableRead, QString(),
                        u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"_s},
        TransactionCase{"ora_server_default", u"ORA"_s, xiUnspecified, QString(), QString()}),
    [](const ::testing::TestParamInfo<TransactionCase> &row) { return std::string(row.param.name); });

TEST(Dialect, LocksAndInsertsPerDriver)
{
    // The row lock has two places in a statement, and a dialect here fills at most one: MSSQL uses
    // a hint that belongs to the table, PG and ORA a suffix for the end of the query. Code that
    // builds a locking query has to put in both texts and let the empty one vanish.
    const struct
    {
        QString driver;
        QString lockHint;
        QString lockSuffix;
        QString insert;
        QString insertDefaults;
        // Compared with failedStatementAbortsTransaction. It holds for PG alone: there, after one
        // failed statement the server refuses all further ones until a rollback, so work that is
        // to survive a failure needs a savepoint set before the statement.
        bool savepoints;
        // Empty: the connection's ordinary transaction.
        QString readOnlyBegin;
        // This cannot be derived from the lock texts: ORA has FOR UPDATE and MSSQL has its hint,
        // yet both report false here.
        bool serverLocks;
    } cases[] = {
        {u"SQLite"_s, QString(), QString(), u"INSERT INTO T (A, B) VALUES (?, ?)"_s, u"INSERT INTO T DEFAULT VALUES"_s,
         false, u"BEGIN DEFERRED"_s, false},
        {u"PG"_s, QString(), u" FOR UPDATE"_s, u"INSERT INTO T (A, B) VALUES (?, ?) RETURNING ID"_s,
         u"INSERT INTO T DEFAULT VALUES RETURNING ID"_s, true, u"BEGIN READ ONLY"_s, true},
        {u"MSSQL"_s, u" WITH (UPDLOCK, HOLDLOCK)"_s, QString(),
         u"INSERT INTO T (A, B) OUTPUT INSERTED.ID VALUES (?, ?)"_s,
         u"INSERT INTO T OUTPUT INSERTED.ID DEFAULT VALUES"_s, false, QString(), false},
        {u"ORA"_s, QString(), u" FOR UPDATE"_s, u"INSERT INTO T (A, B) VALUES (?, ?)"_s,
         u"INSERT INTO T DEFAULT VALUES"_s, false, QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver.toStdString());
        const std::unique_ptr<Dialect> dialect = Dialect::forDriver(c.driver);
        EXPECT_EQ(dialect->lockTableHint(), c.lockHint);
        EXPECT_EQ(dialect->lockRowsSuffix(), c.lockSuffix);
        // The third argument names the key column whose new value the insert should hand back. PG
        // appends RETURNING ID, MSSQL puts OUTPUT INSERTED.ID before VALUES, and SQLite and ORA
        // leave the statement plain, so their callers must get the key another way.
        EXPECT_EQ(dialect->insertStatement(u"T"_s, {u"A"_s, u"B"_s}, u"ID"_s), c.insert);
        // With no columns the statement has no list and no markers but becomes DEFAULT VALUES. The
        // key clause keeps its side: on PG it follows DEFAULT VALUES, on MSSQL it comes before.
        EXPECT_EQ(dialect->insertStatement(u"T"_s, {}, u"ID"_s), c.insertDefaults);
        // Without a key column the four dialects must agree on one plain text, with neither
        // RETURNING nor OUTPUT. The number of markers follows the number of columns: one column,
        // one question mark.
        EXPECT_EQ(dialect->insertStatement(u"T"_s, {u"A"_s}, QString()), u"INSERT INTO T (A) VALUES (?)"_s);
        EXPECT_EQ(dialect->failedStatementAbortsTransaction(), c.savepoints);
        EXPECT_EQ(dialect->beginReadOnlyTransaction(), c.readOnlyBegin);
        EXPECT_EQ(dialect->hasServerLocks(), c.serverLocks);
    }
}

TEST(Dialect, OdbcColumnTypes)
{
    // For ORA's numbers the length decides, since the type code is 3 in each of those rows: 4
    // digits fit 16 bits, 9 digits (999,999,999) fit 32 bits, 18 digits fit 64 bits, and 38 digits
    // only go into a float. Decimals lead to ftFloat whatever the length, as number_15_2 shows.
    // Size is kept for ftString alone; a text of length 0 or 2147483647 counts as unbounded and
    // becomes a memo of size 0.
    const struct
    {
        const char *column;
        QString driver;
        int sqlType;
        int length;
        int scale;
        TFieldType type;
        int size;
        bool fixed;
    } cases[] = {
        {"char_8", u"MSSQL"_s, 1, 8, 0, ftString, 8, true},
        {"nchar_3", u"MSSQL"_s, -8, 3, 0, ftString, 3, true},
        {"varchar_20", u"MSSQL"_s, 12, 20, 0, ftString, 20, false},
        {"nvarchar_max", u"MSSQL"_s, -9, 0, 0, ftMemo, 0, false},
        {"text", u"MSSQL"_s, -1, 2147483647, 0, ftMemo, 0, false},
        {"tinyint", u"MSSQL"_s, -6, 3, 0, ftSmallint, 0, false},
        {"smallint", u"MSSQL"_s, 5, 5, 0, ftSmallint, 0, false},
        {"int", u"MSSQL"_s, 4, 10, 0, ftInteger, 0, false},
        {"bigint", u"MSSQL"_s, -5, 19, 0, ftLargeint, 0, false},
        {"numeric_12_2", u"MSSQL"_s, 2, 12, 2, ftFloat, 0, false},
        {"float", u"MSSQL"_s, 6, 53, 0, ftFloat, 0, false},
        {"bit", u"MSSQL"_s, -7, 1, 0, ftBoolean, 0, false},
        {"date", u"MSSQL"_s, 91, 10, 0, ftDate, 0, false},
        {"datetime", u"MSSQL"_s, 93, 23, 3, ftDateTime, 0, false},
        {"varbinary", u"MSSQL"_s, -3, 50, 0, ftBlob, 0, false},
        {"number_4", u"ORA"_s, 3, 4, 0, ftSmallint, 0, false},
        {"number_9", u"ORA"_s, 3, 9, 0, ftInteger, 0, false},
        {"number_18", u"ORA"_s, 3, 18, 0, ftLargeint, 0, false},
        {"number_38", u"ORA"_s, 3, 38, 0, ftFloat, 0, false},
        {"number_15_2", u"ORA"_s, 3, 15, 2, ftFloat, 0, false},
        {"ora_date", u"ORA"_s, 93, 19, 0, ftDateTime, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        // Each field claims to hold a QString, so the value type cannot help: the result has to
        // come from the SQL type code, length and scale. A dialect that fell back to the value
        // type would report "int" as a text. Qt's field precision carries the number of decimals
        // here.
        QSqlField field(QString::fromLatin1(c.column), QMetaType::fromType<QString>());
        field.setSqlType(c.sqlType);
        field.setLength(c.length);
        field.setPrecision(c.scale);
        const TFieldDef def = Dialect::forDriver(c.driver)->fieldDefOf(field);
        EXPECT_EQ(def.name, QString::fromLatin1(c.column));
        EXPECT_EQ(def.dataType, c.type);
        EXPECT_EQ(def.size, c.size);
        EXPECT_EQ(def.fixedChar, c.fixed);
    }
}

// A column the driver types only by the value type it hands over (SQLite's
// and the fallback of the others), and a value read without a field type.
TEST(Dialect, ColumnsTypedByTheirValueType)
{
    // Unsigned 32-bit values go to ftLargeint because they reach 4,294,967,295, beyond a signed
    // 32-bit integer. For texts the length decides: 12 gives ftString of size 12, while 0 means no
    // known width and gives a memo. A type the dialect does not know, such as QUuid, also ends as
    // a memo, not as an error.
    const struct
    {
        const char *name;
        QMetaType valueType;
        int length;
        TFieldType type;
        int size;
    } cases[] = {
        {"bool", QMetaType::fromType<bool>(), 0, ftBoolean, 0},
        {"short", QMetaType::fromType<short>(), 0, ftSmallint, 0},
        {"unsigned_short", QMetaType::fromType<ushort>(), 0, ftSmallint, 0},
        {"signed_char", QMetaType::fromType<signed char>(), 0, ftSmallint, 0},
        {"unsigned_char", QMetaType::fromType<uchar>(), 0, ftSmallint, 0},
        {"int", QMetaType::fromType<int>(), 0, ftInteger, 0},
        {"unsigned_int", QMetaType::fromType<uint>(), 0, ftLargeint, 0},
        {"long", QMetaType::fromType<long>(), 0, ftLargeint, 0},
        {"unsigned_long", QMetaType::fromType<ulong>(), 0, ftLargeint, 0},
        {"long_long", QMetaType::fromType<qlonglong>(), 0, ftLargeint, 0},
        {"unsigned_long_long", QMetaType::fromType<qulonglong>(), 0, ftLargeint, 0},
        {"float", QMetaType::fromType<float>(), 0, ftFloat, 0},
        {"double", QMetaType::fromType<double>(), 0, ftFloat, 0},
        {"date", QMetaType::fromType<QDate>(), 0, ftDate, 0},
        {"time", QMetaType::fromType<QTime>(), 0, ftTime, 0},
        {"date_time", QMetaType::fromType<QDateTime>(), 0, ftDateTime, 0},
        {"bytes", QMetaType::fromType<QByteArray>(), 0, ftBlob, 0},
        {"text_of_a_width", QMetaType::fromType<QString>(), 12, ftString, 12},
        {"text_without_width", QMetaType::fromType<QString>(), 0, ftMemo, 0},
        {"unknown_value_type", QMetaType::fromType<QUuid>(), 0, ftMemo, 0},
    };
    const auto dialect = Dialect::forDriver(u"SQLite"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No SQL type code is set on this field, which leaves the dialect nothing but the value
        // type and the length. Even the text with a width must then not be reported as fixed.
        QSqlField field(QString::fromLatin1(c.name), c.valueType);
        field.setLength(c.length);
        const TFieldDef def = dialect->fieldDefOf(field);
        EXPECT_EQ(def.name, QString::fromLatin1(c.name));
        EXPECT_EQ(def.dataType, c.type);
        EXPECT_EQ(def.size, c.size);
        EXPECT_FALSE(def.fixedChar);
    }
}

TEST(Dialect, AValueWithoutFieldTypeReadsByItsOwnType)
{
    // The type code stands beside the expected value so that the right number in the wrong type
    // fails. The C++ type picks the result, not the size of the number: the qlonglong 3 stays 64
    // bits wide, while the short -5 widens to 32. The unsigned 4,000,000,000 needs 64 bits, as a
    // signed 32-bit integer ends at 2,147,483,647. Six in the morning on day zero is 6/24 = 0.25.
    const struct
    {
        const char *name;
        QVariant value;
        std::uint16_t vType;
        variant::Variant expected;
    } cases[] = {
        {"bool", QVariant(true), variant::varBoolean, variant::Variant(true)},
        {"short_widens", QVariant::fromValue(short{-5}), variant::varInteger, variant::Variant(std::int32_t{-5})},
        {"unsigned_char_widens", QVariant::fromValue(uchar{200}), variant::varInteger,
         variant::Variant(std::int32_t{200})},
        {"int", QVariant(7), variant::varInteger, variant::Variant(std::int32_t{7})},
        {"unsigned_int_is_large", QVariant(4000000000U), variant::varInt64, variant::Variant(std::int64_t{4000000000})},
        {"long_long_small_is_large", QVariant(qlonglong{3}), variant::varInt64, variant::Variant(std::int64_t{3})},
        {"float_widens", QVariant(0.5f), variant::varDouble, variant::Variant(0.5)},
        {"double", QVariant(2.25), variant::varDouble, variant::Variant(2.25)},
        {"date", QVariant(QDate(2024, 2, 29)), variant::varDate,
         variant::Variant::fromDate(rtl::fromQDate(QDate(2024, 2, 29)))},
        {"date_time", QVariant(QDateTime(QDate(1899, 12, 30), QTime(6, 0))), variant::varDate,
         variant::Variant::fromDate(0.25)},
        {"bytes_one_character_each", QVariant(QByteArray("\x01\xff", 2)), variant::varUString,
         variant::Variant(QString(QChar(0x01)) + QChar(0xFF))},
        {"text", QVariant(u"abc"_s), variant::varUString, variant::Variant(u"abc"_s)},
    };
    const auto dialect = Dialect::forDriver(u"SQLite"_s);
    // ftUnknown is what makes fromDatabase go by the value it is given. One definition serves all
    // the rows, so nothing in it can hint at the type expected.
    TFieldDef untyped;
    untyped.name = u"X"_s;
    untyped.dataType = ftUnknown;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const variant::Variant read = dialect->fromDatabase(c.value, untyped);
        EXPECT_EQ(read.vType(), c.vType);
        EXPECT_EQ(read, c.expected);
    }
}

// ---- stamps as text: the stored form is read digit by digit -----------

// The stored form "yyyy-MM-dd HH:mm:ss.zzz" (and "yyyy-MM-dd") takes a
// digit-by-digit reader; the same text with a blank in front takes the
// general one. Both must agree on every text, valid or not, to the bit.
void expectSameReading(const QString &text)
{
    SCOPED_TRACE(text.toStdString());
    const auto fixed = detail::parseDateTimeText(text);
    const auto general = detail::parseDateTimeText(u' ' + text);
    // A fatal assertion leaves this helper only, so the calling loops go on with the next text.
    // Once the two agree on having a value, testing one of them is enough before both are
    // dereferenced.
    ASSERT_EQ(fixed.has_value(), general.has_value());
    if (fixed) {
        // Comparing the bits is stricter than ==, which takes 0.0 and -0.0 as equal. Day zero at
        // midnight is among the texts, so a difference in sign alone would otherwise pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*fixed), std::bit_cast<std::uint64_t>(*general));
    }
}

TEST(StampText, TheStoredFormReadsAsTheGeneralReaderReadsIt)
{
    // The texts fall into groups: the ends of the year range, leap days (2000 and 2024 have one,
    // 1900 and 2023 do not), parts out of range, a wrong character at a place of the right length,
    // and near forms with other lengths or a "T". The test asks only that both readers agree; it
    // does not say here which texts are valid.
    const QStringList boundaries = {
        u"0001-01-01"_s,
        u"0000-01-01"_s,
        u"9999-12-31"_s,
        u"9999-12-31 23:59:59.999"_s,
        u"2024-02-29"_s,
        u"2023-02-29"_s,
        u"1900-02-29"_s,
        u"2000-02-29 12:00:00.000"_s,
        u"1899-12-30 00:00:00.000"_s,
        u"1899-12-29 06:00:00.000"_s,
        u"1899-12-30 06:00:00.000"_s,
        u"2024-13-01"_s,
        u"2024-00-10"_s,
        u"2024-04-31"_s,
        u"2024-01-00"_s,
        u"2024-01-01 24:00:00.000"_s,
        u"2024-01-01 12:60:00.000"_s,
        u"2024-01-01 12:00:60.000"_s,
        u"2024-0a-01"_s,
        u"2024/01/01"_s,
        u"2024-01-01 10:00:00,000"_s,
        u"2024-01-01 10-00:00.000"_s,
        u"2024-01-01 1a:00:00.000"_s,
        u"2024-01-01 10:00:00.00x"_s,
        u"-024-01-01"_s,
        u"+024-01-01"_s,
        u"2024-01-01 10:00:00.000"_s,
        u"2024-01-01T10:00:00.000"_s,
        u"2024-01-01 10:00:00"_s,
        u"2024-01-01 10:00"_s,
        u"2024-01-01 10:00:00.1234"_s,
        u"2024-1-01 10:00:00.000"_s,
    };
    for (const QString &text : boundaries)
        expectSameReading(text);

    // A fixed pseudo-random set, impossible parts included.
    std::mt19937 random(20261225);
    // Both ends are included, and the ranges used below reach just past what is valid: month 0 and
    // 13, day 0 and 32, hour 24, minute and second 60. Refusals are thus compared along with
    // readings. The engine's sequence is fixed by its seed, but the standard leaves the mapping to
    // a range open, so another library may draw other texts.
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int i = 0; i < 20000; ++i) {
        // Zero padding keeps each text in the stored shape: year 7 becomes "0007" and the date is
        // ten characters long. Without it most draws would miss the digit-by-digit reader and test
        // little.
        const QString date = u"%1-%2-%3"_s.arg(pick(0, 9999), 4, 10, QChar(u'0'))
                                 .arg(pick(0, 13), 2, 10, QChar(u'0'))
                                 .arg(pick(0, 32), 2, 10, QChar(u'0'));
        expectSameReading(date);
        // The same date is tried again with a time, so an impossible date also meets a possible
        // time and the other way round; one bad part must be enough to refuse the whole text.
        expectSameReading(date
                          + u" %1:%2:%3.%4"_s.arg(pick(0, 24), 2, 10, QChar(u'0'))
                                .arg(pick(0, 60), 2, 10, QChar(u'0'))
                                .arg(pick(0, 60), 2, 10, QChar(u'0'))
                                .arg(pick(0, 999), 3, 10, QChar(u'0')));
    }
}

TEST(StampText, TheStoredFormKeepsTheRuntimesLayoutOfDaysAndTimes)
{
    // The whole part counts days from 1899-12-30 and the fraction is the time of day, counted away
    // from zero. The day before at 06:00 is therefore -1 - 0.25 = -1.25, not -0.75, and 1900-01-01
    // at 18:00 is 2 + 0.75 = 2.75.
    EXPECT_EQ(detail::parseDateTimeText(u"1899-12-30 00:00:00.000"_s), 0.0);
    EXPECT_EQ(detail::parseDateTimeText(u"1899-12-29 06:00:00.000"_s), -1.25);
    EXPECT_EQ(detail::parseDateTimeText(u"1900-01-01 18:00:00.000"_s), 2.75);
    // The result is an optional compared with a plain number. An empty optional is unequal to any
    // number, so a refused text fails these checks without being dereferenced.
    EXPECT_EQ(detail::parseDateTimeText(u"2024-03-05"_s), rtl::EncodeDate(2024, 3, 5));
    EXPECT_EQ(detail::parseDateTimeText(u"2024-03-05 14:30:15.250"_s),
              rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 30, 15, 250));
    // An impossible date gives an empty result, not an exception; the writer, by contrast, throws
    // for what it cannot express.
    EXPECT_FALSE(detail::parseDateTimeText(u"2023-02-29 00:00:00.000"_s));
}

TEST(StampText, TheStoredFormIsWrittenDigitByDigitAtEveryBoundary)
{
    // In the last row 0.99999999537 of a day is about 86,399,999.6 milliseconds, which rounds to a
    // full 86,400,000. The carry must go through day, month and year to 2025-01-01; rounding the
    // time alone would leave an hour of 24 or the old date.
    const struct
    {
        const char *name;
        rtl::TDateTime value;
        QString text;
    } cases[] = {
        {"day_zero", 0.0, u"1899-12-30 00:00:00.000"_s},
        {"before_day_zero_the_time_counts_forward", -1.25, u"1899-12-29 06:00:00.000"_s},
        {"first_day", rtl::EncodeDate(1, 1, 1), u"0001-01-01 00:00:00.000"_s},
        // Before day 0 the time of day is subtracted.
        {"year_with_three_digits", rtl::EncodeDate(999, 12, 31) - rtl::EncodeTime(1, 2, 3, 4),
         u"0999-12-31 01:02:03.004"_s},
        {"leap_day", rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(14, 30, 15, 250), u"2024-02-29 14:30:15.250"_s},
        {"last_millisecond", rtl::EncodeDate(9999, 12, 31) + rtl::EncodeTime(23, 59, 59, 999),
         u"9999-12-31 23:59:59.999"_s},
        {"rounds_into_the_next_day", rtl::EncodeDate(2024, 12, 31) + 0.99999999537, u"2025-01-01 00:00:00.000"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::dateTimeText(c.value), c.text);
    }
    // One day before the first date, one day after the last, and not-a-number. The last needs a
    // row of its own because it compares false with both limits, so a check for "too low or too
    // high" would let it through.
    for (const rtl::TDateTime outside : {rtl::EncodeDate(1, 1, 1) - 1.0, rtl::EncodeDate(9999, 12, 31) + 1.0,
                                         std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(outside);
        EXPECT_THROW(detail::dateTimeText(outside), rtl::EDateTimeError);
    }

    // What is written reads back as the same millisecond, and as Qt's own
    // formatting of the same stamp writes it.
    std::mt19937 random(20270104);
    // The limits are day numbers times the milliseconds of a day: -693593 is 0001-01-01 and
    // 2958465 is 9999-12-31. The upper one is the midnight that begins the last day, so no draw
    // leaves the writer's range. The products go far beyond 32 bits, hence the LL suffixes.
    std::uniform_int_distribution<std::int64_t> millisecond(-693593LL * 86400000LL, 2958465LL * 86400000LL);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t ms = millisecond(random);
        // Division and remainder cut towards zero. For ms = -108,000,000 the day is -1 and the
        // remainder -21,600,000, so the value below becomes -1 - 0.25 = -1.25, which reads as day
        // -1 at 06:00. Whole days and stamps from day zero on take the plain quotient.
        const std::int64_t day = ms / 86400000LL;
        const rtl::TDateTime value = ms >= 0 || ms % 86400000LL == 0
            ? static_cast<double>(ms) / 86400000.0
            : static_cast<double>(day) - static_cast<double>(-(ms % 86400000LL)) / 86400000.0;
        const QString text = detail::dateTimeText(value);
        SCOPED_TRACE(text.toStdString());
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint16_t msec = 0;
        // The expected text is put together from the number by another route: DecodeTime gives the
        // time, toQDate the date, and Qt formats both. An error in the writer's own arithmetic
        // therefore cannot cancel itself out.
        rtl::DecodeTime(value, hour, minute, second, msec);
        EXPECT_EQ(text,
                  rtl::toQDate(value).toString(u"yyyy-MM-dd"_s) + u' '
                      + QTime(hour, minute, second, msec).toString(u"HH:mm:ss.zzz"_s));
        const auto back = detail::parseDateTimeText(text);
        ASSERT_TRUE(back.has_value());
        // The texts are compared, not the two numbers: parsing may give a number that differs in
        // its last bits and still means the same millisecond.
        EXPECT_EQ(detail::dateTimeText(*back), text);
    }
}

TEST(ConnectionSettings, FromIniFileResolvesSqliteFilesBesideIt)
{
    // The folder has a random name and is removed with this object, so the expected paths are
    // built from it. They also show that a relative path is taken from the ini file's folder, not
    // from the working directory.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(u"Conexiones.ini"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Local]\nDriver=SQLite\nDatabase=datos/zelmar.db\n"
              "[Absolute]\nDriver=sqlite\nDatabase=/var/lib/zelmar.db\n"
              "[Bare]\nDatabase=plain.sqlite\n"
              "[Server]\nDriver=PG\nDatabase=zelmar\nServer=/tmp/socket\nPort=5433\nUser_Name=nomina\n"
              "Password=s3cr3t\n");
    // QFile buffers what is written; without closing it first, fromIniFile could find an empty or
    // partial file.
    out.close();

    // The file says "Local" and the call asks for "local": sections are found without regard to
    // case.
    const ConnectionSettings local = ConnectionSettings::fromIniFile(file, u"local"_s);
    EXPECT_EQ(local.database, folder.filePath(u"datos/zelmar.db"_s));
    EXPECT_EQ(ConnectionSettings::fromIniFile(file, u"Absolute"_s).database, u"/var/lib/zelmar.db"_s);
    // This section names no driver, yet its database is resolved like an SQLite file. An absolute
    // path, as in the check before, stays untouched.
    EXPECT_EQ(ConnectionSettings::fromIniFile(file, u"Bare"_s).database, folder.filePath(u"plain.sqlite"_s));

    // For PG the database is a name on the server, so it must not be joined to the folder. The
    // server entry looks like a path here and has to stay as written too.
    const ConnectionSettings server = ConnectionSettings::fromIniFile(file, u"Server"_s);
    EXPECT_EQ(server.database, u"zelmar"_s);
    EXPECT_EQ(server.server, u"/tmp/socket"_s);
    EXPECT_EQ(server.port, 5433);
    EXPECT_EQ(server.userName, u"nomina"_s);
    EXPECT_EQ(server.password, u"s3cr3t"_s);

    // A section that does not exist raises nothing: it gives empty texts and port 0, so the caller
    // has to notice that there is nothing to connect to.
    const ConnectionSettings missing = ConnectionSettings::fromIniFile(file, u"Nowhere"_s);
    EXPECT_TRUE(missing.database.isEmpty());
    EXPECT_TRUE(missing.server.isEmpty());
    EXPECT_EQ(missing.port, 0);
    EXPECT_TRUE(missing.userName.isEmpty());
    EXPECT_TRUE(missing.password.isEmpty());
}

// ---- on every backend ----------------------------------------------------

class ConnectionTest : public BackendTest
{
protected:
    // The first column of the first row of a statement's result.
    QVariant scalar(const QString &statement, const TParams &params = TParams())
    {
        QSqlQuery query = connection().execute(statement, params);
        // A missing row and a NULL both end as a null QVariant, so a check with isNull alone would
        // accept either. The recorded failure tells them apart: it fails the test even when the
        // caller's own check passes.
        if (!query.next()) {
            ADD_FAILURE() << "no row from " << statement.toStdString();
            return {};
        }
        return query.value(0);
    }

    // Takes the connection as an argument so that a test can look from outside: a second
    // connection sees only what was committed. No row gives -1, which cannot be mistaken for a
    // count.
    qlonglong countOn(TADConnection &on, const QString &table)
    {
        QSqlQuery query = on.execute(u"SELECT COUNT(*) FROM "_s + table, TParams());
        return query.next() ? query.value(0).toLongLong() : -1;
    }
};

TEST_P(ConnectionTest, ConnectsOnFirstUseAndRunsTheAfterConnectHandlerEveryTime)
{
    TADConnection &c = connection();
    QStringList events;
    // Set before anything opens the connection, so the first connect already runs it. The
    // statement inside uses the sender while the opening call is still under way, so at that point
    // the connection must neither open again nor run the handler again.
    c.setAfterConnect([&events](TADConnection &sender) {
        // The session is ready: the connection reads as open and the
        // functions the system needs are there.
        QSqlQuery query = sender.execute(u"SELECT CHR(65)"_s, TParams());
        query.next();
        events << (sender.Connected() ? u"after-connect open "_s : u"after-connect closed "_s)
                + query.value(0).toString();
    });
    QObject::connect(&c, &TADConnection::connectedChanged,
                     [&events](bool connected) { events << (connected ? u"connected"_s : u"disconnected"_s); });

    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(c.LoginPrompt());
    // There is no Open before this: the statement itself makes the connection. The explicit Open
    // that follows finds it open and must add no event.
    ASSERT_TRUE(succeeds([&] { c.ExecSQL(u"CREATE TABLE t_first (A INTEGER)"_s); }));
    EXPECT_TRUE(c.Connected());
    c.Open();
    c.Close();
    EXPECT_FALSE(c.Connected());
    // Closing does not disable the connection. This statement connects a second time and runs the
    // handler again, which accounts for the last two events.
    ASSERT_TRUE(succeeds([&] { c.ExecSQL(u"DROP TABLE t_first"_s); }));

    // The order matters as much as the number: each time the handler finishes before
    // connectedChanged(true) goes out, so whoever listens to the signal meets a session that is
    // already set up.
    EXPECT_EQ(events,
              (QStringList{u"after-connect open A"_s, u"connected"_s, u"disconnected"_s, u"after-connect open A"_s,
                           u"connected"_s}));
}

TEST_P(ConnectionTest, AnAfterConnectFailureClosesTheConnectionAgain)
{
    TADConnection &c = connection();
    bool announced = false;
    // The |= remembers whether true was ever sent; a false leaves it unchanged. Its staying false
    // therefore proves that no listener was told of a connection, not that no signal was sent.
    QObject::connect(&c, &TADConnection::connectedChanged, [&announced](bool connected) { announced |= connected; });

    c.setAfterConnect([](TADConnection &) { throw rtl::Exception(u"SET DATEFORMAT dmy falló"_s); });
    try {
        c.Open();
        ADD_FAILURE() << "Open did not raise";
    } catch (const rtl::Exception &e) {
        // The handler's exception must reach the caller of Open unchanged, with neither another
        // type nor added text, even though the connection is closed on the way.
        EXPECT_EQ(e.Message(), u"SET DATEFORMAT dmy falló"_s);
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(announced);

    // A failing statement in the handler raises the database's message.
    c.setAfterConnect([](TADConnection &sender) { sender.ExecSQL(u"SELECT * FROM t_not_there"_s); });
    QString message;
    // The caller's own statement is valid; what fails is the one in the handler, which runs
    // because ExecSQL has to connect first. The message must name the handler's table, or the
    // cause could not be found.
    EXPECT_TRUE(raisesDatabaseError([&] { c.ExecSQL(u"SELECT 1"_s); }, &message));
    EXPECT_TRUE(message.contains(u"t_not_there"_s)) << message.toStdString();
    EXPECT_FALSE(c.Connected());

    // An empty function removes the handler. Two failed attempts must leave nothing behind that
    // stops a later Open.
    c.setAfterConnect({});
    ASSERT_TRUE(succeeds([&] { c.Open(); }));
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(announced);
}

TEST_P(ConnectionTest, EveryConnectionHasItsOwnRegistrationUntilDestroyed)
{
    // Counted first because other connections may be registered already, such as the fixture's
    // own; only the differences below mean anything.
    const qsizetype before = QSqlDatabase::connectionNames().size();
    {
        const auto a = newConnection(u"DBA"_s);
        const auto b = newConnection(u"DBB"_s);
        ASSERT_TRUE(succeeds([&] {
            a->Open();
            b->Open();
        }));
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), before + 2);
        // Close gives its registration back at once. The other connection is left open on purpose,
        // so the count after the block shows that the destructor does the same.
        b->Close();
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), before + 1);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before);
}

TEST_P(ConnectionTest, TheFunctionsOfTheSystemsStatementsExist)
{
    EXPECT_EQ(
        scalar(u"SELECT CHR(65) || CHR(13) || CHR(10) || LOWER('AB') || UPPER('cd') || RTRIM('e  ')"_s).toString(),
        u"A\r\nabCDe"_s);
    // The number is a Unicode code point, not a byte: 241 is ñ, and 8364 (U+20AC), the euro sign,
    // would not fit into one byte.
    EXPECT_EQ(scalar(u"SELECT CHR(241) || CHR(8364)"_s).toString(), u"ñ€"_s);
    EXPECT_TRUE(scalar(u"SELECT CHR(CAST(NULL AS INTEGER))"_s).isNull());
    // Zero is an error on every backend, unlike NULL, which passes through as NULL.
    EXPECT_TRUE(raisesDatabaseError([&] { scalar(u"SELECT CHR(0)"_s); }));

    // The statements as the error log writes them, on a table of its own.
    TableScope log(connection(), u"gn_dloge"_s,
                   u"COD_EMPR SMALLINT NOT NULL, COD_USUA CHAR(8) NOT NULL, RMT_FLAG INTEGER, TXT_ERRO TEXT"_s);
    TParams params;
    params.CreateParam(ftSmallint, u"P_COD_EMPR"_s, ptInput).setAsSmallInt(3);
    params.CreateParam(ftString, u"P_COD_USUA"_s, ptInput).setAsString(u"admin"_s);
    params.CreateParam(ftInteger, u"P_RMT_FLAG"_s, ptInput).setAsInteger(7);
    params.CreateParam(ftString, u"P_TXT_ERRO"_s, ptInput).setAsString(u"primera"_s);
    ASSERT_TRUE(succeeds([&] {
        connection().ExecSQL(
            log.sql(u" INSERT INTO %1  VALUES (:P_COD_EMPR, UPPER (:P_COD_USUA), :P_RMT_FLAG, :P_TXT_ERRO) "_s),
            params);
    }));

    TParams update;
    update.CreateParam(ftString, u"PST_TXT_ERRO"_s, ptInput).setAsString(u"segunda"_s);
    update.CreateParam(ftSmallint, u"PSM_COD_EMPR"_s, ptInput).setAsSmallInt(3);
    // Declared outside because the call runs in a lambda whose outcome goes to succeeds; the row
    // count comes out through the captured reference.
    int changed = 0;
    ASSERT_TRUE(succeeds([&] {
        changed = connection().ExecSQL(
            log.sql(u" UPDATE %1 SET  TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "
                    u" WHERE COD_EMPR = :PSM_COD_EMPR "_s),
            update);
    }));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(scalar(log.sql(u"SELECT TXT_ERRO FROM %1"_s)).toString(), u"primera\r\nsegunda"_s);

    // COD_USUA is CHAR(8) and was stored in upper case. PostgreSQL pads such a column with blanks
    // to eight places and SQLite does not; RTRIM with UPPER on both sides lets "Admin" find
    // "ADMIN" either way.
    TParams count;
    count.CreateParam(ftSmallint, u"PSM_COD_EMPR"_s, ptInput).setAsSmallInt(3);
    count.CreateParam(ftString, u"PST_COD_USUA"_s, ptInput).setAsString(u"Admin"_s);
    EXPECT_EQ(scalar(log.sql(u"SELECT COUNT(COD_EMPR) AS CONTEO FROM %1 WHERE COD_EMPR = :PSM_COD_EMPR "
                             u"AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"_s),
                     count)
                  .toLongLong(),
              1);

    TParams company;
    // The reference points into the list, so setting it again further down changes what the next
    // run binds, with no new list to build.
    TParam &empr = company.CreateParam(ftSmallint, u"P_COD_EMPR"_s, ptInput);
    empr.setAsSmallInt(3);
    const QString maximum = log.sql(u" SELECT MAX (RMT_FLAG) AS SECUENCIAL  FROM %1 WHERE (COD_EMPR = :P_COD_EMPR) "_s);
    EXPECT_EQ(scalar(maximum, company).toInt(), 7);
    empr.setAsSmallInt(99);
    // MAX over no rows still gives one row, holding NULL. A caller that takes the next number from
    // it must handle NULL, not an empty result.
    EXPECT_TRUE(scalar(maximum, company).isNull());
    EXPECT_EQ(scalar(log.sql(u"SELECT CAST(RMT_FLAG AS VARCHAR(10)) || '!' FROM %1"_s)).toString(), u"7!"_s);
}

TEST_P(ConnectionTest, MarkersInLiteralsCommentsAndCastsAreNoParameters)
{
    // Only two parameters exist. Were a marker in the literal or in either comment taken for a
    // parameter, the statement would fail with the "not found" error checked at the end.
    TParams params;
    params.CreateParam(ftSmallint, u"P_A"_s, ptInput).setAsSmallInt(5);
    params.CreateParam(ftString, u"P_B"_s, ptInput).setAsString(u"x"_s);
    QSqlQuery query;
    ASSERT_TRUE(succeeds([&] {
        // The marker :p_a finds P_A without regard to case. On PG the escape leaves "::integer"
        // right behind it, whose colons must not start another marker; the value is then 5 + 1 =
        // 6.
        query = connection().execute(u"SELECT ':P_NOT' AS LIT, /* :P_NOT2 */ :p_a{IF PG}::integer{FI} + 1 AS V,\r\n"
                                     u"  UPPER(:P_B) AS W -- :P_NOT3"_s,
                                     params);
    }));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), u":P_NOT"_s);
    EXPECT_EQ(query.value(1).toInt(), 6);
    EXPECT_EQ(query.value(2).toString(), u"X"_s);

    QString message;
    EXPECT_TRUE(raisesDatabaseError([&] { connection().execute(u"SELECT :P_C"_s, params); }, &message));
    // The whole message is compared, and it is the same on each backend, so it is the connection's
    // own text and not the driver's.
    EXPECT_EQ(message, u"Parameter 'P_C' not found"_s);
}

TEST_P(ConnectionTest, EscapesAreExpandedForTheConnectionsDriver)
{
    // Exactly one of the three blocks may survive; two would put two literals side by side and
    // break the statement. The last block also shows that the keywords and names may be in lower
    // case and that a block can list several drivers.
    EXPECT_EQ(scalar(u"SELECT {IF PG}'pg'{FI}{IF SQLite}'lite'{FI}{if mssql,ora}'odbc'{fi} AS W"_s).toString(),
              isSqlite() ? u"lite"_s : u"pg"_s);
}

TEST_P(ConnectionTest, ExecSQLReturnsTheRowsAffected)
{
    TableScope t(connection(), u"rows"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    for (int i = 1; i <= 3; ++i)
        exec(t.sql(u"INSERT INTO %1 VALUES (%2)"_s).arg(i));
    // The rows are 1, 2 and 3, so two match and become 12 and 13. A statement that matches nothing
    // returns 0 and is no error, and a DELETE without WHERE still reports its three rows.
    EXPECT_EQ(c.ExecSQL(t.sql(u"UPDATE %1 SET A = A + 10 WHERE A >= 2"_s)), 2);
    EXPECT_EQ(c.ExecSQL(t.sql(u"DELETE FROM %1 WHERE A > 100"_s)), 0);
    EXPECT_EQ(c.ExecSQL(t.sql(u"DELETE FROM %1"_s)), 3);
}

TEST_P(ConnectionTest, CommitKeepsWorkAndRollbackOrCloseDiscardsIt)
{
    TableScope t(connection(), u"tx"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    // A second connection is the witness: the writing connection sees its own uncommitted rows, so
    // its counts could not tell commit from rollback.
    const auto other = newConnection();

    ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
    EXPECT_TRUE(c.InTransaction());
    exec(t.sql(u"INSERT INTO %1 VALUES (1)"_s));
    // A second start is refused instead of being nested, and the refusal leaves the running
    // transaction intact: the Rollback after it still has something to end.
    EXPECT_TRUE(raisesDatabaseError([&] { c.StartTransaction(); }));
    ASSERT_TRUE(succeeds([&] { c.Rollback(); }));
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(countOn(*other, t.name()), 0);

    ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
    exec(t.sql(u"INSERT INTO %1 VALUES (2)"_s));
    ASSERT_TRUE(succeeds([&] { c.Commit(); }));
    EXPECT_EQ(countOn(*other, t.name()), 1);
    // With no transaction open, both calls are errors and not silent no-ops, so a commit or
    // rollback too many shows up at once.
    EXPECT_TRUE(raisesDatabaseError([&] { c.Commit(); }));
    EXPECT_TRUE(raisesDatabaseError([&] { c.Rollback(); }));

    ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
    exec(t.sql(u"INSERT INTO %1 VALUES (3)"_s));
    // Closing in the middle of a transaction discards its work. The count stays at 1, the row with
    // the value 2 committed before.
    c.Close();
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(countOn(*other, t.name()), 1);
}

TEST_P(ConnectionTest, ACommitTheDatabaseRefusesEndsTheTransaction)
{
    // A deferred reference is checked at COMMIT: the insert goes in, the
    // commit is refused. SQLite checks references only when asked to.
    if (isSqlite())
        exec(u"PRAGMA foreign_keys = ON"_s);
    // The parent comes first because the child's definition names it. Locals are destroyed in
    // reverse order, so the child's scope also ends before the table it refers to.
    TableScope parent(connection(), u"parent"_s, u"K INTEGER PRIMARY KEY"_s);
    TableScope child(connection(), u"child"_s,
                     u"K INTEGER REFERENCES "_s + parent.name() + u" (K) DEFERRABLE INITIALLY DEFERRED"_s);
    TADConnection &c = connection();
    const auto other = newConnection();

    ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
    exec(child.sql(u"INSERT INTO %1 VALUES (7)"_s));
    EXPECT_TRUE(raisesDatabaseError([&] { c.Commit(); }));
    // SQLite leaves the transaction open when a deferred reference makes COMMIT fail, while
    // PostgreSQL ends it. The connection has to roll back itself where needed so that both look
    // the same to the caller.
    EXPECT_FALSE(c.InTransaction());

    // Nothing of it stays open on the connection: the next transaction
    // starts and commits, and only its own row is there.
    ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
    exec(parent.sql(u"INSERT INTO %1 VALUES (1)"_s));
    ASSERT_TRUE(succeeds([&] { c.Commit(); }));
    EXPECT_EQ(countOn(*other, parent.name()), 1);
    EXPECT_EQ(countOn(*other, child.name()), 0);
    // Counted on the connection itself as well: a row still pending there would be invisible to
    // the other one and would pass the check before.
    EXPECT_EQ(countOn(c, child.name()), 0);
}

TEST_P(ConnectionTest, TransactionsStartAtTheirIsolationLevel)
{
    TADConnection &c = connection();
    if (isSqlite()) {
        // The write lock is taken at the start: a writer that does not wait
        // is refused before the transaction has written anything.
        TableScope t(c, u"iso"_s, u"A INTEGER"_s);
        // The busy timeout is set to 0 so that the second connection fails at once. With a waiting
        // time it would sit through the lock, and the test would be slow or, with an early
        // release, see no error.
        ConnectionSettings impatient = settings();
        impatient.options = u"QSQLITE_BUSY_TIMEOUT=0"_s;
        TADConnection other;
        other.setDriverName(driverId());
        other.setSettings(impatient);
        ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
        QString message;
        EXPECT_TRUE(raisesDatabaseError([&] { other.ExecSQL(t.sql(u"INSERT INTO %1 VALUES (1)"_s)); }, &message));
        EXPECT_TRUE(message.contains(u"locked"_s)) << message.toStdString();
        c.Rollback();
        // The very same insert passes after the rollback, so the lock was the only thing in its
        // way. The levels further down are PostgreSQL's, hence the return.
        EXPECT_TRUE(succeeds([&] { other.ExecSQL(t.sql(u"INSERT INTO %1 VALUES (1)"_s)); }));
        return;
    }
    const struct
    {
        TADTxIsolation isolation;
        QString level;
    } cases[] = {{xiUnspecified, u"read committed"_s},
                 {xiReadCommitted, u"read committed"_s},
                 {xiRepeatableRead, u"repeatable read"_s},
                 {xiSerializable, u"serializable"_s}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.level.toStdString());
        // The level has to be set before the start, because it goes into the text of BEGIN. The
        // query then runs inside the transaction and reports the level really in force; for
        // xiUnspecified that is the server's default, read committed.
        c.setIsolation(k.isolation);
        ASSERT_TRUE(succeeds([&] { c.StartTransaction(); }));
        EXPECT_EQ(scalar(u"SHOW transaction_isolation"_s).toString(), k.level);
        c.Commit();
    }
}

TEST_P(ConnectionTest, APostgreSQLSessionRunsInTheLocalTimeZone)
{
    // SQLite has no session time zone: its clock functions are UTC.
    if (isSqlite())
        return;
    // The test main pins TZ.
    EXPECT_EQ(scalar(u"SHOW TimeZone"_s).toString(), u"America/Bogota"_s);
}

TEST_P(ConnectionTest, APostgreSQLSessionKeepsTheServersNoticesToItself)
{
    if (isSqlite())
        return;
    // "NOTICE: relation … already exists, skipping" is no warning.
    EXPECT_EQ(scalar(u"SHOW client_min_messages"_s).toString(), u"warning"_s);
}

TEST_P(ConnectionTest, ErrorsCarryTheDriversTextButNeverThePassword)
{
    ConnectionSettings withPassword = settings();
    // The same word is also part of the table and database names below, so the driver's own
    // message is bound to contain it. That shows that the final text is masked, not only the
    // settings.
    withPassword.password = u"Zq7Secreto"_s;
    TADConnection c;
    c.setDriverName(driverId());
    c.setSettings(withPassword);

    QString message;
    ASSERT_TRUE(raisesDatabaseError([&] { c.ExecSQL(u"SELECT * FROM t_Zq7Secreto"_s); }, &message));
    // Case is ignored because PostgreSQL folds unquoted names to lower case and reports the table
    // that way; masking only the exact spelling would let it through. The eight asterisks do not
    // match the word's ten characters, so its length is not given away either.
    EXPECT_FALSE(message.contains(u"Zq7Secreto"_s, Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"t_********"_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(isSqlite() ? u"no such table"_s : u"does not exist"_s)) << message.toStdString();

    // A connection that cannot be made says why, still without the password.
    ConnectionSettings unreachable = withPassword;
    // SQLite would create a missing file and connect, so the path needs a folder that does not
    // exist. On PG a database name that is not there is enough.
    unreachable.database = isSqlite() ? u"/nonexistent-folder/Zq7Secreto.db"_s : u"no_db_Zq7Secreto"_s;
    TADConnection failing;
    failing.setName(u"DBGnLibre"_s);
    failing.setDriverName(driverId());
    failing.setSettings(unreachable);
    ASSERT_TRUE(raisesDatabaseError([&] { failing.Open(); }, &message));
    EXPECT_TRUE(message.startsWith(u"DBGnLibre: cannot connect to the database: "_s)) << message.toStdString();
    EXPECT_FALSE(message.contains(u"Zq7Secreto"_s, Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_FALSE(failing.Connected());
}

// ---- statements kept for reuse ---------------------------------------------

class StatementReuseTest : public ConnectionTest
{
protected:
    // The values of column A the statement selects for :LOW, read within a
    // reuse scope of their own.
    std::vector<int> valuesFrom(const QString &statement, int low)
    {
        // Each call opens a scope and ends it on return. A statement still counted afterwards has
        // therefore outlived its scope and belongs to the connection, ready for the next scope.
        TADConnection::StatementReuse reuse(connection());
        TParams params;
        params.CreateParam(ftInteger, u"LOW"_s, ptInput).setAsInteger(low);
        std::vector<int> values;
        for (const RecordValues &row : connection().selectRows(statement, params, u"no rows"_s).rows)
            values.push_back(row[0].toInteger());
        return values;
    }

    // What the connection keeps: one statement per text on SQLite, none
    // where the dialect prepares nothing for reuse.
    std::size_t kept(std::size_t onSqlite) const { return isSqlite() ? onSqlite : 0; }
};

TEST_P(StatementReuseTest, AKeptStatementSeesTheDataAsItIsAtEachRun)
{
    TableScope t(connection(), u"reuse"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    const auto other = newConnection();
    const QString select = t.sql(u"SELECT A FROM %1 WHERE A >= :LOW ORDER BY A"_s);
    exec(t.sql(u"INSERT INTO %1 VALUES (1)"_s));

    EXPECT_EQ(valuesFrom(select, 0), std::vector<int>({1}));
    EXPECT_EQ(c.reusedStatementCount(), kept(1));

    // Written by this connection and by another, and new values bound.
    exec(t.sql(u"INSERT INTO %1 VALUES (2)"_s));
    other->ExecSQL(t.sql(u"INSERT INTO %1 VALUES (3)"_s));
    // The text is the one already kept, yet both new rows must appear: a kept statement may hold
    // on to neither its old rows nor its old snapshot. The next line then binds 2 in place of 0,
    // and the value 1 must drop out.
    EXPECT_EQ(valuesFrom(select, 0), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(valuesFrom(select, 2), std::vector<int>({2, 3}));
    other->ExecSQL(t.sql(u"DELETE FROM %1 WHERE A = 2"_s));
    EXPECT_EQ(valuesFrom(select, 0), std::vector<int>({1, 3}));
    EXPECT_EQ(c.reusedStatementCount(), kept(1));

    // Outside a scope nothing is kept.
    c.selectRows(t.sql(u"SELECT A FROM %1"_s), TParams(), u"no rows"_s);
    // The last query has a text of its own, so had it been kept the count on SQLite would have
    // risen to 2.
    EXPECT_EQ(c.reusedStatementCount(), kept(1));
}

TEST_P(StatementReuseTest, AFailedStatementIsDroppedAndClosingDropsThemAll)
{
    TADConnection &c = connection();
    const auto other = newConnection();
    const QString table = testing_db::uniqueName(u"gone"_s);
    // The text stays the same to the end while the table under it is dropped, rebuilt and altered,
    // so each later run could meet a statement kept for an older layout.
    const QString select = u"SELECT A FROM "_s + table + u" WHERE A >= :LOW ORDER BY A"_s;
    other->ExecSQL(u"CREATE TABLE "_s + table + u" (A INTEGER)"_s);
    other->ExecSQL(u"INSERT INTO "_s + table + u" VALUES (7)"_s);
    EXPECT_EQ(valuesFrom(select, 0), std::vector<int>({7}));
    EXPECT_EQ(c.reusedStatementCount(), kept(1));

    other->ExecSQL(u"DROP TABLE "_s + table);
    EXPECT_TRUE(raisesDatabaseError([&] { valuesFrom(select, 0); }));
    // Zero on every backend: the failed statement must not stay, or the next run of this text
    // would start from one prepared against a table that is gone.
    EXPECT_EQ(c.reusedStatementCount(), 0u);

    // Made again with another layout: the text runs against the table as it is now.
    other->ExecSQL(u"CREATE TABLE "_s + table + u" (B INTEGER, A INTEGER)"_s);
    other->ExecSQL(u"INSERT INTO "_s + table + u" VALUES (1, 8)"_s);
    // A is now the second column and holds 8, while the new first column holds 1. Reading by the
    // old layout would not give 8.
    EXPECT_EQ(valuesFrom(select, 0), std::vector<int>({8}));
    other->ExecSQL(u"ALTER TABLE "_s + table + u" ADD COLUMN C INTEGER"_s);
    other->ExecSQL(u"INSERT INTO "_s + table + u" VALUES (2, 9, 0)"_s);
    EXPECT_EQ(valuesFrom(select, 0), std::vector<int>({8, 9}));
    EXPECT_EQ(c.reusedStatementCount(), kept(1));

    c.Close();
    EXPECT_EQ(c.reusedStatementCount(), 0u);
    // The closed connection opens again on this use and prepares the text anew. With 9 as the
    // lower bound only the last row is left, so the new value was bound as well.
    EXPECT_EQ(valuesFrom(select, 9), std::vector<int>({9}));
    other->ExecSQL(u"DROP TABLE "_s + table);
}

TEST_P(StatementReuseTest, AConnectionKeepsABoundedNumberOfStatements)
{
    TableScope t(connection(), u"bound"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    exec(t.sql(u"INSERT INTO %1 VALUES (5)"_s));
    // The number is part of the text, so each n makes a statement of its own; as a parameter it
    // would be one text kept once. The row holds 5, so text n must give 5 + n, and a mix-up
    // between statements shows.
    const auto text = [&t](std::size_t n) { return t.sql(u"SELECT A + %2 FROM %1 WHERE A >= :LOW"_s).arg(n); };
    // Six beyond the limit, so the connection has to give up statements while it goes on taking
    // new ones.
    const std::size_t texts = TADConnection::kMaxReusedStatements + 6;
    for (std::size_t n = 0; n < texts; ++n)
        EXPECT_EQ(valuesFrom(text(n), 0), std::vector<int>({5 + int(n)}));
    EXPECT_EQ(c.reusedStatementCount(), kept(TADConnection::kMaxReusedStatements));
    // The first ones made room for the last; they run as before.
    EXPECT_EQ(valuesFrom(text(0), 0), std::vector<int>({5}));
    // The row holds 5 and the bound is 6, so the right answer is nothing; a result left over from
    // the earlier run would show here.
    EXPECT_EQ(valuesFrom(text(texts - 1), 6), std::vector<int>());
    EXPECT_EQ(c.reusedStatementCount(), kept(TADConnection::kMaxReusedStatements));
}

// A text run again while its kept statement is still being read gets one of
// its own, and neither read disturbs the other.
TEST_P(StatementReuseTest, TheSameTextWithinOneReadGetsAStatementOfItsOwn)
{
    if (!isSqlite())
        GTEST_SKIP() << "PostgreSQL's driver reads one forward-only result at a time per connection";
    TableScope t(connection(), u"nest"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    for (int i = 1; i <= 3; ++i)
        exec(t.sql(u"INSERT INTO %1 VALUES (%2)"_s).arg(i));
    const QString select = t.sql(u"SELECT A FROM %1 WHERE A >= :LOW ORDER BY A"_s);

    TADConnection::StatementReuse reuse(c);
    TParams all;
    all.CreateParam(ftInteger, u"LOW"_s, ptInput).setAsInteger(0);
    // This read holds the kept statement for the whole loop. If the query inside took the same
    // one, binding its own LOW would reset this read and the loop would lose its place.
    QSqlQuery outer = c.execute(select, all);
    std::vector<int> outerValues;
    std::vector<std::vector<int>> innerValues;
    while (outer.next()) {
        outerValues.push_back(outer.value(0).toInt());
        TParams from;
        // The bound follows the outer row, so the inner reads shrink: {1, 2, 3}, then {2, 3}, then
        // {3}. Both lists are checked at the end because the disturbance could go either way.
        from.CreateParam(ftInteger, u"LOW"_s, ptInput).setAsInteger(outer.value(0).toInt());
        std::vector<int> inner;
        for (const RecordValues &row : c.selectRows(select, from, u"no rows"_s).rows)
            inner.push_back(row[0].toInteger());
        innerValues.push_back(inner);
    }
    EXPECT_EQ(outerValues, std::vector<int>({1, 2, 3}));
    EXPECT_EQ(innerValues, (std::vector<std::vector<int>>{{1, 2, 3}, {2, 3}, {3}}));
}

// The scope's end ends the reads it began: a read left half-way would hold
// its snapshot on SQLite, and the connection would not see later writes.
TEST_P(StatementReuseTest, TheScopesEndEndsAReadLeftHalfWay)
{
    TableScope t(connection(), u"half"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    const auto other = newConnection();
    for (int i = 1; i <= 3; ++i)
        exec(t.sql(u"INSERT INTO %1 VALUES (%2)"_s).arg(i));
    {
        TADConnection::StatementReuse reuse(c);
        QSqlQuery query = c.execute(t.sql(u"SELECT A FROM %1 ORDER BY A"_s), TParams());
        // Only the first of three rows is fetched, so the read is still under way when the scope
        // closes, although the query object would not have finished it by itself.
        ASSERT_TRUE(query.next());
    }
    other->ExecSQL(t.sql(u"INSERT INTO %1 VALUES (4)"_s));
    EXPECT_EQ(countOn(c, t.name()), 4);
    // And the kept statement runs again from its start.
    TADConnection::StatementReuse reuse(c);
    // The first value must be 1 again; going on from the read left half-way would give 2.
    QSqlQuery again = c.execute(t.sql(u"SELECT A FROM %1 ORDER BY A"_s), TParams());
    ASSERT_TRUE(again.next());
    EXPECT_EQ(again.value(0).toInt(), 1);
}

TEST_P(StatementReuseTest, AScopeThatRefusesWritesRunsNoWrite)
{
    if (!isSqlite())
        GTEST_SKIP() << "PostgreSQL refuses them itself in a READ ONLY transaction";
    TableScope t(connection(), u"refuse"_s, u"A INTEGER"_s);
    TADConnection &c = connection();
    exec(t.sql(u"INSERT INTO %1 VALUES (1)"_s));
    const QString insert = t.sql(u"INSERT INTO %1 VALUES (:A)"_s);
    TParams two;
    two.CreateParam(ftInteger, u"A"_s, ptInput).setAsInteger(2);
    {
        TADConnection::StatementReuse readOnly(c, TADConnection::StatementReuse::Writes::Refused);
        QString message;
        // Tried twice, since a first refusal must not leave behind a statement that a second run
        // could execute.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_TRUE(raisesDatabaseError([&] { c.ExecSQL(insert, two); }, &message));
            EXPECT_EQ(message, u"attempt to write a readonly database"_s);
        }
        EXPECT_TRUE(raisesDatabaseError([&] { c.ExecSQL(t.sql(u"DELETE FROM %1"_s)); }));
        EXPECT_TRUE(raisesDatabaseError([&] { c.ExecSQL(t.sql(u"DROP TABLE %1"_s)); }));
        EXPECT_EQ(countOn(c, t.name()), 1);
        // Transaction control and reads pass.
        ASSERT_TRUE(succeeds([&] { c.executePositional(u"BEGIN DEFERRED"_s, {}); }));
        EXPECT_EQ(countOn(c, t.name()), 1);
        ASSERT_TRUE(succeeds([&] { c.executePositional(u"COMMIT"_s, {}); }));
    }
    // The same statement writes once the scope is over.
    EXPECT_EQ(c.ExecSQL(insert, two), 1);
    {
        TADConnection::StatementReuse reuse(c);
        // A scope made without the second argument allows writes, so the refusal belonged to the
        // earlier scope and not to the kept text. With the first row and the insert before, that
        // makes three.
        EXPECT_EQ(c.ExecSQL(insert, two), 1);
    }
    EXPECT_EQ(countOn(c, t.name()), 3);
}

TEST_P(ConnectionTest, ATransactionScopeCommitsOrRollsBackOnlyWhatItStarted)
{
    exec(u"CREATE TABLE TX_SCOPE (N INTEGER NOT NULL)"_s);
    TADConnection &c = connection();
    {
        // With no transaction open, the scope starts one and owns it. Its commit ends that
        // transaction at once, before the scope closes, and the destructor must then have nothing
        // left to undo.
        TransactionScope transaction(c);
        EXPECT_TRUE(transaction.ownsTransaction());
        c.ExecSQL(u"INSERT INTO TX_SCOPE VALUES (1)"_s);
        transaction.commit();
        EXPECT_FALSE(c.InTransaction());
    }
    // The exception leaves the scope without a commit, so the destructor rolls back while the
    // exception passes on to the caller. The count stays at 1, and the row with the value 2 is
    // gone.
    EXPECT_THROW(
        {
            TransactionScope transaction(c);
            c.ExecSQL(u"INSERT INTO TX_SCOPE VALUES (2)"_s);
            throw rtl::Exception(u"a mitad"_s);
        },
        rtl::Exception);
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(countOn(c, u"TX_SCOPE"_s), 1);

    // Inside the caller's transaction the scope neither commits nor rolls back.
    c.StartTransaction();
    {
        TransactionScope transaction(c);
        EXPECT_FALSE(transaction.ownsTransaction());
        c.ExecSQL(u"INSERT INTO TX_SCOPE VALUES (3)"_s);
    }
    {
        TransactionScope transaction(c);
        // In a scope that only joined the caller's transaction, commit does nothing. Had it really
        // committed, the rollback below would find no transaction, and the row with the value 3
        // would make the count 2.
        transaction.commit();
    }
    EXPECT_TRUE(c.InTransaction());
    c.Rollback();
    EXPECT_EQ(countOn(c, u"TX_SCOPE"_s), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest, testing_db::allBackends(), testing_db::backendParamName);
// Needed although the fixture derives from ConnectionTest: parameterized tests are instantiated by
// the name of their suite, so without this line the reuse tests would not run. The base suite's
// tests are not repeated here either.
INSTANTIATE_TEST_SUITE_P(Backends, StatementReuseTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
