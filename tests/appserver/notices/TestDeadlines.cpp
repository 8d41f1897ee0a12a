// The notice deadline of every fixed-term contract: the rule as a table, and
// the provider "DtsPNmPlazo" over a fixture whose dates are relative to
// today, in-process and through the daemon, on SQLite and PostgreSQL.

#include "NoticeTestSupport.h"

#include "appserver/VIrAraduServer.h"
#include "appserver/notices/Deadlines.h"
#include "suite/RemoteAppServer.h"
#include "tests/appserver/AppServerFixture.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <map>
#include <set>

using namespace Qt::StringLiterals;
using testing_appserver::Backend;
using variant::Variant;
using notices::DeadlineState;

namespace {

// ---- The rule ----

struct RuleCase
{
    const char *name;
    // Offsets count whole days from today, so the table never goes stale: -300 is a hiring some
    // ten months back, and 45 an end date still to come.
    int hired; // days from today
    int expires;
    int noticeDays;
    // The ledger rows the rule gets to see for this contract. An empty list means that nothing was
    // sent, and the state then hangs on the dates alone.
    std::vector<notices::LedgerNotice> notices;
    DeadlineState state;
    // In each row this is expires less noticeDays, whatever the state: 45 - 30 gives 15, and 10 -
    // 30 gives -20. It goes below zero once the last day for giving notice has passed.
    int daysLeft;
};

// Builds one ledger row whose dates move with today. The offset may carry a fraction, which is the
// time of day; std::nullopt leaves the acceptance date unset, as the table does for its uncertain,
// refused and failed rows.
notices::LedgerNotice notice(QChar kind, QChar state, std::optional<double> acceptedDaysFromToday)
{
    notices::LedgerNotice n;
    n.address = u"x@zelmar.test"_s;
    n.kind = kind;
    n.state = state;
    // Forty days back is earlier than each acceptance in the table, the oldest of which is 25 days
    // old, so no row is accepted before it was created.
    n.created = rtl::Date() - 40;
    if (acceptedDaysFromToday)
        n.accepted = rtl::Date() + *acceptedDaysFromToday;
    return n;
}

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of RuleCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const RuleCase &c, std::ostream *out)
{
    *out << c.name;
}

class DeadlineRule : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(DeadlineRule, GivesTheStateAndTheDaysLeft)
{
    const RuleCase &c = GetParam();
    notices::ContractDeadline d;
    // Read once, so that the contract's dates, the call to applyRule and the expected last day all
    // count from the same day even if midnight passes during the test.
    const rtl::TDateTime today = rtl::Date();
    d.hired = today + c.hired;
    d.expires = today + c.expires;
    d.noticeDays = c.noticeDays;
    d.notices = c.notices;
    // The rule writes its result into the contract it is given: state, daysLeft and lastDay are
    // set here, and the dates, the period and the notices must be filled in before.
    notices::applyRule(d, today);
    // Compared as text, so that a failure shows the two wordings rather than two enumerator
    // numbers.
    EXPECT_EQ(notices::stateText(d.state), notices::stateText(c.state));
    EXPECT_EQ(d.daysLeft, c.daysLeft);
    // The last day is the end date less the period: an end 45 days ahead with a 30-day period
    // gives today + 15, which is also where daysLeft comes from.
    EXPECT_EQ(d.lastDay, today + c.expires - c.noticeDays);
}

