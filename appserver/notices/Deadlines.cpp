// Each contract's last day for notice and its state from the ledger, for "DtsPNmPlazo" and the summaries.
#include "Deadlines.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// A null column and a column of blanks both become an empty string, and padding of fixed-width
// columns is cut. The comparisons with codes and the contract numbers in the map key depend on
// this.
QString text(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : value.toString().trimmed();
}

// Keeps "no time recorded" apart from a real date, which applyRule() and noticeLine() need when
// they choose between accepted and claimed.
std::optional<rtl::TDateTime> stamp(const Variant &value)
{
    if (value.isEmptyOrNull())
        return std::nullopt;
    return value.toDate();
}

double day(rtl::TDateTime value)
{
    return std::floor(value);
}

// The contract and ledger queries share these parameters, so both cover the same range: from DESDE
// inclusive to HASTA exclusive.
data::TParams rangeParams(std::int16_t company, rtl::TDateTime from, rtl::TDateTime to)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    params.CreateParam(data::ftDateTime, u"DESDE"_s, data::ptInput).setAsDateTime(from);
    params.CreateParam(data::ftDateTime, u"HASTA"_s, data::ptInput).setAsDateTime(to);
    return params;
}

QString when(rtl::TDateTime value)
{
    return rtl::FormatDateTime(u"yyyy-mm-dd hh:nn:ss"_s, value);
}

} // namespace

QString recipientKindText(QChar kind)
{
    switch (kind.unicode()) {
    case u'E':
        return u"empleado"_s;
    case u'J':
        return u"jefe inmediato"_s;
    case u'S':
        return u"jefe del jefe"_s;
    case u'C':
        return u"dirección especial"_s;
    case u'O':
        return u"otro destinatario"_s;
    default:
        return u"destinatario"_s;
    }
}

// Looks the state up in a small table holding a short and a long wording. Any state not listed,
// including the 'N' that readDeadlines() puts in for an empty column, reads as "sin entregar".
QString ledgerStateText(QChar state, StateWording wording)
{
    struct Wording
    {
        char16_t state;
        const char16_t *brief;
        const char16_t *full;
    };
    static constexpr Wording kWordings[] = {
        {u'A', u"aceptado", u"aceptado por el servidor de correo"},
        {u'H', u"entrega sin confirmar", u"entregado sin confirmación del servidor de correo"},
        {u'R', u"rechazado", u"rechazado"},
        {u'F', u"falló", u"falló"},
    };
    for (const Wording &w : kWordings) {
        if (w.state == state.unicode())
            return QString::fromUtf16(wording == StateWording::Brief ? w.brief : w.full);
    }
    return u"sin entregar"_s;
}

QString stateText(DeadlineState state)
{
    switch (state) {
    case DeadlineState::Expired:
        return u"plazo vencido"_s;
    case DeadlineState::Uncertain:
        return u"en duda"_s;
    case DeadlineState::Pending:
        return u"pendiente"_s;
    case DeadlineState::Late:
        return u"preavisado tarde"_s;
    case DeadlineState::InTime:
        return u"preavisado a tiempo"_s;
    case DeadlineState::NotRequired:
        return u"no requiere preaviso"_s;
    }
    return QString();
}

QChar stateCode(DeadlineState state)
{
    // The letters are indexed by the numeric value of the enum, so their order must follow its
    // declaration. sortByUrgency() relies on the same numbers, so reordering the enum changes both
    // the codes and the sorting.
    static constexpr char16_t kCodes[kStateCount] = {u'V', u'D', u'P', u'T', u'A', u'N'};
    return QChar(kCodes[static_cast<int>(state)]);
}

// Tries each state through stateCode(), so the two directions cannot drift apart. An unknown
// letter gives nullopt.
std::optional<DeadlineState> stateOfCode(QChar code)
{
    for (int i = 0; i < kStateCount; ++i) {
        if (stateCode(static_cast<DeadlineState>(i)) == code)
            return static_cast<DeadlineState>(i);
    }
    return std::nullopt;
}

bool isNoticeToEmployee(const LedgerNotice &notice)
{
    return notice.kind == u'E';
}

QString ContractDeadline::fullName() const
{
    return QString(firstName + u' ' + lastName).trimmed();
}

