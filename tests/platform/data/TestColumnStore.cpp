#include "platform/data/ColumnStore.h"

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
        {Variant(std::int64_t(70000)), Variant::fromOleStr(u"Óscar"_s), Variant::Null(), Variant(2.5),
         Variant(false), Variant(-0.0), Variant(std::uint8_t(200))},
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
    store.append({Variant(std::int64_t(2)), Variant()});  // another ordinal; Empty kept aside
    store.append({Variant(std::int32_t(3)), Variant(u"c"_s)});
    store.append({Variant(u"four"_s)});                   // the second missing: Null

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
