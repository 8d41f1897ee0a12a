// Reading a run's employees, configuration rows and people, with the probation list walked on the company calendar.
#include "NoticeData.h"

#include "appserver/StatementRegistry.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/WorkingDays.h"

#include <cmath>
#include <set>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// Null and empty values both become an empty string, and the rest is trimmed, so a padded column
// compares equal to a plain literal.
QString text(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : rtl::Trim(value.toString());
}

// The value is trimmed and upper-cased before the comparison, so " s " counts as yes; null, blank
// and other text count as no.
bool yes(const Variant &value)
{
    return rtl::UpperCase(text(value)) == u"S";
}

// Null stays apart from 0 here, so a row without a boss is not read as having employee 0 for a
// boss.
std::optional<double> number(const Variant &value)
{
    if (value.isEmptyOrNull())
        return std::nullopt;
    return value.toDouble();
}

// Column positions by name, whatever case the server gives them.
int column(const data::DataPacket &packet, const QString &name)
{
    // If two columns share a name, the first one wins.
    for (std::size_t i = 0; i < packet.fields.size(); ++i) {
        if (rtl::SameText(packet.fields[i].name, name))
            return static_cast<int>(i);
    }
    // A statement that lacks the column fails with its name in the message, rather than a wrong
    // position being read.
    throw rtl::Exception(u"Falta la columna "_s + name);
}

// The result refers into `row`, so the row must outlive it. The position is looked up again on
// each call, and the row is expected to hold its values in the order of the packet's fields.
const Variant &value(const data::DataPacket &packet, const data::RecordValues &row, const QString &name)
{
    return row[static_cast<std::size_t>(column(packet, name))];
}

// The queries written out in this file start from this set and add their own parameters; the
// registered list statements get theirs from bindParams instead.
data::TParams companyParams(std::int16_t company)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    return params;
}

} // namespace

// Trimming removes the space left over when one of the names is empty: "" and "Ruiz" give "Ruiz".
QString Candidate::fullName() const
{
    return QString(firstName + u' ' + lastName).trimmed();
}

// The connection is kept as a reference, so it must outlive this object. Nothing is read until one
// of the methods is called.
NoticeData::NoticeData(data::TADConnection &connection, std::int16_t company, QString programCode, QString userCode)
    : m_connection(connection)
    , m_company(company)
    , m_programCode(std::move(programCode))
    , m_userCode(std::move(userCode))
{
}

appserver::SessionScope NoticeData::scope() const
{
    // Copied into a 32-bit local so that the lambda holds its own value, not a pointer to this
    // object, and can be called after the object has gone.
    const std::int32_t company = m_company;
    return appserver::SessionScope{m_userCode, [company](std::int32_t other) { return other == company; }};
}

