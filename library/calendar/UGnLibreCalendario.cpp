// The library's calendar services: civil and 360-day commercial day counts, dates added, month and year limits.
#include "../UGnLibre.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;
using rtl::TDateTime;

namespace {

// Splits dates into year, month and day, does arithmetic on the parts and encodes them back, for
// calendar sums, month and year limits, and day counts on a civil ('A') or 30-day-month ('C')
// basis. Sums in months or years go through EncodeDateC, which brings the month into range and
// shortens the day to fit. The commercial counts first pull month ends to day 30, then leave the
// arithmetic to commercialSpan. The methods keep no state between calls, so they need no order.
struct YearMonthDay
{
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
};

YearMonthDay decode(TDateTime value)
{
    YearMonthDay d;
    rtl::DecodeDate(value, d.year, d.month, d.day);
    return d;
}

// The count in 30-day months and 360-day years; wraps to 16 bits as the
// original arithmetic does.
std::int16_t commercialSpan(const YearMonthDay &from, const YearMonthDay &to, int extra)
{
    // The caller passes 1 in extra to count both end days, or 0 when it has already moved the end
    // on by a day. 1 to 30 January with extra 1 gives 29 + 1 = 30.
    const int days = (to.year - from.year) * 360 + (to.month - from.month) * 30 + (to.day - from.day) + extra;
    return static_cast<std::int16_t>(days);
}

// An empty calendar type yields a null character, which matches neither 'A' nor 'C', so the day
// counts return 0 for it.
QChar firstChar(const QString &s)
{
    return s.isEmpty() ? QChar() : s.front();
}

struct MonthName
{
    const char16_t *full;
    const char16_t *abbreviation;
};

// Kept in calendar order, because NombreMes indexes it with the month number minus 1.
constexpr std::array<MonthName, 12> kMonthNames{{
    {u"ENERO", u"ENE"},
    {u"FEBRERO", u"FEB"},
    {u"MARZO", u"MAR"},
    {u"ABRIL", u"ABR"},
    {u"MAYO", u"MAY"},
    {u"JUNIO", u"JUN"},
    {u"JULIO", u"JUL"},
    {u"AGOSTO", u"AGO"},
    {u"SEPTIEMBRE", u"SEP"},
    {u"OCTUBRE", u"OCT"},
    {u"NOVIEMBRE", u"NOV"},
    {u"DICIEMBRE", u"DIC"},
}};

} // namespace

bool TDtmGnLibre::EsBisiesto(std::uint16_t Year) const
{
    return Year % 4 == 0;
}

// Changes only the day, in the caller's variable. February's last day becomes 30 so that the month
// counts as full: 28 February 2023 becomes 30, while 28 February 2024 stays 28.
void TDtmGnLibre::ValidarLimFecCalCom(std::uint16_t &pWoYear, std::uint16_t &pWoMonth, std::uint16_t &pWoDay) const
{
    if (pWoMonth == 2) {
        const std::uint16_t lastDay = EsBisiesto(pWoYear) ? 29 : 28;
        if (pWoDay == lastDay)
            pWoDay = 30;
    } else if (pWoDay == 31) {
        pWoDay = 30;
    }
}

// Unlike ValidarLimFecCalCom, it leaves a February day as it is.
void TDtmGnLibre::ValidarLimFecCalComInic(std::uint16_t & /*pWoYear*/, std::uint16_t & /*pWoMonth*/,
                                          std::uint16_t &pWoDay) const
{
    if (pWoDay == 31)
        pWoDay = 30;
}

