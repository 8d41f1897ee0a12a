// The country and political-division look-ups against the real application
// server over a demo database: the server class in-process and the daemon
// over a unix socket, on every backend. How often the lists are fetched is
// counted at the server, in the daemon's request log.

#include "library/UGnLibre.h"

#include "tests/appserver/AppServerFixture.h"

#include "appserver/VIrAraduServer.h"
#include "suite/SDCOMConnection.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_db::succeeds;
using variant::Variant;
using variant::VariantArray;

namespace {

// The answer for a code that was searched and not found. A locality that was not searched gives an
// empty text instead, and the tests keep the two apart.
const QString kNoExiste = u"NO EXISTE"_s;

// The same tests run over both routes, so a difference between a direct call and one through the
// socket shows up.
enum class Route { InProcess, Daemon };

// Gives a 16-bit Variant. The type matters in the tests that check what is sent.
Variant code(int value)
{
    return Variant(static_cast<std::int16_t>(value));
}

struct Names
{
    QString pais, dpto, mpio, loca;
    // Compares all four levels, so a test also notices a name that should have stayed empty.
    bool operator==(const Names &) const = default;
};

void PrintTo(const Names &n, std::ostream *os)
{
    *os << '[' << n.pais.toStdString() << " | " << n.dpto.toStdString() << " | " << n.mpio.toStdString() << " | "
        << n.loca.toStdString() << ']';
}

class PoliticalDivision : public AppServerTestBase, public ::testing::WithParamInterface<std::tuple<Route, Backend>>
{
protected:
    // The database must exist before either server is set up, and the factory or the daemon
    // address must be in place before Open. The login comes last because it needs the open
    // connection.
    void SetUp() override
    {
        // A fatal failure inside a helper leaves just that helper; this wrapper ends SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(createDatabase(std::get<1>(GetParam())));
        if (daemonRoute()) {
            ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
            connection.setProtocol(u"DCOM"_s);
            connection.setComputerName(daemon().address());
        } else {
            // The lambda keeps its own copy of the configuration because it is called later, when
            // this block has ended.
            const appserver::ServerConfig config = database().serverConfig();
            suite::SDCOMConnection::setLocalServerFactory(
                [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
            connection.setProtocol(u"COM"_s);
        }
        ASSERT_TRUE(succeeds([&] { connection.Open(); }));
        // Zero is success.
        ASSERT_EQ(programLogin(connection.AppServer()), 0);
    }

    // The connection is closed while its server still exists; the base class clears up last.
    void TearDown() override
    {
        connection.Close();
        // The factory is static, so one left in place would still be installed for later tests.
        suite::SDCOMConnection::setLocalServerFactory({});
        AppServerTestBase::TearDown();
    }

    bool daemonRoute() const { return std::get<0>(GetParam()) == Route::Daemon; }

    // The provider requests the server has answered so far.
    int temporalRequests() const { return daemonLog().count(u" GetRecords DtsPTemporal OK "_s); }

    Names lookUp(TDtmGnLibre &lib, const Variant &pais, const Variant &dpto, const Variant &mpio, const Variant &loca)
    {
        Names names;
        EXPECT_TRUE(succeeds([&] {
            lib.LocalQuerys(connection, pais, dpto, mpio, loca, names.pais, names.dpto, names.mpio, names.loca);
        }));
        return names;
    }

    // Goes straight to the database, past the application server and the module, so neither learns
    // of the change. A failed statement ends just this helper and the test runs on.
    void exec(const QString &statement)
    {
        const std::unique_ptr<data::TADConnection> direct = database().connect();
        ASSERT_TRUE(succeeds([&] { direct->ExecSQL(statement); }));
    }

    suite::SDCOMConnection connection;
};

TEST_P(PoliticalDivision, ListsAreFetchedOnceAndLaterLookUpsAnsweredFromTheCopies)
{
    TDtmGnLibre lib;
    // This first look-up opens all four lists; the later ones on the same module depend on that.
    EXPECT_EQ(lookUp(lib, code(57), code(11), code(1), code(8)),
              (Names{u"COLOMBIA"_s, u"BOGOTÁ, D.C."_s, u"BOGOTÁ, D.C."_s, u"KENNEDY"_s}));
    for (suite::SClientDataSet *list : {lib.QryPais, lib.QryDpto, lib.QryMpio, lib.QryLoca}) {
        EXPECT_TRUE(list->Active()) << list->Name().toStdString();
        EXPECT_EQ(list->ProviderName(), u"DtsPTemporal"_s);
    }
    if (daemonRoute()) {
        // One request for each list, none for a single code.
        EXPECT_EQ(temporalRequests(), 4);
    }

    // The server's data changes; the copies do not.
    exec(u"UPDATE gn_paise SET nom_pais = 'REPÚBLICA DE COLOMBIA' WHERE cod_pais = 57"_s);
    // The name stands in nom_mpio whatever the level; here the four codes make it a locality.
    exec(u"INSERT INTO gn_divip (cod_pais, cod_dpto, cod_mpio, cod_loca, nom_mpio) VALUES (57, 5, 1, 7, 'BELÉN')"_s);
    EXPECT_EQ(lookUp(lib, code(57), code(5), code(1), code(14)),
              (Names{u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"MEDELLÍN"_s, u"EL POBLADO"_s}));
    // The new row is in the database but not in the copy, so it counts as not found.
    EXPECT_EQ(lookUp(lib, code(57), code(5), code(1), code(7)).loca, kNoExiste);

    // Without a connection at all: nothing is asked.
    connection.Close();
    EXPECT_EQ(lookUp(lib, code(57), code(76), code(1), code(19)),
              (Names{u"COLOMBIA"_s, u"VALLE DEL CAUCA"_s, u"CALI"_s, u"COMUNA 19"_s}));
    if (daemonRoute()) {
        EXPECT_EQ(temporalRequests(), 4);
    }

    // A module loaded afresh fetches again and sees the server's rows now.
    ASSERT_TRUE(succeeds([&] { connection.Open(); }));
    // The reopened connection has to log in again before it can be used.
    ASSERT_EQ(programLogin(connection.AppServer()), 0);
    TDtmGnLibre fresh;
    EXPECT_EQ(lookUp(fresh, code(57), code(5), code(1), code(7)),
              (Names{u"REPÚBLICA DE COLOMBIA"_s, u"ANTIOQUIA"_s, u"MEDELLÍN"_s, u"BELÉN"_s}));
    if (daemonRoute()) {
        // Four more requests: the copies belong to one module instance and are not shared between
        // instances.
        EXPECT_EQ(temporalRequests(), 8);
    }
}

TEST_P(PoliticalDivision, EachLevelIsAnExactMatchOfItsOwnAndMissingOnesSayNoExiste)
{
    // A department whose country is not in the country table.
    exec(
        u"INSERT INTO gn_divip (cod_pais, cod_dpto, cod_mpio, cod_loca, nom_mpio) VALUES (999, 1, 0, 0, 'HUÉRFANO')"_s);
    TDtmGnLibre lib;
    const Variant null = Variant::Null();
    const struct
    {
        const char *name;
        Variant pais, dpto, mpio, loca;
        Names expected;
    } rows[] = {
        {"every_level",
         code(57),
         code(5),
         code(1),
         code(10),
         {u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"MEDELLÍN"_s, u"LA CANDELARIA"_s}},
        {"other_integer_types",
         Variant(std::int32_t(57)),
         Variant(5.0),
         Variant(std::uint8_t(1)),
         Variant(std::int64_t(10)),
         {u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"MEDELLÍN"_s, u"LA CANDELARIA"_s}},
        {"locality_null_not_searched",
         code(57),
         code(5),
         code(88),
         null,
         {u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"BELLO"_s, QString()}},
        {"locality_empty_as_null",
         code(57),
         code(5),
         code(88),
         Variant(),
         {u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"BELLO"_s, QString()}},
        {"locality_zero", code(57), code(5), code(88), code(0), {u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"BELLO"_s, QString()}},
        {"locality_unknown",
         code(57),
         code(5),
         code(1),
         code(7),
         {u"COLOMBIA"_s, u"ANTIOQUIA"_s, u"MEDELLÍN"_s, kNoExiste}},
        {"country_zero_is_hidden", code(0), code(5), code(1), null, {kNoExiste, kNoExiste, kNoExiste, QString()}},
        {"department_zero", code(57), code(0), code(1), null, {u"COLOMBIA"_s, kNoExiste, kNoExiste, QString()}},
        {"municipality_zero", code(57), code(5), code(0), null, {u"COLOMBIA"_s, u"ANTIOQUIA"_s, kNoExiste, QString()}},
        {"department_unknown_country_known",
         code(57),
         code(99),
         code(1),
         code(1),
         {u"COLOMBIA"_s, kNoExiste, kNoExiste, kNoExiste}},
        {"department_found_without_its_country",
         code(999),
         code(1),
         null,
         null,
         {kNoExiste, u"HUÉRFANO"_s, kNoExiste, QString()}},
        {"municipality_of_another_department",
         code(57),
         code(8),
         code(88),
         null,
         {u"COLOMBIA"_s, u"ATLÁNTICO"_s, kNoExiste, QString()}},
        {"country_null", null, code(5), code(1), code(1), {kNoExiste, kNoExiste, kNoExiste, kNoExiste}},
        {"country_of_another_table_row", code(34), null, null, null, {u"ESPAÑA"_s, kNoExiste, kNoExiste, QString()}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lookUp(lib, row.pais, row.dpto, row.mpio, row.loca), row.expected);
    }
}

TEST_P(PoliticalDivision, AListTheServerRefusesLeavesTheListsOpenedBeforeOpen)
{
    TDtmGnLibre lib;
    lib.QryMpio->setSQL({u"select * from gn_divip"_s});
    QString pais, dpto, mpio, loca;
    EXPECT_EQ(testing_appserver::refusalOf(
                  [&] { lib.LocalQuerys(connection, code(57), code(5), code(1), code(1), pais, dpto, mpio, loca); }),
              u"Sentencia no autorizada para el proveedor DtsPTemporal"_s);
    EXPECT_TRUE(lib.QryPais->Active());
    EXPECT_TRUE(lib.QryDpto->Active());
    EXPECT_FALSE(lib.QryMpio->Active());
    EXPECT_FALSE(lib.QryLoca->Active());
}

// A dataset of the caller with the four name fields, on a new record.
class NameFields
{
public:
    NameFields()
    {
        // The field definitions must be complete before CreateDataSet builds the dataset from
        // them.
        for (const QString &name : {u"NOM_PAIS"_s, u"NOM_DPTO"_s, u"NOM_MPIO"_s, u"NOM_LOCA"_s}) {
            data::TFieldDef def;
            def.name = name;
            def.dataType = data::ftString;
            def.size = 40;
            rows.FieldDefs().push_back(def);
        }
        rows.setName(u"CdsLugares"_s);
        rows.CreateDataSet();
        // Puts the dataset into insert state, which lets DiviPol write to the fields.
        rows.Append();
    }

    // An unwritten field reads as an empty text, so these names can't tell it from one written as
    // empty.
    Names names() const
    {
        return {rows.FieldByName(u"NOM_PAIS"_s).AsString(), rows.FieldByName(u"NOM_DPTO"_s).AsString(),
                rows.FieldByName(u"NOM_MPIO"_s).AsString(), rows.FieldByName(u"NOM_LOCA"_s).AsString()};
    }

    data::TClientDataSet rows;
};

// The order is that of the codes and of the server's answers: names are matched to fields by
// position.
const QStringList kFields{u"NOM_PAIS"_s, u"NOM_DPTO"_s, u"NOM_MPIO"_s, u"NOM_LOCA"_s};

TEST_P(PoliticalDivision, DiviPolWritesTheServersNamesIntoTheCallersFields)
{
    TDtmGnLibre lib;
    const struct
    {
        const char *name;
        VariantArray codes;
        Names expected;
    } rows[] = {
        {"every_level",
         {code(57), code(11), code(1), code(13)},
         {u"COLOMBIA"_s, u"BOGOTÁ, D.C."_s, u"BOGOTÁ, D.C."_s, u"TEUSAQUILLO"_s}},
        {"null_locality",
         {code(57), code(76), code(1), Variant::Null()},
         {u"COLOMBIA"_s, u"VALLE DEL CAUCA"_s, u"CALI"_s, QString()}},
        {"null_department",
         {code(57), Variant::Null(), code(1), code(1)},
         {u"COLOMBIA"_s, kNoExiste, kNoExiste, kNoExiste}},
        {"unknown_codes", {code(999), code(98), code(97), code(96)}, {kNoExiste, kNoExiste, kNoExiste, kNoExiste}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        NameFields place;
        ASSERT_TRUE(succeeds([&] { lib.DiviPol(connection, place.rows, row.codes, kFields); }));
        EXPECT_EQ(place.names(), row.expected);
        EXPECT_EQ(place.rows.State(), data::dsInsert) << "the caller posts";
    }
}

TEST_P(PoliticalDivision, DiviPolFillsCalculatedFieldsOfEveryRecord)
{
    TDtmGnLibre lib;
    data::TClientDataSet places;
    places.setName(u"CdsSedes"_s);
    // The stored codes that the handler reads.
    for (const QString &name : {u"COD_PAIS"_s, u"COD_DPTO"_s, u"COD_MPIO"_s}) {
        data::TFieldDef def;
        def.name = name;
        def.dataType = data::ftSmallint;
        places.addField(def);
    }
    for (const QString &name : {u"NOM_PAIS"_s, u"NOM_DPTO"_s, u"NOM_MPIO"_s}) {
        data::TFieldDef def;
        def.name = name;
        def.dataType = data::ftString;
        def.size = 40;
        // Calculated fields are not stored; the handler fills them for each record.
        def.kind = data::fkCalculated;
        places.addField(def);
    }
    // Set before the first record exists, so every record gets its names. The handler works on the
    // dataset it is handed, and it refers to lib and connection, which are declared outside it and
    // outlive its use.
    places.setOnCalcFields([&](data::TDataSet &d) {
        // Three codes and three fields: the locality level can be left out when both lists are
        // shortened alike.
        lib.DiviPol(connection, d,
                    {d.FieldByName(u"COD_PAIS"_s).Value(), d.FieldByName(u"COD_DPTO"_s).Value(),
                     d.FieldByName(u"COD_MPIO"_s).Value()},
                    {u"NOM_PAIS"_s, u"NOM_DPTO"_s, u"NOM_MPIO"_s});
    });
    places.CreateDataSet();
    // The last row has a known department and an unknown municipality.
    const int sedes[][3] = {{57, 5, 266}, {57, 8, 1}, {57, 25, 42}};
    for (const auto &sede : sedes) {
        places.Append();
        places.FieldByName(u"COD_PAIS"_s).setAsInteger(sede[0]);
        places.FieldByName(u"COD_DPTO"_s).setAsInteger(sede[1]);
        places.FieldByName(u"COD_MPIO"_s).setAsInteger(sede[2]);
        ASSERT_TRUE(succeeds([&] { places.Post(); }));
    }
    ASSERT_EQ(places.RecordCount(), 3);
    const int pais = places.FieldByName(u"NOM_PAIS"_s).Index();
    const int dpto = places.FieldByName(u"NOM_DPTO"_s).Index();
    const int mpio = places.FieldByName(u"NOM_MPIO"_s).Index();
    // Records are numbered from 1 here, fields by their index.
    EXPECT_EQ(places.valueAt(1, pais).toString(), u"COLOMBIA"_s);
    EXPECT_EQ(places.valueAt(1, dpto).toString(), u"ANTIOQUIA"_s);
    EXPECT_EQ(places.valueAt(1, mpio).toString(), u"ENVIGADO"_s);
    EXPECT_EQ(places.valueAt(2, dpto).toString(), u"ATLÁNTICO"_s);
    EXPECT_EQ(places.valueAt(2, mpio).toString(), u"BARRANQUILLA"_s);
    EXPECT_EQ(places.valueAt(3, dpto).toString(), u"CUNDINAMARCA"_s);
    EXPECT_EQ(places.valueAt(3, mpio).toString(), kNoExiste);
}

TEST_P(PoliticalDivision, DiviPolFieldsSetBeforeAnErrorKeepTheirValues)
{
    TDtmGnLibre lib;
    {
        NameFields place;
        EXPECT_FALSE(succeeds([&] {
            lib.DiviPol(connection, place.rows, {code(57), code(5)}, {u"NOM_PAIS"_s, u"NO_HAY"_s});
        }));
        EXPECT_EQ(place.names().pais, u"COLOMBIA"_s);
    }
    {
        // Two answers for three fields.
        NameFields place;
        EXPECT_THROW(
            lib.DiviPol(connection, place.rows, {code(57), code(5)}, {u"NOM_PAIS"_s, u"NOM_DPTO"_s, u"NOM_MPIO"_s}),
            rtl::EIndexOutOfRange);
        EXPECT_EQ(place.names(), (Names{u"COLOMBIA"_s, u"ANTIOQUIA"_s, QString(), QString()}));
    }
    {
        // A dataset that takes no values now.
        NameFields place;
        place.rows.Cancel();
        EXPECT_FALSE(succeeds([&] { lib.DiviPol(connection, place.rows, {code(57)}, {u"NOM_PAIS"_s}); }));
    }
}

TEST_P(PoliticalDivision, DiviPolFailingAtTheServerRaisesItsTextAndLeavesTheDatasetAlone)
{
    // Dropped before the call, so the failure arises in the server's own query and not on the way
    // there.
    exec(u"DROP TABLE gn_divip"_s);
    TDtmGnLibre lib;
    NameFields place;
    // A mark that shows whether the call wrote anything before it failed.
    place.rows.FieldByName(u"NOM_PAIS"_s).setAsString(u"antes"_s);
    const QString message = refusalOf([&] { lib.DiviPol(connection, place.rows, {code(57), code(5)}, kFields); });
    EXPECT_FALSE(message.isEmpty());
    // This text is what refusalOf returns when no error came, so the check proves that one was
    // raised.
    EXPECT_NE(message, u"<nothing raised>"_s);
    // Databases may report the table name in another letter case.
    EXPECT_TRUE(message.contains(u"gn_divip"_s, Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_EQ(place.names(), (Names{u"antes"_s, QString(), QString(), QString()}));
}

// Joins route and driver into one readable test name, unique for each pair as long as the driver
// ids differ.
std::string routeParamName(const ::testing::TestParamInfo<std::tuple<Route, Backend>> &info)
{
    return std::string(std::get<0>(info.param) == Route::InProcess ? "InProcess_" : "Daemon_")
        + testing_db::driverIdOf(std::get<1>(info.param)).toStdString();
}

// Every route is combined with every backend, and each pair gets its own database through SetUp.
INSTANTIATE_TEST_SUITE_P(RoutesAndBackends, PoliticalDivision,
                         ::testing::Combine(::testing::Values(Route::InProcess, Route::Daemon),
                                            testing_db::allBackends()),
                         routeParamName);

// ---- What the client sends ----
//
// The real server takes Null and 0 alike, so the exact arguments and a
// failure without a text are checked against a stand-in that records them.
class RecordingServer : public com::IAppServer
{
public:
    // Answers through the argument array as the real call does: slot 1 takes the names, slot 2 the
    // error text, and the return value is the status. The array must already have three entries.
    Variant Invoke(const QString &name, VariantArray &args) override
    {
        method = name;
        // Copied before the answers overwrite slots 1 and 2, so a test can see what the client put
        // there.
        sent = args;
        args[1] = answer;
        args[2] = errorText;
        return result;
    }
    // An empty packet is enough, because DiviPol works through Invoke and asks for no list.
    data::DataPacket GetRecords(const QString &, const QString &, const data::TParams &) override { return {}; }

    QString method;
    VariantArray sent;
    Variant result = Variant(std::int32_t(0));
    Variant answer = variant::VarArrayOf(
        {Variant::fromOleStr(u"COLOMBIA"_s), Variant::Null(), Variant::fromOleStr(u"BOGOTÁ"_s)});
    Variant errorText = Variant::fromOleStr(QString());
};

class DiviPolArguments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        suite::SDCOMConnection::setLocalServerFactory([this] {
            // The connection takes ownership of the server and the test keeps a plain pointer,
            // which is good for use until the connection is closed.
            auto server = std::make_unique<RecordingServer>();
            recorder = server.get();
            return server;
        });
        connection.setProtocol(u"COM"_s);
        connection.Open();
        // Shows that Open really called the factory; the tests use the pointer without checking
        // it.
        ASSERT_NE(recorder, nullptr);
    }
    void TearDown() override
    {
        connection.Close();
        suite::SDCOMConnection::setLocalServerFactory({});
    }

    suite::SDCOMConnection connection;
    RecordingServer *recorder = nullptr;
    TDtmGnLibre lib;
};

TEST_F(DiviPolArguments, NullCodesGoAsAByteZeroAndOthersAsTheyAre)
{
    NameFields place;
    const VariantArray codes{code(57), Variant::Null(), Variant(), code(1)};
    ASSERT_TRUE(succeeds([&] {
        lib.DiviPol(connection, place.rows, codes, {u"NOM_PAIS"_s, u"NOM_DPTO"_s, u"NOM_MPIO"_s});
    }));
    EXPECT_EQ(recorder->method, u"DiviPol"_s);
    ASSERT_EQ(recorder->sent.size(), 3u);
    const Variant &sent = recorder->sent[0];
    ASSERT_EQ(sent.arrayLength(), 4);
    EXPECT_EQ(sent.at(0).vType(), variant::varSmallint);
    EXPECT_EQ(sent.at(1).vType(), variant::varByte);
    EXPECT_EQ(sent.at(1), Variant(std::int32_t(0)));
    EXPECT_TRUE(sent.at(2).isEmpty()) << "Empty codes are copied as they are";
    EXPECT_EQ(sent.at(3), code(1));
    EXPECT_TRUE(recorder->sent[1].isArray());
    EXPECT_EQ(recorder->sent[1].arrayLength(), 0);
    EXPECT_TRUE(recorder->sent[2].isString());
    EXPECT_EQ(recorder->sent[2].toString(), QString());
    // A Null answer is an empty text.
    EXPECT_EQ(place.names(), (Names{u"COLOMBIA"_s, QString(), u"BOGOTÁ"_s, QString()}));
}

TEST_F(DiviPolArguments, TextCodesGoAsWideStringsLikeEveryOtherCallsArguments)
{
    NameFields place;
    const VariantArray codes{Variant(u"57"_s), Variant(u"11"_s), Variant::Null()};
    ASSERT_TRUE(succeeds([&] { lib.DiviPol(connection, place.rows, codes, {u"NOM_PAIS"_s}); }));
    const Variant &sent = recorder->sent[0];
    ASSERT_EQ(sent.arrayLength(), 3);
    EXPECT_EQ(sent.at(0).vType(), variant::varOleStr);
    EXPECT_EQ(sent.at(0).toString(), u"57"_s);
    EXPECT_EQ(sent.at(1).vType(), variant::varOleStr);
    EXPECT_EQ(sent.at(2).vType(), variant::varByte);
}

TEST_F(DiviPolArguments, ANonZeroResultRaisesTheServersTextEvenWhenEmpty)
{
    NameFields place;
    // The status alone decides on failure; the error text is left empty to prove that it plays no
    // part in the decision.
    recorder->result = Variant(std::int32_t(1));
    recorder->errorText = Variant::fromOleStr(QString());
    try {
        lib.DiviPol(connection, place.rows, {code(57)}, {u"NOM_PAIS"_s});
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message(), QString());
    }
    // A negative status is a failure too: the test is for non-zero, not for positive.
    recorder->result = Variant(std::int32_t(-3));
    recorder->errorText = Variant::fromOleStr(u"Tabla gn_divip no disponible"_s);
    EXPECT_EQ(refusalOf([&] { lib.DiviPol(connection, place.rows, {code(57)}, {u"NOM_PAIS"_s}); }),
              u"Tabla gn_divip no disponible"_s);
    // The recorder filled in its names on both calls, so this shows that the status is checked
    // before the answers are used.
    EXPECT_EQ(place.names().pais, QString()) << "the dataset is not touched";
}

} // namespace