// Returns nothing when the company has no row for the period type, which the run turns into an
// error before it builds its list. If there are several rows, the first is used.
std::optional<PeriodConfiguration> NoticeData::period(QChar periodType)
{
    data::TParams params = companyParams(m_company);
    params.CreateParam(data::ftString, u"TIP_PERI"_s, data::ptInput).setAsString(QString(periodType));
    const data::DataPacket found = m_connection.selectRows(
        u"SELECT TIP_DEST, COR_ESPE, ASU_CORR, TEX_CORR, TEX_ENRI, IMP_CORR, NUM_DIAS, IMG_LOGO, RUT_LOGO, "
        u"IMG_FIR1, RUT_FIR1, IMG_CABE, RUT_CABE, IMA_PIEP, RUT_PIEP, MAR_IZQU, MAR_DERE, MAR_SUPE, MAR_INFE "
        u"FROM NM_CVCON WHERE COD_EMPR = :COD_EMPR AND TIP_PERI = :TIP_PERI"_s,
        params, QString());
    if (found.rows.empty())
        return std::nullopt;
    const data::RecordValues &row = found.rows.front();
    const auto get = [&](const QString &name) -> const Variant & { return value(found, row, name); };
    PeriodConfiguration c;
    // Only the first letter counts, in upper case, and a blank column means E: " j" gives J.
    const QString destination = rtl::UpperCase(text(get(u"TIP_DEST"_s)));
    c.destination = destination.isEmpty() ? u'E' : destination.at(0);
    c.specialAddress = text(get(u"COR_ESPE"_s));
    c.subject = text(get(u"ASU_CORR"_s));
    // Unlike the other texts this one is not trimmed, so the spaces and line breaks at the ends of
    // the message stay as they were stored.
    c.text = get(u"TEX_CORR"_s).isEmptyOrNull() ? QString() : get(u"TEX_CORR"_s).toString();
    c.html = yes(get(u"TEX_ENRI"_s));
    c.letter = yes(get(u"IMP_CORR"_s));
    c.days = get(u"NUM_DIAS"_s).isEmptyOrNull() ? 0 : get(u"NUM_DIAS"_s).toInteger();
    // A path is used only while its flag is S; a path left behind a switched-off flag gives an
    // empty string, as if there were no picture.
    const auto picture = [&](const QString &flag, const QString &path) {
        return yes(get(flag)) ? text(get(path)) : QString();
    };
    c.logo = picture(u"IMG_LOGO"_s, u"RUT_LOGO"_s);
    c.signature = picture(u"IMG_FIR1"_s, u"RUT_FIR1"_s);
    c.header = picture(u"IMG_CABE"_s, u"RUT_CABE"_s);
    c.footer = picture(u"IMA_PIEP"_s, u"RUT_PIEP"_s);
    // The fallback passed in is the field's own default, so a null column leaves 20 millimetres
    // while a stored 0 is kept as 0.
    const auto margin = [&](const QString &name, double fallback) {
        const Variant &v = get(name);
        return v.isEmptyOrNull() ? fallback : v.toDouble();
    };
    c.marginLeft = margin(u"MAR_IZQU"_s, c.marginLeft);
    c.marginRight = margin(u"MAR_DERE"_s, c.marginRight);
    c.marginTop = margin(u"MAR_SUPE"_s, c.marginTop);
    c.marginBottom = margin(u"MAR_INFE"_s, c.marginBottom);
    return c;
}

// The two reads share one parameter set and do not depend on each other: without a GN_INFNO row
// `present` and the three flags stay false, yet the further recipients are still read.
ProgramConfiguration NoticeData::program(QChar periodType)
{
    ProgramConfiguration p;
    data::TParams params = companyParams(m_company);
    params.CreateParam(data::ftString, u"COD_PROG"_s, data::ptInput).setAsString(m_programCode);
    params.CreateParam(data::ftString, u"TIP_MAIL"_s, data::ptInput).setAsString(QString(periodType));
    const data::DataPacket info = m_connection.selectRows(
        u"SELECT ASU_NTOM, CUE_RPOM, COR_EMPL, COR_JEIN, COR_JEES FROM GN_INFNO WHERE COD_EMPR = :COD_EMPR "
        u"AND UPPER(RTRIM(COD_PROG)) = UPPER(:COD_PROG) AND RTRIM(TIP_MAIL) = :TIP_MAIL"_s,
        params, QString());
    if (!info.rows.empty()) {
        const data::RecordValues &row = info.rows.front();
        p.present = true;
        // These values are read by position, so the indexes must follow the order of the SELECT
        // list above.
        p.subject = text(row[0]);
        p.body = row[1].isEmptyOrNull() ? QString() : row[1].toString();
        p.employee = yes(row[2]);
        p.boss = yes(row[3]);
        p.upperBoss = yes(row[4]);
    }
    const data::DataPacket further = m_connection.selectRows(
        u"SELECT COD_EMPL, NOM_EMPL, APE_EMPL, DIR_MAIL FROM GN_CORNO WHERE COD_EMPR = :COD_EMPR "
        u"AND UPPER(RTRIM(COD_PROG)) = UPPER(:COD_PROG) AND RTRIM(TIP_MAIL) = :TIP_MAIL ORDER BY COD_EMPL"_s,
        params, QString());
    for (const data::RecordValues &row : further.rows) {
        // No row is dropped here: a null code becomes 0, and a recipient without an address is
        // added with an empty one.
        p.further.push_back({row[0].isEmptyOrNull() ? 0.0 : row[0].toDouble(),
                             QString(text(row[1]) + u' ' + text(row[2])).trimmed(), text(row[3])});
    }
    return p;
}

