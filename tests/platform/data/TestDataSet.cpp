// The dataset protocol on an in-memory dataset: navigation, locate, filters, editing, persistent and calculated fields.
#include "platform/data/DataSet.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace data;
using variant::Variant;
using variant::VarArrayOf;

namespace {

// A dataset over fixed rows that records what Post and Delete send.
class FixedDataSet : public TDataSet
{
public:
    // The name is what the expected messages start with, as in "QryX: Field 'NOPE' not found", so
    // changing it breaks those string comparisons.
    FixedDataSet() { setName(u"QryX"_s); }

    // Replaces the columns and rows together. Call it before Open, because InternalOpen is what
    // hands the stored result set over. Posted changes are not written back to it, so opening
    // again would start from these rows.
    void setSource(std::vector<TFieldDef> fields, std::vector<RecordValues> rows)
    {
        m_source = ResultSet{std::move(fields), std::move(rows)};
    }

    // Changes in the order they were accepted. A refused one is absent, because
    // InternalApplyChange throws before it reaches the push.
    std::vector<RecordChange> applied;
    // While true, both Post and Delete fail with an EDatabaseError, which lets a test see what the
    // dataset keeps after a failed write.
    bool refuse = false;

protected:
    // Returns a copy, so edits made by the open dataset cannot alter m_source.
    ResultSet InternalOpen() override { return m_source; }
    void InternalApplyChange(RecordChange &change) override
    {
        // The check has to come before the push: a test that counts the entries in applied relies
        // on refused changes leaving no trace.
        if (refuse)
            throw EDatabaseError(u"refused by the store"_s);
        applied.push_back(change);
    }

private:
    ResultSet m_source;
};

// Builds the smallest useful definition. The remaining members keep their TFieldDef defaults, and
// tests that need a label, a required flag or a calculated kind set them on the returned value.
TFieldDef def(const QString &name, TFieldType type, int size = 0)
{
    TFieldDef d;
    d.name = name;
    d.dataType = type;
    d.size = size;
    return d;
}

// ID integer, TIP string 1, NOM string 20: the rows 1..count with TIP
// alternating A/B and NOM "n<ID>".
void fillNumbered(FixedDataSet &ds, int count)
{
    std::vector<RecordValues> rows;
    // Odd numbers get A, so a count of 3 gives (1, A, n1), (2, B, n2) and (3, A, n3). A count of 0
    // leaves the columns without rows, which the empty-dataset tests use.
    for (int i = 1; i <= count; ++i)
        rows.push_back({Variant(i), Variant(i % 2 == 1 ? u"A"_s : u"B"_s), Variant(u"n"_s + QString::number(i))});
    // The column order matters to callers that use positions: index 0 is ID, 1 is TIP and 2 is NOM
    // in valueAt and in the values of a recorded change.
    ds.setSource({def(u"ID"_s, ftInteger), def(u"TIP"_s, ftString, 1), def(u"NOM"_s, ftString, 20)}, rows);
}

// Collects the IDs by moving the real cursor, so it ends on the last visible record with Eof set.
// Check the current record before calling it. With an edit pending, the first move also posts or
// drops that edit.
std::vector<int> visibleIds(TDataSet &ds)
{
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next())
        ids.push_back(ds.FieldByName(u"ID"_s).AsInteger());
    return ids;
}

// Turns a thrown rtl::Exception into its text so that it can be compared directly. Other exception
// types pass through and fail the test.
std::string messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const rtl::Exception &e) {
        return e.Message().toStdString();
    }
    // Returned when nothing was thrown, so a missing error shows up as a readable mismatch instead
    // of an empty string.
    return "(no error)";
}

TEST(DataSetNavigation, MovesAndFlags)
{
    // One scenario: open a dataset of the given number of rows, play the moves letter by letter,
    // then compare position and flags.
    struct Row
    {
        const char *name;
        int rows;
        const char *moves; // F first, L last, N next, P prior, 2 RecNo := 2
        int recNo;
        bool bof;
        bool eof;
    };
    // Record numbers start at 1, and 0 means there is no record. Eof is set by trying to go past
    // the last record or by Last, not by merely standing there: with one row it is false after
    // opening. With three rows, "NNN" goes 1 to 2 to 3, and the third Next stays on 3 and raises
    // Eof. In "LP", Prior moves back to 2 and clears both flags.
    const Row table[] = {
        {"empty_after_open", 0, "", 0, true, true},
        {"empty_every_move", 0, "FNLP", 0, true, true},
        {"one_after_open", 1, "", 1, true, false},
        {"one_next_is_eof", 1, "N", 1, false, true},
        {"one_prior_from_eof_is_bof", 1, "NP", 1, true, false},
        {"many_next_to_the_end", 3, "NNN", 3, false, true},
        {"many_next_beyond_the_end", 3, "NNNNN", 3, false, true},
        {"many_last_is_eof", 3, "L", 3, false, true},
        {"many_last_then_prior", 3, "LP", 2, false, false},
        {"many_prior_on_first", 3, "P", 1, true, false},
        {"many_first_after_last", 3, "LF", 1, true, false},
        {"many_recno", 3, "2", 2, false, false},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        // A fresh dataset for each row keeps flags and position from leaking between scenarios.
        FixedDataSet ds;
        fillNumbered(ds, row.rows);
        ds.Open();
        EXPECT_EQ(ds.RecordCount(), row.rows);
        EXPECT_EQ(ds.IsEmpty(), row.rows == 0);
        for (const char *m = row.moves; *m != '\0'; ++m) {
            switch (*m) {
            case 'F':
                ds.First();
                break;
            case 'L':
                ds.Last();
                break;
            case 'N':
                ds.Next();
                break;
            case 'P':
                ds.Prior();
                break;
            case '2':
                ds.setRecNo(2);
                break;
            }
        }
        EXPECT_EQ(ds.RecNo(), row.recNo);
        EXPECT_EQ(ds.Bof(), row.bof);
        EXPECT_EQ(ds.Eof(), row.eof);
        // The rows are numbered from 1, so the ID equals the record number. The lower-case name
        // also checks that field lookup ignores case. On an empty dataset the field still exists
        // and reads as Null.
        if (row.recNo > 0)
            EXPECT_EQ(ds.FieldByName(u"id"_s).AsInteger(), row.recNo);
        else
            EXPECT_TRUE(ds.FieldByName(u"ID"_s).IsNull());
    }
}

