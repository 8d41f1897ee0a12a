// The library's time services: elapsed time as text, adding to a time, and the numbered stopwatches.
#include "../UGnLibre.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <array>
#include <atomic>
#include <limits>

using namespace Qt::StringLiterals;
using rtl::TDateTime;

namespace {

// One slot per possible stopwatch number, shared by every instance and
// thread of the module. Atomic so that concurrent use is defined behaviour;
// there is still no ordering between a start and a read on another thread.
std::array<std::atomic<double>, std::numeric_limits<std::uint8_t>::max() + 1> g_stopwatches{};

} // namespace

QString TDtmGnLibre::TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const
{
    // Truncated, never rounded: a whole second that floating point puts a
    // hair short shows one second less, as users of the original saw.
    const Extended elapsed = (static_cast<Extended>(pDtHorFina) - static_cast<Extended>(pDtHorInic)) * 86400000.0L;
    std::int64_t rest = static_cast<std::int64_t>(elapsed);

    const std::int64_t days = rest / 86400000;
    rest -= days * 86400000;
    const std::int64_t hours = rest / 3600000;
    rest -= hours * 3600000;
    const std::int64_t minutes = rest / 60000;
    rest -= minutes * 60000;
    const std::int64_t seconds = rest / 1000;

    return QString::number(days) % u"D:" % QString::number(hours) % u"H:" % QString::number(minutes) % u"M:"
        % QString::number(seconds) % u"S.";
}

TDateTime TDtmGnLibre::SumaATiempo(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) const
{
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t msec = 0;
    rtl::DecodeTime(pTDTiempo, hour, minute, second, msec);

    const auto add = [pSmCantidad](std::uint16_t &field) { field = static_cast<std::uint16_t>(field + pSmCantidad); };
    switch (rtl::UpCase(pChUnidad).unicode()) {
    case u'H':
        add(hour);
        break;
    case u'M':
        add(minute);
        break;
    case u'S':
        add(second);
        break;
    case u'L':
        add(msec);
        break;
    default:
        break;
    }

    second = static_cast<std::uint16_t>(second + msec / 1000);
    msec %= 1000;
    minute = static_cast<std::uint16_t>(minute + second / 60);
    second %= 60;
    hour = static_cast<std::uint16_t>(hour + minute / 60);
    minute %= 60;

    // No day is carried: hour 24 and beyond is refused by the encoder.
    return rtl::EncodeTime(hour, minute, second, msec);
}

TDateTime TDtmGnLibre::Cronometro(std::uint8_t pByCronometro, QChar pChAccion) const
{
    auto &slot = g_stopwatches[pByCronometro];
    if (pChAccion == u'I') {
        const TDateTime now = rtl::Now();
        slot.store(now, std::memory_order_relaxed);
        return now;
    }
    if (pChAccion == u'R')
        return rtl::Now() - slot.load(std::memory_order_relaxed);
    throw rtl::Exception(u"Accion inválida para la función Cronometro"_s);
}

void TDtmGnLibre::IniciarCronometro(std::uint8_t pByCronometro) const
{
    Cronometro(pByCronometro, u'I');
}

TDateTime TDtmGnLibre::GetTiempoCronometro(std::uint8_t pByCronometro) const
{
    return Cronometro(pByCronometro, u'R');
}
