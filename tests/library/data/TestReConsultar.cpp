// ReConsultar on an in-memory dataset: reopened only when a value changed or when forced, bindings and refusals.
#include "library/UGnLibre.h"
#include "platform/rtl/Exceptions.h"

#include "tests/common/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using data::TFieldDef;
using variant::Variant;

namespace {

// A client dataset whose provider answers in the test: one row per call
// of `rows`, and it counts how often it was asked.
class CountingDataSet : public data::TClientDataSet
{
public:
    // Tests compare this count before and after a call: if it has not moved, the rows already held
    // were kept and nothing was reopened.
    int fetches = 0;
    // Read at the moment of each fetch, so a test can change it between openings; 0 gives an empty
    // result.
    int rows = 3;

protected:
    data::DataPacket fetchDataPacket() override
    {
        // Counted on every fetch, including one that returns no rows, so an empty answer still
        // shows as an execution.
        ++fetches;
        data::DataPacket packet;
        TFieldDef id;
        id.name = u"ID"_s;
        id.dataType = data::ftInteger;
        packet.fields.push_back(id);
        // IDs run from 1 to the row count, so the default gives 1, 2 and 3. With 0 the loop adds
        // nothing, but the packet still declares its ID field.
        for (int i = 1; i <= rows; ++i)
            packet.rows.push_back({Variant(std::int32_t(i))});
        return packet;
    }
};

class ReConsultarTest : public ::testing::Test
{
protected:
    ReConsultarTest()
    {
        qputenv("ZELMAR_HOME", QFile::encodeName(m_home.path()));
        query.setName(u"QryNmEmple"_s);
        // ReConsultar matches values to parameters by position, so this order matters: the first
        // value of a list goes to cod_empr and the second to FechaIni.
        query.Params().CreateParam(data::ftSmallint, u"cod_empr"_s, data::ptInput);
        query.Params().CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput);
    }

    const data::TParam &param(int i) const { return query.Params().Items(i); }

    // Declared first and therefore destroyed last: the folder is removed only after the library
    // module and the dataset are gone.
    QTemporaryDir m_home;
    TDtmGnLibre lib;
    CountingDataSet query;
    const rtl::TDateTime day = rtl::EncodeDate(2024, 3, 1);
};

TEST_F(ReConsultarTest, UnchangedValuesOnAnOpenDatasetOnlyReturnToTheFirstRow)
{
    // The dataset starts closed and its parameters unbound, so this first call has to fetch.
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});
    ASSERT_EQ(query.fetches, 1);
    // Moves off the first row; without this step the return to row 1 checked below could not be
    // told from a cursor that never moved.
    query.Next();
    ASSERT_EQ(query.RecNo(), 2);

    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});
    EXPECT_EQ(query.fetches, 1);
    EXPECT_EQ(query.RecNo(), 1);

    // The same values as other variant types still compare equal.
    lib.ReConsultar(query, {Variant(1.0), Variant(day)});
    EXPECT_EQ(query.fetches, 1);
}

TEST_F(ReConsultarTest, ChangedValueForcedOrClosedReExecutes)
{
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});
    // Only the first value differs, 2 instead of 1. One changed value is enough for a second
    // fetch, and the parameter must then hold the new value.
    lib.ReConsultar(query, {Variant(std::int32_t(2)), Variant::fromDate(day)});
    EXPECT_EQ(query.fetches, 2);
    EXPECT_EQ(param(0).Value().toInteger(), 2);

    // The third argument forces execution although both values match. The next call passes false
    // explicitly and behaves as if the argument had been left out, so the count stays at 3.
    lib.ReConsultar(query, {Variant(std::int32_t(2)), Variant::fromDate(day)}, true);
    EXPECT_EQ(query.fetches, 3);
    lib.ReConsultar(query, {Variant(std::int32_t(2)), Variant::fromDate(day)}, false);
    EXPECT_EQ(query.fetches, 3);

    // Matching values save a fetch only while the dataset is open. Once it is closed, the same two
    // values fetch a fourth time and open it again.
    query.Close();
    lib.ReConsultar(query, {Variant(std::int32_t(2)), Variant::fromDate(day)});
    EXPECT_EQ(query.fetches, 4);
    EXPECT_TRUE(query.Active());
}

TEST_F(ReConsultarTest, NullAndEmptyValuesKeepTheParameterAndAlwaysReExecute)
{
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});
    // Null does not overwrite FechaIni: the date bound by the first call stays and is used for the
    // execution. Null is not taken as "unchanged" either, so the count goes from 1 to 2.
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::Null()});
    EXPECT_EQ(query.fetches, 2);
    EXPECT_EQ(param(1).Value().toDate(), day);

    // A default-constructed Variant is empty rather than Null, and is treated the same way:
    // cod_empr keeps its 1 and the query runs again.
    lib.ReConsultar(query, {Variant(), Variant::fromDate(day)});
    EXPECT_EQ(query.fetches, 3);
    EXPECT_EQ(param(0).Value().toInteger(), 1);

    // No values at all: re-executed with the parameters as they stand.
    lib.ReConsultar(query, {});
    EXPECT_EQ(query.fetches, 4);
}

