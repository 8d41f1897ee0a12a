// The schema on every backend: tables made empty, column types the datasets declare, earlier versions upgraded.
#include "appserver/schema/Schema.h"

#include "platform/data/Query.h"
#include "platform/rtl/DateTime.h"

#include "tests/common/DatabaseFixture.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::raisesDatabaseError;
using testing_db::succeeds;
using variant::Variant;

namespace {

// Runs the schema code against the backends that allBackends() supplies, then reads the result
// back through the dataset layer. Each parameterized test first builds its own starting point with
// createSchema, upgradeTable or hand-written tables, and only then inserts, queries and compares.
// Reading goes through open, on which count and tablesInDatabase are built, while expectFields
// compares an opened query's field definitions with a literal list. The last test stands outside
// the fixture, because it expects a refusal before any connection exists.
class SchemaTest : public BackendTest
{
protected:
    // Hands back a query that is already open, so callers can read fields at once. The caller owns
    // it, but it works on the fixture's connection and must not outlive it.
    std::unique_ptr<data::TADQuery> open(const QString &statement, const data::TParams &params = data::TParams())
    {
        auto query = std::make_unique<data::TADQuery>();
        query->setName(u"QryTest"_s);
        query->setConnection(&connection());
        // The SQL is handed over as a list of lines, cut at CR LF only. The candidate list
        // statement below becomes four lines this way, and a statement without a break stays one.
        query->setSQL(statement.split(u"\r\n"_s));
        // Values are assigned by name, so the order in params need not follow the order in the
        // statement.
        for (int i = 0; i < params.Count(); ++i)
            query->ParamByName(params[i].Name()) = params[i];
        query->Open();
        return query;
    }

    // Takes the first column of the first row, so the statement must return a row. COUNT(*) does
    // so even on an empty table.
    int count(const QString &statement) { return open(statement)->Fields(0).AsInteger(); }

