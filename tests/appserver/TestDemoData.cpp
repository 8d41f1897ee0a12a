// The demo data against the module's statements: both lists have rows whatever today, bosses, calendars, tables.
#include "appserver/demo/DemoData.h"
#include "appserver/schema/Schema.h"
#include "appserver/security/PasswordHash.h"

#include "platform/data/Query.h"
#include "platform/rtl/DateTime.h"

#include "tests/common/DatabaseFixture.h"
#include "tests/common/TestEnvironment.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;
using variant::Variant;

namespace {

// The module's statements, as its datasets send them.
const QString kProbationList =
    u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,c.cod_frep,c.fec_venc\r\n"
    u"from nm_contr c, bi_emple b\r\n"
    u"where b.cod_empr=c.cod_empr and\r\n"
    u"b.cod_empl=c.cod_empl and\r\n"
    u"c.ind_acti='A' and\r\n"
    u"c.tip_cont='I' and\r\n"
    u"b.cod_empr = :cod_empr and\r\n"
    u"c.fec_ingr = :FechaIni\r\n"
    u"ORDER BY c.cod_frep,c.fec_venc\r\n"_s;
// BETWEEN includes both ends. With CODTNOM = 1 the last condition accepts every payroll type
// except NULL: both comparisons with NULL are unknown, so such a contract is never listed.
const QString kExpiryList =
    u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,c.cod_frep,c.fec_venc\r\n"
    u"from nm_contr c, bi_emple b\r\n"
    u"where b.cod_empr=c.cod_empr and\r\n"
    u"b.cod_empl=c.cod_empl and\r\n"
    u"c.ind_acti='A' and\r\n"
    u"c.tip_cont='F' and\r\n"
    u"b.cod_empr = :cod_empr and\r\n"
    u"c.fec_venc BETWEEN :FechaIni and :FechaFin and\r\n"
    u"(c.cod_tnom= :CODTNOM or c.cod_tnom <> 1)\r\n"
    u"ORDER BY c.cod_frep,c.fec_venc\r\n"_s;
const QString kNoticeConfiguration =
    u"SELECT *\r\nFROM NM_CVCON\r\nWHERE COD_EMPR = :P_COD_EMPR\r\n  AND TIP_PERI = :P_TIP_PERI\r\n"_s;
// Returns no row for a day outside the generated calendar; IND_LABO then reads as an empty string,
// neither S nor N.
const QString kCalendarDay =
    u"select ind_labo from gn_calen \r\nwhere \r\ncod_empr = :CODEMPR and\r\nfec_cale = :FECALEN \r\n"_s;

const QString kPassword = u"Demo.Clave-2026"_s;
// Per company; with two companies the tables hold 2 x 40 = 80 employees.
constexpr int kEmployees = 40;

// Works on the fixture's connection to an empty database. Tests call generate first, then run
// statements through query or the helpers built on it.
class DemoDataTest : public BackendTest
{
protected:
    // Takes the date as an argument, so the results don't depend on the day the tests run. The
    // assertion leaves only this function, so after a failure the caller goes on with an unfilled
    // database. The user code is left at its default.
    void generate(QDate today)
    {
        appserver::DemoOptions options;
        options.today = today;
        options.employeesPerCompany = kEmployees;
        options.password = kPassword;
        ASSERT_TRUE(succeeds([&] { appserver::generateDemoData(connection(), options); }));
    }

    // Makes the database empty again, as generateDemoData fails on one that is already filled.
    void dropSchema()
    {
        for (const QString &table : appserver::schemaTables())
            exec(u"DROP TABLE "_s + table);
    }