// Acceptance is judged by its day, not its hour. With an end at 29 the last day is yesterday, and
// a notice accepted at -1 + 0.99, shortly before midnight, is in time. With an end at 20 the last
// day is -10, and -9 + 0.4 falls on the following day, so it is late. The term counts both ends:
// -10 to 19 is 30 days and needs no notice, -11 to 19 is 31 and does. Only kind E rows change the
// state here.
const RuleCase kRuleCases[] = {
    {"NothingSentLastDayAhead", -300, 45, 30, {}, DeadlineState::Pending, 15},
    {"NothingSentLastDayIsToday", -300, 30, 30, {}, DeadlineState::Pending, 0},
    {"NothingSentLastDayWasYesterday", -300, 29, 30, {}, DeadlineState::Expired, -1},
    {"AcceptedOnTheLastDayLateInTheEvening", -300, 29, 30, {notice(u'E', u'A', -1 + 0.99)}, DeadlineState::InTime, -1},
    {"AcceptedADayAfterTheLastDay", -300, 20, 30, {notice(u'E', u'A', -9 + 0.4)}, DeadlineState::Late, -10},
    {"OnlyTheBossCopyAccepted", -300, 50, 30, {notice(u'J', u'A', -1)}, DeadlineState::Pending, 20},
    {"OnlyTheSpecialAddressAccepted", -300, 10, 30, {notice(u'C', u'A', -25)}, DeadlineState::Expired, -20},
    {"OnlyUncertain", -300, 35, 30, {notice(u'E', u'H', std::nullopt)}, DeadlineState::Uncertain, 5},
    {"UncertainThenAccepted",
     -300,
     40,
     30,
     {notice(u'E', u'H', std::nullopt), notice(u'E', u'A', -3)},
     DeadlineState::InTime,
     10},
    {"RefusedAndFailedCountForNothing",
     -300,
     10,
     30,
     {notice(u'E', u'R', std::nullopt), notice(u'E', u'F', std::nullopt)},
     DeadlineState::Expired,
     -20},
    {"TermOfThirtyDays", -10, 19, 30, {}, DeadlineState::NotRequired, -11},
    {"TermOfThirtyOneDays", -11, 19, 30, {}, DeadlineState::Expired, -11},
    {"FortyFiveDaysPeriod", -300, 40, 45, {}, DeadlineState::Expired, -5},
    {"FortyFiveDaysPeriodAhead", -300, 50, 45, {}, DeadlineState::Pending, 5},
};

// The case name becomes part of the test name, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates. A new row needs a name that keeps to this.
INSTANTIATE_TEST_SUITE_P(Cases, DeadlineRule, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase> &row) { return std::string(row.param.name); });

TEST(DeadlineOrder, MostUrgentFirst)
{
    std::vector<notices::ContractDeadline> list(6);
    // The states stand in exactly the reverse of the expected order, so a sort that left the list
    // as it was would fail.
    const DeadlineState states[] = {DeadlineState::NotRequired, DeadlineState::InTime,    DeadlineState::Late,
                                    DeadlineState::Pending,     DeadlineState::Uncertain, DeadlineState::Expired};
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].state = states[i];
    // Index 3 is the pending contract. Its copy is added at the end with 2 days left against 9,
    // which shows that within one state the fewer days come first.
    list[3].daysLeft = 9;
    list.push_back(list[3]);
    list.back().daysLeft = 2;
    notices::sortByUrgency(list);
    QStringList texts;
    for (const auto &d : list)
        texts.append(notices::stateText(d.state) + u' ' + QString::number(d.daysLeft));
    // The five entries whose daysLeft was not touched read 0, so their order comes from the state
    // alone; only the two pending ones are told apart by their days.
    EXPECT_EQ(texts.join(u", "_s).toStdString(),
              "plazo vencido 0, en duda 0, pendiente 2, pendiente 9, preavisado tarde 0, preavisado a tiempo 0, "
              "no requiere preaviso 0");
}

// The deadlines' lines and the constancia name a ledger row's state from one
// table, each in its own wording; a letter that is no such state (N, a blank,
// anything a row may hold) reads "sin entregar" in both.
TEST(LedgerStateText, EachStateInTheDeadlinesWordingAndTheConstancias)
{
    using notices::StateWording;
    const struct
    {
        // The lower-case a among the rows shows that the letter is matched with its case, and
        // QChar() stands for a row with no letter at all.
        QChar state;
        const char *brief;
        const char *full;
    } rows[] = {
        {u'A', "aceptado", "aceptado por el servidor de correo"},
        {u'H', "entrega sin confirmar", "entregado sin confirmación del servidor de correo"},
        {u'R', "rechazado", "rechazado"},
        {u'F', "falló", "falló"},
        {u'N', "sin entregar", "sin entregar"},
        {QChar(), "sin entregar", "sin entregar"},
        {u'a', "sin entregar", "sin entregar"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QString(row.state).toStdString());
        // Both sides are compared as UTF-8 bytes, so the accented wordings depend on this source
        // file being kept in UTF-8.
        EXPECT_EQ(notices::ledgerStateText(row.state, StateWording::Brief).toStdString(), row.brief);
        EXPECT_EQ(notices::ledgerStateText(row.state, StateWording::Full).toStdString(), row.full);
    }
}