    QStringList tablesInDatabase()
    {
        // SQLite keeps internal tables under the sqlite_ prefix, which would show up as unexpected
        // names. The other branch looks only at the connection's current schema, so system
        // catalogues stay out.
        const auto query = open(isSqlite() ? u"SELECT name AS T FROM sqlite_master WHERE type = 'table' "
                                             u"AND name NOT LIKE 'sqlite_%'"_s
                                           : u"SELECT table_name AS T FROM information_schema.tables "
                                             u"WHERE table_schema = current_schema()"_s);
        QStringList names;
        // Backends differ in the case they store for unquoted names, so names are compared in
        // capitals.
        for (; !query->Eof(); query->Next())
            names.append(query->FieldByName(u"T"_s).AsString().toUpper());
        // The catalogue promises no order. Sorting here and sorting the expected names lets a test
        // compare the lists directly.
        names.sort();
        return names;
    }
};

TEST_P(SchemaTest, CreatesEveryTableEmpty)
{
    ASSERT_TRUE(succeeds([&] { appserver::createSchema(connection()); }));

    QStringList expected;
    for (const QString &table : appserver::schemaTables()) {
        SCOPED_TRACE(table.toStdString());
        expected.append(table.toUpper());
        // Starts at -1 so that a count that failed cannot pass for an empty table.
        int rows = -1;
        EXPECT_TRUE(succeeds([&] { rows = count(u"SELECT COUNT(*) AS N FROM "_s + table); }));
        EXPECT_EQ(rows, 0);
    }
    expected.sort();
    // Equality works both ways: a listed table that was not created fails, and so does a created
    // table that is not listed.
    EXPECT_EQ(tablesInDatabase(), expected);
    // The comparison above takes its names from schemaTables() itself, so a table dropped from
    // both the list and the database would go unnoticed without this fixed number. Adding a table
    // means changing it.
    EXPECT_EQ(appserver::schemaTables().size(), 21);
}

TEST_P(SchemaTest, SecondCreateFailsAndLeavesTheTablesAsTheyWere)
{
    appserver::createSchema(connection());
    // A marker row: had the second run dropped and rebuilt the table, the count at the end would
    // be 0 instead of 1.
    exec(u"INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('VIrAradu', 'Contratos')"_s);

    QString message;
    EXPECT_TRUE(raisesDatabaseError([&] { appserver::createSchema(connection()); }, &message));
    EXPECT_TRUE(message.contains(u"GN_EMPRE"_s)) << message.toStdString();
    // The caller opened no transaction, so one still open here would have been left behind by the
    // failed run.
    EXPECT_FALSE(connection().InTransaction());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_PROGR"_s), 1);
}

TEST_P(SchemaTest, KeepsTheCallersTransactionOpen)
{
    // createSchema has to work inside a transaction it did not start. If it committed on its own,
    // the tables would survive the rollback below and the final check would find them.
    connection().StartTransaction();
    appserver::createSchema(connection());
    EXPECT_TRUE(connection().InTransaction());
    connection().Rollback();
    EXPECT_TRUE(tablesInDatabase().isEmpty()) << "the tables went with the caller's rollback";
}

TEST_P(SchemaTest, LogRowNumbersComeFromTheDatabase)
{
    appserver::createSchema(connection());
    // Two rows of one log identity, as the cached log writes them.
    const QString insert = u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
                           u"COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (:U, :H, 'A', 1, 77, :U, 'VIrAradu', "
                           u":H, 0, :T)"_s;
    // Both rows carry the same user, time and RMT_LOGP, and the statement leaves out RMT_ERRO, so
    // the database must supply the number that tells them apart. U and H each fill two places from
    // a single parameter.
    for (const QString &txt : {u"primero"_s, u"segundo"_s}) {
        data::TParams params;
        params.CreateParam(data::ftString, u"U"_s, data::ptInput).setAsString(u"ANA"_s);
        params.CreateParam(data::ftDateTime, u"H"_s, data::ptInput).setAsDateTime(rtl::EncodeDate(2026, 12, 22));
        params.CreateParam(data::ftMemo, u"T"_s, data::ptInput).setAsString(txt);
        ASSERT_TRUE(succeeds([&] { connection().ExecSQL(insert, params); }));
    }
    const auto rows = open(u"SELECT RMT_ERRO, TXT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO"_s);
    ASSERT_EQ(rows->RecordCount(), 2);
    const int first = rows->FieldByName(u"RMT_ERRO"_s).AsInteger();
    // The starting number is left open as long as it is at least 1. What matters is that the
    // second row follows directly, for example 1 and then 2.
    EXPECT_GE(first, 1);
    EXPECT_EQ(rows->FieldByName(u"TXT_ERRO"_s).AsString(), u"primero"_s);
    rows->Next();
    EXPECT_EQ(rows->FieldByName(u"RMT_ERRO"_s).AsInteger(), first + 1);
}

TEST_P(SchemaTest, SequenceTableHasExactlyThreeColumnsAndOneRowPerCompanyAndTable)
{
    appserver::createSchema(connection());
    exec(u"INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', 9)"_s);
    // Same company and table with another number, 10 instead of 9: the refusal shows that the
    // number is not part of what makes a row unique. The next insert changes only the company and
    // must be accepted.
    EXPECT_TRUE(
        raisesDatabaseError([&] { connection().ExecSQL(u"INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', 10)"_s); }));
    exec(u"INSERT INTO GN_CORMT VALUES (2, 'GN_DLOGF', 3)"_s);

    const auto rows = open(u"SELECT * FROM GN_CORMT ORDER BY COD_EMPR"_s);
    ASSERT_EQ(rows->FieldCount(), 3);
    EXPECT_EQ(rows->Fields(0).FieldName().toUpper(), u"COD_EMPR"_s);
    EXPECT_EQ(rows->Fields(1).FieldName().toUpper(), u"NOM_TABL"_s);
    EXPECT_EQ(rows->Fields(2).FieldName().toUpper(), u"RMT_MAXI"_s);
    EXPECT_EQ(rows->RecordCount(), 2);
}

// One expected column, with its name in capitals. Size and fixed are compared for ftString only,
// so the 0 and false given for other types are just fillers.
struct ExpectedField
{
    const char16_t *name;
    data::TFieldType type;
    int size;
    bool fixed;
};

// Compares by position, so the list must follow the column order of the query. The count is
// asserted first because the loop indexes fields by the list's length. That assertion leaves only
// this function, and the calling test goes on.
void expectFields(const data::TADQuery &query, std::initializer_list<ExpectedField> expected)
{
    ASSERT_EQ(query.FieldCount(), static_cast<int>(expected.size()));
    int i = 0;
    for (const ExpectedField &e : expected) {
        const data::TField &field = query.Fields(i++);
        SCOPED_TRACE(QString::fromUtf16(e.name).toStdString());
        EXPECT_EQ(field.FieldName().toUpper(), QString::fromUtf16(e.name));
        EXPECT_EQ(field.DataType(), e.type);
        if (e.type == data::ftString) {
            EXPECT_EQ(field.Size(), e.size);
            EXPECT_EQ(field.FixedChar(), e.fixed);
        }
    }
}

// The columns the module's datasets declare, read back through the dataset
// layer: the grid and the data packets depend on their types and widths.
TEST_P(SchemaTest, CandidateListColumnsHaveTheTypesTheModuleDeclares)
{
    appserver::createSchema(connection());
    // The tables hold no rows here, so the types and widths must come from the column definitions
    // and cannot be inferred from values.
    const auto list = open(u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,"
                           u"c.cod_frep,c.fec_venc\r\nfrom nm_contr c, bi_emple b\r\nwhere b.cod_empr=c.cod_empr and"_s
                           u"\r\nb.cod_empl=c.cod_empl"_s);
    expectFields(*list,
                 {
                     {u"COD_EMPL", data::ftFloat, 0, false},
                     {u"NOM_EMPL", data::ftString, 25, true},
                     {u"APE_EMPL", data::ftString, 40, true},
                     {u"NRO_CONT", data::ftString, 12, true},
                     {u"TIP_CONT", data::ftString, 1, true},
                     {u"FEC_INGR", data::ftDateTime, 0, false},
                     {u"BOX_MAIL", data::ftString, 50, true},
                     {u"COD_FREP", data::ftFloat, 0, false},
                     {u"FEC_VENC", data::ftDateTime, 0, false},
                 });

    const auto calendar = open(u"select ind_labo, cod_empr from gn_calen"_s);
    expectFields(*calendar, {{u"IND_LABO", data::ftString, 1, true}, {u"COD_EMPR", data::ftSmallint, 0, false}});

    const auto users = open(u"select cod_usua, usu_mbox, pas_mbox from gn_usuar"_s);
    expectFields(*users,
                 {{u"COD_USUA", data::ftString, 8, true},
                  {u"USU_MBOX", data::ftString, 50, true},
                  {u"PAS_MBOX", data::ftString, 15, true}});
}

TEST_P(SchemaTest, NoticeConfigurationColumnsInTheirOrder)
{
    appserver::createSchema(connection());
    // SELECT * returns columns in the order of the table's definition, so a column inserted in the
    // middle fails here even if its type is right.
    const auto config = open(u"SELECT *\r\nFROM NM_CVCON"_s);
    expectFields(*config,
                 {
                     {u"COD_EMPR", data::ftSmallint, 0, false}, {u"TIP_PERI", data::ftString, 1, true},
                     {u"TIP_DEST", data::ftString, 1, true},    {u"COR_ESPE", data::ftString, 50, true},
                     {u"ASU_CORR", data::ftString, 100, true},  {u"TEX_CORR", data::ftMemo, 0, false},
                     {u"ACT_USUA", data::ftString, 8, true},    {u"ACT_HORA", data::ftDateTime, 0, false},
                     {u"ACT_ESTA", data::ftString, 1, true},    {u"NUM_DIAS", data::ftSmallint, 0, false},
                     {u"NUM_DTEM", data::ftSmallint, 0, false}, {u"CAS_CONT", data::ftInteger, 0, false},
                     {u"ADJ_GUID", data::ftString, 36, false},  {u"TEX_ENRI", data::ftString, 1, false},
                     {u"IMP_CORR", data::ftString, 1, false},   {u"IMG_LOGO", data::ftString, 1, false},
                     {u"RUT_LOGO", data::ftString, 150, false}, {u"IMG_FIR1", data::ftString, 1, false},
                     {u"RUT_FIR1", data::ftString, 150, false}, {u"IMG_CABE", data::ftString, 1, false},
                     {u"RUT_CABE", data::ftString, 150, false}, {u"IMA_PIEP", data::ftString, 1, false},
                     {u"RUT_PIEP", data::ftString, 150, false}, {u"MAR_IZQU", data::ftFloat, 0, false},
                     {u"MAR_DERE", data::ftFloat, 0, false},    {u"MAR_SUPE", data::ftFloat, 0, false},
                     {u"MAR_INFE", data::ftFloat, 0, false},
                 });

    // ACT_USUA and ACT_ESTA have the same widths as in NM_CVCON but are expected as variable
    // length here, so the two lists cannot share entries.
    const auto countries = open(u"select * from gn_paise"_s);
    expectFields(*countries,
                 {
                     {u"COD_PAIS", data::ftSmallint, 0, false},
                     {u"NOM_PAIS", data::ftString, 40, false},
                     {u"ABR_PAIS", data::ftString, 8, false},
                     {u"IND_PAIS", data::ftInteger, 0, false},
                     {u"COD_MONE", data::ftSmallint, 0, false},
                     {u"ACT_USUA", data::ftString, 8, false},
                     {u"ACT_HORA", data::ftDateTime, 0, false},
                     {u"ACT_ESTA", data::ftString, 1, false},
                 });
}

// A database of an earlier version: NM_AVISO without the claim's process
// and the operator's decision, no NM_PRGAV. Each table is brought up to the
// schema file's definition, once.
TEST_P(SchemaTest, TablesOfAnEarlierVersionGetWhatWasAddedSince)
{
    exec(u"CREATE TABLE NM_AVISO (COD_EMPR SMALLINT NOT NULL, DIR_DEST VARCHAR(254) NOT NULL, "
         u"EST_AVIS CHAR(1) NOT NULL)"_s);
    exec(u"INSERT INTO NM_AVISO VALUES (1, 'ana@example.org', 'A')"_s);
    // Round 0 adds the columns to NM_AVISO and creates NM_PRGAV. Round 1 meets both already up to
    // date and must succeed without adding anything twice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(succeeds([&] { appserver::upgradeTable(connection(), u"NM_AVISO"_s); }));
        ASSERT_TRUE(succeeds([&] { appserver::upgradeTable(connection(), u"NM_PRGAV"_s); }));
    }
    EXPECT_TRUE(succeeds([&] {
        // Naming the columns is the test: the statement fails if the upgrade did not add them. It
        // has no WHERE, so it reaches the row inserted before the upgrade.
        connection().ExecSQL(u"UPDATE NM_AVISO SET SER_RECL = 'host:1:2', USU_DECI = 'ANA'"_s);
        data::TParams params;
        params.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(rtl::EncodeDate(2027, 1, 4));
        connection().ExecSQL(u"UPDATE NM_AVISO SET FEC_DECI = :D"_s, params);
    }));
    // An update on an empty table would succeed too. The count of 1 proves that the old row
    // survived the upgrade.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_AVISO WHERE SER_RECL = 'host:1:2'"_s), 1);
    // The schedules' table whole, with its key.
    exec(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI, FEC_HECH, SER_BLOQ) VALUES ('diaria', 1, 'V', "
         u"'2027-01-04', 'host:1:2')"_s);
    // Repeats the program, company and period of the row above and leaves out the rest, so the key
    // must refuse it.
    EXPECT_TRUE(raisesDatabaseError([&] {
        connection().ExecSQL(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI) VALUES ('diaria', 1, 'V')"_s);
    }));