    // Hands over a query that is not open yet: the caller sets the parameters, opens it and owns
    // it. It uses the fixture's connection and must not outlive it.
    std::unique_ptr<data::TADQuery> query(const QString &statement)
    {
        auto q = std::make_unique<data::TADQuery>();
        q->setName(u"QryTest"_s);
        q->setConnection(&connection());
        // The statement is handed over as a list of lines, so the CR LF pairs go and the empty
        // piece after the last one is dropped.
        q->setSQL(statement.split(u"\r\n"_s, Qt::SkipEmptyParts));
        return q;
    }

    // Reads the first column of the first row, so it fits statements that return a single number.
    int count(const QString &statement)
    {
        const auto q = query(statement);
        q->Open();
        return q->Fields(0).AsInteger();
    }

    static rtl::TDateTime at(QDate day) { return rtl::fromQDate(day); }

    // Calendar days to the n-th working day from today, today included,
    // asked one day at a time as the process form does.
    int calendarDaysTo(int company, QDate today, int workingDays)
    {
        // One query serves the whole walk; it is closed before its parameters change and opened
        // again for each day.
        const auto calendar = query(kCalendarDay);
        int days = 0;
        // The limit ends the walk when the calendar runs out, since a day without a row never
        // counts as a working day. With zero working days the loop doesn't run and the result is
        // 0.
        while (workingDays > 0 && days < 60) {
            calendar->Close();
            calendar->ParamByName(u"CODEMPR"_s).setAsSmallInt(static_cast<std::int16_t>(company));
            calendar->ParamByName(u"FECALEN"_s).setAsDate(at(today.addDays(days)));
            calendar->Open();
            // Counted before the day is judged, so the result includes the working day itself.
            // From a working day, one working day gives 1. From Friday 25 December 2026, a holiday
            // followed by a weekend, it gives 4 if Monday works.
            ++days;
            if (calendar->FieldByName(u"IND_LABO"_s).AsString() == u"S")
                --workingDays;
        }
        return days;
    }

    // The statement compares the hire date for equality, so only contracts that started on exactly
    // this day count.
    int probationRows(int company, QDate hired)
    {
        const auto list = query(kProbationList);
        list->ParamByName(u"cod_empr"_s).setAsSmallInt(static_cast<std::int16_t>(company));
        list->ParamByName(u"FechaIni"_s).setAsDateTime(at(hired));
        list->Open();
        return list->RecordCount();
    }

    // Returns the query open and on its first row, owned by the caller. Both dates belong to the
    // range, so passing the same day twice asks for that day alone.
    std::unique_ptr<data::TADQuery> expiryList(int company, QDate from, QDate to)
    {
        auto list = query(kExpiryList);
        list->ParamByName(u"cod_empr"_s).setAsSmallInt(static_cast<std::int16_t>(company));
        list->ParamByName(u"FechaIni"_s).setAsDateTime(at(from));
        list->ParamByName(u"FechaFin"_s).setAsDateTime(at(to));
        // Passed as an unsigned byte inside a Variant rather than through a typed setter; the
        // value 1 lets through each contract that has a payroll type.
        list->ParamByName(u"CODTNOM"_s).setValue(Variant(static_cast<std::uint8_t>(1)));
        list->Open();
        return list;
    }