TEST(DataSetNavigation, LoopReadsEveryRecordOnceAndCloseDropsFields)
{
    FixedDataSet ds;
    fillNumbered(ds, 4);
    ds.Open();
    EXPECT_EQ(visibleIds(ds), (std::vector<int>{1, 2, 3, 4}));
    // The record argument counts from 1 and the field argument from 0, so (3, 2) is NOM of the
    // third row. The cursor is not involved.
    EXPECT_EQ(ds.valueAt(3, 2), Variant(u"n3"_s));
    ds.Close();
    EXPECT_FALSE(ds.Active());
    // These fields were created by Open from the source columns, so Close removes them. Persistent
    // fields, tested further down, survive it.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSetErrors, MessagesNameTheDataset)
{
    FixedDataSet ds;
    // No rows on purpose: once open, Edit and Delete must fail because the dataset is empty, while
    // Post and field writes fail because it is still browsing.
    fillNumbered(ds, 0);
    EXPECT_EQ(messageOf([&] { ds.First(); }), "QryX: Cannot perform this operation on a closed dataset");
    ds.Open();
    EXPECT_EQ(messageOf([&] { ds.FieldByName(u"NOPE"_s); }), "QryX: Field 'NOPE' not found");
    EXPECT_EQ(messageOf([&] { ds.Edit(); }), "QryX: Cannot perform this operation on an empty dataset");
    EXPECT_EQ(messageOf([&] { ds.Delete(); }), "QryX: Cannot perform this operation on an empty dataset");
    EXPECT_EQ(messageOf([&] { ds.Post(); }), "QryX: Dataset not in edit or insert mode");
    EXPECT_EQ(messageOf([&] { ds.FieldByName(u"ID"_s).setAsInteger(1); }), "QryX: Dataset not in edit or insert mode");
    // Three fields have indexes 0 to 2, so 3 is the first invalid one. This message carries no
    // dataset name, unlike its neighbours.
    EXPECT_EQ(messageOf([&] { ds.Fields(3); }), "List index out of bounds (3)");
    EXPECT_THROW(ds.Fields(3), rtl::EIndexOutOfRange);
    // Persistent fields have to be declared while the dataset is closed.
    EXPECT_EQ(messageOf([&] { ds.addField(def(u"X"_s, ftInteger)); }),
              "QryX: Cannot perform this operation on an open dataset");
}

// Country / department keys as the political-division lists hold them.
void fillDivisions(FixedDataSet &ds)
{
    // The keys overlap deliberately: department 5 occurs under both 57 and 58, so it takes two
    // fields to identify Caracas, and country 58 matches records 3 and 4. The last row has a Null
    // department to test matching on Null.
    ds.setSource({def(u"cod_pais"_s, ftSmallint), def(u"cod_dpto"_s, ftSmallint), def(u"nom_mpio"_s, ftString, 30)},
                 {
                     {Variant(std::int16_t{57}), Variant(std::int16_t{5}), Variant(u"Antioquia"_s)},
                     {Variant(std::int16_t{57}), Variant(std::int16_t{11}), Variant(u"Bogotá"_s)},
                     {Variant(std::int16_t{58}), Variant(std::int16_t{5}), Variant(u"Caracas"_s)},
                     {Variant(std::int16_t{58}), Variant::Null(), Variant(u"Sin dpto"_s)},
                 });
}

TEST(DataSetLocate, ExactMatchOnOneOrSeveralFields)
{
    struct Row
    {
        const char *name;
        QString fields;
        Variant values;
        int options;
        int recNo; // 0: not found
    };
    // Search values need not have the column's type: the int 11, the double 11.0 and the text "11"
    // all find the smallint 11. Text that cannot be converted, such as "x", is a miss and not an
    // error. When several records match, the first wins, so country 58 gives record 3 and not 4.
    // Null matches Null here. Text must match in full and in case unless the options relax that.
    const Row table[] = {
        {"single_field", u"cod_dpto"_s, Variant(11), 0, 2},
        {"single_value_in_array", u"cod_dpto"_s, VarArrayOf({Variant(11)}), 0, 2},
        {"first_of_several_matches", u"cod_pais"_s, Variant(58), 0, 3},
        {"two_fields", u"cod_pais;cod_dpto"_s, VarArrayOf({Variant(58), Variant(5)}), 0, 3},
        {"field_names_any_case_and_blanks", u" COD_PAIS ; Cod_Dpto "_s, VarArrayOf({Variant(57), Variant(11)}), 0, 2},
        {"number_as_text", u"cod_dpto"_s, Variant(u"11"_s), 0, 2},
        {"double_equals_smallint", u"cod_dpto"_s, Variant(11.0), 0, 2},
        {"null_matches_null", u"cod_pais;cod_dpto"_s, VarArrayOf({Variant(58), Variant::Null()}), 0, 4},
        {"not_found", u"cod_pais;cod_dpto"_s, VarArrayOf({Variant(57), Variant(99)}), 0, 0},
        {"text_that_is_no_number", u"cod_dpto"_s, Variant(u"x"_s), 0, 0},
        {"text_is_case_sensitive", u"nom_mpio"_s, Variant(u"bogotá"_s), 0, 0},
        {"case_insensitive_option", u"nom_mpio"_s, Variant(u"BOGOTÁ"_s), TDataSet::loCaseInsensitive, 2},
        {"partial_without_option", u"nom_mpio"_s, Variant(u"Car"_s), 0, 0},
        {"partial_option", u"nom_mpio"_s, Variant(u"Car"_s), TDataSet::loPartialKey, 3},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        FixedDataSet ds;
        fillDivisions(ds);
        ds.Open();
        ds.Last();
        // Starting here also shows that the search is not limited to records after the cursor,
        // since several rows expect record 2.
        ds.Prior(); // on record 3: a miss must leave the cursor here
        const bool found = ds.Locate(row.fields, row.values, row.options);
        EXPECT_EQ(found, row.recNo != 0);
        EXPECT_EQ(ds.RecNo(), row.recNo != 0 ? row.recNo : 3);
    }
}

TEST(DataSetLocate, Errors)
{
    FixedDataSet ds;
    fillDivisions(ds);
    ds.Open();
    // A single value is accepted for one field only. With several fields the values must come as
    // an array of the same length.
    EXPECT_EQ(messageOf([&] { ds.Locate(u"cod_pais;cod_dpto"_s, Variant(57)); }),
              "QryX: Locate on 2 fields needs an array of 2 values");
    EXPECT_EQ(messageOf([&] {
                  ds.Locate(u"cod_pais;nope"_s, VarArrayOf({Variant(57), Variant(1)}));
              }),
              "QryX: Field 'nope' not found");
}

TEST(DataSetFilter, MalformedExpressionsAreRefused)
{
    struct Row
    {
        const char *name;
        QString expression;
        const char *fragment;
    };
    // Syntax is checked before field names are resolved: cod_pais is not a column of this dataset,
    // yet the first row reports the missing operand. A bare number is refused because it is not a
    // condition, although a boolean field alone is accepted in the next test.
    const Row table[] = {
        {"missing_operand", u"cod_pais >"_s, "ends too early"},
        {"unclosed_parenthesis", u"(ID = 1"_s, "missing ')'"},
        {"unterminated_text", u"TIP = 'A"_s, "unterminated text"},
        {"two_operands", u"ID 5"_s, "unexpected '5'"},
        {"lone_number", u"5"_s, "expected a comparison"},
        {"trailing_name", u"ID = 1 TIP"_s, "unexpected 'TIP'"},
        {"dangling_and", u"ID = 1 and"_s, "ends too early"},
        {"keyword_as_operand", u"ID = and"_s, "unexpected 'and'"},
        {"is_without_null", u"NOM is 5"_s, "expected NULL after IS"},
        {"unknown_character", u"ID = 1 ; ID = 2"_s, "unexpected character ';'"},
        {"malformed_number", u"ID = 1x"_s, "malformed number"},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        FixedDataSet ds;
        fillNumbered(ds, 3);
        ds.Open();
        // Filtering is turned on first, with an empty expression that hides nothing, so a bad
        // expression is refused while a view is active.
        ds.setFiltered(true);
        const std::string message = messageOf([&] { ds.setFilter(row.expression); });
        EXPECT_NE(message.find("Invalid filter expression"), std::string::npos) << message;
        EXPECT_NE(message.find(row.fragment), std::string::npos) << message;
        // The refused text must not be stored, and the view must still show all three rows.
        EXPECT_TRUE(ds.Filter().isEmpty());
        EXPECT_EQ(ds.RecordCount(), 3);
    }
}

TEST(DataSetFilter, ExpressionsSelectRecords)
{
    struct Row
    {
        const char *name;
        QString expression;
        std::vector<int> ids;
    };
    // In the precedence row, "and" binds first: ID = 1 selects 1, and TIP = 'B' and ID > 3 selects
    // 4. Grouping the "or" first would give only 4. Equality with NULL acts like IS NULL, unlike
    // in SQL, whereas an ordering comparison with a Null field is false, so row 5 drops out of NOM
    // < 'z'. Comparing non-numeric text with a number selects nothing and raises no error.
    const Row table[] = {
        {"greater_than_zero", u"ID > 0"_s, {1, 2, 3, 4, 5}},
        {"field_names_any_case", u"id >= 4"_s, {4, 5}},
        {"negative_number", u"ID > -1"_s, {1, 2, 3, 4, 5}},
        {"text_and_number", u"TIP = 'A' and ID >= 3"_s, {3, 5}},
        {"or_binds_looser_than_and", u"ID = 1 or TIP = 'B' and ID > 3"_s, {1, 4}},
        {"not_and_parentheses", u"not (ID = 1 or ID = 2)"_s, {3, 4, 5}},
        {"not_equal", u"ID <> 2 and ID != 3"_s, {1, 4, 5}},
        {"quote_in_text", u"NOM = 'O''Brien'"_s, {4}},
        {"is_null", u"NOM is null"_s, {5}},
        {"is_not_null", u"NOM IS NOT NULL and ID < 3"_s, {1, 2}},
        {"equals_null", u"NOM = NULL"_s, {5}},
        {"null_never_compares", u"NOM < 'z'"_s, {1, 2, 3, 4}},
        {"bracketed_name", u"[ID] <= 2"_s, {1, 2}},
        {"field_against_field", u"ID < NUM"_s, {1, 2}},
        {"decimal_number", u"NUM > 2.5"_s, {3, 4, 5}},
        {"boolean_field", u"ACT"_s, {2, 4}},
        {"boolean_literal", u"ACT = true"_s, {2, 4}},
        {"text_that_is_no_number", u"TIP > 0"_s, {}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        FixedDataSet ds;
        // The values sit on the borders of the expressions: ID < NUM holds for 1 < 1.5 and 2 < 2.5
        // but not for 3 < 3.0, and NUM > 2.5 excludes row 2. Row 5 has Null in NOM and ACT, so a
        // bare ACT does not select it.
        ds.setSource({def(u"ID"_s, ftInteger), def(u"TIP"_s, ftString, 1), def(u"NOM"_s, ftString, 20),
                      def(u"NUM"_s, ftFloat), def(u"ACT"_s, ftBoolean)},
                     {
                         {Variant(1), Variant(u"A"_s), Variant(u"uno"_s), Variant(1.5), Variant(false)},
                         {Variant(2), Variant(u"B"_s), Variant(u"dos"_s), Variant(2.5), Variant(true)},
                         {Variant(3), Variant(u"A"_s), Variant(u"tres"_s), Variant(3.0), Variant(false)},
                         {Variant(4), Variant(u"B"_s), Variant(u"O'Brien"_s), Variant(3.5), Variant(true)},
                         {Variant(5), Variant(u"A"_s), Variant::Null(), Variant(4.0), Variant::Null()},
                     });
        ds.Open();
        ds.setFilter(row.expression);
        ds.setFiltered(true);
        EXPECT_EQ(visibleIds(ds), row.ids);
        // The record count must follow the filter too, not the five stored rows.
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(row.ids.size()));
    }
}

TEST(DataSetFilter, NavigationLocateAndPredicateWorkOnVisibleRecords)
{
    FixedDataSet ds;
    fillNumbered(ds, 6);
    ds.setFilter(u"TIP = 'B'"_s); // kept until Filtered is on
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 6);
    ds.setFiltered(true);
    // The view is now 2, 4, 6, and RecNo counts within it: record 1 is the row with ID 2.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 2);
    ds.Last();
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 6);
    // ID 3 exists but has TIP A, so it is hidden and cannot be located. The cursor stays on 6.
    EXPECT_FALSE(ds.Locate(u"ID"_s, Variant(3)));
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 6);
    EXPECT_TRUE(ds.Locate(u"ID"_s, Variant(4)));
    EXPECT_EQ(ds.RecNo(), 2);

    // The predicate and the expression apply together: TIP B leaves 2, 4, 6 and ID > 2 reduces
    // that to 4, 6. Clearing the expression below leaves the predicate alone, which gives 3 to 6.
    ds.setOnFilterRecord([](TDataSet &d) { return d.FieldByName(u"ID"_s).AsInteger() > 2; });
    EXPECT_EQ(visibleIds(ds), (std::vector<int>{4, 6}));
    ds.setFilter(QString());
    EXPECT_EQ(visibleIds(ds), (std::vector<int>{3, 4, 5, 6}));
    ds.setFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST(DataSetFilter, UnknownFieldIsRefusedAndTheViewStays)
{
    FixedDataSet ds;
    fillNumbered(ds, 3);
    ds.Open();
    // Accepted without complaint because filtering is off: field names are resolved only when the
    // filter takes effect.
    ds.setFilter(u"NOPE > 0"_s);
    EXPECT_EQ(messageOf([&] { ds.setFiltered(true); }), "QryX: Field 'NOPE' not found");
    // A failed switch must leave the flag off, so that the flag and the visible records still
    // agree.
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.setFilter(u"ID = 2"_s);
    ds.setFiltered(true);
    // With filtering on, the setter itself resolves the names and throws. The previous expression
    // and its view stay in force.
    EXPECT_EQ(messageOf([&] { ds.setFilter(u"NOPE > 0"_s); }), "QryX: Field 'NOPE' not found");
    EXPECT_EQ(ds.Filter(), u"ID = 2"_s);
    EXPECT_EQ(visibleIds(ds), (std::vector<int>{2}));
}