TEST_F(ReConsultarTest, MissingParameterIsNamedByPositionAndDatasetStaysClosed)
{
    // Each row leaves an input parameter of a new dataset without a value. The first two bind
    // cod_empr but not FechaIni, so the message names parameter 2; the empty list binds nothing,
    // so the search stops at parameter 1.
    const struct
    {
        const char *name;
        variant::VariantArray values;
    } rows[] = {
        {"fewer_values", {Variant(std::int32_t(1))}},
        {"null_never_bound", {Variant(std::int32_t(1)), Variant::Null()}},
        {"empty_list", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new dataset for each row, because parameters keep their values between calls: a date
        // bound earlier would hide the missing one.
        CountingDataSet fresh;
        fresh.setName(u"QryNmEmple"_s);
        fresh.Params().CreateParam(data::ftSmallint, u"cod_empr"_s, data::ptInput);
        fresh.Params().CreateParam(data::ftDateTime, u"FechaIni"_s, data::ptInput);
        try {
            lib.ReConsultar(fresh, row.values);
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception &e) {
            // Positions in the message count from 1, while Items() counts from 0.
            const QString expected = row.values.empty()
                ? u"No se ha asignado el parámetro 1 de la consulta QryNmEmple"_s
                : u"No se ha asignado el parámetro 2 de la consulta QryNmEmple"_s;
            EXPECT_EQ(e.Message(), expected);
        }
        // The refusal comes before any opening, so the provider has not been asked even once.
        EXPECT_FALSE(fresh.Active());
        EXPECT_EQ(fresh.fetches, 0);
    }
}

TEST_F(ReConsultarTest, OnlyInputParametersMustHaveAValue)
{
    // These two take positions 3 and 4 and receive no value. The call below passes just two values
    // and must still open the dataset, so the check has to pass over output and result parameters.
    query.Params().CreateParam(data::ftInteger, u"Salida"_s, data::ptOutput);
    query.Params().CreateParam(data::ftInteger, u"Resultado"_s, data::ptResult);
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});
    EXPECT_TRUE(query.Active());
}

TEST_F(ReConsultarTest, BindingByDeclaredType)
{
    CountingDataSet q;
    q.setName(u"QryNmCvcon"_s);
    q.Params().CreateParam(data::ftString, u"P_COD_EMPR"_s, data::ptInput);
    q.Params().CreateParam(data::ftSmallint, u"P_SMALL"_s, data::ptInput);
    q.Params().CreateParam(data::ftDateTime, u"P_FECHA"_s, data::ptInput);
    q.Params().CreateParam(data::ftUnknown, u"P_SIN_TIPO"_s, data::ptInput);
    q.Params().CreateParam(data::ftFloat, u"P_FLOAT"_s, data::ptInput);
    q.Params().CreateParam(data::ftUnknown, u"P_BOOL"_s, data::ptInput);

    // Values pair with the parameters above by position. Where a type is declared the value is
    // converted to it; where it is ftUnknown the parameter takes its type from the value.
    lib.ReConsultar(q,
                    {Variant(std::int32_t(1)), Variant(std::int32_t(40000)), Variant::fromDate(day),
                     Variant::fromDate(day), Variant(u"12.5"_s), Variant(true)});

    EXPECT_EQ(q.Params().Items(0).Value().vType(), variant::varUString);
    EXPECT_EQ(q.Params().Items(0).AsString(), u"1"_s);
    // 40000 does not fit a signed 16-bit integer; its low sixteen bits read as 40000 - 65536 =
    // -25536.
    EXPECT_EQ(q.Params().Items(1).Value().toInteger(), -25536);
    EXPECT_EQ(q.Params().Items(2).DataType(), data::ftDateTime);
    EXPECT_EQ(q.Params().Items(2).AsDateTime(), day);
    // Declared without a type, this parameter becomes a date-time because its value is a date; the
    // boolean in the last position works the same way.
    EXPECT_EQ(q.Params().Items(3).DataType(), data::ftDateTime);
    EXPECT_EQ(q.Params().Items(4).AsFloat(), 12.5);
    EXPECT_EQ(q.Params().Items(5).DataType(), data::ftBoolean);
}

TEST_F(ReConsultarTest, BadValuesRaiseAndLeaveTheDatasetClosed)
{
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});

    // "abc" cannot become a small integer. The dataset was open from the call above, so a failed
    // conversion leaves it closed instead of still showing the old rows.
    EXPECT_THROW(lib.ReConsultar(query, {Variant(u"abc"_s), Variant::fromDate(day)}), rtl::EVariantTypeCastError);
    EXPECT_FALSE(query.Active());

    // The third value has no parameter to go to. The dataset is already closed here, so the call
    // goes to binding without comparing values first.
    EXPECT_THROW(lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day), Variant(std::int32_t(3))}),
                 rtl::EIndexOutOfRange);
    EXPECT_FALSE(query.Active());

    // Empty or Null values beyond the last parameter are harmless.
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day), Variant::Null(), Variant()});
    EXPECT_TRUE(query.Active());

    // An open dataset whose values all match reaches the extra value in the
    // comparison and is left alone.
    const int fetches = query.fetches;
    EXPECT_THROW(lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day), Variant(std::int32_t(3))}),
                 rtl::EIndexOutOfRange);
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.fetches, fetches);
}

TEST_F(ReConsultarTest, EmptyResultStaysOpen)
{
    // Set before the first opening, because the count is read during the fetch. An empty result is
    // different from a closed dataset, hence the two separate checks.
    query.rows = 0;
    lib.ReConsultar(query, {Variant(std::int32_t(1)), Variant::fromDate(day)});
    EXPECT_TRUE(query.Active());
    EXPECT_TRUE(query.IsEmpty());
}

} // namespace