    // Expects exactly one configuration row for the company and period type A; a different count
    // is recorded as a failure but doesn't stop the caller.
    int configuredNoticeDays(int company)
    {
        const auto config = query(kNoticeConfiguration);
        config->ParamByName(u"P_COD_EMPR"_s).setAsString(QString::number(company));
        config->ParamByName(u"P_TIP_PERI"_s).setAsString(u"A"_s);
        config->Open();
        EXPECT_EQ(config->RecordCount(), 1);
        return config->FieldByName(u"NUM_DIAS"_s).AsInteger();
    }
};

// Days that stretch the walk to the working day: a plain weekday, a Friday,
// a Saturday, the day before Christmas and the Wednesday of Holy Week.
TEST_P(DemoDataTest, BothCandidateListsHaveRowsWhateverToday)
{
    struct Day
    {
        const char *name;
        QDate today;
    };
    const Day days[] = {
        {"tuesday", QDate(2026, 12, 22)},       {"friday", QDate(2026, 11, 13)},        {"saturday", QDate(2027, 1, 9)},
        {"christmas_eve", QDate(2026, 12, 24)}, {"holy_wednesday", QDate(2027, 3, 24)},
    };
    bool first = true;
    for (const Day &d : days) {
        SCOPED_TRACE(d.name);
        // The fixture starts out empty, so there is nothing to drop before the first date.
        if (!first)
            dropSchema();
        first = false;
        generate(d.today);

        for (const int company : {1, 2}) {
            SCOPED_TRACE(company);
            EXPECT_EQ(configuredNoticeDays(company), 2);
            // Goes beyond the configured two days, so that the list also has rows after someone
            // changes the setting, from none up to five.
            for (int noticeDays = 0; noticeDays <= 5; ++noticeDays) {
                SCOPED_TRACE(noticeDays);
                const int a = calendarDaysTo(company, d.today, noticeDays);
                // The hire date lies sixty days before the working day found. If that day is 4
                // calendar days away, the contract must have started 56 days ago. The match is
                // exact, so the data needs hires on each date this loop can reach.
                EXPECT_GT(probationRows(company, d.today.addDays(a - 60)), 0);
            }

            const auto window = expiryList(company, d.today.addDays(-30), d.today.addDays(90));
            EXPECT_GT(window->RecordCount(), 0);
            // A window of a single day still matches because both its ends are included.
            const auto oneDay = expiryList(company, d.today, d.today);
            EXPECT_GT(oneDay->RecordCount(), 0) << "a contract ends today";
        }
    }
}

TEST_P(DemoDataTest, PayrollTypesBossesAndContractStates)
{
    const QDate today(2026, 12, 22);
    generate(today);

    // In the expiry window, contracts without payroll type (never listed)
    // and with each type.
    const QString window = u"FROM NM_CONTR WHERE IND_ACTI = 'A' AND TIP_CONT = 'F' AND COD_EMPR = 1 "
                           u"AND FEC_VENC BETWEEN '%1' AND '%2' "_s.arg(today.addDays(-30).toString(Qt::ISODate),
                                                                        today.addDays(90).toString(Qt::ISODate));
    // These three counts use the window directly, without the payroll condition. They show that
    // the data has contracts which the list must leave out, and some of each type it must show.
    EXPECT_GT(count(u"SELECT COUNT(*) "_s + window + u"AND COD_TNOM IS NULL"_s), 0);
    EXPECT_GT(count(u"SELECT COUNT(*) "_s + window + u"AND COD_TNOM = 1"_s), 0);
    EXPECT_GT(count(u"SELECT COUNT(*) "_s + window + u"AND COD_TNOM = 2"_s), 0);
    const auto listed = expiryList(1, today.addDays(-30), today.addDays(90));
    for (; !listed->Eof(); listed->Next())
        EXPECT_EQ(listed->FieldByName(u"tip_cont"_s).AsString().trimmed(), u"F"_s);

    // Ended contracts must exist too; otherwise the filter on IND_ACTI would have nothing to
    // exclude.
    EXPECT_GT(count(u"SELECT COUNT(*) FROM NM_CONTR WHERE IND_ACTI = 'I'"_s), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM BI_EMPLE"_s), 2 * kEmployees);
    // Counts contracts without a matching employee. The company is part of the key, so an equal
    // employee code in the other company doesn't count as a match.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_CONTR c WHERE NOT EXISTS (SELECT 1 FROM BI_EMPLE b "
                    u"WHERE b.COD_EMPR = c.COD_EMPR AND b.COD_EMPL = c.COD_EMPL)"_s),
              0);