    // A schedules' table of before the day done.
    exec(u"DROP TABLE NM_PRGAV"_s);
    // This form has every column used below except FEC_HECH, so the insert after the upgrade
    // succeeds only if that column was added.
    exec(u"CREATE TABLE NM_PRGAV (NOM_PROG VARCHAR(60) NOT NULL, COD_EMPR SMALLINT NOT NULL, TIP_PERI CHAR(1) NOT "
         u"NULL, FEC_ULTI VARCHAR(10), FEC_INTE VARCHAR(19), RES_PROG VARCHAR(1000), SER_BLOQ VARCHAR(100), "
         u"FEC_BLOQ VARCHAR(19))"_s);
    ASSERT_TRUE(succeeds([&] { appserver::upgradeTable(connection(), u"NM_PRGAV"_s); }));
    EXPECT_TRUE(succeeds([&] {
        connection().ExecSQL(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI, FEC_HECH) VALUES "
                             u"('diaria', 1, 'V', '2027-01-04')"_s);
    }));

    // A table made only by the suite is not made here.
    EXPECT_TRUE(succeeds([&] { appserver::upgradeTable(connection(), u"GN_EMPRE"_s); }));
    // The upgrade reports no error for a table it leaves absent, so success does not mean that the
    // table exists. NM_PRGAV, missing in round 0, was created by the same call.
    EXPECT_FALSE(tablesInDatabase().contains(u"GN_EMPRE"_s));
}

// Runs each TEST_P above once per backend; a new backend joins through allBackends() without
// changes here.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, testing_db::allBackends(), testing_db::backendParamName);

TEST(Schema, DialectWithoutSchemaIsRefusedBeforeConnecting)
{
    data::TADConnection connection;
    // Only the driver name is set, with no server or database. The error must name that driver,
    // which ties the refusal to the dialect and not to a failed attempt to connect.
    connection.setDriverName(u"MSSQL"_s);
    QString message;
    EXPECT_TRUE(raisesDatabaseError([&] { appserver::createSchema(connection); }, &message));
    EXPECT_TRUE(message.contains(u"MSSQL"_s)) << message.toStdString();
    EXPECT_FALSE(connection.Connected());
}

} // namespace