// ---- The provider ----

constexpr std::int16_t kCompany = 9;        // the fixture's, 30 days
constexpr std::int16_t kLongCompany = 10;   // 45 days
constexpr std::int16_t kForeignCompany = 8; // the demo user may not work for it

// Each test gets a database of its own on the backend given as parameter. The fixture's rows are
// written through m_check, a connection apart from the server's, and the same two check methods
// then run against whichever server the test hands them, in-process or remote.
class DeadlineProviderTest : public testing_appserver::AppServerTestBase, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override
    {
        // A failed ASSERT inside createDatabase leaves only that function. The wrapper makes SetUp
        // stop too, instead of going on to connect to a database that was not made.
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_check = database().connect(u"DBDeadlineCheck"_s);
        ASSERT_NO_FATAL_FAILURE(fill());
    }
    void TearDown() override
    {
        // The connection belongs to the database of the base class, so it is let go before the
        // base class tears its part down.
        m_check.reset();
        AppServerTestBase::TearDown();
    }

    // Runs a statement whose values are written ?1, ?2 and so on, by turning them into the named
    // parameters :P1, :P2. A number may be repeated or come out of order, since each occurrence is
    // replaced. The statement must not hold such a mark inside a literal, because the replacement
    // does not look at quotes.
    void exec(const QString &statement, const std::vector<Variant> &values)
    {
        data::TParams params;
        int i = 0;
        for (const Variant &v : values)
            params.CreateParam(data::ftUnknown, u"P"_s + QString::number(++i), data::ptInput).setValue(v);
        QString text = statement;
        // Goes from the highest number down, so ?11 is replaced whole before ?1 is looked for. The
        // ledger's INSERT has eleven values and is the one that gets there.
        for (int k = i; k >= 1; --k)
            text.replace(u"?"_s + QString::number(k), u":P"_s + QString::number(k));
        m_check->ExecSQL(text, params);
    }

    // The second argument is a fraction of a day added to midnight, so day(-40, 0.5) is noon forty
    // days ago.
    static Variant day(int fromToday, double time = 0) { return Variant::fromDate(rtl::Date() + fromToday + time); }

    // Sets up a company with what its contracts refer to: position 1 and employee 1, the boss.
    // Without days it gets no row in NM_PREAV and no notice settings; without allowed, the DEMO
    // user is not tied to it.
    void company(std::int16_t code, std::optional<int> days, bool allowed)
    {
        exec(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (?1, ?2, '900')"_s,
             {Variant(code), Variant(u"Empresa "_s + QString::number(code))});
        exec(u"INSERT INTO BI_CARGO (COD_EMPR, COD_CARG, NOM_CARG) VALUES (?1, 1, 'Analista')"_s, {Variant(code)});
        exec(u"INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, BOX_MAIL) "
             u"VALUES (?1, 1, 'LUCÍA', 'JEFE', 'jefe@zelmar.test')"_s,
             {Variant(code)});
        // A company without this row still gets a deadline: the one created with std::nullopt is
        // expected to count 30 days, as in contract 103, which ends in 45 days and has 15 left.
        if (days)
            exec(u"INSERT INTO NM_PREAV (COD_EMPR, DIA_PREA) VALUES (?1, ?2)"_s,
                 {Variant(code), Variant(std::int16_t(*days))});
        if (days) {
            // Sent to the boss only, and to the employee by the program's switch.
            exec(u"INSERT INTO NM_CVCON (COD_EMPR, TIP_PERI, TIP_DEST, ACT_USUA, ACT_HORA, ACT_ESTA) "
                 u"VALUES (?1, 'T', 'J', 'DEMO', ?2, 'A')"_s,
                 {Variant(code), day(-1)});
            exec(u"INSERT INTO GN_INFNO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, TIP_MAIL, COR_EMPL, "
                 u"COR_JEIN, COR_JEES) VALUES ('DEMO', ?2, 'A', ?1, 'VIrAradu', 'T', 'S', 'N', 'N')"_s,
                 {Variant(code), day(-1)});
        }
        // This row is what lets DEMO ask for the company. Company 8 is created without it, and
        // checkRefusals expects the provider to turn it down by its number.
        if (allowed)
            exec(u"INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('DEMO', ?1)"_s, {Variant(code)});
    }

    // An employee with one contract; answers its number.
    QString contract(std::int16_t code, int employee, int hired, int expires, const QString &type = u"F"_s,
                     const QString &active = u"A"_s)
    {
        // ledger() builds the same number from the employee code, and that is how its rows meet
        // this contract. Change both together.
        const QString number = u"C-"_s + QString::number(employee);
        exec(u"INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, BOX_MAIL) "
             u"VALUES (?1, ?2, ?3, 'PRUEBA', ?4)"_s,
             {Variant(code), Variant(double(employee)), Variant(u"EMPLEADO"_s + QString::number(employee)),
              Variant(u"e"_s + QString::number(employee) + u"@zelmar.test"_s)});
        // The defaults, type F and active A, are what the provider lists. Contracts 110 and 111
        // each change one of them and must not appear in the result.
        exec(u"INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, TIP_CONT, FEC_INGR, FEC_VENC, COD_FREP, COD_CARG, "
             u"COD_CCOS, IND_ACTI, COD_TNOM, COD_GPRO) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1, 1, ?7, 1, 1)"_s,
             {Variant(code), Variant(double(employee)), Variant(number), Variant(type), day(hired), day(expires),
              Variant(active)});
        return number;
    }

    // Adds one ledger row for the contract of the given employee. The argument about is the end
    // date the notice spoke of, and the row counts only if it equals the contract's present end
    // date: the row of contract 108 says 90 while the contract ends at 60.
    void ledger(std::int16_t code, int employee, int about, const QString &kind, const QString &state,
                std::optional<double> accepted, const QString &reply = QString())
    {
        const QString address = (kind == u"E" ? u"e"_s : kind.toLower() + u"-"_s) + QString::number(employee)
            + u"@zelmar.test"_s;
        // An accepted row has its FEC_RECL 0.001 of a day, about a minute and a half, before its
        // FEC_ENVI. One without acceptance keeps FEC_ENVI null and a FEC_RECL of noon forty days
        // ago. An empty reply is stored as null.
        exec(u"INSERT INTO NM_AVISO (COD_EMPR, COD_EMPL, NRO_CONT, TIP_PERI, FEC_AVIS, DIR_DEST, TIP_DEST, EST_AVIS, "
             u"IDE_MENS, NUM_INTE, RES_SERV, RMT_IPRO, FEC_CREA, FEC_RECL, FEC_ENVI) "
             u"VALUES (?1, ?2, ?3, 'T', ?4, ?5, ?6, ?7, '<m@zelmar.test>', 1, ?8, 1, ?9, ?10, ?11)"_s,
             {Variant(code), Variant(double(employee)), Variant(u"C-"_s + QString::number(employee)), day(about),
              Variant(address), Variant(kind), Variant(state), reply.isEmpty() ? Variant::Null() : Variant(reply),
              day(-40), accepted ? Variant::fromDate(rtl::Date() + *accepted - 0.001) : day(-40, 0.5),
              accepted ? Variant::fromDate(rtl::Date() + *accepted) : Variant::Null()});
    }

    void fill()
    {
        company(kCompany, std::nullopt, true);
        company(kLongCompany, 45, true);
        company(kForeignCompany, std::nullopt, false);

        contract(kCompany, 101, -300, 40); // in time
        // Minus 2.4 days is the afternoon of the day three days ago, so the provider must give
        // today - 3 as the notice date and not round it to two days.
        ledger(kCompany, 101, 40, u"E"_s, u"A"_s, -2.4, u"250 2.0.0 Ok: queued as 4F2A1"_s);
        ledger(kCompany, 101, 40, u"J"_s, u"A"_s, -2.4);
        contract(kCompany, 102, -300, 20); // accepted a day after its last day
        ledger(kCompany, 102, 20, u"E"_s, u"A"_s, -9 + 0.4);
        contract(kCompany, 103, -300, 45); // pending, 15 days
        contract(kCompany, 104, -300, 50); // the boss's copy only: pending, 20 days
        ledger(kCompany, 104, 50, u"J"_s, u"A"_s, -1);
        contract(kCompany, 105, -300, 10); // failed: expired
        ledger(kCompany, 105, 10, u"E"_s, u"F"_s, std::nullopt, u"451 4.3.0 Try again later"_s);
        contract(kCompany, 106, -300, 35); // only uncertain
        ledger(kCompany, 106, 35, u"E"_s, u"H"_s, std::nullopt);
        contract(kCompany, 107, -10, 19);                  // 30 days in all
        contract(kCompany, 108, -300, 60);                 // the horizon's last day
        ledger(kCompany, 108, 90, u"E"_s, u"A"_s, -50);    // about another end date: not this one
        contract(kCompany, 109, -300, 61);                 // beyond the horizon
        contract(kCompany, 110, -300, 30, u"F"_s, u"I"_s); // inactive
        contract(kCompany, 111, -300, 30, u"I"_s);         // indefinite
        contract(kCompany, 112, -300, -1);                 // ended yesterday

        contract(kLongCompany, 201, -300, 40); // 45 days: expired
        contract(kLongCompany, 202, -300, 50); // pending, 5 days
        contract(kForeignCompany, 301, -300, 40);
    }

    // Creates only the parameters that were given. A missing company is a case of its own in
    // checkRefusals, and a missing horizon leaves the provider to its default, which takes in
    // contract 108 at 60 days and leaves out 109 at 61.
    static data::TParams params(std::optional<std::int16_t> company, std::optional<int> horizon = std::nullopt)
    {
        data::TParams p;
        if (company)
            p.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(*company);
        if (horizon)
            p.CreateParam(data::ftInteger, u"PIN_DIA_HORI"_s, data::ptInput).setAsInteger(*horizon);
        return p;
    }

    // "employee state daysLeft" per row, in the provider's order.
    static QStringList summary(const data::DataPacket &packet)
    {
        // Columns are found by name, so the order of the provider's fields does not matter here. A
        // name that is missing makes at() throw, and the test fails instead of reading another
        // column.
        std::map<QString, std::size_t> column;
        for (std::size_t i = 0; i < packet.fields.size(); ++i)
            column[packet.fields[i].name] = i;
        QStringList lines;
        for (const data::RecordValues &row : packet.rows) {
            lines.append(QString::number(row.at(column.at(u"COD_EMPL"_s)).toInteger()) + u' '
                         + row.at(column.at(u"DES_PLAZ"_s)).toString() + u' '
                         + QString::number(row.at(column.at(u"DIA_REST"_s)).toInteger()));
        }
        return lines;
    }

    static Variant value(const data::DataPacket &packet, int employee, const QString &name)
    {
        // A column index equal to the number of fields means not found. The loop below then
        // matches no row, and the answer is the same marker text as for an unknown employee.
        std::size_t c = packet.fields.size(), e = 0;
        for (std::size_t i = 0; i < packet.fields.size(); ++i) {
            if (packet.fields[i].name == name)
                c = i;
            if (packet.fields[i].name == u"COD_EMPL")
                e = i;
        }
        for (const data::RecordValues &row : packet.rows) {
            if (c < row.size() && row.at(e).toInteger() == employee)
                return row.at(c);
        }
        return Variant(u"<no row>"_s);
    }

    // Gives null a text of its own, so that an expected null can be compared like any other value.
    // An empty string reads the same way.
    static QString field(const data::DataPacket &packet, int employee, const QString &name)
    {
        const Variant v = value(packet, employee, name);
        return v.isEmptyOrNull() ? u"<null>"_s : v.toString();
    }

    void checkEveryState(com::IAppServer &server)
    {
        const data::DataPacket packet = server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kCompany));
        // The sixteen-day spread comes from the fixture: 105 ends in 10 days, so 10 - 30 is -20,
        // and 103 ends in 45, so 15 are left. Contract 104 stays pending because only the boss's
        // copy was accepted. Contracts 109 to 112 are absent: too far ahead, inactive, indefinite,
        // already ended.
        EXPECT_EQ(summary(packet).join(u"\n"_s).toStdString(),
                  "105 plazo vencido -20\n"
                  "106 en duda 5\n"
                  "103 pendiente 15\n"
                  "104 pendiente 20\n"
                  "108 pendiente 30\n"
                  "102 preavisado tarde -10\n"
                  "101 preavisado a tiempo 10\n"
                  "107 no requiere preaviso -11");
        // The date comes without its time: the fixture's -2.4 must equal midnight of today - 3
        // exactly.
        EXPECT_EQ(value(packet, 101, u"FEC_PREA"_s).toDate(), rtl::Date() - 3);
        EXPECT_EQ(value(packet, 101, u"FEC_LIMI"_s).toDate(), rtl::Date() + 10);
        EXPECT_EQ(value(packet, 101, u"FEC_VENC"_s).toDate(), rtl::Date() + 40);
        EXPECT_EQ(value(packet, 102, u"FEC_PREA"_s).toDate(), rtl::Date() - 9);
        const QString details = field(packet, 101, u"DET_AVIS"_s);
        EXPECT_TRUE(details.contains(u"e101@zelmar.test (empleado): aceptado el "_s)) << details.toStdString();
        EXPECT_TRUE(details.contains(u"250 2.0.0 Ok: queued as 4F2A1"_s)) << details.toStdString();
        EXPECT_TRUE(details.contains(u"j-101@zelmar.test (jefe inmediato)"_s)) << details.toStdString();
        EXPECT_EQ(field(packet, 101, u"NUM_AVIS"_s), u"2"_s);
        EXPECT_EQ(field(packet, 101, u"NOM_JEFE"_s), u"LUCÍA JEFE"_s);
        EXPECT_EQ(field(packet, 101, u"NOM_CARG"_s), u"Analista"_s);
        EXPECT_EQ(field(packet, 101, u"EST_PLAZ"_s), u"A"_s);
        // A failed attempt shows in the details but gives no notice date, so the contract is
        // treated as one without notice.
        EXPECT_EQ(field(packet, 105, u"FEC_PREA"_s), u"<null>"_s);
        EXPECT_TRUE(field(packet, 105, u"DET_AVIS"_s).contains(u"falló"_s));
        EXPECT_EQ(field(packet, 108, u"NUM_AVIS"_s), u"0"_s);

        // The horizon is the client's.
        EXPECT_EQ(summary(server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kCompany, 61))).size(), 9);
        // With 19 days only the contracts ending by then remain: 105 at 10 and 107 at 19, the
        // limit included. The 61 days asked for above add contract 109 to the eight of the
        // default.
        EXPECT_EQ(summary(server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kCompany, 19))).join(u", "_s),
                  u"105 plazo vencido -20, 107 no requiere preaviso -11"_s);

        // A company of 45 days, whose notice goes to the employee's mailbox
        // through the program's switch; the fixture's company sends none.
        const data::DataPacket longer = server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kLongCompany));
        EXPECT_EQ(summary(longer).join(u", "_s), u"201 plazo vencido -5, 202 pendiente 5"_s);
        EXPECT_EQ(field(longer, 201, u"AVI_EMPL"_s), u"S"_s);
        EXPECT_EQ(field(packet, 101, u"AVI_EMPL"_s), u"N"_s);
    }

    // Each call must raise, and refusalOf hands back the message. The foreign company, the missing
    // company, a statement sent by the client and a negative horizon are tried one at a time, so
    // each message has a single cause.
    void checkRefusals(com::IAppServer &server)
    {
        using testing_appserver::refusalOf;
        EXPECT_EQ(refusalOf([&] { server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kForeignCompany)); }),
                  u"DtsPNmPlazo: El usuario DEMO no puede trabajar en la empresa 8"_s);
        EXPECT_EQ(refusalOf([&] { server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(std::nullopt)); }),
                  u"DtsPNmPlazo: Parámetro PSM_COD_EMPR: falta la empresa"_s);
        EXPECT_EQ(
            refusalOf([&] { server.GetRecords(u"DtsPNmPlazo"_s, u"select * from nm_contr"_s, params(kCompany)); }),
            u"Sentencia no autorizada para el proveedor DtsPNmPlazo"_s);
        EXPECT_TRUE(refusalOf([&] {
                        server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kCompany, -1));
                    }).contains(u"horizonte"_s));
    }

    std::unique_ptr<data::TADConnection> m_check;
};