TEST(DataSetEditing, StatesSignalsAndChanges)
{
    FixedDataSet ds;
    fillNumbered(ds, 2);
    TDataSource source;
    source.setDataSet(&ds);
    int dataSetSignals = 0;
    int sourceSignals = 0;
    // One counter on the dataset and one on the data source, so the loop can check that the source
    // passes on each change of state exactly once.
    QObject::connect(&ds, &TDataSet::stateChanged, [&] { ++dataSetSignals; });
    QObject::connect(&source, &TDataSource::stateChanged, [&] { ++sourceSignals; });

    // The steps run in sequence on the same dataset, so each depends on those before it. The
    // signal numbers are running totals, not counts per step.
    struct Step
    {
        const char *name;
        std::function<void()> action;
        TDataSetState state;
        int signals;
        int recordCount;
    };
    // A signal follows a change of state, not each call: setting a value, editing twice,
    // cancelling while browsing and deleting leave the totals alone. The appended record is not
    // counted until it is posted, so the count stays at 2 during the insert and becomes 3
    // afterwards. The delete step removes that same record, since it is still current.
    const Step steps[] = {
        {"open", [&] { ds.Open(); }, dsBrowse, 1, 2},
        {"append", [&] { ds.Append(); }, dsInsert, 2, 2},
        {"set_value", [&] { ds.FieldByName(u"ID"_s).setAsInteger(9); }, dsInsert, 2, 2},
        {"post", [&] { ds.Post(); }, dsBrowse, 3, 3},
        {"edit", [&] { ds.Edit(); }, dsEdit, 4, 3},
        {"edit_again_is_no_change", [&] { ds.Edit(); }, dsEdit, 4, 3},
        {"cancel", [&] { ds.Cancel(); }, dsBrowse, 5, 3},
        {"cancel_in_browse", [&] { ds.Cancel(); }, dsBrowse, 5, 3},
        {"delete", [&] { ds.Delete(); }, dsBrowse, 5, 2},
        {"close", [&] { ds.Close(); }, dsInactive, 6, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(ds.State(), step.state);
        EXPECT_EQ(source.State(), step.state);
        EXPECT_EQ(dataSetSignals, step.signals);
        EXPECT_EQ(sourceSignals, step.signals);
        EXPECT_EQ(ds.RecordCount(), step.recordCount);
    }
    // Only the post and the delete reach the store. The cancelled edit sends nothing.
    ASSERT_EQ(ds.applied.size(), 2u);
    EXPECT_EQ(ds.applied[0].status, usInserted);
    EXPECT_EQ(ds.applied[0].values[0], Variant(9));
    // TIP was not assigned before the post, so it travels as Null.
    EXPECT_TRUE(ds.applied[0].values[1].isNull());
    EXPECT_EQ(ds.applied[1].status, usDeleted);
    EXPECT_EQ(ds.applied[1].values[0], Variant(9));
}

TEST(DataSetEditing, PostedValuesPositionsAndRefusals)
{
    FixedDataSet ds;
    fillNumbered(ds, 3);
    ds.Open();

    ds.Next();
    ds.Edit();
    ds.FieldByName(u"NOM"_s).setAsString(u"nuevo"_s);
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    ASSERT_EQ(ds.applied.size(), 1u);
    EXPECT_EQ(ds.applied[0].status, usModified);
    // A change carries both versions of the row, so a store can find the record by its old values
    // and write the new ones.
    EXPECT_EQ(ds.applied[0].original[2], Variant(u"n2"_s));
    EXPECT_EQ(ds.applied[0].values[2], Variant(u"nuevo"_s));
    EXPECT_EQ(ds.RecNo(), 2);

    // Insert goes before the current record and stays current.
    ds.Insert();
    // Record 2 was current, so the new one takes position 2 and pushes the old one to 3.
    ds.FieldByName(u"ID"_s).setAsInteger(10);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(visibleIds(ds), (std::vector<int>{1, 10, 2, 3}));

    // Moving away posts a modified record and drops an untouched one.
    ds.Append();
    ds.FieldByName(u"ID"_s).setAsInteger(11);
    // The ID was set, so this move posts the record. The Append below is left untouched, so Last
    // discards it and no blank row appears in the list.
    ds.First();
    ds.Append();
    ds.Last();
    EXPECT_EQ(visibleIds(ds), (std::vector<int>{1, 10, 2, 3, 11}));

    // A store that refuses keeps the edit open with its values.
    ds.refuse = true;
    // The cursor is on ID 11, where visibleIds left it.
    ds.Edit();
    ds.FieldByName(u"ID"_s).setAsInteger(12);
    EXPECT_EQ(messageOf([&] { ds.Post(); }), "refused by the store");
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 12);
    // Delete is tried while the edit is still open. The store refuses, so the record stays, but
    // the pending 12 is gone: the ID reads 11 again below.
    EXPECT_EQ(messageOf([&] { ds.Delete(); }), "refused by the store");
    ds.refuse = false;
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 11);

    // Deleting the last record moves to the one before.
    ds.Last();
    ds.Delete();
    // The records were 1, 10, 2, 3, 11. Removing 11 leaves four, with ID 3 in position 4, and Eof
    // is clear although Last had set it.
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 3);
}

