// The run input "Procesar" takes from DataIn: which list, the range or the days, and whether it only simulates.
#pragma once

#include "platform/rtl/DateTime.h"
#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace notices {

// Which list a run sends notices for; the letter is its period type in the
// notice configuration.
enum class RunKind { Probation, Expiry };
QChar periodTypeOf(RunKind kind); // 'A' or 'T'

// What the process form hands to "Procesar" in its eight-element array.
struct RunInput
{
    RunKind kind = RunKind::Expiry;
    QString statement; // the expiry list's registered statement; empty for probation
    // Expiry: the range of expiry dates. Probation: 0 and 0 (the list of
    // today), or the days whose lists to take, each as of that day (the
    // daemon catching up days it was off), up to today.
    rtl::TDateTime from = 0;
    rtl::TDateTime to = 0;
    std::int32_t processNumber = 0; // the client's session number: the run's progress rows
    // Element 7, the base form's run switch: build and show every notice,
    // deliver none and record none as sent.
    bool simulate = false;
};

// Reads the array: text, Boolean, Boolean, date, date, 32-bit integer,
// one-byte integer, Boolean, exactly one list chosen; a probation run sends
// an empty text, an expiry run the expiry list's registered statement
// (compared as the registry compares); a range (of either) whose end is not
// before its start. Anything else gives nothing and `error` says why.
std::optional<RunInput> parseRunInput(const variant::Variant &dataIn, QString &error);

} // namespace notices