TEST_P(DeadlineProviderTest, InProcessEveryStateFromTheLedger)
{
    appserver::VIrAraduServer server(database().serverConfig());
    // The login has to come first: without it the provider refuses to read, as
    // WithoutALoginNothingIsRead checks.
    ASSERT_EQ(testing_appserver::programLogin(server), 0);
    checkEveryState(server);
    checkRefusals(server);
}

TEST_P(DeadlineProviderTest, ThroughTheDaemonTheSameStates)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(testing_appserver::Listen::Unix));
    suite::RemoteAppServer client(daemon().address());
    ASSERT_EQ(testing_appserver::programLogin(client), 0);
    checkEveryState(client);
    checkRefusals(client);
    // By column, as the module's datasets read it.
    const data::ColumnPacket columns = client.GetColumns(u"DtsPNmPlazo"_s, QString(), params(kCompany));
    // Eight is the number of contracts checkEveryState lists for this company. The packet has more
    // fields than that, since the test after a run reads field 17.
    EXPECT_EQ(columns.columns.size(), 8u);
}

TEST_P(DeadlineProviderTest, WithoutALoginNothingIsRead)
{
    appserver::VIrAraduServer server(database().serverConfig());
    // The marker is what refusalOf gives when the call goes through, so the test asks for some
    // refusal without fixing its wording.
    EXPECT_NE(testing_appserver::refusalOf([&] { server.GetRecords(u"DtsPNmPlazo"_s, QString(), params(kCompany)); }),
              u"<nothing raised>"_s);
}