TEST(DataSetEditing, PostedRecordLeavingTheFilterIsHidden)
{
    FixedDataSet ds;
    fillNumbered(ds, 4);
    ds.Open();
    ds.setFilter(u"TIP = 'A'"_s);
    ds.setFiltered(true);
    // The view holds 1 and 3, and the cursor is on 1. Changing its TIP to B takes it out of the
    // view on Post, and 3 becomes current.
    ds.Edit();
    ds.FieldByName(u"TIP"_s).setAsString(u"B"_s);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), 3);
}

// What Post leaves in view and current, by where the record goes and whether
// it passes the filter: rows 1..6, TIP alternating A/B.
struct PostViewRow
{
    const char *name;
    bool filtered;
    bool predicate; // the filter as a predicate instead of an expression
    int at;         // ID of the record to insert before or edit; 0: append
    bool edit;
    const char *tip; // TIP of the posted record
    int current;     // ID current after the post
    std::vector<int> visible;
};

// Found by GoogleTest through argument-dependent lookup, so failures print the case name instead
// of the raw bytes of the structure.
void PrintTo(const PostViewRow &row, std::ostream *os)
{
    *os << row.name;
}

// Holds no state of its own. It exists to give the parameterised test its fixture type.
class DataSetPostView : public ::testing::TestWithParam<PostViewRow>
{
};

