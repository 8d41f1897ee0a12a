// The process data module against the server class in-process over a demo
// database, logged in as the demo user, on every backend.

#include "process/DNmCcont.h"

#include "tests/appserver/AppServerFixture.h"

#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"
#include "suite/SDCOMConnection.h"

#include "platform/data/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"

#include <QDate>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_db::succeeds;
using variant::Variant;

namespace {

// The company the demo user works for in these tests; the demo data has
// companies 1 and 2.
constexpr std::int16_t kCompany = 1;

// The expected design of one field. The design test compares these members one by one and works
// out separately, from the field's name, whether it must be calculated.
struct FieldSpec
{
    QString name;
    data::TFieldType type;
    // Stays 0 for numbers, dates and memos; text fields give their declared length, as 36 for
    // ADJ_GUID.
    int size;
    bool fixed;
    bool required;
    QString label; // empty: the grid shows the field name
};

// One expected data set. The order of the fields counts, because the design test compares them
// with the module's by index.
struct DataSetSpec
{
    QString name;
    QString provider;
    std::vector<FieldSpec> fields;
};

// A field that is neither fixed-width nor required. The empty label makes the test expect the
// field's own name as its heading.
FieldSpec plain(const QString &name, data::TFieldType type, int size = 0)
{
    return {name, type, size, false, false, QString()};
}

// A fixed-width text field, also without a label of its own. Text that is not fixed-width, such as
// RUT_LOGO, goes through plain instead.
FieldSpec fixedText(const QString &name, int size, bool required = false)
{
    return {name, data::ftString, size, true, required, QString()};
}

// The nine columns that QryNmEmple and QryNmEmple2 share. The two lists differ only in the heading
// of cod_frep, so the caller passes that one.
std::vector<FieldSpec> candidateList(const QString &bossLabel)
{
    using namespace data;
    return {{u"cod_empl"_s, ftFloat, 0, false, false, u"Identificación"_s},
            {u"nom_empl"_s, ftString, 25, true, false, u"Nombres"_s},
            {u"ape_empl"_s, ftString, 40, true, false, u"Apellidos"_s},
            {u"nro_cont"_s, ftString, 12, true, false, u"N. Contrato"_s},
            {u"tip_cont"_s, ftString, 1, true, false, u"Tipo Contrato"_s},
            {u"fec_ingr"_s, ftDateTime, 0, false, false, u"Fecha Ingreso"_s},
            {u"box_mail"_s, ftString, 50, true, false, u"Correo"_s},
            {u"cod_frep"_s, ftFloat, 0, false, false, bossLabel},
            {u"fec_venc"_s, ftDateTime, 0, false, false, u"Fecha Vencimiento"_s}};
}

// The whole expected design of the module, one entry per data set. Names are compared with their
// case, so cod_empl and COD_EMPL are not interchangeable here. The number of entries matters too:
// the design test requires the module to own exactly that many data sets, so a new one in the
// module needs an entry here.
std::vector<DataSetSpec> designedDataSets()
{
    using namespace data;
    return {
        {u"QryNmEmple"_s, u"DtsPNmEmple"_s, candidateList(u"Id. Jefe Inm"_s)},
        {u"QryNmEmple2"_s, u"DtsPNmEmple2"_s, candidateList(u"Id. Jefe"_s)},
        {u"QryNmCvcon"_s,
         u"DtsPNmCvcon"_s,
         {{u"COD_EMPR"_s, ftSmallint, 0, false, true, QString()},
          fixedText(u"TIP_PERI"_s, 1, true),
          fixedText(u"TIP_DEST"_s, 1, true),
          fixedText(u"COR_ESPE"_s, 50),
          fixedText(u"ASU_CORR"_s, 100),
          plain(u"TEX_CORR"_s, ftMemo),
          fixedText(u"ACT_USUA"_s, 8, true),
          {u"ACT_HORA"_s, ftDateTime, 0, false, true, QString()},
          fixedText(u"ACT_ESTA"_s, 1, true),
          plain(u"NUM_DIAS"_s, ftSmallint),
          plain(u"NUM_DTEM"_s, ftSmallint),
          plain(u"CAS_CONT"_s, ftInteger),
          plain(u"ADJ_GUID"_s, ftString, 36),
          plain(u"TEX_ENRI"_s, ftString, 1),
          plain(u"IMP_CORR"_s, ftString, 1),
          plain(u"IMG_LOGO"_s, ftString, 1),
          plain(u"RUT_LOGO"_s, ftString, 150),
          plain(u"IMG_FIR1"_s, ftString, 1),
          plain(u"RUT_FIR1"_s, ftString, 150),
          plain(u"IMG_CABE"_s, ftString, 1),
          plain(u"RUT_CABE"_s, ftString, 150),
          plain(u"IMA_PIEP"_s, ftString, 1),
          plain(u"RUT_PIEP"_s, ftString, 150),
          plain(u"MAR_IZQU"_s, ftFloat),
          plain(u"MAR_DERE"_s, ftFloat),
          plain(u"MAR_SUPE"_s, ftFloat),
          plain(u"MAR_INFE"_s, ftFloat)}},
        {u"QryGnCalen"_s, u"DtsPGnCalen"_s, {fixedText(u"IND_LABO"_s, 1)}},
        {u"QryNmContr"_s,
         u"DtsPNmContr"_s,
         {fixedText(u"nom_empl"_s, 25), fixedText(u"ape_empl"_s, 40), fixedText(u"nom_carg"_s, 40),
          plain(u"fec_venc"_s, ftDateTime), plain(u"cod_frep"_s, ftFloat), plain(u"DtfNomJefe"_s, ftString, 40),
          plain(u"DtfApeJefe"_s, ftString, 40)}},
        {u"QryNmCcont"_s,
         u"DtsPNmCcont"_s,
         {plain(u"cod_empl"_s, ftFloat), fixedText(u"nom_empl"_s, 25), fixedText(u"ape_empl"_s, 40),
          fixedText(u"nro_cont"_s, 12), fixedText(u"tip_cont"_s, 1), plain(u"cod_ccos"_s, ftSmallint),
          fixedText(u"ind_acti"_s, 1), plain(u"cod_tnom"_s, ftSmallint), plain(u"cod_gpro"_s, ftSmallint)}},
        {u"QryGnUsuar"_s,
         u"DtsPGnUsuar"_s,
         {fixedText(u"cod_usua"_s, 8), fixedText(u"usu_mbox"_s, 50), fixedText(u"pas_mbox"_s, 15)}},
        {u"QryBoxMail"_s, u"DtsPBoxMail"_s, {fixedText(u"box_mail"_s, 50)}},
        {u"QryGnInfno"_s,
         u"DtsPGnInfno"_s,
         {fixedText(u"ACT_USUA"_s, 8), plain(u"ACT_HORA"_s, ftDateTime), fixedText(u"ACT_ESTA"_s, 1),
          plain(u"COD_EMPR"_s, ftSmallint), fixedText(u"COD_PROG"_s, 8), fixedText(u"ASU_NTOM"_s, 255),
          plain(u"CUE_RPOM"_s, ftMemo), fixedText(u"COR_EMPL"_s, 1), fixedText(u"COR_JEIN"_s, 1),
          fixedText(u"COR_JEES"_s, 1)}},
        {u"QryGnCorno"_s,
         u"DtsPGnCorno"_s,
         {plain(u"COD_EMPR"_s, ftSmallint), plain(u"COD_PROG"_s, ftString, 8), plain(u"COD_EMPL"_s, ftFloat),
          plain(u"NOM_EMPL"_s, ftString, 25), plain(u"APE_EMPL"_s, ftString, 40), plain(u"DIR_MAIL"_s, ftString, 50),
          plain(u"TIP_MAIL"_s, ftString, 2)}},
    };
}

// Looks only among the module's direct children and gives null when none has that name, so callers
// assert on the result before using it.
suite::SClientDataSet *dataSetNamed(TDtmNmCcont &module, const QString &name)
{
    return module.findChild<suite::SClientDataSet *>(name, Qt::FindDirectChildrenOnly);
}

// The current date moved by a number of days, without a time of day: today(-60) is sixty days back
// and today(90) is ninety days ahead.
rtl::TDateTime today(int offset = 0)
{
    return rtl::fromQDate(QDate::currentDate().addDays(offset));
}

// Sets a parameter's value and keeps the type the design declares.
void bind(data::TClientDataSet &dataSet, const QString &name, const Variant &value)
{
    data::TParam &param = dataSet.Params().ParamByName(name);
    // Read before the value is set and put back afterwards, so the value's own type cannot replace
    // it. The tests below bind P_COD_EMPR to the text "1", for instance, and the parameter still
    // goes out with the type the module gave it.
    const data::TFieldType declared = param.DataType();
    param.setValue(value);
    param.setDataType(declared);
}

// Checks the module just as its constructor leaves it, with no connection, server or database. The
// expected statements come from the server's own registry, so client and server texts cannot drift
// apart unnoticed.
TEST(DNmCcontDesign, DataSetsFieldsAndLabelsAreTheStoredOnes)
{
    TDtmNmCcont module;
    EXPECT_EQ(module.objectName(), u"DtmNmCcont"_s);
    for (const DataSetSpec &spec : designedDataSets()) {
        SCOPED_TRACE(spec.name.toStdString());
        suite::SClientDataSet *dataSet = dataSetNamed(module, spec.name);
        // Ends the test here, since everything below goes through this pointer.
        ASSERT_NE(dataSet, nullptr);
        EXPECT_EQ(dataSet->ProviderName(), spec.provider);
        EXPECT_EQ(dataSet->Company(), 0);
        EXPECT_FALSE(dataSet->SAuditFields());
        EXPECT_FALSE(dataSet->Active());

        // The text the server registers for the provider, with the same
        // parameter names in the same order: a misspelt name would reach
        // the server as Null.
        const appserver::KnownStatement *known = appserver::findProviderStatement(spec.provider,
                                                                                  dataSet->CommandText());
        // The lookup takes both the provider and the module's text. It must find an entry before
        // known can be read; the message shows the text that had no match.
        ASSERT_NE(known, nullptr) << dataSet->CommandText().toStdString();
        EXPECT_EQ(known->text, dataSet->CommandText());
        // Fatal because the loop uses one index for both lists, and a shorter registered list
        // would be read past its end.
        ASSERT_EQ(dataSet->Params().Count(), static_cast<int>(known->params.size()));
        for (int i = 0; i < dataSet->Params().Count(); ++i) {
            const data::TParam &param = dataSet->Params()[i];
            EXPECT_EQ(param.Name(), known->params[static_cast<std::size_t>(i)].name);
            EXPECT_EQ(param.DataType(), known->params[static_cast<std::size_t>(i)].type) << param.Name().toStdString();
            EXPECT_EQ(param.ParamType(), data::ptInput);
            // No parameter has a default value in the design, so a caller has to bind each one it
            // needs before opening.
            EXPECT_TRUE(param.IsNull());
        }

        // Fatal for the same reason as the parameter count: the loop below indexes spec.fields
        // with the module's field number.
        ASSERT_EQ(dataSet->FieldCount(), static_cast<int>(spec.fields.size()));
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            const FieldSpec &expected = spec.fields[static_cast<std::size_t>(i)];
            const data::TField &field = dataSet->Fields(i);
            SCOPED_TRACE(expected.name.toStdString());
            EXPECT_EQ(field.FieldName(), expected.name);
            EXPECT_EQ(field.DataType(), expected.type);
            EXPECT_EQ(field.Size(), expected.size);
            EXPECT_EQ(field.FixedChar(), expected.fixed);
            EXPECT_EQ(field.Required(), expected.required);
            // An empty label stands for the field name: COD_EMPR must be headed COD_EMPR, while
            // cod_empl must be headed by the label given in candidateList.
            EXPECT_EQ(field.DisplayLabel(), expected.label.isEmpty() ? expected.name : expected.label);
            // Only DtfNomJefe and DtfApeJefe of QryNmContr carry this prefix. Every other field
            // must therefore be a plain data field, and a new calculated field has to follow the
            // same naming for this check to hold.
            EXPECT_EQ(field.Calculated(), expected.name.startsWith(u"Dtf"_s));
        }
    }
    // Nothing else hangs off the module.
    EXPECT_EQ(static_cast<std::size_t>(module.findChildren<suite::SClientDataSet *>().size()),
              designedDataSets().size());
}

