// DataIn, the eight-element run input of "Procesar", laid out once for the server and every caller that starts a run.
#pragma once

// The run's input `DataIn`, the first argument of "Procesar", written once
// for the server that reads it and every caller that starts a run (the
// process form and its worker thread, zelmar-run, the daemon's schedules).

#include "platform/rtl/DateTime.h"
#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>

namespace com {

// On the wire: a 0-based variant array of eight elements, in this order:
// [0] the chosen list's statement (varOleStr; empty for the probation
// list), [1] probation list chosen (varBoolean), [2] contract-expiry list
// chosen (varBoolean), [3] date from and [4] date to (varDate), [5] the
// session number (varInteger, the run's progress rows), [6] the constant 1
// (varByte), [7] the run switch: simulate (varBoolean).
struct RunRequest
{
    QString statement{};
    bool probation = false;
    bool expiry = false;
    rtl::TDateTime from = 0;
    rtl::TDateTime to = 0;
    std::int32_t processNumber = 0;
    bool simulate = false;

    static constexpr int kElements = 8;

    bool operator==(const RunRequest &) const = default;

    variant::Variant toArgs() const;

    // False, with `request` untouched and `why` saying which element is
    // wrong (in Spanish, to be shown to the caller), when `args` is not an
    // array of eight of the types above; element 0 may be any text type.
    static bool fromArgs(const variant::Variant &args, RunRequest &request, QString &why);
};

} // namespace com