// Works out the last day for notice, the days left and the state. With an end on day 45100 and 30
// notice days the last day is 45070; seen from 45065.6, 5 days are left. It reads d.notices, so
// the ledger rows must be attached first, and it may be called again because the notice day is
// reset.
void applyRule(ContractDeadline &d, rtl::TDateTime today)
{
    const double first = day(d.hired);
    const double end = day(d.expires);
    d.lastDay = end - d.noticeDays;
    d.daysLeft = static_cast<int>(d.lastDay - day(today));
    d.noticeDay.reset();
    bool uncertain = false;
    for (const LedgerNotice &n : d.notices) {
        // Notices to a boss or another recipient do not affect the state of the contract; they are
        // only listed.
        if (!isNoticeToEmployee(n))
            continue;
        if (n.state == u'A') {
            // A notice confirmed without a time of its own counts from when it was handed over.
            const rtl::TDateTime at = n.accepted ? *n.accepted : (n.claimed ? *n.claimed : n.created);
            // With several confirmed notices the earliest day counts, so a repeated notice sent
            // later cannot turn one in time into a late one.
            if (!d.noticeDay || day(at) < *d.noticeDay)
                d.noticeDay = day(at);
        } else if (n.state == u'H') {
            uncertain = true;
        }
    }
    // The order of these tests decides. Both end days count in the length, so 45000 to 45029 is 30
    // days. A short contract needs no notice whatever the ledger says, a confirmed notice outranks
    // an uncertain one, and an uncertain one outranks the calendar. Notice on the last day itself
    // is in time, and with 0 days left the contract is still pending.
    if (end - first + 1 <= kShortTermDays)
        d.state = DeadlineState::NotRequired;
    else if (d.noticeDay)
        d.state = *d.noticeDay <= d.lastDay ? DeadlineState::InTime : DeadlineState::Late;
    else if (uncertain)
        d.state = DeadlineState::Uncertain;
    else if (d.daysLeft >= 0)
        d.state = DeadlineState::Pending;
    else
        d.state = DeadlineState::Expired;
}

void sortByUrgency(std::vector<ContractDeadline> &deadlines)
{
    // Compares the numeric state first, then the days left, the end date, the employee and the
    // contract, so the list comes out in the same order whatever order the database returned.
    std::stable_sort(deadlines.begin(), deadlines.end(), [](const ContractDeadline &a, const ContractDeadline &b) {
        return std::tuple(static_cast<int>(a.state), a.daysLeft, a.expires, a.employee, a.contract)
            < std::tuple(static_cast<int>(b.state), b.daysLeft, b.expires, b.employee, b.contract);
    });
}

int noticeDaysOf(const DeadlineReader &read, std::int16_t company)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    const data::DataPacket found = read(u"SELECT DIA_PREA FROM NM_PREAV WHERE COD_EMPR = :COD_EMPR"_s, params);
    // A company without a row, or with a null in it, gets the default number of days.
    if (found.rows.empty() || found.rows.front().at(0).isEmptyOrNull())
        return kDefaultNoticeDays;
    return found.rows.front().at(0).toInteger();
}

// Tells whether the company's settings for period 'T' address the employee. Without such a row the
// answer is no, and the program's settings are not consulted. Destination E or A is enough by
// itself; with any other, COR_EMPL must be 'S'.
bool configurationAddressesEmployee(const DeadlineReader &read, std::int16_t company)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    const data::DataPacket period = read(
        u"SELECT TIP_DEST FROM NM_CVCON WHERE COD_EMPR = :COD_EMPR AND TIP_PERI = 'T'"_s, params);
    if (period.rows.empty())
        return false;
    const QString destination = text(period.rows.front().at(0));
    if (destination == u"E" || destination == u"A")
        return true;
    const data::DataPacket program = read(
        u"SELECT COR_EMPL FROM GN_INFNO WHERE COD_EMPR = :COD_EMPR AND UPPER(RTRIM(COD_PROG)) = 'VIRARADU' "
        u"AND RTRIM(TIP_MAIL) = 'T'"_s,
        params);
    return !program.rows.empty() && text(program.rows.front().at(0)) == u"S";
}