// Posts one record per case and checks the current record first, then the view, then each row's
// own values, and finally that rebuilding the filter changes nothing.
TEST_P(DataSetPostView, HoldsWhatAFreshFilteringShows)
{
    const PostViewRow &row = GetParam();
    FixedDataSet ds;
    fillNumbered(ds, 6);
    ds.Open();
    // Both forms express the same condition, so either must give the same view: 1, 3, 5 before the
    // post.
    if (row.predicate)
        ds.setOnFilterRecord([](TDataSet &d) { return d.FieldByName(u"TIP"_s).AsString() == u"A"_s; });
    else
        ds.setFilter(u"TIP = 'A'"_s);
    // The filter is installed even in the unfiltered cases, which checks that Post ignores it
    // while filtering is off.
    ds.setFiltered(row.filtered);
    if (row.at != 0) {
        // Locate sees only visible records, so a filtered case must name an odd ID. When the value
        // is 0 the cursor stays on the first record.
        ASSERT_TRUE(ds.Locate(u"ID"_s, Variant(row.at)));
    }
    if (row.edit) {
        ds.Edit();
    } else {
        if (row.at != 0)
            ds.Insert();
        else
            ds.Append();
        // 10 lies outside 1 to 6, so the new record can be told apart in the lists below.
        ds.FieldByName(u"ID"_s).setAsInteger(10);
        ds.FieldByName(u"NOM"_s).setAsString(u"nuevo"_s);
    }
    ds.FieldByName(u"TIP"_s).setAsString(QString::fromLatin1(row.tip));
    ds.Post();

    // Must be read before visibleIds, which moves the cursor to the end.
    EXPECT_EQ(ds.FieldByName(u"ID"_s).AsInteger(), row.current);
    EXPECT_EQ(visibleIds(ds), row.visible);
    // Every record kept its own values when the new one came in before it.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        // The NOM of an original row is derived from its ID, so a row index left unshifted by the
        // insert would show up as a mismatched pair.
        const int id = ds.FieldByName(u"ID"_s).AsInteger();
        EXPECT_EQ(ds.FieldByName(u"NOM"_s).AsString(), id == 10 ? u"nuevo"_s : u"n"_s + QString::number(id)) << id;
    }
    // The view Post left is the one filtering anew gives.
    const bool filtered = ds.Filtered();
    // Toggling twice forces the view to be rebuilt and ends on the original setting, so the result
    // can be compared with the list Post maintained.
    ds.setFiltered(!filtered);
    ds.setFiltered(filtered);
    EXPECT_EQ(visibleIds(ds), row.visible);
}

