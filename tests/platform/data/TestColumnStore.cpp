// The column store against rows kept whole: every cell as stored, inserts and erases, packed widths, the bit vector.
#include "platform/data/ColumnStore.h"
#include "platform/data/BitVector.h"
#include "platform/data/DataTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;
using data::ColumnStore;
using data::RecordValues;
using variant::Variant;

namespace {

// The type code and the value, so that a cell read back as another type of
// the same number fails.
void expectSame(const Variant &actual, const Variant &expected)
{
    EXPECT_EQ(actual.vType(), expected.vType());
    // Arrays are compared by type code only, so a test that cares about their contents has to look
    // further, as the first one does with arrayLength.
    if (!expected.isArray()) {
        EXPECT_TRUE(actual == expected) << actual.toString().toStdString();
    }
}

} // namespace

TEST(ColumnStore, EveryCellReadsBackAsItWasStored)
{
    // Each column's first value fixes its kind (numbers or texts); the later
    // rows mix in other types of either kind, Null, Empty and an array.
    const std::vector<RecordValues> rows{
        {Variant(std::int16_t(7)), Variant(u"Ana"_s), Variant::fromDate(46000.25), Variant::fromCurrencyUnits(12345),
         Variant(true), Variant(1.5f), Variant::Null()},
        {Variant(std::int64_t(70000)), Variant::fromOleStr(u"Óscar"_s), Variant::Null(), Variant(2.5), Variant(false),
         Variant(-0.0), Variant(std::uint8_t(200))},
        {Variant::Null(), Variant(), Variant(std::int32_t(3)), Variant::fromCurrencyUnits(-1),
         variant::VarArrayOf({Variant(1), Variant(u"x"_s)}), Variant(std::numeric_limits<float>::max()),
         Variant(std::uint32_t(4000000000U))},
        {Variant(std::int16_t(-32768)), Variant(QString()), Variant::fromDate(-693593.0), Variant::Null(),
         Variant::Null(), Variant(1e300), Variant(std::uint16_t(65535))},
    };
    ColumnStore store;
    store.reset(7);
    for (const RecordValues &row : rows)
        store.append(row);
    ASSERT_EQ(store.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < 7; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            expectSame(store.value(r, c), rows[r][c]);
        }
    }
    EXPECT_EQ(store.value(2, 4).arrayLength(), 2);
}

TEST(ColumnStore, InsertEraseAndAssignKeepOtherRowsInPlace)
{
    ColumnStore store;
    store.reset(2);
    store.append({Variant(std::int32_t(1)), Variant(u"a"_s)});
    store.append({Variant(std::int64_t(2)), Variant()}); // another ordinal; Empty kept aside
    store.append({Variant(std::int32_t(3)), Variant(u"c"_s)});
    store.append({Variant(u"four"_s)}); // the second missing: Null

    store.insert(1, {Variant(std::int32_t(10)), Variant(std::int32_t(11))});
    store.erase(0);
    // Now: 10/11, 2/Empty, 3/"c", "four"/Null.
    expectSame(store.value(0, 0), Variant(std::int32_t(10)));
    expectSame(store.value(0, 1), Variant(std::int32_t(11)));
    expectSame(store.value(1, 0), Variant(std::int64_t(2)));
    expectSame(store.value(1, 1), Variant());
    expectSame(store.value(2, 1), Variant(u"c"_s));
    expectSame(store.value(3, 0), Variant(u"four"_s));
    expectSame(store.value(3, 1), Variant::Null());

    // Overwriting a cell kept aside with a typed one and back.
    store.assign(1, {Variant(std::int32_t(20)), Variant(u"b"_s)});
    store.assign(2, {Variant(1.25), Variant::Null()});
    expectSame(store.value(1, 0), Variant(std::int32_t(20)));
    expectSame(store.value(1, 1), Variant(u"b"_s));
    expectSame(store.value(2, 0), Variant(1.25));
    expectSame(store.value(2, 1), Variant::Null());
    expectSame(store.value(3, 0), Variant(u"four"_s));

    store.erase(3);
    store.erase(0);
    ASSERT_EQ(store.size(), 2U);
    expectSame(store.value(0, 0), Variant(std::int32_t(20)));
    expectSame(store.value(1, 0), Variant(1.25));
}