std::vector<ContractDeadline> readDeadlines(const DeadlineReader &read, std::int16_t company, rtl::TDateTime today,
                                            int horizonDays)
{
    // Both limits are allowed: a horizon of 0 covers the contracts that end today.
    if (horizonDays < 0 || horizonDays > kMaxHorizonDays) {
        throw rtl::Exception(u"El horizonte de los plazos debe estar entre 0 y "_s + QString::number(kMaxHorizonDays)
                             + u" días"_s);
    }
    const int noticeDays = noticeDaysOf(read, company);
    const bool employeeAddressed = configurationAddressesEmployee(read, company);
    const rtl::TDateTime from = day(today);
    // Up to the end of the horizon's last day.
    const rtl::TDateTime to = from + horizonDays + 1;

    const data::DataPacket contracts = read(
        u"SELECT C.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, C.NRO_CONT, C.FEC_INGR, C.FEC_VENC, C.COD_FREP, R.NOM_CARG, "
        u"J.NOM_EMPL, J.APE_EMPL FROM NM_CONTR C "
        u"JOIN BI_EMPLE B ON B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_EMPL "
        u"LEFT JOIN BI_CARGO R ON R.COD_EMPR = C.COD_EMPR AND R.COD_CARG = C.COD_CARG "
        u"LEFT JOIN BI_EMPLE J ON J.COD_EMPR = C.COD_EMPR AND J.COD_EMPL = C.COD_FREP "
        u"WHERE C.COD_EMPR = :COD_EMPR AND C.IND_ACTI = 'A' AND C.TIP_CONT = 'F' "
        u"AND C.FEC_VENC >= :DESDE AND C.FEC_VENC < :HASTA"_s,
        rangeParams(company, from, to));

    std::vector<ContractDeadline> list;
    list.reserve(contracts.rows.size());
    // Employee, contract and end day: what ties a ledger row to its contract.
    std::map<std::tuple<double, QString, double>, std::size_t> byKey;
    // Columns are read by position, so the SELECT list above and these indexes have to change
    // together. The second pair of names belongs to the boss and is null when the outer join finds
    // nobody.
    for (const data::RecordValues &row : contracts.rows) {
        ContractDeadline d;
        d.employee = row.at(0).toDouble();
        d.firstName = text(row.at(1));
        d.lastName = text(row.at(2));
        d.contract = text(row.at(3));
        d.hired = day(row.at(4).toDate());
        d.expires = day(row.at(5).toDate());
        if (!row.at(6).isEmptyOrNull())
            d.boss = row.at(6).toDouble();
        d.position = text(row.at(7));
        // The trim removes the lone blank that remains when both names are empty.
        d.bossName = QString(text(row.at(8)) + u' ' + text(row.at(9))).trimmed();
        d.noticeDays = noticeDays;
        d.employeeAddressed = employeeAddressed;
        // list.size() is the index the next push_back will use. The entry has to be made first,
        // since `d` is empty of its contract text once it has been moved.
        byKey.emplace(std::tuple(d.employee, d.contract, d.expires), list.size());
        list.push_back(std::move(d));
    }

    const data::DataPacket ledger = read(
        u"SELECT A.COD_EMPL, A.NRO_CONT, A.FEC_AVIS, A.DIR_DEST, A.TIP_DEST, A.EST_AVIS, A.FEC_CREA, "
        u"A.FEC_RECL, A.FEC_ENVI, A.RES_SERV, A.IDE_MENS, A.NUM_INTE FROM NM_AVISO A "
        u"WHERE A.COD_EMPR = :COD_EMPR AND A.TIP_PERI = 'T' AND A.FEC_AVIS >= :DESDE AND A.FEC_AVIS < :HASTA "
        u"ORDER BY A.FEC_CREA, A.DIR_DEST"_s,
        rangeParams(company, from, to));
    for (const data::RecordValues &row : ledger.rows) {
        // FEC_AVIS is matched with the contract's end day, so notices about an earlier end date of
        // the same contract do not count for the present one. Rows without a contract in the list
        // are skipped.
        const auto found = byKey.find(std::tuple(row.at(0).toDouble(), text(row.at(1)), day(row.at(2).toDate())));
        if (found == byKey.end())
            continue;
        LedgerNotice n;
        n.address = text(row.at(3));
        const QString kind = text(row.at(4));
        n.kind = kind.isEmpty() ? QChar() : kind.at(0);
        const QString state = text(row.at(5));
        n.state = state.isEmpty() ? QChar(u'N') : state.at(0);
        n.created = row.at(6).toDate();
        n.claimed = stamp(row.at(7));
        n.accepted = stamp(row.at(8));
        n.reply = text(row.at(9));
        n.messageId = text(row.at(10));
        n.attempts = row.at(11).isEmptyOrNull() ? 0 : row.at(11).toInteger();
        list[found->second].notices.push_back(std::move(n));
    }

    // The rule runs once every notice is attached, and sorting comes last: it needs the states,
    // and it would make the indexes in byKey point at other contracts.
    for (ContractDeadline &d : list)
        applyRule(d, today);
    sortByUrgency(list);
    return list;
}