// A passing record stays current. A failing one is hidden: inserted before 3, it leaves 3 current,
// and when 3 itself is edited out of view the cursor goes on to 5. The lambda turns the name of
// each case into the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSetPostView,
    ::testing::Values(
        PostViewRow{"insert_before_passing", true, false, 3, false, "A", 10, {1, 10, 3, 5}},
        PostViewRow{"insert_before_failing", true, false, 3, false, "B", 3, {1, 3, 5}},
        PostViewRow{"insert_before_the_first", true, false, 1, false, "A", 10, {10, 1, 3, 5}},
        PostViewRow{"append_passing", true, false, 0, false, "A", 10, {1, 3, 5, 10}},
        PostViewRow{"append_failing", true, false, 0, false, "B", 1, {1, 3, 5}},
        PostViewRow{"edit_staying", true, false, 3, true, "A", 3, {1, 3, 5}},
        PostViewRow{"edit_leaving", true, false, 3, true, "B", 5, {1, 5}},
        PostViewRow{"predicate_insert_before_passing", true, true, 5, false, "A", 10, {1, 3, 10, 5}},
        PostViewRow{"predicate_edit_leaving", true, true, 1, true, "B", 3, {3, 5}},
        PostViewRow{"unfiltered_insert_before", false, false, 4, false, "B", 10, {1, 2, 3, 10, 4, 5, 6}},
        PostViewRow{"unfiltered_edit_out_of_the_expression", false, false, 2, true, "B", 2, {1, 2, 3, 4, 5, 6}}),
    [](const ::testing::TestParamInfo<PostViewRow> &row) { return std::string(row.param.name); });

std::vector<TFieldDef> personDefs()
{
    // The tests below declare persistent fields that differ from these in case, order, type and
    // width, to show which side wins.
    std::vector<TFieldDef> defs = {def(u"ID"_s, ftInteger), def(u"NAME"_s, ftString, 10), def(u"EXTRA"_s, ftString, 5),
                                   def(u"SALARY"_s, ftInteger)};
    return defs;
}

TEST(DataSetPersistentFields, MapByNameAndKeepTheirDeclarations)
{
    FixedDataSet ds;
    ds.setSource(personDefs(),
                 {{Variant(1), Variant(u"Ana"_s), Variant(u"x"_s), Variant(1500)},
                  {Variant(2), Variant(u"Luis"_s), Variant::Null(), Variant::Null()}});
    // Differs from the source column in case and is narrower, 3 characters against 10. The
    // declared spelling and size are the ones expected after opening.
    TFieldDef name = def(u"name"_s, ftString, 3);
    name.displayLabel = u"Nombre"_s;
    name.fixedChar = true;
    name.required = true;
    ds.addField(name);
    ds.addField(def(u"Salary"_s, ftFloat));
    ds.addField(def(u"Id"_s, ftSmallint));
    ds.Open();

    // Three fields, not four: once persistent fields exist, a source column without one, here
    // EXTRA, is not reachable. Positions follow the order of declaration.
    ASSERT_EQ(ds.FieldCount(), 3);
    EXPECT_EQ(ds.FindField(u"EXTRA"_s), nullptr);
    const TField &nameField = ds.Fields(0);
    EXPECT_EQ(nameField.FieldName(), u"name"_s);
    EXPECT_EQ(nameField.DisplayLabel(), u"Nombre"_s);
    // With no label set, the display label falls back to the field name as declared.
    EXPECT_EQ(ds.Fields(1).DisplayLabel(), u"Salary"_s);
    EXPECT_EQ(nameField.Size(), 3);
    EXPECT_TRUE(nameField.FixedChar());
    EXPECT_TRUE(nameField.Required());
    // Source values take the persistent field's type (and width).
    EXPECT_EQ(ds.Fields(0).Value().vType(), variant::varUString);
    EXPECT_EQ(ds.Fields(0).AsString(), u"Ana"_s);
    EXPECT_EQ(ds.Fields(1).Value().vType(), variant::varDouble);
    EXPECT_EQ(ds.Fields(2).Value().vType(), variant::varSmallint);
    ds.Next();
    // "Luis" is cut to the declared width of 3. The Null salary stays Null and does not become
    // 0.0.
    EXPECT_EQ(ds.Fields(0).AsString(), u"Lui"_s);
    EXPECT_TRUE(ds.Fields(1).IsNull());

    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 3);
}