// The global pointer is assigned by hand here, as its user would do. The module's destructor must
// clear it, but only when it points to the module being destroyed.
TEST(DNmCcontDesign, InstancePointerForgetsTheModuleItNamed)
{
    EXPECT_EQ(DtmNmCcont, nullptr);
    auto module = std::make_unique<TDtmNmCcont>();
    DtmNmCcont = module.get();
    {
        // Built and destroyed while the pointer names the first module. A destructor that cleared
        // the pointer without comparing it would leave null for the check that follows.
        TDtmNmCcont other;
    }
    EXPECT_EQ(DtmNmCcont, module.get());
    module.reset();
    EXPECT_EQ(DtmNmCcont, nullptr);
}

// Runs the module against the real server class inside the test process, once per backend. A
// second connection goes straight to the database, so expected rows can be read without passing
// through the server or the module under test.
class DNmCcontServer : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        // createDatabase reports trouble through fatal failures, which end only the function they
        // occur in. This wrapper makes SetUp stop as well, instead of going on without a database.
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        // The factory below captures a copy, because this local is gone when SetUp returns while
        // the factory stays registered until TearDown.
        const appserver::ServerConfig config = database().serverConfig();
        suite::SDCOMConnection::setLocalServerFactory(
            [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
        m_connection = std::make_unique<suite::SDCOMConnection>();
        m_connection->setProtocol(u"Local"_s);
        m_connection->Open();
        // A result of 0 means the login was accepted. It comes before the module is connected, so
        // the data sets work in a session that is already logged in.
        ASSERT_EQ(programLogin(m_connection->AppServer()), 0);
        m_direct = database().connect();

        m_module = std::make_unique<TDtmNmCcont>();
        m_module->setRemoteServer(m_connection.get());
        // As the base form's general query.
        m_general = std::make_unique<suite::SClientDataSet>();
        // The module looks up the boss's names through this query. The tests read its text,
        // parameters and state to see what the module asked for.
        m_general->setName(u"QryGeneral"_s);
        m_general->setProviderName(u"DtsPTemporal"_s);
        m_general->setRemoteServer(m_connection.get());
        m_module->setGeneralQuery(m_general.get());
        // The application's tag holds the selected company, and the module takes the company for
        // the boss lookup from it.
        ui::Application->setTag(kCompany);
    }

    // Releases things in the reverse order of their use: the module refers to the general query
    // and both refer to the connection, so the connection goes last of the three. The direct
    // connection is dropped before the base class's own TearDown.
    void TearDown() override
    {
        // The application object outlives the test, so a tag left behind would select a company
        // for the tests that follow.
        ui::Application->setTag(0);
        m_module.reset();
        m_general.reset();
        m_connection.reset();
        suite::SDCOMConnection::setLocalServerFactory({});
        m_direct.reset();
        AppServerTestBase::TearDown();
    }

    TDtmNmCcont &module() { return *m_module; }
    suite::SClientDataSet &general() { return *m_general; }

    // The rows of a statement run on the database itself, to check the
    // server's answers against.
    std::vector<data::RecordValues> directRows(const QString &statement)
    {
        data::TADQuery query;
        query.setName(u"QryCheck"_s);
        query.setConnection(m_direct.get());
        query.setSQL({statement});
        std::vector<data::RecordValues> rows;
        // A statement that fails is recorded with its text but does not stop the test. The caller
        // then gets the rows read so far, possibly none.
        EXPECT_TRUE(succeeds([&] {
            query.Open();
            for (; !query.Eof(); query.Next()) {
                data::RecordValues row;
                // Values are stored in the order of the SELECT list, which is why callers pick
                // them by position.
                for (int i = 0; i < query.FieldCount(); ++i)
                    row.push_back(query.Fields(i).Value());
                rows.push_back(std::move(row));
            }
        })) << statement.toStdString();
        return rows;
    }

    // An employee of kCompany with an active contract and a boss of the
    // kind `bossCondition` names (about C.COD_FREP), and the boss's names.
    struct Staff
    {
        // Remains 0 when no employee was found.
        double employee = 0;
        Variant bossFirstName;
        Variant bossLastName;
    };
    // Picks the lowest employee code that meets the condition, so repeated runs over the same data
    // choose the same person. The condition is pasted into the statement and may use the alias C
    // for the contract.
    Staff activeEmployeeWhose(const QString &bossCondition)
    {
        // The LEFT JOIN keeps employees without a boss, whose names then come back null; an inner
        // join would never find anyone for C.COD_FREP IS NULL. The company is written as 1 in the
        // text and has to change together with kCompany.
        const auto rows = directRows(u"SELECT C.COD_EMPL, B.NOM_EMPL, B.APE_EMPL FROM NM_CONTR C LEFT JOIN BI_EMPLE B "
                                     u"ON B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_FREP "
                                     u"WHERE C.COD_EMPR = 1 AND C.IND_ACTI = 'A' AND "_s
                                     + bossCondition + u" ORDER BY C.COD_EMPL"_s);
        // ADD_FAILURE does not end the calling test, so an empty Staff is returned and the caller
        // has to check for failures before relying on it.
        if (rows.empty()) {
            ADD_FAILURE() << "the demo data has no employee whose " << bossCondition.toStdString();
            return {};
        }
        return {rows[0][0].toDouble(), rows[0][1], rows[0][2]};
    }

private:
    std::unique_ptr<suite::SDCOMConnection> m_connection;
    std::unique_ptr<data::TADConnection> m_direct;
    std::unique_ptr<suite::SClientDataSet> m_general;
    std::unique_ptr<TDtmNmCcont> m_module;
};