QString noticeLine(const LedgerNotice &n)
{
    QString line = n.address + u" ("_s + recipientKindText(n.kind) + u"): "_s
        + ledgerStateText(n.state, StateWording::Brief);
    // The acceptance time is shown only for state 'A'. Other states, and an acceptance without a
    // time, show when the message was handed to the server, if that is known. The number of
    // attempts appears from 2 upwards.
    if (n.accepted && n.state == u'A')
        line += u" el "_s + when(*n.accepted);
    else if (n.claimed)
        line += u", entregado al servidor el "_s + when(*n.claimed);
    line += u"; registrado el "_s + when(n.created);
    if (n.attempts > 1)
        line += u"; "_s + QString::number(n.attempts) + u" intentos"_s;
    if (!n.reply.isEmpty())
        line += u"; respuesta del servidor: "_s + n.reply;
    return line;
}

// Builds one row per contract in the order received, so the caller sorts beforehand. The values
// are matched to the fields by position alone: a field added to the list needs its value at the
// same place in the row below.
data::DataPacket deadlinePacket(const std::vector<ContractDeadline> &deadlines)
{
    const auto field = [](const QString &name, data::TFieldType type, int size = 0) {
        data::TFieldDef def;
        def.name = name;
        def.dataType = type;
        def.size = size;
        return def;
    };
    data::DataPacket packet;
    // NOM_JEFE takes 121 characters because it joins two names of up to 60 with a blank. DET_AVIS
    // is a memo, since it holds one line for each notice and has no fixed limit.
    packet.fields = {field(u"COD_EMPL"_s, data::ftFloat),       field(u"NOM_EMPL"_s, data::ftString, 60),
                     field(u"APE_EMPL"_s, data::ftString, 60),  field(u"NRO_CONT"_s, data::ftString, 12),
                     field(u"NOM_CARG"_s, data::ftString, 100), field(u"COD_FREP"_s, data::ftFloat),
                     field(u"NOM_JEFE"_s, data::ftString, 121), field(u"FEC_INGR"_s, data::ftDate),
                     field(u"FEC_VENC"_s, data::ftDate),        field(u"DIA_PREA"_s, data::ftInteger),
                     field(u"FEC_LIMI"_s, data::ftDate),        field(u"DIA_REST"_s, data::ftInteger),
                     field(u"EST_PLAZ"_s, data::ftString, 1),   field(u"DES_PLAZ"_s, data::ftString, 30),
                     field(u"FEC_PREA"_s, data::ftDate),        field(u"NUM_AVIS"_s, data::ftInteger),
                     field(u"DET_AVIS"_s, data::ftMemo),        field(u"AVI_EMPL"_s, data::ftString, 1)};
    packet.rows.reserve(deadlines.size());
    for (const ContractDeadline &d : deadlines) {
        QStringList lines;
        for (const LedgerNotice &n : d.notices)
            lines.append(noticeLine(n));
        // A contract without a boss, or without a confirmed notice to the employee, gets a null in
        // COD_FREP or FEC_PREA rather than a zero, which would read as a real code or date.
        packet.rows.push_back({Variant(d.employee), Variant(d.firstName), Variant(d.lastName), Variant(d.contract),
                               Variant(d.position), d.boss ? Variant(*d.boss) : Variant::Null(), Variant(d.bossName),
                               Variant::fromDate(d.hired), Variant::fromDate(d.expires),
                               Variant(static_cast<std::int32_t>(d.noticeDays)), Variant::fromDate(d.lastDay),
                               Variant(static_cast<std::int32_t>(d.daysLeft)), Variant(QString(stateCode(d.state))),
                               Variant(stateText(d.state)),
                               d.noticeDay ? Variant::fromDate(*d.noticeDay) : Variant::Null(),
                               Variant(static_cast<std::int32_t>(d.notices.size())), Variant(lines.join(u"\n"_s)),
                               Variant(d.employeeAddressed ? u"S"_s : u"N"_s)});
    }
    return packet;
}

} // namespace notices