// The expiry list runs the statement named by the input, while the probation list runs a fixed one
// with a hire date worked out from today. `configuration` and `today` matter only to the second,
// and both results go through rows().
std::vector<Candidate> NoticeData::candidates(const RunInput &input, const PeriodConfiguration &configuration,
                                              rtl::TDateTime today)
{
    const QString provider = input.kind == RunKind::Expiry ? u"DtsPNmEmple2"_s : u"DtsPNmEmple"_s;
    data::TParams params;
    if (input.kind == RunKind::Expiry) {
        // The input's statement serves only as a search key. What runs further down is the
        // registry's own text, and a statement with no match stops the run here.
        const appserver::KnownStatement *known = appserver::findProviderStatement(provider, input.statement);
        if (known == nullptr)
            throw rtl::Exception(u"Sentencia no autorizada para la lista de vencimiento"_s);
        // Parameter names are matched without regard to case, and a name not listed here yields
        // null instead of an error.
        const auto valueOf = [&](const QString &name) -> Variant {
            if (rtl::SameText(name, u"cod_empr"_s))
                return Variant(static_cast<std::int32_t>(m_company));
            if (rtl::SameText(name, u"FechaIni"_s))
                return Variant::fromDate(input.from);
            if (rtl::SameText(name, u"FechaFin"_s))
                return Variant::fromDate(input.to);
            if (rtl::SameText(name, u"CODTNOM"_s))
                return Variant(std::int32_t(1));
            return Variant::Null();
        };
        params = appserver::bindParams(known->params, valueOf, scope());
        return rows(m_connection.selectRows(known->text, params, QString()));
    }

    // The company calendar of the walk, read once: the days from today on.
    data::TParams calendarParams = companyParams(m_company);
    calendarParams.CreateParam(data::ftDateTime, u"DESDE"_s, data::ptInput).setAsDateTime(today);
    const data::DataPacket calendar = m_connection.selectRows(
        u"SELECT FEC_CALE FROM GN_CALEN WHERE COD_EMPR = :COD_EMPR AND FEC_CALE >= :DESDE AND IND_LABO = 'S' "
        u"ORDER BY FEC_CALE"_s,
        calendarParams, QString());
    // Days are kept as whole numbers with the time of day cut off, so 45000.75 and 45000.0 are the
    // same day. The lookup below must round in the same way.
    std::set<long> working;
    for (const data::RecordValues &row : calendar.rows)
        working.insert(static_cast<long>(std::floor(row[0].toDate())));
    // A day counts as working only if the query above returned it, so a day missing from the
    // calendar is treated like a holiday.
    const rtl::TDateTime hired = rtl::ProbationHireDate(configuration.days, today, [&](rtl::TDateTime day) {
        return working.count(static_cast<long>(std::floor(day))) > 0;
    });
    // The registry must hold at least one statement for this provider, and the first is taken as
    // the probation list.
    const appserver::KnownStatement &known = appserver::providerStatements(provider)->front();
    params = appserver::bindParams(
        known.params,
        [&](const QString &name) -> Variant {
            // Every parameter other than the company receives the hire date, so a statement with a
            // further parameter would need its own case here.
            if (rtl::SameText(name, u"cod_empr"_s))
                return Variant(static_cast<std::int32_t>(m_company));
            return Variant::fromDate(hired);
        },
        scope());
    return rows(m_connection.selectRows(known.text, params, QString()));
}

// Columns are found by name, so the two lists may order them differently, but each must supply all
// the names used here or the first row throws. An empty packet gives an empty list.
std::vector<Candidate> NoticeData::rows(const data::DataPacket &packet)
{
    std::vector<Candidate> list;
    list.reserve(packet.rows.size());
    for (const data::RecordValues &row : packet.rows) {
        const auto get = [&](const QString &name) -> const Variant & { return value(packet, row, name); };
        Candidate c;
        c.employee = get(u"cod_empl"_s).toDouble();
        c.firstName = text(get(u"nom_empl"_s));
        c.lastName = text(get(u"ape_empl"_s));
        c.contract = text(get(u"nro_cont"_s));
        c.contractType = text(get(u"tip_cont"_s));
        c.hired = get(u"fec_ingr"_s).toDate();
        // The date is set only when there is one, so a contract without an end stays
        // distinguishable from one ending on some date.
        if (!get(u"fec_venc"_s).isEmptyOrNull())
            c.expires = get(u"fec_venc"_s).toDate();
        c.mailbox = text(get(u"box_mail"_s));
        c.boss = number(get(u"cod_frep"_s));
        list.push_back(std::move(c));
    }
    return list;
}