TEST(DataSetPersistentFields, MissingColumnLeavesTheDatasetClosed)
{
    FixedDataSet ds;
    ds.setSource(personDefs(), {{Variant(1), Variant(u"Ana"_s), Variant(u"x"_s), Variant(1500)}});
    ds.addField(def(u"ID"_s, ftInteger));
    ds.addField(def(u"COD_EMPR"_s, ftSmallint));
    EXPECT_EQ(messageOf([&] { ds.Open(); }), "QryX: Field 'COD_EMPR' not found");
    // The failure happens during Open, which must leave the dataset closed and both declarations
    // in place.
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 2);
}

TEST(DataSetPersistentFields, RequiredCheckAndTextWidth)
{
    FixedDataSet ds;
    ds.setSource(personDefs(), {});
    // This one gets no display label, so its error names the field itself, while the error for the
    // other uses "Nombre".
    TFieldDef id = def(u"ID"_s, ftInteger);
    id.required = true;
    TFieldDef name = def(u"NAME"_s, ftString, 5);
    name.required = true;
    name.displayLabel = u"Nombre"_s;
    ds.addField(id);
    ds.addField(name);
    ds.Open();

    ds.Append();
    ds.FieldByName(u"ID"_s).setAsInteger(1);
    EXPECT_EQ(messageOf([&] { ds.Post(); }), "Field 'Nombre' must have a value");
    // A failed required check keeps the insert open, so the missing value can be filled in and
    // Post called again.
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName(u"NAME"_s).setAsString(QString()); // an empty text is a value
    ds.Post();
    EXPECT_FALSE(ds.FieldByName(u"NAME"_s).IsNull());

    ds.Append();
    ds.FieldByName(u"NAME"_s).setAsString(u"abcdefgh"_s);
    // Cut on assignment, before any Post: eight characters become five.
    EXPECT_EQ(ds.FieldByName(u"NAME"_s).AsString(), u"abcde"_s);
    // The ID entered for the previous record is not carried over, so the new one fails the check
    // until it gets its own.
    EXPECT_EQ(messageOf([&] { ds.Post(); }), "Field 'ID' must have a value");
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSetCalculatedFields, ComputedAfterEveryMoveAndEdit)
{
    FixedDataSet ds;
    fillNumbered(ds, 3);
    // As soon as one field is declared, only declared ones exist, so ID has to be listed for the
    // handler to read it. The positions used below are ID 0, TWICE 1 and LABEL 2.
    ds.addField(def(u"ID"_s, ftInteger));
    TFieldDef twice = def(u"TWICE"_s, ftInteger);
    twice.kind = fkCalculated;
    ds.addField(twice);
    TFieldDef label = def(u"LABEL"_s, ftString, 4);
    label.kind = fkCalculated;
    ds.addField(label);

    int calls = 0;
    std::string dataWrite;
    // The handler captures the locals by reference and runs on opening, moving, reading by valueAt
    // and editing, so the counter and the string must be in scope for as long as it can be called.
    ds.setOnCalcFields([&](TDataSet &d) {
        ++calls;
        EXPECT_EQ(d.State(), dsCalcFields);
        if (d.FieldByName(u"ID"_s).AsInteger() == 3)
            return; // left unset: Null
        d.FieldByName(u"TWICE"_s).setAsInteger(d.FieldByName(u"ID"_s).AsInteger() * 2);
        d.FieldByName(u"LABEL"_s).setAsString(u"id "_s + d.FieldByName(u"ID"_s).AsString() + u"!"_s);
        // Data fields are refused while calculating. The error is caught here so that it does not
        // escape into the dataset, and its text is checked after Open.
        dataWrite = messageOf([&] { d.FieldByName(u"ID"_s).setAsInteger(0); });
    });
    ds.Open();
    EXPECT_EQ(dataWrite, "Field 'ID' cannot be modified");
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName(u"TWICE"_s).AsInteger(), 2);
    // "id 1!" has five characters and the field holds four.
    EXPECT_EQ(ds.FieldByName(u"LABEL"_s).AsString(), u"id 1"_s); // cut to the field's size
    // A grid reads every row's calculated values without moving.
    EXPECT_EQ(ds.valueAt(2, 1), Variant(4));
    EXPECT_TRUE(ds.valueAt(3, 1).isNull());

    // Opening and valueAt have already run the handler, so the count restarts to measure a single
    // move.
    calls = 0;
    ds.Next();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.FieldByName(u"TWICE"_s).AsInteger(), 4);
    ds.Next();
    // The handler returns early for ID 3, so the 4 calculated for record 2 must not linger.
    EXPECT_TRUE(ds.FieldByName(u"TWICE"_s).IsNull());

    ds.First();
    ds.Edit();
    // Calculated fields can be written only from inside the handler, even when the record is being
    // edited.
    EXPECT_EQ(messageOf([&] { ds.FieldByName(u"TWICE"_s).setAsInteger(5); }), "Field 'TWICE' cannot be modified");
    ds.FieldByName(u"ID"_s).setAsInteger(7);
    // Changing ID recalculates at once, without waiting for Post: 7 gives 14.
    EXPECT_EQ(ds.FieldByName(u"TWICE"_s).AsInteger(), 14);
    ds.Post();
    // The recorded change includes calculated columns, at the position of the field.
    EXPECT_EQ(ds.applied.back().values[1], Variant(14));
    EXPECT_EQ(ds.FieldByName(u"TWICE"_s).AsInteger(), 14);
}

