// The library's number services: the Redondear roundings, number and date formatting, EsNumero, EsFecha, ranges.
#include "../UGnLibre.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using rtl::Extended;
using rtl::Frac;
using rtl::Int;
using variant::Variant;

namespace {

// 10^n as the runtime's integer power computes it: exact products for
// n >= 0, the reciprocal for n < 0.
Extended powerOfTen(int n)
{
    Extended p = 1.0L;
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
        p *= 10.0L;
    return n < 0 ? 1.0L / p : p;
}

} // namespace

// The power names the unit: 2 rounds to hundreds, -2 to hundredths. With 1250 and 2 the quotient
// is 12.5, its half goes up to 13, and the result is 1300.
Extended TDtmGnLibre::RedondearFloat(Extended pExNumero, std::int16_t pSmPotenciaDiez) const
{
    // Negative amounts round as their magnitude does, so that a refund is
    // rounded like the charge it undoes.
    if (pExNumero < 0)
        return -RedondearFloat(-pExNumero, pSmPotenciaDiez);

    const Extended p = powerOfTen(pSmPotenciaDiez);
    const Extended q = pExNumero / p;
    const Extended r = Frac(q) >= 0.5L ? Int(q) + 1 : Int(q);
    return r * p;
}

Extended TDtmGnLibre::RedondearValor(Extended pNumeroARedondear, std::int32_t pNumeroDeRedondeo,
                                     TTipoRedondeo pTipoRedondeo) const
{
    // No unit means nothing to round to.
    if (pNumeroDeRedondeo == 0)
        return pNumeroARedondear;

    const double q = static_cast<double>(pNumeroARedondear / pNumeroDeRedondeo);
    // A negative quotient is rounded by its magnitude ("up" moves away from
    // zero), the mirror of the positive case.
    const Extended magnitude = q < 0 ? -static_cast<Extended>(q) : static_cast<Extended>(q);
    Extended r = magnitude;
    if (Frac(magnitude) > 0) {
        switch (pTipoRedondeo) {
        case trNormal:
            r = Frac(magnitude) >= 0.5L ? Int(magnitude) + 1 : Int(magnitude);
            break;
        case trPorArriba:
            r = Int(magnitude) + 1;
            break;
        case trPorAbajo:
            r = Int(magnitude);
            break;
        }
    }
    return pNumeroDeRedondeo * (q < 0 ? -r : r);
}

// Two steps let the fourth decimal count: 1.2346 has 23.46 hundredths, 4.6 rounds to 5, and the
// result is 1.24 where a single step would give 1.23.
Extended TDtmGnLibre::RedondearVenez(Extended pExNumero) const
{
    Extended x = pExNumero;
    const Extended whole = Int(x);
    const Extended hundredths = (x - whole) * 100;
    // The digits behind the second decimal, rounded to one digit (ties to even).
    const std::int64_t third = rtl::Round(static_cast<Extended>(static_cast<double>(Frac(hundredths))) * 10);
    if (third >= 5)
        x = whole + (Int(hundredths) + 1) / 100;
    const Extended y = x * 100;
    // Doubling the fraction adds 1 from a half upwards. It also restores a product that lands just
    // short, such as 123.9999 for 124.
    return (Int(y) + Int(Frac(y) * 2)) / 100;
}

Extended TDtmGnLibre::FormatearFloat(const QString &pStFormato, Extended pExNumero) const
{
    return rtl::StrToFloat(rtl::FormatFloat(pStFormato, pExNumero));
}

QString TDtmGnLibre::FormatFloatDef(const QString &Format, const Variant &Value, Extended Default) const
{
    return rtl::FormatFloat(Format, EsNumero(Value) ? Value.toExtended() : Default);
}

QString TDtmGnLibre::FStFormatearFlotante(Extended PExValFlot) const
{
    QString text = rtl::FloatToStr(PExValFlot);
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0)
        text[comma] = u'.';
    return text;
}

QString TDtmGnLibre::FormatearNumero(Extended pExNumero, const QString &pStSeparador, std::int16_t pSmDecimales) const
{
    // FormatFloat rounds halves away from zero on the decimal digits; a
    // fixed point keeps the locale's separators out of the way.
    rtl::TFormatSettings plain = rtl::FormatSettings();
    plain.DecimalSeparator = u'.';
    const int decimals = std::max<int>(pSmDecimales, 0);
    const QString mask = decimals > 0 ? u"0."_s + QString(decimals, u'0') : u"0"_s;
    QString text = rtl::FormatFloat(mask, pExNumero, plain);
    if (decimals > 0)
        text.replace(text.indexOf(u'.'), 1, pStSeparador);
    return text;
}

QString TDtmGnLibre::CorregirLongitud(std::int16_t pSmLongitud, const QString &pStCadena, QChar pChTruncamiento,
                                      QChar pChRelleno, QChar pChJustificacion) const
{
    const qsizetype length = std::max<qsizetype>(pSmLongitud, 0);
    if (pStCadena.size() == pSmLongitud)
        return pStCadena;
    if (pStCadena.size() > length) {
        if (pChTruncamiento == u'D')
            return pStCadena.left(length);
        if (pChTruncamiento == u'I')
            return pStCadena.right(length);
        return QString();
    }
    const QString fill(length - pStCadena.size(), pChRelleno);
    if (pChJustificacion == u'D')
        return fill + pStCadena;
    if (pChJustificacion == u'I')
        return pStCadena + fill;
    return QString();
}

QString TDtmGnLibre::FormatearFecha(TDateTime pTDFecha, const QString &pStFormato) const
{
    return rtl::FormatDateTime(rtl::LowerCase(pStFormato), pTDFecha);
}

bool TDtmGnLibre::EsFecha(const Variant &pVrFecha) const
{
    try {
        (void)pVrFecha.asType(variant::varDate);
        return true;
    } catch (const rtl::EVariantTypeCastError &) {
        return false;
    }
}

bool TDtmGnLibre::EsNumero(const Variant &pVrNumero) const
{
    // Unlike in EsFecha, any exception counts as a no, not just a failed cast.
    try {
        (void)pVrNumero.asType(variant::varDouble);
        return true;
    } catch (...) {
        return false;
    }
}

// Bounds are inclusive: 1 to 5 and 5 to 9 meet in 5 to 5. Ranges that do not meet give two Nulls.
TArrayVar TDtmGnLibre::IntersecRangNum(const Variant &pVrRango1Izq, const Variant &pVrRango1Der,
                                       const Variant &pVrRango2Izq, const Variant &pVrRango2Der) const
{
    const Variant &left = pVrRango1Izq > pVrRango2Izq ? pVrRango1Izq : pVrRango2Izq;
    const Variant &right = pVrRango1Der < pVrRango2Der ? pVrRango1Der : pVrRango2Der;
    if (left <= right)
        return {left, right};
    return {Variant::Null(), Variant::Null()};
}