// Binds and opens each data set of the module in turn, then samples a few values while all of them
// are still open.
TEST_P(DNmCcontServer, EveryDataSetOpensOnItsProvider)
{
    const Staff someone = activeEmployeeWhose(u"C.COD_FREP IS NOT NULL"_s);
    const Variant company(kCompany);
    const Variant employee(someone.employee);

    struct Row
    {
        QString dataSet;
        std::vector<std::pair<QString, Variant>> params;
        int minRows; // the demo data guarantees at least these
    };
    // QryNmCcont is opened without binding anything. The last two entries ask for 0 rows, so for
    // them the test proves that the statement runs and not that it finds something.
    const std::vector<Row> rows = {
        // The first hiring of the probation block is exactly 60 days back.
        {u"QryNmEmple"_s, {{u"cod_empr"_s, company}, {u"FechaIni"_s, Variant::fromDate(today(-60))}}, 1},
        {u"QryNmEmple2"_s,
         {{u"cod_empr"_s, company},
          {u"FechaIni"_s, Variant::fromDate(today(-30))},
          {u"FechaFin"_s, Variant::fromDate(today(90))},
          {u"CODTNOM"_s, Variant(std::int16_t(1))}},
         1},
        {u"QryNmCvcon"_s, {{u"P_COD_EMPR"_s, Variant(u"1"_s)}, {u"P_TIP_PERI"_s, Variant(u"A"_s)}}, 1},
        {u"QryGnCalen"_s, {{u"CODEMPR"_s, company}, {u"FECALEN"_s, Variant::fromDate(today())}}, 1},
        {u"QryNmContr"_s, {{u"CODEMPR"_s, company}, {u"CODEMPL"_s, employee}}, 1},
        {u"QryNmCcont"_s, {}, 1},
        {u"QryGnUsuar"_s, {{u"codusua"_s, Variant(kUser)}}, 1},
        {u"QryBoxMail"_s, {{u"CODEMPR"_s, company}, {u"CODEMPL"_s, employee}}, 1},
        {u"QryGnInfno"_s,
         {{u"P_COD_EMPR"_s, company}, {u"P_COD_PROG"_s, Variant(u"VIrAradu"_s)}, {u"P_TIP_MAIL"_s, Variant(u"A"_s)}},
         0},
        {u"QryGnCorno"_s,
         {{u"P_COD_EMPR"_s, company}, {u"P_COD_PROG"_s, Variant(u"VIrAradu"_s)}, {u"P_TIP_MAIL"_s, Variant(u"A"_s)}},
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dataSet.toStdString());
        suite::SClientDataSet *dataSet = dataSetNamed(module(), row.dataSet);
        ASSERT_NE(dataSet, nullptr);
        for (const auto &[name, value] : row.params)
            bind(*dataSet, name, value);
        // Fatal because the row count and the field checks after the loop need an open data set.
        ASSERT_TRUE(succeeds([&] { dataSet->Open(); }));
        EXPECT_TRUE(dataSet->Active());
        EXPECT_GE(dataSet->RecordCount(), row.minRows);
    }

    // A few values that show the columns land in the right fields.
    EXPECT_EQ(module().QryNmEmple->FieldByName(u"fec_ingr"_s).AsDateTime(), today(-60));
    EXPECT_EQ(module().QryNmEmple->FieldByName(u"tip_cont"_s).AsString(), u"I"_s);
    EXPECT_EQ(module().QryNmEmple2->FieldByName(u"tip_cont"_s).AsString(), u"F"_s);
    EXPECT_EQ(module().QryNmCvcon->FieldByName(u"NUM_DIAS"_s).AsInteger(), 2);
    EXPECT_EQ(module().QryNmCvcon->FieldByName(u"TIP_PERI"_s).AsString(), u"A"_s);
    // The answer depends on the day the test runs, so either value is accepted; any other text, or
    // an empty one, fails.
    const QString workingDay = module().QryGnCalen->FieldByName(u"IND_LABO"_s).AsString();
    EXPECT_TRUE(workingDay == u"S"_s || workingDay == u"N"_s) << workingDay.toStdString();
    // cod_usua is fixed text of 8 characters, so a shorter name may come back padded with blanks.
    EXPECT_EQ(rtl::TrimRight(module().QryGnUsuar->FieldByName(u"cod_usua"_s).AsString()), kUser);
    EXPECT_FALSE(module().QryBoxMail->FieldByName(u"box_mail"_s).IsNull());
}