// The ledger as a real run leaves it: the demo's expiry notices of the next
// 60 days sent to a real mail server that refuses one employee's mailbox and
// drops the connection after another's message.
class DeadlineAfterARunTest : public testing_appserver::AppServerTestBase, public ::testing::WithParamInterface<Backend>
{
};

TEST_P(DeadlineAfterARunTest, TheStatesFollowWhatTheMailServerAnswered)
{
    ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
    const auto check = database().connect(u"DBRunCheck"_s);
    check->ExecSQL(u"UPDATE NM_CVCON SET IMP_CORR = 'N'"_s);
    // The condition on COD_TNOM looks empty but is not: in SQL both comparisons are unknown for a
    // null, so contracts without a payroll type drop out, and any other value passes.
    const data::DataPacket list = check->selectRows(
        u"SELECT C.COD_EMPL FROM NM_CONTR C WHERE C.COD_EMPR = 1 AND C.IND_ACTI = 'A' AND C.TIP_CONT = 'F' "
        u"AND C.FEC_VENC >= :D AND (C.COD_TNOM = 1 OR C.COD_TNOM <> 1) ORDER BY C.FEC_VENC, C.COD_EMPL"_s,
        [] {
            data::TParams p;
            p.CreateParam(data::ftDateTime, u"D"_s, data::ptInput).setAsDateTime(rtl::Date());
            return p;
        }(),
        QString());
    // Three at least: one whose mailbox is refused, one whose connection is dropped, and one left
    // over to be accepted.
    ASSERT_GE(list.rows.size(), 3u);
    // What the run's list holds (the expiry list leaves out contracts without a payroll type).
    std::set<int> inRun;
    for (const data::RecordValues &row : list.rows)
        inRun.insert(row.at(0).toInteger());
    const int refused = list.rows.at(0).at(0).toInteger();
    const int dropped = list.rows.at(1).at(0).toInteger();
    // The mail server below picks its behaviour from these words in the address, so the mailboxes
    // must be changed before the run reads them.
    check->ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = 'rechazo@andina.com.co' WHERE COD_EMPR = 1 AND COD_EMPL = "_s
                   + QString::number(refused));
    check->ExecSQL(u"UPDATE BI_EMPLE SET BOX_MAIL = 'corte@andina.com.co' WHERE COD_EMPR = 1 AND COD_EMPL = "_s
                   + QString::number(dropped));

    testing_notices::MailServer::Options options;
    options.refuse = u"rechazo"_s;
    options.drop = u"corte"_s;
    testing_notices::MailServer mail(folder().filePath(u"recibidos"_s), options);
    ASSERT_TRUE(mail.started()) << mail.failure().toStdString();
    appserver::ServerConfig config = database().serverConfig();
    config.mail.delivery = appserver::ServerConfig::Mail::Delivery::Smtp;
    config.mail.host = u"127.0.0.1"_s;
    config.mail.port = mail.port();
    config.mail.timeoutSeconds = 10;
    config.mail.sender = u"avisos@zelmar.test"_s;
    appserver::VIrAraduServer server(config);
    ASSERT_EQ(testing_appserver::programLogin(server), 0);
    const testing_notices::Answer answer = testing_notices::procesar(
        server, testing_notices::expiryInput(rtl::Date(), rtl::Date() + 60));
    EXPECT_NE(answer.result, 0) << answer.text.toStdString();

    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(1);
    const data::DataPacket packet = server.GetRecords(u"DtsPNmPlazo"_s, QString(), params);
    // The loop below reads columns by position. This check stops the test if the fields have
    // moved, rather than letting it compare the wrong ones.
    ASSERT_EQ(packet.fields.at(12).name, u"EST_PLAZ"_s);
    std::map<QString, int> seen;
    const double today = rtl::Date();
    for (const data::RecordValues &row : packet.rows) {
        const int employee = row.at(0).toInteger();
        const double lastDay = row.at(10).toDate();
        // Both end days count, hence the + 1: a contract from the 1st to the 30th is 30 days and
        // needs no notice.
        const bool shortTerm = row.at(8).toDate() - row.at(7).toDate() + 1 <= 30;
        const QString state = row.at(13).toString();
        const QString details = row.at(16).toString();
        QString expected;
        // The short term is asked first because it overrides what the ledger holds. A refused
        // mailbox then counts like a contract the run never listed: pending or expired by its date
        // alone.
        if (shortTerm)
            expected = u"no requiere preaviso"_s;
        else if (employee == refused || inRun.count(employee) == 0)
            expected = lastDay >= today ? u"pendiente"_s : u"plazo vencido"_s;
        else if (employee == dropped)
            expected = u"en duda"_s;
        else
            expected = lastDay >= today ? u"preavisado a tiempo"_s : u"preavisado tarde"_s;
        EXPECT_EQ(state, expected) << employee << ": " << details.toStdString();
        ++seen[state];
        if (employee == refused) {
            EXPECT_TRUE(details.contains(u"rechazo@andina.com.co (empleado): rechazado"_s)
                        && details.contains(u": 550"_s))
                << details.toStdString();
        } else if (!shortTerm && employee != dropped && inRun.count(employee) != 0) {
            EXPECT_TRUE(details.contains(u"(empleado): aceptado el "_s)
                        && details.contains(u"respuesta del servidor: 250"_s))
                << details.toStdString();
        }
    }
    // A state never seen reads 0 from the map, so a missing uncertain contract fails here as a
    // plain number.
    EXPECT_EQ(seen[u"en duda"_s], 1);
    EXPECT_EQ(packet.rows.front().at(17).toString(), u"S"_s);
    EXPECT_GT(seen[u"preavisado a tiempo"_s] + seen[u"preavisado tarde"_s], 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DeadlineAfterARunTest, testing_db::allBackends(), testing_db::backendParamName);

INSTANTIATE_TEST_SUITE_P(Backends, DeadlineProviderTest, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