// The column is right-trimmed in the query because the candidate's contract number was already
// trimmed when its row was read. An empty result means that no contract with a matching post was
// found.
QString NoticeData::positionOf(const Candidate &candidate)
{
    data::TParams params = companyParams(m_company);
    params.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(candidate.employee);
    params.CreateParam(data::ftString, u"NRO_CONT"_s, data::ptInput).setAsString(candidate.contract);
    const data::DataPacket found = m_connection.selectRows(
        u"SELECT R.NOM_CARG FROM NM_CONTR C, BI_CARGO R WHERE R.COD_EMPR = C.COD_EMPR AND R.COD_CARG = C.COD_CARG "
        u"AND C.COD_EMPR = :COD_EMPR AND C.COD_EMPL = :COD_EMPL AND RTRIM(C.NRO_CONT) = :NRO_CONT"_s,
        params, QString());
    return found.rows.empty() ? QString() : text(found.rows.front()[0]);
}

// Misses are remembered as well as hits, so an unknown code is queried once. Later changes in the
// database are not seen by this object.
std::optional<Person> NoticeData::person(double employee)
{
    const auto known = m_people.find(employee);
    if (known != m_people.end())
        return known->second;
    // The read comes before the insertion, so if it throws nothing is stored and the next call
    // tries again.
    std::optional<Person> found = readPerson(employee);
    m_people.emplace(employee, found);
    return found;
}

// Called through person(), which keeps the result. The first query decides whether the person
// exists at all; the second only adds the boss.
std::optional<Person> NoticeData::readPerson(double employee)
{
    data::TParams params = companyParams(m_company);
    params.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(employee);
    const data::DataPacket found = m_connection.selectRows(
        u"SELECT NOM_EMPL, APE_EMPL, BOX_MAIL FROM BI_EMPLE WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL"_s,
        params, QString());
    if (found.rows.empty())
        return std::nullopt;
    Person p;
    p.firstName = text(found.rows.front()[0]);
    p.lastName = text(found.rows.front()[1]);
    p.mailbox = text(found.rows.front()[2]);
    // The person's own boss: that of an active contract.
    const data::DataPacket boss = m_connection.selectRows(
        u"SELECT COD_FREP FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL AND IND_ACTI = 'A' "
        u"AND COD_FREP IS NOT NULL ORDER BY NRO_CONT"_s,
        [&] {
            data::TParams q = companyParams(m_company);
            q.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(employee);
            return q;
        }(),
        QString());
    // With several active contracts the boss comes from the lowest contract number that has one.
    // With none, the person is still returned, without a boss.
    if (!boss.rows.empty())
        p.boss = number(boss.rows.front()[0]);
    return p;
}

QString NoticeData::companyName()
{
    readCompany();
    return m_companyName;
}

QString NoticeData::companyTaxNumber()
{
    readCompany();
    return m_companyTax;
}

// Both getters call this, so whichever comes first pays for the single query that fills the two
// fields.
void NoticeData::readCompany()
{
    if (m_companyRead)
        return;
    const data::DataPacket found = m_connection.selectRows(
        u"SELECT NOM_EMPR, NIT_EMPR FROM GN_EMPRE WHERE COD_EMPR = :COD_EMPR"_s, companyParams(m_company), QString());
    if (!found.rows.empty()) {
        m_companyName = text(found.rows.front()[0]);
        m_companyTax = text(found.rows.front()[1]);
    }
    // Set even when no row was found, so empty names are not queried again. If the query throws,
    // this line is not reached and the next call retries.
    m_companyRead = true;
}

} // namespace notices