    // Every boss is an employee of the company; some have no contract at
    // all, some only an ended one.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM NM_CONTR c WHERE c.COD_FREP IS NOT NULL AND NOT EXISTS (SELECT 1 "
                    u"FROM BI_EMPLE b WHERE b.COD_EMPR = c.COD_EMPR AND b.COD_EMPL = c.COD_FREP)"_s),
              0);
    // An active contract whose boss has no row in NM_CONTR, whether active or ended.
    EXPECT_GT(count(u"SELECT COUNT(*) FROM NM_CONTR c WHERE c.IND_ACTI = 'A' AND c.COD_FREP IS NOT NULL "
                    u"AND NOT EXISTS (SELECT 1 FROM NM_CONTR j WHERE j.COD_EMPR = c.COD_EMPR "
                    u"AND j.COD_EMPL = c.COD_FREP)"_s),
              0);
    // The first EXISTS asks for a contract of the boss and the second rules out an active one,
    // which leaves bosses whose contracts have all ended.
    EXPECT_GT(count(u"SELECT COUNT(*) FROM NM_CONTR c WHERE c.IND_ACTI = 'A' AND c.COD_FREP IS NOT NULL "
                    u"AND EXISTS (SELECT 1 FROM NM_CONTR j WHERE j.COD_EMPR = c.COD_EMPR "
                    u"AND j.COD_EMPL = c.COD_FREP) AND NOT EXISTS (SELECT 1 FROM NM_CONTR j WHERE "
                    u"j.COD_EMPR = c.COD_EMPR AND j.COD_EMPL = c.COD_FREP AND j.IND_ACTI = 'A')"_s),
              0);
    // The ordinary case, a boss with an active contract. With the two counts above, each state a
    // boss can be in occurs at least once.
    EXPECT_GT(count(u"SELECT COUNT(*) FROM NM_CONTR c WHERE c.IND_ACTI = 'A' AND EXISTS (SELECT 1 "
                    u"FROM NM_CONTR j WHERE j.COD_EMPR = c.COD_EMPR AND j.COD_EMPL = c.COD_FREP "
                    u"AND j.IND_ACTI = 'A')"_s),
              0);
    EXPECT_GT(count(u"SELECT COUNT(*) FROM BI_EMPLE WHERE BOX_MAIL LIKE '%@andina.com.co%'"_s), 0);
}