TDateTime TDtmGnLibre::EncodeDateC(std::int16_t pSmAno, std::int16_t pSmMes, std::int16_t pSmDia) const
{
    std::int16_t year = pSmAno;
    std::int16_t month = pSmMes;
    std::int16_t day = pSmDia;

    // The direction is fixed before the loop: month 0 and below walk back.
    const int sign = month > 0 ? 1 : -1;
    // Each turn moves twelve months into one year: month 14 of 2023 becomes month 2 of 2024, and
    // month 0 of 2023 becomes month 12 of 2022.
    while (month < 1 || month > 12) {
        year = static_cast<std::int16_t>(year + sign);
        month = static_cast<std::int16_t>(month - 12 * sign);
    }

    // Must follow the loop, since February's length depends on the final year. 31 January plus one
    // month thus ends on 28 or 29 February instead of being refused.
    if (month == 2) {
        if (day >= 29 && day <= 31)
            day = EsBisiesto(static_cast<std::uint16_t>(year)) ? 29 : 28;
    } else if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) {
        day = 30;
    }

    // Negative years and days become large unsigned values, which the
    // encoder refuses like any other impossible date.
    return rtl::EncodeDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                           static_cast<std::uint16_t>(day));
}

// The one-day adjustment comes before the unit is applied, which matters at month ends: 31 January
// 2023 plus one month gives 28 February, but 1 March with the adjustment. Days and weeks keep the
// time of day; months and years drop it, because the date is rebuilt from its parts.
TDateTime TDtmGnLibre::SumaAFecha(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                  bool pBoAjusteUnDia) const
{
    TDateTime date = pTDFecha;
    if (pBoAjusteUnDia)
        date += 1;

    switch (rtl::UpCase(pChUnidad).unicode()) {
    case u'D':
        return date + pSmCantidad;
    case u'S':
        return date + 7.0 * pSmCantidad;
    case u'M': {
        const YearMonthDay d = decode(date);
        return EncodeDateC(static_cast<std::int16_t>(d.year), static_cast<std::int16_t>(d.month + pSmCantidad),
                           static_cast<std::int16_t>(d.day));
    }
    case u'A':
    case u'Y': {
        const YearMonthDay d = decode(date);
        return EncodeDateC(static_cast<std::int16_t>(d.year + pSmCantidad), static_cast<std::int16_t>(d.month),
                           static_cast<std::int16_t>(d.day));
    }
    default:
        throw rtl::Exception(u"Unidad de Tiempo inválida para la función SumaAFecha"_s);
    }
}

TDateTime TDtmGnLibre::SumaAFechaComerc(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                        bool pBoAjusteUnDia, QChar pChTipoCalen) const
{
    if (rtl::UpCase(pChUnidad) != u'D' || pChTipoCalen != u'C')
        return SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);

    TDateTime date = pTDFecha;
    if (pBoAjusteUnDia)
        date += 1;

    // Every 31st met on the way does not count as a day. The walk covers the
    // original span only, not the days the skipping adds.
    const TDateTime limit = date + pSmCantidad;
    int skipped = 0;
    // Both ends are tested, so a start on the 31st counts as skipped too. 15 January plus 20
    // reaches 4 February, passes one 31st and returns 5 February. With a negative amount the loop
    // does not run, and plain days are subtracted.
    for (TDateTime walk = date; walk <= limit; walk += 1) {
        if (decode(walk).day == 31)
            ++skipped;
    }
    return date + pSmCantidad + skipped;
}

std::uint16_t TDtmGnLibre::Year(TDateTime pTDFecha) const
{
    return decode(pTDFecha).year;
}

std::uint16_t TDtmGnLibre::Month(TDateTime pTDFecha) const
{
    return decode(pTDFecha).month;
}

std::uint16_t TDtmGnLibre::Day(TDateTime pTDFecha) const
{
    return decode(pTDFecha).day;
}

TDateTime TDtmGnLibre::EneroPrimero(TDateTime pDTFecha) const
{
    return rtl::EncodeDate(decode(pDTFecha).year, 1, 1);
}

TDateTime TDtmGnLibre::DiciembreUltimo(TDateTime pDTFecha) const
{
    return rtl::EncodeDate(decode(pDTFecha).year, 12, 31);
}