// Random inserts, erases, writes and appends against rows kept whole: the
// bits shift across words, texts are rewritten shorter and longer (so the
// text buffer compacts), and every cell keeps its type code.
TEST(ColumnStore, AgreesWithRowsKeptWholeThroughRandomChanges)
{
    // The entries are also addressed by position through usual below, so a new one belongs at the
    // end. The text with a lone surrogate is not valid UTF-16 and survives only if the store keeps
    // the code units as they are.
    const std::vector<Variant> pool{
        Variant::Null(),
        Variant(),
        Variant(std::int16_t(-32768)),
        Variant(std::int16_t(12)),
        Variant(std::int8_t(-128)),
        Variant(std::uint8_t(255)),
        Variant(std::uint16_t(65535)),
        Variant(std::int32_t(std::numeric_limits<std::int32_t>::min())),
        Variant(std::uint32_t(4000000000U)),
        Variant(std::int64_t(std::numeric_limits<std::int64_t>::min())),
        Variant(std::uint64_t(std::numeric_limits<std::uint64_t>::max())),
        Variant(true),
        Variant(false),
        Variant::fromCurrencyUnits(-99999999999),
        Variant(-0.0),
        Variant(0.1f),
        Variant::fromDate(46000.5),
        Variant(QString()),
        Variant(u"a"_s),
        Variant(QString(300, u'x')),
        Variant(u"\xD800 lone"_s),
        Variant::fromOleStr(u"Óscar"_s),
        variant::VarArrayOf({Variant(1), Variant(u"x"_s)}),
    };
    constexpr std::size_t kColumns = 4;
    // A fixed seed gives the same sequence of changes on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245U + 12345U;
        // The unsigned product wraps at 32 bits, which is well defined. The lowest bits of such a
        // generator repeat after short periods, so the low eight are dropped before the remainder
        // is taken.
        return (seed >> 8) % bound;
    };
    // Each column mostly holds one type, as a database column does.
    const std::size_t usual[kColumns] = {3, 19, 16, 13};
    const auto pick = [&](std::size_t column) {
        // One pick in four comes from the whole pool, which mixes foreign types, Null and arrays
        // into a column that otherwise keeps to its usual value.
        return next(4) == 0 ? pool[next(static_cast<std::uint32_t>(pool.size()))] : pool[usual[column]];
    };
    const auto randomRow = [&] {
        RecordValues row;
        for (std::size_t c = 0; c < kColumns; ++c)
            row.push_back(pick(c));
        return row;
    };

    ColumnStore store;
    store.reset(kColumns);
    std::vector<RecordValues> model;
    const auto check = [&] {
        ASSERT_EQ(store.size(), model.size());
        for (std::size_t r = 0; r < model.size(); ++r) {
            for (std::size_t c = 0; c < kColumns; ++c) {
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
                expectSame(store.value(r, c), model[r][c]);
                // Stops at the first wrong cell; otherwise one misplaced row could report
                // thousands of cells after it. The assertion leaves only this lambda, not the
                // test.
                ASSERT_FALSE(testing::Test::HasFailure());
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t op = next(10);
        // Out of ten draws, four append, two insert, one erases, two assign a row and one sets a
        // single cell. An empty model always appends, because the other branches need an existing
        // row or a nonzero bound. Additions outnumber erasures six to one, so the store keeps
        // growing.
        if (op < 4 || model.empty()) {
            model.push_back(randomRow());
            store.append(model.back());
        } else if (op < 6) {
            // The bound is one more than the size because inserting at the very end is allowed.
            const std::size_t at = next(static_cast<std::uint32_t>(model.size() + 1));
            RecordValues row = randomRow();
            store.insert(at, row);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), row);
        } else if (op < 7) {
            const std::size_t at = next(static_cast<std::uint32_t>(model.size()));
            store.erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op < 9) {
            const std::size_t at = next(static_cast<std::uint32_t>(model.size()));
            RecordValues row = randomRow();
            store.assign(at, row);
            model[at] = row;
        } else {
            const std::size_t at = next(static_cast<std::uint32_t>(model.size()));
            const std::size_t column = next(kColumns);
            const Variant value = pick(column);
            store.set(at, column, value);
            model[at][column] = value;
        }
        // A full comparison costs time in proportion to the rows, so it runs on every 250th step;
        // the check after the loop covers the last stretch.
        if (step % 250 == 0)
            check();
    }
    check();
    // Squeezing may rearrange the memory but not the contents, so the same check runs before and
    // after it.
    store.squeeze();
    check();
}

TEST(ColumnStore, PacksValuesAtTheirWidth)
{
    // 10 000 rows of a smallint and a 10-character text take about 2 and
    // 20 + 8 bytes a row, not a variant each.
    ColumnStore store;
    store.reset(2);
    for (int r = 0; r < 10000; ++r)
        store.append({Variant(std::int16_t(r)), Variant(u"%1"_s.arg(r, 10, 10, QChar(u'0')))});
    // Squeezing comes before measuring so that room reserved for growth does not count. The limit
    // is 10000 * 30 + 4096 = 304096 bytes, where 4096 leaves some slack for the store's fixed
    // costs.
    store.squeeze();
    EXPECT_LT(store.memoryBytes(), std::size_t(10000 * (2 + 20 + 8) + 4096));
    expectSame(store.value(9999, 0), Variant(std::int16_t(9999)));
    expectSame(store.value(9999, 1), Variant(u"0000009999"_s));
}

TEST(ColumnStore, ColumnsFilledOneByOneMustAgreeInLength)
{
    ColumnStore store;
    store.reset(2);
    store.column(0).pushBits(variant::varInteger, static_cast<std::uint64_t>(-5));
    store.column(1).pushText(variant::varUString, u"x");
    store.commitRows();
    ASSERT_EQ(store.size(), 1U);
    expectSame(store.value(0, 0), Variant(std::int32_t(-5)));
    expectSame(store.value(0, 1), Variant(u"x"_s));
    store.column(0).pushNull();
    EXPECT_THROW(store.commitRows(), data::EDatabaseError);
}

// The bits of a column against a plain vector, across the edges of words.
TEST(BitVector, InsertAndEraseMoveTheBitsAcrossWords)
{
    data::BitVector bits;
    std::vector<bool> model;
    for (std::size_t i = 0; i < 130; ++i) {
        bits.pushBack(i % 3 == 0);
        model.push_back(i % 3 == 0);
    }
    const auto same = [&] {
        ASSERT_EQ(bits.size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(bits.test(i), model[i]) << "bit " << i;
    };
    for (const std::size_t at : {std::size_t(0), std::size_t(63), std::size_t(64), std::size_t(127), model.size()}) {
        SCOPED_TRACE(at);
        bits.insert(at);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), false);
        same();
        bits.set(at, true);
        model[at] = true;
        same();
    }
    for (const std::size_t at :
         {model.size() - 1, std::size_t(128), std::size_t(64), std::size_t(63), std::size_t(0)}) {
        SCOPED_TRACE(at);
        bits.erase(at);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        same();
    }
    // Down to a whole number of words: the last word goes with its last bit.
    while (model.size() > 64) {
        bits.erase(bits.size() - 1);
        model.pop_back();
    }
    same();
}