TEST_P(DemoDataTest, UserCompaniesCalendarAndReferenceTables)
{
    const QDate today(2026, 12, 22);
    generate(today);

    const auto users = query(u"SELECT * FROM GN_USUAR"_s);
    users->Open();
    // Asserted because the fields below are read from the current row, which must be the only one.
    ASSERT_EQ(users->RecordCount(), 1);
    EXPECT_EQ(users->FieldByName(u"COD_USUA"_s).AsString().trimmed(), u"DEMO"_s);
    EXPECT_EQ(users->FieldByName(u"TIP_USUA"_s).AsString(), u"A"_s);
    EXPECT_TRUE(users->FieldByName(u"PAS_MBOX"_s).IsNull());
    EXPECT_TRUE(appserver::verifyPassword(users->FieldByName(u"PAS_HASH"_s).AsString().trimmed(), kPassword));
    // Searches each column, not only the hash, so the password can't have slipped into another
    // field in the clear.
    for (int i = 0; i < users->FieldCount(); ++i)
        EXPECT_FALSE(users->Fields(i).AsString().contains(kPassword)) << "clear text in " << i;
    // One row for each of the two companies gives the user access to both.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_USEMP WHERE COD_USUA = 'DEMO' AND COD_EMPR IN (1, 2)"_s), 2);

    const auto companies = query(u"SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO FROM GN_EMPRE "
                                 u"ORDER BY COD_EMPR"_s);
    companies->Open();
    ASSERT_EQ(companies->RecordCount(), 2);
    for (; !companies->Eof(); companies->Next()) {
        SCOPED_TRACE(companies->FieldByName(u"COD_EMPR"_s).AsInteger());
        EXPECT_FALSE(companies->FieldByName(u"NOM_EMPR"_s).AsString().isEmpty());
        EXPECT_FALSE(companies->FieldByName(u"NIT_EMPR"_s).AsString().isEmpty());
        EXPECT_EQ(companies->FieldByName(u"PAI_EMPR"_s).AsInteger(), 57);
        // The image arrives as a string with one character per byte, and Latin-1 turns it back
        // into the same bytes. UTF-8 would expand the first byte, 0x89, into two and spoil the
        // signature.
        const QByteArray png = companies->FieldByName(u"BMP_REPO"_s).AsString().toLatin1();
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        QImage logo;
        // Decodes the whole picture, as a correct signature alone would not reveal truncated or
        // damaged data.
        EXPECT_TRUE(logo.loadFromData(png, "PNG"));
        EXPECT_GT(logo.width(), logo.height());
    }

    // One year back and one ahead, both ends included: 22 December 2025 to 22 December 2027 is 365
    // + 365 + 1 = 731 days.
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM GN_CALEN WHERE COD_EMPR = 2"_s), 731);
    // Asks for company 1 with a new query each time. A date that isn't in the calendar gives an
    // empty string, which the last check below relies on.
    const auto day = [&](QDate d) {
        const auto calendar = query(kCalendarDay);
        calendar->ParamByName(u"CODEMPR"_s).setAsSmallInt(1);
        calendar->ParamByName(u"FECALEN"_s).setAsDate(at(d));
        calendar->Open();
        return calendar->FieldByName(u"IND_LABO"_s).AsString();
    };
    EXPECT_EQ(day(QDate(2026, 12, 22)), u"S"_s);
    EXPECT_EQ(day(QDate(2026, 12, 26)), u"N"_s) << "Saturday";
    EXPECT_EQ(day(QDate(2026, 12, 27)), u"N"_s) << "Sunday";
    EXPECT_EQ(day(QDate(2026, 12, 25)), u"N"_s) << "Christmas, a Friday";
    EXPECT_EQ(day(QDate(2026, 4, 3)), u"N"_s) << "Good Friday";
    EXPECT_EQ(day(QDate(2027, 12, 22)), u"S"_s) << "a year ahead";
    EXPECT_EQ(day(QDate(2025, 12, 22)), u"S"_s) << "a year back";
    EXPECT_EQ(day(QDate(2027, 12, 23)), QString()) << "beyond the calendar";

    const auto expiry = query(u"SELECT TIP_DEST, ASU_CORR, TEX_CORR, ACT_USUA, ACT_ESTA FROM NM_CVCON "
                              u"WHERE COD_EMPR = 2 AND TIP_PERI = 'T'"_s);
    expiry->Open();
    ASSERT_EQ(expiry->RecordCount(), 1);
    // The text is a template: these marks in brackets must be present for the contract's date and
    // the employee's name to be filled in.
    EXPECT_TRUE(expiry->FieldByName(u"TEX_CORR"_s).AsString().contains(u"[FEC_VENC]"_s));
    EXPECT_TRUE(expiry->FieldByName(u"TEX_CORR"_s).AsString().contains(u"[NOM_EMPL]"_s));
    EXPECT_FALSE(expiry->FieldByName(u"ASU_CORR"_s).AsString().trimmed().isEmpty());
    EXPECT_EQ(expiry->FieldByName(u"ACT_ESTA"_s).AsString(), u"A"_s);

    // Both sides are put in upper case, so a code is found however it is typed: VIRARADU finds the
    // row stored as VIrAradu. The other code must have no row.
    const auto program = query(u"SELECT COD_PROG\r\nFROM GN_PROGR\r\nWHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"_s);
    program->ParamByName(u"PSTCODPROG"_s).setAsString(u"znmccont"_s);
    program->Open();
    EXPECT_EQ(program->RecordCount(), 0);
    // The query must be closed before its parameter takes a new value.
    program->Close();
    program->ParamByName(u"PSTCODPROG"_s).setAsString(u"VIRARADU"_s);
    program->Open();
    EXPECT_EQ(program->FieldByName(u"COD_PROG"_s).AsString().trimmed(), u"VIrAradu"_s);

    // Code 0 is a row of its own in this table, so the count of real countries below starts above
    // it.
    EXPECT_EQ(count(u"select count(*) from gn_paise where cod_pais = 0"_s), 1);
    const auto colombia = query(u"select nom_pais from gn_paise where cod_pais = 57"_s);
    colombia->Open();
    EXPECT_EQ(colombia->FieldByName(u"nom_pais"_s).AsString(), u"COLOMBIA"_s);
    EXPECT_GT(count(u"select count(*) from gn_paise where cod_pais > 0"_s), 5);
    // One table holds three levels, and a zero marks a level that isn't used: without a
    // municipality the row is a department, without a locality it is a municipality, otherwise a
    // locality.
    EXPECT_GE(count(u"select count(*) from gn_divip where cod_mpio = 0 and cod_dpto > 0"_s), 10);
    EXPECT_GE(count(u"select count(*) from gn_divip where cod_mpio > 0 and cod_loca = 0"_s), 20);
    EXPECT_GE(count(u"select count(*) from gn_divip where cod_loca > 0"_s), 20);
    // All four codes are needed to reach a locality, whose name is kept in the same column as a
    // municipality's.
    const auto bogota = query(u"select nom_mpio from gn_divip where cod_pais = 57 and cod_dpto = 11 and cod_mpio = 1 "
                              u"and cod_loca = 2"_s);
    bogota->Open();
    EXPECT_EQ(bogota->FieldByName(u"nom_mpio"_s).AsString(), u"CHAPINERO"_s);
}

