// The demo's employees, contracts, calendars, letters and ledger history, generated from its seed.
#include "DemoData.h"
#include "BatchInsert_p.h"
#include "DemoCatalog_p.h"
#include "DemoPlaces_p.h"

#include "appserver/schema/Schema.h"
#include "appserver/security/PasswordHash.h"

#include "platform/data/DataTypes.h"
#include "platform/data/Params.h"
#include "platform/data/Transaction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QColor>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

namespace {

// Fills a new schema with two companies' invented employees, contracts, calendars, notice texts
// and ledger rows, drawn from one seed and dated around one day. generateDemoData checks the
// options, opens a transaction, creates the schema and has Generator::run fill the tables,
// committing only at the end. The fill methods share one random engine, so adding, removing or
// moving a draw changes the choices made after it. The notice history comes after the employees
// because it selects their contracts back from the database.
constexpr int kMinEmployees = 30;
// The lower limit leaves room for the rows placed by index: 5 bosses, 16 probation and 6 expiry
// rows make 27. The upper one keeps the employee codes of the two companies apart: the highest for
// company 1 is 10000000 + 999998 * 11 + 10 = 20999988, well below 50000000.
constexpr int kMaxEmployees = 999999;

using namespace demo;

// Which kind of contract history an employee gets.
enum class Profile {
    Boss,       // heads others; see bossStatus
    Probation,  // active type I contract hired around 60 days ago
    Expiry,     // active type F contract ending in the notice window
    Indefinite, // active type I contract of longer standing
    FixedLater, // active type F contract ending after the notice window
    Retired,    // only inactive contracts
};

// What contract a boss has: a running one, only one that has ended, or none. The boss has a row in
// BI_EMPLE in all three cases, so employees can report to somebody without an active contract.
enum class BossStatus { Active, InactiveOnly, NoContract };

// Keeps references to the connection and the options, so both must outlive it. The order in which
// its methods draw from m_rng is part of the result.
class Generator
{
public:
    Generator(data::TADConnection &connection, const DemoOptions &options)
        : m_connection(connection)
        , m_options(options)
        , m_rng(options.seed)
        , m_stamp(rtl::fromQDate(options.today) + rtl::EncodeTime(8, 0, 0, 0))
    {
    }

    void run()
    {
        fillCountries(m_connection, m_options.userCode, stamp());
        fillPoliticalDivision(m_connection);
        fillPrograms();
        for (const Company &company : companies()) {
            fillCompany(company);
            fillPositions(company);
            fillCalendar(company);
            fillNoticeConfiguration(company);
            fillEmployees(company);
            fillNoticePeriod(company);
            // Comes after fillEmployees, whose contracts it reads back and in part changes. It
            // draws no random numbers, so switching it off leaves the other choices as they were.
            if (m_options.noticeHistory)
                fillNoticeHistory(company);
        }
        fillUser();
    }

private:
    // Both ends are included, and low must not exceed high. The engine's sequence is fixed by the
    // standard but the distribution's algorithm is not, so another standard library may turn the
    // same seed into other rows.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

    // An empty list would ask for pick(0, -1), which is out of contract, so each word list needs
    // at least one entry.
    const QString &pickFrom(const QStringList &list) { return list.at(pick(0, static_cast<int>(list.size()) - 1)); }

    // One fixed moment, 08:00 on options.today, and not the clock, so rows made for the same day
    // carry the same stamp.
    Variant stamp() const { return Variant::fromDate(m_stamp); }

    QDate day(int offset) const { return m_options.today.addDays(offset); }

    void fillPrograms()
    {
        BatchInsert insert(m_connection, u"GN_PROGR"_s,
                           {{u"COD_PROG"_s, data::ftFixedChar}, {u"NOM_PROG"_s, data::ftString}});
        // This code is repeated in the GN_INFNO and GN_CORNO rows of fillNoticeConfiguration and
        // must stay the same in all three places.
        insert.add({text(u"VIrAradu"_s), text(u"Proceso Vencimiento de Contratos"_s)});
        insert.finish();
    }