TEST(FieldValues, TypedReadsWritesAndDisplayText)
{
    FixedDataSet ds;
    // One field per supported type under test, over a single row that supplies no values, so each
    // field starts as Null.
    ds.setSource({def(u"S"_s, ftString, 10), def(u"I"_s, ftInteger), def(u"SM"_s, ftSmallint), def(u"F"_s, ftFloat),
                  def(u"D"_s, ftDate), def(u"DT"_s, ftDateTime), def(u"T"_s, ftTime), def(u"B"_s, ftBoolean),
                  def(u"L"_s, ftLargeint)},
                 {{}});
    ds.Open();
    // The edit stays open to the end of the test and is not posted, so all writes below go to the
    // same pending record.
    ds.Edit();
    const auto field = [&](const char16_t *name) -> TField & { return ds.FieldByName(QString::fromUtf16(name)); };

    // Null reads as "", 0, 0.0, false.
    for (int i = 0; i < ds.FieldCount(); ++i) {
        SCOPED_TRACE(ds.Fields(i).FieldName().toStdString());
        EXPECT_TRUE(ds.Fields(i).IsNull());
        EXPECT_EQ(ds.Fields(i).AsString(), QString());
        EXPECT_EQ(ds.Fields(i).DisplayText(), QString());
        EXPECT_EQ(ds.Fields(i).AsInteger(), 0);
        EXPECT_EQ(ds.Fields(i).AsFloat(), 0.0);
        EXPECT_FALSE(ds.Fields(i).AsBoolean());
    }

    const rtl::TDateTime stamp = rtl::EncodeDate(2024, 1, 31) + rtl::EncodeTime(13, 45, 30, 0);
    struct Row
    {
        const char *name;
        const char16_t *field;
        std::function<void(TField &)> write;
        Variant stored;
        QString display;
    };
    // Each row gives the value written, the variant expected in storage and the text shown. 2.5
    // rounds to the even 2. 9007199254740993 is 2^53 + 1, which a double cannot represent, so
    // reading it from text must not pass through floating point. A date-time at midnight shows the
    // date alone. "ñandú y má" is the first 10 characters, counted as characters and not as bytes.
    const Row table[] = {
        {"integer_rounds_half_even", u"I", [](TField &f) { f.setAsFloat(2.5); }, Variant(2), u"2"_s},
        {"integer_from_text", u"I", [](TField &f) { f.setAsString(u"12"_s); }, Variant(12), u"12"_s},
        {"empty_text_clears_a_number", u"I", [](TField &f) { f.setAsString(QString()); }, Variant::Null(), QString()},
        {"smallint_from_integer", u"SM", [](TField &f) { f.setAsInteger(-7); }, Variant(std::int16_t{-7}), u"-7"_s},
        {"float_by_float_to_str", u"F", [](TField &f) { f.setAsFloat(1234.5); }, Variant(1234.5), u"1234.5"_s},
        {"float_exponent", u"F", [](TField &f) { f.setAsFloat(1e20); }, Variant(1e20), u"1E20"_s},
        {"date_drops_the_time", u"D", [&](TField &f) { f.setAsDateTime(stamp); },
         Variant::fromDate(rtl::EncodeDate(2024, 1, 31)), u"31/01/2024"_s},
        {"date_time_shows_the_time", u"DT", [&](TField &f) { f.setAsDateTime(stamp); }, Variant::fromDate(stamp),
         u"31/01/2024 13:45:30"_s},
        {"date_time_at_midnight", u"DT", [](TField &f) { f.setAsDateTime(rtl::EncodeDate(2024, 1, 31)); },
         Variant::fromDate(rtl::EncodeDate(2024, 1, 31)), u"31/01/2024"_s},
        {"date_time_from_text", u"DT", [](TField &f) { f.setAsString(u"31/01/2024 13:45:30"_s); },
         Variant::fromDate(stamp), u"31/01/2024 13:45:30"_s},
        {"time_drops_the_date", u"T", [&](TField &f) { f.setAsDateTime(stamp); },
         Variant::fromDate(rtl::EncodeTime(13, 45, 30, 0)), u"13:45:30"_s},
        {"boolean", u"B", [](TField &f) { f.setAsBoolean(true); }, Variant(true), u"True"_s},
        {"largeint_from_text", u"L", [](TField &f) { f.setAsString(u"9007199254740993"_s); },
         Variant(std::int64_t{9007199254740993}), u"9007199254740993"_s},
        {"text_keeps_size", u"S", [](TField &f) { f.setAsString(u"ñandú y más texto"_s); }, Variant(u"ñandú y má"_s),
         u"ñandú y má"_s},
        {"text_from_number", u"S", [](TField &f) { f.setAsFloat(0.1); }, Variant(u"0.1"_s), u"0.1"_s},
        {"clear", u"S", [](TField &f) { f.Clear(); }, Variant::Null(), QString()},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        TField &f = field(row.field);
        row.write(f);
        // The stored type is pinned separately from the value, because a smallint or a date must
        // not be kept as some other numeric type.
        EXPECT_EQ(f.Value().vType(), row.stored.vType());
        EXPECT_EQ(f.Value(), row.stored);
        EXPECT_EQ(f.DisplayText(), row.display);
    }

    // Date-times keep whole milliseconds.
    field(u"DT").setAsDateTime(stamp + 0.4 / rtl::kMSecsPerDay);
    // 0.4 divided by the milliseconds in a day is 0.4 ms as a fraction of a day. It is rounded
    // away on storing, so the result equals the original stamp.
    EXPECT_EQ(field(u"DT").AsDateTime(), stamp);
    // 40000 is above 32767, the largest smallint, so the write must throw and not wrap round.
    EXPECT_THROW(field(u"SM").setAsInteger(40000), rtl::EVariantTypeCastError);
    EXPECT_THROW(field(u"I").setAsString(u"abc"_s), rtl::EVariantTypeCastError);
    field(u"S").setAsString(u"abc"_s);
    // Null reads as 0, but text that is no number throws on a typed read.
    EXPECT_THROW(field(u"S").AsInteger(), rtl::EVariantTypeCastError);

    // The same field accepted a write in the table above, so the refusal comes from the flag and
    // not from the dataset's state.
    TField &readOnly = field(u"B");
    readOnly.setReadOnly(true);
    EXPECT_EQ(messageOf([&] { readOnly.setAsBoolean(false); }), "Field 'B' cannot be modified");
}

} // namespace