// Opens QryNmContr for employees in different situations and reads the two calculated fields that
// hold the boss's names. They must be filled only when the boss has a contract in the company
// selected in the application.
TEST_P(DNmCcontServer, BossNamesComeFromTheBossContractInTheSelectedCompany)
{
    // Refers to the alias C of the statement in activeEmployeeWhose and is used twice, once as it
    // is and once negated.
    const QString bossHasContract =
        u"EXISTS (SELECT 1 FROM NM_CONTR X WHERE X.COD_EMPR = C.COD_EMPR AND X.COD_EMPL = C.COD_FREP)"_s;
    const Staff withBoss = activeEmployeeWhose(bossHasContract);
    // The IS NOT NULL part is needed: for an employee without a boss the subquery finds nothing,
    // so NOT EXISTS alone would accept that employee too.
    const Staff bossWithoutContract = activeEmployeeWhose(u"C.COD_FREP IS NOT NULL AND NOT "_s + bossHasContract);
    const Staff withoutBoss = activeEmployeeWhose(u"C.COD_FREP IS NULL"_s);
    // The searches above only record a failure. Without this stop the cases below would run with
    // employee 0.
    ASSERT_FALSE(HasFailure());

    suite::SClientDataSet &contract = *module().QryNmContr;
    // Closes first so that the next Open runs with the new employee. The contract itself is always
    // read from kCompany, whatever company is selected, so changing the tag affects the boss
    // lookup alone.
    const auto openContractOf = [&](double employee) {
        contract.Close();
        bind(contract, u"CODEMPR"_s, Variant(kCompany));
        bind(contract, u"CODEMPL"_s, Variant(employee));
        EXPECT_TRUE(succeeds([&] { contract.Open(); }));
        EXPECT_EQ(contract.RecordCount(), 1);
    };
    // Returns the raw values, since reading them as text would not tell a null from an empty name.
    const auto bossNames = [&] {
        return std::pair{contract.FieldByName(u"DtfNomJefe"_s).Value(), contract.FieldByName(u"DtfApeJefe"_s).Value()};
    };

    {
        SCOPED_TRACE("boss with a contract");
        openContractOf(withBoss.employee);
        const auto [first, last] = bossNames();
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(last.isNull());
        EXPECT_EQ(rtl::TrimRight(first.toString()), rtl::TrimRight(withBoss.bossFirstName.toString()));
        EXPECT_EQ(rtl::TrimRight(last.toString()), rtl::TrimRight(withBoss.bossLastName.toString()));
        // The company and the code travel as parameters, not in the text.
        const double boss = contract.FieldByName(u"cod_frep"_s).AsFloat();
        // The general query still holds the last lookup, so its text and parameters show how the
        // module asked for this boss.
        EXPECT_FALSE(general().CommandText().contains(rtl::FloatToStr(boss)));
        EXPECT_EQ(general().Params().ParamByName(u"COD_EMPR"_s).AsInteger(), kCompany);
        EXPECT_EQ(general().Params().ParamByName(u"COD_EMPL"_s).AsFloat(), boss);
    }
    {
        SCOPED_TRACE("boss without a contract");
        openContractOf(bossWithoutContract.employee);
        const auto [first, last] = bossNames();
        EXPECT_TRUE(first.isNull());
        EXPECT_TRUE(last.isNull());
    }
    {
        SCOPED_TRACE("boss's contract in another company than the selected one");
        // Same employee and same boss as in the first case; only the selected company changes. The
        // names must disappear, which shows that the lookup follows the tag and not the contract's
        // company.
        ui::Application->setTag(2);
        openContractOf(withBoss.employee);
        const auto [first, last] = bossNames();
        EXPECT_TRUE(first.isNull());
        EXPECT_TRUE(last.isNull());
        // Put back so that the last case runs with the usual company.
        ui::Application->setTag(kCompany);
    }
    {
        SCOPED_TRACE("no boss");
        // Closed beforehand because an earlier lookup may have left it open. Only then does
        // finding it inactive at the end prove that no lookup was made.
        general().Close();
        openContractOf(withoutBoss.employee);
        const auto [first, last] = bossNames();
        EXPECT_TRUE(first.isNull());
        EXPECT_TRUE(last.isNull());
        // Nothing was looked up.
        EXPECT_FALSE(general().Active());
    }
}