    void fillCompany(const Company &company)
    {
        // A statement of its own and not a BatchInsert, because the logo goes into the SQL text as
        // a literal while the other four values are bound.
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput)
            .setAsSmallInt(static_cast<std::int16_t>(company.code));
        params.CreateParam(data::ftString, u"NOM_EMPR"_s, data::ptInput).setAsString(company.name);
        params.CreateParam(data::ftString, u"NIT_EMPR"_s, data::ptInput).setAsString(company.taxNumber);
        params.CreateParam(data::ftSmallint, u"PAI_EMPR"_s, data::ptInput).setAsSmallInt(57);
        m_connection.ExecSQL(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO) "
                             u"VALUES (:COD_EMPR, :NOM_EMPR, :NIT_EMPR, :PAI_EMPR, "_s
                                 + blobLiteral(m_connection.DriverName(), companyLogo(company)) + u")"_s,
                             params);
    }

    void fillPositions(const Company &company)
    {
        BatchInsert insert(
            m_connection, u"BI_CARGO"_s,
            {{u"COD_EMPR"_s, data::ftSmallint}, {u"COD_CARG"_s, data::ftInteger}, {u"NOM_CARG"_s, data::ftFixedChar}});
        const QStringList &positions = wordList(WordList::Positions);
        // Codes follow the order of the word list, starting at 1. fillEmployees gives code 1 to
        // the first boss, 2 or 3 to the other bosses and 4 upwards to the rest, so the list needs
        // at least four entries and its order matters.
        for (qsizetype i = 0; i < positions.size(); ++i)
            insert.add({smallint(company.code), Variant(static_cast<std::int32_t>(i + 1)), text(positions.at(i))});
        insert.finish();
    }

    void fillCalendar(const Company &company)
    {
        BatchInsert insert(
            m_connection, u"GN_CALEN"_s,
            {{u"COD_EMPR"_s, data::ftSmallint}, {u"FEC_CALE"_s, data::ftDateTime}, {u"IND_LABO"_s, data::ftFixedChar}});
        // Both ends are included, which makes 731 days per company. Contract dates can lie outside
        // this range.
        for (int offset = -365; offset <= 365; ++offset) {
            const QDate date = day(offset);
            // dayOfWeek runs from 1 for Monday to 7 for Sunday, so Saturdays and Sundays are never
            // working days.
            const bool working = date.dayOfWeek() <= 5 && !isHoliday(date);
            insert.add({smallint(company.code), dateValue(date), text(working ? u"S"_s : u"N"_s)});
        }
        insert.finish();
    }

    void fillNoticeConfiguration(const Company &company)
    {
        BatchInsert insert(m_connection, u"NM_CVCON"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint},
                            {u"TIP_PERI"_s, data::ftFixedChar},
                            {u"TIP_DEST"_s, data::ftFixedChar},
                            {u"COR_ESPE"_s, data::ftFixedChar},
                            {u"ASU_CORR"_s, data::ftFixedChar},
                            {u"TEX_CORR"_s, data::ftMemo},
                            {u"ACT_USUA"_s, data::ftFixedChar},
                            {u"ACT_HORA"_s, data::ftDateTime},
                            {u"ACT_ESTA"_s, data::ftFixedChar},
                            {u"NUM_DIAS"_s, data::ftSmallint},
                            {u"TEX_ENRI"_s, data::ftString},
                            {u"IMP_CORR"_s, data::ftString},
                            {u"IMG_LOGO"_s, data::ftString},
                            {u"RUT_LOGO"_s, data::ftString},
                            {u"MAR_IZQU"_s, data::ftFloat},
                            {u"MAR_DERE"_s, data::ftFloat},
                            {u"MAR_SUPE"_s, data::ftFloat},
                            {u"MAR_INFE"_s, data::ftFloat}});
        const QString copyTo = u"gestion.humana@"_s + company.mailDomain;
        // The names in brackets are stored as they stand; nothing here replaces them. This text
        // speaks to the boss, the expiry text below to the employee.
        const QString probationText =
            u"Señor(a) [NOM_JEFE] [APE_JEFE]:\r\n\r\n"
            u"Le informamos que el periodo de prueba de [NOM_EMPL] [APE_EMPL], identificado(a) con el número "
            u"[COD_EMPL], quien ingresó el [FEC_INGR] con el contrato [NRO_CONT] en el cargo de "
            u"[NOM_CARG], termina el [FEC_FPRU].\r\n\r\n"
            u"Le solicitamos enviar su evaluación de desempeño al área de Gestión Humana antes de esa fecha.\r\n\r\n"
            u"Cordialmente,\r\n\r\nGestión Humana\r\n[NOM_EMPR]"_s;
        const QString expiryText =
            u"Señor(a) [NOM_EMPL] [APE_EMPL]:\r\n\r\n"
            u"Por medio de la presente le comunicamos que su contrato a término fijo [NRO_CONT], en el cargo de "
            u"[NOM_CARG], vence el [FEC_VENC]. Le informamos con la antelación que establece la ley que "
            u"el contrato no será prorrogado en las mismas condiciones; su jefe inmediato, [NOM_JEFE] [APE_JEFE], "
            u"le dará a conocer los pasos a seguir.\r\n\r\n"
            u"Cordialmente,\r\n\r\nGestión Humana\r\n[NOM_EMPR]\r\nNIT [NIT_EMPR]"_s;
        const Variant margin(20.0);
        // Stays empty when no picture folder is given. The path column then becomes null and the
        // logo switch N, so the switch is never S without a path.
        QString logo;
        if (!m_options.pictureFolder.isEmpty()) {
            logo =
                QDir(m_options.pictureFolder).filePath(u"logo-empresa-"_s + QString::number(company.code) + u".png"_s);
            QFile file(logo);
            // The folder has to exist before the file is opened, hence the order of the tests.
            // Truncate replaces a logo left by an earlier run. The file is not part of the
            // transaction: if a later step throws, the rows are not committed but the file
            // remains.
            if (!QDir().mkpath(m_options.pictureFolder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(companyLogo(company)) < 0) {
                throw rtl::Exception(u"No se pudo escribir el logo "_s + logo);
            }
        }
        const Variant logoPath = logo.isEmpty() ? Variant::Null() : text(logo);
        const Variant logoSwitch = text(logo.isEmpty() ? u"N"_s : u"S"_s);
        // Values are matched to columns by position alone, so they must follow the column list
        // above. The probation row takes no logo, whatever the picture folder.
        insert.add({smallint(company.code), text(u"A"_s), text(u"J"_s), text(copyTo),
                    text(u"Terminación del periodo de prueba de [NOM_EMPL] [APE_EMPL]"_s), text(probationText),
                    text(m_options.userCode), stamp(), text(u"A"_s), smallint(2), text(u"N"_s), text(u"N"_s),
                    text(u"N"_s), Variant::Null(), margin, margin, margin, margin});
        // The expiry row is the one that uses the logo: its switch and path both come from the
        // file written above.
        insert.add({smallint(company.code), text(u"T"_s), text(u"E"_s), text(copyTo),
                    text(u"Aviso de vencimiento del contrato [NRO_CONT]"_s), text(expiryText), text(m_options.userCode),
                    stamp(), text(u"A"_s), smallint(2), text(u"N"_s), text(u"S"_s), logoSwitch, logoPath, margin,
                    margin, margin, margin});
        insert.finish();

        // The program's recipients: the boss also hears of an expiry, and
        // the payroll office gets its own notice of each.
        BatchInsert info(m_connection, u"GN_INFNO"_s,
                         {{u"ACT_USUA"_s, data::ftFixedChar},
                          {u"ACT_HORA"_s, data::ftDateTime},
                          {u"ACT_ESTA"_s, data::ftFixedChar},
                          {u"COD_EMPR"_s, data::ftSmallint},
                          {u"COD_PROG"_s, data::ftFixedChar},
                          {u"ASU_NTOM"_s, data::ftFixedChar},
                          {u"CUE_RPOM"_s, data::ftMemo},
                          {u"COR_EMPL"_s, data::ftFixedChar},
                          {u"COR_JEIN"_s, data::ftFixedChar},
                          {u"COR_JEES"_s, data::ftFixedChar},
                          {u"TIP_MAIL"_s, data::ftFixedChar}});
        // The three flags before the last value are COR_EMPL, COR_JEIN and COR_JEES. The probation
        // row leaves COR_EMPL at N, while the expiry row below sets it to S.
        info.add({text(m_options.userCode), stamp(), text(u"A"_s), smallint(company.code), text(u"VIrAradu"_s),
                  text(u"Periodo de prueba por terminar: [NOM_EMPL] [APE_EMPL]"_s),
                  text(u"[NOM_DEST]:\r\n\r\nEl periodo de prueba de [NOM_EMPL] [APE_EMPL] ([NOM_CARG]) termina el "
                       u"[FEC_FPRU]. Jefe inmediato: [NOM_JEFE] [APE_JEFE].\r\n"_s),
                  text(u"N"_s), text(u"S"_s), text(u"N"_s), text(u"A"_s)});
        info.add({text(m_options.userCode), stamp(), text(u"A"_s), smallint(company.code), text(u"VIrAradu"_s),
                  text(u"Contrato por vencer: [NRO_CONT] de [NOM_EMPL] [APE_EMPL]"_s),
                  text(u"[NOM_DEST]:\r\n\r\nEl contrato [NRO_CONT] de [NOM_EMPL] [APE_EMPL] ([NOM_CARG]) vence el "
                       u"[FEC_VENC].\r\n"_s),
                  text(u"S"_s), text(u"S"_s), text(u"N"_s), text(u"T"_s)});
        info.finish();
        BatchInsert further(m_connection, u"GN_CORNO"_s,
                            {{u"COD_EMPR"_s, data::ftSmallint},
                             {u"COD_PROG"_s, data::ftString},
                             {u"COD_EMPL"_s, data::ftFloat},
                             {u"NOM_EMPL"_s, data::ftString},
                             {u"APE_EMPL"_s, data::ftString},
                             {u"DIR_MAIL"_s, data::ftString},
                             {u"TIP_MAIL"_s, data::ftString}});
        // One row for each TIP_MAIL value used in the two GN_INFNO rows. The employee code 1
        // cannot meet a generated one, as those start at 10000000.
        for (const QString &type : {u"A"_s, u"T"_s}) {
            further.add({smallint(company.code), text(u"VIrAradu"_s), Variant(1.0), text(u"Oficina"_s),
                         text(u"de Nómina"_s), text(u"nomina@"_s + company.mailDomain), text(type)});
        }
        further.finish();
    }

    // Remainders 0, 1 and 2 give an active contract, so three bosses in five have one. Boss 8 has
    // only an ended contract (8 % 5 = 3) and boss 9 has none.
    static BossStatus bossStatus(int boss)
    {
        // The first five cover every case even for a small company.
        switch (boss % 5) {
        case 3:
            return BossStatus::InactiveOnly;
        case 4:
            return BossStatus::NoContract;
        default:
            return BossStatus::Active;
        }
    }

    double employeeCode(const Company &company, int index)
    {
        // Each index owns a block of 11 codes and the draw picks one within it, so codes are
        // unique and rise with the index. In company 1, index 0 falls in 10000000 to 10000010 and
        // index 1 in 10000011 to 10000021.
        const int base = company.code == 1 ? 10000000 : 50000000;
        return static_cast<double>(base + index * 11 + pick(0, 10));
    }

    // 1 or 2 for most contracts, none for some.
    Variant payrollType()
    {
        // Of the ten values, 0 gives none, 1 to 6 give type 1 and 7 to 9 give type 2.
        const int r = pick(0, 9);
        if (r == 0)
            return Variant::Null();
        return smallint(r <= 6 ? 1 : 2);
    }

    // 1, 2 and none in turn, for the rows every list must show.
    static Variant payrollTypeInTurn(int index)
    {
        // Takes no random draw: index 0 gives 1, index 1 gives 2, index 2 gives null, and index 3
        // starts over.
        switch (index % 3) {
        case 0:
            return smallint(1);
        case 1:
            return smallint(2);
        default:
            return Variant::Null();
        }
    }

    void fillEmployees(const Company &company)
    {
        BatchInsert employees(m_connection, u"BI_EMPLE"_s,
                              {{u"COD_EMPR"_s, data::ftSmallint},
                               {u"COD_EMPL"_s, data::ftFloat},
                               {u"NOM_EMPL"_s, data::ftFixedChar},
                               {u"APE_EMPL"_s, data::ftFixedChar},
                               {u"BOX_MAIL"_s, data::ftFixedChar}});
        // With 12 columns this batch sends every 10 rows, while the 5 columns of the employees
        // make 24. A contract can therefore reach the database before the row of its employee.
        BatchInsert contracts(m_connection, u"NM_CONTR"_s,
                              {{u"COD_EMPR"_s, data::ftSmallint},
                               {u"COD_EMPL"_s, data::ftFloat},
                               {u"NRO_CONT"_s, data::ftFixedChar},
                               {u"TIP_CONT"_s, data::ftFixedChar},
                               {u"FEC_INGR"_s, data::ftDateTime},
                               {u"FEC_VENC"_s, data::ftDateTime},
                               {u"COD_FREP"_s, data::ftFloat},
                               {u"COD_CARG"_s, data::ftInteger},
                               {u"COD_CCOS"_s, data::ftSmallint},
                               {u"IND_ACTI"_s, data::ftFixedChar},
                               {u"COD_TNOM"_s, data::ftSmallint},
                               {u"COD_GPRO"_s, data::ftSmallint}});

        const int count = m_options.employeesPerCompany;
        // At least five, so that each BossStatus occurs. The division takes over from 150
        // employees on, where it gives 6.
        const int bosses = std::max(5, count / 25);
        // Hire dates for every notice lead of 0 to 5 working days, with
        // room for weekends and holidays.
        constexpr int kProbationFirst = -60;
        constexpr int kProbationLast = -45;
        // Both ends count: -60 to -45 makes 16 rows, one for each hire date.
        constexpr int kProbationRows = kProbationLast - kProbationFirst + 1;
        // Fixed-term contracts at the edges of the notice window, each
        // payroll type included.
        static constexpr std::array<int, 6> kExpiryOffsets{-30, 0, 1, 15, 45, 90};
        // The index alone decides who gets a placed row. With 250 employees there are 10 bosses at
        // 0 to 9, probation rows at 10 to 25, expiry rows at 26 to 31, and random profiles from 32
        // on.
        const int firstProbation = bosses;
        const int firstExpiry = firstProbation + kProbationRows;
        const int firstRandom = firstExpiry + static_cast<int>(kExpiryOffsets.size());

        // Filled by the loop itself, one code per boss at the boss's own index. It works because
        // the bosses come first: it is complete before the first ordinary employee looks up a
        // boss.
        std::vector<double> bossCodes;
        bossCodes.reserve(static_cast<std::size_t>(bosses));
        const int positionCount = static_cast<int>(wordList(WordList::Positions).size());

        for (int i = 0; i < count; ++i) {
            const double code = employeeCode(company, i);
            QString first = pickFrom(wordList(WordList::FirstNames));
            // One employee in three gets a second name.
            if (pick(0, 2) == 0)
                first += u' ' + pickFrom(wordList(WordList::SecondNames));
            const QString last = pickFrom(wordList(WordList::LastNames)) + u' '
                + pickFrom(wordList(WordList::LastNames));
            Variant mail = Variant::Null();
            // Placed rows always have a mailbox and, through the short circuit, take no draw here.
            // Of the others, about one in 33 has none.
            if (i < firstRandom || pick(0, 32) != 0) {
                // Only the first given name and the first surname are used, so "MARÍA JOSÉ"
                // contributes "maria". The number i + 1 keeps addresses distinct within a company
                // when names repeat.
                mail = text(mailPart(first.section(u' ', 0, 0)) + u'.' + mailPart(last.section(u' ', 0, 0))
                            + QString::number(i + 1) + u'@' + company.mailDomain);
            }
            employees.add({smallint(company.code), Variant(code), text(first), text(last), mail});

            Profile profile = Profile::Indefinite;
            int offset = 0;
            if (i < bosses) {
                profile = Profile::Boss;
            } else if (i < firstExpiry) {
                profile = Profile::Probation;
                // The first placed row was hired 60 days ago, the next 59, and the last 45.
                offset = kProbationFirst + (i - firstProbation);
            } else if (i < firstRandom) {
                profile = Profile::Expiry;
                offset = kExpiryOffsets.at(static_cast<std::size_t>(i - firstExpiry));
            } else {
                // Out of 100: 3 probation, 7 retired, 30 expiry, 15 fixed-term ending later, and
                // the remaining 45 indefinite.
                const int r = pick(0, 99);
                if (r < 3) {
                    profile = Profile::Probation;
                    // Slightly wider than the placed range of -60 to -45, so some hire dates fall
                    // just outside it.
                    offset = pick(-62, -40);
                } else if (r < 10) {
                    profile = Profile::Retired;
                } else if (r < 40) {
                    profile = Profile::Expiry;
                    offset = pick(-30, 90);
                } else if (r < 55) {
                    profile = Profile::FixedLater;
                    // Starts one day after the last offset an Expiry contract can have, so the two
                    // profiles do not overlap.
                    offset = pick(91, 400);
                } else {
                    profile = Profile::Indefinite;
                }
            }

            // Bosses report to the first one; everybody else to any boss.
            Variant boss = Variant::Null();
            if (i > 0) {
                // A boss's own code is added only further down, in the switch, so no boss can be
                // chosen as their own. The first employee skips this and has a null boss.
                const int chosen = i < bosses ? 0 : pick(0, bosses - 1);
                boss = Variant(bossCodes.at(static_cast<std::size_t>(chosen)));
            }
            const int position = i == 0 ? 1 : (i < bosses ? pick(2, 3) : pick(4, positionCount));
            // Contract numbers read company, employee, contract: the second contract of the
            // employee at index 41 in company 1 is "1-42-2".
            const QString prefix = QString::number(company.code) + u'-' + QString::number(i + 1) + u'-';
            int contractNumber = 0;
            // Numbers are given in the order of the calls, so an earlier contract has to be added
            // before the current one. An invalid QDate for the end is stored as null, meaning no
            // end date. The values stand in a braced list, which is evaluated left to right, so
            // the draw for COD_CCOS comes before the one for COD_GPRO.
            const auto addContract = [&](const QString &type, QDate hired, QDate ends, bool active,
                                         const Variant &payroll) {
                contracts.add({smallint(company.code), Variant(code), text(prefix + QString::number(++contractNumber)),
                               text(type), dateValue(hired), ends.isValid() ? dateValue(ends) : Variant::Null(), boss,
                               Variant(static_cast<std::int32_t>(position)), smallint(pick(1, 12)),
                               text(active ? u"A"_s : u"I"_s), payroll, smallint(pick(1, 4))});
            };
            // An earlier contract, ended before the current one began.
            const auto addFormerContract = [&](QDate currentStart) {
                // Ended 1 to 60 days before the current contract began, after running for 180 to
                // 720 days, so the two never overlap.
                const QDate ended = currentStart.addDays(-pick(1, 60));
                addContract(u"F"_s, ended.addDays(-pick(180, 720)), ended, false, payrollType());
            };

            switch (profile) {
            case Profile::Boss: {
                // Recorded before the status is looked at, so a boss with no contract can still be
                // named as somebody's boss.
                bossCodes.push_back(code);
                const BossStatus status = i == 0 ? BossStatus::Active : bossStatus(i);
                // At least 730 days ago, while an ended contract ended at most 300 days ago, so
                // the end always follows the hiring. For NoContract neither branch below applies
                // and nothing is written.
                const QDate hired = day(-pick(2 * 365, 12 * 365));
                if (status == BossStatus::Active)
                    addContract(u"I"_s, hired, QDate(), true, smallint(1));
                else if (status == BossStatus::InactiveOnly)
                    addContract(u"I"_s, hired, day(-pick(10, 300)), false, smallint(1));
                break;
            }
            case Profile::Probation: {
                // The placed rows go through the payroll types in turn so that each is sure to
                // appear; random ones draw theirs.
                const Variant payroll = i < firstExpiry ? payrollTypeInTurn(i - firstProbation) : payrollType();
                addContract(u"I"_s, day(offset), QDate(), true, payroll);
                break;
            }
            case Profile::Expiry:
            case Profile::FixedLater: {
                const QDate ends = day(offset);
                // The hire date is counted back from the end by one of three lengths. An end 15
                // days ahead with a length of 90 gives a hire date 75 days ago.
                const QDate hired = ends.addDays(-std::array{90, 180, 365}.at(static_cast<std::size_t>(pick(0, 2))));
                // One in five has an earlier contract. It is added first and gets number 1,
                // leaving 2 for the current one.
                if (pick(0, 4) == 0)
                    addFormerContract(hired);
                const Variant payroll = i < firstRandom ? payrollTypeInTurn(i - firstExpiry) : payrollType();
                addContract(u"F"_s, hired, ends, true, payroll);
                break;
            }
            case Profile::Indefinite: {
                // At least 70 days ago, which keeps these clear of the probation profile, whose
                // earliest hire date is 62 days ago.
                const QDate hired = day(-pick(70, 10 * 365));
                if (pick(0, 4) == 0)
                    addFormerContract(hired);
                addContract(u"I"_s, hired, QDate(), true, payrollType());
                break;
            }
            case Profile::Retired: {
                const QDate ended = day(-pick(5, 3 * 365));
                if (pick(0, 1) == 0)
                    addContract(u"F"_s, ended.addDays(-pick(90, 720)), ended, false, payrollType());
                else
                    addContract(u"I"_s, ended.addDays(-pick(90, 3650)), ended, false, payrollType());
                break;
            }
            }
        }
        // Sends the last, partly filled statements. Without these two calls the final rows would
        // be lost, and fillNoticeHistory would not find all the contracts.
        employees.finish();
        contracts.finish();
    }

    // Used both for the NM_PREAV row and for the ledger history, so the dates in the history agree
    // with the period stored for the company.
    static int noticeDaysOf(const Company &company) { return company.code == 2 ? 45 : 30; }

    void fillNoticePeriod(const Company &company)
    {
        BatchInsert period(m_connection, u"NM_PREAV"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint}, {u"DIA_PREA"_s, data::ftSmallint}});
        period.add({smallint(company.code), smallint(noticeDaysOf(company))});
        period.finish();
    }

    // What earlier runs left in the ledger for the contracts ending in the
    // next 60 days, in turn: a contract whose last day has passed got its
    // notice in time, late, or none; one whose last day is ahead got it
    // already, not yet, or an uncertain hand-over. Every fifth contract of the
    // first kind is made a contract of 30 days, which needs none. The
    // uncertain ones end past the first run's 30 days, so that run of a
    // fresh demo ends cleanly.
    void fillNoticeHistory(const Company &company)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput)
            .setAsSmallInt(static_cast<std::int16_t>(company.code));
        params.CreateParam(data::ftDateTime, u"DESDE"_s, data::ptInput).setAsDateTime(rtl::fromQDate(day(0)));
        // Exclusive in the query below: a limit of day 61 takes in the whole of day 60, even if
        // the column carries a time.
        params.CreateParam(data::ftDateTime, u"HASTA"_s, data::ptInput).setAsDateTime(rtl::fromQDate(day(61)));
        // The ORDER BY fixes which contract gets which case, since the counters below go by
        // position. Contracts of employees without a mailbox are selected too and count in the
        // rotation, although they get no ledger row.
        const data::DataPacket contracts = m_connection.selectRows(
            u"SELECT C.COD_EMPL, C.NRO_CONT, C.FEC_VENC, B.BOX_MAIL FROM NM_CONTR C, BI_EMPLE B "
            u"WHERE B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = :COD_EMPR "
            u"AND C.TIP_CONT = 'F' AND C.IND_ACTI = 'A' AND C.FEC_VENC >= :DESDE AND C.FEC_VENC < :HASTA "
            u"ORDER BY C.FEC_VENC, C.COD_EMPL"_s,
            params, QString());
        BatchInsert ledger(m_connection, u"NM_AVISO"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint},
                            {u"COD_EMPL"_s, data::ftFloat},
                            {u"NRO_CONT"_s, data::ftFixedChar},
                            {u"TIP_PERI"_s, data::ftFixedChar},
                            {u"FEC_AVIS"_s, data::ftDateTime},
                            {u"DIR_DEST"_s, data::ftString},
                            {u"TIP_DEST"_s, data::ftFixedChar},
                            {u"EST_AVIS"_s, data::ftFixedChar},
                            {u"IDE_MENS"_s, data::ftString},
                            {u"NUM_INTE"_s, data::ftInteger},
                            {u"RES_SERV"_s, data::ftString},
                            {u"RMT_IPRO"_s, data::ftInteger},
                            {u"FEC_CREA"_s, data::ftDateTime},
                            {u"FEC_RECL"_s, data::ftDateTime},
                            {u"FEC_ENVI"_s, data::ftDateTime}});
        const int noticeDays = noticeDaysOf(company);
        const rtl::TDateTime today = rtl::fromQDate(day(0));
        int passed = 0;
        int ahead = 0;
        int message = 0;
        for (const data::RecordValues &row : contracts.rows) {
            const double employee = row.at(0).toDouble();
            // Fixed-length character columns may come back padded with blanks, hence the trimming
            // here and for the mailbox.
            const QString contract = row.at(1).toString().trimmed();
            const rtl::TDateTime ends = std::floor(row.at(2).toDate());
            const QString mailbox = row.at(3).isEmptyOrNull() ? QString() : row.at(3).toString().trimmed();
            // With 30 days of notice, a contract ending in 15 days had its last day 15 days ago,
            // and one ending in 45 has it 15 days ahead. With 45 days, a contract ending in 45 has
            // its last day today, which counts as ahead.
            const rtl::TDateTime lastDay = ends - noticeDays;
            // At 09:00 of a day, or 10:30 when it was late.
            std::optional<rtl::TDateTime> accepted;
            bool uncertain = false;
            if (lastDay < today) {
                // Case 0 was notified in time, 1 late, 3 becomes a short contract, and 2 and 4
                // have no notice at all.
                switch (passed++ % 5) {
                case 0:
                    // Date values count in days, so 0.375 is 09:00, here two days before the last
                    // day.
                    accepted = lastDay - 2 + 0.375;
                    break;
                case 1:
                    // 0.4375 of a day is 10:30, on the day after the last day.
                    accepted = lastDay + 1 + 0.4375;
                    break;
                case 3: {
                    data::TParams shortTerm;
                    // Hiring 29 days before the end makes 30 days when both the first and the last
                    // are counted. The change goes to the contract row itself; no ledger row is
                    // written for it.
                    shortTerm.CreateParam(data::ftDateTime, u"FEC_INGR"_s, data::ptInput).setAsDateTime(ends - 29);
                    shortTerm.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput)
                        .setAsSmallInt(static_cast<std::int16_t>(company.code));
                    shortTerm.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(employee);
                    shortTerm.CreateParam(data::ftString, u"NRO_CONT"_s, data::ptInput).setAsString(contract);
                    m_connection.ExecSQL(u"UPDATE NM_CONTR SET FEC_INGR = :FEC_INGR WHERE COD_EMPR = :COD_EMPR "
                                         u"AND COD_EMPL = :COD_EMPL AND NRO_CONT = :NRO_CONT"_s,
                                         shortTerm);
                    break;
                }
                default:
                    break;
                }
            } else {
                switch (ahead++ % 3) {
                case 0:
                    // In this branch lastDay is today or later, so the lesser value is yesterday,
                    // and the notice counts as accepted at 09:00 yesterday, never in the future.
                    accepted = std::min(lastDay - 1, today - 1) + 0.375;
                    break;
                case 2:
                    uncertain = true;
                    break;
                default:
                    break;
                }
            }
            // A ledger row needs an address to name. The counters have moved on by now, and so has
            // the change of case 3, but the message number is used up only by rows really written.
            if (mailbox.isEmpty() || (!accepted && !uncertain))
                continue;
            // An accepted notice was handed over 0.0001 days, about 9 seconds, before its
            // acceptance. An uncertain one has no acceptance to count back from and is put at
            // 12:00 yesterday, since lastDay is not before today there.
            const rtl::TDateTime handedOver = accepted ? *accepted - 0.0001 : std::min(lastDay, today - 1) + 0.5;
            // Kept as the run keeps a Message-ID: without its angle brackets.
            const QString id = u"demo-"_s + QString::number(company.code) + u'-' + QString::number(++message) + u"@"_s
                + company.mailDomain;
            // An accepted row has status A, a server reply and a FEC_ENVI; an uncertain one has
            // status H and nulls in both places. FEC_CREA lies 0.001 days, about 86 seconds,
            // before FEC_RECL, so the times of a row run in order.
            ledger.add({smallint(company.code), Variant(employee), text(contract), text(u"T"_s),
                        Variant::fromDate(ends), text(mailbox), text(u"E"_s), text(accepted ? u"A"_s : u"H"_s),
                        text(id), Variant(std::int32_t(1)),
                        accepted ? text(u"250 2.0.0 Ok: queued as D"_s + QString::number(message)) : Variant::Null(),
                        Variant(std::int32_t(0)), Variant::fromDate(handedOver - 0.001), Variant::fromDate(handedOver),
                        accepted ? Variant::fromDate(*accepted) : Variant::Null()});
        }
        ledger.finish();
    }

    void fillUser()
    {
        BatchInsert users(m_connection, u"GN_USUAR"_s,
                          {{u"COD_USUA"_s, data::ftFixedChar},
                           {u"USU_MBOX"_s, data::ftFixedChar},
                           {u"PAS_MBOX"_s, data::ftFixedChar},
                           {u"NOM_USUA"_s, data::ftString},
                           {u"TIP_USUA"_s, data::ftFixedChar},
                           {u"PAS_HASH"_s, data::ftString},
                           {u"ACT_ESTA"_s, data::ftFixedChar}});
        // PAS_HASH takes what hashPassword returns; the password itself is not written to the row.
        // The two mailbox columns stay null.
        users.add({text(m_options.userCode), Variant::Null(), Variant::Null(), text(u"Usuario de demostración"_s),
                   text(u"A"_s), text(hashPassword(m_options.password)), text(u"A"_s)});
        users.finish();

        BatchInsert allowed(m_connection, u"GN_USEMP"_s,
                            {{u"COD_USUA"_s, data::ftFixedChar}, {u"COD_EMPR"_s, data::ftSmallint}});
        // One row per company gives the single demo user both of them.
        for (const Company &company : companies())
            allowed.add({text(m_options.userCode), smallint(company.code)});
        allowed.finish();
    }

    data::TADConnection &m_connection;
    const DemoOptions &m_options;
    std::mt19937 m_rng;
    rtl::TDateTime m_stamp;
};