TDateTime TDtmGnLibre::PrimerDiaDelMes(TDateTime pDTFecha) const
{
    const YearMonthDay d = decode(pDTFecha);
    return rtl::EncodeDate(d.year, d.month, 1);
}

// Relies on the shortened day to stay in the next month: 31 January 2023 goes to 28 February, then
// 1 February, then back one day to 31 January.
TDateTime TDtmGnLibre::UltimoDiaDelMes(TDateTime pDTFecha) const
{
    return PrimerDiaDelMes(SumaAFecha(1, u'm', pDTFecha, false)) - 1;
}

std::int16_t TDtmGnLibre::DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                    const QString &pStTipoDeCalentario) const
{
    const QChar calendar = firstChar(pStTipoDeCalentario);
    // The order of the dates does not matter and both ends count, so equal dates give 1.
    if (calendar == u'A')
        return static_cast<std::int16_t>(rtl::Trunc(std::fabs(pDTFechaFin - pDTFechaIni)) + 1);
    if (calendar != u'C')
        return 0;

    YearMonthDay from = decode(pDTFechaIni);
    YearMonthDay to = decode(pDTFechaFin);

    // From the last day of one February to the eve of the last day of a
    // later one: whole commercial years.
    if (from.month == 2 && to.month == 2 && pDTFechaIni == UltimoDiaDelMes(pDTFechaIni)
        && pDTFechaFin + 1 == UltimoDiaDelMes(pDTFechaFin)) {
        // Moving the end onto the month's last day lets it become 30 below, and stands in for the
        // extra day. 28 February 2021 to 28 February 2024 gives 1080; the general path would give
        // 1081.
        ++to.day;
        ValidarLimFecCalCom(from.year, from.month, from.day);
        ValidarLimFecCalCom(to.year, to.month, to.day);
        return commercialSpan(from, to, 0);
    }

    // A February start keeps its real day, so the days up to 30 are counted: 28 February to 1
    // March 2021 gives 30 - 27 + 1 = 4.
    if (from.month != 2)
        ValidarLimFecCalCom(from.year, from.month, from.day);
    ValidarLimFecCalCom(to.year, to.month, to.day);
    return commercialSpan(from, to, 1);
}

std::int16_t TDtmGnLibre::DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                          const QString &pStTipoDeCalentario) const
{
    const QChar calendar = firstChar(pStTipoDeCalentario);
    // The difference keeps its sign here, unlike in DiasEntre: an end one day before the start
    // gives 0, not 2.
    if (calendar == u'A')
        return static_cast<std::int16_t>(rtl::Trunc(pDTFechaFin - pDTFechaIni + 1));
    if (calendar != u'C')
        return 0;

    YearMonthDay from = decode(pDTFechaIni);
    YearMonthDay to = decode(pDTFechaFin);
    ValidarLimFecCalComInic(from.year, from.month, from.day);

    if (from.month == 2 && to.month == 2 && pDTFechaIni == UltimoDiaDelMes(pDTFechaIni)
        && pDTFechaFin + 1 == UltimoDiaDelMes(pDTFechaFin)) {
        ++to.day;
        ValidarLimFecCalCom(to.year, to.month, to.day);
        return commercialSpan(from, to, 0);
    }

    ValidarLimFecCalCom(to.year, to.month, to.day);
    return commercialSpan(from, to, 1);
}

// A month outside 1 to 12 gives an empty string. Only an uppercase 'C' selects the full name; any
// other type gives the abbreviation, so 5 yields MAYO or MAY.
QString TDtmGnLibre::NombreMes(std::int16_t pSmMes, QChar pChTipo) const
{
    if (pSmMes < 1 || pSmMes > 12)
        return QString();
    const MonthName &name = kMonthNames[static_cast<std::size_t>(pSmMes - 1)];
    return QString::fromUtf16(pChTipo == u'C' ? name.full : name.abbreviation);
}