// The second call finds the schema in place and must fail with a database error, without leaving a
// transaction open or adding rows: the count stays at 80.
TEST_P(DemoDataTest, SecondGenerationFailsAndKeepsTheFirst)
{
    generate(QDate(2026, 12, 22));
    appserver::DemoOptions options;
    options.password = u"otra"_s;
    EXPECT_TRUE(testing_db::raisesDatabaseError([&] { appserver::generateDemoData(connection(), options); }));
    EXPECT_FALSE(connection().InTransaction());
    EXPECT_EQ(count(u"SELECT COUNT(*) FROM BI_EMPLE"_s), 2 * kEmployees);
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDataTest, testing_db::allBackends(), testing_db::backendParamName);

// The options are checked before anything else. The connection has a driver but no database, and
// it must still be unconnected after each refusal.
TEST(DemoOptions, RefusedBeforeTouchingTheDatabase)
{
    struct Case
    {
        const char *name;
        int employees;
        QString user;
        QString password;
    };
    // Each case breaks one rule. 29 is one below the least accepted number, and DEMOSTRAC has nine
    // characters where eight are allowed.
    const Case cases[] = {
        {"too_few_employees", 29, u"DEMO"_s, u"x"_s},       {"too_many_employees", 1000000, u"DEMO"_s, u"x"_s},
        {"empty_password", 30, u"DEMO"_s, QString()},       {"empty_user", 30, QString(), u"x"_s},
        {"user_longer_than_8", 30, u"DEMOSTRAC"_s, u"x"_s}, {"user_with_blank", 30, u"DE MO"_s, u"x"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data::TADConnection connection;
        connection.setDriverName(u"SQLite"_s);
        appserver::DemoOptions options;
        options.employeesPerCompany = c.employees;
        options.userCode = c.user;
        options.password = c.password;
        EXPECT_THROW(appserver::generateDemoData(connection, options), rtl::Exception);
        // Shows that the exception came from checking the options and not from a failed attempt to
        // connect.
        EXPECT_FALSE(connection.Connected());
    }
}

} // namespace