// Runs before the transaction opens, so refused options leave the database untouched.
void checkOptions(const DemoOptions &options)
{
    // Dates are computed as offsets from this day, and addDays on an invalid date gives another
    // invalid one.
    if (!options.today.isValid())
        throw rtl::Exception(u"Los datos de demostración necesitan un día válido alrededor del cual "
                             u"poner sus fechas"_s);
    if (options.employeesPerCompany < kMinEmployees || options.employeesPerCompany > kMaxEmployees) {
        throw rtl::Exception(
            u"Los datos de demostración llevan entre %1 y %2 empleados por empresa"_s.arg(kMinEmployees)
                .arg(kMaxEmployees));
    }
    const QString user = options.userCode;
    // Spaces are refused anywhere in the code, not only at its ends.
    if (user.isEmpty() || user.size() > 8 || user.contains(u' '))
        throw rtl::Exception(u"El código del usuario de demostración debe tener de 1 a 8 caracteres, sin espacios"_s);
    if (options.password.isEmpty())
        throw rtl::Exception(u"El usuario de demostración necesita una contraseña"_s);
}

} // namespace

void generateDemoData(data::TADConnection &connection, const DemoOptions &options)
{
    checkOptions(options);
    // The schema and the rows share one transaction. If createSchema or a fill step throws, commit
    // is not reached and the scope is left uncommitted.
    data::TransactionScope transaction(connection);
    createSchema(connection);
    Generator(connection, options).run();
    transaction.commit();
}

} // namespace appserver