// Works out the expected list from the contract table itself and compares it with what QryNmEmple2
// returns for the same company and dates.
TEST_P(DNmCcontServer, ExpiryListLeavesOutContractsWithoutPayrollType)
{
    const rtl::TDateTime from = today(-30);
    const rtl::TDateTime to = today(90);
    std::set<std::pair<double, QString>> withType;
    std::set<std::pair<double, QString>> withoutType;
    // Reads all active fixed-term contracts of the company. The dates are compared in the loop, so
    // the statement needs no date literal.
    for (const data::RecordValues &row : directRows(u"SELECT COD_EMPL, NRO_CONT, FEC_VENC, COD_TNOM FROM NM_CONTR "
                                                    u"WHERE COD_EMPR = 1 AND TIP_CONT = 'F' AND IND_ACTI = 'A'"_s)) {
        const rtl::TDateTime ends = row[2].toDate();
        // Both limits belong to the window: a contract ending exactly on today(90) is kept, one
        // ending a day later is not.
        if (ends < from || ends > to)
            continue;
        (row[3].isNull() ? withoutType : withType).insert({row[0].toDouble(), rtl::TrimRight(row[1].toString())});
    }
    // The demo data lays out contracts of each payroll type, none included.
    ASSERT_FALSE(withType.empty());
    // Without at least one contract lacking a payroll type inside the window, the comparison at
    // the end would say nothing about leaving them out.
    ASSERT_FALSE(withoutType.empty());

    suite::SClientDataSet &list = *module().QryNmEmple2;
    bind(list, u"cod_empr"_s, Variant(kCompany));
    bind(list, u"FechaIni"_s, Variant::fromDate(from));
    bind(list, u"FechaFin"_s, Variant::fromDate(to));
    // The expected set is not narrowed to payroll type 1, so the list must show contracts of the
    // other types too, even with this value bound.
    bind(list, u"CODTNOM"_s, Variant(std::int16_t(1)));
    ASSERT_TRUE(succeeds([&] { list.Open(); }));
    std::set<std::pair<double, QString>> listed;
    for (list.First(); !list.Eof(); list.Next()) {
        listed.insert(
            {list.FieldByName(u"cod_empl"_s).AsFloat(), rtl::TrimRight(list.FieldByName(u"nro_cont"_s).AsString())});
    }
    // Comparing whole sets catches both a missing contract and one that should have been left out.
    EXPECT_EQ(listed, withType);
}

// Repeats every TEST_P above for each backend, with the backend in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, DNmCcontServer, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
